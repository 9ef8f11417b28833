#pragma once

#include <QtGlobal>

class KeyStore;
class QTextCursor;
class QTextDocument;
class TextRun;

// Lays the encrypted placeholders of a run list out for the document's current width: each gets
// one space where its line wraps, measured on a scratch copy of the part of its paragraph that
// decides its line, and only placeholders whose text changes are written, in one edit block.
class PlaceholderLayout
{
public:
    // What one layout did: placeholders measured, placeholders kept as they were because their
    // paragraph used up the work allowed for it, scratch layouts made and the characters copied
    // into them.
    struct Work
    {
        int measured = 0;
        int kept = 0;
        int layouts = 0;
        qint64 characters = 0;
    };

    // editorLinesCurrent false: the document's own layout does not show its text as it stands
    // (inside an edit block), and only copies are laid out.
    static void relayout(QTextDocument *document, const TextRun *runs, KeyStore *store, QTextCursor &cursor,
                         Work &work, bool editorLinesCurrent = true);
};
