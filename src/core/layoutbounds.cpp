#include "layoutbounds.h"

#include "encryptitem.h"

#include <QObject>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

qreal LayoutBounds::margin(qint64 value)
{
    return qreal(std::clamp<qint64>(value, -maxMargin, maxMargin));
}

int LayoutBounds::indent(qint64 value)
{
    return int(std::clamp<qint64>(value, -maxIndent, maxIndent));
}

qreal LayoutBounds::fontSize(qint64 points)
{
    return qreal(std::clamp<qint64>(points, -maxFontSize, maxFontSize));
}

bool LayoutBounds::clampProperty(QTextFormat &format, int property, double low, double high)
{
    if (!format.hasProperty(property))
        return false;
    const QVariant value = format.property(property);
    const double number = value.toDouble();
    if (number >= low && number <= high)
        return false;
    if (std::isnan(number)) {
        format.clearProperty(property);
        return true;
    }
    const double bounded = number < low ? low : high;
    if (value.typeId() == QMetaType::Int)
        format.setProperty(property, int(bounded));
    else
        format.setProperty(property, bounded);
    return true;
}

namespace {

// A paragraph's text with the placeholders' characters as spaces, from `from` for `length`: read
// from the fragments it overlaps, so that a short stretch of a long paragraph costs little.
QString textWithoutPlaceholders(const QTextBlock &block, int from, int length)
{
    QString text;
    text.reserve(length);
    const int end = from + length;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int start = fragment.position() - block.position();
        const int a = std::max(from, start);
        const int b = std::min(end, start + fragment.length());
        if (a >= b)
            continue;
        if (fragment.charFormat().intProperty(EncryptItemIdProperty) != 0)
            text += QString(b - a, QLatin1Char(' '));
        else
            text += QStringView(fragment.text()).mid(a - start, b - a);
    }
    return text;
}

} // namespace

bool LayoutBounds::boundCharFormat(QTextCharFormat &format)
{
    // Pixels as large as the largest point size at the screen's 96 dots an inch.
    bool changed = clampProperty(format, QTextFormat::FontPointSize, 0, maxFontSize);
    changed |= clampProperty(format, QTextFormat::FontPixelSize, 0, maxFontSize * 4 / 3);
    return changed;
}

bool LayoutBounds::boundLineHeight(QTextBlockFormat &format)
{
    if (!format.hasProperty(QTextFormat::LineHeight))
        return false;
    const double high = format.lineHeightType() == QTextBlockFormat::ProportionalHeight ? maxLineHeightPercent
                                                                                        : maxLineHeight;
    return clampProperty(format, QTextFormat::LineHeight, 0, high);
}

int LayoutBounds::wordLength(QStringView text, qsizetype from, qsizetype to)
{
    while (to > from && text[to - 1].isSpace())
        --to;
    return int(std::min<qsizetype>(to - from, INT_MAX));
}

namespace {

// Where a line always ends: a paragraph's end, a line separator, and the line ends of plain text.
// The toolkit's line breaker can miss these (after a number it sees no place to break between two
// line feeds), the layout never does.
bool endsALine(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator
        || u == 0xfdd0 || u == 0xfdd1;
}

// The text up to and including its first line end (all of it when there is none), and the text
// after its last one.
qsizetype firstLineLength(QStringView text)
{
    const auto end = std::find_if(text.begin(), text.end(), endsALine);
    return end == text.end() ? text.size() : end - text.begin() + 1;
}

qsizetype lastLineStart(QStringView text)
{
    const auto start = std::find_if(text.rbegin(), text.rend(), endsALine);
    return text.rend() - start;
}

} // namespace

int LayoutBounds::longestUnbrokenRun(QStringView text)
{
    int longest = 0;
    while (!text.isEmpty()) {
        const qsizetype length = firstLineLength(text);
        const QStringView line = text.left(length);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
        qsizetype last = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            longest = std::max(longest, wordLength(line, last, at));
            last = at;
        }
        text = text.mid(length);
    }
    return longest;
}

int LayoutBounds::longestUnbrokenRun(const QTextBlock &block)
{
    return longestUnbrokenRun(textWithoutPlaceholders(block, 0, block.length() - 1));
}

bool LayoutBounds::wordsFit(const QTextBlock &block)
{
    return block.length() - 1 <= maxUnbrokenRun || longestUnbrokenRun(block) <= maxUnbrokenRun;
}

int LayoutBounds::unbrokenRunAt(const QTextBlock &block, int position, bool forward)
{
    // Only the stretch next to the position can hold its run; a stretch without a break is at
    // least as long as it.
    const int relative = position - block.position();
    const int span = maxUnbrokenRun + 1;
    const int from = forward ? relative : std::max(0, relative - span);
    const int to = forward ? std::min(block.length() - 1, relative + span) : relative;
    if (to <= from)
        return 0;
    const QString stretch = textWithoutPlaceholders(block, from, to - from);
    if (forward) {
        const QStringView text = QStringView(stretch).left(firstLineLength(stretch));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        const qsizetype next = finder.toNextBoundary();
        return wordLength(text, 0, next < 0 ? text.size() : next);
    }
    // After a space a line may always break.
    if (stretch.back().isSpace())
        return 0;
    const qsizetype lineStart = lastLineStart(stretch);
    const QStringView text = QStringView(stretch).mid(lineStart);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    // The stretch's own start counts as a break only where the paragraph or a line starts.
    if (previous <= 0 && from > 0 && lineStart == 0)
        return int(text.size());
    return int(text.size() - std::max<qsizetype>(previous, 0));
}

bool LayoutBounds::joinsTooLongAWord(int before, QStringView text, int after)
{
    // Only the first line joins the text before, and only the last one the text after.
    if (const qsizetype first = firstLineLength(text); first < text.size())
        return joinsTooLongAWord(before, text.left(first), 0)
            || joinsTooLongAWord(0, text.mid(lastLineStart(text)), after);
    const qsizetype size = text.size();
    if (size == 0)
        return qint64(before) + after > maxUnbrokenRun;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    const qsizetype first = finder.toNextBoundary();
    // Its last word runs on into the text after it unless a space ends it.
    const bool open = !text.back().isSpace();
    if (first < 0 || first >= size)
        return qint64(before) + wordLength(text, 0, size) + (open ? after : 0) > maxUnbrokenRun;
    finder.toEnd();
    const qsizetype last = finder.toPreviousBoundary();
    return qint64(before) + wordLength(text, 0, first) > maxUnbrokenRun
        || (open && qint64(size - last) + after > maxUnbrokenRun);
}

bool LayoutBounds::plainTextFits(QStringView text, QString *reason)
{
    // The breaks a text cursor makes paragraphs of: CR, LF, CR LF, and the separators of
    // paragraphs and frames.
    qsizetype paragraphs = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == 0xfdd0 || c == 0xfdd1)
            ++paragraphs;
    }
    QString why;
    if (paragraphs > maxParagraphs)
        why = paragraphsReason();
    else if (text.size() > maxUnbrokenRun && longestUnbrokenRun(text) > maxUnbrokenRun)
        why = unbrokenRunReason();
    if (reason)
        *reason = why;
    return why.isEmpty();
}

QString LayoutBounds::unbrokenRunReason()
{
    return QObject::tr("a word runs on for more than %1 characters without a place to break the line")
        .arg(maxUnbrokenRun);
}

QString LayoutBounds::paragraphsReason()
{
    return QObject::tr("it makes more than %1 paragraphs").arg(maxParagraphs);
}

LayoutBounds LayoutBounds::of(const QTextDocument &document)
{
    LayoutBounds bounds;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        (void)bounds.startParagraph(format.topMargin(), format.bottomMargin());
    }
    bounds.runs = 0;
    return bounds;
}

bool LayoutBounds::startParagraph(qreal topMargin, qreal bottomMargin)
{
    runs = 0;
    spacing += qint64(std::max<qreal>(0, topMargin)) + qint64(std::max<qreal>(0, bottomMargin));
    return spacing <= maxTotalSpacing;
}

bool LayoutBounds::addRow(qint64 code)
{
    if (code == 1001 || (runs > 0 && code == lastCode))
        return true;
    lastCode = code;
    return ++runs <= maxParagraphRuns;
}
