#pragma once

// How characters look: each character's format resolved against its document's default font, the
// way the text is drawn, written down so that two documents can be compared character by character;
// and what a document draws as a whole.

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <memory>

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

// One entry per character, "c: look", paragraphs apart by "|". The look is the font the layout
// draws the character in: its format as the document resolved it against its default font, a
// heading's or a relative size included (resolving the format again would lose those).
inline QStringList characters(const QTextDocument *document)
{
    QStringList out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            out << QStringLiteral("|");
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString look = describe(fragment.charFormat().font());
            for (const QChar c : fragment.text())
                out << QString(c) + QStringLiteral(": ") + look;
        }
    }
    return out;
}

// The size each character shows at, in whole points, in document order: the flat list of every
// fragment's characters. A size in pixels counts at the screen's dots per inch.
inline QList<int> pointSizes(const QTextDocument *document)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 96;
    QList<int> out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QFont font = it.fragment().charFormat().font();
            const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72 / dpi;
            out += QList<int>(it.fragment().length(), int(std::round(points)));
        }
    }
    return out;
}

// The sizes the toolkit's own editor shows the HTML's characters at, put into a document of this
// default font.
inline QList<int> pointSizesOf(const QString &html, const QFont &defaultFont)
{
    QTextDocument plain;
    plain.setDefaultFont(defaultFont);
    QTextCursor(&plain).insertHtml(html);
    return pointSizes(&plain);
}

// What the document draws, laid out at a fixed width on white: a copy of it, with its formats,
// default font and page, so that the document itself keeps its own layout.
inline QImage drawn(const QTextDocument *document, int width = 480)
{
    std::unique_ptr<QTextDocument> copy(document->clone());
    copy->setTextWidth(width);
    const int height = int(std::ceil(copy->documentLayout()->documentSize().height()));
    QImage image(width, std::max(height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    copy->drawContents(&painter);
    return image;
}

} // namespace fontlook
