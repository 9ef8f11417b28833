#pragma once

#include <QDialog>

class KeyStore;
class PasswordWidget;

// "Set Password": gives a document without a key set a new one, from a password or the default
// key set, before its marked passages are encrypted. Accepted only when the key set exists.
class SetPassDialog : public QDialog
{
    Q_OBJECT

public:
    SetPassDialog(QWidget *parent, KeyStore *keyStore);
    ~SetPassDialog() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void accept() override;

private:
    KeyStore *keyStore;
    PasswordWidget *passwordWidget;
};
