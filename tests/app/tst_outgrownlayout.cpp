// Text that would outgrow the layout: lines taller than a page, words without a place to break,
// paragraphs by the ten thousand. Each shape comes by the road a user takes (a file opened in the
// window, a passage decrypted, a paste) and is shown whole, sizes and line heights within what a
// page shows.

#include "apptestutil.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "keyset.h"
#include "layoutbounds.h"
#include "layoutguard.h"
#include "settingsstore.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMimeData>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace apptest;

namespace {

const QString password = QStringLiteral("tall words");

enum class Road { Open, Decrypt, PasteHtml, PastePlain, DropHtml };

QString encryptedData(const QString &path)
{
    QString data;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT data FROM EncryptData ORDER BY id")))
                while (query.next())
                    data += query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return data;
}

// Whether every character's size and every paragraph's line height lies within the bounds.
bool withinTheBounds(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const int high = format.lineHeightType() == QTextBlockFormat::ProportionalHeight
            ? LayoutBounds::maxLineHeightPercent
            : LayoutBounds::maxLineHeight;
        if (format.lineHeight() > high)
            return false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().font().pointSizeF() > LayoutBounds::maxFontSize)
                return false;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Road)

class TestOutgrownLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;
    QTemporaryDir folder;
    int files = 0;

    std::unique_ptr<Document> keyedDocument() const
    {
        std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
        sharedKeySet(password).installIn(document->keyStore);
        return document;
    }

    // A document under the test's key set, saved: plain "Start ", then `text` (HTML of a forged
    // passage, or plain text), then plain " end".
    QString writeFile(const QString &text, bool passage)
    {
        std::unique_ptr<Document> document = keyedDocument();
        {
            DocumentBuilder build(document.get());
            build.plain(QStringLiteral("Start "));
            if (passage) {
                if (!build.forgedPassage(text, 8))
                    return {};
            } else {
                build.plain(text);
            }
            build.plain(QStringLiteral(" end"));
        }
        const QString path = folder.filePath(QStringLiteral("shape%1.vmr").arg(++files));
        FileSaver saver(path);
        return saver.saveDocument(document.get()) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        QVERIFY(folder.isValid());
        // These shapes come whole: what they cost to show is measured, and never stands in their way
        // here, in the sanitizer builds either, which lay text out several times slower.
        LayoutGuard::Limits limits = LayoutGuard::limits();
        limits.deadlineMs = 60000;
        LayoutGuard::setLimits(limits);
        // Made before the first test: making keys is the slow part.
        sharedKeySet(password);
    }

    void init() { renewSeams(boxes, choosers); }

    void shapeEndsWithAClearResult_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QString>("text"); // HTML for passages and HTML pastes, else plain text
        QTest::addColumn<QString>("shown"); // a part the text shows after the road; empty: refused
        QTest::addColumn<QString>("reason"); // what the box says when refused

        const QString words = QStringLiteral("word ").repeated(4000);
        const QString tall = QStringLiteral("<span style=\"font-size:1638pt\">%1</span>").arg(words);
        // A paragraph of its own: one that joins the paragraph it comes into takes that one's format.
        const QString spaced = QStringLiteral("<p>above</p><p style=\"line-height:1000px\">%1</p>").arg(words);
        // Words and paragraphs of any number come whole (what showing them costs is measured).
        const QString token = QString(6000, QLatin1Char('k'));
        const QString pre = QStringLiteral("<pre>%1</pre>").arg(QStringLiteral("x\n").repeated(50001));
        const QString lines = QStringLiteral("line\n").repeated(50001) + QStringLiteral("line");

        QTest::newRow("open: a token of 6,000 characters") << Road::Open << token << token << QString();
        QTest::newRow("decrypt: 1,638 points over 4,000 words")
            << Road::Decrypt << tall << words << QString();
        QTest::newRow("decrypt: line height 1,000 pixels over 4,000 words")
            << Road::Decrypt << spaced << words.trimmed() << QString();
        QTest::newRow("decrypt: a token of 6,000 characters") << Road::Decrypt << token << token << QString();
        QTest::newRow("decrypt: 50,001 preformatted lines") << Road::Decrypt << pre << QStringLiteral("x\nx") << QString();
        QTest::newRow("paste: 1,638 points over 4,000 words")
            << Road::PasteHtml << tall << words << QString();
        QTest::newRow("paste: line height 1,000 pixels over 4,000 words")
            << Road::PasteHtml << spaced << words.trimmed() << QString();
        QTest::newRow("paste: a token of 6,000 characters") << Road::PasteHtml << token << token << QString();
        QTest::newRow("paste: 50,001 preformatted lines") << Road::PasteHtml << pre << QStringLiteral("x\nx") << QString();
        QTest::newRow("drop: a token of 6,000 characters") << Road::DropHtml << token << token << QString();
        QTest::newRow("drop: 1,638 points over 4,000 words") << Road::DropHtml << tall << words << QString();
        QTest::newRow("paste plain: a token of 6,000 characters") << Road::PastePlain << token << token << QString();
        QTest::newRow("paste plain: 50,002 lines") << Road::PastePlain << lines << lines.left(100) << QString();
        // After a number the toolkit's line breaker sees no place to break between line ends.
        const QString emptyLines = QStringLiteral("#8") + QString(6000, QLatin1Char('\n')) + QStringLiteral("0");
        const QString emptyParagraphs = QStringLiteral("<pre>%1</pre>").arg(emptyLines);
        QTest::newRow("decrypt: empty paragraphs after a number")
            << Road::Decrypt << emptyParagraphs << QStringLiteral("#8") << QString();
        QTest::newRow("paste: empty paragraphs after a number")
            << Road::PasteHtml << emptyParagraphs << QStringLiteral("#8") << QString();
        QTest::newRow("paste plain: empty lines after a number")
            << Road::PastePlain << emptyLines << QStringLiteral("#8") << QString();
    }

    void shapeEndsWithAClearResult()
    {
        QFETCH(Road, road);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        auto window = laterStart();
        QString path;
        QString before;
        if (road == Road::Open || road == Road::Decrypt) {
            path = writeFile(road == Road::Open ? QStringLiteral("x") : text, road == Road::Decrypt);
            QVERIFY(!path.isEmpty());
            // The program would not write such a word: the file is changed past it.
            if (road == Road::Open)
                QVERIFY(
                    executeOn(path, {QStringLiteral("UPDATE Fragments SET text = 'Start %1 end'").arg(text)}));
            window->openFile(path);
            if (road == Road::Decrypt) {
                before = window->editor.toPlainText();
                QCOMPARE(before, QStringLiteral("Start ******** end"));
                auto answer = answerDialog(passwordSteps(password));
                window->fileDecrypt();
                QVERIFY(answer->ran);
            }
        } else {
            typeText(*window, QStringLiteral("Start  end"));
            caret(*window, 6);
            before = window->editor.toPlainText();
            auto *data = new QMimeData;
            if (road == Road::PastePlain)
                data->setText(text);
            else
                data->setHtml(text);
            if (road == Road::DropHtml) {
                // Dropped where the caret stands, as a drag from another program would.
                QWidget *viewport = window->editor.viewport();
                const QPoint point = window->editor.cursorRect().center() + QPoint(1, 0);
                QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &enter);
                QDropEvent drop(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &drop);
                delete data;
            } else {
                QApplication::clipboard()->setMimeData(data);
                window->editor.editPaste();
            }
        }
        QTextDocument *document = window->editor.document();
        if (shown.isEmpty()) {
            QCOMPARE(boxes->texts().size(), 1);
            QVERIFY2(boxes->texts().constFirst().contains(reason), qPrintable(boxes->texts().constFirst()));
            if (road == Road::Open) {
                QCOMPARE(window->editor.toPlainText(), QString());
                return;
            }
            // Nothing is lost: the text stays as it was, a passage encrypted as stored.
            QCOMPARE(window->editor.toPlainText(), before);
            if (road == Road::Decrypt) {
                QVERIFY(window->actionDecrypt->isEnabled());
                const QString again = folder.filePath(QStringLiteral("again%1.vmr").arg(files));
                FileSaver saver(again);
                QVERIFY(saver.saveDocument(window->editor.documentWrapper));
                QCOMPARE(encryptedData(again), encryptedData(path));
            }
            return;
        }
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QVERIFY(window->editor.toPlainText().contains(shown));
        QVERIFY(withinTheBounds(document));
        // Laid out at any width, even a letter to a line, it ends.
        std::unique_ptr<QTextDocument> narrow(document->clone());
        narrow->setTextWidth(40);
        QVERIFY(narrow->documentLayout()->documentSize().height() > 0);
    }

    // Passages glued together make one word of their lengths together: each comes back.
    void gluedPassagesComeBackWhole()
    {
        const int half = 3000;
        std::unique_ptr<Document> document = keyedDocument();
        {
            DocumentBuilder build(document.get());
            build.plain(QStringLiteral("Start "));
            QVERIFY(build.forgedPassage(QString(half, QLatin1Char('a')), 3));
            QVERIFY(build.forgedPassage(QString(half, QLatin1Char('b')), 3));
            build.plain(QStringLiteral(" end"));
        }
        const QString path = folder.filePath(QStringLiteral("glued.vmr"));
        {
            FileSaver saver(path);
            QVERIFY(saver.saveDocument(document.get()));
        }
        auto window = laterStart();
        window->openFile(path);
        auto answer = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Start %1%2 end")
                                                   .arg(QString(half, QLatin1Char('a')), QString(half, QLatin1Char('b'))));
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QVERIFY(!window->actionDecrypt->isEnabled());
    }

    // A placeholder stands for a passage of any length, yet lays out in good time: it breaks its
    // lines at places of its own.
    void aPlaceholderOfAMillionCharactersOpens()
    {
        std::unique_ptr<Document> document = keyedDocument();
        {
            DocumentBuilder build(document.get());
            build.plain(QStringLiteral("Start "));
            QVERIFY(build.forgedPassage(QStringLiteral("passage"), 1000000));
            build.plain(QStringLiteral(" end"));
        }
        const QString path = folder.filePath(QStringLiteral("million.vmr"));
        {
            FileSaver saver(path);
            QVERIFY(saver.saveDocument(document.get()));
        }
        auto window = laterStart();
        window->openFile(path);
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        const QString text = window->editor.toPlainText();
        QCOMPARE(text.size(), 6 + 1000000 + 4);
        for (const QString &run : text.split(QLatin1Char(' ')))
            QVERIFY(run.size() <= LayoutBounds::maxPlaceholderRun + 6);
        QVERIFY(window->editor.document()->documentLayout()->documentSize().height() > 0);
    }

    // Text of sizes within the bound still grows past the toolkit's page of 8,388,607 pixels with
    // enough of it, or at a narrow enough width: its layout ends all the same, in the window as
    // it opens, and again when the window's width changes while the end is in view.
    void textTallerThanTheToolkitsPageEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("width"); // of the window
        QTest::newRow("80,000 paragraphs at 72 points")
            << QStringLiteral("x\n").repeated(80000) << 72 << 800;
        QTest::newRow("one paragraph of 72 points, a narrow window")
            << QStringLiteral("xx ").repeated(80000) << 72 << 160;
        QTest::newRow("one paragraph at the largest size, a narrow window")
            << QStringLiteral("xx ").repeated(15000) << LayoutBounds::maxFontSize << 160;
    }

    void textTallerThanTheToolkitsPageEnds()
    {
        QFETCH(QString, text);
        QFETCH(int, pointSize);
        QFETCH(int, width);
        const QString path = folder.filePath(QStringLiteral("tall%1.vmr").arg(++files));
        {
            std::unique_ptr<Document> document = keyedDocument();
            QTextCharFormat tall;
            tall.setFontPointSize(pointSize);
            QTextCursor(document->textDocument).insertText(text, tall);
            FileSaver saver(path);
            QVERIFY(saver.saveDocument(document.get()));
        }
        auto window = laterStart();
        window->setMinimumSize(0, 0);
        window->resize(width, 600);
        window->openFile(path);
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QCOMPARE(window->editor.toPlainText().size(), text.size());
        QAbstractTextDocumentLayout *layout = window->editor.document()->documentLayout();
        QVERIFY(layout->documentSize().height() > 8388607);
        window->editor.moveCursor(QTextCursor::End);
        window->editor.ensureCursorVisible();
        window->resize(width + 40, 600);
        QCoreApplication::processEvents();
        QVERIFY(layout->documentSize().height() > 8388607);
    }

    // A file can ask for any size: beyond the bound it reads as the bound, as margins do.
    void storedSizesReadAsTheBound()
    {
        const QString path = writeFile(QStringLiteral("word"), false);
        QVERIFY(!path.isEmpty());
        QStringList statements {QStringLiteral("UPDATE CharFormats SET size = 20000")};
        for (int i = 1; i <= 400; ++i) {
            statements << QStringLiteral(
                              "INSERT INTO Blocks SELECT %1, charFormat, blockFormat, 0, 0, 0 FROM Blocks "
                              "WHERE id = 0")
                              .arg(i)
                       << QStringLiteral(
                              "INSERT INTO Fragments SELECT 1000 + %1, charFormat, %1, text FROM Fragments "
                              "WHERE id = 0")
                              .arg(i);
        }
        QVERIFY(executeOn(path, statements));
        auto window = laterStart();
        window->openFile(path);
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QTextDocument *document = window->editor.document();
        QCOMPARE(document->blockCount(), 401);
        QCOMPARE(document->lastBlock().begin().fragment().charFormat().font().pointSizeF(),
                 qreal(LayoutBounds::maxFontSize));
        QVERIFY(withinTheBounds(document));
        std::unique_ptr<QTextDocument> narrow(document->clone());
        narrow->setTextWidth(40);
        QVERIFY(narrow->documentLayout()->documentSize().height() > 0);
    }
};

QTEST_MAIN(TestOutgrownLayout)
#include "tst_outgrownlayout.moc"
