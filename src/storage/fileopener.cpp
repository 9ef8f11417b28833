/*
 * Reads a file through a FileHandler set to read mode.
 */
#include "fileopener.h"

FileOpener::FileOpener(const QString &path, const QString &exampleSource)
    : FileHandler(false, path, exampleSource)
{
}
