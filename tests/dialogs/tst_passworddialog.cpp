/*
 * Tests PasswordDialog, which asks for the password to decrypt a document and, when given a key
 * store, checks it against the store's password hash before accepting. Each store gets only a hash
 * of `right` made through Crypto. The dialog runs modally through runModal, and MessageBoxRecorder
 * captures its warnings. The tests cover the form, blank and wrong input, blank simplifying, the
 * case without a store, and the caps-lock hint the password widget also has.
 */
#include "crypto.h"
#include "dialogtestutil.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "passworddialog.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// The only correct password; its inner blank lets the simplifying rows show that extra blanks
// collapse to one.
const QString right = QStringLiteral("my secret");

// A key store whose password hash answers to `right`; decrypting needs no more than that.
void givePasswordHash(KeyStore &store)
{
    Crypto crypto;
    // hashPassword writes the hash into passHash, and the test stops here if hashing fails.
    QVERIFY(crypto.hashPassword(right, store.passHash, nullptr));
}

QLineEdit *passwordEdit(QWidget *dialog)
{
    return child<QLineEdit>(dialog, "edPassword");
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

// Blank input is refused with a warning before the store is consulted, so the store's password
// stays null and the dialog stays open.
void TstPasswordDialog::blankPasswordIsRefusedWithoutTheKeyStore()
{
    QFETCH(QString, typed);

    MessageBoxRecorder boxes;
    KeyStore store;
    givePasswordHash(store);
    PasswordDialog dialog(nullptr, &store);
    const ModalRun run = runModal(dialog, [&] {
        passwordEdit(&dialog)->setText(typed);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(run.wasModal);
    QVERIFY(run.leftOpen);
    QCOMPARE(boxes.titles(), QStringList {"Invalid input"});
    QCOMPARE(boxes.texts(), QStringList {"Please enter a password"});
    QCOMPARE(boxes.boxes().first().icon, MessageIcon::Warning);
    QVERIFY(store.password.isNull());
}

void TstPasswordDialog::wrongPasswordTwiceThenRight()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    givePasswordHash(store);
    PasswordDialog dialog(nullptr, &store);
    QStringList selected;
    const ModalRun run = runModal(dialog, [&] {
        // A wrong word, then the right one with a capital, then the right one: matching is case
        // sensitive, so two refusals come before acceptance.
        for (const QString &typed : {QStringLiteral("wrong"), QStringLiteral("My secret"), right}) {
            passwordEdit(&dialog)->setText(typed);
            pressButton(&dialog, QDialogButtonBox::Ok);
            // After each refusal the typed text is left selected for retyping; after acceptance
            // nothing is selected.
            selected << passwordEdit(&dialog)->selectedText();
        }
    });
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Accepted));
    const QString text = QStringLiteral("Incorrect password for this document.\nPlease try again.");
    QCOMPARE(boxes.titles(), QStringList({"Incorrect Password", "Incorrect Password"}));
    QCOMPARE(boxes.texts(), QStringList({text, text}));
    QCOMPARE(selected, QStringList({"wrong", "My secret", ""}));
    // The key store holds the right password for the decryption that follows.
    QCOMPARE(store.password, right);
}

void TstPasswordDialog::simplifiedPasswordMatches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("surrounding blanks") << "  my secret \t";
    QTest::newRow("doubled inner blank") << "my   secret";
}

// Typed text is simplified before the hash check, and the store keeps the simplified form, which
// equals `right`.
void TstPasswordDialog::simplifiedPasswordMatches()
{
    QFETCH(QString, typed);

    MessageBoxRecorder boxes;
    KeyStore store;
    givePasswordHash(store);
    PasswordDialog dialog(nullptr, &store);
    const ModalRun run = runModal(dialog, [&] {
        passwordEdit(&dialog)->setText(typed);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(store.password, right);
}

// With no store there is nothing to check against, so any non-blank text is accepted without a
// box.
void TstPasswordDialog::withoutKeyStoreAnyPasswordIsAccepted()
{
    MessageBoxRecorder boxes;
    PasswordDialog dialog(nullptr, nullptr);
    const ModalRun run = runModal(dialog, [&] {
        passwordEdit(&dialog)->setText(QStringLiteral("anything"));
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
}

void TstPasswordDialog::capsLockHintShowsOnceAndHidesForGood_data()
{
    // Rows come from a table shared with the password widget test, so both are held to the same
    // caps-lock behaviour.
    capsLockHintTable();
}

void TstPasswordDialog::capsLockHintShowsOnceAndHidesForGood()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);

    PasswordDialog dialog(nullptr, nullptr);
    QCOMPARE(typeCapsLockKeys(keys, {passwordEdit(&dialog)}, child<QLabel>(&dialog, "labelCaps")), shown);
}

QTEST_MAIN(TstPasswordDialog)
#include "tst_passworddialog.moc"
