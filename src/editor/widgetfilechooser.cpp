/*
 * Hands file and folder choosing to QFileDialog: installWidgetFileChooser() registers showChooser,
 * which opens a modal dialog of the requested kind and returns the chosen path.
 */
#include "widgetfilechooser.h"

#include "filechooser.h"

#include <QFileDialog>

namespace {

QString showChooser(const FileChooserRequest &request)
{
    switch (request.kind) {
    case FileChooserKind::Directory:
        return QFileDialog::getExistingDirectory(request.parent, request.caption, request.dir,
                                                 QFileDialog::ShowDirsOnly);
    case FileChooserKind::OpenFile:
        return QFileDialog::getOpenFileName(request.parent, request.caption, request.dir, request.filter);
    }
    // A kind the switch does not name gives an empty string, as a cancelled dialog does.
    return QString();
}

} // namespace

void installWidgetFileChooser()
{
    setFileChooserHandler(showChooser);
}
