#include "placeholderlayout.h"

#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "textrun.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <vector>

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
        // The direction and the fragments are read when first needed: most paragraphs are settled
        // on their lines without either.
        directionKnown = false;
        pieces.clear();
        piecesLoaded = false;
    }

    // Found by reading the text up to its first strong character: once per paragraph.
    Qt::LayoutDirection direction() const
    {
        if (!directionKnown) {
            knownDirection = block.textDirection();
            directionKnown = true;
        }
        return knownDirection;
    }

    // Calls append(text, format) for the paragraph's text in [from, to) (relative), fragment by
    // fragment, until append returns false.
    template<typename Append> bool forEach(int from, int to, Append append) const
    {
        if (from >= to)
            return true;
        if (!piecesLoaded) {
            for (QTextBlock::iterator fragments = block.begin(); !fragments.atEnd(); ++fragments) {
                const QTextFragment fragment = fragments.fragment();
                if (fragment.isValid())
                    pieces.push_back({fragment.position() - position, fragment.charFormat()});
            }
            piecesLoaded = true;
        }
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

private:
    struct Piece
    {
        int from; // relative to the paragraph
        QTextCharFormat format;
    };
    mutable std::vector<Piece> pieces;
    mutable bool piecesLoaded = false;
    mutable Qt::LayoutDirection knownDirection = Qt::LeftToRight;
    mutable bool directionKnown = false;
};

// What a layout of a paragraph as it stands tells of a placeholder's wrap
// without a copy being laid out: the space to keep (-1 none), or unknown. The lines before the
// placeholder's word do not depend on its text, nor does the line holding that word unless the
// word opens it (the trial could pull part of it up); a space is as wide as an asterisk in the
// placeholder's fixed-pitch font.
constexpr int wrapUnknown = -2;
int wrapOnLines(const QTextLayout *layout, const ParagraphText &paragraph, int start, int end,
                int nextPlaceholder)
{
    if (!layout || layout->lineCount() == 0)
        return wrapUnknown;
    const int index = lineIndexAt(layout, start);
    const QTextLine line = layout->lineAt(index);
    const int lineEnd = line.textStart() + line.textLength();
    const int size = static_cast<int>(paragraph.text.size());
    int tail = end;
    while (tail < size && !isBreakSpace(paragraph.text.at(tail)))
        ++tail;
    // A later placeholder glued on gets new text of its own: the tail is not known.
    if (nextPlaceholder <= tail)
        return wrapUnknown;
    int word = start;
    while (word > line.textStart() && !isBreakSpace(paragraph.text.at(word - 1)))
        --word;
    const bool opensLine = word == line.textStart() && index > 0;
    // Placeholder and tail on one line, the word not opening it: no break can fall inside it.
    // Settled without a single position measured, as most placeholders are.
    if (!opensLine && tail <= lineEnd)
        return -1;
    // The rest is judged on widths, in a paragraph whose lines start at its left edge.
    const QTextBlockFormat format = paragraph.block.blockFormat();
    const bool leftAligned = !(format.alignment() & ~(Qt::AlignLeft | Qt::AlignLeading | Qt::AlignAbsolute))
        && paragraph.direction() == Qt::LeftToRight && start + 1 <= lineEnd;
    const qreal margin = 0.5; // rounding: a close call is left to a laid-out copy
    const qreal x = line.cursorToX(start);
    const qreal advance = leftAligned ? line.cursorToX(start + 1) - x : 0;
    const int n = end - start;
    // The word glued on after it, as wide as it is now; measured once a line is crossed.
    const QTextLine endLine = layout->lineAt(lineIndexAt(layout, end));
    const bool tailKnown = end >= endLine.textStart() && tail <= endLine.textStart() + endLine.textLength();
    // A word glued on of ASCII letters, digits, commas and full stops: no line can break inside it
    // nor between it and the placeholder.
    const bool plainTail = tail > end
        && std::all_of(paragraph.text.cbegin() + end, paragraph.text.cbegin() + tail, [](QChar c) {
                               const char16_t u = c.unicode();
                               return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                                   || (u >= '0' && u <= '9') || u == ',' || u == '.';
                           });
    // The placeholder starting at xStart on `first` and reaching beyond it: the last trial space
    // before which the text fits; the text up to the next one (or the placeholder's end) must
    // clearly not fit, and the rest must fit on the next line, `nextWidth` wide.
    const auto across = [&](const QTextLine &first, qreal xStart, int column, qreal nextWidth) {
        const qreal limit = first.x() + first.width();
        std::vector<int> positions;
        TextRun::wrapTrial(n, positions);
        int broken = -1;
        bool allFit = true;
        for (size_t i = 0; i + 1 < positions.size(); ++i) {
            const int p = positions[i];
            const int next = i + 2 < positions.size() ? positions[i + 1] : n;
            const qreal fitsTo = xStart + p * advance;
            const qreal nextTo = xStart + next * advance;
            if (fitsTo > limit + margin) {
                allFit = false;
                break;
            }
            if (fitsTo > limit - margin || (nextTo > limit - margin && nextTo <= limit + margin))
                return wrapUnknown;
            if (nextTo > limit) {
                broken = p;
                break;
            }
        }
        if (!tailKnown || (broken < 0 && !(allFit && plainTail)))
            return wrapUnknown;
        const qreal tailWidth = endLine.cursorToX(tail) - endLine.cursorToX(end);
        if (broken < 0) {
            // The whole trial fits, clearly: the word glued on after it is the last trial chunk's
            // own, and where that chunk with the word clearly does not fit, the line breaks at the
            // last trial space.
            const qreal lastTo = xStart + n * advance + tailWidth;
            if (lastTo <= limit + margin)
                return wrapUnknown;
            broken = positions[positions.size() - 2];
        }
        if ((n - broken - 1) * advance + tailWidth > nextWidth - margin)
            return wrapUnknown;
        // The columns the trial's measured places would have: on the first line, then the next.
        const int wrap = TextRun::wrapFromColumns(positions, [column, broken](int offset) {
            return offset <= broken ? column + offset : offset - broken - 1;
        });
        // A placeholder that ends a line keeps no space.
        return wrap < 0 || endLine.textStart() == end ? -1 : wrap;
    };
    if (opensLine) {
        // The word opens its line: unless the line before clearly has no room for the word's
        // start and the trial's first five characters, the trial pulls them up onto it. That is
        // judged there when nothing is glued before the placeholder and the line's end is
        // measured in full (its trailing space inside its width).
        if (!leftAligned || advance <= 0)
            return wrapUnknown;
        const QTextLine before = layout->lineAt(index - 1);
        const qreal beforeEnd = before.cursorToX(line.textStart());
        const qreal beforeLimit = before.x() + before.width();
        if (beforeLimit - beforeEnd > x - line.cursorToX(word) + 5 * advance - margin) {
            if (word != start || beforeEnd >= beforeLimit - margin)
                return wrapUnknown;
            return across(before, beforeEnd, start - before.textStart(), line.width());
        }
    }
    // Placeholder and tail on one line: no break can fall inside it.
    if (tail <= lineEnd)
        return -1;
    // Reaching beyond its line: judged on the line's width when the next line is as wide.
    if (!leftAligned || advance <= 0 || (index == 0 && format.textIndent() != 0))
        return wrapUnknown;
    return across(line, x, start - line.textStart(), line.width());
}

// Lays a placeholder out the way the editor's text would be, in a scratch document holding a
// copy of the part of its paragraph that decides its line: one small layout instead of two edits
// of the editor's document, each of which lays out everything after it.
class ScratchParagraph
{
public:
    ScratchParagraph(const QTextDocument *document, PlaceholderLayout::Work &work)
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
        QTextCursor cursor(&scratch);
        const bool listed = paragraph.block.textList();
        if (listed || wasListed || !prepared) {
            // A list's objects go with the document: only a cleared one starts without them.
            scratch.clear();
            scratch.rootFrame()->setFrameFormat(rootFormat);
            cursor = QTextCursor(&scratch);
            cursor.beginEditBlock();
        } else {
            // Emptied in the same edit block that fills it: one layout, no new document.
            cursor.beginEditBlock();
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
        }
        prepared = true;
        wasListed = listed;
        QTextBlockFormat blockFormat = paragraph.block.blockFormat();
        // A copy that starts inside the paragraph must not guess another writing direction.
        blockFormat.setLayoutDirection(paragraph.direction());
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
    bool prepared = false;
    bool wasListed = false;
    PlaceholderLayout::Work &work;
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

void PlaceholderLayout::keepGlyphsOfMarkedText(QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        if (!layout || layout->cacheEnabled())
            continue;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (EncryptMark(it.fragment().charFormat().background()).marked) {
                layout->setCacheEnabled(true);
                break;
            }
        }
    }
}

void PlaceholderLayout::releaseGlyphs(QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (QTextLayout *layout = block.layout())
            layout->setCacheEnabled(false);
    }
}

void PlaceholderLayout::relayout(QTextDocument *document, const TextRun *runs, KeyStore *store,
                                 QTextCursor &c, Work &work)
{
    work = Work();
    if (!store || !runs || !document)
        return;
    std::vector<Placeholder> placeholders;
    for (const TextRun *run = runs; run; run = run->next) {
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
    ScratchParagraph layout(document, work);
    ParagraphText paragraph;
    // The paragraph as the editor lays it out: its lines settle most placeholders without a copy
    // of their own, and tell where a copy may begin. Without a layout of the editor's own (not
    // reached yet, or no width), the paragraph is laid out as a copy.
    ScratchParagraph paragraphLines(document, work);
    QAbstractTextDocumentLayout *const editorLayout = document->documentLayout();
    // Where most of the text lies in paragraphs with placeholders, the editor is made to lay out
    // each such paragraph before it is measured, which costs what the editor does anyway; where
    // they are few, a paragraph it has not reached yet is laid out as a copy, which costs only
    // that paragraph. The editor throws a paragraph's glyphs away once its lines are made, and
    // every position measured on them would shape the line again: the paragraphs with
    // placeholders keep them until they are measured.
    qint64 inParagraphsWithPlaceholders = 0;
    int lastBlock = -1;
    for (auto it = placeholders.begin(); it != placeholders.end(); ++it) {
        const QTextBlock block = document->findBlock(it->start);
        if (!block.isValid() || block.blockNumber() == lastBlock)
            continue;
        lastBlock = block.blockNumber();
        inParagraphsWithPlaceholders += block.length();
        if (block.layout() && !block.layout()->cacheEnabled())
            block.layout()->setCacheEnabled(true);
    }
    const bool editorLaysOut = 2 * inParagraphsWithPlaceholders > document->characterCount();
    const QTextLayout *lines = nullptr;
    std::vector<Replacement> laterInBlock; // from the last to the first
    qint64 budget = 0;
    for (auto next = placeholders.begin(); next != placeholders.end();) {
        const QTextBlock block = document->findBlock(next->start);
        // The placeholders of this paragraph: [inFirst, inEnd).
        const auto inFirst = next;
        do {
            ++next;
        } while (next != placeholders.end() && block.isValid() && block.contains(next->start));
        const auto inEnd = next;
        if (!block.isValid())
            continue;
        if (editorLaysOut)
            editorLayout->blockBoundingRect(block);
        paragraph.load(block);
        laterInBlock.clear();
        lines = nullptr;
        // Hostile text (thousands of placeholders among characters of no width) could still make
        // the copies large: past this, the paragraph's remaining placeholders keep their text,
        // whose wrap space only serves the display.
        budget
            = work.characters + maxCopiedPerCharacter * (paragraph.text.size() + 1) + minCopiedPerParagraph;
        // The last placeholders of the paragraph first: a placeholder is laid out while those
        // after it already hold their new text.
        for (auto it = std::make_reverse_iterator(inEnd); it != std::make_reverse_iterator(inFirst); ++it) {
            Placeholder &placeholder = *it;
            const int n = placeholder.item->display;
            const int start = placeholder.start - paragraph.position;
            const int end = placeholder.end - paragraph.position;
            QString text(n, QLatin1Char('*'));
            const bool measure = n > 7 && work.characters < budget;
            if (n > 7 && !measure) {
                ++work.kept;
                text = paragraph.text.mid(start, end - start);
            }
            if (measure && !lines) {
                const QTextLayout *own = paragraph.block.layout();
                if (own && own->lineCount() > 0) {
                    lines = own;
                } else {
                    // Up to the break after the last placeholder (the first one met here): later
                    // text moves no line start before it.
                    const int size = static_cast<int>(paragraph.text.size());
                    int cut = end;
                    while (cut < size && cut < end + maxCopiedAfter && !isBreakSpace(paragraph.text.at(cut)))
                        ++cut;
                    paragraphLines.lay(paragraph, false, paragraph.segments(0, std::min(size, cut + 1)));
                    lines = paragraphLines.lines();
                }
            }
            const int nextPlaceholder = laterInBlock.empty() ? static_cast<int>(paragraph.text.size()) + 1
                                                             : laterInBlock.back().start - paragraph.position;
            const int known
                = measure ? wrapOnLines(lines, paragraph, start, end, nextPlaceholder) : wrapUnknown;
            if (known != wrapUnknown) {
                ++work.measured;
                if (known >= 0)
                    text[known] = QLatin1Char(' ');
            } else if (measure) {
                ++work.measured;
                // Where the copy begins. Near the paragraph's start: there. Further on: the lines
                // before the word that holds the placeholder are broken the same whatever the
                // placeholder's text, and so is the line holding that word's start unless the word
                // opens it (the trial may pull it up onto the line before); the copy starts on such a
                // line, a few lines back at most. A word glued on after the placeholder matters only
                // up to about a line.
                int from = 0;
                int limit = start + n + maxCopiedAfter / 2;
                if (start > copiedFromParagraphStart) {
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
                QTextCharFormat format;
                placeholder.item->placeholderFormat(format);
                PlaceholderWindow window(paragraph, laterInBlock, format);
                // The space kept is the one just before the first measured place whose column
                // drops, where the line broke.
                std::vector<int> positions;
                const QString trial = TextRun::wrapTrial(n, positions);
                layout.lay(paragraph, from > 0,
                           window.copy(from, start, end, &trial, start - from + n, limit));
                const int wrap = TextRun::wrapFromColumns(positions, [&layout, start, from](int offset) {
                    return layout.columnAt(start - from + offset);
                });
                // A placeholder that ends a line keeps no space; that is judged on the text as it
                // stands, before the trial.
                if (wrap >= 0) {
                    layout.lay(paragraph, from > 0,
                               window.copy(from, start, end, nullptr, end - from, limit));
                    if (layout.columnAt(end - from) != 0)
                        text[wrap] = QLatin1Char(' ');
                }
            }
            TextRun::breakLongPlaceholder(text);
            placeholder.text = text;
            const int length = end - start;
            placeholder.changed
                = length != text.size() || QStringView(paragraph.text).mid(start, length) != text;
            laterInBlock.push_back({placeholder.start, placeholder.end, text});
        }
        if (QTextLayout *own = block.layout())
            own->setCacheEnabled(false);
    }
    // Only placeholders whose text changes are written, all in one edit block: the editor lays
    // out again only the paragraphs from the first changed to the last, once.
    if (std::none_of(placeholders.begin(), placeholders.end(),
                     [](const Placeholder &p) { return p.changed; }))
        return;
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
