#include "commandedit.h"

#include "encryptitem.h"
#include "encryptmark.h"
#include "layoutbounds.h"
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

} // namespace

QTextDocumentFragment CommandEdit::fragmentFromMimeData(const QMimeData *data, bool rich,
                                                        const QTextDocument *into, QString *refusal)
{
    if (refusal)
        refusal->clear();
    if (!data)
        return {};
    if (rich && data->hasHtml()) {
        // Pasted again and again, a page's spacing must still stay within the document's bound.
        LayoutBounds spacing = LayoutBounds::of(*into);
        return OutsideHtml::toFragment(data->html(), &spacing, refusal);
    }
    if (data->hasText()) {
        // The file would keep a reference, not the text, where this character stands.
        QString text = data->text();
        text.remove(QChar::ObjectReplacementCharacter);
        if (!LayoutBounds::plainTextFits(text, refusal))
            return {};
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
        // Replacing text takes the format, and so the mark, of the first replaced character,
        // whichever way the selection was made.
        QTextCursor first(edit->document());
        first.setPosition(lowerEnd(range));
        first.setPosition(lowerEnd(range) + 1, QTextCursor::KeepAnchor);
        format = first.charFormat();
        format.clearProperty(EncryptItemIdProperty);
        NibCursor::takeOutHighlight(format);
        replacedMarked = EncryptMark::isEncryptionColour(format.background());
        cursor->removeSelectedText();
    }
    cursor->setPosition(lowerEnd(range));
}

void CommandEdit::pasteClipboard()
{
    QTextDocument *document = edit->document();
    const int m = lowerEnd(selection);
    const int before = document->characterCount();
    if (clipboardMode == QClipboard::Clipboard && !dataGiven) {
        // The base editor pastes at its own caret.
        QTextCursor caret = edit->textCursor();
        if (caret.hasSelection() || caret.position() != m) {
            caret.setPosition(m);
            edit->setTextCursor(caret);
        }
        edit->paste();
    } else {
        const QTextDocumentFragment fragment = dataGiven ? given : clipboardFragment(edit, clipboardMode);
        cursor = edit->cursorForRange({m, m});
        if (!fragment.isEmpty())
            cursor->insertFragment(fragment);
    }
    const int growth = document->characterCount() - before;
    inserted = {m, m + growth};
    // Text pasted next to a placeholder takes the placeholder's format, item id included.
    clearItemIds(document, inserted.anchor, inserted.position);
    // Pasted over marked text, it stays marked: it must never be saved in the clear.
    if (replacedMarked)
        TextRun::markText(document, inserted.anchor, inserted.position);
    cursor = edit->cursorForRange(inserted);
    pasted = cursor->selection();
    pasteRecorded = true;
}

QTextDocumentFragment CommandEdit::clipboardFragment(NibEdit *editor, QClipboard::Mode mode, QString *refusal)
{
    return fragmentFromMimeData(QGuiApplication::clipboard()->mimeData(mode), editor->acceptRichText(),
                                editor->document(), refusal);
}

void CommandEdit::redo()
{
    removeSelection(selection);
    int caret = lowerEnd(selection);
    if (mode == Paste) {
        if (!pasteRecorded) {
            pasteClipboard();
        } else if (!pasted.isEmpty()) {
            // Later redos insert what the first one pasted, whatever the clipboard holds now.
            cursor->insertFragment(pasted);
        }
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
}

void CommandEdit::undo()
{
    if (mode == Paste || mode == Replace) {
        removeSelection(inserted);
        if (!selection.isEmpty())
            restoreRemoved();
    } else {
        // Only the lower end still exists: the rest of the range went with the text.
        const int m = lowerEnd(selection);
        cursor = edit->cursorForRange({m, m});
        restoreRemoved();
    }
    if (removedHighlighted)
        edit->adoptSelection(selection);
    else
        edit->setSelection(selection, true);
    cursor = nullptr;
}
