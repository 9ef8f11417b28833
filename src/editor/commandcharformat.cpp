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
    NibCursor::takeOutHighlight(format);
    return format;
}

// Whether the format's background is a mark: the marking colour, or the white that unmarks.
bool carriesMark(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::BackgroundBrush))
        return false;
    const QBrush brush = format.background();
    return brush.style() != Qt::NoBrush
        && (EncryptMark::isEncryptionColour(brush)
            || brush.color().rgb() == EncryptMark(false).backgroundColour(false).rgb());
}

} // namespace

CommandCharFormat::CommandCharFormat(NibEdit *editor, QTextCharFormat *format, bool resetSelection)
    : edit(editor)
    , newFormat(format)
    , resetSelection(resetSelection)
{
    range = edit->selectionRange();
    const QTextCharFormat current = edit->currentCharFormat();
    oldFormat = withoutHighlight(current);
    *newFormat = withoutHighlight(*newFormat);
    // The makers start from the current format, which for a selection made backwards is that of
    // the character before it: a mark equal to that one's can still change the selection. So a
    // mark counts as set when the maker says so (the marking actions reset the selection) or
    // when it differs from the current one; a mark merely copied along leaves each character's.
    changesMarking = carriesMark(*newFormat)
        && (resetSelection
            || EncryptMark(newFormat->background()).marked != EncryptMark(current.background()).marked);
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
