#include "pagedlayout.h"

#include <QTextDocument>

// The toolkit's own document layout, to build on: its declaration is not part of the public
// headers.
#include <private/qtextdocumentlayout_p.h>

namespace {

class FinitePagesLayout : public QTextDocumentLayout
{
public:
    using QTextDocumentLayout::QTextDocumentLayout;

protected:
    void documentChanged(int from, int oldLength, int length) override
    {
        QTextDocument *text = document();
        // The editor asks for a page without end whenever its width changes: the page gets its
        // height before anything is laid out. Setting it lays the whole document out anew.
        if (text->pageSize().height() <= 0) {
            text->setPageSize(QSizeF(text->pageSize().width(), PagedLayout::pageHeight));
            return;
        }
        QTextDocumentLayout::documentChanged(from, oldLength, length);
    }
};

} // namespace

void PagedLayout::install(QTextDocument *document)
{
    // Asking the document for its layout would make it one of the toolkit's.
    for (QObject *child : document->children()) {
        if (dynamic_cast<FinitePagesLayout *>(child) && document->documentLayout() == child)
            return;
    }
    document->setDocumentLayout(new FinitePagesLayout(document));
}

bool PagedLayout::isInstalled(const QTextDocument *document)
{
    return dynamic_cast<const FinitePagesLayout *>(document->documentLayout()) != nullptr;
}
