#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextDocument;
class QTextFormat;

// What a document's layout can show. Beyond these bounds a file holds no text anyone wrote, and
// the toolkit's layout of it would take minutes or never end. The reader holds every file to them,
// and the writer writes no file that the reader would refuse.
class LayoutBounds
{
public:
    // A margin (a paragraph's or the page's) counts as at most 1000 points either way, more than a
    // page is tall; a few paragraphs spaced by 1500 points kept the layout from ever ending.
    static constexpr int maxMargin = 1000;
    // An indent counts as at most 100 levels (4000 pixels) either way.
    static constexpr int maxIndent = 100;
    // The spacing of all paragraphs together stays under 2,000,000 points (250,000 paragraphs
    // spaced as the example's): a layout taller than the toolkit's page of 8,388,607 pixels could
    // loop for ever where a large spacing crossed the page's end.
    static constexpr qint64 maxTotalSpacing = 2000000;
    // A paragraph changes its format at most 15,000 times: laid out in the editor, such a paragraph
    // of one-letter runs takes about a second here, and the cost grows with the square (30,000
    // took 3.5 s, 200,000 over a minute). Real text changes its format a few hundred times a
    // paragraph at most.
    static constexpr int maxParagraphRuns = 15000;
    // The toolkit's layout of a document without pages still breaks pages 8,388,607 pixels down,
    // and a line that crosses that point in one pass of the layout makes it start a new page for
    // ever. Tall lines reach it with little text (4,000 words at 1,638 points, or 8,500 lines
    // 1,000 pixels high), so no line may be taller than the largest type or line spacing real text
    // uses: at 200 points a line is about 310 pixels high, and 4,000 words of it stay under 6
    // million pixels even one letter to a line. Ordinary sizes still reach it with much more text
    // (80,000 short paragraphs at 72 points, or 400,000 words at 72 points in one paragraph): the
    // editor's layout (PagedLayout) gives its pages an end, so that such a line moves on.
    static constexpr int maxFontSize = 200; // points
    static constexpr int maxLineHeight = 300; // pixels, a line height set in pixels
    static constexpr int maxLineHeightPercent = 200; // a line height set in proportion to its text
    // Laying out a word wider than its line costs the square of its length (the toolkit measures
    // the rest of the word again for every line it breaks off): one of 100,000 characters took
    // 0.4 s here, 200,000 took 2.5 s. Two megabytes of words of 5,000 characters lay out in 1.7 s,
    // of ordinary words in 0.3 s; keys and tokens of a few thousand characters stay well inside.
    static constexpr int maxUnbrokenRun = 5000;
    // A placeholder stands for its passage, however long: it carries a place to break its line
    // after every 1,000 of its characters instead. A file holding a million asterisks took
    // minutes to open; with those places, two seconds.
    static constexpr int maxPlaceholderRun = 1000;
    // Every paragraph that pasted text or a passage brings costs 20 microseconds to make and lay
    // out: 50,000 take about a second, as many as the start tags outside HTML may hold.
    static constexpr int maxParagraphs = 50000;

    // A stored margin or indent within the bounds.
    static qreal margin(qint64 value);
    static int indent(qint64 value);
    // A stored point size within the bounds.
    static qreal fontSize(qint64 points);

    // A number property of a format kept within [low, high]; a value that is no number goes. True
    // when it changed.
    static bool clampProperty(QTextFormat &format, int property, double low, double high);
    // A character format whose point or pixel size, or a block format whose line height, lies
    // beyond the bounds, put within them; true when it changed.
    static bool boundCharFormat(QTextCharFormat &format);
    static bool boundLineHeight(QTextBlockFormat &format);

    // The longest stretch of the text without a place where a line may break (the spaces before
    // such a place take no room at a line's end, and do not count).
    static int longestUnbrokenRun(QStringView text);
    // The same for a paragraph of a document, where the placeholders of encrypted passages count
    // as places to break: they stand for their passage, however long it is.
    static int longestUnbrokenRun(const QTextBlock &block);
    // Whether no word of the paragraph is longer than the bound. A paragraph no longer than the bound
    // is not read: finding where lines may break costs more than the rest of a save or an open.
    static bool wordsFit(const QTextBlock &block);
    // The unbroken stretch of a paragraph's text that ends at `position` (or starts at it, with
    // `forward`), counted up to maxUnbrokenRun + 1 characters; placeholders end it.
    static int unbrokenRunAt(const QTextBlock &block, int position, bool forward);

    // Whether plain text (pasted, say) stays within the bounds as paragraphs of a document; when
    // not, `reason` says why.
    static bool plainTextFits(QStringView text, QString *reason);

    // Whether the text, put between an unbroken stretch of `before` characters and one of `after`,
    // would make a word longer than the bound.
    static bool joinsTooLongAWord(int before, QStringView text, int after);

    // Why text beyond these bounds is too complex to show, the same words on every road.
    static QString unbrokenRunReason();
    static QString paragraphsReason();

    // Bounds that have counted the spacing of the document's paragraphs already, so that what comes
    // into the document (decrypted passages, pasted text) shares the document's bound with them.
    static LayoutBounds of(const QTextDocument &document);

    // A paragraph begins, spaced by its top and bottom margins (within the bounds); false once the
    // document's spacing outgrows its bound.
    [[nodiscard]] bool startParagraph(qreal topMargin, qreal bottomMargin);
    // A row of the paragraph's text in the format that the row's code names; rows of one code in
    // a row are one run to the layout, and an image row adds none. False once the paragraph holds
    // too many runs.
    [[nodiscard]] bool addRow(qint64 code);

private:
    // The characters of [from, to) but the spaces that end it.
    static int wordLength(QStringView text, qsizetype from, qsizetype to);

    qint64 spacing = 0;
    int runs = 0;
    qint64 lastCode = 0;
};
