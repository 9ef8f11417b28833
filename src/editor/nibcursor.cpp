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
#include <iterator>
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

namespace {

// A placeholder this near its paragraph's start is copied with everything before it.
constexpr int copiedFromParagraphStart = 400;
// How far back from a placeholder's line a copy may begin otherwise.
constexpr int maxLinesBack = 3;
// At most this much of the paragraph before a placeholder and after it goes into its copies.
constexpr int maxCopiedBefore = 4096;
constexpr int maxCopiedAfter = 2048;
// The characters that a paragraph's copies may take in all, per character of the paragraph and
// at least.
constexpr qint64 maxCopiedPerCharacter = 64;
constexpr qint64 minCopiedPerParagraph = 1 << 14;

// One placeholder to lay out: its run's place in the text and its item.
struct Placeholder
{
    int start;
    int end; // the run's end, never beyond the item's display
    EncryptItem *item;
    QString text; // the text laid out for it
    bool changed;
};

// A later placeholder of the paragraph with the text it is given, written over its old one in
// the copies.
struct Replacement
{
    int start;
    int end;
    QString text;
};

// A stretch of text with its format, as it goes into the scratch document.
struct Segment
{
    QString text;
    QTextCharFormat format;
};

// A space at which a line may break; the no-break spaces glue their neighbours together.
bool isBreakSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x00a0:
    case 0x2007:
    case 0x202f:
        return false;
    default:
        return c.isSpace();
    }
}

// The index of the laid-out line that holds a position of the block (relative to the block).
int lineIndexAt(const QTextLayout *layout, int relative)
{
    int low = 0;
    int high = layout->lineCount() - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (layout->lineAt(middle).textStart() <= relative)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// The paragraph being worked on, read once: its text and its fragments.
class ParagraphText
{
public:
    void load(const QTextBlock &paragraph)
    {
        block = paragraph;
        position = paragraph.position();
        text = paragraph.text();
        // Found by reading the text up to its first strong character: once per paragraph.
        direction = paragraph.textDirection();
        pieces.clear();
        for (QTextBlock::iterator it = paragraph.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                pieces.push_back({fragment.position() - position, fragment.charFormat()});
        }
    }

    // Calls append(text, format) for the paragraph's text in [from, to) (relative), fragment by
    // fragment, until append returns false.
    template<typename Append> bool forEach(int from, int to, Append append) const
    {
        if (from >= to)
            return true;
        auto it = std::upper_bound(pieces.begin(), pieces.end(), from,
                                   [](int p, const Piece &piece) { return p < piece.from; });
        if (it != pieces.begin())
            --it;
        for (; it != pieces.end() && it->from < to; ++it) {
            const int next
                = std::next(it) == pieces.end() ? static_cast<int>(text.size()) : std::next(it)->from;
            const int a = std::max(from, it->from);
            const int b = std::min(to, next);
            if (a < b && !append(text.mid(a, b - a), it->format))
                return false;
        }
        return true;
    }

    // The paragraph's text in [from, to) as it stands.
    std::vector<Segment> segments(int from, int to) const
    {
        std::vector<Segment> all;
        forEach(from, to, [&all](const QString &piece, const QTextCharFormat &format) {
            all.push_back({piece, format});
            return true;
        });
        return all;
    }

    QTextBlock block;
    int position = 0;
    QString text;
    Qt::LayoutDirection direction = Qt::LeftToRight;

private:
    struct Piece
    {
        int from; // relative to the paragraph
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
};

// Lays a placeholder out the way the editor's text would be, in a scratch document holding a
// copy of the part of its paragraph that decides its line: one small layout instead of two edits
// of the editor's document, each of which lays out everything after it.
class PlaceholderLayout
{
public:
    PlaceholderLayout(const QTextDocument *document, NibCursor::PlaceholderWork &work)
        : rootFormat(document->rootFrame()->frameFormat())
        , work(work)
    {
        scratch.setDefaultFont(document->defaultFont());
        scratch.setDefaultTextOption(document->defaultTextOption());
        scratch.setIndentWidth(document->indentWidth());
        scratch.setUseDesignMetrics(document->useDesignMetrics());
        scratch.setDocumentMargin(document->documentMargin());
        scratch.setTextWidth(document->textWidth());
        scratch.documentLayout(); // column numbers need a layout
    }

    // Lays the segments out as one paragraph in the format of `paragraph`; fromLineStart: the
    // copy begins at one of the paragraph's later lines, which has no first-line indent.
    void lay(const ParagraphText &paragraph, bool fromLineStart, const std::vector<Segment> &segments)
    {
        scratch.clear();
        scratch.rootFrame()->setFrameFormat(rootFormat);
        QTextCursor cursor(&scratch);
        cursor.beginEditBlock();
        QTextBlockFormat blockFormat = paragraph.block.blockFormat();
        // A copy that starts inside the paragraph must not guess another writing direction.
        blockFormat.setLayoutDirection(paragraph.direction);
        if (fromLineStart)
            blockFormat.setTextIndent(0);
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(paragraph.block.charFormat());
        if (QTextList *list = paragraph.block.textList())
            cursor.createList(list->format());
        for (const Segment &segment : segments) {
            if (segment.format.isImageFormat()) {
                // The image takes the size it has in the editor's text.
                const QUrl name(segment.format.toImageFormat().name());
                const QVariant image
                    = paragraph.block.document()->resource(QTextDocument::ImageResource, name);
                if (image.isValid())
                    scratch.addResource(QTextDocument::ImageResource, name, image);
            }
            cursor.insertText(segment.text, segment.format);
            work.characters += segment.text.size();
        }
        cursor.endEditBlock();
        ++work.layouts;
    }

    const QTextLayout *lines() const { return scratch.firstBlock().layout(); }

    // The column, within its laid-out line, of a position of the copy.
    int columnAt(int offset) const
    {
        const QTextBlock block = scratch.firstBlock();
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return offset;
        const QTextLine line = layout->lineForTextPosition(offset);
        return line.isValid() ? offset - line.textStart() : 0;
    }

private:
    QTextDocument scratch;
    QTextFrameFormat rootFormat;
    NibCursor::PlaceholderWork &work;
};

// Copies of a paragraph around one placeholder, with the placeholders after it already holding
// their new text, as the text runs' own refresh sees the paragraph when it reaches it.
class PlaceholderWindow
{
public:
    PlaceholderWindow(const ParagraphText &paragraph, const std::vector<Replacement> &later,
                      const QTextCharFormat &placeholderFormat)
        : paragraph(paragraph)
        , later(later)
        , placeholderFormat(placeholderFormat)
    {
    }

    // The copy from `from` (relative), with `own` in place of the placeholder's text when given,
    // up to and including the first break space at or after the copy's offset `until`: text after
    // it cannot move a line break before it. Never longer than `limit` characters.
    std::vector<Segment> copy(int from, int start, int end, const QString *own, int until, int limit)
    {
        segments.clear();
        length = 0;
        this->until = until;
        this->limit = limit;
        done = false;
        const auto append
            = [this](const QString &text, const QTextCharFormat &format) { return add(text, format); };
        if (!paragraph.forEach(from, start, append))
            return segments;
        if (own ? !add(*own, placeholderFormat) : !paragraph.forEach(start, end, append))
            return segments;
        int at = end;
        // `later` holds the later placeholders from the last to the first.
        for (auto it = later.rbegin(); it != later.rend(); ++it) {
            const int replacedStart = it->start - paragraph.position;
            if (!paragraph.forEach(at, replacedStart, append) || !add(it->text, placeholderFormat))
                return segments;
            at = it->end - paragraph.position;
        }
        paragraph.forEach(at, static_cast<int>(paragraph.text.size()), append);
        return segments;
    }

private:
    bool add(const QString &text, const QTextCharFormat &format)
    {
        if (done || length >= limit) {
            done = true;
            return false;
        }
        qsizetype take = std::min<qsizetype>(text.size(), limit - length);
        for (qsizetype i = std::max<qsizetype>(0, until - length); i < take; ++i) {
            if (isBreakSpace(text.at(i))) {
                take = i + 1;
                done = true;
                break;
            }
        }
        if (take >= text.size()) {
            segments.push_back({text, format});
        } else {
            segments.push_back({text.left(take), format});
            done = true;
        }
        length += take;
        return !done;
    }

    const ParagraphText &paragraph;
    const std::vector<Replacement> &later;
    QTextCharFormat placeholderFormat;
    std::vector<Segment> segments;
    qsizetype length = 0;
    qsizetype until = 0;
    qsizetype limit = 0;
    bool done = false;
};

} // namespace

void NibCursor::relayoutPlaceholders()
{
    placeholderWork = PlaceholderWork();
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

    PlaceholderLayout layout(document, placeholderWork);
    ParagraphText paragraph;
    // The paragraph as it stands, laid out once: its lines tell where a copy may begin. (The
    // editor's own layout may still be under way after a width change, and forcing it would lay
    // the document out twice.)
    PlaceholderLayout paragraphLines(document, placeholderWork);
    bool linesLaidOut = false;
    // The last placeholders first, as the text is rewritten from the end: a placeholder is laid
    // out while those after it in its paragraph already hold their new text.
    std::vector<Replacement> laterInBlock; // from the last to the first
    qint64 budget = 0;
    for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
        Placeholder &placeholder = *it;
        const int n = placeholder.item->display;
        QTextCharFormat format;
        placeholder.item->placeholderFormat(format);
        if (!paragraph.block.isValid() || !paragraph.block.contains(placeholder.start)) {
            paragraph.load(document->findBlock(placeholder.start));
            laterInBlock.clear();
            linesLaidOut = false;
            // Hostile text (thousands of placeholders among characters of no width) could still
            // make the copies large: past this, the paragraph's remaining placeholders keep their
            // text, whose wrap space only serves the display.
            budget = placeholderWork.characters + maxCopiedPerCharacter * (paragraph.text.size() + 1)
                + minCopiedPerParagraph;
        }
        const int start = placeholder.start - paragraph.position;
        const int end = placeholder.end - paragraph.position;
        QString text(n, QLatin1Char('*'));
        const bool measure = n > 7 && placeholderWork.characters < budget;
        if (n > 7 && !measure) {
            ++placeholderWork.kept;
            text = paragraph.text.mid(start, end - start);
        }
        if (measure) {
            ++placeholderWork.measured;
            // Where the copy begins. Near the paragraph's start: there. Further on: the lines
            // before the word that holds the placeholder are broken the same whatever the
            // placeholder's text, and so is the line holding that word's start unless the word
            // opens it (the trial may pull it up onto the line before); the copy starts on such a
            // line, a few lines back at most. A word glued on after the placeholder matters only
            // up to about a line.
            int from = 0;
            int limit = start + n + maxCopiedAfter / 2;
            if (start > copiedFromParagraphStart) {
                if (!linesLaidOut) {
                    // Up to the break after the last placeholder that needs them: later text
                    // moves no line start before it.
                    const int size = static_cast<int>(paragraph.text.size());
                    int cut = end;
                    while (cut < size && cut < end + maxCopiedAfter && !isBreakSpace(paragraph.text.at(cut)))
                        ++cut;
                    paragraphLines.lay(paragraph, false, paragraph.segments(0, std::min(size, cut + 1)));
                    linesLaidOut = true;
                }
                const QTextLayout *lines = paragraphLines.lines();
                if (lines && lines->lineCount() > 0) {
                    const int own = lineIndexAt(lines, start);
                    const int first = std::max(0, own - maxLinesBack);
                    const int lowest = lines->lineAt(first).textStart();
                    int word = start;
                    while (word > lowest && !isBreakSpace(paragraph.text.at(word - 1)))
                        --word;
                    int line = lineIndexAt(lines, word);
                    if (line > first && lines->lineAt(line).textStart() == word)
                        --line;
                    // Lines of thousands of characters are hostile text: no more is copied.
                    from = std::max(lines->lineAt(line).textStart(), start - maxCopiedBefore);
                    int widest = 0;
                    for (int i = first; i <= own; ++i)
                        widest = std::max(widest, lines->lineAt(i).textLength());
                    limit = start - from + n + std::min(2 * widest + 256, maxCopiedAfter);
                }
            }
            PlaceholderWindow window(paragraph, laterInBlock, format);
            // Trial text: a space every five characters; the space kept is the one just before
            // the first measured place whose column drops, where the line broke.
            QString trial = text;
            std::vector<int> positions;
            for (int p = 5; p < n - 2; p += 5) {
                trial[p] = QLatin1Char(' ');
                positions.push_back(p);
            }
            positions.push_back(n - 1);
            layout.lay(paragraph, from > 0, window.copy(from, start, end, &trial, start - from + n, limit));
            int wrap = -1;
            int column = layout.columnAt(start - from);
            for (size_t i = 1; i < positions.size(); ++i) {
                const int here = layout.columnAt(start - from + positions[i]);
                if (here < column) {
                    wrap = positions[i - 1];
                    break;
                }
                column = here;
            }
            // A placeholder that ends a line keeps no space; that is judged on the text as it
            // stands, before the trial.
            if (wrap >= 0) {
                layout.lay(paragraph, from > 0, window.copy(from, start, end, nullptr, end - from, limit));
                if (layout.columnAt(end - from) != 0)
                    text[wrap] = QLatin1Char(' ');
            }
        }
        placeholder.text = text;
        const int length = end - start;
        placeholder.changed = length != text.size() || QStringView(paragraph.text).mid(start, length) != text;
        laterInBlock.push_back({placeholder.start, placeholder.end, text});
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
