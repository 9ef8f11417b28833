#pragma once

#include "listitems.h"
#include "textsnapshot.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QUndoCommand>

#include <memory>

class NibEdit;
class QTextCursor;
class QTextDocument;

// One key press at the caret without a selection: typed text, Backspace or Delete. A deletion
// that meets a placeholder takes the whole placeholder. Insertions merge word by word,
// deletions as long as they continue at the same place.
class CommandChar : public QUndoCommand
{
public:
    // One piece of text with its format; the pieces of a command form a list in document order.
    class CharItem
    {
    public:
        // The text is the given one, or the cursor's selected text when none is given.
        CharItem(const QTextCursor &cursor, const QString *text, bool clearItemId);
        // Frees the rest of the list too.
        virtual ~CharItem();
        CharItem(const CharItem &) = delete;
        CharItem &operator=(const CharItem &) = delete;

        // Removes exactly this piece's characters before (backward) or after the cursor.
        virtual void remove(QTextCursor &cursor, bool backward);

        QTextCharFormat format;
        QString text;
        CharItem *next = nullptr; // owned
        // A removed paragraph separator: the format of the paragraph it began, which the join
        // dropped and undo gives back.
        bool separator = false;
        QTextBlockFormat blockFormat;
        QTextCharFormat blockCharFormat;
        // Its list, which the format cannot name: that list may have gone since.
        ListItems::Home blockList;
        // The paragraph it ended, which a join can leave with the other's formats and list.
        std::unique_ptr<ParagraphLook> endedParagraph;
    };

    // A whole placeholder, taken from the cursor's selection; its format keeps the item id.
    class EncryptChars : public CharItem
    {
    public:
        explicit EncryptChars(const QTextCursor &cursor);
    };

    // kind is Qt::Key_Return for every insertion (text given), Qt::Key_Backspace or Qt::Key_Delete.
    CommandChar(NibEdit *editor, const QString *text, int kind);
    // The format text typed at position takes when a placeholder stands next to it: that of the
    // first character from position on that belongs to no placeholder, never the placeholder's; at
    // the document's end an empty one (the document's font).
    static QTextCharFormat formatAfterPlaceholder(QTextDocument *document, int position);
    ~CommandChar() override;

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    // False when the key found nothing to delete (the document's edge, a table cell's edge).
    bool hasItems() const { return items != nullptr; }

    // Attaches the single piece other after the last piece or in front of the first.
    void joinItems(CharItem *other, bool append);
    static void insertItems(const CharItem *list, QTextCursor &cursor);

    NibEdit *edit;
    int start = 0;
    int end = 0;
    int kind;
    bool wordBreak = false;
    CharItem *items = nullptr; // owned
    CharItem *lastItem = nullptr; // the list's tail, so that appending does not walk it

private:
    // What a deletion takes: the paragraph break the cursor selects, or its characters, one
    // piece per format.
    void takeParagraphBreak(const QTextCursor &c);
    void takePieces(const QTextCursor &c);
};
