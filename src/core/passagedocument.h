#pragma once

#include <QTextDocument>

class QTextCursor;

// A copy of a marked passage, made for its HTML: what QTextCursor::selection() inserted into a
// fresh document holds, on the default font of the document it comes from, in time linear in the
// passage; but for object replacement characters, around which the toolkit's HTML would leave out
// the whole fragment where no picture stands behind one (one typed into the text), and which a
// decrypt drops anyway.
// The toolkit's own copy and HTML cost the square of a list's items: each item it adds to a list
// marks every item of that list for a new layout, and the HTML asks each item for its number,
// which the list finds by searching its items. A passage of 40,000 list items took over a minute.
// Here a list takes its items in the order they come, marks nothing (this document is never laid
// out), and html() asks each list only for its first and last item.
class PassageDocument : public QTextDocument
{
public:
    // The selection of the cursor, copied.
    explicit PassageDocument(const QTextCursor &selection);

    // The toolkit's HTML of the whole document. Afterwards the lists know only their first and
    // last items: the copy serves nothing more.
    QString html();

protected:
    QTextObject *createObject(const QTextFormat &format) override;

private:
    void copy(const QTextDocument &source, int from, int to);
};
