#pragma once

class QTextDocument;

// The layout of a document the editor shows. The toolkit lays out a document without pages as
// one page 8,388,607 pixels tall, and a line that reaches past that page's end makes it start a
// new page, which it cannot, for ever: a paragraph of ordinary text that tall (a few hundred
// thousand lines at a narrow width), or tall type over many paragraphs, never came to an end.
// This layout keeps the page height finite, however often the editor asks for a page without
// end, so such a line moves on to the next page: a gap of less than a line every eight million
// pixels, where nothing was shown before.
class PagedLayout
{
public:
    static constexpr int pageHeight = 8000000; // pixels

    // Gives the document this layout, before the editor lays it out. A document nothing shows
    // has no layout of its own: each edit of one with a layout lays the text out anew.
    static void install(QTextDocument *document);
    static bool isInstalled(const QTextDocument *document);
};
