#include "commandedit.h"

#include "commandchar.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "listitems.h"
#include "nibedit.h"
#include "outsidehtml.h"
#include "textrun.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

int lowerEnd(const SelectionRange &range)
{
    return std::min(range.anchor, range.position);
}

bool isMarked(const QTextCharFormat &format)
{
    return EncryptMark::isEncryptionColour(format.background());
}

// The format of the character at p.
QTextCharFormat formatOfCharacter(QTextDocument *document, int p)
{
    QTextCursor c(document);
    c.setPosition(p);
    c.setPosition(p + 1, QTextCursor::KeepAnchor);
    return c.charFormat();
}

// Whether a character of [from, to) is marked or a placeholder's: text that takes their place is
// then marked, never saved in the clear.
bool holdsMarkedText(QTextDocument *document, int from, int to)
{
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < to && fragment.position() + fragment.length() > from
                && isMarked(fragment.charFormat()))
                return true;
        }
    }
    return false;
}

// Marked text that is no placeholder's.
bool isPassageText(const QTextCharFormat &format)
{
    return isMarked(format) && format.intProperty(EncryptItemIdProperty) == 0;
}

// Whether [from, to) holds paragraph breaks only, with marked text on either side, blank lines
// stepped over: a save encrypts the text on both sides as one passage across them, so what takes
// their place lies inside it.
bool breaksInsidePassage(QTextDocument *document, int from, int to)
{
    const QChar paragraphBreak(QChar::ParagraphSeparator);
    for (int p = from; p < to; ++p) {
        if (document->characterAt(p) != paragraphBreak)
            return false;
    }
    int before = from - 1;
    while (before >= 0 && document->characterAt(before) == paragraphBreak)
        --before;
    const int last = document->characterCount() - 1;
    int after = to;
    while (after < last && document->characterAt(after) == paragraphBreak)
        ++after;
    return before >= 0 && after < last && isPassageText(formatOfCharacter(document, before))
        && isPassageText(formatOfCharacter(document, after));
}

void setMarked(QTextCharFormat &format)
{
    format.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
}

} // namespace

QTextDocumentFragment CommandEdit::fragmentFromMimeData(const QMimeData *data, bool rich,
                                                        const QTextDocument *into, QString *refusal)
{
    if (refusal)
        refusal->clear();
    if (!data)
        return {};
    if (rich && data->hasHtml())
        return OutsideHtml::toFragment(data->html(), into->defaultFont(), refusal);
    if (data->hasText()) {
        // The file would keep a reference, not the text, where this character stands.
        QString text = data->text();
        text.remove(QChar::ObjectReplacementCharacter);
        return QTextDocumentFragment::fromPlainText(text);
    }
    return {};
}

bool CommandEdit::mayHoldText(const QMimeData *data, bool rich)
{
    return data && ((rich && data->hasHtml()) || (data->hasText() && !data->text().isEmpty()));
}

CommandEdit::CommandEdit(NibEdit *editor, int mode, const QString &text, QClipboard::Mode clipboardMode)
    : edit(editor)
    , mode(mode)
    , text(mode == Replace ? text : QString())
    , clipboardMode(clipboardMode)
{
    const bool ownSelection = edit->nibCursor.anchor != edit->nibCursor.position;
    selection = edit->selectionRange();
    if (!selection.isEmpty()) {
        // The text as it stands, in the highlight colours while the selection is painted: undo
        // puts it back exactly so, and the restored selection needs no painting. (A selection the
        // base editor still shows is kept as well, or undo could not put it back.) A selection
        // drawn over the text is drawn again after undo.
        removed = TextSnapshot(edit->document(), std::min(selection.anchor, selection.position),
                               std::max(selection.anchor, selection.position));
        removedHighlighted = ownSelection && !edit->nibCursor.rangeActive && !edit->nibCursor.overlaid;
        // The replacement takes the format of the first replaced character, whichever way the
        // selection was made, but never a placeholder's look: then that of the text after it.
        QTextDocument *document = edit->document();
        const int from = lowerEnd(selection);
        format = formatOfCharacter(document, from);
        if (format.intProperty(EncryptItemIdProperty) != 0)
            format = CommandChar::formatAfterPlaceholder(document, from);
        format.clearProperty(EncryptItemIdProperty);
        NibCursor::takeOutHighlight(format);
        const int to = std::max(selection.anchor, selection.position);
        replacedMarked = holdsMarkedText(document, from, to) || breaksInsidePassage(document, from, to);
    }
    if (this->mode == Replace) {
        if (this->text.isEmpty()) {
            this->mode = Delete;
        } else {
            const int m = lowerEnd(selection);
            inserted = {m, m + static_cast<int>(this->text.length())};
        }
    }
}

CommandEdit::CommandEdit(NibEdit *editor, const QMimeData *data)
    : CommandEdit(editor, Paste, QString())
{
    dataGiven = true;
    given = fragmentFromMimeData(data, edit->acceptRichText(), edit->document(), &refusal);
}

CommandEdit::CommandEdit(NibEdit *editor, const QTextDocumentFragment &fragment)
    : CommandEdit(editor, Paste, QString())
{
    dataGiven = true;
    given = fragment;
}

CommandEdit::CommandEdit(NibEdit *editor, const SelectionRange &range)
    : edit(editor)
    , mode(Delete)
    , selection(range)
    , removed(editor->document(), lowerEnd(range), std::max(range.anchor, range.position))
    , clipboardMode(QClipboard::Clipboard)
    , caretOnlyAfterUndo(true)
{
}

CommandEdit::~CommandEdit() = default;

int CommandEdit::id() const
{
    return 0x01000006;
}

bool CommandEdit::mergeWith(const QUndoCommand *)
{
    return false;
}

namespace {

// The spans of [from, to) whose fragments' formats satisfy the test, in document order.
template<typename Test>
std::vector<std::pair<int, int>> spansWhere(QTextDocument *document, int from, int to, Test test)
{
    std::vector<std::pair<int, int>> spans;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int a = std::max(from, fragment.position());
            const int b = std::min(to, fragment.position() + fragment.length());
            if (a < b && test(fragment.charFormat()))
                spans.emplace_back(a, b);
        }
    }
    return spans;
}

} // namespace

void CommandEdit::clearItemIds(QTextDocument *document, int from, int to)
{
    if (from >= to)
        return;
    const auto spans = spansWhere(document, from, to, [](const QTextCharFormat &format) {
        return format.hasProperty(EncryptItemIdProperty);
    });
    QTextCursor c(document);
    for (const auto &[a, b] : spans) {
        c.setPosition(a);
        c.setPosition(b, QTextCursor::KeepAnchor);
        QTextCharFormat plain = c.charFormat();
        plain.clearProperty(EncryptItemIdProperty);
        c.setCharFormat(plain);
    }
}

bool CommandEdit::insidePassage(QTextDocument *document, int p)
{
    const QTextBlock block = document->findBlock(p);
    if (p <= block.position() || p >= block.position() + block.length() - 1)
        return false;
    return isPassageText(formatOfCharacter(document, p - 1)) && isPassageText(formatOfCharacter(document, p));
}

void CommandEdit::removeSelection(const SelectionRange &range)
{
    // Cut copies the text: its highlight must be out first. Otherwise it goes with the text.
    cursor = mode == Cut ? edit->cursorForRange(range) : edit->nibCursor.cursorForRemoval(range);
    if (range.isEmpty())
        return;
    if (mode == Cut) {
        // The base editor's cut puts the text on the clipboard in the toolkit's formats.
        QTextEdit hidden;
        hidden.setTextCursor(*cursor);
        hidden.cut();
    } else {
        cursor->removeSelectedText();
    }
    cursor->setPosition(lowerEnd(range));
}

QTextCharFormat CommandEdit::typedFormat(int m) const
{
    QTextDocument *document = edit->document();
    // The editor's caret carries the format the user chose for typed text.
    QTextCursor caret = edit->textCursor();
    if (caret.hasSelection() || caret.position() != m) {
        caret = QTextCursor(document);
        caret.setPosition(m);
    }
    QTextCharFormat typed = caret.charFormat();
    if (typed.intProperty(EncryptItemIdProperty) != 0)
        typed = CommandChar::formatAfterPlaceholder(document, m);
    typed.clearProperty(EncryptItemIdProperty);
    NibCursor::takeOutHighlight(typed);
    return typed;
}

void CommandEdit::decideInsertion(int m)
{
    insertionDecided = true;
    QTextDocument *document = edit->document();
    // Where typing would mark text, and strictly inside a passage whatever the text's own format,
    // the inserted text is marked; in place of marked text too.
    const QTextCharFormat typed = typedFormat(m);
    markInserted = selection.isEmpty() ? isMarked(typed) || insidePassage(document, m) : replacedMarked;
    if (mode == Paste) {
        if (!pasteRecorded) {
            pasted = dataGiven ? given : clipboardFragment(edit, clipboardMode);
            pasteRecorded = true;
        }
        pasteFormat = typed;
    } else if (mode == Replace && markInserted) {
        setMarked(format);
    }
}

void CommandEdit::insertPasted(int m)
{
    QTextDocument *document = edit->document();
    const int before = document->characterCount();
    const ListItems::Landing landingList(document, m);
    if (!pasted.isEmpty()) {
        // Plain text takes the cursor's format, as typed text would.
        cursor->setCharFormat(pasteFormat);
        cursor->insertFragment(pasted);
    }
    inserted = {m, m + document->characterCount() - before};
    // The toolkit leaves pasted paragraphs out of the list item they go into: they join its list,
    // as typed ones do. Any other paragraph where a list still expects items is one of them, as
    // the file gives it back.
    landingList.join(document, inserted.anchor, inserted.position);
    ListItems::mend(document, inserted.anchor, inserted.position);
    // Rich text never carries an item id into the text.
    clearItemIds(document, inserted.anchor, inserted.position);
    // It must never be saved in the clear where it took a passage's place or went into one.
    if (markInserted)
        TextRun::markText(document, inserted.anchor, inserted.position);
}

QTextDocumentFragment CommandEdit::clipboardFragment(NibEdit *editor, QClipboard::Mode mode, QString *refusal)
{
    return fragmentFromMimeData(QGuiApplication::clipboard()->mimeData(mode), editor->acceptRichText(),
                                editor->document(), refusal);
}

void CommandEdit::redo()
{
    removeSelection(selection);
    const int m = lowerEnd(selection);
    int caret = m;
    if (mode == Paste || mode == Replace) {
        if (!insertionDecided)
            decideInsertion(m);
        landing = ParagraphLook(edit->document()->findBlock(m));
    }
    if (mode == Paste) {
        // Every redo inserts what the first one did, whatever the clipboard holds now.
        insertPasted(m);
        caret = inserted.position;
    } else if (mode == Replace) {
        cursor->setCharFormat(format);
        cursor->insertText(text);
        // A line break is one position, whatever characters spelled it.
        inserted.position = cursor->position();
        caret = inserted.position;
    }
    edit->setSelection({caret, caret}, true);
    cursor = nullptr;
}

void CommandEdit::restoreRemoved()
{
    QTextDocument *document = edit->document();
    const int m = lowerEnd(selection);
    const int before = document->characterCount();
    removed.insert(*cursor);
    // The copy of a whole list item's text begins with a paragraph of its own, which inserting
    // adds in front of the text: the paragraph the text was taken from still stands there.
    int extra = document->characterCount() - before - std::abs(selection.position - selection.anchor);
    QTextCursor c(document);
    c.setPosition(m);
    while (extra-- > 0 && document->characterAt(m) == QChar::ParagraphSeparator)
        c.deleteChar();
    // Inserting paragraphs can give the paragraph the text went back into another's formats.
    removed.firstParagraph.restore(document, m);
    removed.restoreLists(document, m);
}

void CommandEdit::undo()
{
    if (mode == Paste || mode == Replace) {
        removeSelection(inserted);
        landing.restore(edit->document(), inserted.anchor);
        if (!selection.isEmpty())
            restoreRemoved();
    } else {
        // Only the lower end still exists: the rest of the range went with the text.
        const int m = lowerEnd(selection);
        cursor = edit->cursorForRange({m, m});
        restoreRemoved();
    }
    if (caretOnlyAfterUndo)
        edit->setSelection({selection.position, selection.position}, true);
    else if (removedHighlighted)
        edit->adoptSelection(selection);
    else
        edit->setSelection(selection, true);
    cursor = nullptr;
}
