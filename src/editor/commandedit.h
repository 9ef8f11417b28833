#pragma once

#include "nibcursor.h"
#include "textsnapshot.h"

#include <QClipboard>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocumentFragment>
#include <QUndoCommand>

class NibEdit;
class QMimeData;
class QTextCursor;
class QTextDocument;

// Replaces the editor's selection as a whole: cut to the clipboard, delete, paste over it, or
// replace it by a text. The removed text is kept with its formats, placeholders included, so
// undo puts back exactly what was there.
class CommandEdit : public QUndoCommand
{
public:
    enum Mode { Cut = 0, Paste = 1, Delete = 2, Replace = 3 };

    // text is the replacement text of Replace (an empty one makes the command a Delete). A Paste
    // reads the given clipboard: the X11 selection serves a middle click.
    CommandEdit(NibEdit *editor, int mode, const QString &text,
                QClipboard::Mode clipboardMode = QClipboard::Clipboard);
    // A Paste of the given data (text dropped on the editor) in place of the clipboard's. The
    // data is read here: it lives only as long as the drop.
    CommandEdit(NibEdit *editor, const QMimeData *data);
    // A Paste of a fragment already made of such data.
    CommandEdit(NibEdit *editor, const QTextDocumentFragment &fragment);
    // A Delete of range, which is not the selection (the word a word key deletes at the caret):
    // undo puts the text back with the caret at range.position, nothing selected.
    CommandEdit(NibEdit *editor, const SelectionRange &range);
    ~CommandEdit() override;

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    NibEdit *edit;
    int mode;
    SelectionRange selection;
    SelectionRange inserted; // lower end first
    QString text;
    TextSnapshot removed;
    bool removedHighlighted = false; // removed holds the shown selection's highlight colours
    QTextDocumentFragment pasted; // what every redo of a Paste inserts
    bool pasteRecorded = false; // pasted holds what the first redo inserted, maybe nothing
    QTextCharFormat format; // the replacement text's
    // The selection held a marked character or a placeholder, or only paragraph breaks inside a
    // passage.
    bool replacedMarked = false;
    // Decided by the first redo, so that every redo gives back the same text and marks: the
    // format plain pasted text takes, and whether the inserted text is marked.
    bool insertionDecided = false;
    QTextCharFormat pasteFormat;
    bool markInserted = false;
    // The paragraph the insertion lands in, as it was: inserting paragraphs can give it the
    // formats and the list of the inserted ones, which undo takes back.
    ParagraphLook landing;
    QTextCursor *cursor = nullptr; // the editor's working cursor while redo or undo runs
    QClipboard::Mode clipboardMode;
    bool dataGiven = false;
    QTextDocumentFragment given; // what a Paste of given data inserts
    bool caretOnlyAfterUndo = false; // undo selects nothing: the range was not the selection
    QString refusal; // why the given data was not taken (too complex to show), if so

    // Takes the item id off every character of [from, to): text the editor inserts is never part
    // of an encrypted passage.
    static void clearItemIds(QTextDocument *document, int from, int to);
    // What pasted or dropped data inserts: rich text when allowed and present, else plain text;
    // only what the file keeps (no table, no image) and nothing loaded from where it points.
    // HTML nested too deep gives nothing, and `refusal` says why.
    static QTextDocumentFragment fragmentFromMimeData(const QMimeData *data, bool rich,
                                                      const QTextDocument *into, QString *refusal = nullptr);
    // Whether the data may give the editor text, told without reading it through.
    static bool mayHoldText(const QMimeData *data, bool rich);
    // What a Paste from the clipboard (or the X11 selection) would insert into the editor.
    static QTextDocumentFragment clipboardFragment(NibEdit *editor, QClipboard::Mode mode,
                                                   QString *refusal = nullptr);

    // Whether p lies strictly inside a marked passage: between two marked characters of one
    // paragraph, neither of them a placeholder's.
    static bool insidePassage(QTextDocument *document, int p);

private:
    void removeSelection(const SelectionRange &range);
    // Puts the removed text back at the cursor, which stands at the selection's lower end.
    void restoreRemoved();
    // What the first redo decides for every redo, once the selection is gone and the cursor
    // stands at m: the pasted content, the formats and the mark of the inserted text.
    void decideInsertion(int m);
    // The format text typed at m would take: never a placeholder's, nor the highlight's.
    QTextCharFormat typedFormat(int m) const;
    // Inserts pasted at the cursor and sets inserted to what went in.
    void insertPasted(int m);
};
