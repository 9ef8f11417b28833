#pragma once

#include "filehandler.h"

// Reads one document file; an empty path opens a fresh copy of the example document.
class FileOpener : public FileHandler
{
public:
    explicit FileOpener(const QString &path, const QString &exampleSource = exampleResource());
};
