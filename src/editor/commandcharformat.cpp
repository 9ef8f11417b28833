#include "commandcharformat.h"

#include "encryptitem.h"
#include "encryptmark.h"
#include "nibedit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The format as it is without the selection highlight: the highlighted colours go back to the
// marking and the plain background, and no item id is ever applied to text.
QTextCharFormat withoutHighlight(QTextCharFormat format)
{
    format.clearProperty(EncryptItemIdProperty);
    if (!format.hasProperty(QTextFormat::BackgroundBrush))
        return format;
    const QBrush brush = format.background();
    const QRgb rgb = brush.color().rgb() & 0xffffff;
    const EncryptMark marked(true);
    const EncryptMark plain(false);
    if (brush.style() != Qt::NoBrush) {
        if (rgb == (marked.backgroundColour(true).rgb() & 0xffffff))
            format.setBackground(QBrush(marked.backgroundColour(false), Qt::SolidPattern));
        else if (rgb == (plain.backgroundColour(true).rgb() & 0xffffff))
            format.setBackground(QBrush(plain.backgroundColour(false), Qt::SolidPattern));
    }
    return format;
}

} // namespace

CommandCharFormat::CommandCharFormat(NibEdit *editor, QTextCharFormat *format, bool resetSelection)
    : edit(editor)
    , newFormat(format)
    , resetSelection(resetSelection)
{
    range = edit->selectionRange();
    const QTextCharFormat current = edit->currentCharFormat();
    changesMarking = EncryptMark(newFormat->background()).marked != EncryptMark(current.background()).marked;
    oldFormat = withoutHighlight(current);
    *newFormat = withoutHighlight(*newFormat);
    if (!changesMarking) {
        // The format for text typed next keeps the background of the text at the caret.
        if (oldFormat.hasProperty(QTextFormat::BackgroundBrush))
            newFormat->setBackground(oldFormat.background());
        else
            newFormat->clearBackground();
    }
}

CommandCharFormat::~CommandCharFormat()
{
    delete newFormat;
}

int CommandCharFormat::id() const
{
    return 0x01000005;
}

bool CommandCharFormat::mergeWith(const QUndoCommand *)
{
    return false;
}

void CommandCharFormat::takeBackgrounds()
{
    // Read while the highlight is out of the text, before anything changed it.
    backgroundsTaken = true;
    const int from = std::min(range.anchor, range.position);
    const int to = std::max(range.anchor, range.position);
    for (QTextBlock block = edit->document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int a = std::max(from, fragment.position());
            const int b = std::min(to, fragment.position() + fragment.length());
            const QTextCharFormat format = fragment.charFormat();
            if (a >= b || !format.hasProperty(QTextFormat::BackgroundBrush))
                continue;
            if (!backgrounds.isEmpty() && backgrounds.last().to == a
                && backgrounds.last().brush == format.background())
                backgrounds.last().to = b;
            else
                backgrounds.append({a, b, format.background()});
        }
    }
}

void CommandCharFormat::applyFormat(const QTextCharFormat &format, bool ownBackgrounds)
{
    QTextCursor *cursor = edit->cursorForRange(range);
    if (range.isEmpty()) {
        edit->setCurrentCharFormat(format);
    } else {
        if (!backgroundsTaken)
            takeBackgrounds();
        if (!ownBackgrounds) {
            cursor->setCharFormat(format);
        } else {
            QTextCharFormat applied = format;
            applied.clearBackground();
            cursor->setCharFormat(applied);
            QTextCursor c(edit->document());
            for (const Background &span : std::as_const(backgrounds)) {
                c.setPosition(span.from);
                c.setPosition(span.to, QTextCursor::KeepAnchor);
                QTextCharFormat background;
                background.setBackground(span.brush);
                c.mergeCharFormat(background);
            }
        }
    }
    edit->setSelection(range, resetSelection);
}

void CommandCharFormat::redo()
{
    applyFormat(*newFormat, !changesMarking);
}

void CommandCharFormat::undo()
{
    applyFormat(oldFormat, true);
}
