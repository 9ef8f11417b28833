#pragma once

#include "nibcursor.h"

#include <QMutex>
#include <QTextDocument>
#include <QTextEdit>
#include <QUndoStack>

class Document;
class KeyStore;
class QInputMethodEvent;
class QUndoCommand;

// The editing widget. It owns the Document being edited, its own undo stack and the NibCursor
// that keeps the selection out of placeholders and shows it as colours painted into the text.
// The window connects the base editor's selectionChanged() and cursorPositionChanged() signals to
// selChanged() and cursorPosChanged(); without them the editor does not track its selection.
class NibEdit : public QTextEdit
{
    Q_OBJECT

public:
    // The id of a format command, which pushCommand() refuses over encrypted text.
    static constexpr int formatCommandId = 0x01000005;

    explicit NibEdit(QWidget *parent = nullptr);
    ~NibEdit() override;

    KeyStore *keyStore() const;
    // Takes ownership of the document and shows its text, deleting the previous one.
    void setDocumentWrapper(Document *document);
    void clearDocument();
    // File > Encrypt: every marked passage of the document becomes a placeholder. False when the
    // encryption pass failed for a passage; then reason, when given, says why.
    bool encryptMarked(QString *reason = nullptr);
    // File > Decrypt: the placeholders are replaced by their passages; error is read and written.
    [[nodiscard]] bool decrypt(QString *error, int state);
    // Selects the next hit and sets start to its end; start -1 begins at the selection and wraps
    // once. Only a hit that the selection holds exactly counts: one with an end inside a
    // placeholder is passed over.
    bool findText(const QString &text, QTextDocument::FindFlags flags, int &start);

    SelectionRange selectionRange(QTextDocumentFragment *fragmentOut = nullptr, QString *textOut = nullptr);
    QTextCursor *cursorForRange(const SelectionRange &range);
    void setSelection(const SelectionRange &range, bool reset);
    // Makes range the selection, the list in step, when the text already shows it highlighted
    // (text put back as it was removed): nothing is painted.
    void adoptSelection(const SelectionRange &range);
    void selectEncryptedRun(QTextCursor &target);
    void selectionCharFormat(QTextFormat &format);
    void refreshPlaceholders();
    void extendSelection(int position);

    // The one way onto the undo stack; a format command is refused while the selection touches a
    // placeholder. Takes ownership of the command.
    void pushCommand(QUndoCommand *command);

    NibCursor nibCursor;

private:
    bool mouseDown = false;
    bool shiftDown = false;
    bool inSelectionUpdate = false;
    bool pendingAnchorReset = false;

public:
    QUndoStack undoStack;

private:
    QMutex refreshMutex;

public:
    Document *documentWrapper = nullptr; // owned

signals:
    void selectionAvailable(bool yes);
    // A decrypt changed the text under recorded edits and dropped the undo history, which no
    // longer fits the text; the window keeps the document marked as modified.
    void undoHistoryDropped();

public slots:
    // Reachable for the window's function-pointer connects.
    void cursorPosChanged();
    void selChanged();
    // Edit > Cut, Copy and Paste, and their shortcuts.
    void editCut();
    void editCopy();
    void editPaste();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Text an input method commits is typed text: an undo command like a key's.
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    // Dropped text is pasted at the drop point as an undo step; dropped files are the window's.
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool moveCaret(QKeyEvent *event);
    // The fixed shortcuts of the window's actions (Ctrl+D, Ctrl+E, ...) never edit text, whether or
    // not their action is enabled; true when the key is one of them.
    static bool isWindowShortcut(const QKeyEvent *event);
    // Carries out a standard undo, redo or clipboard shortcut; true only when it acted.
    bool handleShortcut(QKeyEvent *event);
    // Typed text: replaces the selection, or is inserted at the caret.
    void insertTyped(const QString &text);
    // Backspace or Delete at the caret; nothing at the document's or a table cell's edge.
    void deleteAtCaret(int kind);
    // The word keys: the selection, or the word before (after, forward) the caret, as one step.
    void deleteWord(bool forward);
    // Placeholders wrap at the viewport's width: lay them out again once per event loop turn,
    // and only when that width changed.
    void scheduleRefresh();
    // Pastes the data in place of the selection as one undo step, once showing it was seen to end
    // in good time; false when nothing was pasted (and, where something stood in the way, said).
    bool pasteData(const QMimeData *source);
    // Whether the data, pasted in place of the selection, lays out in good time; `made` gets the
    // fragment the measuring copy made of it, when it handed one back.
    bool pasteFits(const QMimeData &data, QTextDocumentFragment &made);
    // Tells why pasted or dropped text was not taken.
    void refusePaste(const QString &reason);
    // The text document handed over with the current Document; the editor deletes it.
    QTextDocument *handedTextDocument() const;

    int refreshedWidth = -1;
    bool refreshQueued = false;
};
