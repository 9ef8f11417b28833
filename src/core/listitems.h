#pragma once

#include <QPointer>
#include <QTextList>
#include <QTextListFormat>

#include <memory>

class QTextBlock;
class QTextDocument;

// The lists of a document as its file keeps them. The file stores a list as its first item and
// how many items it has, and gives a list the paragraphs that follow its first item, except for
// whole lists nested between two of its items. A paragraph outside the list between two of its
// items, or an item of a list opened before another that still expects items, would come back in
// another list than it stands in. The roads that insert paragraphs give every such paragraph to
// the list that still expects items, as the file would: what the editor shows is what a save
// gives back, and numbered items keep their numbers.
class ListItems
{
public:
    // Puts every paragraph from the one at `from` to the one at `to` where a list expects items
    // into the innermost such list, and leaves every other paragraph as it is. The text before
    // `from` must keep its lists as the file does, which every road into the editor ensures.
    static void mend(QTextDocument *document, int from, int to);
    // The same over the whole document.
    static void mend(QTextDocument *document);

    // The paragraph becomes an item of `list` (of none when it is null), its format otherwise as it
    // is: QTextList::add and QTextList::remove would change its indent.
    static void setList(const QTextBlock &block, const QTextList *list);

    // The list a paragraph was in, to give paragraphs back to: made anew, once, with the format it
    // had when it went with its last item. Every Home of one list shares the list made anew, so
    // that undoing step after step gives each paragraph back to one list, numbered as before.
    class Home
    {
    public:
        Home() = default;
        explicit Home(QTextList *current);
        // Whether there is a list at all.
        bool isValid() const { return bool(list); }
        // The list as it stands now; null where it went and none was made anew yet.
        QTextList *current() const { return list ? list->data() : nullptr; }
        // The paragraph becomes an item of the list. With keepPlace its text stays where it stood as
        // far as its indent allows.
        void take(const QTextBlock &block, bool keepPlace = false) const;

    private:
        std::shared_ptr<QPointer<QTextList>> list;
        QTextListFormat format;
    };

    // The paragraph at `position`, which paragraphs are inserted into: those of them in no list of
    // their own become items of its list, as Return makes them.
    class Landing
    {
    public:
        Landing(QTextDocument *document, int position);
        // The paragraphs from the one at `from` to the one at `to`, after the insertion.
        void join(QTextDocument *document, int from, int to) const;

    private:
        Home home;
    };
};
