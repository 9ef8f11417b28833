#pragma once

#include "nibcursor.h"

#include <QBrush>
#include <QTextCharFormat>
#include <QUndoCommand>
#include <QVector>

class NibEdit;

// Gives the editor's selection one character format (or, without a selection, the format for the
// text typed next); undo puts the format that was current back. The marking for encryption is a
// background colour: a command that sets a mark (the marking colour or the white that unmarks)
// gives it to every character of the range; one that does not leaves every character's own
// background alone, and undo always gives each character its own background back.
class CommandCharFormat : public QUndoCommand
{
public:
    // Takes ownership of format.
    CommandCharFormat(NibEdit *editor, QTextCharFormat *format, bool resetSelection);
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
    // A stretch of the range with the background it had before the first redo.
    struct Background
    {
        int from;
        int to;
        QBrush brush;
    };

    void applyFormat(const QTextCharFormat &format, bool ownBackgrounds);
    void takeBackgrounds();

    QVector<Background> backgrounds;
    bool backgroundsTaken = false;
};
