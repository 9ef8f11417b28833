#include "nibcursor.h"

#include "document.h"
#include "encryptitem.h"
#include "keystore.h"
#include "nibedit.h"
#include "ownedchain.h"
#include "textrun.h"

#include <QBrush>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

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
    if (overlaid) {
        if (highlighted)
            updateOverlay();
        else
            clearOverlay();
        return;
    }
    // One edit block: the document is laid out once, not once per run.
    QTextCursor &c = workingCursor();
    keepingRuns = true;
    c.beginEditBlock();
    runs->paintHighlight(c, highlighted);
    c.endEditBlock();
    keepingRuns = false;
}

void NibCursor::reset()
{
    // Refused while a read lock is held; the stale list then stays until the next reset.
    if (dropRuns())
        pending = PendingChange();
    runsAnchored = false;
    anchor = position = -1;
    rangeActive = false;
    cursor.clearSelection();
    endOverlay();
}

void NibCursor::forgetSelection()
{
    updateRuns();
    runsAnchored = false;
    anchor = position = -1;
    rangeActive = false;
    cursor.clearSelection();
    endOverlay();
}

void NibCursor::noteChange(int from, int removed, int added)
{
    if (keepingRuns || !runs)
        return;
    if (!pending.any) {
        pending = {true, from, from + removed, from + added};
        return;
    }
    pending.from = std::min(pending.from, from);
    if (from + removed > pending.documentTo) {
        pending.listTo += from + removed - pending.documentTo;
        pending.documentTo = from + added;
    } else {
        pending.documentTo += added - removed;
    }
}

void NibCursor::updateRuns()
{
    QTextDocument *document = editor->document();
    if (document != trackedDocument) {
        QObject::disconnect(changeConnection);
        trackedDocument = document;
        changeConnection = QObject::connect(document, &QTextDocument::contentsChange, editor,
                                            [this](int from, int removed, int added) {
                                                noteChange(from, removed, added);
                                            });
        trackedList = nullptr;
    }
    if (!runs) {
        pending = PendingChange();
        return;
    }
    // The holder of a read lock works on the list as it is.
    if (readLockDepth() > 0)
        return;
    if (runs != trackedList) {
        if (dropRuns())
            pending = PendingChange();
        return;
    }
    if (!pending.any)
        return;
    if (!rebuildChangedParagraphs())
        dropRuns();
    pending = PendingChange();
    trackedList = runs;
}

void NibCursor::renewRuns()
{
    if (readLockDepth() == 0 && dropRuns()) {
        pending = PendingChange();
        runsAnchored = false;
    }
}

bool NibCursor::lockList()
{
    updateRuns();
    const bool building = !runs;
    if (!lockRuns())
        return false;
    if (building) {
        trackedList = runs;
        listLength = editor->document()->characterCount() - 1;
        // Every character a paragraph break: the list is one run over them, which no paragraph
        // of text would make.
        emptyParagraphsOnly = editor->document()->characterCount() == editor->document()->blockCount();
        pending = PendingChange();
        runsAnchored = false;
    }
    return true;
}

void NibCursor::anchorRuns(TextRun *from, const TextRun *last)
{
    if (!runsAnchored || anchor == -1)
        return;
    for (TextRun *run = from; run; run = run->next) {
        run->highlightAnchor = std::max(run->start, std::min(anchor, run->end));
        run->highlightEnd = std::max(run->start, std::min(position, run->end));
        if (run == last)
            break;
    }
}

bool NibCursor::rebuildChangedParagraphs()
{
    QTextDocument *document = editor->document();
    const Document *shown = editorDocument();
    // Tables are passed over by the runs: their paragraphs are not followed one by one. A list
    // over empty paragraphs only is built anew as cheaply.
    if (!shown || !document->rootFrame()->childFrames().isEmpty() || emptyParagraphsOnly)
        return false;
    const int length = document->characterCount() - 1;
    const int delta = pending.documentTo - pending.listTo;
    if (length - listLength != delta)
        return false;
    const QTextBlock first = document->findBlock(std::clamp(pending.from, 0, length));
    const QTextBlock last = document->findBlock(std::clamp(pending.documentTo, 0, length));
    if (!first.isValid() || !last.isValid())
        return false;
    const int regionStart = first.position();
    const int regionEnd = last.position() + last.length(); // where the next paragraph starts
    // Most of the text changed: building the whole list is as quick.
    if (regionEnd - regionStart > length / 2 + 1)
        return false;
    const int suffixStart = regionEnd - delta; // in the list's positions

    // A run reaching over an edge of the region is cut there; an item's run never is.
    auto cutAt = [](TextRun *run, int at) {
        auto *rest = new TextRun(run, at);
        rest->next = run->next;
        run->next = rest;
        run->end = at;
        return rest;
    };
    TextRun *prefixLast = nullptr;
    TextRun *run = runs;
    while (run && run->end <= regionStart) {
        prefixLast = run;
        run = run->next;
    }
    // A run ends and starts with text, as a full build makes it: the paragraph breaks at a cut
    // belong to no run until a run merges over them.
    const auto isBreak = [document](int p) { return document->characterAt(p) == QChar::ParagraphSeparator; };
    if (run && run->start < regionStart) {
        if (run->itemId != 0)
            return false;
        prefixLast = run;
        run = cutAt(run, regionStart);
        int textEnd = regionStart;
        while (textEnd > prefixLast->start && isBreak(textEnd - 1))
            --textEnd;
        if (textEnd > prefixLast->start)
            prefixLast->end = textEnd;
    }
    while (run && run->end <= suffixStart)
        run = run->next;
    if (run && run->start < suffixStart) {
        if (run->itemId != 0)
            return false;
        run = cutAt(run, suffixStart);
        // In the list's positions; the text there now stands delta further on.
        int textStart = suffixStart;
        while (textStart < run->end && isBreak(textStart + delta))
            ++textStart;
        if (textStart < run->end)
            run->start = textStart;
    }
    TextRun *suffix = run;

    // Out with the runs of the region.
    TextRun *old = prefixLast ? prefixLast->next : runs;
    if (prefixLast)
        prefixLast->next = nullptr;
    else
        runs = nullptr;
    if (old != suffix) {
        TextRun *lastOld = old;
        while (lastOld->next != suffix)
            lastOld = lastOld->next;
        lastOld->next = nullptr;
        deleteChain(old);
    }

    // In with the runs of its paragraphs, merged with their neighbours as a full build merges.
    currentKeyStore = shown->keyStore;
    TextRun *tail = prefixLast;
    auto add = [&](TextRun *added) {
        if (!tail)
            runs = tail = added;
        else
            tail = tail->append(added);
    };
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                add(new TextRun(fragment));
        }
        if (block == last)
            break;
    }
    for (TextRun *moved = suffix; moved; moved = moved->next) {
        moved->start += delta;
        moved->end += delta;
        if (moved->highlightAnchor != -1)
            moved->highlightAnchor += delta;
        if (moved->highlightEnd != -1)
            moved->highlightEnd += delta;
    }
    if (suffix) {
        TextRun *rest = suffix->next;
        suffix->next = nullptr;
        add(suffix);
        tail->next = rest;
    }
    if (!runs)
        return false;
    anchorRuns(prefixLast ? prefixLast : runs, tail);
    listLength = length;
    return true;
}

bool NibCursor::insidePlaceholder(int p) const
{
    const QTextBlock block = editor->document()->findBlock(p);
    if (!block.isValid() || p <= block.position())
        return false;
    int before = 0;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(p - 1))
            before = fragment.charFormat().intProperty(EncryptItemIdProperty);
        if (fragment.contains(p))
            return before != 0 && fragment.charFormat().intProperty(EncryptItemIdProperty) == before;
    }
    return false;
}

bool NibCursor::setAnchor(int p)
{
    if (!guard.tryLock())
        return false;
    if (!lockList()) {
        guard.unlock();
        return false;
    }
    if (anchor != position)
        paintHighlight(false);
    endOverlay();
    cursor = editor->textCursor();
    if (p == -1)
        p = cursor.anchor();
    // Outside every placeholder no run moves the anchor: the runs' highlight fields are set when
    // the selection is first extended, so a caret step walks no list.
    if (insidePlaceholder(p)) {
        runs->setAnchor(p, anchor);
        runsAnchored = true;
    } else {
        runsAnchored = false;
    }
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
        if (overlaid)
            return;
        if (!editing) {
            // Painting many runs in one edit block lays the document out once.
            keepingRuns = true;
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
    if (editing) {
        c.endEditBlock();
        keepingRuns = false;
    }
}

void NibCursor::extendSelection(int p, bool noSkip)
{
    if (p == position)
        return;
    if (!guard.tryLock())
        return;
    if (lockList()) {
        if (!runsAnchored && anchor != -1) {
            int a = anchor;
            runs->setAnchor(a, a);
            runsAnchored = true;
        }
        if (!overlaid && anchor != -1) {
            // The characters whose highlight the step would change.
            const bool sameSide = (position >= anchor && p >= anchor) || (position <= anchor && p <= anchor);
            const qint64 changed = sameSide ? std::abs(qint64(p) - position)
                                            : std::abs(qint64(position) - anchor) + std::abs(qint64(p) - anchor);
            if (changed > paintLimit) {
                if (anchor != position)
                    paintHighlight(false);
                overlaid = true;
            }
        }
        extendHighlight(p, position, noSkip);
        unlockRuns();
    }
    QTextCursor &c = workingCursor();
    c.setPosition(p);
    editor->setTextCursor(c);
    position = p;
    if (overlaid)
        updateOverlay();
    guard.unlock();
}

void NibCursor::setSelection(const SelectionRange &range, bool reset)
{
    if (reset)
        forgetSelection();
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

void NibCursor::adoptSelection(const SelectionRange &range)
{
    forgetSelection();
    if (range.isEmpty() || !guard.tryLock()) {
        setSelection(range, false);
        return;
    }
    if (!lockList()) {
        guard.unlock();
        setSelection(range, false);
        return;
    }
    anchor = range.anchor;
    position = range.position;
    runsAnchored = true;
    anchorRuns(runs, nullptr);
    unlockRuns();
    QTextCursor &c = workingCursor();
    c.setPosition(position);
    editor->setTextCursor(c);
    guard.unlock();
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
    // Read from the highlighted text, the highlight taken out of the copy only: painting it out
    // of the editor's text and back in would lay the range out twice.
    QTextCursor c(editor->document());
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    if (fragmentOut)
        *fragmentOut = withoutHighlight(c.selection());
    if (textOut)
        *textOut = c.selectedText();
    return range;
}

void NibCursor::takeOutHighlight(QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::BackgroundBrush))
        return;
    const QRgb rgb = format.background().color().rgb() & 0xffffff;
    const EncryptMark mark(format.background());
    if (format.background().style() != Qt::NoBrush && rgb == (mark.backgroundColour(true).rgb() & 0xffffff))
        format.setBackground(QBrush(mark.backgroundColour(false), Qt::SolidPattern));
}

QTextDocumentFragment NibCursor::withoutHighlight(const QTextDocumentFragment &fragment)
{
    QTextDocument copy;
    QTextCursor c(&copy);
    c.insertFragment(fragment);
    // The spans in highlight colours, found first: changing formats while walking the
    // fragments would split them under the walk.
    std::vector<std::pair<int, int>> spans;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            QTextCharFormat format = piece.charFormat();
            const QBrush before = format.background();
            takeOutHighlight(format);
            if (format.background() != before)
                spans.emplace_back(piece.position(), piece.position() + piece.length());
        }
    }
    if (spans.empty())
        return fragment;
    for (const auto &[from, to] : spans) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat format = c.charFormat();
        takeOutHighlight(format);
        QTextCharFormat background;
        background.setBackground(format.background());
        c.mergeCharFormat(background);
    }
    return QTextDocumentFragment(&copy);
}

QTextCursor *NibCursor::cursorForRemoval(const SelectionRange &range)
{
    const bool shown = !rangeActive && anchor != position
        && std::min(anchor, position) == std::min(range.anchor, range.position)
        && std::max(anchor, position) == std::max(range.anchor, range.position);
    if (!shown)
        return cursorForRange(range);
    // The highlight leaves the text with the range.
    rangeActive = true;
    clearOverlay();
    cursor = editor->textCursor();
    cursor.setPosition(range.anchor);
    cursor.setPosition(range.position, QTextCursor::KeepAnchor);
    return &cursor;
}

QTextCursor *NibCursor::cursorForRange(const SelectionRange &range)
{
    cursor = editor->textCursor();
    if (!rangeActive) {
        rangeActive = true;
        if (anchor != position && lockList()) {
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
    if (!lockList())
        return;
    // A selection drawn over the text has no colours in it to take out.
    if (!overlaid)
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
    if (!overlaid)
        paintHighlight(true);
    unlockRuns();
}

int NibCursor::runFlags()
{
    if (!runs || anchor == -1)
        setAnchor(-1);
    int flags = 0;
    if (lockList()) {
        runs->collectFlags(flags);
        // Runs never anchored hold no selection, whatever their fields say.
        if (!runsAnchored)
            flags &= ~SelectedEncrypted;
        unlockRuns();
    }
    return flags;
}

int NibCursor::textStates()
{
    int states = 0;
    if (!lockList())
        return states;
    // Unmarked text between them is merged into few runs, and the walk ends once both are found.
    for (const TextRun *run = runs; run && states != (Marked | Encrypted); run = run->next)
        states |= run->state & (Marked | Encrypted);
    unlockRuns();
    return states;
}

bool NibCursor::hasMarkedText()
{
    return textStates() & Marked;
}

bool NibCursor::selectionHasEncrypted()
{
    return runFlags() & SelectedEncrypted;
}

void NibCursor::selectEncryptedRun(QTextCursor &target)
{
    if (!runs)
        setAnchor(-1);
    if (lockList()) {
        runs->selectEncryptedAt(target, target.position());
        unlockRuns();
    }
}

void NibCursor::keepOutOfPlaceholders(int &from, int &to)
{
    if (!lockList())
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
    if (!runs || anchor == -1)
        setAnchor(-1);
    if (!lockList())
        return;
    const SelectionRange range = selectionRange();
    cursorForRange(range);
    relayoutPlaceholders();
    unlockRuns();
    setSelection(range, true);
}

qint64 NibCursor::putBackSize() const
{
    const KeyStore *store = currentKeyStore;
    QTextDocument *text = editor ? editor->document() : nullptr;
    if (!store || !text)
        return 0;
    qint64 size = 0;
    int lastBlock = -1;
    for (const TextRun *run = runs; run; run = run->next) {
        const EncryptItem *item = run->itemId != 0 ? store->findItem(run->itemId) : nullptr;
        if (!item || item->state != Marked)
            continue;
        size += item->data.size();
        // The paragraphs a passage joins are laid out again with it.
        for (const int at : {run->start, run->end}) {
            const QTextBlock block = text->findBlock(at);
            if (block.blockNumber() != lastBlock)
                size += block.length();
            lastBlock = block.blockNumber();
        }
    }
    return size;
}

bool NibCursor::decrypt(QString *error, int state, bool *changed, const PutBackCheck &mayPutBack)
{
    if (changed)
        *changed = false;
    if (!runs || anchor == -1)
        setAnchor(-1);
    if (!lockList())
        return false;
    // The passages put back differ in length from their placeholders: no highlight position
    // survives, so the highlight goes out first.
    if (anchor != position)
        paintHighlight(false);
    unlockRuns();
    // Passages are written over placeholders on a list built from the text itself.
    renewRuns();
    if (!lockList())
        return false;
    // A run whose passage is put back loses its item id.
    auto itemRuns = [this] {
        int count = 0;
        for (const TextRun *run = runs; run; run = run->next)
            count += run->itemId != 0;
        return count;
    };
    const int before = itemRuns();
    TextRun::Decryption pass;
    bool ok = runs->decryptPassages(pass, error, state);
    // Putting the passages back measures no layout: one edit block lays the text out once.
    QTextCursor &c = workingCursor();
    const auto putBack = [&] {
        c.beginEditBlock();
        ok = runs->putBackPassages(c, pass, error) && ok;
        c.endEditBlock();
    };
    if (mayPutBack && !mayPutBack(putBackSize(), putBack)) {
        TextRun::restorePassages(pass);
        ok = false;
    } else {
        putBack();
    }
    if (changed)
        *changed = itemRuns() != before;
    unlockRuns();
    const int caret = editor->textCursor().position();
    setSelection({caret, caret}, true);
    setAnchor(caret);
    return ok;
}

void NibCursor::endOverlay()
{
    clearOverlay();
    overlaid = false;
}

void NibCursor::clearOverlay()
{
    if (!overlayShown)
        return;
    overlayShown = false;
    editor->setExtraSelections({});
}

void NibCursor::updateOverlay()
{
    if (!overlaid || rangeActive || anchor == position || anchor == -1) {
        clearOverlay();
        return;
    }
    QTextDocument *document = editor->document();
    // The whole lines in view.
    const auto lineEdge = [this, document](const QPoint &point, bool end) {
        const int p = editor->cursorForPosition(point).position();
        const QTextBlock block = document->findBlock(p);
        const QTextLayout *layout = block.layout();
        const QTextLine line = layout && layout->lineCount() > 0
            ? layout->lineForTextPosition(p - block.position())
            : QTextLine();
        if (!line.isValid())
            return end ? block.position() + block.length() : block.position();
        return block.position() + (end ? line.textStart() + line.textLength() + 1 : line.textStart());
    };
    const QRect area = editor->viewport()->rect();
    const int from = std::max(std::min(anchor, position), lineEdge(area.topLeft(), false));
    const int to = std::min(std::max(anchor, position), lineEdge(area.bottomRight(), true));
    QList<QTextEdit::ExtraSelection> spans;
    // Spans of one colour, each within one paragraph: a cursor reaching across paragraphs of a
    // table would select whole cells.
    auto add = [&spans, document](int a, int b, const QColor &colour, bool join) {
        if (a >= b)
            return;
        if (join && !spans.isEmpty() && spans.last().cursor.position() == a
            && spans.last().format.background().color() == colour) {
            spans.last().cursor.setPosition(b, QTextCursor::KeepAnchor);
            return;
        }
        QTextEdit::ExtraSelection span;
        span.cursor = QTextCursor(document);
        span.cursor.setPosition(a);
        span.cursor.setPosition(b, QTextCursor::KeepAnchor);
        span.format.setBackground(QBrush(colour, Qt::SolidPattern));
        spans.append(span);
    };
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        QColor colour = EncryptMark(false).backgroundColour(true);
        bool join = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position(); // a look-up in the fragment tree: once
            colour = EncryptMark(fragment.charFormat().background()).backgroundColour(true);
            add(std::max(from, start), std::min(to, start + fragment.length()), colour, join);
            join = true;
        }
        // The paragraph's end, drawn as the toolkit draws a selected line end.
        const int separator = block.position() + block.length() - 1;
        if (QTextCursor(block).currentFrame() == document->rootFrame())
            add(std::max(from, separator), std::min(to, separator + 1), colour, join);
    }
    if (spans.isEmpty() && !overlayShown)
        return;
    editor->setExtraSelections(spans);
    overlayShown = !spans.isEmpty();
}

bool NibCursor::relayoutPlaceholders()
{
    if (!lockList())
        return false;
    const Document *shown = editorDocument();
    KeyStore *store = shown ? shown->keyStore : currentKeyStore;
    // A placeholder written again keeps its place, its length and its format: the runs stay as
    // they are.
    keepingRuns = true;
    PlaceholderLayout::relayout(editor->document(), runs, store, workingCursor(), placeholderWork);
    keepingRuns = false;
    unlockRuns();
    return true;
}
