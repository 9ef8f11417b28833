/*
 * Puts stored and format values within the bounds LayoutBounds declares. The integer helpers clamp
 * a stored value to a range symmetric about zero. The format helpers rewrite a property in place
 * and report whether they changed it.
 */
#include "layoutbounds.h"

#include <QTextFormat>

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
    // A NaN fails both comparisons, so it gets past this test and is cleared below rather than
    // clamped.
    if (number >= low && number <= high)
        return false;
    if (std::isnan(number)) {
        format.clearProperty(property);
        return true;
    }
    const double bounded = number < low ? low : high;
    // An integer property stays an integer: an Int of 5000 with a high of 300 is written back as
    // the int 300.
    if (value.typeId() == QMetaType::Int)
        format.setProperty(property, int(bounded));
    else
        format.setProperty(property, bounded);
    return true;
}

bool LayoutBounds::boundCharFormat(QTextCharFormat &format)
{
    // Pixels as large as the largest point size at the screen's 96 dots an inch.
    bool changed = clampProperty(format, QTextFormat::FontPointSize, 0, maxFontSize);
    // 200 * 4 / 3 is 266 in integer arithmetic, so pixel sizes stop at 266.
    changed |= clampProperty(format, QTextFormat::FontPixelSize, 0, maxFontSize * 4 / 3);
    return changed;
}

bool LayoutBounds::boundLineHeight(QTextBlockFormat &format)
{
    if (!format.hasProperty(QTextFormat::LineHeight))
        return false;
    // A proportional height is a percentage, so 250 becomes 200; any other type counts in pixels
    // and stops at 300.
    const double high = format.lineHeightType() == QTextBlockFormat::ProportionalHeight ? maxLineHeightPercent
                                                                                        : maxLineHeight;
    return clampProperty(format, QTextFormat::LineHeight, 0, high);
}

