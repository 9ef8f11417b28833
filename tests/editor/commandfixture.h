#pragma once

// A shown editor over a small document of plain, marked and placeholder text, and a snapshot of
// the document's text with the formats that matter, for before/after/undo/redo comparisons.

#include "documentbuilder.h"
#include "nibedit.h"

#include <QBrush>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

class CommandFixture
{
public:
    CommandFixture()
        : edit(std::make_unique<NibEdit>())
    {
        QObject::connect(edit.get(), SIGNAL(selectionChanged()), edit.get(), SLOT(selChanged()));
        QObject::connect(edit.get(), SIGNAL(cursorPositionChanged()), edit.get(), SLOT(cursorPosChanged()));
    }

    CommandFixture &plain(const QString &text, bool bold = false)
    {
        builder.plain(text, bold);
        return *this;
    }
    CommandFixture &marked(const QString &text)
    {
        builder.marked(text);
        return *this;
    }
    // An encrypted passage shown as a placeholder of `length` '*'.
    CommandFixture &placeholder(int id, int length)
    {
        builder.placeholder(id, length);
        return *this;
    }
    CommandFixture &paragraph()
    {
        builder.paragraph();
        return *this;
    }

    // Hands the document to the editor and shows it.
    NibEdit &show()
    {
        if (!edit->documentWrapper)
            edit->setDocumentWrapper(builder.take());
        edit->resize(600, 300);
        edit->show();
        return *edit;
    }

    // The caret at p, without a selection, as a click puts it: the highlight goes.
    void caret(int p)
    {
        if (!edit->nibCursor.setAnchor(p))
            edit->setSelection({p, p}, true);
    }
    void select(int anchor, int position) { edit->setSelection({anchor, position}, true); }

    QString text() const { return edit->document()->toPlainText(); }
    int caretPosition() const { return edit->textCursor().position(); }
    SelectionRange selection() const { return {edit->nibCursor.anchor, edit->nibCursor.position}; }

    // The format of the character at p.
    QTextCharFormat formatAt(int p) const
    {
        QTextCursor c(edit->document());
        c.setPosition(p);
        c.setPosition(p + 1, QTextCursor::KeepAnchor);
        return c.charFormat();
    }

    // Every run of equally described characters as "text{properties}", blocks separated by '|'.
    // White and absent backgrounds read alike: both are unmarked text.
    QString snapshot() const
    {
        QStringList blocks;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            QString out;
            QString last;
            QString pending;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QString description = describe(fragment.charFormat());
                if (description != last && !pending.isEmpty()) {
                    out += pending + last;
                    pending.clear();
                }
                pending += fragment.text();
                last = description;
            }
            if (!pending.isEmpty())
                out += pending + last;
            blocks << out;
        }
        return blocks.join(QLatin1Char('|'));
    }

    static QString describe(const QTextCharFormat &format)
    {
        QStringList properties;
        if (format.fontWeight() >= QFont::Bold)
            properties << QStringLiteral("b");
        if (format.fontItalic())
            properties << QStringLiteral("i");
        if (format.fontUnderline())
            properties << QStringLiteral("u");
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush) {
            const QRgb rgb = format.background().color().rgb() & 0xffffff;
            if (rgb != 0xffffff)
                properties << QStringLiteral("bg=%1").arg(rgb, 6, 16, QLatin1Char('0'));
        }
        if (const int id = format.intProperty(EncryptItemIdProperty))
            properties << QStringLiteral("id=%1").arg(id);
        return QLatin1Char('{') + properties.join(QLatin1Char(',')) + QLatin1Char('}');
    }

    DocumentBuilder builder;
    std::unique_ptr<NibEdit> edit;
    Document *document = builder.document; // the editor's once shown
    QTextCursor &cursor = builder.cursor;
};
