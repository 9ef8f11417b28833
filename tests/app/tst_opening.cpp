/*
 * Qt Test cases for how the main window keeps or replaces its document. They cover the save
 * question asked before each way of opening, a cancelled chooser, unreadable and vanished files,
 * drag-and-drop acceptance, file-open events, the start-up choice, the example document's keys,
 * and default fonts read from settings. Each test builds a window through laterStart or constructs
 * MainWindow directly. The recorders answer message boxes and file choosers from queued answers
 * and log what was shown. initTestCase writes one encrypted document that several tests open.
 */
#include "apptestutil.h"
#include "filechooserrecorder.h"
#include "fileopener.h"
#include "layoutbounds.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

using namespace apptest;

namespace {

// Encrypts the shared document and the one written for the vanishing recent file; the tests never
// type it, because each opens with its encrypted passage still hidden.
const QString password = QStringLiteral("open sesame");
// Exact text of the save question; tests compare recorded box texts to it, so any change in
// wording fails every road below.
const QString question = QStringLiteral("The document has been modified.\nDo you want to save your changes?");

// Drags or drops urls on the window; true when the window took the event. The event goes to the
// window's own handler: outside a real drag the application delivers no drop.
bool dragOnto(MainWindow &window, const QList<QUrl> &urls, QEvent::Type type)
{
    // Lives on the stack for the whole call because the drag and drop events hold a pointer to it
    // rather than a copy.
    QMimeData data;
    // With no urls the mime data carries no url list at all, which is what the "no urls" row
    // relies on.
    if (!urls.isEmpty())
        data.setUrls(urls);
    const QPoint at(10, 10);
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Reset before dispatch so that a true result can only come from the window's handler
        // accepting the event.
        event.setAccepted(false);
        // Calling through QObject& reaches the window's virtual event override even where the
        // widget's own declaration is not public.
        static_cast<QObject &>(window).event(&event);
        return event.isAccepted();
    }
    // A drop event takes a floating point position, so the same point is converted.
    QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    static_cast<QObject &>(window).event(&event);
    return event.isAccepted();
}

} // namespace

// Test object whose private slots QTest runs in declaration order, with initTestCase once and init
// before each test and data row.
class TestOpening : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    // Replaced in init, so queued chooser answers and recorded requests never carry over from an
    // earlier test.
    std::unique_ptr<FileChooserRecorder> choosers;
    // Holds the documents written by the tests; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir folder;
    // Path of the shared document, set in initTestCase and registered as recent or opened by
    // several tests.
    QString docPath;

    // Opens the document by one of the roads; the window asks the save question first.
    void openBy(MainWindow &window, const QString &road, const QString &path)
    {
        // The road names match the rows of roadsAskThenReplace_data; an unknown name does nothing,
        // and the test then fails on its own checks.
        if (road == QLatin1String("File > Open")) {
            // Queued before the call so the recorder has a path ready when the window asks for a
            // file after the save question.
            choosers->queueAnswer(path);
            window.fileOpen();
        } else if (road == QLatin1String("recent entry")) {
            QAction *entry = recentEntry(window, path);
            // A failing QVERIFY here returns only from this helper; the calling test still records
            // the failure.
            QVERIFY(entry);
            entry->trigger();
        } else if (road == QLatin1String("drop")) {
            // The acceptance result is ignored here; the caller judges the drop by the window's
            // state afterwards.
            dragOnto(window, {QUrl::fromLocalFile(path)}, QEvent::Drop);
        } else if (road == QLatin1String("file-open event")) {
            QFileOpenEvent event(path);
            // The window filters the application's events; a file-open event is always consumed.
            QVERIFY(QCoreApplication::sendEvent(qApp, &event));
        } else if (road == QLatin1String("File > New")) {
            window.fileNew();
        } else if (road == QLatin1String("Help > Example Document")) {
            // The example action is found by its text among all of the window's actions.
            const QList<QAction *> entries = window.findChildren<QAction *>();
            const auto example = std::find_if(entries.cbegin(), entries.cend(), [](const QAction *action) {
                return action->text() == QLatin1String("Example Document");
            });
            QVERIFY(example != entries.cend());
            (*example)->trigger();
        }
    }

private slots:
    void initTestCase()
    {
        // Points the settings store at the temp folder before any window reads or writes settings.
        configureSettingsStore(QDir::tempPath());
        docPath = folder.filePath(QStringLiteral("doc.vmr"));
        // Written as plain "Hello ", encrypted "secret" and plain " world", so opening it shows
        // "Hello ****** world", with one star for each of the six hidden letters.
        QVERIFY(writeDocument(docPath, QStringLiteral("Hello "), QStringLiteral("secret"),
                              QStringLiteral(" world"), password));
    }

    // Fresh recorders before every test function and every data row.
    void init() { renewSeams(boxes, choosers); }

    // Six roads times two answers gives twelve rows: Discard must let the road replace the draft,
    // and Cancel must leave it untouched.
    void roadsAskThenReplace_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        for (const char *road : {"File > New", "File > Open", "recent entry", "drop", "file-open event",
                                 "Help > Example Document"}) {
            QTest::addRow("%s, Discard", road) << road << int(MessageButton::Discard) << true;
            QTest::addRow("%s, Cancel", road) << road << int(MessageButton::Cancel) << false;
        }
    }

    void roadsAskThenReplace()
    {
        QFETCH(QString, road);
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        auto window = laterStart();
        // Registers the shared document so the "recent entry" road finds a menu action for it.
        window->actionHelper.updateRecentFileList(docPath, true);
        // Typing marks the window modified, which is what makes every road ask the save question
        // first.
        typeText(*window, QStringLiteral("draft"));
        // Exactly one answer is queued, for the question; a second box would find no queued
        // answer.
        boxes->queueAnswer(answer);

        openBy(*window, road, docPath);

        // For every road and either answer, the only box shown is the question, so nothing else
        // asks or reports.
        QCOMPARE(boxes->texts(), QStringList {question});
        if (!replaced) {
            QCOMPARE(window->editor.toPlainText(), QStringLiteral("draft"));
            QVERIFY(window->isWindowModified());
            // On Cancel the chooser was never opened, which shows the question comes before the
            // file dialog.
            QVERIFY(choosers->requests().isEmpty());
            return;
        }
        // The example stays untitled and modified with its passages encrypted, unlike a file
        // opened from disk.
        if (road == QLatin1String("Help > Example Document")) {
            // The example replaced the draft, untitled and modified, its passages encrypted.
            QVERIFY(!window->editor.toPlainText().contains(QLatin1String("draft")));
            QVERIFY(window->editor.keyStore()->hasEncryptedItems());
            QVERIFY(window->actionDecrypt->isEnabled());
            QVERIFY(window->isWindowModified());
            QVERIFY(window->curFile.isEmpty());
            return;
        }
        // After File > New or a real file the document starts clean, with no undo history and Save
        // disabled.
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->actionSave->isEnabled());
        QCOMPARE(window->editor.undoStack.count(), 0);
        if (road == QLatin1String("File > New")) {
            QCOMPARE(window->editor.toPlainText(), QString());
            QVERIFY(!window->actionDecrypt->isEnabled());
            QCOMPARE(window->windowTitle(), QStringLiteral("Untitled[*] - Velmora"));
            QVERIFY(!window->actionSaveAs->isEnabled());
            return;
        }
        if (road == QLatin1String("File > Open")) {
            // Only File > Open goes through the chooser; the other roads pass the path directly.
            QCOMPARE(choosers->requests().size(), 1);
            const FileChooserRequest request = choosers->requests().first();
            QCOMPARE(request.kind, FileChooserKind::OpenFile);
            QCOMPARE(request.caption, QStringLiteral("Open File"));
            QCOMPARE(request.filter, QStringLiteral("Velmora Files (*.vmr)"));
        }
        // Shared by the four roads that load the shared document: contents, title, recent folder,
        // first recent entry and a cursor at the start.
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QVERIFY(window->actionDecrypt->isEnabled());
        QCOMPARE(window->curFile, docPath);
        QCOMPARE(window->windowTitle(), QStringLiteral("doc.vmr[*] - Velmora"));
        QCOMPARE(window->recentDirectory, folder.path());
        QCOMPARE(QSettings().value(QStringLiteral("RecentFileList")).toStringList().value(0), docPath);
        QCOMPARE(window->editor.textCursor().position(), 0);
    }

    void openChooserCancelledChangesNothing()
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("kept"));
        // Discard gets past the question, and no path is queued for the chooser, which this test
        // treats as a cancelled chooser.
        boxes->queueAnswer(MessageButton::Discard);
        window->fileOpen();
        QCOMPARE(choosers->requests().size(), 1);
        // The chooser opens in the window's recent directory.
        QCOMPARE(choosers->requests().first().dir, window->recentDirectory);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("kept"));
        QVERIFY(window->isWindowModified());
    }

    void unreadableFileKeepsTheDocument()
    {
        const QString bad = folder.filePath(QStringLiteral("bad.vmr"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Bytes that are not a document, so loading must fail.
        file.write("not a database at all");
        file.close();
        auto window = laterStart();
        typeText(*window, QStringLiteral("kept"));
        const QString title = window->windowTitle();
        // openFile is called directly and shows no save question; the only box recorded is the
        // error.
        window->openFile(bad);
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("kept"));
        QVERIFY(window->isWindowModified());
        // A failed load keeps even the undo history, title and untitled state of the current
        // document.
        QVERIFY(window->editor.undoStack.canUndo());
        QCOMPARE(window->windowTitle(), title);
        QVERIFY(window->curFile.isEmpty());
    }

    void dragEnterAcceptsOneDocument_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        // Acceptance requires exactly one url with a local path and ".vmr" in any letter case;
        // these rows pin each of those conditions.
        QTest::newRow("one file, extension in capitals")
            << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/report.VMR"))} << true;
        QTest::newRow("two documents") << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/a.vmr")),
                                                       QUrl::fromLocalFile(QStringLiteral("/tmp/b.vmr"))}
                                       << false;
        QTest::newRow("no local path")
            << QList<QUrl> {QUrl(QStringLiteral("https://example.org/a.vmr"))} << false;
        QTest::newRow("another kind of file")
            << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))} << false;
        // A path that has ".vmr" only in a folder name is still expected to be accepted.
        QTest::newRow(".vmr in a folder name")
            << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/old.vmr/notes.txt"))} << true;
        QTest::newRow("no urls") << QList<QUrl> {} << false;
    }

    void dragEnterAcceptsOneDocument()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        auto window = laterStart();
        QCOMPARE(dragOnto(*window, urls, QEvent::DragEnter), accepted);
    }

    void fileOpenEventReachesTheWindowThroughTheApplication()
    {
        auto window = laterStart();
        QFileOpenEvent event(docPath);
        // The window is not modified, so the file opens without any queued answer.
        QVERIFY(QCoreApplication::sendEvent(qApp, &event));
        QCOMPARE(window->curFile, docPath);
    }

    void recentFileThatIsGoneAsksOnce()
    {
        const QString gone = folder.filePath(QStringLiteral("gone.vmr"));
        // Written and registered as recent first, so the menu entry exists; then removed before it
        // is triggered.
        QVERIFY(writeDocument(gone, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), password));
        auto window = laterStart();
        window->actionHelper.updateRecentFileList(gone, true);
        QVERIFY(QFile::remove(gone));
        typeText(*window, QStringLiteral("draft"));
        boxes->queueAnswer(MessageButton::Discard);
        QAction *entry = recentEntry(*window, gone);
        QVERIFY(entry);
        entry->trigger();
        // The question is asked once, then the missing file is reported, and no second question
        // follows.
        QCOMPARE(boxes->texts(),
                 (QStringList {question, QStringLiteral("File could not be found: %1").arg(gone)}));
        // The draft is gone although nothing was loaded: the window ends empty and unmodified.
        QCOMPARE(window->editor.toPlainText(), QString());
        QVERIFY(!window->isWindowModified());
        QVERIFY(!recentEntry(*window, gone));
        // The missing file is dropped from both the menu and the stored recent list.
        QVERIFY(!QSettings().value(QStringLiteral("RecentFileList")).toStringList().contains(gone));
    }

    void startUpChoosesTheFirstDocument_data()
    {
        QTest::addColumn<bool>("seenClose");
        QTest::addColumn<QVariant>("openMostRecent");
        QTest::addColumn<bool>("recentExists");
        QTest::addColumn<QString>("expectedFile");
        // expectedFile is only a marker: an empty value expects no file, and "doc" maps to docPath
        // in the check below.
        QTest::newRow("first run: the example") << false << QVariant(true) << true << "";
        QTest::newRow("most recent") << true << QVariant(true) << true << "doc";
        QTest::newRow("most recent switched off") << true << QVariant(false) << true << "";
        QTest::newRow("most recent not set") << true << QVariant() << true << "";
        QTest::newRow("most recent gone") << true << QVariant(true) << false << "";
    }

    void startUpChoosesTheFirstDocument()
    {
        QFETCH(bool, seenClose);
        QFETCH(QVariant, openMostRecent);
        QFETCH(bool, recentExists);
        QFETCH(QString, expectedFile);
        // Never written, so the "most recent gone" row points the recent list at a missing file.
        const QString gone = folder.filePath(QStringLiteral("never.vmr"));
        {
            QSettings settings;
            // A stored maximized flag marks a previous run; without it the window treats start-up
            // as a first run and shows the example.
            if (seenClose)
                settings.setValue(QStringLiteral("MainWindow/Maximized"), false);
            if (openMostRecent.isValid())
                settings.setValue(QStringLiteral("Defaults/OpenMostRecent"), openMostRecent);
            settings.setValue(QStringLiteral("RecentFileList"), QStringList {recentExists ? docPath : gone});
        }
        // Built directly because the first document is chosen while the window is constructed.
        MainWindow window;
        QCOMPARE(window.curFile, expectedFile.isEmpty() ? QString() : docPath);
        if (!seenClose) {
            QVERIFY(window.editor.toPlainText().contains(QStringLiteral("Velmora")));
            QVERIFY(boxes->boxes().isEmpty());
        } else if (!recentExists) {
            QCOMPARE(boxes->texts(), QStringList {QStringLiteral("File could not be found: %1").arg(gone)});
            QCOMPARE(window.editor.toPlainText(), QString());
        }
    }

    void exampleDocumentOnFirstRun()
    {
        // Compared after construction to show that the example leaves no new file in the temp
        // folder.
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::Files);
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*] - Velmora"));
        QVERIFY(window.isWindowModified());
        QVERIFY(window.actionSave->isEnabled());
        QVERIFY(window.actionDecrypt->isEnabled());
        QVERIFY(window.curFile.isEmpty());
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files), tempBefore);
        // Its printed password opens it.
        const QString plain = window.editor.toPlainText();
        QVERIFY(plain.contains(QLatin1Char('*')));
        // The password printed in the example text; answerDialog answers the password dialog that
        // fileDecrypt opens.
        auto answer = answerDialog(passwordSteps(QStringLiteral("velmora")));
        window.fileDecrypt();
        QVERIFY(answer->ran);
        QVERIFY(boxes->boxes().isEmpty());
        QVERIFY(!window.actionDecrypt->isEnabled());
        QVERIFY(window.editor.toPlainText() != plain);
        QVERIFY(!window.editor.keyStore()->hasEncryptedItems());
        // Still modified: File > New asks, although nothing was typed.
        QVERIFY(window.isWindowModified());
        boxes->queueAnswer(MessageButton::Discard);
        // fileNew returns true once the question is answered with Discard.
        QVERIFY(window.fileNew());
        QCOMPARE(boxes->texts(), QStringList {question});
    }

    void exampleKeySetIsNeverSavedWith()
    {
        MainWindow window;
        QVERIFY(window.editor.keyStore()->hasEncryptedItems());
        // Encrypted passages under the example's keys: the save explains, and no dialog comes.
        auto unexpected = answerDialog(cancelSteps());
        QVERIFY(!window.fileSave());
        QVERIFY(!unexpected->ran);
        // The unused answer's timer is deleted so it cannot act on the later dialogs of this test.
        delete unexpected->timer;
        // One explanatory box, titled with the application name, while the document stays
        // modified.
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Velmora")});
        QVERIFY(window.isWindowModified());
        boxes->clear();

        auto decrypt = answerDialog(passwordSteps(QStringLiteral("velmora")));
        window.fileDecrypt();
        QVERIFY(decrypt->ran);
        // Decrypted: the save dialog asks for a password of the user's own.
        const QString path = folder.filePath(QStringLiteral("mine.vmr"));
        bool required = false;
        // First presses Ok with no password, which must raise "Invalid input" and keep the dialog
        // open, then fills it in properly.
        auto save = answerDialog([&](QDialog *dialog) {
            auto *box = child<QCheckBox>(dialog, "chkChangePassword");
            auto *edit = child<QLineEdit>(dialog, "edPassword");
            // The password change is forced: its box is checked and locked, and the password field
            // is shown.
            required = box->isChecked() && !box->isEnabled() && edit->isVisible();
            // Without a password the dialog refuses.
            child<QLineEdit>(dialog, "edFileName")->setText(QStringLiteral("mine"));
            child<QLineEdit>(dialog, "edFolder")->setText(folder.path());
            press(dialog, QDialogButtonBox::Ok);
            // If the dialog closed without a password, the steps stop here and the checks below
            // fail.
            if (!dialog->isVisible())
                return;
            saveDialogSteps(folder.path(), QStringLiteral("mine"), QStringLiteral("my own secret"))(dialog);
        });
        QVERIFY(window.fileSave());
        QVERIFY(save->ran);
        QVERIFY(required);
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Invalid input")});
        QCOMPARE(window.curFile, path);

        // Reloads the saved file apart from the window to prove that the encrypted passages now
        // open only with the new password.
        std::unique_ptr<Document> saved(Document::create(nullptr, nullptr));
        FileOpener opener(path);
        QVERIFY(opener.loadDocument(saved.get()));
        QVERIFY(saved->keyStore->hasEncryptedItems());
        QVERIFY(!saved->keyStore->checkPassword(QStringLiteral("velmora")));
        QVERIFY(saved->keyStore->checkPassword(QStringLiteral("my own secret")));
    }

    void newDocumentDefaultFont_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("expectedSize");
        // Style bits: 1 bold, 2 italic, 4 underline, so 7 sets all three; a missing name falls
        // back to Verdana and a missing size to 11.
        QTest::newRow("defaults") << QVariant() << QVariant() << 0 << "Verdana" << 11;
        QTest::newRow("stored font, bold italic underlined")
            << QVariant("Arial") << QVariant(14) << 7 << "Arial" << 14;
        QTest::newRow("empty name") << QVariant("") << QVariant(12) << 0 << "Verdana" << 12;
        // Sizes of zero, below zero, above maxFontSize or not a number fall back to 11, while
        // maxFontSize itself is kept.
        QTest::newRow("size zero") << QVariant("Arial") << QVariant(0) << 0 << "Arial" << 11;
        QTest::newRow("negative size") << QVariant("Arial") << QVariant(-5) << 0 << "Arial" << 11;
        QTest::newRow("huge size") << QVariant("Arial") << QVariant(100000) << 0 << "Arial" << 11;
        QTest::newRow("largest size") << QVariant("Arial") << QVariant(LayoutBounds::maxFontSize) << 0
                                      << "Arial" << LayoutBounds::maxFontSize;
        QTest::newRow("beyond the largest size")
            << QVariant("Arial") << QVariant(LayoutBounds::maxFontSize + 1) << 0 << "Arial" << 11;
        QTest::newRow("size no number") << QVariant("Arial") << QVariant("big") << 0 << "Arial" << 11;
    }

    void newDocumentDefaultFont()
    {
        QFETCH(QVariant, name);
        QFETCH(QVariant, size);
        QFETCH(int, style);
        QFETCH(QString, expectedName);
        QFETCH(int, expectedSize);
        {
            QSettings settings;
            if (name.isValid())
                settings.setValue(QStringLiteral("Defaults/FontName"), name);
            if (size.isValid())
                settings.setValue(QStringLiteral("Defaults/FontSize"), size);
            // The style is always written; 0 means plain text.
            settings.setValue(QStringLiteral("Defaults/FontStyle"), style);
        }
        auto window = laterStart();
        const QFont font = window->editor.document()->defaultFont();
        QCOMPARE(font.families().value(0), expectedName);
        QCOMPARE(font.pointSize(), expectedSize);
        QCOMPARE(font.bold(), bool(style & 1));
        QCOMPARE(font.italic(), bool(style & 2));
        QCOMPARE(font.underline(), bool(style & 4));
        QCOMPARE(window->actionBold->isChecked(), bool(style & 1));
        QCOMPARE(window->actionItalic->isChecked(), bool(style & 2));
        QCOMPARE(window->actionUnderline->isChecked(), bool(style & 4));
        // Every new document gets the same page margins, while the document's own margin stays at
        // zero.
        const QTextFrameFormat page = window->editor.document()->rootFrame()->frameFormat();
        QCOMPARE(page.topMargin(), 28.0);
        QCOMPARE(page.leftMargin(), 32.0);
        QCOMPARE(window->editor.document()->documentMargin(), 0.0);
    }

    void markedDefaultStyleMarksTypedText()
    {
        // Style 8 sets none of the three font bits but turns encryption marking on for typed text.
        QSettings().setValue(QStringLiteral("Defaults/FontStyle"), 8);
        auto window = laterStart();
        QVERIFY(window->actionEncryption->isChecked());
        typeText(*window, QStringLiteral("hidden"));
        // markings gives one letter per character, so the six letters of "hidden" give six Y.
        QCOMPARE(markings(window->editor.document()), QStringLiteral("YYYYYY"));
        QVERIFY(window->editor.nibCursor.hasMarkedText());
    }
};

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOpening)
#include "tst_opening.moc"
