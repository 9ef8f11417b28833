#pragma once

#include "listitems.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocumentFragment>

#include <vector>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// A paragraph's formats and list, kept to be given back: joining paragraphs, or inserting
// paragraphs into one, can leave it with the formats and the list of another.
class ParagraphLook
{
public:
    ParagraphLook() = default;
    explicit ParagraphLook(const QTextBlock &block);

    // The paragraph at position gets these formats and this list again; a list that went with its
    // last item is made anew.
    void restore(QTextDocument *document, int position) const;
    bool isValid() const { return valid; }

private:
    QTextBlockFormat blockFormat;
    QTextCharFormat charFormat;
    ListItems::Home list;
    bool valid = false;
};

// The text of a range with its formats, kept so that it can be put back where it was taken
// from. Plain paragraphs are read straight off the document's fragments, which costs a fraction
// of a QTextDocumentFragment (that copies them into a document of its own, one format look-up
// each); a range with lists, frames or objects is kept as a fragment, which carries those.
class TextSnapshot
{
public:
    TextSnapshot() = default;
    TextSnapshot(QTextDocument *document, int from, int to);

    // Inserts the text at the cursor in one edit, the paragraphs it ended with the formats they
    // had: put back at the place it was taken from, the document is again what it was.
    void insert(QTextCursor &cursor) const;
    bool isEmpty() const;
    // Whether the text is kept as a fragment.
    bool keptAsFragment() const { return !fragment.isEmpty(); }
    // The paragraph the text was taken from, as it was.
    ParagraphLook firstParagraph;
    // Puts the paragraphs of the text, put back from `position` on, into the lists they were in:
    // a fragment inserted gives its list items lists of their own, which would number them anew.
    void restoreLists(QTextDocument *document, int position) const;

private:
    // A stretch of one paragraph's text, or a paragraph end with the formats of the paragraph it
    // begins.
    struct Piece
    {
        QString text;
        QTextCharFormat format;
        bool paragraphEnd = false;
        QTextFormat blockFormat; // of a paragraph end; an empty format costs no allocation
    };
    bool read(QTextDocument *document, int from, int to);

    std::vector<Piece> pieces;
    QTextDocumentFragment fragment;
    // Each paragraph of the range: the list it was in, an index into `lists`, or -1.
    std::vector<int> paragraphLists;
    std::vector<ListItems::Home> lists;
};
