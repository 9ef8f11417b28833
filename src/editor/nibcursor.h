#pragma once

#include "placeholderlayout.h"
#include "textencryptor.h"

#include <QMutex>
#include <QTextCursor>

class NibEdit;
class QString;
class QTextDocumentFragment;
class QTextFormat;

// A selection as {anchor, position}; position < anchor for a selection made backwards.
struct SelectionRange
{
    int anchor = -1;
    int position = -1;

    bool isEmpty() const { return anchor == position; }
    bool operator==(const SelectionRange &other) const
    {
        return anchor == other.anchor && position == other.position;
    }
    bool operator!=(const SelectionRange &other) const { return !(*this == other); }
};

// The editor's own selection model. It keeps both ends of the selection out of placeholders and
// shows the selection by painting highlight colours into the text, while the editor's own text
// cursor stays collapsed at the moving end.
class NibCursor : public TextEncryptor
{
public:
    explicit NibCursor(NibEdit *editor);
    ~NibCursor() override;

    // Drops the run list and forgets the selection. The highlight colours stay in the text.
    void reset();
    // Starts an empty selection at p (-1: the anchor of the editor's text cursor).
    bool setAnchor(int p);
    // Moves the selection's moving end to p; noSkip for the mouse (nearer placeholder edge).
    void extendSelection(int p, bool noSkip);
    void setSelection(const SelectionRange &range, bool reset);
    SelectionRange selectionRange(QTextDocumentFragment *fragmentOut = nullptr, QString *textOut = nullptr);
    // The working cursor set to range, with the highlight taken out of the text until the next
    // setSelection().
    QTextCursor *cursorForRange(const SelectionRange &range);
    // The selection, without highlight colours, to the clipboard.
    void copy();

    int runFlags();
    bool hasMarkedText();
    bool selectionHasEncrypted();
    // Shrinks [from, to) so that it reaches into no placeholder: cut at the placeholder's edge.
    void keepOutOfPlaceholders(int &from, int &to);
    // Selects on target the whole placeholder at its position, when there is one.
    void selectEncryptedRun(QTextCursor &target);
    // For a selection made backwards, the format of its first character.
    void selectionCharFormat(QTextFormat &format);
    // Lays every placeholder out again for the current width.
    void refreshPlaceholders();
    // Decrypts every placeholder in place; the selection collapses at the editor's caret.
    // changed, when given, tells whether any passage took its placeholder's place.
    [[nodiscard]] bool decrypt(QString *error, int state, bool *changed = nullptr);

    int anchor = -1;
    int position = -1;
    QTextCursor cursor;
    QMutex guard;
    bool rangeActive = false;

    // What the last placeholder layout did.
    using PlaceholderWork = PlaceholderLayout::Work;
    PlaceholderWork placeholderWork;

protected:
    Document *editorDocument() const override;

private:
    // The working cursor, made current when it is null or belongs to a replaced document.
    QTextCursor &workingCursor();
    // Takes the highlight out of the text (false) or puts it back (true).
    void paintHighlight(bool highlighted);
    // Moves every run's highlight end to p and repaints only the characters whose highlight
    // state changes, so extending a long selection costs what the step covers.
    void extendHighlight(int &p, int previous, bool noSkip);
    // Writes every encrypted placeholder again with the space where its line now wraps.
    void relayoutPlaceholders();
};
