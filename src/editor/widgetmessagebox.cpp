#include "widgetmessagebox.h"

#include "messagebox.h"
#include "widgetfilechooser.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::About:
        break;
    }
    return QMessageBox::NoIcon;
}

int showBox(const MessageRequest &request)
{
    if (request.icon == MessageIcon::About) {
        QMessageBox::about(request.parent, request.title, request.text);
        return MessageButton::Ok;
    }
    // MessageButton values are QMessageBox's standard buttons.
    QMessageBox box(boxIcon(request.icon), request.title, request.text,
                    QMessageBox::StandardButtons(request.buttons), request.parent);
    if (request.defaultButton != MessageButton::NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
    return box.exec();
}

} // namespace

void installWidgetMessageBox()
{
    setMessageHandler(showBox);
    installWidgetFileChooser();
}
