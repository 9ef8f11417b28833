/*
 * Drives NibSaveDialog through its constructor arguments, typed input and OK presses. The tests
 * check which password controls it shows, how it builds and checks the target file path, and how
 * it reacts to existing files, a missing key store and language changes. Each test builds a
 * KeyStore, fills it through giveKeySet where needed, and constructs the dialog on the temporary
 * folder. It then runs the dialog modally through runModal, with a callback that types and presses
 * buttons while the dialog is open. MessageBoxRecorder and FileChooserRecorder capture the message
 * boxes and folder requests the dialog raises and answer them from a queue. init clears QSettings
 * and the folder before each test, so stored defaults and files from one test don't reach the
 * next.
 */
#include "dialogtestutil.h"
#include "filechooserrecorder.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "nibsavedialog.h"
#include "passwordwidget.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// The three levels of key material giveKeySet can put into a store; data columns carry them as
// int, and tests turn them back with KeySetState(state).
enum KeySetState { NoKeySet, KeySetOnly, KeySetAndEncrypted };

// A key set the key store keeps as it is; only its presence matters to the dialog.
void giveKeySet(KeyStore &store, KeySetState state)
{
    // NoKeySet leaves the store as constructed, which the dialog answers by showing its password
    // part, as the no-key-set rows expect.
    if (state == NoKeySet)
        return;
    store.publicKey = QStringLiteral("document public");
    store.privateKey = QStringLiteral("document private");
    store.passHash = QStringLiteral("document hash");
    // Only this state adds a loaded item, and with it the dialog disables the change-password box
    // and says the file must be decrypted; the item's arguments only need to make an item exist.
    if (state == KeySetAndEncrypted)
        store.addLoadedItem(1, 5);
}

// Finds the name edit by object name, so these tests rely on the form keeping the name edFileName.
QLineEdit *fileNameEdit(QWidget *dialog)
{
    return child<QLineEdit>(dialog, "edFileName");
}

} // namespace

class TstNibSaveDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void passwordPartFollowsTheKeySet_data();
    void passwordPartFollowsTheKeySet();
    void changePasswordBoxShowsAndRequiresThePasswordPart();
    void extensionIsAppendedUnlessPresent_data();
    void extensionIsAppendedUnlessPresent();
    void emptyNameIsRefusedBeforeThePassword();
    void blankPasswordIsRefusedBeforeTheKeyStore();
    void existingFileAsksBeforeReplacing_data();
    void existingFileAsksBeforeReplacing();
    void nameAndFolderStartFromTheCurrentFile_data();
    void nameAndFolderStartFromTheCurrentFile();
    void fileNameIsCheckedKeystrokeByKeystroke_data();
    void fileNameIsCheckedKeystrokeByKeystroke();
    void folderComesOnlyFromTheChooser_data();
    void folderComesOnlyFromTheChooser();
    void withoutKeyStoreOkEndsRejected();
    void languageChangeAppliesTheFormsTextsAgain();

private:
    // The default folder for most tests; it lives as long as the test object, and init empties it
    // between tests.
    QTemporaryDir folder;
};

void TstNibSaveDialog::init()
{
    // Clears stored settings, so a default key set stored by one row doesn't make the password
    // widget offer a default in the next.
    QSettings().clear();
    QVERIFY(folder.isValid());
    // Each test starts from an empty folder.
    QDir dir(folder.path());
    // Only files are removed; existingFileAsksBeforeReplacing leaves report.vmr behind, and
    // keeping it would make later OK presses ask about replacing.
    for (const QString &name : dir.entryList(QDir::Files))
        QVERIFY(dir.remove(name));
}

// Each row sets the key set state and whether a default is stored, then gives how the
// change-password box and password part should look and what public key the store holds after OK.
// With a key set the password part is hidden and OK keeps the store's keys. Without one, OK either
// takes the stored default or generates a new pair from the typed password.
void TstNibSaveDialog::passwordPartFollowsTheKeySet_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("defaultStored");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("boxEnabled");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("partShown");
    QTest::addColumn<QString>("password"); // typed into both edits
    QTest::addColumn<QString>("publicKeyAfterOk"); // empty: a new key set

    const QString change = QStringLiteral("Change Password");
    QTest::newRow("no key set, default stored")
        << int(NoKeySet) << true << false << true << change << true << ""
        << "Keys/Public value";
    QTest::newRow("no key set, new password")
        << int(NoKeySet) << false << false << true << change << true << "my secret"
        << "";
    // The key set hides the password part, so the stored default is never offered even though one
    // is stored.
    QTest::newRow("key set") << int(KeySetOnly) << true << true << true << change << false << ""
                             << "document public";
    QTest::newRow("key set and encrypted passages")
        << int(KeySetAndEncrypted) << false << true << false << "Change Password (file must be decrypted)"
        << false << ""
        << "document public";
}

void TstNibSaveDialog::passwordPartFollowsTheKeySet()
{
    QFETCH(int, state);
    QFETCH(bool, defaultStored);
    QFETCH(bool, boxShown);
    QFETCH(bool, boxEnabled);
    QFETCH(QString, boxText);
    QFETCH(bool, partShown);
    QFETCH(QString, password);
    QFETCH(QString, publicKeyAfterOk);

    // The default must be stored before the dialog is built, because the password widget decides
    // at construction whether to offer it.
    if (defaultStored)
        storeDefaultKeySet();
    MessageBoxRecorder boxes;
    KeyStore store;
    giveKeySet(store, KeySetState(state));
    // No parent, the temporary folder as default, the store, not save-as, and no current file.
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    auto *box = child<QCheckBox>(&dialog, "chkChangePassword");
    QCOMPARE(!box->isHidden(), boxShown);
    QCOMPARE(box->isEnabled(), boxEnabled);
    QCOMPARE(box->text(), boxText);
    QVERIFY(!box->isChecked());
    QVERIFY(dialog.passwordWidget);
    QCOMPARE(!dialog.passwordWidget->isHidden(), partShown);
    // Without a key set a stored default is preferred.
    QCOMPARE(dialog.passwordWidget->useDefault, partShown && defaultStored);

    // The callback runs while the dialog is modal; its OK press ends the dialog, and run reports
    // the result code.
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(QStringLiteral("report"));
        // Rows with a default in force or a hidden password part type an empty password, since OK
        // doesn't need one there.
        typePassword(&dialog, password, password);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QVERIFY(boxes.boxes().isEmpty());
    // An empty expected key means a fresh pair was generated: the check only looks for PUBLIC KEY
    // in the new key and asks the store to accept the typed password.
    if (publicKeyAfterOk.isEmpty()) {
        QVERIFY(store.publicKey.contains(QLatin1String("PUBLIC KEY")));
        QVERIFY(store.checkPassword(password));
    } else {
        QCOMPARE(store.publicKey, publicKeyAfterOk);
    }
    // report has no extension, so .vmr is added, and the name is joined onto the default folder.
    QCOMPARE(dialog.filePath(), QDir(folder.path()).filePath(QStringLiteral("report.vmr")));
}

// With a key set, ticking the box shows the password part and makes OK demand a password;
// unticking hides it again, and OK then succeeds on the existing keys.
void TstNibSaveDialog::changePasswordBoxShowsAndRequiresThePasswordPart()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    giveKeySet(store, KeySetOnly);
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    auto *box = child<QCheckBox>(&dialog, "chkChangePassword");
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(QStringLiteral("report"));
        box->click();
        QVERIFY(dialog.passwordWidget->isVisible());
        pressButton(&dialog, QDialogButtonBox::Ok);
        // Empty edits with the box ticked give the password widget's message, and the dialog stays
        // open for the second attempt.
        QCOMPARE(boxes.texts(), QStringList {"Please enter and confirm a password."});
        QVERIFY(dialog.isVisible());
        box->click();
        QVERIFY(!dialog.passwordWidget->isVisible());
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Accepted));
    // The single box is the one from the first OK; the second OK raises none.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(store.publicKey, QStringLiteral("document public"));
    // backupPublicKey stays empty, so accepting with the box unticked left the backup fields
    // untouched.
    QVERIFY(store.backupPublicKey.isEmpty());
}

// The .vmr extension is matched without regard to case; any other extension gets .vmr added after
// it. Blanks are trimmed and inner runs collapse to one, so "  my   notes " becomes my notes.vmr.
void TstNibSaveDialog::extensionIsAppendedUnlessPresent_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("no extension") << "report"
                                  << "report.vmr";
    QTest::newRow("upper case extension") << "R.VMR"
                                          << "R.VMR";
    QTest::newRow("mixed case extension") << "r.vMr"
                                          << "r.vMr";
    QTest::newRow("other extension") << "a.b"
                                     << "a.b.vmr";
    QTest::newRow("blanks simplified") << "  my   notes "
                                       << "my notes.vmr";
}

void TstNibSaveDialog::extensionIsAppendedUnlessPresent()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);

    MessageBoxRecorder boxes;
    KeyStore store;
    giveKeySet(store, KeySetOnly);
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(typed);
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QCOMPARE(dialog.filePath(), QDir(folder.path()).filePath(fileName));
}

// A name of only blanks counts as empty, and it is checked before the password: the empty password
// edits raise no second message, and no key is generated.
void TstNibSaveDialog::emptyNameIsRefusedBeforeThePassword()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(QStringLiteral("   "));
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(run.leftOpen);
    QCOMPARE(boxes.titles(), QStringList {"Invalid input"});
    QCOMPARE(boxes.texts(), QStringList {"Please enter a filename."});
    QVERIFY(store.publicKey.isEmpty());
}

// The name is valid here, so the blank password reaches the password check and counts as empty
// once simplified.
void TstNibSaveDialog::blankPasswordIsRefusedBeforeTheKeyStore()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(QStringLiteral("report"));
        typePassword(&dialog, QStringLiteral("   "), QStringLiteral("   "));
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(run.leftOpen);
    QCOMPARE(boxes.texts(), QStringList {"Please enter and confirm a password."});
    QVERIFY(store.publicKey.isEmpty());
    // isNull rather than isEmpty: the store's password must not have been assigned at all, not
    // even an empty string.
    QVERIFY(store.password.isNull());
}

// Ok lets OK accept and replace the file; Cancel keeps the dialog open, and the run then reports
// it as rejected.
void TstNibSaveDialog::existingFileAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("OK") << int(MessageButton::Ok) << true;
    QTest::newRow("Cancel") << int(MessageButton::Cancel) << false;
}

void TstNibSaveDialog::existingFileAsksBeforeReplacing()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);

    // An empty report.vmr, which the typed name matches once .vmr is added.
    const QString existing = QDir(folder.path()).filePath(QStringLiteral("report.vmr"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    MessageBoxRecorder boxes;
    // The next message box gets this button as its answer instead of waiting for a user.
    boxes.queueAnswer(answer);
    KeyStore store;
    giveKeySet(store, KeySetOnly);
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    const ModalRun run = runModal(dialog, [&] {
        fileNameEdit(&dialog)->setText(QStringLiteral("report"));
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QCOMPARE(boxes.titles(), QStringList {"Replace File?"});
    QCOMPARE(boxes.texts(),
             QStringList {"The file \"report.vmr\" already exists. Do you want to replace it?"});
    const MessageRequest &box = boxes.boxes().first();
    QCOMPARE(box.icon, MessageIcon::Question);
    QCOMPARE(box.buttons, MessageButton::Ok | MessageButton::Cancel);
    QCOMPARE(box.defaultButton, int(MessageButton::Ok));
    QCOMPARE(run.leftOpen, !replaced);
    QCOMPARE(run.result, int(replaced ? QDialog::Accepted : QDialog::Rejected));
    // After either answer the edit still holds the typed name without the extension, while
    // filePath already holds the full path that was built before asking.
    QCOMPARE(fileNameEdit(&dialog)->text(), QStringLiteral("report"));
    QCOMPARE(dialog.filePath(), existing);
}

// Save-as opens with the title Save As, the current file's name selected in the edit and its
// folder shown; a first save shows an empty name and the default folder. Only a final lower case
// .vmr is stripped for display, so a.v2.vmr shows a.v2 and Report.VMR shows whole.
void TstNibSaveDialog::nameAndFolderStartFromTheCurrentFile_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folderShown"); // empty: the default folder
    QTest::addColumn<QString>("saved"); // the file OK writes unchanged

    QTest::newRow("first save") << false << ""
                                << "Save"
                                << ""
                                << ""
                                << "";
    QTest::newRow("save as") << true << "/docs/report.vmr"
                             << "Save As"
                             << "report"
                             << "/docs"
                             << "/docs/report.vmr";
    QTest::newRow("save as, two dots") << true << "/docs/a.v2.vmr"
                                       << "Save As"
                                       << "a.v2"
                                       << "/docs"
                                       << "/docs/a.v2.vmr";
    QTest::newRow("save as, dots and no other extension") << true << "/docs/notes.2024.01.vmr"
                                                          << "Save As"
                                                          << "notes.2024.01"
                                                          << "/docs"
                                                          << "/docs/notes.2024.01.vmr";
    QTest::newRow("save as, extension in capitals") << true << "/docs/Report.VMR"
                                                    << "Save As"
                                                    << "Report.VMR"
                                                    << "/docs"
                                                    << "/docs/Report.VMR";
    // Typing a leading dash would drop it, but the name taken from the current file keeps it.
    QTest::newRow("save as, leading dash") << true << "/docs/-draft.vmr"
                                           << "Save As"
                                           << "-draft"
                                           << "/docs"
                                           << "/docs/-draft.vmr";
}

void TstNibSaveDialog::nameAndFolderStartFromTheCurrentFile()
{
    QFETCH(bool, saveAs);
    QFETCH(QString, current);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QString, folderShown);
    QFETCH(QString, saved);

    // A path that is never created; the first-save row returns before OK, so only how it is
    // displayed is checked.
    const QString defaultFolder = QStringLiteral("/recent");
    KeyStore store;
    giveKeySet(store, KeySetOnly);
    NibSaveDialog dialog(nullptr, defaultFolder, &store, saveAs, current);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(fileNameEdit(&dialog)->text(), name);
    // The whole name is selected, so the first keystroke replaces it.
    QCOMPARE(fileNameEdit(&dialog)->selectedText(), name);
    QCOMPARE(child<QLineEdit>(&dialog, "edFolder")->text(),
             folderShown.isEmpty() ? defaultFolder : folderShown);
    if (!saveAs)
        return;

    // Accepting unchanged saves the current file again, even where typing its name would have been
    // refused.
    MessageBoxRecorder boxes;
    // OK with nothing typed.
    const ModalRun run = runModal(dialog, [&] { pressButton(&dialog, QDialogButtonBox::Ok); });
    QCOMPARE(run.result, int(QDialog::Accepted));
    QCOMPARE(dialog.filePath(), saved);
}

// Each character is checked as it is typed. The first must be a letter (beyond ASCII too, or a
// combining mark), a digit or an underscore. Later ones may also be dots, blanks and dashes. A
// refused key is simply dropped, so typing ".dot" keeps dot.
void TstNibSaveDialog::fileNameIsCheckedKeystrokeByKeystroke_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("plain") << "report"
                           << "report";
    QTest::newRow("letter beyond ASCII first")
        << QString::fromUtf8("é-notes") << QString::fromUtf8("é-notes");
    QTest::newRow("dots and blanks inside") << "a.b c"
                                            << "a.b c";
    QTest::newRow("digit and underscore first") << "1_x"
                                                << "1_x";
    // A combining mark (U+0301, the acute accent) counts with the letters, first or inside.
    QTest::newRow("combining mark first") << QStringLiteral("\u0301e") << QStringLiteral("\u0301e");
    QTest::newRow("combining mark inside") << QStringLiteral("e\u0301x") << QStringLiteral("e\u0301x");
    QTest::newRow("leading blank") << " lead"
                                   << "lead";
    QTest::newRow("leading dot") << ".dot"
                                 << "dot";
    QTest::newRow("leading dash") << "-dash"
                                  << "dash";
    // Each character of this string is typed between a and b and is refused wherever it comes,
    // leaving ab.
    for (const QChar refused : QStringLiteral("\"/\\|?*<>:"))
        QTest::addRow("refused %c", refused.toLatin1()) << QStringLiteral("a%1b").arg(refused) << "ab";
}

void TstNibSaveDialog::fileNameIsCheckedKeystrokeByKeystroke()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    KeyStore store;
    NibSaveDialog dialog(nullptr, folder.path(), &store, false, QString());
    QLineEdit *edit = fileNameEdit(&dialog);
    // Key events go through the edit's per-keystroke check, which setText would skip; Key_unknown
    // with the character as text makes the edit insert exactly that character.
    for (const QChar c : typed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    QCOMPARE(edit->text(), kept);
}

// An empty answer means the chooser was cancelled, which leaves the shown folder unchanged.
void TstNibSaveDialog::folderComesOnlyFromTheChooser_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("folderAfter");

    QTest::newRow("chosen") << "/elsewhere"
                            << "/elsewhere";
    QTest::newRow("cancelled") << ""
                               << "/recent";
}

void TstNibSaveDialog::folderComesOnlyFromTheChooser()
{
    QFETCH(QString, answer);
    QFETCH(QString, folderAfter);

    FileChooserRecorder chooser;
    chooser.queueAnswer(answer);
    KeyStore store;
    NibSaveDialog dialog(nullptr, QStringLiteral("/recent"), &store, false, QString());
    auto *folderEdit = child<QLineEdit>(&dialog, "edFolder");
    // The folder edit is disabled, so the chooser button is the only way to change the folder.
    QVERIFY(!folderEdit->isEnabled());
    child<QPushButton>(&dialog, "btnFolder")->click();
    QCOMPARE(chooser.requests().size(), 1);
    const FileChooserRequest &request = chooser.requests().first();
    QCOMPARE(request.kind, FileChooserKind::Directory);
    QCOMPARE(request.caption, QStringLiteral("Save In Folder..."));
    QCOMPARE(request.dir, QStringLiteral("/recent"));
    // The chooser asks for a directory, starts in the folder shown, and is parented to the dialog.
    QCOMPARE(request.parent, &dialog);
    QCOMPARE(folderEdit->text(), folderAfter);
}

// Without a key store there is no password widget. OK still checks the name first, and once a name
// is given the dialog closes as rejected rather than accepted.
void TstNibSaveDialog::withoutKeyStoreOkEndsRejected()
{
    MessageBoxRecorder boxes;
    NibSaveDialog dialog(nullptr, folder.path(), nullptr, false, QString());
    QVERIFY(!dialog.passwordWidget);
    const ModalRun run = runModal(dialog, [&] {
        pressButton(&dialog, QDialogButtonBox::Ok);
        QCOMPARE(boxes.texts(), QStringList {"Please enter a filename."});
        fileNameEdit(&dialog)->setText(QStringLiteral("report"));
        pressButton(&dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Rejected));
    // Only the filename message appeared; the second OK closed the dialog without a box.
    QCOMPARE(boxes.boxes().size(), 1);
}

// Save-as with encrypted passages makes both the title and the box text differ from the form's
// own, so re-applied form texts can be seen.
void TstNibSaveDialog::languageChangeAppliesTheFormsTextsAgain()
{
    KeyStore store;
    giveKeySet(store, KeySetAndEncrypted);
    NibSaveDialog dialog(nullptr, folder.path(), &store, true, QStringLiteral("/docs/report.vmr"));
    auto *box = child<QCheckBox>(&dialog, "chkChangePassword");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Save As"));
    QCOMPARE(box->text(), QStringLiteral("Change Password (file must be decrypted)"));

    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    // The form's own texts replace those the constructor set; the name stays.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(box->text(), QStringLiteral("Change Password"));
    QCOMPARE(child<QPushButton>(&dialog, "btnFolder")->text(), QStringLiteral("&Browse"));
    QCOMPARE(fileNameEdit(&dialog)->text(), QStringLiteral("report"));
}

QTEST_MAIN(TstNibSaveDialog)
#include "tst_nibsavedialog.moc"
