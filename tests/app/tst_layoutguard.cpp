// What showing outside content costs is measured before it goes into the window: shapes whose
// layout runs for minutes or takes gigabytes, by every road they come (a paste, a drop, a decrypt,
// an opened file), end within a few seconds with a clear result, and nothing that was there is
// lost. Content of the user's own, however long its words, is never locked away.

#include "apptestutil.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "finddialog.h"
#include "guardwait.h"
#include "keyset.h"
#include "layoutguard.h"
#include "settingsstore.h"

#include <QClipboard>
#include <limits>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace apptest;

namespace {

const QString password = QStringLiteral("long words");

enum class Road { PasteHtml, PastePlain, Drop, Decrypt, Open };

// Words the user makes of text already in the window.
enum class Making { TypedOnto, SpaceDeleted, HalvesPasted, GluedToAMarkedToken };

// The shapes that once hung the window, as HTML (plain text for the plain roads).
struct Shape
{
    QString content;
    bool html = true;
};

QString repeated(const QString &part, int times)
{
    return part.repeated(times);
}

// Limits a test can wait for: the deadline short, whatever the build.
LayoutGuard::Limits testLimits(int deadlineMs, qint64 memoryBytes = qint64(1) << 30)
{
    LayoutGuard::Limits limits;
    limits.deadlineMs = deadlineMs;
    limits.memoryBytes = memoryBytes;
    limits.momentMs = 300;
    return limits;
}

} // namespace

Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(Making)

class TestLayoutGuard : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;
    QTemporaryDir folder;
    int files = 0;
    LayoutGuard::Limits defaults;
    PendingAnswers answer;

    std::unique_ptr<Document> keyedDocument() const
    {
        std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
        sharedKeySet(password).installIn(document->keyStore);
        return document;
    }

    // A file of "Start ", then the passages (HTML of forged passages) or the plain text, then " end".
    QString writeFile(const QStringList &passages, const QString &plain = QString())
    {
        std::unique_ptr<Document> document = keyedDocument();
        {
            DocumentBuilder build(document.get());
            build.plain(QStringLiteral("Start "));
            for (const QString &passage : passages) {
                if (!build.forgedPassage(passage, 8))
                    return {};
            }
            build.plain(plain);
            build.plain(QStringLiteral(" end"));
        }
        const QString path = folder.filePath(QStringLiteral("shape%1.vmr").arg(++files));
        FileSaver saver(path);
        return saver.saveDocument(document.get()) ? path : QString();
    }

    // Puts the content in by the road, under `limits` (the test's up to then); the text before it
    // was "Start  end", or the file's, or "kept".
    // Returns how long the last step took, the one the content comes in by.
    qint64 take(MainWindow &window, Road road, const Shape &shape, QString &before,
                const LayoutGuard::Limits &limits)
    {
        QElapsedTimer clock;
        if (road == Road::Decrypt) {
            const QString path = writeFile(shape.content.split(QChar(0)));
            if (path.isEmpty())
                return -1;
            window.openFile(path);
            before = window.editor.toPlainText();
            LayoutGuard::setLimits(limits);
            auto asked = answer(passwordSteps(password));
            clock.start();
            window.fileDecrypt();
            return asked->ran ? clock.elapsed() : -1;
        }
        if (road == Road::Open) {
            typeText(window, QStringLiteral("kept"));
            before = window.editor.toPlainText();
            const QString path = writeFile({}, QStringLiteral("x"));
            // The program writes such text too; the row is changed past it to keep the test quick.
            QString text = shape.content;
            text.replace(QLatin1Char('\''), QStringLiteral("''"));
            if (path.isEmpty()
                || !executeOn(path, {QStringLiteral("UPDATE Fragments SET text = 'Start %1 end'").arg(text)}))
                return -1;
            LayoutGuard::setLimits(limits);
            clock.start();
            window.openFile(path);
            return clock.elapsed();
        }
        typeText(window, QStringLiteral("Start  end"));
        caret(window, 6);
        before = window.editor.toPlainText();
        auto *data = new QMimeData;
        if (shape.html && road != Road::PastePlain)
            data->setHtml(shape.content);
        else
            data->setText(shape.content);
        LayoutGuard::setLimits(limits);
        clock.start();
        if (road == Road::Drop) {
            dropOn(window.editor, 6, data);
            delete data;
            return clock.elapsed();
        }
        QApplication::clipboard()->setMimeData(data);
        window.editor.editPaste();
        return clock.elapsed();
    }

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        QVERIFY(folder.isValid());
        sharedKeySet(password);
        defaults = LayoutGuard::limits();
    }

    void init() { renewSeams(boxes, choosers); }

    void cleanup()
    {
        answer.drop();
        LayoutGuard::setLimits(defaults);
    }

    void runawayShapeEndsWithAClearResult_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("html");

        const QString nbsp = QStringLiteral("a") + QString(1000000, QChar(0x00a0));
        const QString figureSpaces = QStringLiteral("a") + QString(1000000, QChar(0x2007));
        const QString hangul(600000, QChar(0xac00));
        const QString tall = QStringLiteral("<span style=\"font-size:200pt\">%1</span>")
                                 .arg(repeated(QString(4999, QLatin1Char('w')) + QLatin1Char(' '), 400));
        const QString lines = QStringLiteral("<p>") + repeated(QString(4999, QLatin1Char('x')) + QStringLiteral("<br>"), 5000);
        for (const Road road : {Road::PasteHtml, Road::Drop, Road::Decrypt}) {
            const char *name = road == Road::PasteHtml ? "paste" : road == Road::Drop ? "drop" : "decrypt";
            QTest::addRow("%s: a word of a million no-break spaces", name) << road << nbsp << true;
            QTest::addRow("%s: 600,000 Hangul syllables", name) << road << hangul << true;
            QTest::addRow("%s: 400 words of 4,999 characters at 200 points", name) << road << tall << true;
            QTest::addRow("%s: lines of 4,999 characters by the thousand", name) << road << lines << true;
        }
        QTest::newRow("paste plain: a word of a million figure spaces") << Road::PastePlain << figureSpaces << false;
        QTest::newRow("open: a word of a million no-break spaces") << Road::Open << nbsp << false;
        QTest::newRow("open: a line feed before a word of a million characters")
            << Road::Open << QStringLiteral("a\n") + QString(1000000, QLatin1Char('x')) << false;
        QTest::newRow("open: 600,000 Hangul syllables") << Road::Open << hangul << false;
        // Each passage alone is ordinary; together they make a million and a half paragraphs.
        QStringList many;
        for (int i = 0; i < 30; ++i)
            many << repeated(QStringLiteral("<p>entry</p>"), 49999);
        QTest::newRow("decrypt: 30 passages of 49,999 paragraphs") << Road::Decrypt << many.join(QChar(0)) << true;
    }

    void runawayShapeEndsWithAClearResult()
    {
        QFETCH(Road, road);
        QFETCH(QString, content);
        QFETCH(bool, html);
        auto window = laterStart();
        QString before;
        const qint64 took = take(*window, road, {content, html}, before, testLimits(1000));
        // The deadline, the copy's start and the box: a few seconds, however long the layout.
        QVERIFY2(took >= 0 && took < 10000, qPrintable(QString::number(took)));
        const QString slow = LayoutGuard::reason(LayoutGuard::Verdict::Slow, road == Road::Decrypt);
        QCOMPARE(boxes->texts().size(), 1);
        const MessageRequest box = boxes->boxes().constFirst();
        QVERIFY2(box.text.contains(slow), qPrintable(box.text));
        if (road == Road::Open || road == Road::Decrypt) {
            // Only slow: the user may choose to wait, and the default keeps it out.
            QCOMPARE(box.buttons, int(MessageButton::Yes | MessageButton::No));
            QCOMPARE(box.defaultButton, int(MessageButton::No));
        } else {
            QCOMPARE(box.text, QStringLiteral("It is not possible to paste this text: %1.").arg(slow));
        }
        // Nothing that was there is lost: the text as it was, a passage encrypted as stored.
        QCOMPARE(window->editor.toPlainText(), before);
        if (road == Road::Decrypt) {
            QVERIFY(window->actionDecrypt->isEnabled());
            QVERIFY(window->editor.keyStore()->hasEncryptedItems());
            for (const int id : window->editor.keyStore()->itemIds())
                QVERIFY(window->editor.keyStore()->findItem(id)->state == Encrypted);
        }
    }

    // Pasted again and again at one place, a word grows with each paste, and its layout with the
    // square of its length: the paste that would make it too long to show is refused.
    void pastesJoiningOneWordEndWhenItTakesTooLong()
    {
        LayoutGuard::setLimits(testLimits(1000));
        auto window = laterStart();
        // Forty pastes of a word of 4,999 characters have made one of 200,000.
        QTextCursor(window->editor.document()).insertText(QString(199960, QLatin1Char('w')));
        caret(*window, 100000);
        const int copies = LayoutGuard::copiesMade();
        auto *data = new QMimeData;
        data->setText(QString(4999, QLatin1Char('w')));
        QApplication::clipboard()->setMimeData(data);
        window->editor.editPaste();
        QCOMPARE(LayoutGuard::copiesMade(), copies + 1);
        QCOMPARE(boxes->texts(), QStringList {QStringLiteral("It is not possible to paste this text: %1.")
                                                  .arg(LayoutGuard::reason(LayoutGuard::Verdict::Slow))});
        QCOMPARE(window->editor.document()->characterCount(), 199961);
    }

    // Past the memory cap the content is refused with the reason, at once.
    void contentPastTheMemoryCapIsRefused_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("paste") << Road::PasteHtml;
        QTest::newRow("decrypt") << Road::Decrypt;
        QTest::newRow("open") << Road::Open;
    }

    void contentPastTheMemoryCapIsRefused()
    {
        QFETCH(Road, road);
        auto window = laterStart();
        const QString lines = road == Road::Open
            ? repeated(QString(999, QLatin1Char('x')) + QLatin1Char('\n'), 20000)
            : QStringLiteral("<p>") + repeated(QString(999, QLatin1Char('x')) + QStringLiteral("<br>"), 20000);
        QString before;
        const qint64 took = take(*window, road, {lines, true}, before, testLimits(20000, qint64(96) << 20));
        QVERIFY2(took >= 0 && took < 15000, qPrintable(QString::number(took)));
        const QString tooLarge = LayoutGuard::reason(LayoutGuard::Verdict::TooLarge, road == Road::Decrypt);
        QCOMPARE(boxes->texts().size(), 1);
        QVERIFY2(boxes->texts().constFirst().contains(tooLarge), qPrintable(boxes->texts().constFirst()));
        QCOMPARE(boxes->boxes().constFirst().buttons, int(MessageButton::Ok));
        QCOMPARE(window->editor.toPlainText(), before);
    }

    // A wait past a moment shows that the window is at work, and the user can stop it: nothing
    // comes in, and nothing more is said.
    void theWaitShowsAndCanBeCancelled_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("paste") << Road::PasteHtml;
        QTest::newRow("drop") << Road::Drop;
        QTest::newRow("decrypt") << Road::Decrypt;
        QTest::newRow("open") << Road::Open;
    }

    void theWaitShowsAndCanBeCancelled()
    {
        QFETCH(Road, road);
        auto window = laterStart();
        auto seen = std::make_shared<QString>();
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, [&timer, seen] {
            auto *wait = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!wait || wait->objectName() != QLatin1String(GuardWait::boxName))
                return;
            timer.stop();
            *seen = wait->labelText();
            wait->cancel();
        });
        timer.start();
        QString before;
        const qint64 took = take(*window, road, {QStringLiteral("a") + QString(1000000, QChar(0x00a0)), road != Road::Open},
                                 before, testLimits(60000));
        QVERIFY2(took >= 0 && took < 10000, qPrintable(QString::number(took)));
        QVERIFY(seen->startsWith(QStringLiteral("Laying out")));
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QCOMPARE(window->editor.toPlainText(), before);
    }

    // A file or passage that is only slow is never locked away: the user who chooses to wait sees
    // it whole.
    void slowContentIsShownWhenTheUserChooses_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("decrypt") << Road::Decrypt;
        QTest::newRow("open") << Road::Open;
    }

    void slowContentIsShownWhenTheUserChooses()
    {
        QFETCH(Road, road);
        boxes->queueAnswer(MessageButton::Yes);
        auto window = laterStart();
        const QString token(60000, QLatin1Char('k'));
        QString before;
        QVERIFY(take(*window, road, {token, road != Road::Open}, before, testLimits(1)) >= 0);
        QCOMPARE(boxes->texts().size(), 1);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Start %1 end").arg(token));
    }

    // Content too small to cost much goes in without a copy of the program; larger content, or
    // small content joining a long paragraph, is measured.
    void onlyContentThatCouldCostMuchIsMeasured_data()
    {
        QTest::addColumn<int>("paragraph"); // characters of the paragraph the paste goes into
        QTest::addColumn<int>("pasted");
        QTest::addColumn<bool>("measured");
        const int small = int(LayoutGuard::limits().smallContent);
        QTest::newRow("an ordinary paste") << 10 << 2000 << false;
        QTest::newRow("a large one") << 10 << small << true;
        QTest::newRow("a small paste into a long paragraph") << small << 10 << true;
    }

    void onlyContentThatCouldCostMuchIsMeasured()
    {
        QFETCH(int, paragraph);
        QFETCH(int, pasted);
        QFETCH(bool, measured);
        auto window = laterStart();
        QTextCursor(window->editor.document()).insertText(QString(paragraph, QLatin1Char('p')));
        caret(*window, 1);
        const int copies = LayoutGuard::copiesMade();
        auto *data = new QMimeData;
        data->setText(QString(pasted, QLatin1Char('w')));
        QApplication::clipboard()->setMimeData(data);
        window->editor.editPaste();
        QCOMPARE(LayoutGuard::copiesMade() - copies, measured ? 1 : 0);
        QCOMPARE(window->editor.document()->characterCount(), paragraph + pasted + 1);
    }

    // The measuring copy hands back what it made of pasted HTML, and the window pastes that: the
    // text lands exactly as it would without the copy.
    void measuredPasteLandsAsAnUnmeasuredOne()
    {
        QString html;
        for (int i = 0; html.size() < 3 * LayoutGuard::limits().smallContent; ++i)
            html += QStringLiteral("<h2>Part %1</h2><p style=\"margin-left:20px\">Some <b>bold</b>, <a href=\"x\">a "
                                   "link</a> and <span style=\"background-color:#ffe490\">marked</span> text.</p>"
                                   "<ul><li>one</li><li>two<ul><li>deeper</li></ul></li></ul><table><tr><td>cell"
                                   "</td></tr></table>")
                        .arg(i);
        const auto pasted = [&html](bool measured) {
            LayoutGuard::Limits limits = LayoutGuard::limits();
            if (!measured)
                limits.smallContent = std::numeric_limits<qint64>::max();
            LayoutGuard::setLimits(limits);
            auto window = laterStart();
            typeText(*window, QStringLiteral("Start  end"));
            caret(*window, 6);
            auto *data = new QMimeData;
            data->setHtml(html);
            QApplication::clipboard()->setMimeData(data);
            const int copies = LayoutGuard::copiesMade();
            window->editor.editPaste();
            const bool copied = LayoutGuard::copiesMade() > copies;
            window->editor.setSelection({0, 0}, true);
            return std::make_pair(copied, window->editor.document()->toHtml());
        };
        const auto [copied, withCopy] = pasted(true);
        QVERIFY(copied);
        const auto [none, withoutCopy] = pasted(false);
        QVERIFY(!none);
        QCOMPARE(withCopy, withoutCopy);
    }

    // Words of any length that the user makes in the window save, come back from the file, and
    // come back from File > Encrypt and File > Decrypt, in the window and through the file.
    void wordsTheUserMakesComeBackWhole_data()
    {
        QTest::addColumn<Making>("making");
        QTest::newRow("typed onto a pasted word") << Making::TypedOnto;
        QTest::newRow("the space between two words deleted") << Making::SpaceDeleted;
        QTest::newRow("two halves pasted side by side") << Making::HalvesPasted;
        QTest::newRow("3,000 characters glued to a marked token of 2,500") << Making::GluedToAMarkedToken;
    }

    void wordsTheUserMakesComeBackWhole()
    {
        QFETCH(Making, making);
        auto window = laterStart();
        NibEdit *editor = &window->editor;
        const auto paste = [editor](const QString &text) {
            auto *data = new QMimeData;
            data->setText(text);
            QApplication::clipboard()->setMimeData(data);
            pressKey(editor, QKeySequence::Paste);
        };
        switch (making) {
        case Making::TypedOnto:
            paste(QString(5002, QLatin1Char('W')));
            typeText(*window, QStringLiteral(" YYYY"));
            pressKey(editor, QKeySequence(Qt::CTRL | Qt::Key_Left));
            pressKey(editor, QKeySequence(Qt::Key_Backspace));
            break;
        case Making::SpaceDeleted:
            paste(QString(3000, QLatin1Char('a')) + QLatin1Char(' ') + QString(3000, QLatin1Char('b')));
            caret(*window, 3000);
            pressKey(editor, QKeySequence(Qt::Key_Delete));
            break;
        case Making::HalvesPasted:
            paste(QString(3000, QLatin1Char('a')));
            paste(QString(3000, QLatin1Char('b')));
            break;
        case Making::GluedToAMarkedToken:
            paste(QString(5500, QLatin1Char('t')));
            select(*window, 3000, 5500);
            pressKey(editor, QKeySequence(Qt::CTRL | Qt::Key_E));
            break;
        }
        const QString made = editor->toPlainText();
        QVERIFY(made.size() > 5000 && !made.contains(QLatin1Char(' ')));
        const QString marks = markings(editor->document());

        // Saved and read back: the whole word, marked where it was.
        const QString path = folder.filePath(QStringLiteral("made%1.vmr").arg(++files));
        auto save = answer(saveDialogSteps(folder.path(), QFileInfo(path).completeBaseName(), password));
        QVERIFY(window->fileSaveAs());
        QVERIFY(save->ran);
        auto reopened = laterStart();
        reopened->openFile(path);
        if (reopened->actionDecrypt->isEnabled()) {
            auto asked = answer(passwordSteps(password));
            reopened->fileDecrypt();
            QVERIFY(asked->ran);
        }
        QCOMPARE(reopened->editor.toPlainText(), made);
        QCOMPARE(markings(reopened->editor.document()), marks);
        reopened.reset();
        // Keys go to the active window.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // Marked whole, encrypted and decrypted in the window, then saved, read and decrypted.
        pressKey(editor, QKeySequence::SelectAll);
        // Over text marked in part, the key first takes the marking off.
        if (window->actionEncryption->isChecked())
            pressKey(editor, QKeySequence(Qt::CTRL | Qt::Key_E));
        pressKey(editor, QKeySequence(Qt::CTRL | Qt::Key_E));
        QVERIFY(!markings(editor->document()).contains(QLatin1Char('-')));
        pressKey(editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        QVERIFY2(!editor->toPlainText().contains(made.left(10)), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        auto decrypt = answer(passwordSteps(password));
        pressKey(editor, QKeySequence(Qt::CTRL | Qt::Key_D));
        QVERIFY(decrypt->ran);
        QCOMPARE(editor->toPlainText(), made);
        pressKey(editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        QVERIFY(window->fileSave());
        auto again = laterStart();
        again->openFile(path);
        auto asked = answer(passwordSteps(password));
        again->fileDecrypt();
        QVERIFY(asked->ran);
        QCOMPARE(again->editor.toPlainText(), made);
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
    }

    // People keep keys, tokens and encoded files in a secret editor: a run of 100,000 characters
    // without a place to break the line works on every road. (The deadline is long here: the
    // sanitizer builds lay such a word out several times slower.)
    void aTokenOf100000CharactersWorksOnEveryRoad_data()
    {
        QTest::addColumn<QString>("road");
        for (const char *road : {"paste", "paste HTML", "drop", "replace", "encrypt", "save"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }

    void aTokenOf100000CharactersWorksOnEveryRoad()
    {
        QFETCH(QString, road);
        LayoutGuard::setLimits(testLimits(60000));
        const QString half(50000, QLatin1Char('k'));
        const QString token = half + QStringLiteral("kk") + half;
        auto window = laterStart();
        NibEdit *editor = &window->editor;
        typeText(*window, QStringLiteral("Start  end"));
        caret(*window, 6);
        if (road == QLatin1String("drop")) {
            QMimeData dropped;
            dropped.setText(token);
            dropOn(*editor, 6, &dropped);
        } else if (road == QLatin1String("replace")) {
            auto *data = new QMimeData;
            data->setText(half + QStringLiteral("MID") + half);
            QApplication::clipboard()->setMimeData(data);
            editor->editPaste();
            caret(*window, 0);
            FindDialog find(editor, true, window.get());
            const QList<QLineEdit *> edits = find.findChildren<QLineEdit *>();
            // Typed, as the user does: the buttons follow.
            QTest::keyClicks(edits.value(0), QStringLiteral("MID"));
            QTest::keyClicks(edits.value(1), QStringLiteral("kk"));
            const auto click = [&find](const char *text) {
                for (QPushButton *button : find.findChildren<QPushButton *>()) {
                    if (button->text() == QLatin1String(text)) {
                        QVERIFY(button->isEnabled());
                        button->click();
                    }
                }
            };
            click("&Find");
            click("Replace &All");
        } else {
            auto *data = new QMimeData;
            if (road == QLatin1String("paste HTML"))
                data->setHtml(QStringLiteral("<b>%1</b>").arg(token));
            else
                data->setText(token);
            QApplication::clipboard()->setMimeData(data);
            editor->editPaste();
        }
        const QString shown = QStringLiteral("Start %1 end").arg(token);
        QCOMPARE(editor->toPlainText(), shown);
        if (road == QLatin1String("encrypt")) {
            select(*window, 0, int(shown.size()));
            window->actionEncryption->trigger();
            auto setPassword = answer(setPasswordSteps(password));
            window->fileEncrypt();
            QVERIFY(setPassword->ran);
            QVERIFY(!editor->toPlainText().contains(QLatin1Char('k')));
            auto decrypt = answer(passwordSteps(password));
            window->fileDecrypt();
            QVERIFY(decrypt->ran);
            QCOMPARE(editor->toPlainText(), shown);
        } else if (road == QLatin1String("save")) {
            select(*window, 6, 6 + token.size());
            window->actionEncryption->trigger();
            auto save = answer(saveDialogSteps(folder.path(), QStringLiteral("token"), password));
            QVERIFY(window->fileSaveAs());
            QVERIFY(save->ran);
            auto reopened = laterStart();
            reopened->openFile(folder.filePath(QStringLiteral("token.vmr")));
            auto decrypt = answer(passwordSteps(password));
            reopened->fileDecrypt();
            QVERIFY(decrypt->ran);
            QCOMPARE(reopened->editor.toPlainText(), shown);
        }
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
    }

    // Files written before words were bounded hold tokens of thousands of characters, in their
    // text and in passages: they open, and the passages decrypt, as they did then.
    void filesOfLongTokensOpenAndDecrypt()
    {
        const QString token(6000, QLatin1Char('t'));
        // A token in the text and one in a passage, as such a version wrote them.
        const QString path = writeFile({token}, QLatin1Char(' ') + token);
        QVERIFY(!path.isEmpty());
        auto window = laterStart();
        window->openFile(path);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Start ******** %1 end").arg(token));
        auto asked = answer(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(asked->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Start %1 %1 end").arg(token));
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
    }

    // A file of 200,000 paragraphs spaced by 1,000 points is only slow to show: the user who
    // chooses to wait sees it, and it saves.
    void aSlowFileShownAnywaySaves()
    {
        const QString path = writeFile({}, QStringLiteral("x"));
        QVERIFY(!path.isEmpty());
        QVERIFY(executeOn(path, {QStringLiteral("UPDATE BlockFormats SET top = 1000, bottom = 1000"),
                               QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x "
                                              "< 199999) INSERT INTO Blocks SELECT x, charFormat, blockFormat, 0, 0, 0 "
                                              "FROM Blocks, c WHERE id = 0"),
                               QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x "
                                              "< 199999) INSERT INTO Fragments SELECT 1000 + x, charFormat, x, 'line' "
                                              "FROM Fragments, c WHERE id = 0")}));
        LayoutGuard::setLimits(testLimits(200));
        boxes->queueAnswer(MessageButton::Yes);
        auto window = laterStart();
        window->openFile(path);
        QCOMPARE(boxes->texts().size(), 1);
        QCOMPARE(window->editor.document()->blockCount(), 200000);
        QCOMPARE(window->editor.document()->lastBlock().blockFormat().topMargin(), qreal(1000));
        QVERIFY(window->fileSave());
        QCOMPARE(boxes->texts().size(), 1);
    }
};

QTEST_MAIN(TestLayoutGuard)
#include "tst_layoutguard.moc"
