/*
 * Tests SetPassDialog by driving it through a modal run. Each test builds a KeyStore and a dialog
 * over it, and works the named line edits, checkboxes and buttons from inside runModal. It then
 * checks the run's result, the boxes MessageBoxRecorder caught, the KeyStore's fields and what
 * QSettings holds. init empties QSettings before every test, so a default key set exists only
 * where a test stores one. A subclass records childrenRect at show time to check how the dialog
 * sizes itself.
 */
#include "dialogtestutil.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "setpassdialog.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Records the contents' extent at the moment the dialog sizes itself.
class ProbedSetPassDialog : public SetPassDialog
{
public:
    using SetPassDialog::SetPassDialog;
    // Filled in showEvent before the base class runs, so it holds the children's extent the
    // dialog's sizing starts from; a null QRect until the dialog is shown.
    QRect contentsAtShow;

protected:
    void showEvent(QShowEvent *event) override
    {
        // Read before calling the base showEvent, which the last test treats as the point where
        // the dialog sizes itself from this extent.
        contentsAtShow = childrenRect();
        SetPassDialog::showEvent(event);
    }
};

void typePassword(QWidget *dialog, const QString &password, const QString &confirmation)
{
    child<QLineEdit>(dialog, "edPassword")->setText(password);
    child<QLineEdit>(dialog, "edConfirm")->setText(confirmation);
}

// True only when nothing was set and changeFailed is false; the password is checked with isNull,
// so a set but empty string counts as touched.
bool keySetUntouched(const KeyStore &store)
{
    return store.publicKey.isEmpty() && store.privateKey.isEmpty() && store.passHash.isEmpty()
        && store.password.isNull() && !store.changeFailed;
}

} // namespace

class TstSetPassDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void cancelCallsNothing();
    void refusedInputKeepsDialogOpenAndKeyStoreUntouched_data();
    void refusedInputKeepsDialogOpenAndKeyStoreUntouched();
    void validPasswordMakesKeySetAndAccepts();
    void storedDefaultIsTakenWithoutPassword();
    void noKeySetMadeEndsRejectedAndFinishesTheChange_data();
    void noKeySetMadeEndsRejectedAndFinishesTheChange();
    void showEventMakesTwiceTheWidthAndTwentyMoreHeight();
};

void TstSetPassDialog::init()
{
    // Without this, a default key set stored by an earlier test would make the dialog open with
    // chkUseDefault checked.
    QSettings().clear();
}

void TstSetPassDialog::cancelCallsNothing()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    SetPassDialog dialog(nullptr, &store);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Password"));
    // The lambda runs inside the dialog's modal loop; typing a valid matching pair before Cancel
    // shows that Cancel ignores the fields.
    const ModalRun run = runModal(dialog, [&] {
        typePassword(&dialog, QStringLiteral("secret"), QStringLiteral("secret"));
        pressButton(&dialog, QDialogButtonBox::Cancel);
    });
    QVERIFY(run.wasModal);
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Rejected));
    QVERIFY(keySetUntouched(store));
    QVERIFY(boxes.boxes().isEmpty());
}

void TstSetPassDialog::refusedInputKeepsDialogOpenAndKeyStoreUntouched_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirmed");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << ""
                           << ""
                           << "Please enter and confirm a password.";
    // Blanks alone count as no password and get the same message as empty fields.
    QTest::newRow("blanks only") << "  "
                                 << "  "
                                 << "Please enter and confirm a password.";
    // The comparison is case-sensitive, so these two differ.
    QTest::newRow("different") << "secret"
                               << "Secret"
                               << "The passwords entered are not the same.";
}

void TstSetPassDialog::refusedInputKeepsDialogOpenAndKeyStoreUntouched()
{
    QFETCH(QString, typed);
    QFETCH(QString, confirmed);
    QFETCH(QString, message);

    MessageBoxRecorder boxes;
    KeyStore store;
    SetPassDialog dialog(nullptr, &store);
    const ModalRun run = runModal(dialog, [&] {
        typePassword(&dialog, typed, confirmed);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    // A refused OK does not close the dialog, and exactly one box titled "Invalid input" is shown.
    QVERIFY(run.leftOpen);
    QCOMPARE(boxes.titles(), QStringList {"Invalid input"});
    QCOMPARE(boxes.texts(), QStringList {message});
    QVERIFY(keySetUntouched(store));
}

void TstSetPassDialog::validPasswordMakesKeySetAndAccepts()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    SetPassDialog dialog(nullptr, &store);
    const ModalRun run = runModal(dialog, [&] {
        // These differ only in spaces yet are accepted, since outer blanks are dropped and inner
        // runs shrink to one; checkPassword below confirms the set answers to "my secret".
        typePassword(&dialog, QStringLiteral(" my  secret "), QStringLiteral("my secret"));
        // Asks for the new set to become the default, which the settings checks below verify.
        child<QCheckBox>(&dialog, "chkSaveDefault")->click();
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(!store.publicKey.isEmpty());
    // The change was finished: the password is forgotten and, as asked, the set became the default.
    QVERIFY(store.password.isNull());
    QSettings settings;
    QCOMPARE(settings.value("Keys/Public").toString(), store.publicKey);
    QCOMPARE(settings.value("Keys/PassHash").toString(), store.passHash);
    QCOMPARE(settings.value("Keys/Schema").toString(), QStringLiteral("1.2"));
    // The key set answers to the simplified password.
    QVERIFY(store.checkPassword(QStringLiteral("my secret")));
}

void TstSetPassDialog::storedDefaultIsTakenWithoutPassword()
{
    // The comparisons below expect each stored value to read as its key followed by " value".
    storeDefaultKeySet();
    const QStringList storedBefore = QSettings().allKeys();
    MessageBoxRecorder boxes;
    KeyStore store;
    SetPassDialog dialog(nullptr, &store);
    // With a default present, the dialog opens set to use it and with the password field disabled,
    // so OK alone is enough.
    QVERIFY(child<QCheckBox>(&dialog, "chkUseDefault")->isChecked());
    QVERIFY(!child<QLineEdit>(&dialog, "edPassword")->isEnabled());
    const ModalRun run = runModal(dialog, [&] { pressButton(&dialog, QDialogButtonBox::Ok); });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(store.publicKey, QStringLiteral("Keys/Public value"));
    QCOMPARE(store.privateKey, QStringLiteral("Keys/Private value"));
    QCOMPARE(store.passHash, QStringLiteral("Keys/PassHash value"));
    QVERIFY(store.password.isNull());
    // Taking the default writes nothing: the settings keys are the same as before.
    QCOMPARE(QSettings().allKeys(), storedBefore);
}

void TstSetPassDialog::noKeySetMadeEndsRejectedAndFinishesTheChange_data()
{
    QTest::addColumn<QStringList>("removedWhileOpen");
    QTest::addColumn<QString>("title");

    // The default key set changes in the settings between opening the dialog and OK.
    QTest::newRow("default became incomplete")
        << QStringList {"Keys/Public"} << "The default key set in the settings is incomplete.";
    // Removing one key makes the set incomplete, while removing all four makes it missing; both
    // rows end with the same text.
    QTest::newRow("default vanished")
        << QStringList {"Keys/Schema", "Keys/Private", "Keys/Public", "Keys/PassHash"}
        << "The default key set in the settings is missing.";
}

void TstSetPassDialog::noKeySetMadeEndsRejectedAndFinishesTheChange()
{
    QFETCH(QStringList, removedWhileOpen);
    QFETCH(QString, title);

    storeDefaultKeySet();
    MessageBoxRecorder boxes;
    KeyStore store;
    SetPassDialog dialog(nullptr, &store);
    const ModalRun run = runModal(dialog, [&] {
        QSettings settings;
        // Removed after the dialog was built with the default present, so OK meets settings that
        // differ from what it saw when it opened.
        for (const QString &key : removedWhileOpen)
            settings.remove(key);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Rejected));
    QVERIFY(!run.leftOpen);
    QCOMPARE(boxes.titles(), QStringList {title});
    QCOMPARE(boxes.texts(), QStringList {"Unable to create password and keys."});
    // finishPasswordChange(false, ...) ran: nothing of the failed change is left behind.
    QVERIFY(keySetUntouched(store));
    QVERIFY(store.backupPublicKey.isEmpty());
}

void TstSetPassDialog::showEventMakesTwiceTheWidthAndTwentyMoreHeight()
{
    KeyStore store;
    ProbedSetPassDialog dialog(nullptr, &store);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.contentsAtShow.width() > 0);
    // For example, contents of 200×150 ask for 400×170; a minimum height of 180 would raise that
    // to 400×180.
    const QSize asked(2 * dialog.contentsAtShow.width(), dialog.contentsAtShow.height() + 20);
    // The layout's margins keep the height from going below its minimum.
    QCOMPARE(dialog.size(), asked.expandedTo(dialog.minimumSize()));
    // The width must exceed the minimum, so the doubling, not the minimum, decided it.
    QVERIFY(dialog.width() > dialog.minimumSize().width());
}

QTEST_MAIN(TstSetPassDialog)
#include "tst_setpassdialog.moc"
