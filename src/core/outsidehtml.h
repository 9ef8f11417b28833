#pragma once

#include <QFont>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>

#include <memory>
#include <optional>

// HTML from outside the program made into what a document of this program holds: text with
// character formats, and paragraphs with their block and list formats. It serves every road that
// takes HTML in: a decrypted passage (anyone who has the file can forge one, as encrypting needs
// only the public key stored in it), pasted and dropped data.
//
// Tables become paragraphs and images their alt text, as the file keeps neither; a character keeps
// what the file keeps of it (one family, a size in whole points, weight, italic, underline and the
// marking colour), a heading's or a relative size becoming the size it shows at, and a heading is a
// paragraph; nothing is loaded from a path or URL that the HTML names; the nesting is bounded
// before the toolkit's parser sees the text, whose own cost grows with its square, and sizes,
// margins and line heights are held within what a page shows.
class OutsideHtml
{
public:
    // The paragraph that the text of some HTML begins with, after its leading empty paragraphs (the
    // HTML of a passage cut from a list item begins with one). Inserting a fragment, the toolkit
    // keeps the paragraph it inserts into: a decrypt that puts back a passage begun at a paragraph's
    // start gives that paragraph its own format and list from here.
    struct LeadingParagraph
    {
        int emptyBefore = 0;
        QTextBlockFormat format; // without its list
        std::optional<QTextListFormat> list;
        int nextInList = 0; // paragraphs on to the next item of its list; 0: no other item
    };

    // `documentFont` is the default font of the document the fragment goes into: sizes given by a
    // heading or relative to the default font become the point sizes they show at there.
    // HTML nested too deep for the parser is refused: the fragment is empty and `refusal`, when
    // given, says why. What it costs to show is not judged here (see LayoutGuard). `leading`,
    // when given, describes the paragraph the fragment's text begins with.
    static QTextDocumentFragment toFragment(const QString &html, const QFont &documentFont = QFont(),
                                            QString *refusal = nullptr, LeadingParagraph *leading = nullptr);
    // The same as a document of its own (the fragment is a copy of it); null where the fragment
    // would be empty for a refusal.
    static std::unique_ptr<QTextDocument> toDocument(const QString &html, const QFont &documentFont = QFont(),
                                                     QString *refusal = nullptr, LeadingParagraph *leading = nullptr);

    // The HTML that the toolkit's parser is given: the same text with every tag written anew as the
    // parser reads it, tables and images taken out. Linear in the length of the HTML. Empty, with
    // `tooDeep` set, when elements nest deeper than maxDepth.
    static QString bounded(const QString &html, bool *tooDeep = nullptr);

    // Why HTML nested too deep is not taken.
    static QString tooDeepReason();

    // A fragment as bytes that a copy of the program hands back to the window, which makes the
    // same fragment of them again without reading the HTML a second time; an empty fragment when
    // the bytes are not such (paragraphs, lists and character formats only: what toFragment makes).
    static QByteArray toBytes(const QTextDocumentFragment &fragment);
    static QByteArray toBytes(const QTextDocument &document);
    static QTextDocumentFragment fromBytes(const QByteArray &bytes);

    // Elements open at once: the parser takes 3 ms for 512, 12 ms for 1,000 and 1.1 s for 10,000.
    // Real pages nest a few dozen deep.
    static constexpr int maxDepth = 512;
};
