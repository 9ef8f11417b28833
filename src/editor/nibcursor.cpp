#include "nibcursor.h"

#include "document.h"
#include "encryptitem.h"
#include "keystore.h"
#include "nibedit.h"
#include "textrun.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>

NibCursor::NibCursor(NibEdit *edit)
{
    editor = edit;
}

NibCursor::~NibCursor() = default;

Document *NibCursor::editorDocument() const
{
    return editor ? editor->documentWrapper : nullptr;
}

QTextCursor &NibCursor::workingCursor()
{
    if (cursor.isNull() || cursor.document() != editor->document())
        cursor = editor->textCursor();
    return cursor;
}

void NibCursor::paintHighlight(bool highlighted)
{
    // One edit block: the document is laid out once, not once per run.
    QTextCursor &c = workingCursor();
    c.beginEditBlock();
    runs->paintHighlight(c, highlighted);
    c.endEditBlock();
}

void NibCursor::reset()
{
    // Refused while a read lock is held; the stale list then stays until the next reset.
    dropRuns();
    anchor = position = -1;
    rangeActive = false;
    cursor.clearSelection();
}

bool NibCursor::setAnchor(int p)
{
    if (!guard.tryLock())
        return false;
    if (!lockRuns()) {
        guard.unlock();
        return false;
    }
    if (anchor != position)
        paintHighlight(false);
    cursor = editor->textCursor();
    if (p == -1)
        p = cursor.anchor();
    runs->setAnchor(p, anchor);
    unlockRuns();
    anchor = position = p;
    if (cursor.anchor() != p) {
        cursor.setPosition(p);
        editor->setTextCursor(cursor);
    }
    guard.unlock();
    return true;
}

void NibCursor::extendHighlight(int &p, int previous, bool noSkip)
{
    QTextCursor &c = workingCursor();
    bool editing = false;
    auto paint = [&](bool highlighted, const EncryptMark &mark, int from, int to) {
        if (!editing) {
            // Painting many runs in one edit block lays the document out once.
            c.beginEditBlock();
            editing = true;
        }
        TextRun::paintBackground(c, mark.backgroundColour(highlighted), from, to);
    };
    for (TextRun *run = runs; run; run = run->next) {
        int q = p;
        if (run->clampPosition(q, previous, noSkip))
            p = q;
        const int a = run->highlightAnchor;
        const int e = run->highlightEnd;
        if (a == -1) // never anchored: nothing of it is shown
            continue;
        run->highlightEnd = q;
        if (e == -1) {
            if (q != a)
                paint(true, run->mark, a, q);
            continue;
        }
        if (q == e)
            continue;
        const bool sameSide = (e >= a && q >= a) || (e <= a && q <= a);
        if (sameSide) {
            // Growing paints the added part, shrinking restores the part that left.
            const bool grows = std::abs(q - a) > std::abs(e - a);
            paint(grows, run->mark, e, q);
        } else {
            paint(false, run->mark, e, a);
            paint(true, run->mark, a, q);
        }
    }
    if (editing)
        c.endEditBlock();
}

void NibCursor::extendSelection(int p, bool noSkip)
{
    if (p == position)
        return;
    if (!guard.tryLock())
        return;
    if (lockRuns()) {
        extendHighlight(p, position, noSkip);
        unlockRuns();
    }
    QTextCursor &c = workingCursor();
    c.setPosition(p);
    editor->setTextCursor(c);
    position = p;
    guard.unlock();
}

void NibCursor::setSelection(const SelectionRange &range, bool reset)
{
    if (reset)
        this->reset();
    if (!range.isEmpty()) {
        setAnchor(range.anchor);
        extendSelection(range.position, false);
    } else {
        anchor = position = range.anchor;
        const QTextCursor current = editor->textCursor();
        if (current.anchor() != range.anchor) {
            cursor = current;
            cursor.setPosition(range.anchor);
            editor->setTextCursor(cursor);
        }
    }
    rangeActive = false;
}

SelectionRange NibCursor::selectionRange(QTextDocumentFragment *fragmentOut, QString *textOut)
{
    if (anchor == position) {
        const QTextCursor current = editor->textCursor();
        return {current.anchor(), current.position()};
    }
    const SelectionRange range {anchor, position};
    if (!fragmentOut && !textOut)
        return range;
    cursorForRange(range);
    if (fragmentOut)
        *fragmentOut = cursor.selection();
    if (textOut)
        *textOut = cursor.selectedText();
    setSelection(range, false);
    return range;
}

QTextCursor *NibCursor::cursorForRange(const SelectionRange &range)
{
    cursor = editor->textCursor();
    if (!rangeActive) {
        rangeActive = true;
        if (anchor != position && lockRuns()) {
            paintHighlight(false);
            unlockRuns();
        }
    }
    cursor.setPosition(range.anchor);
    if (range.position != range.anchor)
        cursor.setPosition(range.position, QTextCursor::KeepAnchor);
    return &cursor;
}

void NibCursor::copy()
{
    if (anchor == position)
        return;
    if (!lockRuns())
        return;
    paintHighlight(false);
    QTextCursor &c = workingCursor();
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    {
        // The toolkit's own clipboard formats, made from a cursor without highlight colours.
        QTextEdit hidden;
        hidden.setTextCursor(c);
        hidden.copy();
    }
    paintHighlight(true);
    unlockRuns();
}

int NibCursor::runFlags()
{
    if (!runs)
        setAnchor(-1);
    int flags = 0;
    if (lockRuns()) {
        runs->collectFlags(flags);
        unlockRuns();
    }
    return flags;
}

bool NibCursor::hasMarkedText()
{
    return runFlags() & Marked;
}

bool NibCursor::selectionHasEncrypted()
{
    return runFlags() & SelectedEncrypted;
}

void NibCursor::selectEncryptedRun(QTextCursor &target)
{
    if (!runs)
        setAnchor(-1);
    if (lockRuns()) {
        runs->selectEncryptedAt(target, target.position());
        unlockRuns();
    }
}

void NibCursor::keepOutOfPlaceholders(int &from, int &to)
{
    if (!runs)
        setAnchor(-1);
    if (!lockRuns())
        return;
    for (const TextRun *run = runs; run && run->start < to; run = run->next) {
        if (run->state != Encrypted || run->end <= from)
            continue;
        if (run->start <= from)
            from = run->end;
        else
            to = run->start;
    }
    to = std::max(from, to);
    unlockRuns();
}

void NibCursor::selectionCharFormat(QTextFormat &format)
{
    if (position == -1 || position >= anchor)
        return;
    QTextCursor current = editor->textCursor();
    current.movePosition(QTextCursor::NextCharacter);
    format = current.charFormat();
}

void NibCursor::refreshPlaceholders()
{
    if (rangeActive)
        return;
    if (!runs)
        setAnchor(-1);
    if (!lockRuns())
        return;
    const SelectionRange range = selectionRange();
    cursorForRange(range);
    relayoutPlaceholders();
    unlockRuns();
    setSelection(range, true);
}

bool NibCursor::decrypt(QString *error, int state, bool *changed)
{
    if (changed)
        *changed = false;
    if (!runs)
        setAnchor(-1);
    if (!lockRuns())
        return false;
    // A run whose passage is put back loses its item id.
    auto itemRuns = [this] {
        int count = 0;
        for (const TextRun *run = runs; run; run = run->next)
            count += run->itemId != 0;
        return count;
    };
    const int before = itemRuns();
    // The passages put back differ in length from their placeholders: no highlight position
    // survives, so the highlight goes out first and the list is dropped afterwards.
    if (anchor != position)
        paintHighlight(false);
    // Putting the passages back measures no layout: one edit block lays the text out once.
    QTextCursor &c = workingCursor();
    c.beginEditBlock();
    const bool ok = runs->decryptRuns(c, error, state);
    c.endEditBlock();
    if (changed)
        *changed = itemRuns() != before;
    unlockRuns();
    const int caret = editor->textCursor().position();
    setSelection({caret, caret}, true);
    setAnchor(caret);
    return ok;
}

void NibCursor::relayoutPlaceholders()
{
    const Document *shown = editorDocument();
    KeyStore *store = shown ? shown->keyStore : currentKeyStore;
    PlaceholderLayout::relayout(editor->document(), runs, store, workingCursor(), placeholderWork);
}
