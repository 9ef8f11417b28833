#pragma once

#include <QFont>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>

#include <optional>

class LayoutBounds;

// HTML from outside the program made into what a document of this program holds: text with
// character formats, and paragraphs with their block and list formats. It serves every road that
// takes HTML in: a decrypted passage (anyone who has the file can forge one, as encrypting needs
// only the public key stored in it), pasted and dropped data.
//
// Tables become paragraphs and images their alt text, as the file keeps neither; a character keeps
// what the file keeps of it (one family, a size in whole points, weight, italic, underline and the
// marking colour), a heading's or a relative size becoming the size it shows at, and a heading is a
// paragraph; nothing is loaded from a path or URL that the HTML names; the nesting, the number of
// tags and the values that cost layout time are bounded before the toolkit's parser sees the text,
// whose own cost grows with the nesting.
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

    // With `spacing`, the fragment's paragraphs share the spacing bound of the document they go
    // into (LayoutBounds::of), and `spacing` counts them afterwards: any number of passages or
    // pastes together stay within one document's bound. `documentFont` is the default font of the
    // document the fragment goes into: sizes given by a heading or relative to the default font
    // become the point sizes they show at there.
    // HTML that would make more paragraphs, or longer words, than a document can lay out in good
    // time is refused: the fragment is empty and `refusal`, when given, says why. `leading`, when
    // given, describes the paragraph the fragment's text begins with.
    static QTextDocumentFragment toFragment(const QString &html, LayoutBounds *spacing = nullptr,
                                            const QFont &documentFont = QFont(),
                                            QString *refusal = nullptr,
                                            LeadingParagraph *leading = nullptr);

    // The HTML that the toolkit's parser is given: the same text with every tag written anew as the
    // parser reads it, tables and images taken out, and the tags beyond the bounds left out (their
    // text stays). Linear in the length of the HTML. `lineBreaks`, when given, counts the line
    // breaks of its text that could each make a paragraph: in preformatted text (or where a style
    // could make it so), and the paragraph separators anywhere.
    // `leftOut`, when given, tells whether a tag was left out for a bound: the text stays, its
    // paragraphs and formats do not.
    static QString bounded(const QString &html, qint64 *lineBreaks = nullptr, bool *leftOut = nullptr);

    // Whether HTML that the program writes for a passage comes back whole when the passage is
    // decrypted: no tag left out for the bounds. When not, `reason` says why.
    static bool comesBackWhole(const QString &html, QString *reason);

    static constexpr int maxDepth = 64; // elements open at once
    static constexpr int maxTags = 50000; // start tags in all
    // Laying out a paragraph costs the square of its fragments.
    static constexpr int maxFragmentsPerParagraph = 5000;
};
