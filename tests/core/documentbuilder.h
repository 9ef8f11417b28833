#pragma once

#include "document.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "textrun.h"

#include <QBrush>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

// Builds small documents of plain, marked and placeholder text for the core tests.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Document *document)
        : document(document)
        , cursor(document->textDocument)
    {
        cursor.movePosition(QTextCursor::End);
    }

    DocumentBuilder &plain(const QString &text)
    {
        cursor.insertText(text, QTextCharFormat());
        return *this;
    }
    DocumentBuilder &marked(const QString &text, bool bold = false)
    {
        QTextCharFormat format;
        format.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
        if (bold)
            format.setFontWeight(QFont::Bold);
        cursor.insertText(text, format);
        return *this;
    }
    // A placeholder of `length` characters whose format carries `id`; the item is made only
    // when `display` is not 0.
    DocumentBuilder &placeholder(int id, int length, int display, int state = Encrypted)
    {
        EncryptItem shape;
        shape.id = id;
        if (display) {
            EncryptItem *item = document->keyStore->addLoadedItem(id, display);
            item->state = state;
        }
        QTextCharFormat format;
        shape.placeholderFormat(format);
        cursor.insertText(QString(length, QLatin1Char('*')), format);
        return *this;
    }
    DocumentBuilder &paragraph()
    {
        cursor.insertBlock();
        return *this;
    }

    Document *document;
    QTextCursor cursor;
};

// "start-end:state" for every run of a list.
inline QStringList describeRuns(const TextRun *first)
{
    QStringList out;
    for (const TextRun *run = first; run; run = run->next)
        out << QStringLiteral("%1-%2:%3").arg(run->start).arg(run->end).arg(run->state);
    return out;
}
