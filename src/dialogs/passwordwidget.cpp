/*
 * Implements the password part shared by the set-password and save dialogs. The constructor checks
 * the settings for a whole default key set and, when the caller prefers it, starts with that set
 * ticked and the edits disabled. The two check boxes drive onUseDefault and onSaveDefault, which
 * disable each other while ticked. validate() then reads the edits into password for the embedding
 * dialog. Both edits feed one Caps Lock hint through the event filter.
 */
#include "passwordwidget.h"

#include "capslockhint.h"
#include "messagebox.h"
#include "ui_passwordwidget.h"

#include <QSettings>

PasswordWidget::PasswordWidget(QWidget *parent, bool preferDefault)
    : QWidget(parent)
    , ui(new Ui_PasswordWidget)
{
    ui->setupUi(this);
    ui->labelCaps->hide();
    ui->edPassword->installEventFilter(this);
    ui->edConfirm->installEventFilter(this);

    hasDefault = defaultKeySetStored();
    if (hasDefault) {
        ui->chkUseDefault->setEnabled(true);
        if (preferDefault) {
            ui->chkUseDefault->setChecked(true);
            // This is called directly because setChecked does not emit clicked, and the
            // connections below are not made yet.
            onUseDefault(true);
        }
    }
    connect(ui->chkUseDefault, &QCheckBox::clicked, this, &PasswordWidget::onUseDefault);
    connect(ui->chkSaveDefault, &QCheckBox::clicked, this, &PasswordWidget::onSaveDefault);
}

PasswordWidget::~PasswordWidget()
{
    delete ui;
}

bool PasswordWidget::defaultKeySetStored()
{
    // A schema alone is no key set: offering it would let a document be "encrypted" under no key.
    QSettings settings;
    // One empty or absent entry among the four is enough to return false.
    for (const char *key : {"Keys/Schema", "Keys/Private", "Keys/Public", "Keys/PassHash"}) {
        if (settings.value(QLatin1String(key), QString()).toString().isEmpty())
            return false;
    }
    return true;
}

void PasswordWidget::onUseDefault(bool use)
{
    useDefault = use;
    ui->edPassword->setEnabled(!use);
    ui->edConfirm->setEnabled(!use);
    ui->chkSaveDefault->setEnabled(!use);
    ui->edPassword->clear();
    ui->edConfirm->clear();
    if (!use) {
        ui->edConfirm->setFocus(Qt::OtherFocusReason);
        ui->edPassword->setFocus(Qt::OtherFocusReason);
    }
}

void PasswordWidget::onSaveDefault(bool save)
{
    // Replacing an existing default asks first; answering No unticks the box again and leaves
    // saveDefault unchanged.
    if (save && hasDefault) {
        const int answer = showMessage(this, MessageIcon::Question, tr("Replace Default Password?"),
                                       tr("This will replace the existing default password.\n\nDocuments "
                                          "that have already been saved with "
                                          "the default password, will continue to use the previous default "
                                          "password.\n\nAre you sure you "
                                          "wish to continue?"),
                                       MessageButton::Yes | MessageButton::No, MessageButton::No);
        if (answer == MessageButton::No) {
            ui->chkSaveDefault->setChecked(false);
            return;
        }
    }
    saveDefault = save;
    // While a new default is being saved, the old one cannot be used; it is offered only when one
    // exists.
    ui->chkUseDefault->setEnabled(hasDefault && !save);
}

bool PasswordWidget::validate()
{
    const QString confirm = ui->edConfirm->text().simplified();
    password = ui->edPassword->text().simplified();
    // With the default set in use, the typed text is dropped and password is left null, so the
    // dialog passes no password on.
    if (useDefault) {
        password = QString();
        return true;
    }
    QString message;
    // Both edits are simplified first, so text made only of spaces counts as empty.
    if (password.isEmpty() || confirm.isEmpty())
        message = tr("Please enter and confirm a password.");
    else if (password != confirm)
        message = tr("The passwords entered are not the same.");
    if (message.isEmpty())
        return true;
    showMessage(this, MessageIcon::Warning, tr("Invalid input"), message, MessageButton::Ok);
    return false;
}

bool PasswordWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->edPassword && watched != ui->edConfirm)
        return QWidget::eventFilter(watched, event);
    capsLockState = advanceCapsLockHint(capsLockState, event, ui->labelCaps);
    return false;
}

void PasswordWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
