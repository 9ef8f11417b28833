// The copy of a passage that its HTML is written from: whatever stretch of a document it copies,
// the HTML is the toolkit's own HTML of that stretch copied by the toolkit, which every decrypt
// and every file written so far relies on.

#include "documentbuilder.h"
#include "passagedocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QtTest>

#include <functional>

namespace {

// The toolkit's copy of the cursor's selection, in a document on the same default font, without
// its object replacement characters.
QString toolkitHtml(const QTextCursor &selection)
{
    QTextDocument copy;
    copy.setUndoRedoEnabled(false);
    copy.setDefaultFont(selection.document()->defaultFont());
    QTextCursor(&copy).insertFragment(selection.selection());
    const QString object(QChar::ObjectReplacementCharacter);
    for (QTextCursor found = copy.find(object); !found.isNull(); found = copy.find(object, found))
        found.removeSelectedText();
    return copy.toHtml();
}

QTextCharFormat bold(QTextCharFormat format = DocumentBuilder::markedFormat())
{
    format.setFontWeight(QFont::Bold);
    return format;
}

QTextListFormat listFormat(QTextListFormat::Style style, int indent)
{
    QTextListFormat format;
    format.setStyle(style);
    format.setIndent(indent);
    return format;
}

// Lists of two depths and kinds, an item the nested list interrupts, an empty item, a line
// separator, a preformatted and an empty paragraph, and text in several formats.
void listsAndParagraphs(QTextDocument *document)
{
    QTextCursor cursor(document);
    QTextList *outer = cursor.createList(listFormat(QTextListFormat::ListDecimal, 1));
    cursor.insertText(QStringLiteral("one "), DocumentBuilder::markedFormat());
    cursor.insertText(QStringLiteral("bold"), bold());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.insertBlock();
    QTextList *inner = cursor.createList(listFormat(QTextListFormat::ListDisc, 2));
    cursor.insertText(QStringLiteral("deep"), DocumentBuilder::markedFormat());
    cursor.insertBlock();
    inner->add(cursor.block());
    cursor.insertText(QStringLiteral("er"));
    cursor.insertBlock();
    outer->add(cursor.block());
    cursor.insertText(QStringLiteral("three") + QChar(QChar::LineSeparator) + QStringLiteral("lines")
                      + QChar(QChar::ObjectReplacementCharacter));
    cursor.insertBlock();
    outer->add(cursor.block());
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("plain"), bold(QTextCharFormat()));
    QTextBlockFormat preformatted;
    preformatted.setNonBreakableLines(true);
    cursor.insertBlock(preformatted);
    cursor.insertText(QStringLiteral("pre"));
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertBlock();
    cursor.createList(listFormat(QTextListFormat::ListUpperRoman, 1));
    cursor.insertText(QStringLiteral("last"), DocumentBuilder::markedFormat());
}

// A document that begins with an empty paragraph, then a list whose first item holds only an object
// replacement character.
void emptyBeginnings(QTextDocument *document)
{
    QTextCursor cursor(document);
    cursor.insertBlock();
    QTextList *list = cursor.createList(listFormat(QTextListFormat::ListSquare, 1));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), bold());
    cursor.insertBlock();
    list->add(cursor.block());
    cursor.insertText(QStringLiteral("item"), bold());
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("after"));
}

} // namespace

class TestPassageDocument : public QObject
{
    Q_OBJECT

private slots:
    void everyStretchGivesTheToolkitsHtml_data();
    void everyStretchGivesTheToolkitsHtml();
    void longListsGiveTheToolkitsHtml();
};

void TestPassageDocument::everyStretchGivesTheToolkitsHtml_data()
{
    QTest::addColumn<std::function<void(QTextDocument *)>>("build");
    QTest::newRow("lists and paragraphs") << std::function<void(QTextDocument *)>(listsAndParagraphs);
    QTest::newRow("empty beginnings") << std::function<void(QTextDocument *)>(emptyBeginnings);
}

// Every stretch [from, to) of the document: at and inside paragraphs and items, from the start,
// to the end.
void TestPassageDocument::everyStretchGivesTheToolkitsHtml()
{
    QFETCH(std::function<void(QTextDocument *)>, build);
    QTextDocument document;
    QFont font(QStringLiteral("Serif"), 13);
    font.setItalic(true);
    document.setDefaultFont(font);
    build(&document);
    const int length = document.characterCount() - 1;
    for (int from = 0; from < length; ++from) {
        for (int to = from + 1; to <= length; ++to) {
            QTextCursor selection(&document);
            selection.setPosition(from);
            selection.setPosition(to, QTextCursor::KeepAnchor);
            PassageDocument passage(selection);
            QCOMPARE(passage.toPlainText(),
                     selection.selection().toPlainText().remove(QChar::ObjectReplacementCharacter));
            const QString html = passage.html();
            QVERIFY2(html == toolkitHtml(selection),
                     qPrintable(QStringLiteral("[%1, %2)").arg(from).arg(to)));
        }
    }
}

// Lists of many items, begun inside the first item and ended inside the last.
void TestPassageDocument::longListsGiveTheToolkitsHtml()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("before"));
    cursor.insertBlock();
    QTextList *outer = cursor.createList(listFormat(QTextListFormat::ListDecimal, 1));
    for (int i = 0; i < 400; ++i) {
        if (i > 0) {
            cursor.insertBlock();
            if (i % 7 == 3)
                cursor.createList(listFormat(QTextListFormat::ListCircle, 2));
            else
                outer->add(cursor.block());
        }
        cursor.insertText(QStringLiteral("item %1").arg(i), i % 2 ? bold() : DocumentBuilder::markedFormat());
    }
    QTextCursor selection(&document);
    selection.setPosition(document.begin().next().position() + 2);
    selection.setPosition(document.characterCount() - 3, QTextCursor::KeepAnchor);
    PassageDocument passage(selection);
    QVERIFY(passage.html() == toolkitHtml(selection));
}

QTEST_MAIN(TestPassageDocument)
#include "tst_passagedocument.moc"
