#pragma once

#include <QDialog>

class KeyStore;
class Ui_PasswordDialog;

// "Decrypt": asks for the document's password and is accepted only when it matches the key
// store's password hash. The key store then holds the password; the caller clears it afterwards.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordDialog(QWidget *parent, KeyStore *keyStore);
    ~PasswordDialog() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void accept() override;

private:
    KeyStore *keyStore;
    int capsLockState = 0;
    Ui_PasswordDialog *ui;
};
