// What every character shows is what a save and an open give back: its format resolved against
// the document's default font, for any default font and any mix of set and unset properties,
// marked passages (decrypted after the open) included, and passages whose HTML was written
// elsewhere.

#include "fileopener.h"
#include "filesaver.h"
#include "fontlook.h"
#include "messageboxrecorder.h"
#include "readerroad.h"
#include "storagefixture.h"

#include <QTemporaryDir>
#include <QTextBlock>

using namespace fixture;

namespace {

// Each value selects one mix of set and unset character properties for the run under test, so a
// run can inherit from the default font, agree with it explicitly, or contradict it.
enum class Run { Empty, Bold, NormalWeight, UprightNotUnderlined, Larger, FamilyItalic };

// Starts from an empty format and sets only the properties the case names; for Empty every
// property stays unset, so that run takes everything from the document's default font.
QTextCharFormat runFormat(Run run)
{
    QTextCharFormat format;
    switch (run) {
    case Run::Empty:
        break;
    case Run::Bold:
        format.setFontWeight(QFont::Bold);
        break;
    // Sets weight to normal explicitly, which differs from leaving it unset when the default font
    // is bold.
    case Run::NormalWeight:
        format.setFontWeight(QFont::Normal);
        break;
    // Sets italic and underline explicitly off, so that against the bold italic underlined default
    // the run must still show upright and plain.
    case Run::UprightNotUnderlined:
        format.setFontItalic(false);
        format.setUnderlineStyle(QTextCharFormat::NoUnderline);
        break;
    case Run::Larger:
        format.setFontPointSize(16);
        break;
    case Run::FamilyItalic:
        format.setFontFamilies({QStringLiteral("Times New Roman")});
        format.setFontItalic(true);
        break;
    }
    return format;
}

} // namespace

class TestDocumentLook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyCharacterLooksTheSameAfterSaveAndOpen_data();
    void everyCharacterLooksTheSameAfterSaveAndOpen();
    void placeholdersReadShowNoneOfTheDefaultFontsStyle();
    void passagesWrittenElsewhereDrawTheSameAfterSaveAndOpen_data();
    void passagesWrittenElsewhereDrawTheSameAfterSaveAndOpen();

private:
    QString save(Document *document);
    std::unique_ptr<Document> load(const QString &path);

    // Recreated in init for each test function, so every test writes its own look.vmr and never
    // reads a file from an earlier test.
    std::unique_ptr<QTemporaryDir> dir;
    // Records message boxes shown during a test; the round-trip tests require it to be empty at
    // the end, so any box raised by save, open or decrypt fails them.
    std::unique_ptr<MessageBoxRecorder> boxes;
};

void TestDocumentLook::init()
{
    dir = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<MessageBoxRecorder>();
}

void TestDocumentLook::cleanup()
{
    boxes.reset();
    dir.reset();
}

// Always writes to the same name in the test's directory and returns an empty string on failure,
// which callers reject with QVERIFY.
QString TestDocumentLook::save(Document *document)
{
    const QString path = dir->filePath(QStringLiteral("look.vmr"));
    FileSaver saver(path);
    return saver.saveDocument(document) ? path : QString();
}

// The returned document is fresh from newDocument with no keySet installed in it, so marked
// passages can only be read back by decrypting with the password; nullptr means the open failed.
std::unique_ptr<Document> TestDocumentLook::load(const QString &path)
{
    auto document = newDocument();
    FileOpener opener(path);
    return opener.loadDocument(document.get()) ? std::move(document) : nullptr;
}

// Builds the cross product of 5 default fonts and 6 runs, 30 rows, named for example "bold
// default, larger size run"; the run travels as an int and is cast back to Run in the test.
void TestDocumentLook::everyCharacterLooksTheSameAfterSaveAndOpen_data()
{
    QTest::addColumn<QFont>("defaultFont");
    QTest::addColumn<int>("run");

    const QList<QPair<const char *, QFont>> fonts = {
        {"plain", fontlook::defaultFont(false, false, false)},
        {"bold", fontlook::defaultFont(true, false, false)},
        {"bold italic underlined", fontlook::defaultFont(true, true, true)},
        {"italic", fontlook::defaultFont(false, true, false)},
        {"demibold",
         [] {
             QFont font = fontlook::defaultFont(false, false, false);
             font.setWeight(QFont::DemiBold); // a weight of its own on the file's scale
             return font;
         }()},
    };
    const QList<QPair<const char *, Run>> runs = {
        {"empty format", Run::Empty},
        {"bold", Run::Bold},
        {"explicitly normal weight", Run::NormalWeight},
        {"explicitly upright, not underlined", Run::UprightNotUnderlined},
        {"larger size", Run::Larger},
        {"another family, italic", Run::FamilyItalic},
    };
    for (const auto &[fontName, font] : fonts) {
        for (const auto &[runName, run] : runs)
            QTest::addRow("%s default, %s run", fontName, runName) << font << int(run);
    }
}

void TestDocumentLook::everyCharacterLooksTheSameAfterSaveAndOpen()
{
    QFETCH(QFont, defaultFont);
    QFETCH(int, run);

    auto document = newDocument();
    // Keys are installed before anything is marked, so the marked pieces can be saved and later
    // decrypted by password.
    keySet().installIn(document->keyStore);
    QTextDocument *text = document->textDocument;
    text->setDefaultFont(defaultFont);
    const QTextCharFormat format = runFormat(Run(run));
    QTextCursor cursor(text);
    // The run as plain text, within a marked passage, between text of an empty format, and as a
    // passage that spans a paragraph break.
    cursor.insertText(QStringLiteral("plain "), format);
    cursor.insertText(QStringLiteral("hidden "), DocumentBuilder::markedFormat(format));
    cursor.insertText(QStringLiteral("words"), marked());
    cursor.insertText(QStringLiteral(" typed "), QTextCharFormat());
    cursor.insertText(QStringLiteral("again"), format);
    cursor.insertText(QStringLiteral(" across"), DocumentBuilder::markedFormat(format));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("lines"), DocumentBuilder::markedFormat(format));
    cursor.insertText(QStringLiteral(" end"), format);
    // Snapshot of every character's look in the original, taken while the marked text is still
    // readable, as the reference for after the round trip.
    const QStringList before = fontlook::characters(text);

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    auto read = load(path);
    QVERIFY(read);
    // The default font must come back by description too, since every character is resolved
    // against it.
    QCOMPARE(fontlook::describe(read->textDocument->defaultFont()), fontlook::describe(defaultFont));
    // Right after the open the marked text is not yet readable, so its word must not appear in the
    // plain text.
    QVERIFY(!read->textDocument->toPlainText().contains(QLatin1String("hidden")));

    QString error;
    QVERIFY2(decryptWithPassword(read.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    // Only after decryption do the marked characters exist again, so the comparison covers both
    // plain and marked text.
    QCOMPARE(fontlook::characters(read->textDocument), before);
    QVERIFY(boxes->boxes().isEmpty());
}

void TestDocumentLook::placeholdersReadShowNoneOfTheDefaultFontsStyle()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    // Bold, italic and underline are all on by default, so any of them leaking into the
    // placeholder would show in the expected description below.
    document->textDocument->setDefaultFont(fontlook::defaultFont(true, true, true));
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("before "));
    cursor.insertText(QStringLiteral("secret"), marked());
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    auto read = load(path);
    QVERIFY(read);

    // First fragment of the first block is "before "; the increment moves to the second fragment,
    // where the placeholder for the marked word is expected.
    QTextBlock::iterator it = read->textDocument->begin().begin();
    ++it;
    QCOMPARE(it.fragment().text(), QStringLiteral("******"));
    const QTextCharFormat placeholder = it.fragment().charFormat();
    // A nonzero item id is what ties this fragment to a marked passage rather than to ordinary
    // text.
    QVERIFY(placeholder.intProperty(EncryptItemIdProperty) != 0);
    QCOMPARE(placeholder.fontFamilies().toStringList(), QStringList {QStringLiteral("Courier New")});
    QCOMPARE(placeholder.fontPointSize(), 12.0);
    // Resolved against the bold italic underlined default, the placeholder must still read weight
    // 400, upright and plain, so it sets those properties itself rather than leaving them unset.
    QCOMPARE(fontlook::shown(placeholder, read->textDocument->defaultFont()),
             QStringLiteral("Courier New|12|400|upright|plain"));
    QCOMPARE(placeholder.foreground().color().rgb(), QColor(0x262626).rgb());
}

// Each row is HTML for a passage as another writer might produce it: headings, relative and
// absolute sizes, colours, decorations, links, a family list with a fallback, and letter spacing.
void TestDocumentLook::passagesWrittenElsewhereDrawTheSameAfterSaveAndOpen_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("headings") << QStringLiteral("<h1>One</h1><h2>Two</h2><h3>Three</h3><h5>Five</h5>");
    QTest::newRow("relative sizes") << QStringLiteral(
        "<big>big</big> <small>small</small> <span style=\"font-size:x-large\">large</span>");
    QTest::newRow("pixels and half points") << QStringLiteral(
        "<span style=\"font-size:20px\">pixels</span> <span style=\"font-size:10.5pt\">half</span>");
    QTest::newRow("colours, strike, raised, link") << QStringLiteral(
        "<span style=\"color:#c00000; background-color:#00c000\">colour</span> <s>struck</s> "
        "x<sup>2</sup> <a href=\"https://example.com/\">link</a>");
    QTest::newRow("families and spacing") << QStringLiteral(
        "<span style=\"font-family:'No Such Font', 'DejaVu Serif'; letter-spacing:4px\">serif</span>");
}

// A passage's HTML comes from whoever wrote the file: decrypted, it shows at the sizes the toolkit
// shows that HTML at in this document, and it draws the same once saved, opened and decrypted
// again.
void TestDocumentLook::passagesWrittenElsewhereDrawTheSameAfterSaveAndOpen()
{
    QFETCH(QString, html);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    // A fixed family and size give a known base for the relative sizes in the HTML.
    const QFont font = fontlook::defaultFont(false, false, false, QStringLiteral("DejaVu Sans"), 13);
    document->textDocument->setDefaultFont(font);
    {
        DocumentBuilder build(document.get());
        build.plain(QStringLiteral("Start "));
        // The passage goes in between two plain pieces, so its characters start after the 6
        // characters of "Start ".
        QVERIFY(build.forgedPassage(html, 8));
        build.plain(QStringLiteral(" end"));
    }
    QString error;
    QVERIFY2(decryptWithPassword(document.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    QTextDocument *text = document->textDocument;
    // Expected sizes are those the toolkit gives the same HTML under this default font.
    const QList<int> sizes = fontlook::pointSizesOf(html, font);
    // The offset 6 skips "Start ", so the slice lines up with the passage's first character and is
    // as long as the expected list.
    QCOMPARE(fontlook::pointSizes(text).mid(6, sizes.size()), sizes);
    const QStringList fonts = fontlook::characters(text);
    // A rendered image of the decrypted document, compared pixel for pixel after the round trip to
    // catch differences the per-character descriptions miss.
    const QImage drawn = fontlook::drawn(text);

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    auto read = load(path);
    QVERIFY(read);
    QVERIFY2(decryptWithPassword(read.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    // Text, per-character looks and the drawing must all match, so neither content nor format may
    // drift through save, open and decrypt.
    QCOMPARE(read->textDocument->toPlainText(), text->toPlainText());
    QCOMPARE(fontlook::characters(read->textDocument), fonts);
    QVERIFY(fontlook::drawn(read->textDocument) == drawn);
    QVERIFY(boxes->boxes().isEmpty());
}

// Generates main for the test; the moc include after it is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(TestDocumentLook)
#include "tst_documentlook.moc"
