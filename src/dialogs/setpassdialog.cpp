/*
 * Builds the "Set Password" dialog in code: a PasswordWidget that prefers the default key set,
 * above an OK/Cancel box. accept() validates the widget and asks the key store to make the key
 * set. It checks that a public key resulted, then reports the outcome to finishPasswordChange
 * before accepting or rejecting.
 */
#include "setpassdialog.h"

#include "keystore.h"
#include "messagebox.h"
#include "passwordwidget.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

SetPassDialog::SetPassDialog(QWidget *parent, KeyStore *keyStore)
    : QDialog(parent)
    , keyStore(keyStore)
{
    setWindowTitle(tr("Set Password"));
    passwordWidget = new PasswordWidget(this, true);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SetPassDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(passwordWidget);
    layout->addWidget(buttonBox);
}

SetPassDialog::~SetPassDialog() = default;

void SetPassDialog::showEvent(QShowEvent *event)
{
    const QRect contents = childrenRect();
    // The window opens twice as wide as its contents and 20 pixels taller; for example, contents
    // of 300×150 give 600×170.
    resize(2 * contents.width(), contents.height() + 20);
    QDialog::showEvent(event);
}

void SetPassDialog::accept()
{
    if (!passwordWidget->validate())
        return;
    if (!keyStore) {
        // Without a key store nothing can be made, so the dialog closes as rejected.
        QDialog::reject();
        return;
    }
    bool made = keyStore->setPassword(passwordWidget->password, passwordWidget->useDefault, false);
    // The default key set can leave the settings while the dialog is open; the key store then
    // reports success without any key, and an encryption would protect nothing.
    if (made && keyStore->publicKey.isEmpty()) {
        made = false;
        showMessage(this, MessageIcon::Warning, tr("The default key set in the settings is missing."),
                    tr("Unable to create password and keys."), MessageButton::Ok);
    }
    // This runs on failure too, so the key store ends the change either way, with the widget's
    // saveDefault choice.
    keyStore->finishPasswordChange(made, passwordWidget->saveDefault);
    if (made)
        QDialog::accept();
    else
        QDialog::reject();
}
