#pragma once

#include "filehandler.h"

// Writes one document file.
class FileSaver : public FileHandler
{
public:
    explicit FileSaver(const QString &path);
};
