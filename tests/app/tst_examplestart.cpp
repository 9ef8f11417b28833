/*
 * Qt Test cases checking that the first-run example document turns into the user's own document
 * without ever being saved or encrypted under the example's keys. Each test starts from
 * exampleWindow and drives MainWindow as a user would: replacing the text, encrypting, saving,
 * closing, a failing save and undo. Results are read back from the window's KeyStore, its undo
 * stack, the recorded message boxes and the saved file reopened with each password. A dialog is
 * answered by a callback queued with answer before the call that opens it, and a message box by an
 * answer queued on boxes. init renews the recorders before each test, and cleanup removes the save
 * fault hook and any unused answers so nothing reaches the next test.
 */
#include "apptestutil.h"
#include "encryptitem.h"
#include "fileopener.h"
#include "readerroad.h"
#include "savefault.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QTemporaryDir>

using namespace apptest;

namespace {

// The password that opens the example's passages; no file saved by the user may open with it.
const QString examplePassword = QStringLiteral("velmora");
// The password the user picks in the save and set-password dialogs; decryptedFile with it must
// give back the user's text.
const QString ownPassword = QStringLiteral("my own secret");
// Compared word for word with the box text recorded when the window closes, so any change to the
// question's wording fails the closing row.
const QString question = QStringLiteral("The document has been modified.\nDo you want to save your changes?");

// The example's text shown after Select All, Delete and new typing.
const QString ownText = QStringLiteral("My own words");

} // namespace

// The example document of the first run as the start of the user's own document: nothing of
// theirs is ever encrypted or saved under the example's published key set, and nothing traps them.
class TestExampleStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    // Records file choosers the window opens; renewed with boxes before each test.
    std::unique_ptr<FileChooserRecorder> choosers;
    // Every file a test saves goes into this temporary folder, which is deleted together with the
    // test object.
    QTemporaryDir folder;
    // answer(steps) queues a callback for the next dialog and returns a handle whose ran field
    // shows whether it ran; handles meant never to run have their timer deleted by the test.
    PendingAnswers answer;

    // The first run: the example is shown.
    static std::unique_ptr<MainWindow> exampleWindow() { return shownWindow(); }

    // Edit > Select All, Delete and typing, as a user does.
    static void replaceAllText(MainWindow &window, const QString &text)
    {
        // Select All is found by its standard shortcut, not by name, and every action carrying
        // that shortcut is triggered.
        for (QAction *action : window.findChildren<QAction *>()) {
            if (action->shortcut() == QKeySequence(QKeySequence::SelectAll))
                action->trigger();
        }
        // Delete removes the whole selection; the typed text then goes in as separate edits on the
        // undo stack.
        QTest::keyClick(&window.editor, Qt::Key_Delete);
        typeText(window, text);
    }

    // Marks the whole plain text for encryption, then collapses the selection to the start so
    // later commands act on no selection.
    static void markAll(MainWindow &window)
    {
        select(window, 0, window.editor.toPlainText().size());
        window.actionEncryption->trigger();
        caret(window, 0);
    }

    // The password answer has to be queued before fileDecrypt opens its dialog; a disabled Decrypt
    // action afterwards is taken to mean that no encrypted passage is left.
    void decryptExample(MainWindow &window)
    {
        auto decrypt = answer(passwordSteps(examplePassword));
        window.fileDecrypt();
        QVERIFY(decrypt->ran);
        QVERIFY(!window.actionDecrypt->isEnabled());
    }

    // The text of a saved file once the password has opened it; empty when it did not.
    static QString decryptedFile(const QString &path, const QString &password)
    {
        // A separate Document, outside any window, so the check sees only what was written to the
        // file.
        std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
        FileOpener opener(path);
        // A load failure and a wrong password both give an empty string, so callers compare either
        // with the expected text or with isEmpty.
        if (!opener.loadDocument(document.get()) || !decryptWithPassword(document.get(), password))
            return QString();
        return document->textDocument->toPlainText();
    }

    // Builds the expected box text; road fills %1 with the step that was stopped, "saving" or
    // "encrypting".
    static QString messageFor(const QString &road)
    {
        return QStringLiteral("This document still holds passages encrypted under the example document's keys, "
                              "whose password is printed in the example itself.\nDecrypt them first "
                              "(File > Decrypt); %1 then asks for a password of your own.")
            .arg(road);
    }

private slots:
    // Settings are kept under the system temporary folder rather than the user's own.
    void initTestCase() { configureSettingsStore(QDir::tempPath()); }

    // New recorders for each test, so boxes starts with no recorded texts or titles.
    void init() { renewSeams(boxes, choosers); }

    // The fault hook set by failedSaveLeavesTheExampleAsItWas is removed, and answers that never
    // ran are dropped so they cannot answer a dialog in the next test.
    void cleanup()
    {
        setSaveFaultHook({});
        answer.drop();
    }

    // The same save is reached two ways: directly with File > Save, or by closing the window and
    // choosing Save in the question.
    void exampleWithoutItsPassagesSavesUnderANewPassword_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("File > Save") << false;
        QTest::newRow("closing, Save in the question") << true;
    }

    void exampleWithoutItsPassagesSavesUnderANewPassword()
    {
        QFETCH(bool, byClosing);
        auto window = exampleWindow();
        // The pointer stays valid across the change of key set; the same KeyStore is inspected
        // after the save.
        KeyStore *keys = window->editor.keyStore();
        // A copy of the example's public key, used to prove that the save put a new key set in
        // place.
        const QString exampleKey = keys->publicKey;
        replaceAllText(*window, ownText);
        QCOMPARE(window->editor.toPlainText(), ownText);

        const QString name = byClosing ? QStringLiteral("closed") : QStringLiteral("saved");
        const QString path = folder.filePath(name + QStringLiteral(".vmr"));
        bool required = false;
        // The callback first inspects the save dialog, then fills it in through saveDialogSteps.
        auto save = answer([&](QDialog *dialog) {
            auto *box = child<QCheckBox>(dialog, "chkChangePassword");
            // A new password is required; nothing asks for a decryption.
            required = box->isChecked() && !box->isEnabled() && box->text() == QLatin1String("Change Password")
                && child<QLineEdit>(dialog, "edPassword")->isVisible();
            // saveDialogSteps builds a callback and runs it at once on the same dialog, entering
            // the folder, name and new password.
            saveDialogSteps(folder.path(), name, ownPassword)(dialog);
        });
        if (byClosing) {
            // Save has to be queued before close, because close shows the question first and the
            // save dialog only afterwards.
            boxes->queueAnswer(MessageButton::Save);
            QVERIFY(window->close());
            QCOMPARE(boxes->texts(), QStringList {question});
        } else {
            // File > Save goes straight to the save dialog, with no message box in between.
            QVERIFY(window->fileSave());
            QVERIFY(boxes->boxes().isEmpty());
        }
        QVERIFY(save->ran);
        QVERIFY(required);
        // The saved path is the name plus .vmr inside the temporary folder, e.g. "saved.vmr" for
        // the File > Save row.
        QCOMPARE(window->curFile, path);
        QVERIFY(keys->publicKey != exampleKey);
        QCOMPARE(decryptedFile(path, ownPassword), ownText);
        QVERIFY(decryptedFile(path, examplePassword).isEmpty());
        // Nothing of the example is left: no history to bring its passages back, none waiting
        // to be decrypted under its keys.
        QVERIFY(!window->editor.undoStack.canUndo());
        QVERIFY(!keys->hasEncryptedItems());
        QVERIFY(!window->actionDecrypt->isEnabled());
    }

    // After the user's own first save the window treats the document like any other, checked
    // through Encrypt, Save and Save As.
    void ownKeySetEndsTheExampleRules()
    {
        auto window = exampleWindow();
        replaceAllText(*window, ownText);
        auto save = answer(saveDialogSteps(folder.path(), QStringLiteral("own"), ownPassword));
        QVERIFY(window->fileSave());
        QVERIFY(save->ran);

        // Encrypt uses the user's key set without asking; Save writes at once; Save As may change
        // the password like any document's.
        select(*window, 3, 6);
        window->actionEncryption->trigger();
        caret(*window, 0);
        // A trap: if Encrypt or Save opened any dialog, it would be cancelled and ran set; the
        // timer is deleted afterwards so the trap cannot fire later.
        auto unexpected = answer(cancelSteps());
        window->fileEncrypt();
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("My *** words"));
        QVERIFY(window->fileSave());
        QVERIFY(!unexpected->ran);
        delete unexpected->timer;
        QVERIFY(boxes->boxes().isEmpty());
        // Although "own" is shown as asterisks, the saved file decrypts with the user's password
        // to the full text.
        QCOMPARE(decryptedFile(window->curFile, ownPassword), ownText);

        // Decrypting first leaves no encrypted passage, so Save As is asked without one;
        // cancelling its dialog makes fileSaveAs return false.
        auto decrypt = answer(passwordSteps(ownPassword));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        bool changeOffered = false;
        auto saveAs = answer([&](QDialog *dialog) {
            changeOffered = child<QCheckBox>(dialog, "chkChangePassword")->isEnabled();
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(!window->fileSaveAs());
        QVERIFY(saveAs->ran);
        QVERIFY(changeOffered);
    }

    void encryptOnTheExampleAsksForANewPasswordFirst_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("new password given") << false;
        QTest::newRow("set-password dialog cancelled") << true;
    }

    // Encrypting on the example must not reuse its key set: it opens the set-password dialog, and
    // cancelling it keeps everything as it was.
    void encryptOnTheExampleAsksForANewPasswordFirst()
    {
        QFETCH(bool, cancel);
        auto window = exampleWindow();
        KeyStore *keys = window->editor.keyStore();
        const QString exampleKey = keys->publicKey;
        // The example's own passages are decrypted first; while they are still encrypted, Encrypt
        // is refused with a message instead (see examplePassagesStillShownAreExplained).
        decryptExample(*window);
        QTest::keyClick(&window->editor, Qt::Key_End, Qt::ControlModifier);
        // The length before typing. " Mine." adds six characters, and end + 1 to end + 6 selects
        // "Mine." without the leading space, so five asterisks follow a space after encryption.
        const int end = window->editor.toPlainText().size();
        typeText(*window, QStringLiteral(" Mine."));
        select(*window, end + 1, end + 6);
        window->actionEncryption->trigger();
        caret(*window, 0);
        // The text after marking, to prove that a cancelled dialog encrypted nothing.
        const QString before = window->editor.toPlainText();

        auto given = answer(cancel ? cancelSteps() : setPasswordSteps(ownPassword));
        window->fileEncrypt();
        QVERIFY(given->ran);
        // The dialog that ran is the set-password dialog, not a password prompt for the example's
        // keys.
        QCOMPARE(given->className, QStringLiteral("SetPassDialog"));
        QVERIFY(boxes->boxes().isEmpty());
        if (cancel) {
            // The example's key set stays, nothing is encrypted, and its rules hold: a save still
            // wants a password of the user's own.
            QCOMPARE(keys->publicKey, exampleKey);
            QCOMPARE(window->editor.toPlainText(), before);
            QVERIFY(!keys->hasEncryptedItems());
            // The history survives a cancelled dialog, so undo still reaches the example's text.
            QVERIFY(window->editor.undoStack.canUndo());
            bool required = false;
            auto save = answer([&](QDialog *dialog) {
                // A disabled change-password box means the save dialog forces a new password, as
                // it does on the unchanged example.
                required = !child<QCheckBox>(dialog, "chkChangePassword")->isEnabled();
                press(dialog, QDialogButtonBox::Cancel);
            });
            QVERIFY(!window->fileSave());
            QVERIFY(save->ran);
            QVERIFY(required);
            QCOMPARE(keys->publicKey, exampleKey);
            return;
        }
        QVERIFY(keys->publicKey != exampleKey);
        QVERIFY(window->editor.toPlainText().endsWith(QStringLiteral(" *****")));
        QVERIFY(window->actionDecrypt->isEnabled());

        // The save keeps the user's key set; the file opens with their password only.
        const QString path = folder.filePath(QStringLiteral("encrypted.vmr"));
        // No password is passed here: the key set is already the user's, so the dialog only needs
        // the folder and name.
        auto save = answer(saveDialogSteps(folder.path(), QStringLiteral("encrypted")));
        QVERIFY(window->fileSave());
        QVERIFY(save->ran);
        QVERIFY(boxes->boxes().isEmpty());
        QVERIFY(decryptedFile(path, ownPassword).endsWith(QStringLiteral(" Mine.")));
        QVERIFY(decryptedFile(path, examplePassword).isEmpty());
    }

    void examplePassagesStillShownAreExplained_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("File > Save") << true;
        QTest::newRow("File > Encrypt") << false;
    }

    // While example passages are still encrypted, Save and Encrypt both stop with an explanation
    // and change nothing.
    void examplePassagesStillShownAreExplained()
    {
        QFETCH(bool, save);
        auto window = exampleWindow();
        KeyStore *keys = window->editor.keyStore();
        const QString exampleKey = keys->publicKey;
        // "Note " is typed at the start and "Note" (positions 0 to 4) is marked, while the
        // example's passages stay encrypted.
        caret(*window, 0);
        typeText(*window, QStringLiteral("Note "));
        select(*window, 0, 4);
        window->actionEncryption->trigger();
        caret(*window, 0);
        const QString before = window->editor.toPlainText();

        // A trap that must not run: the command is stopped before any dialog opens.
        auto unexpected = answer(cancelSteps());
        if (save)
            QVERIFY(!window->fileSave());
        else
            window->fileEncrypt();
        QVERIFY(!unexpected->ran);
        delete unexpected->timer;
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Velmora")});
        QCOMPARE(boxes->texts(),
                 QStringList {messageFor(save ? QStringLiteral("saving") : QStringLiteral("encrypting"))});
        // Text, key set, modified flag, Decrypt action and undo history all stay as they were
        // before the command.
        QCOMPARE(window->editor.toPlainText(), before);
        QCOMPARE(keys->publicKey, exampleKey);
        QVERIFY(window->isWindowModified());
        QVERIFY(window->actionDecrypt->isEnabled());
        QVERIFY(window->editor.undoStack.canUndo());
    }

    // A save that fails after the new password was chosen restores the example's key set and its
    // history.
    void failedSaveLeavesTheExampleAsItWas()
    {
        // The save under the new password fails in the writer: the example's key set comes back,
        // and undo brings back passages that its password still opens.
        auto window = exampleWindow();
        KeyStore *keys = window->editor.keyStore();
        const QString exampleKey = keys->publicKey;
        const QString exampleText = window->editor.toPlainText();
        replaceAllText(*window, ownText);
        // The hook returns true only for SaveStep::Commit, so the writer fails at that step and
        // the earlier steps run normally.
        setSaveFaultHook([](SaveStep step) { return step == SaveStep::Commit; });
        auto save = answer(saveDialogSteps(folder.path(), QStringLiteral("failed"), ownPassword));
        QVERIFY(!window->fileSave());
        QVERIFY(save->ran);
        // The failure is reported in a single box titled "Error"; the recorder is cleared
        // afterwards so the decrypt below can be checked for having shown no box.
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QCOMPARE(keys->publicKey, exampleKey);
        boxes->clear();

        // Undoing every step brings back the example's text exactly, placeholders included, and
        // its password still decrypts them.
        while (window->editor.undoStack.canUndo())
            window->editor.undoStack.undo();
        QCOMPARE(window->editor.toPlainText(), exampleText);
        decryptExample(*window);
        QVERIFY(boxes->boxes().isEmpty());
        QVERIFY(!window->editor.toPlainText().contains(QLatin1Char('*')));
    }

    void undoAfterTheOwnKeySetBringsNoExamplePassageBack()
    {
        auto window = exampleWindow();
        KeyStore *keys = window->editor.keyStore();
        replaceAllText(*window, ownText);
        // All of "My own words" is marked, so Encrypt with the new password turns all twelve
        // characters into asterisks.
        markAll(*window);
        auto given = answer(setPasswordSteps(ownPassword));
        window->fileEncrypt();
        QVERIFY(given->ran);
        QCOMPARE(window->editor.toPlainText(), QString(ownText.size(), QLatin1Char('*')));

        // The history that could bring back the example's placeholders is gone, and so are the
        // passages still encrypted under its keys: every passage left opens with the new password.
        QVERIFY(!window->editor.undoStack.canUndo());
        // The Undo action, found by its standard shortcut, must be disabled as well as the stack.
        for (QAction *action : window->findChildren<QAction *>()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Undo))
                QVERIFY(!action->isEnabled());
        }
        // Exactly one encrypted item is left, the passage just encrypted; none of the example's
        // items remain.
        QCOMPARE(keys->itemIds().size(), 1);
        auto decrypt = answer(passwordSteps(ownPassword));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(window->editor.toPlainText(), ownText);
        QVERIFY(!window->actionDecrypt->isEnabled());
    }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestExampleStart)
#include "tst_examplestart.moc"
