#pragma once

#include <QDialog>
#include <QFileInfo>

class KeyStore;
class PasswordWidget;
class Ui_NibSaveDialog;

// File > Save and Save As: a file name, a folder and, as far as the document's key set allows, a
// new password or the default key set. accept() settles the path and hands the password choice
// to the key store; the caller saves and then finishes the key-set change.
class NibSaveDialog : public QDialog
{
    Q_OBJECT

public:
    NibSaveDialog(QWidget *parent, const QString &defaultFolder, KeyStore *keyStore, bool saveAs,
                  const QString &currentPath);
    ~NibSaveDialog() override;

    // The chosen file, folder and name with extension; meaningful after an accepted run.
    QString filePath() const;

    // The password part; null without a key store. The caller reads its saveDefault.
    PasswordWidget *passwordWidget = nullptr;

    // The document's key set may not be kept (its password is known to others): the password part
    // is shown and required, and the "Change Password" box stays ticked.
    void requireNewPassword();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void accept() override;
    void browseFolder();
    void onChangePassword(bool change);

private:
    QFileInfo fileInfo;
    KeyStore *keyStore;
    bool changePassword = true;
    Ui_NibSaveDialog *ui;
};
