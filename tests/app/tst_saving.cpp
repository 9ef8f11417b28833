/*
 * Drives a main window through saving: Save and Save As with and without a dialog, a writer made
 * to fail at its commit step, the selection and marked text across a save, a prime public key
 * refused, large marked passages that come back after decrypt, the unsaved-changes question, how a
 * save dialog settles or restores the key set, and what a close stores in the settings. Every test
 * builds its window with laterStart. Dialogs are answered through answerDialog before the call
 * that opens them, and each answer's ran flag shows the dialog really opened. Message boxes are
 * read back from the recorder in the order they were raised.
 */
#include "apptestutil.h"
#include "derkey.h"
#include "document.h"
#include "filechooserrecorder.h"
#include "fileopener.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "savefault.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTextList>

#include <botan/auto_rng.h>
#include <botan/numthry.h>

using namespace apptest;

namespace {

// The password every save dialog here is filled with; saveDialogSettlesTheKeySet checks the key
// set against it.
const QString password = QStringLiteral("long enough words");

// The background colours a file's text carries, read back through the file handler.
QSet<QRgb> savedBackgrounds(const QString &path)
{
    QSet<QRgb> colours;
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    FileOpener opener(path);
    // A file that fails to load gives the set {0}, so a caller that checks for 0 also fails on an
    // unreadable file.
    if (!opener.loadDocument(document.get()))
        return {0};
    for (QTextBlock block = document->textDocument->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QBrush brush = it.fragment().charFormat().background();
            // Fragments with no background brush add nothing, and the alpha byte is masked off so
            // colours compare as plain 0xRRGGBB values.
            if (brush.style() != Qt::NoBrush)
                colours.insert(brush.color().rgb() & 0xffffff);
        }
    }
    return colours;
}

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    // Recorders renewed before each test, so each test sees only its own message boxes and file
    // choosers.
    std::unique_ptr<FileChooserRecorder> choosers;

    // "Hello secret world" with "secret" marked, titled path, with a key set of its own as a save
    // dialog gives one.
    static std::unique_ptr<MainWindow> titledWithMarkedSecret(const QString &path)
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello secret world"));
        // Characters 6 to 12 are the word secret, which the encryption action then marks.
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        window->setCurrentFile(path);
        KeyStore *keys = window->editor.keyStore();
        // A failure only warns, so a test using this window fails later at its own checks rather
        // than here.
        if (!keys->setPassword(password, false, false))
            qWarning("no key set");
        keys->finishPasswordChange(true, false);
        return window;
    }

private slots:
    // Settings go under the temp path before any window reads them.
    void initTestCase() { configureSettingsStore(QDir::tempPath()); }

    void init() { renewSeams(boxes, choosers); }

    // Clears the fault hook so a failing writer set by one row never reaches the next test.
    void cleanup() { setSaveFaultHook({}); }

    // dialogTitle is the title the answered dialog must carry; the two failWrite rows make the
    // writer fail at its commit step, one after a dialog and one without.
    void saveRoad_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("titled");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("dialogTitle"); // empty: no dialog may open

        QTest::newRow("untitled: Save asks through the Save form") << false << false << false << "Save";
        QTest::newRow("titled: Save writes at once") << false << true << false << "";
        QTest::newRow("titled: Save As asks through the Save As form") << true << true << false << "Save As";
        QTest::newRow("untitled: failed writer") << false << false << true << "Save";
        QTest::newRow("titled: failed writer") << false << true << true << "";
    }

    void saveRoad()
    {
        QFETCH(bool, saveAs);
        QFETCH(bool, titled);
        QFETCH(bool, failWrite);
        QFETCH(QString, dialogTitle);
        QTemporaryDir folder;
        const QString titledPath = folder.filePath(QStringLiteral("old.vmr"));
        const QString chosenPath = folder.filePath(QStringLiteral("chosen.vmr"));
        auto window = laterStart();
        if (titled)
            window->setCurrentFile(titledPath);
        const QString titleBefore = window->windowTitle();
        typeText(*window, QStringLiteral("Some words"));
        QVERIFY(window->isWindowModified());
        if (failWrite)
            setSaveFaultHook([](SaveStep step) { return step == SaveStep::Commit; });

        std::shared_ptr<DialogAnswer> answer;
        if (!dialogTitle.isEmpty())
            answer = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("chosen"), password));
        const bool ok = saveAs ? window->fileSaveAs() : window->fileSave();

        // The titled Save row writes old.vmr; every row with a dialog writes chosen.vmr.
        const QString written = dialogTitle.isEmpty() ? titledPath : chosenPath;
        if (answer) {
            QVERIFY(answer->ran);
            QCOMPARE(answer->title, dialogTitle);
            // The folder follows the dialog at once, also when the writer then fails.
            QCOMPARE(window->recentDirectory, folder.path());
        }
        // A failed write must leave the window as it was: modified, Save enabled, undo history
        // kept, title and file unchanged.
        QCOMPARE(ok, !failWrite);
        QCOMPARE(QFile::exists(written), !failWrite);
        if (failWrite) {
            QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
            QVERIFY(window->isWindowModified());
            QVERIFY(window->actionSave->isEnabled());
            QVERIFY(window->editor.undoStack.canUndo());
            QCOMPARE(window->windowTitle(), titleBefore);
            // An untitled window stays untitled after a failed write even though its dialog named
            // a file.
            QCOMPARE(window->curFile, titled ? titledPath : QString());
        } else {
            QVERIFY(boxes->boxes().isEmpty());
            QVERIFY(!window->isWindowModified());
            QVERIFY(!window->actionSave->isEnabled());
            // A successful save empties the undo stack and titles the window after the written
            // file.
            QCOMPARE(window->editor.undoStack.count(), 0);
            QCOMPARE(window->curFile, written);
            QCOMPARE(window->windowTitle(), QFileInfo(written).fileName() + QStringLiteral("[*] - Velmora"));
            QVERIFY(window->actionSaveAs->isEnabled());
        }
        // The key store never keeps the password after a save.
        QVERIFY(window->editor.keyStore()->password.isEmpty());
    }

    // Each name has a dot before its extension or a capital extension; cutting report.v2.vmr at
    // its first dot would give report.
    void saveAsUnchangedWritesTheDocumentsOwnFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one dot") << "report.vmr";
        QTest::newRow("a version part") << "report.v2.vmr";
        QTest::newRow("extension in capitals") << "report.v2.VMR";
    }

    // File > Save As, OK without a change: the document's own file is asked about and written, never
    // a file named after the part before the first dot.
    void saveAsUnchangedWritesTheDocumentsOwnFile()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        auto window = laterStart();
        typeText(*window, QStringLiteral("First words"));
        // The first save goes through the dialog and names the document's file.
        auto first = answerDialog(saveDialogSteps(folder.path(), name, password));
        QVERIFY(window->fileSave());
        QVERIFY(first->ran);
        QCOMPARE(window->curFile, path);
        typeText(*window, QStringLiteral(", more"));

        // The Save As dialog is accepted as it opens, with the name it proposes.
        auto again = answerDialog([](QDialog *dialog) { press(dialog, QDialogButtonBox::Ok); });
        QVERIFY(window->fileSaveAs());
        QVERIFY(again->ran);
        // The replace question names the full file name, extension included, and is the only box
        // raised.
        QCOMPARE(boxes->texts(),
                 QStringList {QStringLiteral("The file \"%1\" already exists. Do you want to replace it?").arg(name)});
        // Only the one file exists in the folder, so no second file was written beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {name});
        QCOMPARE(window->curFile, path);
        // Reopening from disk shows both typed parts, so the second save reached the same file.
        window->fileNew();
        window->openFile(path);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("First words, more"));
    }

    // Rows cover a forward selection, a backward one with anchor after position, and a collapsed
    // cursor at 4.
    void selectionSurvivesSaveWithoutHighlightInFile_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::newRow("forward over marked text") << 2 << 9;
        QTest::newRow("backward over marked text") << 9 << 2;
        QTest::newRow("no selection") << 4 << 4;
    }

    void selectionSurvivesSaveWithoutHighlightInFile()
    {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("doc.vmr"));
        auto window = titledWithMarkedSecret(path);

        select(*window, anchor, position);
        QVERIFY(window->fileSave());
        // Anchor and position are read apart so a backward selection turned forward by the save
        // would fail.
        const SelectionRange after {window->editor.nibCursor.anchor, window->editor.nibCursor.position};
        QCOMPARE(after.anchor, anchor);
        QCOMPARE(after.position, position);
        // The colours checked must not appear as text backgrounds in the file; 0 also catches a
        // file that did not load.
        const QSet<QRgb> colours = savedBackgrounds(path);
        QVERIFY(!colours.contains(0x808080));
        QVERIFY(!colours.contains(0xd3d3d3));
        QVERIFY(!colours.contains(0));
    }

    void saveUnderAPublicKeyAnyoneCouldOpenSaysWhy()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("doc.vmr"));
        auto window = titledWithMarkedSecret(path);
        KeyStore *keys = window->editor.keyStore();
        // A prime in place of the modulus: its private key follows from it at once.
        Botan::AutoSeeded_RNG rng;
        // A random 1024-bit prime, encoded as bytes, is put where the modulus goes.
        const std::vector<uint8_t> prime = Botan::BigInt::encode(Botan::random_prime(rng, 1024));
        keys->publicKey = derkey::rsaPublicKeyPem(
            QByteArray(reinterpret_cast<const char *>(prime.data()), qsizetype(prime.size())),
            QByteArray("\x01\x00\x01", 3));

        // The save is refused with one error naming the prime modulus, and no file is written.
        QVERIFY(!window->fileSave());
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QVERIFY2(boxes->texts().first().contains(QStringLiteral("its modulus is prime")),
                 qPrintable(boxes->texts().first()));
        QVERIFY(!QFile::exists(path));
    }

    // Whatever the editor holds is saved, and the file decrypts to it: a marked passage of more
    // paragraphs and changes of format than a paste takes in, and marked list items, nested ones
    // among them, each back in its list at its place.
    void largeMarkedPassagesSaveAndComeBack_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("listed");
        QTest::newRow("12,500 lines with a bold word each") << 12500 << false;
        QTest::newRow("3,000 list items, every tenth nested") << 3000 << true;
    }

    void largeMarkedPassagesSaveAndComeBack()
    {
        QFETCH(int, lines);
        QFETCH(bool, listed);
        QTemporaryDir folder;
        auto window = laterStart();
        typeText(*window, QStringLiteral("Before"));
        QTextDocument *text = window->editor.document();
        {
            QTextCharFormat marked;
            // The marked format carries the background of an encryption mark, so these paragraphs
            // read back as marked text.
            marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
            QTextCharFormat bold = marked;
            bold.setFontWeight(QFont::Bold);
            QTextListFormat outer;
            outer.setStyle(QTextListFormat::ListDecimal);
            outer.setIndent(1);
            QTextListFormat inner;
            inner.setStyle(QTextListFormat::ListDisc);
            inner.setIndent(2);
            QTextList *outerList = nullptr;
            QTextCursor cursor(text);
            cursor.movePosition(QTextCursor::End);
            // One edit block groups the many insertions into a single change.
            cursor.beginEditBlock();
            for (int i = 0; i < lines; ++i) {
                cursor.insertBlock(QTextBlockFormat());
                // i % 10 == 9 holds at 9, 19, 29: each gets a new inner list; the first other line
                // creates the outer list and later ones are added to it.
                if (listed && i % 10 == 9)
                    cursor.createList(inner);
                else if (listed && outerList)
                    outerList->add(cursor.block());
                else if (listed)
                    outerList = cursor.createList(outer);
                // Each line gets three fragments: marked text, a bold marked word, marked text.
                cursor.insertText(QStringLiteral("line %1 with a ").arg(i), marked);
                cursor.insertText(QStringLiteral("bold"), bold);
                cursor.insertText(QStringLiteral(" word"), marked);
            }
            cursor.endEditBlock();
        }
        // Each paragraph's text, with its bold stretches in brackets when asked, and where a list
        // holds it: its style, depth and number.
        const auto paragraphs = [](const QTextDocument *document, bool bold) {
            QStringList out;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                QString paragraph;
                bool inBold = false;
                for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                    if (bold && (it.fragment().charFormat().fontWeight() >= QFont::Bold) != inBold) {
                        inBold = !inBold;
                        paragraph += inBold ? QLatin1Char('[') : QLatin1Char(']');
                    }
                    paragraph += it.fragment().text();
                }
                // Style, indent and item number follow a bar, so a block that returns in another
                // list or place changes its string.
                if (const QTextList *list = block.textList())
                    paragraph += QStringLiteral(" |%1 %2 %3")
                                     .arg(list->format().style())
                                     .arg(list->format().indent())
                                     .arg(list->itemNumber(block));
                out << paragraph;
            }
            return out;
        };
        // Plain text, bold layout and marking are taken apart so a failed comparison shows which
        // of them was lost.
        const QStringList before = paragraphs(text, false);
        const QStringList looks = paragraphs(text, true);
        const QString marks = markings(text);

        auto save = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("large"), password));
        QVERIFY(window->fileSave());
        QVERIFY(save->ran);
        QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        const QString path = folder.filePath(QStringLiteral("large.vmr"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw file must not hold the marked passage's words, so the passage was written
        // encrypted.
        QVERIFY(!file.readAll().contains("with a "));
        file.close();

        window->openFile(path);
        text = window->editor.document();
        // Opened again, the text after Before starts with an asterisk rather than the passage's
        // words until it is decrypted.
        QVERIFY(text->toPlainText().startsWith(QStringLiteral("Before\n*")));
        QVERIFY(window->actionDecrypt->isEnabled());
        auto decrypt = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        // After decrypt the paragraphs, their lists, the marking and the bold stretches all match
        // what was typed.
        QCOMPARE(paragraphs(text, false), before);
        QCOMPARE(markings(text), marks);
        QCOMPARE(paragraphs(text, true), looks);
    }

    // Rows trace each answer: Save with a cancelled dialog returns false and leaves the window
    // modified, Discard returns true yet leaves it modified, Cancel returns false.
    void maybeSaveAnswers_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cancelDialog");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("modifiedAfter");

        QTest::newRow("not modified: no question") << false << 0 << false << true << false;
        QTest::newRow("Save, written") << true << int(MessageButton::Save) << false << true << false;
        QTest::newRow("Save, dialog cancelled") << true << int(MessageButton::Save) << true << false << true;
        QTest::newRow("Discard") << true << int(MessageButton::Discard) << false << true << true;
        QTest::newRow("Cancel") << true << int(MessageButton::Cancel) << false << false << true;
    }

    void maybeSaveAnswers()
    {
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(bool, cancelDialog);
        QFETCH(bool, result);
        QFETCH(bool, modifiedAfter);
        QTemporaryDir folder;
        auto window = laterStart();
        if (edited)
            typeText(*window, QStringLiteral("x"));
        // answer 0 queues nothing; only the unedited row uses it, and there no box may open.
        if (answer)
            boxes->queueAnswer(answer);
        std::shared_ptr<DialogAnswer> dialog;
        // A save dialog is answered only when the box is answered with Save.
        if (answer == MessageButton::Save)
            dialog = answerDialog(cancelDialog
                                      ? cancelSteps()
                                      : saveDialogSteps(folder.path(), QStringLiteral("kept"), password));
        QCOMPARE(window->maybeSave(), result);
        if (edited) {
            QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Velmora")});
            QCOMPARE(boxes->texts(),
                     QStringList {QStringLiteral(
                         "The document has been modified.\nDo you want to save your changes?")});
            // The question is a warning with exactly the Save, Discard and Cancel buttons.
            QCOMPARE(boxes->boxes().first().icon, MessageIcon::Warning);
            QCOMPARE(boxes->boxes().first().buttons,
                     int(MessageButton::Save | MessageButton::Discard | MessageButton::Cancel));
        } else {
            QVERIFY(boxes->boxes().isEmpty());
        }
        if (dialog)
            QVERIFY(dialog->ran);
        QCOMPARE(window->isWindowModified(), modifiedAfter);
    }

    void saveDialogCancelledRestoresAReplacedKeySet()
    {
        // A save dialog that replaced the key set and then ended rejected must not leave the
        // document without its keys.
        auto window = laterStart();
        KeyStore *keys = window->editor.keyStore();
        // A settled key set first; its public key is what the cancelled dialog must bring back.
        QVERIFY(keys->setPassword(password, false, false));
        keys->finishPasswordChange(true, false);
        const QString publicKey = keys->publicKey;
        // A second setPassword without finishPasswordChange leaves a change begun, with a new
        // public key already in place.
        QVERIFY(keys->setPassword(QStringLiteral("another one"), false, false));
        QVERIFY(keys->publicKey != publicKey);
        // The dialog is cancelled after the change began: nothing settles it but the window.
        auto answer = answerDialog(cancelSteps());
        QVERIFY(!window->fileSaveAs());
        QVERIFY(answer->ran);
        // After the cancel the first public key is back and no password is kept.
        QCOMPARE(keys->publicKey, publicKey);
        QVERIFY(keys->password.isEmpty());
    }

    // newKeySet is false only where a password change meets a failed write: the old key set comes
    // back then; a first save that fails keeps its new key set but stores no default.
    void saveDialogSettlesTheKeySet_data()
    {
        QTest::addColumn<bool>("hadKeySet");
        QTest::addColumn<bool>("saveDefault");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<bool>("newKeySet"); // the document's key set afterwards is the new one
        QTest::addColumn<bool>("defaultSet"); // the settings hold it as the default key set

        QTest::newRow("first save, save as default") << false << true << false << true << true;
        QTest::newRow("first save, not as default") << false << false << false << true << false;
        QTest::newRow("first save as default, write fails") << false << true << true << true << false;
        QTest::newRow("password changed") << true << false << false << true << false;
        QTest::newRow("password changed as default") << true << true << false << true << true;
        QTest::newRow("password changed, write fails: old key set back")
            << true << false << true << false << false;
        QTest::newRow("password changed as default, write fails") << true << true << true << false << false;
    }

    // File > Save As through the dialog, as a user fills it in: a new password (for a document that
    // had a key set, with "Change Password" ticked), "Save as default password" ticked or not.
    void saveDialogSettlesTheKeySet()
    {
        QFETCH(bool, hadKeySet);
        QFETCH(bool, saveDefault);
        QFETCH(bool, failWrite);
        QFETCH(bool, newKeySet);
        QFETCH(bool, defaultSet);
        QTemporaryDir folder;
        const QString oldPassword = QStringLiteral("the old words");
        auto window = laterStart();
        typeText(*window, QStringLiteral("Some words"));
        window->setCurrentFile(folder.filePath(QStringLiteral("old.vmr")));
        KeyStore *keys = window->editor.keyStore();
        if (hadKeySet) {
            QVERIFY(keys->setPassword(oldPassword, false, false));
            keys->finishPasswordChange(true, false);
        }
        // The three key strings before the dialog, compared as a whole afterwards.
        const QStringList before {keys->privateKey, keys->publicKey, keys->passHash};
        if (failWrite)
            setSaveFaultHook([](SaveStep step) { return step == SaveStep::Commit; });

        auto answer = answerDialog([&](QDialog *dialog) {
            if (hadKeySet)
                child<QCheckBox>(dialog, "chkChangePassword")->click();
            if (saveDefault)
                child<QCheckBox>(dialog, "chkSaveDefault")->click();
            // The shared save steps fill folder, name and password after the boxes are ticked.
            saveDialogSteps(folder.path(), QStringLiteral("new"), password)(dialog);
        });
        QCOMPARE(window->fileSaveAs(), !failWrite);
        QVERIFY(answer->ran);

        const QStringList after {keys->privateKey, keys->publicKey, keys->passHash};
        QVERIFY(!keys->publicKey.isEmpty());
        QCOMPARE(after != before, newKeySet);
        QVERIFY(keys->password.isEmpty());
        // The key set left must open with the password the row expects, the old one where it came
        // back.
        QVERIFY(keys->checkPassword(newKeySet ? password : oldPassword));
        keys->clearPassword();
        QSettings settings;
        const QStringList stored {settings.value(QStringLiteral("Keys/Private")).toString(),
                                  settings.value(QStringLiteral("Keys/Public")).toString(),
                                  settings.value(QStringLiteral("Keys/PassHash")).toString()};
        // Settings hold all three parts only on rows that save as default with a successful write;
        // otherwise not even the public key is stored.
        QCOMPARE(stored == after, defaultSet);
        QCOMPARE(settings.contains(QStringLiteral("Keys/Public")), defaultSet);
    }

    void closeStoresWindowSettings_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }

    void closeStoresWindowSettings()
    {
        QFETCH(bool, maximized);
        auto window = laterStart();
        // The store is cleared and seeded with 1,2 and 3x4 so a maximised close can be seen
        // leaving them alone.
        QSettings().clear();
        QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(1, 2));
        QSettings().setValue(QStringLiteral("MainWindow/Size"), QSize(3, 4));
        if (maximized)
            window->setWindowState(Qt::WindowMaximized);
        QVERIFY(window->close());
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("MainWindow/Maximized")).toBool(), maximized);
        // A toolbar state is stored on every close.
        QVERIFY(!settings.value(QStringLiteral("MainWindow/Toolbars")).toByteArray().isEmpty());
        // A maximised window keeps the seeded position and size; a normal one stores its own.
        if (maximized) {
            QCOMPARE(settings.value(QStringLiteral("MainWindow/Pos")).toPoint(), QPoint(1, 2));
            QCOMPARE(settings.value(QStringLiteral("MainWindow/Size")).toSize(), QSize(3, 4));
        } else {
            QCOMPARE(settings.value(QStringLiteral("MainWindow/Pos")).toPoint(), window->pos());
            QCOMPARE(settings.value(QStringLiteral("MainWindow/Size")).toSize(), window->size());
        }
    }

    void refusedCloseStoresNothing()
    {
        auto window = laterStart();
        QSettings().clear();
        typeText(*window, QStringLiteral("unsaved"));
        // Cancel answers the unsaved-changes question, so the close is refused.
        boxes->queueAnswer(MessageButton::Cancel);
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        // A refused close writes nothing at all, not even geometry.
        QVERIFY(QSettings().allKeys().isEmpty());
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("unsaved"));
    }
};

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
