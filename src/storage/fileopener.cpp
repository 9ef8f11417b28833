#include "fileopener.h"

FileOpener::FileOpener(const QString &path)
    : FileHandler(false, path)
{
}
