/*
 * Tells marked text from plain by background colour alone, and gives each mark's colour, plain or
 * under the selection highlight.
 */
#include "encryptmark.h"

#include <QBrush>

namespace {
const QRgb markColour = 0xffe490;
const QRgb markHighlighted = 0x808080;
const QRgb plainColour = 0xffffff;
const QRgb plainHighlighted = 0xd3d3d3;
} // namespace

EncryptMark::EncryptMark(const QBrush &background)
    : marked(isEncryptionColour(background))
{
}

bool EncryptMark::isEncryptionColour(const QBrush &brush)
{
    if (brush.style() == Qt::NoBrush)
        return false;
    // rgb() puts an opaque alpha byte on top; masking it leaves the bare RGB that the constants
    // hold.
    const QRgb rgb = brush.color().rgb() & 0xffffff;
    return rgb == markColour || rgb == markHighlighted;
}

QColor EncryptMark::backgroundColour(bool highlighted) const
{
    if (marked)
        return QColor::fromRgb(highlighted ? markHighlighted : markColour);
    return QColor::fromRgb(highlighted ? plainHighlighted : plainColour);
}
