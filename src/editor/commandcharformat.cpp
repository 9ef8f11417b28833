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

CommandCharFormat::CommandCharFormat(NibEdit *editor, QTextCharFormat *format, bool resetSelection,
                                     const QVector<int> &set)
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
    // The properties the maker changed: only those reach the characters of the range.
    const QMap<int, QVariant> made = newFormat->properties();
    const QMap<int, QVariant> was = oldFormat.properties();
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        if (!was.contains(it.key()) || was.value(it.key()) != it.value())
            changedProperties.append(it.key());
    }
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        if (!made.contains(it.key()))
            changedProperties.append(it.key());
    }
    for (const int property : set) {
        if (!changedProperties.contains(property))
            changedProperties.append(property);
    }
    changedProperties.removeAll(QTextFormat::ObjectIndex);
    changedProperties.removeAll(EncryptItemIdProperty);
    if (changesMarking && !changedProperties.contains(QTextFormat::BackgroundBrush))
        changedProperties.append(QTextFormat::BackgroundBrush);
}

CommandCharFormat *CommandCharFormat::changing(NibEdit *editor, const QMap<int, QVariant> &changes,
                                               bool resetSelection)
{
    auto *format = new QTextCharFormat(editor->currentCharFormat());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        format->setProperty(it.key(), it.value());
    return new CommandCharFormat(editor, format, resetSelection, changes.keys());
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

void CommandCharFormat::takeFormats()
{
    // Read while the highlight is out of the text, before anything changed it.
    formatsTaken = true;
    const int from = std::min(range.anchor, range.position);
    const int to = std::max(range.anchor, range.position);
    for (QTextBlock block = edit->document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int a = std::max(from, start);
            const int b = std::min(to, start + fragment.length());
            if (a >= b)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!spans.isEmpty() && spans.last().to == a && spans.last().format == format)
                spans.last().to = b;
            else
                spans.append({a, b, format});
        }
    }
}

void CommandCharFormat::apply(bool redoing)
{
    // The highlight out of the text first, so that each character reads as it is.
    edit->cursorForRange(range);
    if (range.isEmpty()) {
        edit->setCurrentCharFormat(redoing ? *newFormat : oldFormat);
    } else {
        if (!formatsTaken)
            takeFormats();
        // One edit: the range is laid out once.
        QTextCursor c(edit->document());
        c.beginEditBlock();
        for (const Span &span : std::as_const(spans)) {
            QTextCharFormat format = span.format;
            if (redoing) {
                for (const int property : std::as_const(changedProperties)) {
                    if (newFormat->hasProperty(property))
                        format.setProperty(property, newFormat->property(property));
                    else
                        format.clearProperty(property);
                }
            }
            c.setPosition(span.from);
            c.setPosition(span.to, QTextCursor::KeepAnchor);
            c.setCharFormat(format);
        }
        c.endEditBlock();
    }
    edit->setSelection(range, resetSelection);
}

void CommandCharFormat::redo()
{
    apply(true);
}

void CommandCharFormat::undo()
{
    apply(false);
}
