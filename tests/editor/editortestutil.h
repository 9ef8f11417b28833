#pragma once

// Small documents and a shown editor for the editor tests.

#include "documentbuilder.h"
#include "nibedit.h"

#include <QBrush>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

// The editor tests' name for the shared builder.
using DocBuilder = DocumentBuilder;

// Connects the editor's selection tracking the way the window does, shows it and hands it the
// document.
inline bool showEditor(NibEdit &edit, Document *document, QSize size = QSize(420, 300))
{
    QObject::connect(&edit, SIGNAL(selectionChanged()), &edit, SLOT(selChanged()));
    QObject::connect(&edit, SIGNAL(cursorPositionChanged()), &edit, SLOT(cursorPosChanged()));
    edit.setDocumentWrapper(document);
    edit.resize(size);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// One letter per character for its background: '-' none, 'W' white, 'g' unmarked highlighted
// (#d3d3d3), 'M' marked highlighted (#808080), 'Y' marked (#ffe490), '?' anything else.
inline QString backgrounds(const QTextDocument *document, int from = 0, int to = -1)
{
    if (to < 0)
        to = document->characterCount() - 1;
    QString result;
    for (int pos = from; pos < to; ++pos) {
        const QTextBlock block = document->findBlock(pos);
        QTextCharFormat format;
        bool found = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.contains(pos)) {
                format = fragment.charFormat();
                found = true;
                break;
            }
        }
        if (!found) { // a paragraph separator
            result += QLatin1Char('|');
            continue;
        }
        if (!format.hasProperty(QTextFormat::BackgroundBrush) || format.background().style() == Qt::NoBrush) {
            result += QLatin1Char('-');
            continue;
        }
        switch (format.background().color().rgb() & 0xffffff) {
        case 0xffffff:
            result += QLatin1Char('W');
            break;
        case 0xd3d3d3:
            result += QLatin1Char('g');
            break;
        case 0x808080:
            result += QLatin1Char('M');
            break;
        case 0xffe490:
            result += QLatin1Char('Y');
            break;
        default:
            result += QLatin1Char('?');
        }
    }
    return result;
}
