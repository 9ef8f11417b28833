#pragma once

#include <QtGlobal>

class QTextDocument;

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

    // A stored margin or indent within the bounds.
    static qreal margin(qint64 value);
    static int indent(qint64 value);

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
    qint64 spacing = 0;
    int runs = 0;
    qint64 lastCode = 0;
};
