#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through showMessage(), so that the widget layer can put
// up a real QMessageBox and tests can record the box and answer it without blocking.
// About is the program's About box: the application's icon, one OK button.
enum class MessageIcon { Information, Warning, Question, Critical, About };

// Values equal QMessageBox::StandardButton, so the widget layer can pass them straight through.
namespace MessageButton {
enum : int {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Save = 0x00000800,
    Yes = 0x00004000,
    No = 0x00010000,
    Cancel = 0x00400000,
    Discard = 0x00800000,
};
}

struct MessageRequest
{
    QWidget *parent = nullptr;
    MessageIcon icon = MessageIcon::Information;
    QString title;
    QString text;
    int buttons = MessageButton::Ok;
    int defaultButton = MessageButton::NoButton;
};

using MessageHandler = std::function<int(const MessageRequest &)>;

// Shows a box and returns the button that closed it.
int showMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text,
                int buttons = MessageButton::Ok, int defaultButton = MessageButton::NoButton);

// Installs the handler that shows boxes and returns the one it replaces. Without a handler a box
// is written to standard error and answered with its default button (or its first button).
MessageHandler setMessageHandler(MessageHandler handler);
