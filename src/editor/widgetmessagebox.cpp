#include "widgetmessagebox.h"

#include "messagebox.h"
#include "widgetfilechooser.h"

#include <QApplication>
#include <QMainWindow>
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

// The layers without windows (storage, key store) ask for a box without a parent: it goes over the
// active window, or, when none is active (at start-up, or between two boxes), over the main window,
// so that it stands over the window that asked, with its icon, instead of in the middle of the
// screen with none.
QWidget *boxParent(QWidget *asked)
{
    if (asked)
        return asked;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    QWidget *hidden = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow *>(widget))
            continue;
        if (widget->isVisible())
            return widget;
        if (!hidden)
            hidden = widget;
    }
    return hidden;
}

int showBox(const MessageRequest &request)
{
    QWidget *parent = boxParent(request.parent);
    if (request.icon == MessageIcon::About) {
        QMessageBox::about(parent, request.title, request.text);
        return MessageButton::Ok;
    }
    // MessageButton values are QMessageBox's standard buttons.
    QMessageBox box(boxIcon(request.icon), request.title, request.text,
                    QMessageBox::StandardButtons(request.buttons), parent);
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
