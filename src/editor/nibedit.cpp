#include "nibedit.h"

#include "crypto.h"
#include "document.h"
#include "messagebox.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QUndoCommand>

NibEdit::NibEdit(QWidget *parent)
    : QTextEdit(parent)
    , nibCursor(this)
{
    document()->setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

NibEdit::~NibEdit()
{
    // Nothing may reach the slots while the document goes.
    blockSignals(true);
    nibCursor.reset();
    QTextDocument *handed = handedTextDocument();
    if (handed && document() == handed)
        setDocument(nullptr);
    delete documentWrapper;
    documentWrapper = nullptr;
    delete handed;
    Crypto::releaseRng();
}

QTextDocument *NibEdit::handedTextDocument() const
{
    if (documentWrapper && !documentWrapper->ownsTextDocument)
        return documentWrapper->textDocument;
    return nullptr;
}

KeyStore *NibEdit::keyStore() const
{
    return documentWrapper ? documentWrapper->keyStore : nullptr;
}

void NibEdit::setDocumentWrapper(Document *document)
{
    if (document == documentWrapper)
        return;
    if (!document) {
        clearDocument();
        return;
    }
    Document *previous = documentWrapper;
    QTextDocument *previousText = handedTextDocument();
    nibCursor.reset();
    documentWrapper = document;
    if (document->textDocument)
        document->textDocument->setUndoRedoEnabled(false);
    document->attachToEditor(this);
    delete previous;
    // Qt deletes a replaced document only when it made it itself.
    if (previousText && previousText != this->document())
        delete previousText;
}

void NibEdit::clearDocument()
{
    Document *previous = documentWrapper;
    QTextDocument *previousText = handedTextDocument();
    // No slot may build a run list of the document that is going.
    documentWrapper = nullptr;
    mouseDown = shiftDown = inSelectionUpdate = pendingAnchorReset = false;
    nibCursor.reset();
    if (previousText && document() == previousText) {
        // An empty document of the editor's own takes its place, so the old one can be deleted.
        setDocument(nullptr);
        document()->setUndoRedoEnabled(false);
    }
    clear();
    nibCursor.reset();
    delete previous;
    delete previousText;
    emit selectionAvailable(false);
    setCurrentCharFormat(QTextCharFormat());
    mouseDown = shiftDown = inSelectionUpdate = pendingAnchorReset = false;
}

bool NibEdit::encryptMarked()
{
    const SelectionRange range = nibCursor.selectionRange();
    nibCursor.cursorForRange(range);
    const bool ok = nibCursor.TextEncryptor::encryptMarked(documentWrapper, false);
    setSelection(range, true);
    nibCursor.setAnchor(range.anchor);
    // The selection is collapsed: Cut and Copy have nothing to act on.
    emit selectionAvailable(false);
    return ok;
}

bool NibEdit::decrypt(QString *error, int state)
{
    const bool ok = nibCursor.decrypt(error, state);
    ensureCursorVisible();
    emit selectionAvailable(false);
    return ok;
}

bool NibEdit::findText(const QString &text, QTextDocument::FindFlags flags, int &start)
{
    const bool backward = flags.testFlag(QTextDocument::FindBackward);
    int origin = start;
    if (start == -1) {
        if (nibCursor.anchor != nibCursor.position)
            origin = backward ? qMin(nibCursor.anchor, nibCursor.position)
                              : qMax(nibCursor.anchor, nibCursor.position);
        else
            origin = textCursor().position();
    }
    const QTextCursor hit = document()->find(text, origin, flags);
    if (hit.isNull()) {
        if (start != -1)
            return false;
        start = backward ? document()->characterCount() : 0;
        if (start == origin)
            return false;
        return findText(text, flags, start);
    }
    nibCursor.setAnchor(hit.anchor());
    extendSelection(hit.position());
    ensureCursorVisible();
    start = hit.position();
    return true;
}

SelectionRange NibEdit::selectionRange(QTextDocumentFragment *fragmentOut, QString *textOut)
{
    return nibCursor.selectionRange(fragmentOut, textOut);
}

QTextCursor *NibEdit::cursorForRange(const SelectionRange &range)
{
    return nibCursor.cursorForRange(range);
}

void NibEdit::setSelection(const SelectionRange &range, bool reset)
{
    nibCursor.setSelection(range, reset);
    ensureCursorVisible();
    emit selectionAvailable(range.anchor != range.position);
}

void NibEdit::selectEncryptedRun(QTextCursor &target)
{
    nibCursor.selectEncryptedRun(target);
}

void NibEdit::selectionCharFormat(QTextFormat &format)
{
    nibCursor.selectionCharFormat(format);
}

void NibEdit::refreshPlaceholders()
{
    if (!refreshMutex.tryLock())
        return;
    refreshedWidth = viewport()->width();
    nibCursor.refreshPlaceholders();
    refreshMutex.unlock();
}

void NibEdit::extendSelection(int position)
{
    inSelectionUpdate = true;
    nibCursor.extendSelection(position, mouseDown);
    emit selectionAvailable(nibCursor.anchor != nibCursor.position);
    inSelectionUpdate = false;
}

void NibEdit::pushCommand(QUndoCommand *command)
{
    if (command->id() == formatCommandId && nibCursor.selectionHasEncrypted()) {
        showMessage(this, MessageIcon::Information, tr("Information"),
                    tr("It is not possible to format text while it is encrypted."), MessageButton::Ok);
        delete command;
        return;
    }
    undoStack.push(command);
}

void NibEdit::selChanged()
{
    if (inSelectionUpdate)
        return;
    if (mouseDown || shiftDown) {
        if (nibCursor.anchor == nibCursor.position && !nibCursor.setAnchor(-1))
            return;
        extendSelection(textCursor().position());
        return;
    }
    if (textCursor().hasSelection() && nibCursor.setAnchor(-1))
        extendSelection(textCursor().position());
}

void NibEdit::cursorPosChanged()
{
    if (!pendingAnchorReset)
        return;
    pendingAnchorReset = false;
    nibCursor.setAnchor(-1);
    emit selectionAvailable(false);
}

void NibEdit::editCopy()
{
    if (nibCursor.selectionHasEncrypted()) {
        showMessage(this, MessageIcon::Information, tr("Information"),
                    tr("It is not possible to copy text while it is encrypted."), MessageButton::Ok);
        return;
    }
    nibCursor.copy();
}

void NibEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (!shiftDown)
            pendingAnchorReset = true;
        mouseDown = true;
    }
    QTextEdit::mousePressEvent(event);
}

void NibEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (mouseDown && event->button() == Qt::LeftButton) {
        // A click that did not move the caret still collapses the selection.
        if (pendingAnchorReset)
            cursorPosChanged();
        mouseDown = false;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void NibEdit::keyPressEvent(QKeyEvent *event)
{
    pendingAnchorReset = false;
    // Keys are swallowed while the left button is held.
    if (mouseDown)
        return;
    const int key = event->key();
    if (key == Qt::Key_Shift) {
        shiftDown = true;
        QTextEdit::keyPressEvent(event);
        return;
    }
    if (key >= Qt::Key_Home && key <= Qt::Key_PageDown) {
        if (!shiftDown)
            pendingAnchorReset = true;
        if (moveCaret(event))
            return;
    }
    QTextEdit::keyPressEvent(event);
}

void NibEdit::keyReleaseEvent(QKeyEvent *event)
{
    if (shiftDown && event->key() == Qt::Key_Shift)
        shiftDown = false;
    QTextEdit::keyReleaseEvent(event);
}

bool NibEdit::moveCaret(QKeyEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    QTextCursor::MoveOperation operation;
    switch (event->key()) {
    case Qt::Key_Home:
        operation = ctrl ? QTextCursor::Start : QTextCursor::StartOfLine;
        break;
    case Qt::Key_End:
        operation = ctrl ? QTextCursor::End : QTextCursor::EndOfLine;
        break;
    case Qt::Key_Left:
        operation = ctrl ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter;
        break;
    case Qt::Key_Right:
        operation = ctrl ? QTextCursor::NextWord : QTextCursor::NextCharacter;
        break;
    case Qt::Key_Up:
        operation = QTextCursor::Up;
        break;
    case Qt::Key_Down:
        operation = QTextCursor::Down;
        break;
    default:
        return false;
    }
    QTextCursor moved = textCursor();
    moved.movePosition(operation, shiftDown ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(moved);
    return true;
}

void NibEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (event->oldSize().width() == -1)
        verticalScrollBar()->setValue(0);
    scheduleRefresh();
}

void NibEdit::scheduleRefresh()
{
    if (refreshQueued || viewport()->width() == refreshedWidth)
        return;
    refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued = false;
            if (viewport()->width() != refreshedWidth)
                refreshPlaceholders();
        },
        Qt::QueuedConnection);
}

void NibEdit::focusOutEvent(QFocusEvent *event)
{
    // The release of a button or of Shift may go to another widget: forget both.
    mouseDown = false;
    shiftDown = false;
    QTextEdit::focusOutEvent(event);
}

// A file dragged onto the editor is for the window to open, never text to insert.
void NibEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void NibEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void NibEdit::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QTextEdit::dropEvent(event);
}
