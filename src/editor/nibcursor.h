#pragma once

#include "placeholderlayout.h"
#include "textencryptor.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QTextDocument>
#include <QTextCursor>

#include <functional>

class NibEdit;
class QString;
class QTextDocumentFragment;
class QTextCharFormat;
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
// shows the selection by painting highlight colours into the text (or, for a step too long to
// paint, by drawing them over the part in view), while the editor's own text cursor stays
// collapsed at the moving end.
class NibCursor : public TextEncryptor
{
public:
    explicit NibCursor(NibEdit *editor);
    ~NibCursor() override;

    // Drops the run list and forgets the selection. The highlight colours stay in the text.
    void reset();
    // Forgets the selection after an edit. The run list is kept, brought up to date with the
    // edited paragraphs. The highlight colours stay in the text.
    void forgetSelection();
    // Works the changes made to the text since the run list was last used into the list, or
    // drops the list when they cannot be followed.
    void updateRuns();
    // Drops the run list, so that the next use builds it from the text: the steps that write
    // passages or placeholders never rely on a list kept in step.
    void renewRuns();
    // Starts an empty selection at p (-1: the anchor of the editor's text cursor).
    bool setAnchor(int p);
    // Moves the selection's moving end to p; noSkip for the mouse (nearer placeholder edge).
    void extendSelection(int p, bool noSkip);
    void setSelection(const SelectionRange &range, bool reset);
    // range becomes the selection, already painted in the text: only the runs learn of it.
    void adoptSelection(const SelectionRange &range);
    SelectionRange selectionRange(QTextDocumentFragment *fragmentOut = nullptr, QString *textOut = nullptr);
    // The working cursor set to range, with the highlight taken out of the text until the next
    // setSelection().
    QTextCursor *cursorForRange(const SelectionRange &range);
    // The working cursor set to range, whose text is about to be removed: when range is the
    // shown selection, its highlight goes with the text instead of being painted out first.
    QTextCursor *cursorForRemoval(const SelectionRange &range);
    // A highlight colour in the format becomes the colour the text has unselected.
    static void takeOutHighlight(QTextCharFormat &format);
    // A copy of the fragment without highlight colours.
    static QTextDocumentFragment withoutHighlight(const QTextDocumentFragment &fragment);
    // The selection, without highlight colours, to the clipboard.
    void copy();

    int runFlags();
    // What the text holds, Marked and Encrypted (a placeholder of an encrypted passage), read off the
    // run list kept in step with the text: no walk over the text, and the selection is left alone.
    int textStates();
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
    // Writes every encrypted placeholder again with the space where its line now wraps, on the
    // run list kept in step with the text, which stays in step; the selection is left alone.
    // False when no run list could be had.
    bool relayoutPlaceholders();
    // Asked, once the passages are decrypted and before they are put in the text, whether they may
    // be: `size` counts their HTML and the paragraphs they join, `putBack` puts them in (for a
    // copy of the process that measures it). False leaves them encrypted as they were stored.
    using PutBackCheck = std::function<bool(qint64 size, const std::function<void()> &putBack)>;
    // Decrypts every placeholder in place; one whose passage does not decrypt stays, and the result
    // is false. The selection collapses at the editor's caret. With state Marked only the
    // placeholders whose passages still hold their text come back: no key is opened, every
    // encrypted passage stays as it is, and the result is false while one is shown.
    // changed, when given, tells whether any passage took its placeholder's place.
    [[nodiscard]] bool decrypt(QString *error, int state, bool *changed = nullptr,
                               const PutBackCheck &mayPutBack = {});

    // Draws the part of a selection shown over the text that lies in the viewport (nothing for a
    // painted one); the editor calls it when what it shows moves.
    void updateOverlay();

    int anchor = -1;
    int position = -1;
    QTextCursor cursor;
    QMutex guard;
    bool rangeActive = false;
    // The selection is drawn over the text instead of being painted into it: a step that would
    // repaint more than paintLimit characters (Select All of a long document) would make the
    // editor lay out all of them again, while drawing costs only what is in view.
    bool overlaid = false;
    int paintLimit = 50000;

    // What the last placeholder layout did.
    using PlaceholderWork = PlaceholderLayout::Work;
    PlaceholderWork placeholderWork;

protected:
    Document *editorDocument() const override;

private:
    // The characters of the decrypted passages and of the paragraphs they go into.
    qint64 putBackSize() const;
    // lockRuns() on a list brought up to date first; a list built here is followed from then on.
    [[nodiscard]] bool lockList();
    // Whether p lies strictly inside the characters of one placeholder.
    bool insidePlaceholder(int p) const;
    void noteChange(int from, int removed, int added);
    // Rebuilds the runs of the changed paragraphs and moves the later runs; false when the list
    // must be built anew instead.
    bool rebuildChangedParagraphs();
    // The runs from `from` up to the first run after `last`: their highlight fields again as the
    // selection stands.
    void anchorRuns(TextRun *from, const TextRun *last);

    // The changes since the list was in step with the text: the text before `from` is unchanged,
    // and the text after `documentTo` is what the list knew after `listTo`.
    struct PendingChange
    {
        bool any = false;
        int from = 0;
        int listTo = 0;
        int documentTo = 0;
    };
    PendingChange pending;
    QPointer<QTextDocument> trackedDocument;
    QMetaObject::Connection changeConnection;
    const TextRun *trackedList = nullptr; // the list being followed; another one is of unknown age
    int listLength = 0; // the text's length when the list was last in step with it
    bool emptyParagraphsOnly = false; // the list was built over a text of empty paragraphs only
    bool keepingRuns = false; // edits that change no run: highlight colours, placeholders laid out again
    bool runsAnchored = false; // the runs' highlight fields hold the selection

    // The working cursor, made current when it is null or belongs to a replaced document.
    QTextCursor &workingCursor();
    // Takes the highlight out of the text (false) or puts it back (true); for a selection drawn
    // over the text, stops or starts drawing it.
    void paintHighlight(bool highlighted);
    void clearOverlay();
    // The selection is no longer drawn over the text: the next one is painted unless it is long.
    void endOverlay();
    bool overlayShown = false;
    // Moves every run's highlight end to p and repaints only the characters whose highlight
    // state changes, so extending a long selection costs what the step covers.
    void extendHighlight(int &p, int previous, bool noSkip);
};
