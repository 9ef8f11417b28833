#include "commandchar.h"

#include "encryptitem.h"
#include "nibedit.h"
#include "ownedchain.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The characters that open and close a frame or a table cell in a QTextDocument.
const QChar beginningOfFrame(0xfdd0);
const QChar endOfFrame(0xfdd1);

// Selects on c the one character (a whole grapheme: a surrogate pair, a letter with its
// combining marks) before or after the caret, lower end as anchor so that charFormat() is the
// format of that character. False at the document's edge and where the step would cross into or
// out of a table or frame: Backspace and Delete do nothing there.
bool selectUnit(QTextCursor &c, bool backward)
{
    QTextCursor unit = c;
    if (!unit.movePosition(backward ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter,
                           QTextCursor::KeepAnchor))
        return false;
    if (unit.hasComplexSelection())
        return false;
    const QString text = unit.selectedText();
    const int length = unit.selectionEnd() - unit.selectionStart();
    if (text.isEmpty() || text.length() != length || text.contains(beginningOfFrame)
        || text.contains(endOfFrame))
        return false;
    c.setPosition(unit.selectionStart());
    c.setPosition(unit.selectionEnd(), QTextCursor::KeepAnchor);
    return true;
}

// Widens the cursor's selection, which lies in one paragraph, to the edges of every placeholder it
// reaches into.
void widenToPlaceholders(NibEdit *edit, QTextCursor &c)
{
    QTextDocument *document = c.document();
    int from = c.selectionStart();
    int to = c.selectionEnd();
    const QTextBlock block = document->findBlock(from);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int a = std::max(from, fragment.position());
        if (a >= std::min(to, fragment.position() + fragment.length())
            || fragment.charFormat().intProperty(EncryptItemIdProperty) == 0)
            continue;
        // The placeholder that holds the character at a.
        QTextCursor run(document);
        run.setPosition(a + 1);
        edit->selectEncryptedRun(run);
        if (run.hasSelection() && run.selectionStart() <= a && a < run.selectionEnd()) {
            from = std::min(from, run.selectionStart());
            to = std::max(to, run.selectionEnd());
        }
    }
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
}

} // namespace

CommandChar::CharItem::CharItem(const QTextCursor &cursor, const QString *text, bool clearItemId)
    : format(cursor.charFormat())
    , text(text ? *text : cursor.selectedText())
{
    if (clearItemId)
        format.clearProperty(EncryptItemIdProperty);
}

CommandChar::CharItem::~CharItem()
{
    deleteChain(next);
}

void CommandChar::CharItem::remove(QTextCursor &cursor, bool backward)
{
    const int from = cursor.position();
    const int to = backward ? from - text.length() : from + text.length();
    if (to < 0 || to >= cursor.document()->characterCount())
        return;
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

CommandChar::EncryptChars::EncryptChars(const QTextCursor &cursor)
    : CharItem(cursor, nullptr, false)
{
}

QTextCharFormat CommandChar::formatAfterPlaceholder(QTextDocument *document, int position)
{
    // The first character from position on that is text: before a placeholder that is what follows
    // it. At the document's end there is none, and the text starts plain.
    for (QTextBlock block = document->findBlock(position); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() > position
                && fragment.charFormat().intProperty(EncryptItemIdProperty) == 0)
                return fragment.charFormat();
        }
    }
    return {};
}

CommandChar::CommandChar(NibEdit *editor, const QString *givenText, int kind)
    : edit(editor)
    , kind(kind)
{
    // "\r\n" makes one paragraph separator: count what the document will hold.
    QString normalised;
    if (givenText) {
        normalised = *givenText;
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    }
    const QString *text = givenText ? &normalised : nullptr;
    // The editor's cursor stands collapsed at the caret and carries the format for typed text
    // (moving it would drop that format).
    QTextCursor c = edit->textCursor();
    if (c.hasSelection())
        c.setPosition(c.position());
    start = end = c.position();
    const bool insertion = kind == Qt::Key_Return;
    if (!insertion) {
        const bool backward = kind == Qt::Key_Backspace;
        if (!selectUnit(c, backward))
            return;
        if (c.selectedText() == QString(QChar::ParagraphSeparator)) {
            // A paragraph break reads the format of the paragraph it begins: a placeholder there
            // is not the character the key takes.
            takeParagraphBreak(c);
        } else {
            // The whole placeholder goes, never a part of it: an asterisk with an accent or a
            // variation selector after it makes one character.
            widenToPlaceholders(edit, c);
            takePieces(c);
        }
        if (backward) {
            start = c.selectionEnd();
            end = c.selectionStart();
        } else {
            start = end = c.selectionStart();
        }
        return;
    }
    if (!text || text->isEmpty())
        return;
    end = start + text->length();
    wordBreak = text->at(0).isSpace();
    // Typed next to a placeholder, the text takes the format of what follows it. No typed text
    // may carry an item id: it would be saved as a placeholder and lost.
    if (c.charFormat().intProperty(EncryptItemIdProperty) != 0)
        c.setCharFormat(formatAfterPlaceholder(edit->document(), start));
    items = lastItem = new CharItem(c, text, true);
}

void CommandChar::takeParagraphBreak(const QTextCursor &c)
{
    QTextDocument *document = c.document();
    items = lastItem = new CharItem(c, nullptr, false);
    const QTextBlock following = document->findBlock(c.selectionEnd());
    items->separator = true;
    items->blockFormat = following.blockFormat();
    items->blockFormat.setObjectIndex(-1);
    items->blockCharFormat = following.charFormat();
    items->blockList = ListItems::Home(following.textList());
    items->endedParagraph = std::make_unique<ParagraphLook>(document->findBlock(c.selectionStart()));
}

void CommandChar::takePieces(const QTextCursor &c)
{
    // One piece per fragment: a letter and the joiner or accent after it can differ in marking
    // and look, and undo gives each its own format back. The characters lie in one paragraph.
    QTextDocument *document = c.document();
    const int from = c.selectionStart();
    const int to = c.selectionEnd();
    const QTextBlock block = document->findBlock(from);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int a = std::max(from, fragment.position());
        const int b = std::min(to, fragment.position() + fragment.length());
        if (a >= b)
            continue;
        QTextCursor piece(document);
        piece.setPosition(a);
        piece.setPosition(b, QTextCursor::KeepAnchor);
        CharItem *item = fragment.charFormat().intProperty(EncryptItemIdProperty) != 0
            ? new EncryptChars(piece)
            : new CharItem(piece, nullptr, false);
        joinItems(item, true);
    }
}

CommandChar::~CommandChar()
{
    delete items;
}

int CommandChar::id() const
{
    return kind;
}

void CommandChar::joinItems(CharItem *other, bool append)
{
    if (!other)
        return;
    CharItem *otherLast = other;
    while (otherLast->next)
        otherLast = otherLast->next;
    if (!items) {
        items = other;
        lastItem = otherLast;
    } else if (append) {
        lastItem->next = other;
        lastItem = otherLast;
    } else {
        otherLast->next = items;
        items = other;
    }
}

void CommandChar::insertItems(const CharItem *list, QTextCursor &cursor)
{
    for (const CharItem *piece = list; piece; piece = piece->next) {
        if (piece->separator) {
            const int at = cursor.position();
            cursor.insertBlock(piece->blockFormat, piece->blockCharFormat);
            piece->blockList.take(cursor.block());
            if (piece->endedParagraph)
                piece->endedParagraph->restore(cursor.document(), at);
        } else
            cursor.insertText(piece->text, piece->format);
    }
}

void CommandChar::redo()
{
    if (!items)
        return;
    QTextCursor *c = edit->cursorForRange({start, start});
    int caret = start;
    if (kind == Qt::Key_Return) {
        insertItems(items, *c);
        caret = end;
    } else {
        const bool backward = kind == Qt::Key_Backspace;
        for (CharItem *piece = items; piece; piece = piece->next)
            piece->remove(*c, backward);
        caret = backward ? end : start;
    }
    edit->setSelection({caret, caret}, true);
}

void CommandChar::undo()
{
    if (!items)
        return;
    const int at = kind == Qt::Key_Backspace ? end : start;
    QTextCursor *c = edit->cursorForRange({at, at});
    if (kind == Qt::Key_Return) {
        c->setPosition(end, QTextCursor::KeepAnchor);
        c->removeSelectedText();
    } else {
        insertItems(items, *c);
    }
    edit->setSelection({start, start}, true);
    if (kind == Qt::Key_Return) {
        // The next typed text looks like the text that was taken out.
        QTextCursor current = edit->textCursor();
        current.setCharFormat(items->format);
        edit->setTextCursor(current);
    }
}

bool CommandChar::mergeWith(const QUndoCommand *other)
{
    if (!other || other->id() != id())
        return false;
    const auto *next = static_cast<const CommandChar *>(other);
    if (next->start != end || !items || !next->items)
        return false;
    if (kind == Qt::Key_Return) {
        // A word typed after white space starts a command of its own.
        if (wordBreak && !next->wordBreak)
            return false;
        wordBreak = next->wordBreak;
    }
    // The stack deletes the merged command at once: its pieces now belong to this one.
    auto *donor = const_cast<CommandChar *>(next);
    CharItem *taken = donor->items;
    donor->items = donor->lastItem = nullptr;
    joinItems(taken, kind != Qt::Key_Backspace);
    end = next->end;
    return true;
}
