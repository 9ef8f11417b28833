#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

// Writes a default key set into the settings, leaving out the keys named in `missing`. The values
// are opaque to the dialogs and the key store copies them as they are.
inline void storeDefaultKeySet(const QStringList &missing = {})
{
    QSettings settings;
    const QStringList keys {QStringLiteral("Keys/Schema"), QStringLiteral("Keys/Private"),
                            QStringLiteral("Keys/Public"), QStringLiteral("Keys/PassHash")};
    for (const QString &key : keys) {
        if (!missing.contains(key))
            settings.setValue(key,
                              key == QLatin1String("Keys/Schema") ? QStringLiteral("1.2")
                                                                  : key + QLatin1String(" value"));
    }
}

template<typename T> T *child(QObject *root, const char *name)
{
    T *found = root->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

inline void pressButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

struct ModalRun
{
    int result = -1;
    bool leftOpen = false; // the steps did not end the dialog; the runner rejected it
    bool wasModal = false; // the steps ran on this dialog as the active modal widget
};

// Runs dialog.exec() and, once its event loop runs, the steps. Whatever the steps leave open is
// rejected, so that no test can block on a dialog that refused its input.
inline ModalRun runModal(QDialog &dialog, const std::function<void()> &steps)
{
    ModalRun run;
    QTimer::singleShot(0, &dialog, [&] {
        run.wasModal = QApplication::activeModalWidget() == &dialog;
        steps();
        if (dialog.isVisible()) {
            run.leftOpen = true;
            dialog.reject();
        }
    });
    run.result = dialog.exec();
    return run;
}

// The CapsLock hint cases shared by the password widget and the password dialog. A sequence is
// blank-separated keys: "A" a character typed without Shift, "S-a" with Shift, "CAPS" the CapsLock
// key; `shown` holds the hint's visibility after each key ('1' shown).
inline void capsLockHintTable()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("finalState");
    QTest::newRow("upper case without Shift") << "A"
                                              << "1" << 1;
    QTest::newRow("lower case with Shift") << "S-a"
                                           << "1" << 1;
    QTest::newRow("lower case without Shift") << "a"
                                              << "0" << 0;
    QTest::newRow("upper case with Shift") << "S-A"
                                           << "0" << 0;
    QTest::newRow("digits and punctuation") << "1 S-1 S-! ."
                                            << "0000" << 0;
    QTest::newRow("CapsLock before the hint") << "CAPS a A"
                                              << "001" << 1;
    QTest::newRow("other keys keep the hint") << "A a 1 S-A"
                                              << "1111" << 1;
    QTest::newRow("CapsLock hides it for good") << "A CAPS A S-a CAPS"
                                                << "10000" << 2;
}

// Types the keys of a capsLockHintTable() row, the i-th key into edits[i % edits.size()], and
// returns the hint's visibility after each key.
inline QString typeCapsLockKeys(const QString &keys, const QList<QWidget *> &edits, const QWidget *hint)
{
    QString shown;
    const QStringList tokens = keys.split(QLatin1Char(' '));
    for (int i = 0; i < tokens.size(); ++i) {
        QString token = tokens.at(i);
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        int key = Qt::Key_CapsLock;
        QString text;
        if (token != QLatin1String("CAPS")) {
            if (token.startsWith(QLatin1String("S-"))) {
                modifiers = Qt::ShiftModifier;
                token = token.mid(2);
            }
            text = token;
            key = token.at(0).toUpper().unicode();
        }
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(edits.at(i % edits.size()), &press);
        shown += hint->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
    }
    return shown;
}
