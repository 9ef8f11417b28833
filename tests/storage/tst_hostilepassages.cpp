// Passages forged by someone who has the file: encrypting needs only the public key stored in it,
// and the owner's password decrypts them. Whatever their HTML holds, each decrypts and ends, comes
// back as marked text only, loads nothing, and is saved inside a passage, never in the clear.

#include "document.h"
#include "documentbuilder.h"
#include "documentformat.h"
#include "fileopener.h"
#include "filesaver.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "loadwatch.h"
#include "messageboxrecorder.h"
#include "outsidehtml.h"
#include "readerroad.h"
#include "storagefixture.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QtTest>

using namespace fixture;

namespace {

const QString password = QStringLiteral("secret words");
const QString opening = QStringLiteral("Open ");
const QString closing = QStringLiteral(" close");
// Every passage holds this word; the file must never show it.
const QString secret = QStringLiteral("Geheimnis");

QString nested(int depth, const QString &open, const QString &close, const QString &inner)
{
    QString html;
    html.reserve((open.size() + close.size()) * depth + inner.size());
    for (int i = 0; i < depth; ++i)
        html += open;
    html += inner;
    for (int i = 0; i < depth; ++i)
        html += close;
    return html;
}

// A one-pixel PNG.
const QString pixel = QStringLiteral(
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// The characters of [from, to) that carry no marking colour.
int unmarkedCharacters(QTextDocument *document, int from, int to)
{
    int count = 0;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int a = std::max(from, fragment.position());
            const int b = std::min(to, fragment.position() + fragment.length());
            if (a < b && !EncryptMark(fragment.charFormat().background()).marked)
                count += b - a;
        }
    }
    return count;
}

// A document whose passage, forged from the HTML, stands between the opening and, when asked, the
// closing plain text; null when it could not be encrypted.
std::unique_ptr<Document> forgedDocument(const QString &html, bool closed = true)
{
    auto document = newDocument();
    keySet(password).installIn(document->keyStore);
    DocumentBuilder build(document.get());
    build.plain(opening);
    if (!build.forgedPassage(html, 12))
        return nullptr;
    if (closed)
        build.plain(closing);
    return document;
}

// Whether a file's bytes show the secret, as UTF-8 or UTF-16 text.
bool showsSecret(const QByteArray &bytes)
{
    return bytes.contains(secret.toUtf8())
        || bytes.contains(QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2));
}

// The spacing of all paragraphs together, as the reader and the writer count it.
qint64 totalSpacing(const QTextDocument *document)
{
    qint64 spacing = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        spacing += qint64(std::max<qreal>(0, format.topMargin())) + qint64(std::max<qreal>(0, format.bottomMargin()));
    }
    return spacing;
}

int deepestList(QTextDocument *document)
{
    int deepest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            deepest = std::max(deepest, block.textList()->format().indent());
    }
    return deepest;
}

} // namespace

class TestHostilePassages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void forgedPassageDecryptsAndIsSavedInsideAPassage_data();
    void forgedPassageDecryptsAndIsSavedInsideAPassage();
    void passagesSharingAParagraphKeepEveryFormat();
    void passagesTogetherKeepEveryMargin();
    void textAroundParagraphsComesBackFromTheFile_data();
    void textAroundParagraphsComesBackFromTheFile();
    void longForgedPassageIsSavedAndComesBack_data();
    void longForgedPassageIsSavedAndComesBack();

private:
    QTemporaryDir folder;
    QString resources; // a FIFO and a picture that a passage names
    std::unique_ptr<MessageBoxRecorder> boxes;
};

void TestHostilePassages::initTestCase()
{
    QVERIFY(folder.isValid());
    resources = folder.filePath(QStringLiteral("resources"));
    QVERIFY(LoadWatch::makeResources(resources));
    keySet(password);
}

void TestHostilePassages::init()
{
    boxes = std::make_unique<MessageBoxRecorder>();
}

void TestHostilePassages::cleanup()
{
    boxes.reset();
}

void TestHostilePassages::forgedPassageDecryptsAndIsSavedInsideAPassage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("shown"); // text the passage must show after the decrypt; empty
                                        // with "deep": it stays encrypted, with the reason
    const QString fifo = resources + QStringLiteral("/fifo");
    const QString picture = resources + QStringLiteral("/picture.png");
    const QString table = QStringLiteral("<table><tr><td>");
    const QString tableEnd = QStringLiteral("</td></tr></table>");
    QTest::newRow("20 nested tables")
        << nested(20, table, tableEnd, secret + QStringLiteral(" deep")) << secret + QStringLiteral(" deep");
    QTest::newRow("40 nested tables") << nested(40, table, tableEnd, secret + QStringLiteral(" deeper"))
                                      << secret + QStringLiteral(" deeper");
    // Nested beyond what the parser takes in good time: it stays encrypted, and says why.
    const QString deep = QStringLiteral("deep");
    QTest::newRow("3000 nested tables") << nested(3000, table, tableEnd, secret + QStringLiteral(" deepest")) << deep;
    QTest::newRow("cell background /dev/zero")
        << QStringLiteral("<table><tr><td background=\"/dev/zero\">%1 zero cell</td></tr></table>")
               .arg(secret)
        << secret + QStringLiteral(" zero cell");
    QTest::newRow("CSS background /dev/zero")
        << QStringLiteral("<p>%1 <span style=\"background-image:url(/dev/zero)\">zero span</span></p>")
               .arg(secret)
        << secret + QStringLiteral(" zero span");
    QTest::newRow("cell background FIFO")
        << QStringLiteral("<table><tr><td background=\"%2\">%1 fifo cell</td></tr></table>").arg(secret, fifo)
        << secret + QStringLiteral(" fifo cell");
    QTest::newRow("CSS background FIFO")
        << QStringLiteral("<span style=\"background-image:url('%2')\">%1 fifo span</span>").arg(secret, fifo)
        << secret + QStringLiteral(" fifo span");
    QTest::newRow("500 nested divs") << nested(500, QStringLiteral("<div>"), QStringLiteral("</div>"), secret) << secret;
    QTest::newRow("100,000 nested divs")
        << nested(100000, QStringLiteral("<div>"), QStringLiteral("</div>"), secret) << deep;
    QTest::newRow("100,000 nested spans")
        << nested(100000, QStringLiteral("<span style=\"color:#102030\">"), QStringLiteral("</span>"), secret)
        << deep;
    QTest::newRow("100,000 nested bold tags") << nested(100000, QStringLiteral("<b>"), QString(), secret) << deep;
    QTest::newRow("20,000 nested lists")
        << nested(20000, QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), secret) << deep;
    QTest::newRow("a table") << QStringLiteral(
                                    "%1 before<table><tr><td>%1 one</td><td>%1 two</td></tr></table>%1 after")
                                    .arg(secret)
                             << secret + QStringLiteral(" two");
    QTest::newRow("a white span") << QStringLiteral("<span style=\"background-color:#ffe490\">marked </span>"
                                                    "<span style=\"background-color:#ffffff\">%1 white</span>"
                                                    "<span style=\"background-color:#ffe490\"> end</span>")
                                         .arg(secret)
                                  << secret + QStringLiteral(" white");
    QTest::newRow("an image") << QStringLiteral("%1 <img src=\"%2\"> picture").arg(secret, picture)
                              << secret + QStringLiteral(" picture");
    QTest::newRow("a data: URL image")
        << QStringLiteral("%1 <img src=\"%2\"> data").arg(secret, pixel) << secret + QStringLiteral(" data");
    QTest::newRow("a rule") << QStringLiteral("%1 above<hr>%1 below").arg(secret) << secret + QStringLiteral(" below");
    // What the rules keep of these is no text at all: the placeholder goes all the same.
    QTest::newRow("only an image") << QStringLiteral("<img src=\"%1\">").arg(picture) << QString();
    QTest::newRow("no text") << QStringLiteral("<p><b></b></p>") << QString();
    QTest::newRow("an image with alt text")
        << QStringLiteral("<img src=\"%2\" alt=\"%1 alt\">").arg(secret, picture)
        << secret + QStringLiteral(" alt");
}

void TestHostilePassages::forgedPassageDecryptsAndIsSavedInsideAPassage()
{
    QFETCH(QString, html);
    QFETCH(QString, shown);
    auto document = forgedDocument(html);
    QVERIFY(document);
    QTextDocument *text = document->textDocument;

    QStringList opened;
    const QString before = text->toPlainText();
    {
        LoadWatch watch(resources);
        QString error;
        const bool decrypted = decryptWithPassword(document.get(), password, &error);
        opened = watch.opened();
        if (shown == QLatin1String("deep")) {
            QVERIFY(!decrypted);
            QVERIFY2(error.endsWith(QStringLiteral("A passage is too complex to show: %1.")
                                        .arg(OutsideHtml::tooDeepReason())),
                     qPrintable(error));
            QCOMPARE(text->toPlainText(), before);
            QVERIFY(document->keyStore->hasEncryptedItems());
            QVERIFY(opened.isEmpty());
            return;
        }
        QVERIFY2(decrypted, qPrintable(error));
    }
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(','))));
    const QString decrypted = text->toPlainText();
    QVERIFY2(decrypted.contains(shown), qPrintable(decrypted.left(200)));
    QVERIFY(decrypted.startsWith(opening) && decrypted.endsWith(closing));
    QVERIFY(!text->toRawText().contains(QChar::ObjectReplacementCharacter));
    QVERIFY(text->rootFrame()->childFrames().isEmpty());
    QVERIFY(deepestList(text) <= 100);
    const int passageEnd = text->characterCount() - 1 - int(closing.size());
    QCOMPARE(unmarkedCharacters(text, int(opening.size()), passageEnd), 0);
    QCOMPARE(unmarkedCharacters(text, 0, int(opening.size())), int(opening.size()));

    const QString path = folder.filePath(QStringLiteral("forged.vmr"));
    {
        FileSaver saver(path);
        QVERIFY(saver.saveDocument(document.get()));
    }
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!showsSecret(bytes));

    auto reread = newDocument();
    {
        FileOpener opener(path);
        QVERIFY(opener.loadDocument(reread.get()));
    }
    QVERIFY(!reread->textDocument->toPlainText().contains(secret));
    QVERIFY(decryptWithPassword(reread.get(), password));
    QCOMPARE(reread->textDocument->toPlainText(), decrypted);
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

// Any number of passages may share one paragraph, each bringing thousands of changes of format:
// every one comes back (what showing them costs is measured by the window, not bounded here).
void TestHostilePassages::passagesSharingAParagraphKeepEveryFormat()
{
    const int passages = 10;
    const int pairs = 2500;
    QString html;
    for (int i = 0; i < pairs; ++i)
        html += QStringLiteral("<span style=\"background-color:#ffe490\"><b>x</b><i>y </i></span>");
    auto document = newDocument();
    keySet(password).installIn(document->keyStore);
    DocumentBuilder build(document.get());
    for (int i = 0; i < passages; ++i) {
        build.plain(QStringLiteral(" "));
        QVERIFY(build.forgedPassage(html, 8));
    }
    QVERIFY(decryptWithPassword(document.get(), password));
    QTextDocument *text = document->textDocument;
    QCOMPARE(text->blockCount(), 1);
    int fragments = 0;
    for (QTextBlock::iterator it = text->begin().begin(); !it.atEnd(); ++it)
        ++fragments;
    QCOMPARE(fragments, passages * (2 * pairs + 1));
    QCOMPARE(text->toPlainText().count(QStringLiteral("xy")), passages * pairs);
    QCOMPARE(unmarkedCharacters(text, 0, text->characterCount() - 1), passages);
}

// A passage that ends in paragraphs of its own, followed by another passage: once both are
// decrypted they are one marked run, saved as one passage, which must come back as it was.
void TestHostilePassages::textAroundParagraphsComesBackFromTheFile_data()
{
    QTest::addColumn<QString>("first");
    // A rule's paragraph: the text after it joins it, and the HTML of a passage would leave it out.
    QTest::newRow("a rule") << QStringLiteral("%1 above<hr>").arg(secret);
    // Qt writes an empty preformatted list item as an item and a paragraph of its own (found by
    // fuzz_layout).
    QTest::newRow("an empty preformatted list item") << QStringLiteral("%1 above<td><pre><ul><li>").arg(secret);
}

void TestHostilePassages::textAroundParagraphsComesBackFromTheFile()
{
    QFETCH(QString, first);
    auto document = newDocument();
    keySet(password).installIn(document->keyStore);
    DocumentBuilder build(document.get());
    build.plain(opening);
    QVERIFY(build.forgedPassage(first, 8));
    QVERIFY(build.forgedPassage(QStringLiteral("%1 below").arg(secret), 8));
    build.plain(closing);
    QVERIFY(decryptWithPassword(document.get(), password));
    const QString decrypted = document->textDocument->toPlainText();
    QVERIFY2(decrypted.contains(secret + QStringLiteral(" below")), qPrintable(decrypted));

    const QString path = folder.filePath(QStringLiteral("rule.vmr"));
    {
        FileSaver saver(path);
        QVERIFY(saver.saveDocument(document.get()));
    }
    QVERIFY(!fileBytes(path).contains(secret.toUtf8()));
    auto reread = newDocument();
    {
        FileOpener opener(path);
        QVERIFY(opener.loadDocument(reread.get()));
    }
    QVERIFY(decryptWithPassword(reread.get(), password));
    QCOMPARE(reread->textDocument->toPlainText(), decrypted);
}


// Any number of spaced paragraphs may come back from passages into one document: each keeps its
// margins, and the document saves.
void TestHostilePassages::passagesTogetherKeepEveryMargin()
{
    const int passages = 5;
    QString html;
    for (int i = 0; i < 1000; ++i)
        html += QStringLiteral("<p style=\"margin-top:1000px; margin-bottom:1000px\">%1</p>").arg(secret);
    auto document = newDocument();
    keySet(password).installIn(document->keyStore);
    DocumentBuilder build(document.get());
    for (int i = 0; i < passages; ++i) {
        build.plain(QStringLiteral("x"));
        QVERIFY(build.forgedPassage(html, 8));
    }
    QVERIFY(decryptWithPassword(document.get(), password));
    QTextDocument *text = document->textDocument;
    QCOMPARE(text->toPlainText().count(secret), passages * 1000);
    // The first paragraph of each joins the paragraph before the passage, and keeps its format.
    QCOMPARE(totalSpacing(text), qint64(passages) * 999 * 2000);
    QCOMPARE(unmarkedCharacters(text, 0, text->characterCount() - 1), passages);

    const QString path = folder.filePath(QStringLiteral("spaced.vmr"));
    FileSaver saver(path);
    QVERIFY(saver.saveDocument(document.get()));
    QVERIFY(!fileBytes(path).contains(secret.toUtf8()));
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

void TestHostilePassages::longForgedPassageIsSavedAndComesBack_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("textAfter"); // plain text follows the passage
    QString words;
    for (int i = 0; i < 150000; ++i)
        words += secret + QLatin1Char(' ');
    QTest::newRow("1,500,000 characters, text after it") << words << true;
    QTest::newRow("1,500,000 characters at the end") << words << false;
    // Lines of 100 characters: the 9,901st paragraph break lies where a passage of 1,000,000
    // characters would end, so the next one would begin with it.
    QStringList lines;
    for (int i = 0; i < 15000; ++i)
        lines << secret + QString(91, QLatin1Char('x'));
    QTest::newRow("a paragraph break where a placeholder's length ends")
        << QStringLiteral("<p>") + lines.join(QStringLiteral("</p><p>")) + QStringLiteral("</p>") << true;
    // Each face is two code units: the 1,000,000th character is the second half of one.
    QString faces = secret;
    for (int i = 0; i < 500000; ++i)
        faces += QString::fromUtf16(u"\U0001F600 ");
    QTest::newRow("a character of two code units where a placeholder's length ends") << faces << true;
}

// A placeholder stands for at most 1,000,000 characters; anyone who has the file can forge a
// passage of any length. Decrypted, it is marked text like any other, which a save writes as
// passages side by side that decrypt to the same text.
void TestHostilePassages::longForgedPassageIsSavedAndComesBack()
{
    QFETCH(QString, html);
    QFETCH(bool, textAfter);
    auto document = forgedDocument(html, textAfter);
    QVERIFY(document);
    QString error;
    QVERIFY2(decryptWithPassword(document.get(), password, &error), qPrintable(error));
    QTextDocument *text = document->textDocument;
    const QString decrypted = text->toPlainText();
    const int plain = int(opening.size()) + (textAfter ? int(closing.size()) : 0);
    const int passage = text->characterCount() - 1 - plain;
    QVERIFY2(passage > maxPlaceholderDisplay, qPrintable(QString::number(passage)));

    const QString path = folder.filePath(QStringLiteral("long.vmr"));
    {
        FileSaver saver(path);
        QVERIFY2(saver.saveDocument(document.get()), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
    }
    QVERIFY(!showsSecret(fileBytes(path)));
    {
        RawFile file(path);
        const QStringList displays = file.rows(QStringLiteral("SELECT display FROM EncryptData ORDER BY id"));
        QCOMPARE(displays.size(), 2);
        qint64 total = 0;
        for (const QString &display : displays) {
            QVERIFY(display.toInt() <= maxPlaceholderDisplay);
            total += display.toInt();
        }
        QCOMPARE(total, qint64(passage));
    }

    auto reread = newDocument();
    {
        FileOpener opener(path);
        QVERIFY(opener.loadDocument(reread.get()));
    }
    QVERIFY(!reread->textDocument->toPlainText().contains(secret));
    QVERIFY2(decryptWithPassword(reread.get(), password, &error), qPrintable(error));
    QTextDocument *back = reread->textDocument;
    QCOMPARE(back->toPlainText(), decrypted);
    QCOMPARE(unmarkedCharacters(back, 0, back->characterCount() - 1), plain);
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestHostilePassages)
#include "tst_hostilepassages.moc"
