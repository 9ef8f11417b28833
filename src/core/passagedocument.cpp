#include "passagedocument.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>

// The copy writes the toolkit's text tables as its own copy does, and the lists keep their items
// without its bookkeeping: neither is part of the public headers.
#include <private/qtextdocument_p.h>
#include <private/qtextformat_p.h>
#include <private/qtextobject_p.h>

#include <algorithm>

namespace {

// A list that takes its items without marking them for a layout that never comes.
class PassageList : public QTextList
{
public:
    using QTextList::QTextList;

    // The HTML writer asks a list only whether an item is its first or its last; with the others
    // out of its items, the answer takes two comparisons instead of a search of the whole list.
    void keepEnds()
    {
        QList<QTextBlock> &blocks = items();
        if (blocks.size() > 2)
            blocks = {blocks.constFirst(), blocks.constLast()};
    }

protected:
    void blockInserted(const QTextBlock &block) override
    {
        QList<QTextBlock> &blocks = items();
        if (blocks.isEmpty() || blocks.constLast() < block)
            blocks.append(block);
        else
            blocks.insert(std::lower_bound(blocks.begin(), blocks.end(), block), block);
    }

private:
    QList<QTextBlock> &items() { return static_cast<QTextBlockGroupPrivate *>(d_ptr.data())->blocks; }
};

} // namespace

PassageDocument::PassageDocument(const QTextCursor &selection)
{
    setUndoRedoEnabled(false);
    const QTextDocument *source = selection.document();
    if (!source)
        return;
    setDefaultFont(source->defaultFont());
    if (!selection.hasSelection())
        return;
    // Table cells and other frames are the toolkit's to copy.
    if (selection.hasComplexSelection() || !source->rootFrame()->childFrames().isEmpty()) {
        QTextCursor(this).insertFragment(selection.selection());
        const QString object(QChar::ObjectReplacementCharacter);
        for (QTextCursor found = find(object); !found.isNull(); found = find(object, found))
            found.removeSelectedText();
        return;
    }
    copy(*source, selection.selectionStart(), selection.selectionEnd());
}

// What the toolkit's copy into a fragment, and from there into a document, makes of the text in
// [from, to), stored piece by piece as the source stores it: each piece of text in its format;
// each paragraph break with the next paragraph's block format and its own character format (the
// next paragraph's); the first paragraph's formats where the copy begins with text at the
// document's start; and an empty paragraph before text of a list item that would otherwise land
// in a paragraph in no list (where the passage begins inside an item).
void PassageDocument::copy(const QTextDocument &source, int from, int to)
{
    const QTextDocumentPrivate *src = QTextDocumentPrivate::get(&source);
    QTextDocumentPrivate *dst = QTextDocumentPrivate::get(this);
    const QTextFormatCollection *sourceFormats = src->formatCollection();
    QTextFormatCollection *formats = dst->formatCollection();
    // The source's formats as this document holds them, each looked up once; the lists among
    // them made anew here.
    QHash<int, int> objects;
    QHash<int, int> known;
    const auto formatIndex = [&](int sourceIndex) {
        auto found = known.constFind(sourceIndex);
        if (found != known.cend())
            return *found;
        QTextFormat format = sourceFormats->format(sourceIndex);
        if (const int object = format.objectIndex(); object != -1) {
            auto mapped = objects.constFind(object);
            if (mapped == objects.cend())
                mapped
                    = objects.insert(object, formats->createObjectIndex(sourceFormats->objectFormat(object)));
            format.setObjectIndex(*mapped);
        }
        return *known.insert(sourceIndex, formats->indexForFormat(format));
    };

    const QString buffer = src->buffer();
    QTextBlock block = source.findBlock(from);
    int blockEnd = block.position() + block.length() - 1; // where its paragraph break stands
    bool listed = block.textList();
    QTextDocumentPrivate::FragmentIterator piece = src->find(from);
    int pieceStart = piece.position();
    dst->beginEditBlock();
    int at = 0;
    for (int pos = from; pos < to;) {
        const int offset = pos - pieceStart;
        const int length = std::min(piece.size() - offset, to - pos);
        const int charFormat = formatIndex(piece->format);
        if (pos == blockEnd) {
            block = block.next();
            blockEnd = block.position() + block.length() - 1;
            listed = block.textList();
            dst->insertBlock(buffer.at(piece->stringPosition + offset), at,
                             formatIndex(block.blockFormatIndex()), charFormat);
            ++at;
        } else {
            if (pos == 0) {
                const QTextBlock first = dst->blocksBegin();
                dst->setBlockFormat(first, first,
                                    formats->format(formatIndex(block.blockFormatIndex())).toBlockFormat());
                dst->setCharFormat(-1, 1,
                                   formats->format(formatIndex(block.charFormatIndex())).toCharFormat());
            }
            if (listed && !dst->blocksFind(at).textList()) {
                dst->insertBlock(at, formatIndex(block.blockFormatIndex()),
                                 formatIndex(block.charFormatIndex()));
                ++at;
            }
            QString text(buffer.constData() + piece->stringPosition + offset, length);
            text.remove(QChar::ObjectReplacementCharacter);
            if (!text.isEmpty())
                dst->insert(at, text, charFormat);
            if (const int state = block.userState(); state != -1)
                dst->blocksFind(at).setUserState(state);
            at += int(text.size());
        }
        pos += length;
        pieceStart += piece.size();
        ++piece;
    }
    dst->endEditBlock();
}

QString PassageDocument::html()
{
    for (QObject *child : children()) {
        if (auto *list = dynamic_cast<PassageList *>(child))
            list->keepEnds();
    }
    return toHtml();
}

QTextObject *PassageDocument::createObject(const QTextFormat &format)
{
    if (format.isListFormat())
        return new PassageList(this);
    return QTextDocument::createObject(format);
}
