#pragma once

#include <QtGlobal>

class KeyStore;
class QTextCursor;
class QTextDocument;
class TextRun;

// Lays the encrypted placeholders of a run list out for the document's current width: each gets
// one space where its line wraps, judged on the editor's own layout of its paragraph, or where
// that cannot tell, on a scratch copy of the part of its paragraph that decides its line; only
// placeholders whose text changes are written.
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

    // Every placeholder is measured first; those whose text changes are then written in one edit
    // block, after which the editor lays out the paragraphs from the first changed to the last
    // once more (an edit of their own per paragraph would make the editor walk every later
    // paragraph each time). Call it outside an edit block, so that the editor's own layout of
    // each paragraph shows the text as it stands.
    // The paragraphs holding marked text keep their glyphs when they are next laid out, so that
    // the placeholders that replace that text are measured without shaping their lines again.
    static void keepGlyphsOfMarkedText(QTextDocument *document);
    // Every paragraph throws its glyphs away again after its next layout.
    static void releaseGlyphs(QTextDocument *document);

    static void relayout(QTextDocument *document, const TextRun *runs, KeyStore *store, QTextCursor &cursor,
                         Work &work);
};
