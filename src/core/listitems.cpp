#include "listitems.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {

struct OpenList
{
    QTextList *list;
    int remaining; // its items after the paragraph the walk stands at
};

// How many of the list's items begin at or after position: a list holds its items in text order.
int itemsFrom(const QTextList *list, int position)
{
    int low = 0;
    int high = list->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (list->item(middle).position() < position)
            low = middle + 1;
        else
            high = middle;
    }
    return list->count() - low;
}

bool hasLists(const QTextDocument *document)
{
    return document->findChild<QTextList *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

// The lists that still expect items at the paragraph `first`, outermost first, as the text before
// it has them. Going back from it, a list met either has items from `first` on, and then it is
// open and the lists around it lie before its first item, or it ended before and is passed over
// whole; a paragraph in no list ends every list before it.
std::vector<OpenList> openAt(const QTextBlock &first)
{
    std::vector<OpenList> open;
    const int at = first.position();
    for (QTextBlock block = first.previous(); block.isValid();) {
        QTextList *list = block.textList();
        if (!list)
            break;
        if (const int ahead = itemsFrom(list, at); ahead > 0)
            open.push_back({list, ahead});
        block = list->item(0).previous();
    }
    std::reverse(open.begin(), open.end());
    return open;
}

// The paragraph becomes an item of the list with its text where it stood, as far as its indent
// allows: a paragraph inside a list's indent (as the toolkit reads text between a list's items in
// HTML) takes the list's indent in place of its own.
void joinKeepingPlace(const QTextBlock &block, const QTextList *list)
{
    QTextBlockFormat format = block.blockFormat();
    const QTextList *previous = block.textList();
    const int shown = format.indent() + (previous ? previous->format().indent() : 0);
    format.setIndent(std::max(0, shown - list->format().indent()));
    format.setObjectIndex(list->objectIndex());
    QTextCursor(block).setBlockFormat(format);
}

// The file's reading, with each list's own count: a paragraph where lists expect items goes to
// the innermost of them, and a list met for the first time opens.
void mendBlocks(QTextBlock block, const QTextBlock &last)
{
    std::vector<OpenList> open = openAt(block);
    for (; block.isValid(); block = block.next()) {
        while (!open.empty() && open.back().remaining <= 0)
            open.pop_back();
        QTextList *list = block.textList();
        const auto in = std::find_if(open.begin(), open.end(),
                                     [list](const OpenList &candidate) { return candidate.list == list; });
        if (list && in == open.end()) {
            open.push_back({list, itemsFrom(list, block.position() + 1)});
        } else if (!open.empty()) {
            // An item of a list further out than the innermost leaves it: that list expects one
            // item fewer.
            if (list)
                --in->remaining;
            if (list != open.back().list)
                joinKeepingPlace(block, open.back().list);
        }
        if (block == last)
            break;
    }
}

} // namespace

void ListItems::mend(QTextDocument *document, int from, int to)
{
    if (!document || !hasLists(document))
        return;
    mendBlocks(document->findBlock(from), document->findBlock(to));
}

void ListItems::mend(QTextDocument *document)
{
    if (!document || !hasLists(document))
        return;
    mendBlocks(document->begin(), document->lastBlock());
}

void ListItems::setList(const QTextBlock &block, const QTextList *list)
{
    if (block.textList() == list)
        return;
    QTextBlockFormat format = block.blockFormat();
    format.setObjectIndex(list ? list->objectIndex() : -1);
    QTextCursor(block).setBlockFormat(format);
}

namespace {

// Which list a list stands for: the first one a Home was made of, or a list made anew in place of
// one that went. A child of the list, so that every Home made of it finds the same.
class ListIdentity : public QObject
{
public:
    ListIdentity(QTextList *list, std::shared_ptr<QPointer<QTextList>> slot)
        : QObject(list)
        , slot(std::move(slot))
    {
        *this->slot = list;
    }
    const std::shared_ptr<QPointer<QTextList>> slot;
};

std::shared_ptr<QPointer<QTextList>> identityOf(QTextList *list)
{
    for (QObject *child : list->children()) {
        if (auto *identity = dynamic_cast<ListIdentity *>(child))
            return identity->slot;
    }
    return (new ListIdentity(list, std::make_shared<QPointer<QTextList>>()))->slot;
}

} // namespace

ListItems::Home::Home(QTextList *current)
    : list(current ? identityOf(current) : nullptr)
    , format(current ? current->format() : QTextListFormat())
{
}

void ListItems::Home::take(const QTextBlock &block, bool keepPlace) const
{
    if (!list)
        return;
    if (!*list)
        new ListIdentity(QTextCursor(block).createList(format), list);
    else if (keepPlace)
        joinKeepingPlace(block, *list);
    else
        setList(block, *list);
}

ListItems::Landing::Landing(QTextDocument *document, int position)
    : home(document->findBlock(position).textList())
{
}

void ListItems::Landing::join(QTextDocument *document, int from, int to) const
{
    if (!home.isValid())
        return;
    const QTextBlock last = document->findBlock(to);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (!block.textList())
            home.take(block, true);
        if (block == last)
            break;
    }
}
