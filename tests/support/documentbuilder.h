#pragma once

// Small documents of plain, marked and placeholder text, built in code for the tests of every
// layer.

#include "document.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "textrun.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

class DocumentBuilder
{
public:
    // Builds into a Document of its own, deleted with the builder unless take() hands it on.
    DocumentBuilder()
        : owned(Document::create(nullptr, nullptr))
        , document(owned)
        , text(owned->textDocument)
        , cursor(text)
    {
    }
    // Appends to the end of a Document the caller keeps.
    explicit DocumentBuilder(Document *document)
        : document(document)
        , text(document->textDocument)
        , cursor(text)
    {
        cursor.movePosition(QTextCursor::End);
    }
    ~DocumentBuilder() { delete owned; }
    DocumentBuilder(const DocumentBuilder &) = delete;
    DocumentBuilder &operator=(const DocumentBuilder &) = delete;

    // The marking colour as the text shows it unselected.
    static QTextCharFormat markedFormat(QTextCharFormat format = QTextCharFormat())
    {
        format.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
        return format;
    }
    // The background that unmarks text.
    static QTextCharFormat unmarkedFormat()
    {
        QTextCharFormat format;
        format.setBackground(QBrush(EncryptMark(false).backgroundColour(false), Qt::SolidPattern));
        return format;
    }

    DocumentBuilder &plain(const QString &s, const QTextCharFormat &format = QTextCharFormat())
    {
        cursor.insertText(s, format);
        return *this;
    }
    DocumentBuilder &plain(const QString &s, bool bold) { return plain(s, boldFormat(bold)); }
    DocumentBuilder &marked(const QString &s, const QTextCharFormat &format = QTextCharFormat())
    {
        cursor.insertText(s, markedFormat(format));
        return *this;
    }
    DocumentBuilder &marked(const QString &s, bool bold) { return marked(s, boldFormat(bold)); }
    // A placeholder of `length` characters whose format carries `id`; the item, of `display`
    // characters and in `state`, is made only when `display` is not 0 (its data is not needed to
    // lay the placeholder out).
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
        lastId = std::max(lastId, id);
        return *this;
    }
    // The placeholder of an encrypted item of its own.
    DocumentBuilder &placeholder(int id, int length) { return placeholder(id, length, length); }
    DocumentBuilder &placeholder(int length) { return placeholder(lastId + 1, length, length); }
    // The placeholder of a passage of `display` characters encrypted from `html` under the
    // document's key set, as anyone who has the file could forge one; false when the document
    // has no key set to encrypt it under.
    bool forgedPassage(const QString &html, int display)
    {
        KeyStore *store = document->keyStore;
        EncryptItem *item = store->addItem(html, display);
        if (!store->encryptItem(item, false))
            return false;
        QTextCharFormat format;
        item->placeholderFormat(format);
        cursor.insertText(QString(display, QLatin1Char('*')), format);
        lastId = std::max(lastId, item->id);
        return true;
    }
    DocumentBuilder &paragraph()
    {
        cursor.insertBlock();
        return *this;
    }
    // The Document built, now the caller's.
    Document *take()
    {
        Document *result = owned;
        owned = nullptr;
        return result;
    }

private:
    static QTextCharFormat boldFormat(bool bold)
    {
        QTextCharFormat format;
        if (bold)
            format.setFontWeight(QFont::Bold);
        return format;
    }

    Document *owned = nullptr;

public:
    Document *document;
    QTextDocument *text;
    QTextCursor cursor;
    int lastId = 0;
};

// "start-end:state" for every run of a list.
inline QStringList describeRuns(const TextRun *first)
{
    QStringList out;
    for (const TextRun *run = first; run; run = run->next)
        out << QStringLiteral("%1-%2:%3").arg(run->start).arg(run->end).arg(run->state);
    return out;
}
