#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocumentFragment>

#include <vector>

class QTextCursor;
class QTextDocument;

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
    // Removing text from a paragraph's start through paragraph ends leaves the first paragraph
    // with the format of the last: the first one's is kept to be put back.
    QTextFormat firstBlockFormat;
    QTextDocumentFragment fragment;
};
