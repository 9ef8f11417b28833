/*
 * Implements the "Decrypt" dialog. accept() simplifies the typed password and refuses an empty
 * one. It closes only when the key store accepts the password, or when there is no key store;
 * otherwise it warns and selects the text for another try. An event filter on the password edit
 * drives the Caps Lock hint label, and a language change retranslates the form.
 */
#include "passworddialog.h"

#include "capslockhint.h"
#include "keystore.h"
#include "messagebox.h"
#include "ui_passworddialog.h"

PasswordDialog::PasswordDialog(QWidget *parent, KeyStore *keyStore)
    : QDialog(parent)
    , keyStore(keyStore)
    , ui(new Ui_PasswordDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Decrypt"));
    ui->labelCaps->hide();
    ui->edPassword->installEventFilter(this);
}

PasswordDialog::~PasswordDialog()
{
    delete ui;
}

void PasswordDialog::accept()
{
    const QString password = ui->edPassword->text().simplified();
    if (password.isEmpty()) {
        showMessage(this, MessageIcon::Warning, tr("Invalid input"), tr("Please enter a password"),
                    MessageButton::Ok);
        return;
    }
    // Without a key store, any non-empty entry is accepted.
    if (!keyStore || keyStore->checkPassword(password)) {
        QDialog::accept();
        return;
    }
    showMessage(this, MessageIcon::Warning, tr("Incorrect Password"),
                tr("Incorrect password for this document.\nPlease try again."), MessageButton::Ok);
    ui->edPassword->setFocus(Qt::OtherFocusReason);
    ui->edPassword->selectAll();
}

bool PasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->edPassword)
        return QDialog::eventFilter(watched, event);
    // Returning false lets the edit still handle every event the hint looks at.
    capsLockState = advanceCapsLockHint(capsLockState, event, ui->labelCaps);
    return false;
}

void PasswordDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
