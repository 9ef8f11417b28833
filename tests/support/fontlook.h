#pragma once

// How characters look: each character's format resolved against its document's default font, the
// way the text is drawn, written down so that two documents can be compared character by character.

#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

namespace fontlook {

// The font of a new document: what the settings give, set on a format as File > New does.
inline QFont defaultFont(bool bold, bool italic, bool underline,
                         const QString &family = QStringLiteral("Verdana"), int size = 11)
{
    QTextCharFormat format;
    format.setFontFamilies({family});
    format.setFontPointSize(size);
    if (bold)
        format.setFontWeight(QFont::Bold);
    if (italic)
        format.setFontItalic(true);
    if (underline)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format.font();
}

// "family|size|weight|italic|underline" of a font.
inline QString describe(const QFont &font)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(font.families().join(QLatin1Char(',')))
        .arg(font.pointSizeF())
        .arg(font.weight())
        .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("upright"))
        .arg(font.underline() ? QStringLiteral("underlined") : QStringLiteral("plain"));
}

// The font a character of this format shows in a document of this default font.
inline QString shown(const QTextCharFormat &format, const QFont &documentFont)
{
    return describe(format.font().resolve(documentFont));
}

// One entry per character, "c: look", paragraphs apart by "|".
inline QStringList characters(const QTextDocument *document)
{
    QStringList out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            out << QStringLiteral("|");
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString look = shown(fragment.charFormat(), document->defaultFont());
            for (const QChar c : fragment.text())
                out << QString(c) + QStringLiteral(": ") + look;
        }
    }
    return out;
}

} // namespace fontlook
