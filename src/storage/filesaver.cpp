/*
 * Writes a file through a FileHandler set to write mode.
 */
#include "filesaver.h"

FileSaver::FileSaver(const QString &path)
    : FileHandler(true, path)
{
}
