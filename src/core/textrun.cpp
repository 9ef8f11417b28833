#include "textrun.h"

#include "documentformat.h"
#include "encryptitem.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "listitems.h"
#include "outsidehtml.h"
#include "ownedchain.h"
#include "passagedocument.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

KeyStore *currentKeyStore = nullptr;

namespace {

void select(QTextCursor &cursor, int from, int to)
{
    cursor.setPosition(from, QTextCursor::MoveAnchor);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
}

// The runs of a list from the last to the first, for the walks that replace text.
std::vector<TextRun *> reversed(TextRun *first)
{
    std::vector<TextRun *> list;
    for (TextRun *run = first; run; run = run->next)
        list.push_back(run);
    std::reverse(list.begin(), list.end());
    return list;
}

bool sameListShape(const QTextList *list, const QTextListFormat &format)
{
    return list && list->format().style() == format.style() && list->format().indent() == format.indent();
}

// The list beyond a passage's edges that the items of `list`, one of the passage's own, continue:
// the nearest list of the same style and depth, items nested deeper stepped over. Within the
// passage (its paragraphs from `firstPosition` to `lastPosition`) its HTML says which items share
// a list, so any other paragraph there ends the search; so does one outside lists or in a list
// less deep. The search is bounded, as nesting is, so that no passage costs more than its length.
QTextList *listAround(const QTextList *list, int firstPosition, int lastPosition)
{
    constexpr int maxSteps = 1000;
    const QTextListFormat format = list->format();
    for (const bool forward : {false, true}) {
        QTextBlock block = forward ? list->item(list->count() - 1).next() : list->item(0).previous();
        for (int step = 0; block.isValid() && step < maxSteps; ++step) {
            const bool inside = block.position() >= firstPosition && block.position() <= lastPosition;
            QTextList *found = block.textList();
            if (!inside && found != list && sameListShape(found, format))
                return found;
            if (!found || found->format().indent() <= format.indent())
                break;
            block = forward ? block.next() : block.previous();
        }
    }
    return nullptr;
}

// The paragraph a placeholder stands in before a decrypt, as the editor and the file have it.
struct PlaceholderParagraph
{
    QTextBlockFormat format;
    QTextCharFormat charFormat;
    QPointer<QTextList> list;
    std::optional<QTextListFormat> listFormat;
};

// A passage's HTML holds its list items as lists of its own, which would come back numbered anew,
// and inserting it the toolkit keeps the format and list of the paragraph it inserts into. Each
// paragraph gets back its own: the placeholder's paragraph gives its format and list to the one
// they belong to, and the passage's items rejoin the lists they continue.
// Text removed from the very start of a paragraph into a later one leaves the later paragraph's
// format and list on the joined paragraph (as the editor does, and the file writes it): then they
// are the last paragraph's, and the first takes its own from the HTML. Otherwise they are the
// first's, and the HTML's first items share its list.
void restoreParagraphs(QTextDocument *document, int from, int end, const PlaceholderParagraph &placeholder,
                       const OutsideHtml::LeadingParagraph &leading)
{
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = document->findBlock(end);
    const bool ownIsLast = from == first.position() && last != first;
    const QTextBlock ownBlock = ownIsLast ? last : first;

    // A paragraph with its format, in `list` or in none; in a list made for it when none is given.
    const auto setParagraph = [](const QTextBlock &block, QTextBlockFormat format, QTextList *list,
                                 const std::optional<QTextListFormat> &listFormat) {
        QTextCursor cursor(block);
        format.setObjectIndex(list ? list->objectIndex() : -1);
        cursor.setBlockFormat(format);
        if (!list && listFormat)
            list = cursor.createList(*listFormat);
        return list;
    };

    // Before anything moves (a list left without items is deleted): the list the toolkit gave the
    // own paragraph, and the one the HTML's first paragraph shares with later ones.
    const QPointer<QTextList> given = ownBlock.textList();
    QPointer<QTextList> leadingList;
    if (leading.nextInList > 0) {
        QTextBlock block = first;
        for (int i = 0; i < leading.nextInList && block != last; ++i)
            block = block.next();
        if (block != first)
            leadingList = block.textList();
    }
    // A list that the placeholder's paragraph alone held went with it, and comes anew.
    QTextList *own = setParagraph(ownBlock, placeholder.format, placeholder.list.data(),
                                  placeholder.list ? std::nullopt : placeholder.listFormat);
    // Where the paragraphs were joined, the first kept its character format.
    QTextCursor(first).setBlockCharFormat(placeholder.charFormat);

    // Where each of the passage's own lists goes: decided before its items move. A list given to
    // the own paragraph, or sharing the first paragraph's list, is the own list.
    QHash<QTextList *, QTextList *> homes;
    const auto joinsOwn = [own](const QTextList *list) {
        return list && own && list != own && sameListShape(own, list->format());
    };
    if (joinsOwn(given))
        homes.insert(given, own);
    if (!ownIsLast && joinsOwn(leadingList))
        homes.insert(leadingList, own);
    std::vector<std::pair<QTextBlock, QTextList *>> moves;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QTextList *list = block.textList();
        if (block != ownBlock && !(ownIsLast && block == first) && list && list != own) {
            auto home = homes.constFind(list);
            if (home == homes.cend())
                home = homes.insert(list, listAround(list, first.position(), last.position()));
            if (*home)
                moves.emplace_back(block, *home);
        }
        if (block == last)
            break;
    }
    // Homes gain items only: each holds a paragraph outside the passage's own lists.
    QTextList *leadingHome = !leadingList ? nullptr : leadingList == own ? own : homes.value(leadingList);
    for (const auto &[block, home] : moves)
        home->add(block);
    if (!ownIsLast)
        return;
    // The first paragraph as the HTML has it.
    if (!leadingHome)
        leadingHome = leadingList.data();
    if (!leading.list)
        leadingHome = nullptr;
    QTextList *mine = setParagraph(first, leading.format, leadingHome, leading.list);
    if (mine && mine != leadingHome) {
        if (QTextList *home = listAround(mine, first.position(), last.position()))
            home->add(first);
    }
}

// Puts a decrypted passage in place of the cursor's selection, every character of it marked,
// whatever its HTML says: anyone who has the file can forge a passage, so its HTML comes in as
// outside HTML does, as text with character formats and paragraphs.
// The HTML of a passage cut from a list item begins with an empty paragraph, and the item follows
// as a list of its own: inserted as it stands, it would split the paragraph the passage came from.
// A passage never begins with a paragraph break (a run begins at a character), so those leading
// breaks go again; a passage within one paragraph thus comes back inside it with its character
// formats only, and one that spans paragraphs keeps its own breaks.
// A passage whose HTML the parser cannot take is not put back: false, and `refusal` says why.
bool insertPassage(QTextCursor &cursor, const QString &html, QString &refusal)
{
    OutsideHtml::LeadingParagraph leading;
    const QTextDocumentFragment fragment
        = OutsideHtml::toFragment(html, cursor.document()->defaultFont(), &refusal, &leading);
    if (!refusal.isEmpty())
        return false;
    const int leadingBreaks = leading.emptyBefore;
    const int from = cursor.selectionStart();
    QTextCursor joiner(cursor.document());
    joiner.setPosition(from);
    // The paragraph keeps its own format and list, even where it was emptied by the removal.
    PlaceholderParagraph placeholder {joiner.blockFormat(), joiner.blockCharFormat(), joiner.currentList(), {}};
    if (placeholder.list)
        placeholder.listFormat = placeholder.list->format();
    // A passage that holds no text (or nothing the rules keep) still takes its placeholder's
    // place: inserting an empty fragment would leave the placeholder behind, without its item.
    cursor.removeSelectedText();
    cursor.insertFragment(fragment);
    QTextDocument *document = cursor.document();
    for (int i = 0; i < leadingBreaks && document->characterAt(from) == QChar::ParagraphSeparator; ++i) {
        joiner.setPosition(from);
        joiner.setPosition(from + 1, QTextCursor::KeepAnchor);
        joiner.removeSelectedText();
    }
    const int end = cursor.position();
    restoreParagraphs(document, from, end, placeholder, leading);
    TextRun::markText(document, from, end);
    cursor.setPosition(end);
    return true;
}

// The HTML of the selected passage, which a decrypt puts back. Qt's HTML of a selection leaves out
// every normal weight, upright style and missing underline, so text set that way explicitly would
// come back taking the document's default font, bold or italic as that may be. The HTML of a whole
// document compares against that document's default font and carries the font itself: the
// passage, copied into a document of its own with the same default font, keeps every
// character's look wherever it is put back.
// Qt writes an empty preformatted list item as the item followed by a preformatted paragraph,
// which reads back as two paragraphs. An empty paragraph has no lines to keep from breaking, so
// it goes out as a plain one.
// Object replacement characters, around which Qt's HTML leaves out the whole fragment, stay out of
// the copy (PassageDocument).
QString passageHtml(const QTextCursor &selection)
{
    PassageDocument passage(selection);
    // A list item's own character format (its marker's) goes out on the item, and on reading the
    // text in it takes each property the text does not set itself: such text gets the value it
    // shows, the default font's.
    QTextCharFormat shown;
    shown.setFont(passage.defaultFont());
    const QList<int> shownProperties = shown.properties().keys();
    struct Span
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    std::vector<Span> explicitFormats; // set once all are found: setting formats merges fragments
    for (QTextBlock block = passage.begin(); block.isValid(); block = block.next()) {
        if (block.length() == 1) {
            QTextBlockFormat format = block.blockFormat();
            if (format.nonBreakableLines()) {
                format.setNonBreakableLines(false);
                QTextCursor(block).setBlockFormat(format);
            }
        }
        if (!block.textList())
            continue;
        // What the item's format sets of what the text shows (found once a paragraph: a passage
        // may hold any number of items).
        const QTextCharFormat item = block.charFormat();
        std::vector<int> itemProperties;
        for (const int property : shownProperties) {
            if (item.hasProperty(property))
                itemProperties.push_back(property);
        }
        for (QTextBlock::iterator it = block.begin(); !itemProperties.empty() && !it.atEnd(); ++it) {
            QTextCharFormat text = it.fragment().charFormat();
            bool changed = false;
            for (const int property : itemProperties) {
                if (!text.hasProperty(property)) {
                    text.setProperty(property, shown.property(property));
                    changed = true;
                }
            }
            if (changed)
                explicitFormats.push_back({it.fragment().position(),
                                           it.fragment().position() + it.fragment().length(), text});
        }
    }
    for (const Span &span : explicitFormats) {
        QTextCursor text(&passage);
        select(text, span.from, span.to);
        text.setCharFormat(span.format);
    }
    return passage.html();
}

// Whether a marked run may be cut into two passages at position p: neither passage begins or ends
// with a paragraph break (a decrypt leaves out the breaks a passage's text begins with), and no
// character made of two code units is cut in two.
bool passagesMayMeetAt(const QTextDocument *document, int p)
{
    const QChar before = document->characterAt(p - 1);
    const QChar after = document->characterAt(p);
    // The toolkit marks where a frame (a table) begins and ends with these two characters.
    const auto isBreak
        = [](QChar c) { return c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1); };
    return !isBreak(before) && !isBreak(after) && !(before.isHighSurrogate() && after.isLowSurrogate());
}

// The passages a marked run is encrypted as, in document order. A placeholder stands for at most
// maxPlaceholderDisplay characters: a longer run becomes passages side by side, cut where they
// may meet, which a decrypt puts back as the same text. Looking back over a whole passage for a
// place to cut costs at most its length, so the run is read about once.
std::vector<std::pair<int, int>> passagesOf(const QTextDocument *document, int start, int end)
{
    std::vector<std::pair<int, int>> passages;
    while (end - start > maxPlaceholderDisplay) {
        const int longest = start + maxPlaceholderDisplay;
        int cut = longest;
        while (cut > start + 1 && !passagesMayMeetAt(document, cut))
            --cut;
        // Nothing but paragraph breaks in reach: no place is better than another.
        if (cut == start + 1 && !passagesMayMeetAt(document, cut))
            cut = longest;
        passages.emplace_back(start, cut);
        start = cut;
    }
    passages.emplace_back(start, end);
    return passages;
}

} // namespace

TextRun::TextRun(const QTextFragment &fragment)
    : start(fragment.position())
    , end(fragment.position() + fragment.length())
{
    const QTextCharFormat format = fragment.charFormat();
    mark = EncryptMark(format.background());
    itemId = format.intProperty(EncryptItemIdProperty);
    if (itemId != 0 && currentKeyStore) {
        const EncryptItem *item = currentKeyStore->findItem(itemId);
        // An item without a length of its own (a damaged file) is treated as missing, so that a
        // split can never run backwards.
        if (item && item->display >= 1) {
            state = item->state;
            itemLength = item->display;
        }
    } else if (mark.marked) {
        state = Marked;
    }
}

TextRun::TextRun(int start, int end)
    : start(start)
    , end(end)
{
}

TextRun::TextRun(const TextRun *source, int splitPosition)
    : start(splitPosition)
    , end(source->end)
    , mark(source->mark)
    // The remainder keeps what its own mark says: unmarked text cut off a long run must never
    // become marked text, nor marked text unmarked.
    , state(source->mark.marked ? Marked : Unmarked)
{
}

TextRun::~TextRun()
{
    deleteChain(next);
}

TextRun *TextRun::append(TextRun *following)
{
    if (!following)
        return nullptr;
    TextRun *last = this;
    for (;;) {
        // Runs of different items never merge: a decrypted passage must stay apart from its
        // neighbours until it is put back into the text.
        if (last->state == following->state && last->state != Encrypted
            && last->itemId == following->itemId) {
            last->end = following->end;
            delete following;
            return last;
        }
        if (last->end - last->start <= last->itemLength) {
            last->next = following;
            return following;
        }
        auto *rest = new TextRun(last, last->start + last->itemLength);
        last->next = rest;
        last->end = last->start + last->itemLength;
        last = rest;
    }
}

bool TextRun::clampPosition(int &position, int previous, bool noSkip) const
{
    if (state != Encrypted || position >= end) {
        position = std::max(start, std::min(position, end));
        return false;
    }
    if (position <= start) {
        position = start;
        return false;
    }
    if (!noSkip) {
        if (previous == start && position - start == 1) {
            position = end;
            return true;
        }
        if (previous == end && end - position == 1) {
            position = start;
            return true;
        }
    }
    position = position - start > (end - start) / 2 ? end : start;
    return true;
}

void TextRun::replaceWithPlaceholder(QTextCursor &cursor, EncryptItem *item, bool measureWrap)
{
    QTextCharFormat format;
    item->placeholderFormat(format);
    const int n = item->display;
    QString text(n, QLatin1Char('*'));
    if (!measureWrap || n <= 7 || cursor.columnNumber() == 0) {
        breakLongPlaceholder(text);
        cursor.insertText(text, format);
        return;
    }
    // A document that is not laid out (a copy being saved) breaks no line: every column would
    // only grow, so the trial could find no wrap point.
    const QTextLayout *layout = cursor.block().layout();
    if (!layout || layout->lineCount() == 0) {
        breakLongPlaceholder(text);
        cursor.insertText(text, format);
        return;
    }

    // Lay out the trial text, then keep only the space where the layout broke the line.
    std::vector<int> positions;
    cursor.insertText(wrapTrial(n, positions), format);
    const int wrap = wrapFromColumns(positions, [&cursor, this](int offset) {
        cursor.setPosition(start + offset);
        return cursor.columnNumber();
    });
    if (wrap >= 0)
        text[wrap] = QLatin1Char(' ');
    breakLongPlaceholder(text);
    select(cursor, start, start + n);
    cursor.insertText(text, format);
}

QString TextRun::wrapTrial(int n, std::vector<int> &positions)
{
    QString trial(n, QLatin1Char('*'));
    positions.clear();
    for (int p = 5; p < n - 2; p += 5) {
        trial[p] = QLatin1Char(' ');
        positions.push_back(p);
    }
    positions.push_back(n - 1);
    return trial;
}

void TextRun::breakLongPlaceholder(QString &text)
{
    const int every = LayoutBounds::maxPlaceholderRun;
    const qsizetype wrap = text.indexOf(QLatin1Char(' '));
    // Never at the very end: the text glued on after the placeholder must not come apart from it.
    for (qsizetype at = wrap + 1 + every; at < text.size() - 1; at += every + 1)
        text[at] = QLatin1Char(' ');
}

int TextRun::wrapFromColumns(const std::vector<int> &positions, const std::function<int(int)> &columnAt)
{
    int column = columnAt(0);
    for (size_t i = 1; i < positions.size(); ++i) {
        const int here = columnAt(positions[i]);
        if (here < column)
            return positions[i - 1];
        column = here;
    }
    return -1;
}

void TextRun::setAnchor(int &position, int previousAnchor)
{
    for (TextRun *run = this; run; run = run->next) {
        run->highlightEnd = -1;
        run->highlightAnchor = position;
        if (run->clampPosition(run->highlightAnchor, previousAnchor, false))
            position = run->highlightAnchor;
        run->highlightEnd = run->highlightAnchor;
    }
}

void TextRun::extendHighlight(QTextCursor &cursor, int &position, int previousPosition, bool noSkip)
{
    for (TextRun *run = this; run; run = run->next) {
        int p = position;
        if (run->clampPosition(p, previousPosition, noSkip))
            position = p;
        if (p != run->highlightEnd && run->highlightEnd != -1)
            paintBackground(cursor, run->mark.backgroundColour(false), run->highlightEnd, p);
        run->highlightEnd = p;
        if (p != run->highlightAnchor)
            paintBackground(cursor, run->mark.backgroundColour(true), run->highlightAnchor, p);
    }
}

void TextRun::paintHighlight(QTextCursor &cursor, bool highlighted)
{
    for (TextRun *run = this; run; run = run->next) {
        if (run->highlightAnchor != run->highlightEnd)
            paintBackground(cursor, run->mark.backgroundColour(highlighted), run->highlightAnchor,
                            run->highlightEnd);
    }
}

void TextRun::collectFlags(int &flags) const
{
    for (const TextRun *run = this; run; run = run->next) {
        flags |= run->state;
        if (run->state == Encrypted && run->highlightAnchor != run->highlightEnd)
            flags |= SelectedEncrypted;
    }
}

void TextRun::selectEncryptedAt(QTextCursor &cursor, int position) const
{
    for (const TextRun *run = this; run; run = run->next) {
        if (run->state == Encrypted && run->start <= position && position <= run->end) {
            select(cursor, run->start, run->end);
            return;
        }
    }
}

bool TextRun::encryptMarked(QTextCursor &cursor, bool recordSaveState, bool measureWraps,
                            QVector<SavedPassage> *keptText)
{
    KeyStore *store = currentKeyStore;
    if (!store)
        return true;
    // What the pass encrypts, in document order: the item of each marked placeholder, and the new
    // passages of the marked text. Marked runs that touch are one stretch of marked text (the list
    // cuts runs longer than a placeholder's display where they happen to end); a stretch becomes
    // as many passages as its length needs.
    struct Step
    {
        int itemId = 0; // a placeholder's item; 0 for a new passage
        int start = 0;
        int end = 0;
    };
    std::vector<Step> steps;
    int stretchStart = -1;
    int stretchEnd = -1;
    const auto endStretch = [&] {
        if (stretchStart < 0)
            return;
        for (const auto &[from, to] : passagesOf(cursor.document(), stretchStart, stretchEnd))
            steps.push_back(Step {0, from, to});
        stretchStart = stretchEnd = -1;
    };
    for (const TextRun *run = this; run; run = run->next) {
        if (!run->mark.marked || run->itemId != 0 || run->start != stretchEnd)
            endStretch();
        if (!run->mark.marked)
            continue;
        if (run->itemId != 0) {
            steps.push_back(Step {run->itemId, run->start, run->end});
            continue;
        }
        if (stretchStart < 0)
            stretchStart = run->start;
        stretchEnd = run->end;
    }
    endStretch();

    // One encryption per step: the random bytes are drawn many at a time, and whatever is left
    // over is wiped when the pass ends, however it ends.
    store->reserveRandom(int(steps.size()));
    struct DropReserve
    {
        KeyStore *store;
        ~DropReserve() { store->dropRandomReserve(); }
    } dropReserve {store};
    const int firstKept = keptText ? int(keptText->size()) : 0;
    bool ok = true;
    // From the last to the first: a placeholder moves only the text after it.
    for (auto step = steps.crbegin(); ok && step != steps.crend(); ++step) {
        const bool existing = step->itemId != 0;
        EncryptItem *item = nullptr;
        if (existing) {
            item = store->findItem(step->itemId);
            if (!item) {
                store->encryptError
                    = QStringLiteral("marked text refers to a passage the document no longer holds");
                ok = false;
                break;
            }
        } else {
            select(cursor, step->start, step->end);
            item = store->addItem(passageHtml(cursor), step->end - step->start);
            if (keptText) {
                keptText->append(SavedPassage {step->start, step->end, item->id});
            } else {
                TextRun passage(step->start, step->end);
                passage.replaceWithPlaceholder(cursor, item, measureWraps);
            }
        }
        ok = store->encryptItem(item, recordSaveState);
        // An existing placeholder stands in the edited text too, so the save must keep its item
        // even when it was still decrypted (its placeholder came back by undo after a decrypt).
        // Only items this pass made count as made for the saved copy.
        if (existing && recordSaveState && item->saveState == Marked)
            item->saveState = ok ? Encrypted : 0;
    }
    if (keptText)
        std::reverse(keptText->begin() + firstKept, keptText->end());
    return ok;
}

bool TextRun::decryptRuns(QTextCursor &cursor, QString *error, int state)
{
    Decryption pass;
    const bool decrypted = decryptPassages(pass, error, state);
    return putBackPassages(cursor, pass, error) && decrypted;
}

bool TextRun::decryptPassages(Decryption &pass, QString *error, int state)
{
    KeyStore *store = currentKeyStore;
    if (!store)
        return true;
    // The passages the text shows: only these make the decrypt fail and count in its message.
    QSet<int> shown;
    bool encrypted = false;
    for (const TextRun *run = this; run; run = run->next) {
        if (run->itemId == 0)
            continue;
        shown.insert(run->itemId);
        const EncryptItem *item = store->findItem(run->itemId);
        encrypted = encrypted || (item && item->state == Encrypted);
    }
    // The store decrypts all its items in one pass; the items it could not decrypt are not tried
    // again for each of their placeholders.
    if (!encrypted)
        return true;
    for (const EncryptItem *each : std::as_const(store->items)) {
        if (each->state == Encrypted)
            pass.stored.insert(each->id, each->data);
    }
    return store->decryptAll(error, state, &shown, &pass.tally);
}

void TextRun::restorePassages(const Decryption &pass)
{
    KeyStore *store = currentKeyStore;
    if (!store)
        return;
    for (auto it = pass.stored.cbegin(); it != pass.stored.cend(); ++it) {
        EncryptItem *item = store->findItem(it.key());
        if (item && item->state == Marked) {
            item->data = it.value();
            item->state = Encrypted;
        }
    }
}

bool TextRun::putBackPassages(QTextCursor &cursor, Decryption &pass, QString *error)
{
    KeyStore *store = currentKeyStore;
    if (!store)
        return true;
    // A passage that cannot be put back stays a placeholder over its stored item, and the walk
    // goes on: one damaged passage never keeps the others from coming back.
    bool ok = true;
    bool refused = false;
    bool putBack = false;
    for (TextRun *run : reversed(this)) {
        if (run->itemId == 0)
            continue;
        EncryptItem *item = store->findItem(run->itemId);
        if (!item) {
            ok = false;
            continue;
        }
        if (item->state != Marked)
            continue;
        select(cursor, run->start, run->end);
        QString refusal;
        if (!insertPassage(cursor, item->data, refusal)) {
            // One the text cannot show stays encrypted as it was stored, and tells why.
            const auto kept = pass.stored.constFind(item->id);
            if (kept == pass.stored.cend()) {
                // Decrypted by an earlier pass: it counts here, and is encrypted anew.
                ++pass.tally.passages;
                (void)store->encryptItem(item, false);
            } else {
                item->data = *kept;
                item->state = Encrypted;
            }
            pass.tally.fail(QStringLiteral("A passage is too complex to show: %1.").arg(refusal));
            refused = true;
            ok = false;
            continue;
        }
        store->removeItem(run->itemId);
        run->itemId = 0;
        run->state = Marked;
        putBack = true;
    }
    // The paragraphs put back stand in lists as the file would give them back.
    if (putBack)
        ListItems::mend(cursor.document());
    if (refused && error)
        *error = KeyStore::decryptFailureText(pass.tally);
    return ok;
}

void TextRun::refreshPlaceholders(QTextCursor &cursor)
{
    KeyStore *store = currentKeyStore;
    if (!store)
        return;
    for (TextRun *run : reversed(this)) {
        if (run->itemId == 0)
            continue;
        EncryptItem *item = store->findItem(run->itemId);
        if (!item || item->state != Encrypted)
            continue;
        // The last run of a list is never split: never let a placeholder swallow text after it.
        select(cursor, run->start, std::min(run->end, run->start + item->display));
        run->replaceWithPlaceholder(cursor, item);
    }
}

void TextRun::markText(QTextDocument *document, int from, int to)
{
    // One step per paragraph that holds unmarked text, whatever its fragments: a step per fragment
    // would cost the square of a paragraph's fragments.
    std::vector<std::pair<int, int>> unmarked;
    // An empty paragraph has no character to mark, but text typed on it takes its own format.
    std::vector<int> blankLines;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (block.length() == 1 && block.position() > from
            && !EncryptMark::isEncryptionColour(block.charFormat().background()))
            blankLines.push_back(block.position());
        const int a = std::max(from, block.position());
        const int b = std::min(to, block.position() + block.length() - 1);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < b && fragment.position() + fragment.length() > a
                && !EncryptMark::isEncryptionColour(fragment.charFormat().background())) {
                unmarked.emplace_back(a, b);
                break;
            }
        }
    }
    QTextCharFormat marked;
    marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const auto &[a, b] : unmarked) {
        select(cursor, a, b);
        cursor.mergeCharFormat(marked);
    }
    for (const int p : blankLines) {
        cursor.setPosition(p);
        cursor.mergeBlockCharFormat(marked);
    }
    cursor.endEditBlock();
}

void TextRun::paintBackground(QTextCursor &cursor, const QColor &colour, int from, int to)
{
    select(cursor, from, to);
    QTextCharFormat format;
    format.setBackground(QBrush(colour, Qt::SolidPattern));
    cursor.mergeCharFormat(format);
}
