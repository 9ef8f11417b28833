#include "textsnapshot.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace {

// Characters that QTextCursor::insertText() would turn into paragraph or frame boundaries.
bool hasBoundaryCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        switch (c.unicode()) {
        case '\n':
        case '\r':
        case QChar::ParagraphSeparator:
        case 0xfdd0: // beginning of a frame
        case 0xfdd1: // end of a frame
            return true;
        default:
            return false;
        }
    });
}

// A paragraph that reads back as plain text and formats: in no list (a list is the object its
// paragraphs' formats name), and no object itself.
bool isPlainParagraph(const QTextBlock &block)
{
    return block.blockFormat().objectIndex() == -1 && block.charFormat().objectIndex() == -1;
}

} // namespace

ParagraphLook::ParagraphLook(const QTextBlock &block)
    : blockFormat(block.blockFormat())
    , charFormat(block.charFormat())
    , list(block.textList())
    , valid(block.isValid())
{
}

void ParagraphLook::restore(QTextDocument *document, int position) const
{
    if (!valid)
        return;
    QTextCursor c(document);
    c.setPosition(position);
    const QTextBlock block = c.block();
    if (!list.isValid())
        ListItems::setList(block, nullptr);
    else if (!list.current() || block.textList() != list.current())
        list.take(block);
    // Only the rest of the block format comes back: the list it named may have gone since, and a
    // format naming a list that went makes the toolkit open a new one in its place.
    QTextBlockFormat format = blockFormat;
    format.setObjectIndex(c.blockFormat().objectIndex());
    if (c.blockFormat() != format)
        c.setBlockFormat(format);
    if (c.blockCharFormat() != charFormat)
        c.setBlockCharFormat(charFormat);
}

TextSnapshot::TextSnapshot(QTextDocument *document, int from, int to)
{
    if (from >= to)
        return;
    firstParagraph = ParagraphLook(document->findBlock(from));
    QHash<const QTextList *, int> known;
    const QTextBlock last = document->findBlock(to);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        int index = -1;
        if (QTextList *list = block.textList()) {
            const auto found = known.constFind(list);
            if (found != known.cend()) {
                index = found.value();
            } else {
                index = int(lists.size());
                known.insert(list, index);
                lists.emplace_back(list);
            }
        }
        paragraphLists.push_back(index);
        if (block == last)
            break;
    }
    if (!read(document, from, to)) {
        pieces.clear();
        QTextCursor c(document);
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        fragment = c.selection();
    }
}

bool TextSnapshot::read(QTextDocument *document, int from, int to)
{
    // Tables and other frames are not read here.
    if (!document->rootFrame()->childFrames().isEmpty())
        return false;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (!isPlainParagraph(block))
            return false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Each position look-up walks the document's fragment tree: once per fragment.
            const int start = fragment.position();
            const int end = start + fragment.length();
            const int a = std::max(from, start);
            const int b = std::min(to, end);
            if (a >= b)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            QString text = fragment.text();
            if (a != start || b != end)
                text = text.mid(a - start, b - a);
            if (format.objectIndex() != -1 || hasBoundaryCharacter(text))
                return false;
            pieces.push_back({std::move(text), format, false, {}});
        }
        const int end = block.position() + block.length() - 1;
        if (end >= from && end < to) {
            // The paragraph end carries the formats of the paragraph that follows it.
            const QTextBlock next = block.next();
            if (!next.isValid() || !isPlainParagraph(next))
                return false;
            pieces.push_back({QString(), next.charFormat(), true, next.blockFormat()});
        }
    }
    return true;
}

void TextSnapshot::restoreLists(QTextDocument *document, int position) const
{
    if (lists.empty())
        return;
    QTextBlock block = document->findBlock(position);
    for (const int index : paragraphLists) {
        if (!block.isValid())
            break;
        if (index >= 0)
            lists[index].take(block);
        else
            ListItems::setList(block, nullptr);
        block = block.next();
    }
}

bool TextSnapshot::isEmpty() const
{
    return pieces.empty() && fragment.isEmpty();
}

void TextSnapshot::insert(QTextCursor &cursor) const
{
    if (!fragment.isEmpty()) {
        cursor.insertFragment(fragment);
        return;
    }
    if (pieces.empty())
        return;
    cursor.beginEditBlock();
    const int at = cursor.position();
    bool paragraphEnds = false;
    for (const Piece &piece : pieces) {
        if (piece.paragraphEnd) {
            cursor.insertBlock(piece.blockFormat.toBlockFormat(), piece.format);
            paragraphEnds = true;
        } else {
            cursor.insertText(piece.text, piece.format);
        }
    }
    // Removing text from a paragraph's start through paragraph ends left the first paragraph with
    // the formats of the last.
    if (paragraphEnds)
        firstParagraph.restore(cursor.document(), at);
    cursor.endEditBlock();
}
