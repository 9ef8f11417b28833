/*
 * Routes every chooser request to one process-wide handler. With none installed, choose() writes
 * the caption and folder to standard error and returns an empty string, which callers read as a
 * cancel.
 */
#include "filechooser.h"

#include <cstdio>
#include <utility>

namespace {
FileChooserHandler &handlerSlot()
{
    static FileChooserHandler handler;
    return handler;
}

QString choose(const FileChooserRequest &request)
{
    if (const FileChooserHandler &handler = handlerSlot())
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.dir));
    return QString();
}
} // namespace

QString chooseDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return choose({parent, FileChooserKind::Directory, caption, dir, QString()});
}

QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return choose({parent, FileChooserKind::OpenFile, caption, dir, filter});
}

FileChooserHandler setFileChooserHandler(FileChooserHandler handler)
{
    // Returns the replaced handler, so a test can put it back when done.
    return std::exchange(handlerSlot(), std::move(handler));
}
