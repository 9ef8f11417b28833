#include "encryptitem.h"

#include "encryptmark.h"

#include <QBrush>
#include <QTextCharFormat>

void EncryptItem::placeholderFormat(QTextCharFormat &format) const
{
    format.setProperty(QTextFormat::ForegroundBrush, QBrush(QColor::fromRgb(0x262626), Qt::SolidPattern));
    format.setProperty(QTextFormat::BackgroundBrush,
                       QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    // Qt 6 ignores the old single-family property: set the family list.
    format.setFontFamilies(QStringList {QStringLiteral("Courier New")});
    format.setProperty(QTextFormat::FontPointSize, 12.0);
    // Set, not left unset: a placeholder looks the same whatever the document's default font is.
    format.setProperty(QTextFormat::FontWeight, int(QFont::Normal));
    format.setProperty(QTextFormat::FontItalic, false);
    format.setProperty(QTextFormat::TextUnderlineStyle, int(QTextCharFormat::NoUnderline));
    format.setProperty(EncryptItemIdProperty, id);
}
