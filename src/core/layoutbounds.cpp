#include "layoutbounds.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

qreal LayoutBounds::margin(qint64 value)
{
    return qreal(std::clamp<qint64>(value, -maxMargin, maxMargin));
}

int LayoutBounds::indent(qint64 value)
{
    return int(std::clamp<qint64>(value, -maxIndent, maxIndent));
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
