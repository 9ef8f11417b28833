// HTML from outside: what it may bring into a document, what it never brings, and that the
// program's own passages come through exactly as the toolkit's parser makes them.

#include "inerttextdocument.h"
#include "layoutbounds.h"
#include "loadwatch.h"
#include "outsidehtml.h"

#include <QAbstractTextDocumentLayout>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QtTest>

#include <functional>

namespace {

QString repeated(const QString &unit, int times)
{
    QString out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// The fragment put into the middle of a paragraph of a document, as a decrypt or a paste does.
std::unique_ptr<QTextDocument> hostWith(const QTextDocumentFragment &fragment)
{
    auto host = std::make_unique<InertTextDocument>();
    QTextCursor cursor(host.get());
    cursor.insertText(QStringLiteral("Before  after"));
    cursor.setPosition(7);
    cursor.insertFragment(fragment);
    return host;
}

int listCount(const QTextDocument &document)
{
    QSet<QTextList *> lists;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            lists.insert(block.textList());
    }
    return int(lists.size());
}

// What a selection of the source gives as HTML: as a copy (the selection's own HTML), or as a
// passage this program encrypts (the HTML of a document of its own with the same default font).
QString htmlOf(const QTextDocument &source, int from, int to, bool passage)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&source));
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    if (!passage)
        return cursor.selection().toHtml();
    QTextDocument own;
    own.setDefaultFont(source.defaultFont());
    QTextCursor(&own).insertFragment(cursor.selection());
    return own.toHtml();
}

// The properties a character's format sets, as "name=value" in the order of their ids; those the
// file does not keep by their number.
QString setProperties(const QTextCharFormat &format)
{
    QStringList out;
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        switch (it.key()) {
        case QTextFormat::FontFamilies:
            out << QStringLiteral("family=") + it.value().toStringList().join(QLatin1Char(','));
            break;
        case QTextFormat::FontPointSize:
            out << QStringLiteral("size=") + QString::number(it.value().toDouble());
            break;
        case QTextFormat::FontWeight:
            out << QStringLiteral("weight=") + QString::number(it.value().toInt());
            break;
        case QTextFormat::FontItalic:
            out << QStringLiteral("italic=") + QString::number(it.value().toBool());
            break;
        case QTextFormat::TextUnderlineStyle:
            out << QStringLiteral("underline=") + QString::number(it.value().toInt());
            break;
        case QTextFormat::FontUnderline:
            break; // the toolkit's twin of the underline style
        case QTextFormat::BackgroundBrush:
            out << QStringLiteral("background=") + format.background().color().name();
            break;
        default:
            out << QStringLiteral("0x%1=").arg(it.key(), 0, 16) + it.value().toString();
        }
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestOutsideHtml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownPassagesComeThroughAsTheParserMakesThem_data();
    void ownPassagesComeThroughAsTheParserMakesThem();
    void tablesBecomeParagraphs();
    void textOutsideCellsStays();
    void imagesLeaveOnlyTheirAltText_data();
    void imagesLeaveOnlyTheirAltText();
    void nothingIsLoaded_data();
    void nothingIsLoaded();
    void deepNestingIsRefusedWhole_data();
    void deepNestingIsRefusedWhole();
    void layoutValuesAreBounded();
    void everySpacedParagraphKeepsItsMargins();
    void aParagraphKeepsEveryFragmentsFormat();
    void charactersKeepWhatTheFileKeeps_data();
    void charactersKeepWhatTheFileKeeps();
    void linesStayWithinWhatAPageShows_data();
    void linesStayWithinWhatAPageShows();
    void textOfAnyShapeComesWhole_data();
    void textOfAnyShapeComesWhole();
    void fragmentsComeBackWholeFromBytes_data();
    void fragmentsComeBackWholeFromBytes();
    void damagedBytesMakeNoFragment();

private:
    QTemporaryDir folder;
    QString resources; // files and a FIFO that HTML may name
    QTextDocument source; // the program's own text with every shape of passage
};

void TestOutsideHtml::initTestCase()
{
    QVERIFY(folder.isValid());
    resources = folder.filePath(QStringLiteral("resources"));
    QVERIFY(LoadWatch::makeResources(resources));
    QFile sheet(resources + QStringLiteral("/sheet.css"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("p { background-image: url(fifo); }");

    source.setDefaultFont(QFont(QStringLiteral("DejaVu Serif"), 13, QFont::DemiBold));
    QTextCursor cursor(&source);
    QTextCharFormat marked;
    marked.setBackground(QColor(0xff, 0xe4, 0x90));
    QTextCharFormat rich = marked;
    rich.setFontWeight(QFont::Bold);
    rich.setFontItalic(true);
    rich.setFontUnderline(true);
    rich.setFontFamilies({QStringLiteral("Courier New")});
    rich.setFontPointSize(14);
    cursor.insertText(QStringLiteral("Plain start, "));
    cursor.insertText(QStringLiteral("  two spaces\tand a tab"), marked);
    cursor.insertText(QStringLiteral(" rich "), rich);
    cursor.insertText(QStringLiteral("<tag> & \"quotes\" \u00fcber \u4e2d\u2028after a line break"), marked);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("centred paragraph"), marked);
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("after an empty one"), marked);
    cursor.insertBlock();
    QTextListFormat decimal;
    decimal.setStyle(QTextListFormat::ListDecimal);
    cursor.createList(decimal);
    cursor.insertText(QStringLiteral("first item"), marked);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second item"), marked);
    QTextListFormat nested;
    nested.setStyle(QTextListFormat::ListSquare);
    nested.setIndent(2);
    cursor.insertBlock();
    cursor.createList(nested);
    cursor.insertText(QStringLiteral("nested item"), marked);
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("closing paragraph"), marked);
}

void TestOutsideHtml::ownPassagesComeThroughAsTheParserMakesThem_data()
{
    QTest::addColumn<QString>("html");
    const QString text = source.toPlainText();
    const auto at = [&text](const QString &what) { return int(text.indexOf(what)); };
    const auto row = [this](const char *name, int from, int to) {
        QTest::addRow("copy of %s", name) << htmlOf(source, from, to, false);
        QTest::addRow("passage of %s", name) << htmlOf(source, from, to, true);
    };
    row("one word", at("two spaces"), at("two spaces") + 3);
    row("spaces and a tab", at("  two"), at(" rich"));
    row("over formats", at("and a tab"), at("<tag>") + 5);
    row("quotes, entities and a line break", at("<tag>"), at(" break") + 6);
    row("across paragraphs", at("a line break"), at("centred") + 7);
    row("across an empty paragraph", at("centred"), at("after an empty"));
    row("inside a list item", at("first item") + 2, at("first item") + 6);
    row("a whole list item", at("first item"), at("first item") + 10);
    row("across list items", at("first item") + 6, at("second") + 3);
    row("from a paragraph into a list", at("empty one"), at("second item"));
    row("into a nested list", at("second"), at("nested item") + 6);
    row("out of a list", at("nested item"), at("closing"));
    row("everything", 0, int(text.size()));
}

// The file relies on the formats of the passages the program wrote: paragraph breaks with their
// paragraph and list formats, character formats, spaces. They must land exactly as before.
void TestOutsideHtml::ownPassagesComeThroughAsTheParserMakesThem()
{
    QFETCH(QString, html);
    const auto expected = hostWith(QTextDocumentFragment::fromHtml(html));
    const auto actual = hostWith(OutsideHtml::toFragment(html));
    QCOMPARE(actual->toHtml(), expected->toHtml());
    QCOMPARE(actual->toRawText(), expected->toRawText());
    QCOMPARE(listCount(*actual), listCount(*expected));
}

void TestOutsideHtml::tablesBecomeParagraphs()
{
    const QString html
        = QStringLiteral("<p>before</p><table border=1><tr><td>one</td><td><b>two</b></td></tr>"
                         "<tr><td></td><td><ul><li>x</li><li>y</li></ul></td></tr></table>"
                         "<table style=\"-qt-table-type: frame;\"><tr><td>framed"
                         "<table><tr><td>inner</td></tr></table></td></tr></table><p>after</p>");
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    QVERIFY(document.rootFrame()->childFrames().isEmpty());
    // Every cell a paragraph, the empty one too, as the table's own text reads.
    QTextDocument tables;
    QTextCursor(&tables).insertFragment(QTextDocumentFragment::fromHtml(html));
    QVERIFY(!tables.rootFrame()->childFrames().isEmpty());
    QCOMPARE(document.toPlainText(), tables.toPlainText());
    QCOMPARE(QTextCursor(document.find(QStringLiteral("two"))).charFormat().fontWeight(), int(QFont::Bold));
    const QTextBlock x = document.find(QStringLiteral("x")).block();
    QVERIFY(x.textList());
    QCOMPARE(x.textList(), x.next().textList());
    QCOMPARE(x.textList()->count(), 2);
}

// The toolkit drops text that stands in a table outside its cells.
void TestOutsideHtml::textOutsideCellsStays()
{
    const QString html = QStringLiteral("<table>one<tr>two<td>three</td></tr>four</table>five");
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    QCOMPARE(document.toPlainText().simplified().remove(QLatin1Char(' ')),
             QStringLiteral("onetwothreefourfive"));
}

void TestOutsideHtml::imagesLeaveOnlyTheirAltText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    const QString pixel = QStringLiteral(
        "data:image/"
        "png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    QTest::newRow("data: URL") << QStringLiteral("a<img src=\"%1\">b").arg(pixel) << QStringLiteral("ab");
    QTest::newRow("file path") << QStringLiteral("a<img src=\"/usr/share/pixmaps/debian-logo.png\">b")
                               << QStringLiteral("ab");
    QTest::newRow("alt text") << QStringLiteral("a <img alt='the &amp; \"logo\"' src=x.png width=9> b")
                              << QStringLiteral("a the &amp; \"logo\" b");
    QTest::newRow("alt text with entities")
        << QStringLiteral("<img alt=\"x &lt; y\">") << QStringLiteral("x < y");
    QTest::newRow("replacement character as text")
        << QStringLiteral("a&#xfffc;b\uFFFCc") << QStringLiteral("abc");
}

void TestOutsideHtml::imagesLeaveOnlyTheirAltText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    const QTextDocumentFragment fragment = OutsideHtml::toFragment(html);
    QCOMPARE(fragment.toRawText(), text);
    InertTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    QVERIFY(!document.toRawText().contains(QChar::ObjectReplacementCharacter));
}

void TestOutsideHtml::nothingIsLoaded_data()
{
    QTest::addColumn<QString>("html");
    const QString fifo = resources + QStringLiteral("/fifo");
    const QString png = resources + QStringLiteral("/picture.png");
    const QString css = resources + QStringLiteral("/sheet.css");
    QTest::newRow("image file") << QStringLiteral("<img src=\"%1\">").arg(png);
    QTest::newRow("image FIFO") << QStringLiteral("<img src=\"%1\">").arg(fifo);
    QTest::newRow("image file URL") << QStringLiteral("<img src=\"file://%1\">").arg(png);
    QTest::newRow("cell background")
        << QStringLiteral("<table><tr><td background=\"%1\">c</td></tr></table>").arg(fifo);
    QTest::newRow("table background")
        << QStringLiteral("<table background=\"%1\"><tr><td>c</td></tr></table>").arg(png);
    QTest::newRow("body background") << QStringLiteral("<body background=\"%1\">b</body>").arg(fifo);
    QTest::newRow("CSS background image")
        << QStringLiteral("<span style=\"background-image:url(%1)\">s</span>").arg(fifo);
    QTest::newRow("CSS background") << QStringLiteral("<p style=\"background: url('%1')\">p</p>").arg(png);
    QTest::newRow("style sheet link")
        << QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p>p</p>").arg(css);
    QTest::newRow("style sheet import")
        << QStringLiteral("<style>@import url(\"%1\");</style><p>p</p>").arg(css);
    QTest::newRow("style sheet rule")
        << QStringLiteral("<style>p { background-image: url(%1) }</style><p>p</p>").arg(fifo);
    QTest::newRow("relative to the folder")
        << QStringLiteral("<img src=\"picture.png\"><td background=\"fifo\">x</td>");
}

void TestOutsideHtml::nothingIsLoaded()
{
    QFETCH(QString, html);
    // A relative name is looked for in the current folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(resources));
    QStringList opened;
    {
        LoadWatch watch(resources);
        // Laid out as the editor would: images and backgrounds are asked for while drawing too.
        InertTextDocument document;
        QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
        document.setTextWidth(400);
        document.documentLayout()->documentSize();
        opened = watch.opened();
    }
    QDir::setCurrent(before);
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(','))));
}

void TestOutsideHtml::deepNestingIsRefusedWhole_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("taken");
    const int most = OutsideHtml::maxDepth;
    // The body and its paragraph are open around the text as well.
    QTest::newRow("divs within the bound") << QStringLiteral("<div>") << QStringLiteral("</div>") << most - 2 << true;
    QTest::newRow("divs") << QStringLiteral("<div>") << QStringLiteral("</div>") << 200000 << false;
    QTest::newRow("spans") << QStringLiteral("<span style=\"color:red\">") << QStringLiteral("</span>")
                           << 200000 << false;
    QTest::newRow("bold, never closed") << QStringLiteral("<b>") << QString() << 200000 << false;
    QTest::newRow("lists") << QStringLiteral("<ul><li>") << QStringLiteral("</li></ul>") << 50000 << false;
    QTest::newRow("tables") << QStringLiteral("<table><tr><td>") << QStringLiteral("</td></tr></table>")
                            << 3000 << false;
    QTest::newRow("cells without tables") << QStringLiteral("<b><td>") << QString() << 50000 << false;
    // Siblings nest nothing, however many there are.
    QTest::newRow("paragraphs in bold, closed") << QStringLiteral("<b><p>x</p></b>") << QString() << 60000 << true;
}

// The parser's cost grows with the square of the nesting: HTML nested beyond the bound is refused
// whole, with the reason, never taken without some of its tags.
void TestOutsideHtml::deepNestingIsRefusedWhole()
{
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(int, times);
    QFETCH(bool, taken);
    const QString html = repeated(open, times) + QStringLiteral("innermost") + repeated(close, times);
    QString refusal = QStringLiteral("not told");
    const QTextDocumentFragment fragment = OutsideHtml::toFragment(html, QFont(), &refusal);
    QCOMPARE(refusal, taken ? QString() : OutsideHtml::tooDeepReason());
    QCOMPARE(fragment.isEmpty(), !taken);
    if (!taken)
        return;
    InertTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    QVERIFY(document.toPlainText().contains(QStringLiteral("innermost")));
    QVERIFY(document.rootFrame()->childFrames().isEmpty());
}

void TestOutsideHtml::layoutValuesAreBounded()
{
    const QString html = QStringLiteral(
        "<p>a</p><p style=\"margin-top:4000000px; margin-left:4000000px; text-indent:4000000px;"
        " -qt-block-indent:100000; line-height:100000%\">b</p>"
        "<ul style=\"-qt-list-indent:100000\"><li><span style=\"font-size:100000pt; letter-spacing:1000000px;"
        " word-spacing:1000000px\">c d</span></li></ul>");
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QVERIFY(format.topMargin() <= LayoutBounds::maxMargin && format.leftMargin() <= LayoutBounds::maxMargin);
        QVERIFY(format.textIndent() <= LayoutBounds::maxMargin && format.lineHeight() <= LayoutBounds::maxMargin);
        QVERIFY(format.indent() <= LayoutBounds::maxIndent);
        if (block.textList())
            QVERIFY(block.textList()->format().indent() <= LayoutBounds::maxIndent);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat chars = it.fragment().charFormat();
            QVERIFY(chars.fontPointSize() <= LayoutBounds::maxFontSize);
            QVERIFY(chars.fontLetterSpacing() <= 1000 && chars.fontWordSpacing() <= 1000);
        }
    }
    QCOMPARE(document.toPlainText(), QStringLiteral("a\nb\nc d"));
}

// Outside text keeps every paragraph's margins (within what a page shows), however many there are:
// what the editor shows is what the file gives back.
void TestOutsideHtml::everySpacedParagraphKeepsItsMargins()
{
    const int paragraphs = 2100;
    const QString html
        = repeated(QStringLiteral("<p style=\"margin-top:1500px; margin-bottom:1000px\">x</p>"), paragraphs);
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    QCOMPARE(document.blockCount(), paragraphs);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.blockFormat().topMargin(), qreal(LayoutBounds::maxMargin));
        QCOMPARE(block.blockFormat().bottomMargin(), qreal(1000));
    }
}

// A paragraph of many changes of format keeps each of them.
void TestOutsideHtml::aParagraphKeepsEveryFragmentsFormat()
{
    const int pairs = 6000;
    const QString html = repeated(QStringLiteral("<b>x</b><i>y </i>"), pairs);
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    QCOMPARE(document.blockCount(), 1);
    int fragments = 0;
    for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it, ++fragments) {
        const QTextCharFormat format = it.fragment().charFormat();
        const bool bold = fragments % 2 == 0;
        QCOMPARE(it.fragment().text(), bold ? QStringLiteral("x") : QStringLiteral("y "));
        QCOMPARE(format.fontWeight() > QFont::Normal, bold);
        QCOMPARE(format.fontItalic(), !bold);
    }
    QCOMPARE(fragments, 2 * pairs);
}

void TestOutsideHtml::linesStayWithinWhatAPageShows_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<qreal>("pointSize"); // of the text's font
    const qreal largest = LayoutBounds::maxFontSize;
    QTest::newRow("1,638 points") << QStringLiteral("<span style=\"font-size:1638pt\">x</span>") << largest;
    QTest::newRow("the largest size") << QStringLiteral("<span style=\"font-size:200pt\">x</span>") << largest;
    QTest::newRow("20,000 pixels") << QStringLiteral("<span style=\"font-size:20000px\">x</span>") << qreal(-1);
    QTest::newRow("line height 1,000 pixels")
        << QStringLiteral("<p style=\"line-height:1000px\">x</p>") << qreal(-1);
    QTest::newRow("fixed line height 1,000 pixels")
        << QStringLiteral("<p style=\"-qt-line-height-type:fixed; line-height:1000px\">x</p>") << qreal(-1);
    QTest::newRow("line distance 1,000 pixels")
        << QStringLiteral("<p style=\"-qt-line-height-type:line-distance; line-height:1000px\">x</p>") << qreal(-1);
    QTest::newRow("line height 1,000 percent") << QStringLiteral("<p style=\"line-height:1000%\">x</p>") << qreal(-1);
    QTest::newRow("double spacing") << QStringLiteral("<p style=\"line-height:200%\">x</p>") << qreal(-1);
    // A paragraph's own character format sizes its empty line and its list marker.
    QTest::newRow("a list item of 100,000 points")
        << QStringLiteral("<ul><li style=\"font-size:100000pt\">x</li></ul>") << largest;
}

// A line taller than a page shows would let few words reach the point where the toolkit's layout
// breaks pages for ever. A line height never comes in: the file keeps none, so none would be
// left after a save.
void TestOutsideHtml::linesStayWithinWhatAPageShows()
{
    QFETCH(QString, html);
    QFETCH(qreal, pointSize);
    InertTextDocument document;
    QTextCursor(&document).insertFragment(OutsideHtml::toFragment(html));
    QTextCursor at(&document);
    at.setPosition(1);
    if (pointSize > 0)
        QCOMPARE(at.charFormat().font().pointSizeF(), pointSize);
    // Pixels at most as many as the largest point size takes at 96 dots an inch.
    QVERIFY(at.charFormat().font().pixelSize() <= LayoutBounds::maxFontSize * 4 / 3);
    QVERIFY(document.begin().charFormat().font().pointSizeF() <= LayoutBounds::maxFontSize);
    QVERIFY(!document.begin().blockFormat().hasProperty(QTextFormat::LineHeight));
    QCOMPARE(int(document.begin().blockFormat().lineHeightType()), int(QTextBlockFormat::SingleHeight));
}

void TestOutsideHtml::textOfAnyShapeComesWhole_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text"); // as the document shows it
    const QString x100k(100000, QLatin1Char('k'));
    QTest::newRow("60,000 preformatted lines")
        << QStringLiteral("<pre>%1</pre>").arg(repeated(QStringLiteral("x\n"), 60000))
        << repeated(QStringLiteral("x\n"), 60000);
    QTest::newRow("paragraph separators") << repeated(QStringLiteral("x&#x2029;"), 60000) + QLatin1Char('x')
                                          << repeated(QStringLiteral("x\n"), 60000) + QLatin1Char('x');
    QTest::newRow("25,100 paragraphs with a bold word each")
        << repeated(QStringLiteral("<p>entry <b>bold</b></p>"), 25100)
        << repeated(QStringLiteral("entry bold\n"), 25099) + QStringLiteral("entry bold");
    QTest::newRow("line breaks of ordinary text are spaces") << repeated(QStringLiteral("x\n"), 3) << QStringLiteral("x x x ");
    QTest::newRow("a word of 100,000 characters") << x100k << x100k;
    QTest::newRow("the word in two formats")
        << QStringLiteral("<b>%1</b><i>%1</i>").arg(x100k.left(50000)) << x100k.left(50000) + x100k.left(50000);
}

// What it costs to show is measured elsewhere: the HTML comes whole, or not at all.
void TestOutsideHtml::textOfAnyShapeComesWhole()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QString refusal = QStringLiteral("not told");
    const QTextDocumentFragment fragment = OutsideHtml::toFragment(html, QFont(), &refusal);
    QVERIFY(refusal.isEmpty());
    InertTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    // The document's text ends without a paragraph separator of its own.
    QString expected = text;
    if (expected.endsWith(QLatin1Char('\n')))
        expected.chop(1);
    QCOMPARE(document.toPlainText(), expected);
}

void TestOutsideHtml::fragmentsComeBackWholeFromBytes_data()
{
    ownPassagesComeThroughAsTheParserMakesThem_data();
    QTest::newRow("a web page") << QStringLiteral(
        "<h1>Title</h1><p style=\"margin-left:20px\">A <a href=\"x\">link</a>, <b>bold</b>, <s>struck</s>, "
        "<span style=\"color:red; background-color:#ffe490\">marked red</span>.</p><ul><li>one<ul><li>two"
        "</li></ul></li><li>three</li></ul><table><tr><td>cell</td><td>other</td></tr></table><pre>a\nb</pre>");
    QTest::newRow("empty paragraphs first") << QStringLiteral("<p></p><p></p><p>text</p>");
    QTest::newRow("a lone list item") << QStringLiteral("<ol><li style=\"font-size:30pt\"></li></ol>");
}

// What a measuring copy of the program makes of HTML comes back to the window as bytes: the
// fragment they make again lands exactly as the one the copy made.
void TestOutsideHtml::fragmentsComeBackWholeFromBytes()
{
    QFETCH(QString, html);
    const QTextDocumentFragment made = OutsideHtml::toFragment(html);
    const auto expected = hostWith(made);
    const auto actual = hostWith(OutsideHtml::fromBytes(OutsideHtml::toBytes(made)));
    QCOMPARE(actual->toHtml(), expected->toHtml());
    QCOMPARE(actual->toRawText(), expected->toRawText());
    QCOMPARE(listCount(*actual), listCount(*expected));
}

// Bytes cut short or changed make no fragment, or a sound one, and never take the program down.
void TestOutsideHtml::damagedBytesMakeNoFragment()
{
    const QByteArray bytes = OutsideHtml::toBytes(OutsideHtml::toFragment(
        QStringLiteral("<p>one <b>two</b></p><ul><li>three</li><li>four</li></ul>")));
    QVERIFY(!OutsideHtml::fromBytes(bytes).isEmpty());
    for (int cut = 0; cut < bytes.size(); ++cut)
        QVERIFY(OutsideHtml::fromBytes(bytes.left(cut)).isEmpty());
    QVERIFY(OutsideHtml::fromBytes(bytes + QByteArray("x")).isEmpty());
    // The stream's own complaints about types it cannot make are expected here.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    for (int at = 0; at < bytes.size(); ++at) {
        for (const char flip : {'\x01', '\x80', '\xff'}) {
            QByteArray damaged = bytes;
            damaged[at] = char(damaged[at] ^ flip);
            (void)OutsideHtml::fromBytes(damaged);
        }
    }
}

void TestOutsideHtml::charactersKeepWhatTheFileKeeps_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("documentSize"); // the point size of the default font it goes into
    QTest::addColumn<QString>("kept");
    const auto span = [](const char *style) {
        return QStringLiteral("<span style=\"%1\">x</span>").arg(QLatin1String(style));
    };
    // Headings and relative sizes show as a share of the document's size, in whole points.
    QTest::newRow("first-level heading") << QStringLiteral("<h1>x</h1>") << 11 << "size=22 weight=700";
    QTest::newRow("first-level heading, larger document")
        << QStringLiteral("<h1>x</h1>") << 20 << "size=40 weight=700";
    QTest::newRow("second-level heading") << QStringLiteral("<h2>x</h2>") << 11 << "size=17 weight=700";
    QTest::newRow("third-level heading") << QStringLiteral("<h3>x</h3>") << 10 << "size=12 weight=700";
    QTest::newRow("fifth-level heading") << QStringLiteral("<h5>x</h5>") << 10 << "size=8 weight=700";
    QTest::newRow("heading with a size of its own")
        << QStringLiteral("<h1 style=\"font-size:10pt\">x</h1>") << 11 << "size=22 weight=700";
    QTest::newRow("big") << QStringLiteral("<big>x</big>") << 11 << "size=13";
    QTest::newRow("small") << QStringLiteral("<small>x</small>") << 11 << "size=9";
    QTest::newRow("x-large") << span("font-size:x-large") << 12 << "size=18";
    QTest::newRow("pixels") << span("font-size:20px") << 11 << "size=15"; // at 96 dots per inch
    QTest::newRow("half a point") << span("font-size:10.5pt") << 11 << "size=11";
    // Only what the file keeps.
    QTest::newRow("bold italic underlined")
        << QStringLiteral("<b><i><u>x</u></i></b>") << 11 << "weight=700 italic=1 underline=1";
    QTest::newRow("colour, struck, overlined, raised, spaced")
        << span("color:#c00000; text-decoration:line-through overline; vertical-align:super; "
                "letter-spacing:3px; word-spacing:9px")
        << 11 << "";
    QTest::newRow("link") << QStringLiteral("<a href=\"https://example.com/\" name=\"here\">x</a>") << 11
                          << "underline=1";
    QTest::newRow("background") << span("background-color:#00c000") << 11 << "";
    QTest::newRow("selection's grey") << span("background-color:#d3d3d3") << 11 << "";
    QTest::newRow("marking colour") << span("background-color:#ffe490") << 11 << "background=#ffe490";
    QTest::newRow("mark under the highlight")
        << span("background-color:#808080") << 11 << "background=#ffe490";
    QTest::newRow("families, one on the system")
        << span("font-family:'No Such Font', 'DejaVu Serif', serif") << 11 << "family=DejaVu Serif";
    QTest::newRow("families, none on the system")
        << span("font-family:'No Such Font', 'Nor This'") << 11 << "family=No Such Font";
    QTest::newRow("weight halfway between steps") << span("font-weight:550") << 11 << "weight=500";
    QTest::newRow("weight past halfway") << span("font-weight:551") << 11 << "weight=600";
}

// What the editor shows of a pasted or decrypted character is what a save gives back: the file
// keeps its family, size in whole points, weight, italic, underline and mark, and nothing else.
void TestOutsideHtml::charactersKeepWhatTheFileKeeps()
{
    QFETCH(QString, html);
    QFETCH(int, documentSize);
    QFETCH(QString, kept);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(documentSize);
    const QTextDocumentFragment fragment = OutsideHtml::toFragment(html, font);
    QCOMPARE(fragment.toPlainText(), QStringLiteral("x"));
    InertTextDocument document;
    document.setDefaultFont(font);
    QTextCursor(&document).insertFragment(fragment);
    QCOMPARE(setProperties(QTextCursor(document.find(QStringLiteral("x"))).charFormat()), kept);
    // A heading is a paragraph: as a heading, its text would take the heading's size and weight
    // anew whenever it travels as HTML.
    QVERIFY(!fragment.toHtml().contains(QRegularExpression(QStringLiteral("<h[1-6]"))));
}

QTEST_MAIN(TestOutsideHtml)
#include "tst_outsidehtml.moc"
