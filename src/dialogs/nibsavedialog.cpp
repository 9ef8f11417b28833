#include "nibsavedialog.h"

#include "filechooser.h"
#include "keystore.h"
#include "messagebox.h"
#include "passwordwidget.h"
#include "ui_nibsavedialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QRegularExpressionValidator>

namespace {
const QLatin1String extension(".vmr");
} // namespace

NibSaveDialog::NibSaveDialog(QWidget *parent, const QString &defaultFolder, KeyStore *keyStore, bool saveAs,
                             const QString &currentPath)
    : QDialog(parent)
    , keyStore(keyStore)
    , ui(new Ui_NibSaveDialog)
{
    ui->setupUi(this);
    connect(ui->btnFolder, &QPushButton::clicked, this, &NibSaveDialog::browseFolder);
    connect(ui->chkChangePassword, &QCheckBox::clicked, this, &NibSaveDialog::onChangePassword);

    const bool hasKeySet = keyStore && !keyStore->publicKey.isEmpty();
    if (keyStore) {
        passwordWidget = new PasswordWidget(this, !hasKeySet);
        ui->verticalLayout_2->addWidget(passwordWidget);
    }
    // Without a key store the dialog still needs a way out; accept() then ends it rejected.
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui->verticalLayout_2->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &NibSaveDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (saveAs) {
        const QFileInfo current(currentPath);
        ui->edFolder->setText(current.path());
        // Only the extension that accept() puts back goes: OK unchanged then writes the document's
        // own file again, whatever dots its name holds.
        QString name = current.fileName();
        if (name.endsWith(extension))
            name.chop(extension.size());
        ui->edFileName->setText(name);
        ui->edFileName->selectAll();
        setWindowTitle(tr("Save As"));
    } else {
        ui->edFolder->setText(defaultFolder);
        setWindowTitle(tr("Save"));
    }

    if (hasKeySet) {
        onChangePassword(false);
        if (keyStore->hasEncryptedItems()) {
            ui->chkChangePassword->setText(tr("Change Password (file must be decrypted)"));
            ui->chkChangePassword->setEnabled(false);
        }
    } else {
        ui->chkChangePassword->hide();
        adjustSize();
    }

    // Unicode properties make \w take letters beyond ASCII, such as "é". A combining mark counts
    // as a word character, but this PCRE2 build leaves marks out of \w: they are named.
    const QRegularExpression name(
        QRegularExpression::anchoredPattern(QStringLiteral("^[\\d\\w\\p{M}][^\"/\\\\|?*<>:]*")),
        QRegularExpression::UseUnicodePropertiesOption);
    ui->edFileName->setValidator(new QRegularExpressionValidator(name, this));
}

NibSaveDialog::~NibSaveDialog()
{
    delete ui;
}

QString NibSaveDialog::filePath() const
{
    return fileInfo.filePath();
}

void NibSaveDialog::onChangePassword(bool change)
{
    changePassword = change;
    ui->line->setVisible(change);
    if (passwordWidget)
        passwordWidget->setVisible(change);
    // Only the layout requests: running every pending event here would also run unrelated queued
    // work, inside the constructor among other places.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    adjustSize();
}

void NibSaveDialog::browseFolder()
{
    const QString folder = chooseDirectory(this, tr("Save In Folder..."), ui->edFolder->text());
    if (!folder.isEmpty())
        ui->edFolder->setText(folder);
}

void NibSaveDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void NibSaveDialog::accept()
{
    QString name = ui->edFileName->text().simplified();
    if (name.isEmpty()) {
        showMessage(this, MessageIcon::Warning, tr("Invalid input"), tr("Please enter a filename."),
                    MessageButton::Ok);
        return;
    }
    if (changePassword && passwordWidget && !passwordWidget->validate())
        return;

    if (!name.endsWith(extension, Qt::CaseInsensitive))
        name += extension;
    fileInfo.setFile(QDir(ui->edFolder->text()), name);
    if (fileInfo.exists()) {
        const int answer = showMessage(
            this, MessageIcon::Question, tr("Replace File?"),
            tr("The file \"%1\" already exists. Do you want to replace it?").arg(fileInfo.fileName()),
            MessageButton::Ok | MessageButton::Cancel, MessageButton::Ok);
        if (answer == MessageButton::Cancel)
            return;
    }

    if (!keyStore) {
        QDialog::reject();
        return;
    }
    if (keyStore->setPassword(passwordWidget->password, passwordWidget->useDefault, !changePassword))
        QDialog::accept();
    else
        QDialog::reject();
}

void NibSaveDialog::requireNewPassword()
{
    if (!passwordWidget)
        return;
    // Passages encrypted under the old key set may still wait for undo, but none is shown: the
    // box does not ask for a decryption here.
    ui->chkChangePassword->setText(tr("Change Password"));
    ui->chkChangePassword->setChecked(true);
    ui->chkChangePassword->setEnabled(false);
    onChangePassword(true);
}
