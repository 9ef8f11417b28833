#include "crypto.h"
#include "dialogtestutil.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "passworddialog.h"

#include <QLabel>
#include <QLineEdit>

namespace {

const QString right = QStringLiteral("my secret");

// A key store whose password hash answers to `right`; decrypting needs no more than that.
void givePasswordHash(KeyStore &store)
{
    Crypto crypto;
    QVERIFY(crypto.hashPassword(right, store.passHash, nullptr));
}

// A dialog over a key store whose password hash answers to `right`, with its boxes recorded.
struct HashedDialog
{
    HashedDialog() { givePasswordHash(store); }

    MessageBoxRecorder boxes;
    KeyStore store;
    PasswordDialog dialog {nullptr, &store};
};

QLineEdit *passwordEdit(QWidget *dialog)
{
    return child<QLineEdit>(dialog, "edPassword");
}

// Runs the dialog and, for each text in turn, types it and presses OK; `selected` gets what the
// edit has selected after each press.
ModalRun enterPasswords(PasswordDialog &dialog, const QStringList &typed, QStringList *selected = nullptr)
{
    return runModal(dialog, [&] {
        for (const QString &text : typed) {
            passwordEdit(&dialog)->setText(text);
            pressButton(&dialog, QDialogButtonBox::Ok);
            if (selected)
                *selected << passwordEdit(&dialog)->selectedText();
        }
    });
}

} // namespace

class TstPasswordDialog : public QObject
{
    Q_OBJECT

private slots:
    void formAndTitle();
    void blankPasswordIsRefusedWithoutTheKeyStore_data();
    void blankPasswordIsRefusedWithoutTheKeyStore();
    void wrongPasswordTwiceThenRight();
    void simplifiedPasswordMatches_data();
    void simplifiedPasswordMatches();
    void withoutKeyStoreAnyPasswordIsAccepted();
    void capsLockHintShowsOnceAndHidesForGood_data();
    void capsLockHintShowsOnceAndHidesForGood();
    void languageChangeAppliesTheFormsTextsAgain();
};

void TstPasswordDialog::formAndTitle()
{
    PasswordDialog dialog(nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Decrypt"));
    QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("Enter Password: "));
    QCOMPARE(passwordEdit(&dialog)->echoMode(), QLineEdit::Password);
    QVERIFY(child<QLabel>(&dialog, "labelCaps")->isHidden());
}

void TstPasswordDialog::blankPasswordIsRefusedWithoutTheKeyStore_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "  \t ";
}

void TstPasswordDialog::blankPasswordIsRefusedWithoutTheKeyStore()
{
    QFETCH(QString, typed);

    HashedDialog d;
    const ModalRun run = enterPasswords(d.dialog, {typed});
    QVERIFY(run.wasModal);
    QVERIFY(run.leftOpen);
    QCOMPARE(d.boxes.titles(), QStringList {"Invalid input"});
    QCOMPARE(d.boxes.texts(), QStringList {"Please enter a password"});
    QCOMPARE(d.boxes.boxes().first().icon, MessageIcon::Warning);
    QVERIFY(d.store.password.isNull());
}

void TstPasswordDialog::wrongPasswordTwiceThenRight()
{
    HashedDialog d;
    QStringList selected;
    const ModalRun run
        = enterPasswords(d.dialog, {QStringLiteral("wrong"), QStringLiteral("My secret"), right}, &selected);
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Accepted));
    const QString text = QStringLiteral("Incorrect password for this document.\nPlease try again.");
    QCOMPARE(d.boxes.titles(), QStringList({"Incorrect Password", "Incorrect Password"}));
    QCOMPARE(d.boxes.texts(), QStringList({text, text}));
    QCOMPARE(selected, QStringList({"wrong", "My secret", ""}));
    // The key store holds the right password for the decryption that follows.
    QCOMPARE(d.store.password, right);
}

void TstPasswordDialog::simplifiedPasswordMatches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("surrounding blanks") << "  my secret \t";
    QTest::newRow("doubled inner blank") << "my   secret";
}

void TstPasswordDialog::simplifiedPasswordMatches()
{
    QFETCH(QString, typed);

    HashedDialog d;
    const ModalRun run = enterPasswords(d.dialog, {typed});
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(d.boxes.boxes().isEmpty());
    QCOMPARE(d.store.password, right);
}

void TstPasswordDialog::withoutKeyStoreAnyPasswordIsAccepted()
{
    MessageBoxRecorder boxes;
    PasswordDialog dialog(nullptr, nullptr);
    const ModalRun run = enterPasswords(dialog, {QStringLiteral("anything")});
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
}

void TstPasswordDialog::capsLockHintShowsOnceAndHidesForGood_data()
{
    capsLockHintTable();
}

void TstPasswordDialog::capsLockHintShowsOnceAndHidesForGood()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);

    PasswordDialog dialog(nullptr, nullptr);
    QCOMPARE(typeCapsLockKeys(keys, {passwordEdit(&dialog)}, child<QLabel>(&dialog, "labelCaps")), shown);
}

void TstPasswordDialog::languageChangeAppliesTheFormsTextsAgain()
{
    PasswordDialog dialog(nullptr, nullptr);
    passwordEdit(&dialog)->setText(QStringLiteral("typed"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    // The form's title replaces "Decrypt"; the typed password and the hidden hint stay.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("Enter Password: "));
    QCOMPARE(passwordEdit(&dialog)->text(), QStringLiteral("typed"));
    QVERIFY(child<QLabel>(&dialog, "labelCaps")->isHidden());
}

QTEST_MAIN(TstPasswordDialog)
#include "tst_passworddialog.moc"
