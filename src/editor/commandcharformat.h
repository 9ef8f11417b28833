#pragma once

#include "nibcursor.h"

#include <QBrush>
#include <QMap>
#include <QTextCharFormat>
#include <QUndoCommand>
#include <QVector>

class NibEdit;

// Gives the editor's selection the properties its maker changed in the current character format
// (or, without a selection, sets the format for the text typed next); every other property of each
// character stays its own, and undo gives each character its whole format back. A range made bold
// keeps its fonts and sizes; marking a whole document keeps its headings. The marking for
// encryption is a background colour: a command that sets a mark (the marking colour or the white
// that unmarks) gives it to every character of the range; one that does not leaves every
// character's own background alone.
class CommandCharFormat : public QUndoCommand
{
public:
    // Takes ownership of format. What it changes is what differs from the current format, and
    // the properties named in `set`, which the whole range gets whatever the current format holds
    // (a size chosen for a range of mixed sizes that equals the one at the caret).
    CommandCharFormat(NibEdit *editor, QTextCharFormat *format, bool resetSelection,
                      const QVector<int> &set = {});
    // A command that gives the range exactly the properties in `changes` (the current format with
    // them on top), whatever the format at the caret holds: what a control the user changed sets.
    static CommandCharFormat *changing(NibEdit *editor, const QMap<int, QVariant> &changes,
                                       bool resetSelection);
    ~CommandCharFormat() override;
    CommandCharFormat(const CommandCharFormat &) = delete;
    CommandCharFormat &operator=(const CommandCharFormat &) = delete;

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    NibEdit *edit;
    SelectionRange range;
    QTextCharFormat *newFormat; // owned
    QTextCharFormat oldFormat;
    bool resetSelection;
    // The new format sets a mark: only then is its background applied, to the whole range.
    bool changesMarking = false;

private:
    // A stretch of the range with the format it had before the first redo.
    struct Span
    {
        int from;
        int to;
        QTextCharFormat format;
    };

    // Redo (true) or undo (false) over the range, then the range selected again.
    void apply(bool redoing);
    void takeFormats();

    QVector<Span> spans;
    bool formatsTaken = false;
    QVector<int> changedProperties; // what the maker changed in the current format
};
