#pragma once

#include <QString>
#include <QWidget>

class Ui_PasswordWidget;

// The password part of the set-password and save dialogs: a new password and its confirmation,
// or the default key set from the settings, and whether the result becomes the new default.
// It only collects and checks the input; the embedding dialog hands it to the key store.
class PasswordWidget : public QWidget
{
    Q_OBJECT

public:
    PasswordWidget(QWidget *parent, bool preferDefault);
    ~PasswordWidget() override;

    // Reads both edits (simplified); shows a warning and returns false when they are not a usable
    // password. With the default key set in force it accepts and leaves password null.
    [[nodiscard]] bool validate();

    // Whether the settings hold a whole default key set.
    static bool defaultKeySetStored();

    QString password;
    bool hasDefault = false;
    bool useDefault = false;
    bool saveDefault = false;
    int capsLockState = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onUseDefault(bool use);
    void onSaveDefault(bool save);

private:
    Ui_PasswordWidget *ui;
};
