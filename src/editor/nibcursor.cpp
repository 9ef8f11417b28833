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
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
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

bool NibCursor::decrypt(QString *error, int state)
{
    if (!runs)
        setAnchor(-1);
    if (!lockRuns())
        return false;
    // The passages put back differ in length from their placeholders: no highlight position
    // survives, so the highlight goes out first and the list is dropped afterwards.
    if (anchor != position)
        paintHighlight(false);
    // Putting the passages back measures no layout: one edit block lays the text out once.
    QTextCursor &c = workingCursor();
    c.beginEditBlock();
    const bool ok = runs->decryptRuns(c, error, state);
    c.endEditBlock();
    unlockRuns();
    const int caret = editor->textCursor().position();
    setSelection({caret, caret}, true);
    setAnchor(caret);
    return ok;
}

namespace {

// One placeholder to lay out: its run's place in the text and its item.
struct Placeholder
{
    int start;
    int end; // the run's end, never beyond the item's display
    EncryptItem *item;
    QString text; // the text laid out for it
    bool changed;
};

// A stretch of a paragraph given another text in the copy.
struct Replacement
{
    int start;
    int end;
    QString text;
};

// Lays a placeholder out the way the editor's text would be, in a scratch document holding a
// copy of its paragraph: one small layout instead of two edits of the editor's document, each of
// which lays out everything after it.
class PlaceholderLayout
{
public:
    explicit PlaceholderLayout(const QTextDocument *document)
        : rootFormat(document->rootFrame()->frameFormat())
    {
        scratch.setDefaultFont(document->defaultFont());
        scratch.setDefaultTextOption(document->defaultTextOption());
        scratch.setIndentWidth(document->indentWidth());
        scratch.setUseDesignMetrics(document->useDesignMetrics());
        scratch.setDocumentMargin(document->documentMargin());
        scratch.setTextWidth(document->textWidth());
        scratch.documentLayout(); // column numbers need a layout
    }

    // Copies the paragraph with the replacements (ascending, not overlapping), cut after the
    // first white space that follows `until`: later text cannot move a line break before it.
    void copy(const QTextBlock &block, const std::vector<Replacement> &replacements, int until,
              const QTextCharFormat &placeholderFormat)
    {
        scratch.clear();
        scratch.rootFrame()->setFrameFormat(rootFormat);
        QTextCursor cursor(&scratch);
        cursor.beginEditBlock();
        cursor.setBlockFormat(block.blockFormat());
        cursor.setBlockCharFormat(block.charFormat());
        if (QTextList *list = block.textList())
            cursor.createList(list->format());
        offset = -block.position();
        const QString text = block.text();
        int cut = text.size();
        for (int i = std::max(0, until - block.position()); i < text.size(); ++i) {
            if (text.at(i).isSpace()) {
                cut = i + 1;
                break;
            }
        }
        // A replaced stretch across the cut may have lost that white space: copy everything.
        for (const Replacement &replacement : replacements) {
            if (replacement.end > until && replacement.start - block.position() < cut)
                cut = text.size();
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int from = fragment.position() - block.position();
            if (from >= cut)
                break;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                // The image takes the size it has in the editor's text.
                const QUrl name(format.toImageFormat().name());
                const QVariant image = block.document()->resource(QTextDocument::ImageResource, name);
                if (image.isValid())
                    scratch.addResource(QTextDocument::ImageResource, name, image);
            }
            cursor.insertText(fragment.text().left(cut - from), format);
        }
        // From the last to the first, so that a replacement never moves those still to be made.
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
            if (it->start - block.position() >= cut)
                continue;
            cursor.setPosition(it->start + offset);
            cursor.setPosition(std::min(it->end + offset, cut), QTextCursor::KeepAnchor);
            cursor.insertText(it->text, placeholderFormat);
        }
        cursor.endEditBlock();
    }

    // The column, within its laid-out line, of a position of the paragraph as it is in the copy.
    int columnAt(int position) const
    {
        const QTextBlock block = scratch.firstBlock();
        const int relative = position + offset;
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return relative;
        const QTextLine line = layout->lineForTextPosition(relative);
        return line.isValid() ? relative - line.textStart() : 0;
    }

private:
    QTextDocument scratch;
    QTextFrameFormat rootFormat;
    int offset = 0;
};

} // namespace

void NibCursor::relayoutPlaceholders()
{
    const Document *shown = editorDocument();
    KeyStore *store = shown ? shown->keyStore : currentKeyStore;
    QTextDocument *document = editor->document();
    if (!store || !runs || !document)
        return;
    std::vector<Placeholder> placeholders;
    for (TextRun *run = runs; run; run = run->next) {
        if (run->itemId == 0)
            continue;
        EncryptItem *item = store->findItem(run->itemId);
        if (!item || item->state != Encrypted)
            continue;
        placeholders.push_back(
            {run->start, std::min(run->end, run->start + item->display), item, QString(), true});
    }
    if (placeholders.empty())
        return;

    PlaceholderLayout layout(document);
    // The last placeholders first, as the text is rewritten from the end: a placeholder is laid
    // out while those after it in its paragraph already hold their new text.
    std::vector<Replacement> laterInBlock;
    int currentBlock = -1;
    for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
        Placeholder &placeholder = *it;
        const int n = placeholder.item->display;
        QTextCharFormat format;
        placeholder.item->placeholderFormat(format);
        const QTextBlock block = document->findBlock(placeholder.start);
        if (block.blockNumber() != currentBlock) {
            currentBlock = block.blockNumber();
            laterInBlock.clear();
        }
        QString text(n, QLatin1Char('*'));
        if (n > 7) {
            // Trial text: a space every five characters; the space kept is the one just before
            // the first measured place whose column drops, where the line broke.
            QString trial = text;
            std::vector<int> positions;
            for (int p = 5; p < n - 2; p += 5) {
                trial[p] = QLatin1Char(' ');
                positions.push_back(p);
            }
            positions.push_back(n - 1);
            std::vector<Replacement> withTrial {{placeholder.start, placeholder.end, trial}};
            withTrial.insert(withTrial.end(), laterInBlock.begin(), laterInBlock.end());
            layout.copy(block, withTrial, placeholder.start + n, format);
            int wrap = -1;
            int column = layout.columnAt(placeholder.start);
            for (size_t i = 1; i < positions.size(); ++i) {
                const int here = layout.columnAt(placeholder.start + positions[i]);
                if (here < column) {
                    wrap = positions[i - 1];
                    break;
                }
                column = here;
            }
            // A placeholder that ends a line keeps no space; that is judged on the text as it
            // stands, before the trial.
            if (wrap >= 0) {
                layout.copy(block, laterInBlock, placeholder.end, format);
                if (layout.columnAt(placeholder.end) != 0)
                    text[wrap] = QLatin1Char(' ');
            }
        }
        placeholder.text = text;
        const int length = placeholder.end - placeholder.start;
        placeholder.changed
            = length != text.size() || block.text().mid(placeholder.start - block.position(), length) != text;
        laterInBlock.insert(laterInBlock.begin(), {placeholder.start, placeholder.end, text});
    }

    // Only placeholders whose text changes are written, all in one edit block.
    if (std::none_of(placeholders.begin(), placeholders.end(),
                     [](const Placeholder &p) { return p.changed; }))
        return;
    QTextCursor &c = workingCursor();
    c.beginEditBlock();
    for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
        if (!it->changed)
            continue;
        QTextCharFormat format;
        it->item->placeholderFormat(format);
        c.setPosition(it->start);
        c.setPosition(it->end, QTextCursor::KeepAnchor);
        c.insertText(it->text, format);
    }
    c.endEditBlock();
}
