#include "outsidehtml.h"

#include "encryptmark.h"
#include "inerttextdocument.h"
#include "layoutbounds.h"

#include <QDataStream>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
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
// line heights as the layout can show them.
bool boundBlockFormat(QTextBlockFormat &format)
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
    return changed;
}

// Of a paragraph the file keeps its margins in whole points, its indent and its alignment (and its
// list, which is kept apart); whatever else a paragraph's format says would be gone after a save:
// a heading's level, a rule, a first-line indent, a line height, a background, unbroken lines.
QTextBlockFormat keptBlockFormat(const QTextBlockFormat &format)
{
    QTextBlockFormat kept;
    for (int property : {QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin, QTextFormat::BlockLeftMargin,
                         QTextFormat::BlockRightMargin}) {
        if (format.hasProperty(property))
            kept.setProperty(property, std::trunc(format.doubleProperty(property)));
    }
    if (format.hasProperty(QTextFormat::BlockIndent))
        kept.setIndent(format.indent());
    if (format.hasProperty(QTextFormat::BlockAlignment))
        kept.setAlignment(format.alignment());
    return kept;
}

// Whether the paragraph would draw otherwise once saved and opened again: a margin between whole
// points, or a property that the file does not keep set to anything but what an unset one draws.
bool drawsOtherwiseOnceSaved(const QTextBlockFormat &format)
{
    const QTextBlockFormat kept = keptBlockFormat(format);
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() == QTextFormat::ObjectIndex)
            continue;
        if (kept.hasProperty(it.key())) {
            if (kept.property(it.key()) != it.value())
                return true;
            continue;
        }
        // Numbers and flags draw as unset at zero; anything else (a brush, a list of tab stops)
        // is not looked into.
        switch (it.value().typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Double:
            if (it.value().toDouble() != 0)
                return true;
            break;
        default:
            return true;
        }
    }
    return false;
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

// The logical dots per inch that the toolkit lays text out at on this screen, by which it turns
// a size in pixels into one in points.
qreal layoutDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    return 100;
}

// What the file keeps of each character, as it showed, worked out once per format of one document
// (formats, and lists of families, repeat throughout a page).
class KeptFormats
{
public:
    QTextCharFormat of(int index, const QTextCharFormat &format)
    {
        auto found = kept.find(index);
        if (found == kept.end())
            found = kept.insert(index, keptCharFormat(format));
        return found.value();
    }
    bool changes(int index, const QTextCharFormat &format) { return of(index, format) != format; }

private:
    QTextCharFormat keptCharFormat(const QTextCharFormat &format);
    QString shownFamily(const QStringList &families);

    QHash<int, QTextCharFormat> kept;
    QHash<QStringList, QString> families;
};

// Of the families a format names, the one its text shows in: the first one this system has, else
// the first, which the system's fonts stand in for. Asking the system costs.
QString KeptFormats::shownFamily(const QStringList &names)
{
    if (names.size() < 2)
        return names.value(0);
    auto found = families.find(names);
    if (found != families.end())
        return found.value();
    QString shown = names.value(0);
    for (const QString &family : names) {
        if (QFontDatabase::hasFamily(family)) {
            shown = family;
            break;
        }
    }
    families.insert(names, shown);
    return shown;
}

// `format` belongs to a document whose default font is that of the document the text goes into,
// which resolves a heading's or a relative size. Of a character the file keeps one family, a size
// in whole points, the weight on its own steps, italic, a single underline or none, and the
// marking colour; everything else (colours, other backgrounds, struck, raised or lowered text,
// spacing, links) would be gone after a save.
QTextCharFormat KeptFormats::keptCharFormat(const QTextCharFormat &format)
{
    QTextCharFormat kept;
    // Unset properties stay unset: they show the document's default font, and so does the file.
    const QString family = shownFamily(format.fontFamilies().toStringList());
    if (!family.isEmpty() && family != QLatin1String("Default"))
        kept.setFontFamilies({family});
    if (format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontPixelSize)
        || format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        const QFont shown = format.font();
        const qreal points
            = shown.pointSizeF() > 0 ? shown.pointSizeF() : shown.pixelSize() * 72 / layoutDpi();
        if (points > 0)
            kept.setFontPointSize(std::max(1.0, std::round(points)));
    }
    if (format.hasProperty(QTextFormat::FontWeight)) {
        // The file's steps lie on the hundreds; a weight halfway goes to the lighter step.
        const int weight = format.intProperty(QTextFormat::FontWeight);
        kept.setFontWeight(weight <= 0 ? QFont::Normal : std::clamp((weight + 49) / 100 * 100, 100, 900));
    }
    if (format.hasProperty(QTextFormat::FontItalic))
        kept.setFontItalic(format.fontItalic());
    if (format.hasProperty(QTextFormat::TextUnderlineStyle) || format.hasProperty(QTextFormat::FontUnderline))
        kept.setUnderlineStyle(format.fontUnderline() ? QTextCharFormat::SingleUnderline
                                                      : QTextCharFormat::NoUnderline);
    // Marked text travels so between documents; under the selection's highlight it is marked all
    // the same.
    if (EncryptMark::isEncryptionColour(format.background()))
        kept.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    return kept;
}

// Whether the parsed text holds anything that a document of this program must not: a frame (a
// table), an object replacement character (an image, or the character itself as text, where the
// writer would store a reference in place of the text), a value beyond the bounds, a character
// property that the file does not keep, a heading. Reads only.
bool needsRebuild(const QTextDocument &document, KeptFormats &kept)
{
    if (!document.rootFrame()->childFrames().isEmpty()
        || document.toRawText().contains(QChar::ObjectReplacementCharacter))
        return true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        QTextCharFormat blockCharFormat = block.charFormat(); // an empty line's and a marker's look
        if (boundBlockFormat(blockFormat) || drawsOtherwiseOnceSaved(blockFormat)
            || kept.changes(block.charFormatIndex(), blockCharFormat) || boundCharFormat(blockCharFormat))
            return true;
        if (const QTextList *list = block.textList()) {
            QTextListFormat listFormat = list->format();
            if (boundListFormat(listFormat))
                return true;
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (kept.changes(it.fragment().charFormatIndex(), it.fragment().charFormat()))
                return true;
            QTextCharFormat format = it.fragment().charFormat();
            if (boundCharFormat(format))
                return true;
        }
    }
    return false;
}

// The text of `source` written anew into `out`, an empty document, within the bounds: the blocks
// of every frame, tables' cells included, become paragraphs of the root frame (lists stay lists),
// every character keeps what the file keeps, every format is bounded, and object replacement
// characters go. Text is only ever appended, so the cost stays linear.
void rebuild(const QTextDocument &source, QTextDocument &out, KeptFormats &kept)
{
    QTextCursor cursor(&out);
    // One edit: outside an edit block, every insertion into a paragraph costs as much as the
    // paragraph's fragments.
    cursor.beginEditBlock();
    QHash<const QTextList *, QTextList *> lists;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        // A heading's paragraph is a paragraph: the file keeps no heading, and a passage's HTML
        // would say it is one, which sizes and weights all its text anew when it comes back.
        QTextBlockFormat blockFormat = keptBlockFormat(block.blockFormat());
        boundBlockFormat(blockFormat);
        QTextCharFormat blockCharFormat = kept.of(block.charFormatIndex(), block.charFormat());
        boundCharFormat(blockCharFormat);
        if (block == source.begin()) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(blockCharFormat);
        } else {
            cursor.insertBlock(blockFormat, blockCharFormat);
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
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QString text = it.fragment().text();
            text.remove(QChar::ObjectReplacementCharacter);
            if (text.isEmpty())
                continue;
            QTextCharFormat format = kept.of(it.fragment().charFormatIndex(), it.fragment().charFormat());
            boundCharFormat(format);
            cursor.insertText(text, format);
        }
    }
    cursor.endEditBlock();
}

} // namespace

QString OutsideHtml::bounded(const QString &html, bool *tooDeep)
{
    if (tooDeep)
        *tooDeep = false;
    const QString input = fragmentPart(html);
    Scanner scan(input);
    QString out;
    out.reserve(input.size());
    QVector<QString> open; // the elements written and not yet closed, innermost last
    while (!scan.atEnd()) {
        if (!scan.at(u'<')) {
            // Text goes as it stands: it holds no '<', and its entities read as before.
            const QStringView text = scan.textRun();
            closeTableParts(out, open, text);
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
        scan.attributes([&](const QString &key, const Word &value) {
            if (key == QLatin1String("alt"))
                alt = value;
            if (key.isEmpty() || namesAResource(key))
                return;
            out += QLatin1Char(' ') + key + QLatin1String("=\"");
            appendEscaped(out, value);
            out += QLatin1Char('"');
        });
        const bool closed = scan.finishTag();
        const bool empty = closed || role == Role::Empty;
        if (role == Role::Image || role == Role::Drop) {
            out.truncate(written);
            // An image leaves its alternative text, the last one it names as the parser takes it.
            if (role == Role::Image && !alt.raw.isEmpty()) {
                closeTableParts(out, open, alt.raw);
                appendEscaped(out, alt);
            }
            continue;
        }
        if (empty) {
            out += QLatin1String(" />");
            continue;
        }
        // The parser's cost grows with the square of the nesting: nothing this deep is text
        // anyone wrote, and leaving tags out would change what the rest says.
        if (open.size() >= maxDepth) {
            if (tooDeep)
                *tooDeep = true;
            return {};
        }
        out += QLatin1Char('>');
        open.append(name);
    }
    return out;
}

QString OutsideHtml::tooDeepReason()
{
    return QObject::tr("its elements nest more than %1 deep").arg(maxDepth);
}

namespace {

OutsideHtml::LeadingParagraph leadingParagraph(const QTextDocument &document)
{
    OutsideHtml::LeadingParagraph leading;
    // As many empty paragraphs as leave some text (a passage's own breaks stay).
    const int length = document.characterCount() - 1;
    QTextBlock block = document.begin();
    while (leading.emptyBefore + 1 < length && block.length() == 1 && block.next().isValid()) {
        ++leading.emptyBefore;
        block = block.next();
    }
    leading.format = block.blockFormat();
    leading.format.setObjectIndex(-1);
    if (const QTextList *list = block.textList()) {
        leading.list = list->format();
        const int item = list->itemNumber(block);
        if (item + 1 < list->count())
            leading.nextInList = list->item(item + 1).blockNumber() - block.blockNumber();
    }
    return leading;
}

} // namespace

std::unique_ptr<QTextDocument> OutsideHtml::toDocument(const QString &html, const QFont &documentFont,
                                                       QString *refusal, LeadingParagraph *leading)
{
    if (refusal)
        refusal->clear();
    bool tooDeep = false;
    const QString input = bounded(html, &tooDeep);
    if (tooDeep) {
        if (refusal)
            *refusal = tooDeepReason();
        return {};
    }
    // The parser asks the document that checks the result for what the HTML names: it has nothing.
    // Its default font is the one the text goes into, against which headings and relative sizes
    // show.
    auto checked = std::make_unique<InertTextDocument>();
    checked->setDefaultFont(documentFont);
    const QTextDocumentFragment parsed = QTextDocumentFragment::fromHtml(input, checked.get());
    QTextCursor(checked.get()).insertFragment(parsed);
    // Most HTML needs no change: it goes as the parser made it.
    KeptFormats kept;
    if (!needsRebuild(*checked, kept)) {
        if (leading)
            *leading = leadingParagraph(*checked);
        return checked;
    }
    // A table's cells become paragraphs: the file keeps only the root frame's blocks, and text
    // that the editor cannot save or encrypt must not enter it. What the editor shows of a
    // character is what a save gives back.
    auto sound = std::make_unique<InertTextDocument>();
    sound->setDefaultFont(documentFont);
    rebuild(*checked, *sound, kept);
    if (leading)
        *leading = leadingParagraph(*sound);
    return sound;
}

QTextDocumentFragment OutsideHtml::toFragment(const QString &html, const QFont &documentFont,
                                              QString *refusal, LeadingParagraph *leading)
{
    const std::unique_ptr<QTextDocument> document = toDocument(html, documentFont, refusal, leading);
    return document ? QTextDocumentFragment(document.get()) : QTextDocumentFragment();
}

namespace {

// The layout of toBytes(): a tag and a version, the formats, the lists, then each paragraph (its
// formats and list by index, and its runs of text).
constexpr quint32 bytesTag = 0x564d5246; // "VMRF"
constexpr quint32 bytesVersion = 1;

} // namespace

QByteArray OutsideHtml::toBytes(const QTextDocumentFragment &fragment)
{
    InertTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    return toBytes(document);
}

QByteArray OutsideHtml::toBytes(const QTextDocument &document)
{
    QVector<QTextFormat> formats;
    QHash<int, int> formatIndex; // the document's format index -> ours
    const auto indexOf = [&](int documentIndex, QTextFormat format) {
        const auto found = formatIndex.constFind(documentIndex);
        if (found != formatIndex.cend())
            return found.value();
        // A paragraph's list is written as the list's own index.
        format.clearProperty(QTextFormat::ObjectIndex);
        formats.append(format);
        formatIndex.insert(documentIndex, int(formats.size() - 1));
        return int(formats.size() - 1);
    };
    QVector<QTextListFormat> lists;
    QHash<const QTextList *, int> listIndex;
    QByteArray paragraphs;
    QDataStream out(&paragraphs, QIODevice::WriteOnly);
    qint32 count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++count) {
        qint32 list = -1;
        if (const QTextList *textList = block.textList()) {
            const auto found = listIndex.constFind(textList);
            if (found == listIndex.cend()) {
                lists.append(textList->format());
                list = qint32(lists.size() - 1);
                listIndex.insert(textList, list);
            } else {
                list = found.value();
            }
        }
        out << qint32(indexOf(block.blockFormatIndex(), block.blockFormat()))
            << qint32(indexOf(block.charFormatIndex(), block.charFormat())) << list;
        QVector<QPair<qint32, QString>> runs;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment part = it.fragment();
            runs.append({qint32(indexOf(part.charFormatIndex(), part.charFormat())), part.text()});
        }
        out << qint32(runs.size());
        for (const auto &[format, text] : std::as_const(runs))
            out << format << text;
    }
    QByteArray bytes;
    QDataStream head(&bytes, QIODevice::WriteOnly);
    head << bytesTag << bytesVersion << qint32(formats.size());
    for (const QTextFormat &format : std::as_const(formats))
        head << format;
    head << qint32(lists.size());
    for (const QTextListFormat &format : std::as_const(lists))
        head << QTextFormat(format);
    head << count;
    return bytes + paragraphs;
}

QTextDocumentFragment OutsideHtml::fromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 tag = 0;
    quint32 version = 0;
    qint32 formatCount = -1;
    in >> tag >> version >> formatCount;
    // Every count is checked against the bytes that are left: damage never makes a large count.
    const auto plausible = [&](qint32 n) { return n >= 0 && n <= bytes.size() && in.status() == QDataStream::Ok; };
    if (tag != bytesTag || version != bytesVersion || !plausible(formatCount))
        return {};
    QVector<QTextFormat> formats;
    for (qint32 i = 0; i < formatCount && in.status() == QDataStream::Ok; ++i) {
        QTextFormat format;
        in >> format;
        formats.append(format);
    }
    qint32 listCount = -1;
    in >> listCount;
    if (!plausible(listCount))
        return {};
    QVector<QTextListFormat> listFormats;
    for (qint32 i = 0; i < listCount && in.status() == QDataStream::Ok; ++i) {
        QTextFormat format;
        in >> format;
        if (!format.isListFormat())
            return {};
        listFormats.append(format.toListFormat());
    }
    qint32 paragraphs = -1;
    in >> paragraphs;
    if (!plausible(paragraphs))
        return {};
    const auto formatAt = [&](qint32 i, int type) {
        return i >= 0 && i < formats.size() && formats.at(i).type() == type ? &formats.at(i) : nullptr;
    };
    InertTextDocument document;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QVector<QTextList *> lists(listFormats.size(), nullptr);
    bool sound = true;
    for (qint32 p = 0; p < paragraphs && sound; ++p) {
        qint32 blockFormat = -1;
        qint32 charFormat = -1;
        qint32 list = -1;
        qint32 runs = -1;
        in >> blockFormat >> charFormat >> list >> runs;
        const QTextFormat *block = formatAt(blockFormat, QTextFormat::BlockFormat);
        const QTextFormat *chars = formatAt(charFormat, QTextFormat::CharFormat);
        if (!block || !chars || list < -1 || list >= lists.size() || !plausible(runs)) {
            sound = false;
            break;
        }
        if (p == 0) {
            cursor.setBlockFormat(block->toBlockFormat());
            cursor.setBlockCharFormat(chars->toCharFormat());
        } else {
            cursor.insertBlock(block->toBlockFormat(), chars->toCharFormat());
        }
        if (list >= 0) {
            if (QTextList *made = lists.at(list))
                made->add(cursor.block());
            else
                lists[list] = cursor.createList(listFormats.at(list));
        }
        for (qint32 r = 0; r < runs; ++r) {
            qint32 format = -1;
            QString text;
            in >> format >> text;
            const QTextFormat *runFormat = formatAt(format, QTextFormat::CharFormat);
            if (!runFormat || in.status() != QDataStream::Ok) {
                sound = false;
                break;
            }
            cursor.insertText(text, runFormat->toCharFormat());
        }
    }
    cursor.endEditBlock();
    if (!sound || in.status() != QDataStream::Ok || !in.atEnd())
        return {};
    return QTextDocumentFragment(&document);
}
