#include "outsidehtml.h"

#include "inerttextdocument.h"
#include "layoutbounds.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The toolkit's parser keeps only what lies between these markers when the first is present,
// with the header before it when the HTML holds the header anywhere.
const QLatin1String startMarker("<!--StartFragment-->");
const QLatin1String endMarker("<!--EndFragment-->");
const QLatin1String richTextHeader("<meta name=\"qrichtext\" content=\"1\" />");

enum class Quote { None, Double, Single };

struct Word
{
    QStringView raw;
    Quote quote = Quote::None;
};

// Reads tags as the toolkit's parser does: every '<' opens a tag, a word is quoted or runs up to a
// space, '<', '=', '>' or "/>", and a tag ends at the next '>'. Reading them alike lets the text
// written anew say to the parser exactly what was meant, whatever the input held.
class Scanner
{
public:
    explicit Scanner(const QString &text)
        : text(text)
        , length(text.size())
    {
    }

    bool atEnd() const { return pos >= length; }
    bool at(QChar c) const { return pos < length && text.at(pos) == c; }

    // The text up to the next '<'.
    QStringView textRun()
    {
        const qsizetype start = pos;
        while (pos < length && text.at(pos) != u'<')
            ++pos;
        return QStringView(text).mid(start, pos - start);
    }

    void eatSpace()
    {
        while (pos < length && text.at(pos).isSpace() && text.at(pos) != QChar::ParagraphSeparator)
            ++pos;
    }

    void skip() { ++pos; }

    Word word()
    {
        if (at(u'"')) {
            const qsizetype start = ++pos;
            while (pos < length && text.at(pos) != u'"')
                ++pos;
            const Word w {QStringView(text).mid(start, pos - start), Quote::Double};
            if (pos < length)
                ++pos;
            return w;
        }
        if (at(u'\'')) {
            // A quote after a backslash does not end the word.
            const qsizetype start = ++pos;
            qsizetype end = length;
            while (pos < length) {
                const QChar c = text.at(pos++);
                if (c == u'\'' && text.at(pos - 2) != u'\\') {
                    end = pos - 1;
                    break;
                }
            }
            return {QStringView(text).mid(start, end - start), Quote::Single};
        }
        const qsizetype start = pos;
        while (pos < length) {
            const QChar c = text.at(pos);
            if (c == u'>' || c == u'<' || c == u'=' || c.isSpace()
                || (c == u'/' && pos + 1 < length && text.at(pos + 1) == u'>'))
                break;
            ++pos;
        }
        return {QStringView(text).mid(start, pos - start), Quote::None};
    }

    // "<!-- ... -->" or "<! ... >", after the '!'.
    void skipDeclaration()
    {
        ++pos;
        if (at(u'-') && pos + 1 < length && text.at(pos + 1) == u'-') {
            const qsizetype end = text.indexOf(QLatin1String("-->"), pos + 2);
            pos = end >= 0 ? end + 3 : length;
            return;
        }
        skipPast(u'>');
    }

    void skipPast(QChar c)
    {
        while (pos < length && text.at(pos++) != c) { }
    }

    // Hands each attribute to `take` (its name as plainName gives it, and its value), as the parser
    // reads them: only after a space that follows the tag's name, and never one without a value.
    template<typename Take> void attributes(Take take)
    {
        if (pos >= length || !text.at(pos).isSpace())
            return;
        while (pos < length) {
            eatSpace();
            if (at(u'>') || at(u'/'))
                break;
            const Word key = word();
            if (key.raw.isEmpty())
                break;
            eatSpace();
            Word value {u"1", Quote::None};
            if (at(u'=')) {
                ++pos;
                eatSpace();
                value = word();
            }
            if (!value.raw.isEmpty())
                take(plainName(key), value);
        }
    }

    // The rest of a start tag up to its '>'; true when a '/' stood in it (the tag closes itself).
    bool finishTag()
    {
        bool closed = false;
        while (pos < length && text.at(pos) != u'>') {
            if (text.at(pos) == u'/')
                closed = true;
            ++pos;
        }
        ++pos;
        return closed;
    }

    // A tag or attribute name in lower case, or an empty text for any other spelling (quoted,
    // with entities, with other characters), which is not written again.
    static QString plainName(const Word &word)
    {
        if (word.quote != Quote::None || word.raw.isEmpty() || !word.raw.front().isLetter())
            return {};
        for (QChar c : word.raw) {
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':'))
                return {};
        }
        return word.raw.toString().toLower();
    }

private:
    const QString &text;
    const qsizetype length;
    qsizetype pos = 0;
};

// A quoted word as the parser would read it, written between double quotes (or as text): only
// double-quoted and bare words have their entities decoded.
void appendEscaped(QString &out, const Word &word)
{
    for (QChar c : word.raw) {
        if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'"')
            out += QLatin1String("&quot;");
        else if (c == u'&' && word.quote == Quote::Single)
            out += QLatin1String("&amp;");
        else
            out += c;
    }
}

// What a tag of the input becomes.
enum class Role { Keep, Drop, Image, Empty };

Role roleOf(const QString &name)
{
    // A name the parser cannot have read as written, and a style sheet to load, go.
    if (name.isEmpty() || name == QLatin1String("link"))
        return Role::Drop;
    if (name == QLatin1String("img"))
        return Role::Image;
    if (name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("meta"))
        return Role::Empty;
    return Role::Keep;
}

// Attributes that name something to load; nothing that stays uses them.
bool namesAResource(const QString &key)
{
    return key == QLatin1String("background") || key == QLatin1String("src");
}

// The parser drops text that stands in a table outside its cells, as it stands where a cell was
// left out: the table ends before such text instead.
void closeTableParts(QString &out, QVector<QString> &open, QStringView text)
{
    static const QSet<QString> tableParts {
        QStringLiteral("table"), QStringLiteral("tbody"), QStringLiteral("thead"),
        QStringLiteral("tfoot"), QStringLiteral("tr"),    QStringLiteral("colgroup"),
    };
    if (open.isEmpty() || !tableParts.contains(open.last())
        || std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return;
    while (!open.isEmpty() && tableParts.contains(open.last()))
        out += QLatin1String("</") + open.takeLast() + QLatin1Char('>');
}

// The parser's own cut to the marked fragment.
QString fragmentPart(const QString &html)
{
    const qsizetype start = html.indexOf(startMarker);
    if (start < 0)
        return html;
    const qsizetype end = html.indexOf(endMarker);
    QString part = start < end ? html.mid(start, end - start) : html.mid(start);
    if (html.contains(richTextHeader))
        part.prepend(richTextHeader);
    return part;
}

// A number property kept within [low, high]; a value that is no number goes.
bool clampProperty(QTextFormat &format, int property, double low, double high)
{
    return LayoutBounds::clampProperty(format, property, low, high);
}

// Spacing of letters and words far beyond any page.
constexpr double maxSpacing = 1000;

// A paragraph's format within the bounds that the reader holds a file's to: margins, indents and
// line heights as the layout can show them, and the spacing of all paragraphs together within a
// whole document's (`spacing` counts it); the paragraphs beyond that are spaced by nothing.
bool boundBlockFormat(QTextBlockFormat &format, LayoutBounds &spacing)
{
    // A rule is a paragraph whose text the toolkit's HTML leaves out: text that joins it (the text
    // after a passage that ends in one) would be lost at the next save. It stays a paragraph.
    bool changed = format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    format.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    for (int property :
         {QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin, QTextFormat::BlockLeftMargin,
          QTextFormat::BlockRightMargin, QTextFormat::TextIndent})
        changed |= clampProperty(format, property, -LayoutBounds::maxMargin, LayoutBounds::maxMargin);
    changed |= LayoutBounds::boundLineHeight(format);
    changed |= clampProperty(format, QTextFormat::BlockIndent, -LayoutBounds::maxIndent, LayoutBounds::maxIndent);
    if (!spacing.startParagraph(format.topMargin(), format.bottomMargin())
        && (format.topMargin() != 0 || format.bottomMargin() != 0)) {
        format.setTopMargin(0);
        format.setBottomMargin(0);
        changed = true;
    }
    return changed;
}

bool boundListFormat(QTextListFormat &format)
{
    return clampProperty(format, QTextFormat::ListIndent, -LayoutBounds::maxIndent, LayoutBounds::maxIndent);
}

bool boundCharFormat(QTextCharFormat &format)
{
    bool changed = LayoutBounds::boundCharFormat(format);
    changed |= clampProperty(format, QTextFormat::FontLetterSpacing, -maxSpacing, maxSpacing);
    changed |= clampProperty(format, QTextFormat::FontWordSpacing, -maxSpacing, maxSpacing);
    return changed;
}

// Whether the parsed text holds anything that a document of this program must not: a frame (a
// table), an object replacement character (an image, or the character itself as text, where the
// writer would store a reference in place of the text), a value beyond the bounds, a paragraph of
// too many fragments. Reads only.
bool needsRebuild(const QTextDocument &document, LayoutBounds &spacing)
{
    if (!document.rootFrame()->childFrames().isEmpty()
        || document.toRawText().contains(QChar::ObjectReplacementCharacter))
        return true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (boundBlockFormat(blockFormat, spacing))
            return true;
        if (const QTextList *list = block.textList()) {
            QTextListFormat listFormat = list->format();
            if (boundListFormat(listFormat))
                return true;
        }
        int fragments = 0;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            if (++fragments > OutsideHtml::maxFragmentsPerParagraph || boundCharFormat(format))
                return true;
        }
    }
    return false;
}

// The text of `source` written anew into `out`, an empty document, within the bounds: the blocks
// of every frame, tables' cells included, become paragraphs of the root frame (lists stay lists),
// every format is bounded, object replacement characters go, and the rest of a paragraph of too
// many fragments takes one format. Text is only ever appended, so the cost stays linear.
void rebuild(const QTextDocument &source, QTextDocument &out, LayoutBounds &spacing)
{
    QTextCursor cursor(&out);
    // One edit: outside an edit block, every insertion into a paragraph costs as much as the
    // paragraph's fragments.
    cursor.beginEditBlock();
    QHash<const QTextList *, QTextList *> lists;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.clearProperty(QTextFormat::ObjectIndex);
        boundBlockFormat(blockFormat, spacing);
        if (block == source.begin()) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(block.charFormat());
        } else {
            cursor.insertBlock(blockFormat, block.charFormat());
        }
        if (const QTextList *list = block.textList()) {
            if (QTextList *copy = lists.value(list)) {
                copy->add(cursor.block());
            } else {
                QTextListFormat listFormat = list->format();
                boundListFormat(listFormat);
                lists.insert(list, cursor.createList(listFormat));
            }
        }
        int fragments = 0;
        QTextCharFormat tailFormat;
        QString tail;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QString text = it.fragment().text();
            text.remove(QChar::ObjectReplacementCharacter);
            if (text.isEmpty())
                continue;
            if (++fragments > OutsideHtml::maxFragmentsPerParagraph) {
                if (tail.isEmpty())
                    tailFormat = it.fragment().charFormat();
                tail += text;
                continue;
            }
            QTextCharFormat format = it.fragment().charFormat();
            boundCharFormat(format);
            cursor.insertText(text, format);
        }
        if (!tail.isEmpty()) {
            boundCharFormat(tailFormat);
            cursor.insertText(tail, tailFormat);
        }
    }
    cursor.endEditBlock();
}

// Whether a style attribute could keep the line breaks of text: white-space, or anything the
// parser decodes before reading it (entities, escapes).
bool mayPreserveLines(QStringView style)
{
    return style.contains(u"white", Qt::CaseInsensitive) || style.contains(u"pre", Qt::CaseInsensitive)
        || style.contains(u'&') || style.contains(u'\\');
}

// The character a numeric entity at `at` (the '&') stands for, as the parser reads it; 0 for
// anything else.
char32_t numericEntity(QStringView text, qsizetype at)
{
    if (at + 2 >= text.size() || text[at + 1] != u'#')
        return 0;
    qsizetype end = at + 2;
    while (end < text.size() && end - at <= 9 && text[end] != u';' && !text[end].isSpace())
        ++end;
    QStringView digits = text.mid(at + 2, end - at - 2);
    int base = 10;
    if (!digits.isEmpty() && (digits.front() == u'x' || digits.front() == u'X')) {
        digits = digits.mid(1);
        base = 16;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    return ok ? char32_t(value) : 0;
}

// The line breaks of a stretch of text that could each make a paragraph: CR and LF only where the
// text keeps them, the separators of paragraphs and frames anywhere.
qint64 lineBreaksIn(QStringView text, bool preserving)
{
    const auto counts = [preserving](char32_t c) {
        return ((c == u'\n' || c == u'\r') && preserving) || c == QChar::ParagraphSeparator || c == 0xfdd0
            || c == 0xfdd1;
    };
    qint64 breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'&')
            breaks += counts(numericEntity(text, i));
        else
            breaks += counts(c);
    }
    return breaks;
}

// Why a parsed document is beyond what the layout can take in good time; empty when it is not.
QString tooComplex(const QTextDocument &document)
{
    if (document.blockCount() > LayoutBounds::maxParagraphs)
        return LayoutBounds::paragraphsReason();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!LayoutBounds::wordsFit(block))
            return LayoutBounds::unbrokenRunReason();
    }
    return {};
}

} // namespace

QString OutsideHtml::bounded(const QString &html, qint64 *lineBreaks, bool *leftOut)
{
    const QString input = fragmentPart(html);
    Scanner scan(input);
    QString out;
    out.reserve(input.size());
    QVector<QString> open; // the elements written and not yet closed, innermost last
    int tags = 0;
    // Where `open` holds an element that keeps the line breaks of its text; entries at or beyond
    // the end of `open` belong to elements closed since.
    QVector<qsizetype> preserving;
    bool styleSheet = false; // a style sheet, which could keep them anywhere after it
    qint64 breaks = 0;
    const auto countBreaks = [&](QStringView text) {
        while (!preserving.isEmpty() && preserving.last() >= open.size())
            preserving.removeLast();
        breaks += lineBreaksIn(text, styleSheet || !preserving.isEmpty());
    };
    while (!scan.atEnd()) {
        if (!scan.at(u'<')) {
            // Text goes as it stands: it holds no '<', and its entities read as before.
            const QStringView text = scan.textRun();
            closeTableParts(out, open, text);
            countBreaks(text);
            out += text;
            continue;
        }
        scan.skip();
        scan.eatSpace();
        if (scan.at(u'!')) {
            // A comment or declaration: the parser skips it, and what follows it, alike.
            scan.skipDeclaration();
            out += QLatin1String("<!>");
            continue;
        }
        if (scan.at(u'/')) {
            scan.skip();
            const QString name = Scanner::plainName(scan.word());
            scan.skipPast(u'>');
            if (roleOf(name) != Role::Keep)
                continue;
            const auto found = std::find(open.crbegin(), open.crend(), name);
            if (found == open.crend())
                continue;
            // Everything opened inside it closes with it, in the parser's view as in ours.
            const qsizetype keep = open.size() - (std::distance(open.crbegin(), found) + 1);
            while (open.size() > keep) {
                out += QLatin1String("</") + open.takeLast() + QLatin1Char('>');
            }
            continue;
        }

        const QString name = Scanner::plainName(scan.word());
        const Role role = roleOf(name);
        // The tag is written while it is read, and taken back when it is left out.
        const qsizetype written = out.size();
        out += QLatin1Char('<') + name;
        Word alt;
        bool keepsLines = name == QLatin1String("pre");
        scan.attributes([&](const QString &key, const Word &value) {
            if (key == QLatin1String("alt"))
                alt = value;
            if (key == QLatin1String("style") && mayPreserveLines(value.raw))
                keepsLines = true;
            if (key.isEmpty() || namesAResource(key))
                return;
            out += QLatin1Char(' ') + key + QLatin1String("=\"");
            appendEscaped(out, value);
            out += QLatin1Char('"');
        });
        const bool closed = scan.finishTag();
        const bool empty = closed || role == Role::Empty;
        if (role == Role::Image || role == Role::Drop || tags >= maxTags || (!empty && open.size() >= maxDepth)) {
            if (leftOut && role != Role::Image && role != Role::Drop)
                *leftOut = true;
            out.truncate(written);
            // An image leaves its alternative text, the last one it names as the parser takes it.
            if (role == Role::Image && !alt.raw.isEmpty()) {
                closeTableParts(out, open, alt.raw);
                countBreaks(alt.raw);
                appendEscaped(out, alt);
            }
            continue;
        }
        ++tags;
        styleSheet |= name == QLatin1String("style");
        if (empty) {
            out += QLatin1String(" />");
        } else {
            out += QLatin1Char('>');
            countBreaks({});
            if (keepsLines)
                preserving.append(open.size());
            open.append(name);
        }
    }
    if (lineBreaks)
        *lineBreaks = breaks;
    return out;
}

bool OutsideHtml::comesBackWhole(const QString &html, QString *reason)
{
    bool leftOut = false;
    (void)bounded(html, nullptr, &leftOut);
    if (reason)
        *reason = leftOut ? QObject::tr("it is too complex to come back whole when it is decrypted (more than %1 "
                                        "paragraphs and changes of format)")
                                .arg(maxTags)
                          : QString();
    return !leftOut;
}

QTextDocumentFragment OutsideHtml::toFragment(const QString &html, LayoutBounds *spacing, QString *refusal)
{
    const auto refuse = [refusal](const QString &reason) {
        if (refusal)
            *refusal = reason;
        return QTextDocumentFragment();
    };
    if (refusal)
        refusal->clear();
    // Line breaks in preformatted text make paragraphs without any tag: millions of them would
    // take minutes and gigabytes to make, so they are counted before the parser sees them. The
    // count is generous (a style sheet could keep line breaks anywhere after it, and the program's
    // own HTML brings one, with a line break after every paragraph): beyond twice the bound the
    // parser is not asked, and what it makes is counted exactly below.
    qint64 lineBreaks = 0;
    const QString input = bounded(html, &lineBreaks);
    if (lineBreaks > 2 * qint64(LayoutBounds::maxParagraphs))
        return refuse(LayoutBounds::paragraphsReason());
    // The parser asks the document that checks the result for what the HTML names: it has nothing.
    InertTextDocument checked;
    const QTextDocumentFragment parsed = QTextDocumentFragment::fromHtml(input, &checked);
    QTextCursor(&checked).insertFragment(parsed);
    if (const QString reason = tooComplex(checked); !reason.isEmpty())
        return refuse(reason);
    LayoutBounds alone;
    LayoutBounds &budget = spacing ? *spacing : alone;
    // Most HTML needs no change: it goes as the parser made it.
    LayoutBounds afterParsed = budget;
    if (!needsRebuild(checked, afterParsed)) {
        budget = afterParsed;
        return parsed;
    }
    // A table's cells become paragraphs: the file keeps only the root frame's blocks, and text
    // that the editor cannot save or encrypt must not enter it.
    InertTextDocument sound;
    rebuild(checked, sound, budget);
    return QTextDocumentFragment(&sound);
}
