#include "nibedit.h"

#include "commandchar.h"
#include "commandedit.h"
#include "crypto.h"
#include "document.h"
#include "encryptitem.h"
#include "guardwait.h"
#include "keystore.h"
#include "messagebox.h"
#include "outsidehtml.h"
#include "pagedlayout.h"
#include "textrun.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUndoCommand>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Keys that change no text: the base editor may carry them out (caret moves, selection, Select All,
// and its undo, redo and copy, which find nothing to act on).
bool editsNothing(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        break;
    }
    static const QKeySequence::StandardKey harmless[] = {
        QKeySequence::SelectAll,
        QKeySequence::Deselect,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Copy,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    for (const QKeySequence::StandardKey key : harmless) {
        if (event->matches(key))
            return true;
    }
    return false;
}

// What a key types: its text without control characters (Escape's, a Ctrl combination's), judged
// by code point, so that an emoji, a joiner, a direction mark or a private-use character is typed
// whatever its first UTF-16 unit. A lone surrogate is no character at all.
QString typedText(const QString &text)
{
    QString typed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            typed += c;
            typed += text.at(++i);
        } else if (!c.isSurrogate() && c.category() != QChar::Other_Control) {
            typed += c;
        }
    }
    return typed;
}

} // namespace

NibEdit::NibEdit(QWidget *parent)
    : QTextEdit(parent)
    , nibCursor(this)
{
    document()->setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // A selection drawn over the text follows what is in view.
    const auto follow = [this] { nibCursor.updateOverlay(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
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
    if (document->textDocument) {
        document->textDocument->setUndoRedoEnabled(false);
        // Before the editor lays the text out for the first time.
        PagedLayout::install(document->textDocument);
    }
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

bool NibEdit::encryptMarked(QString *reason)
{
    KeyStore *store = keyStore();
    if (store)
        store->encryptError.clear();
    const SelectionRange range = nibCursor.selectionRange();
    nibCursor.cursorForRange(range);
    // One edit block lays the text out once instead of once per passage: the placeholders go in
    // as asterisks, and get their line-break spaces afterwards, measured on the editor's own
    // layout of the text, whose paragraphs with marked text keep their glyphs until then.
    nibCursor.measurePlaceholderWraps = false;
    nibCursor.renewRuns();
    PlaceholderLayout::keepGlyphsOfMarkedText(document());
    QTextCursor block(document());
    block.beginEditBlock();
    const bool ok = nibCursor.TextEncryptor::encryptMarked(documentWrapper, false);
    block.endEditBlock();
    if (!ok && reason) {
        *reason = store && !store->encryptError.isEmpty()
            ? store->encryptError
            : tr("the document's passages could not be listed for encryption");
    }
    if (refreshMutex.tryLock()) {
        // On the list the selection model keeps in step: the one list built after the edit serves
        // the setSelection() below too.
        nibCursor.relayoutPlaceholders();
        refreshedWidth = viewport()->width();
        refreshMutex.unlock();
    }
    PlaceholderLayout::releaseGlyphs(document());
    nibCursor.measurePlaceholderWraps = true;
    setSelection(range, true);
    nibCursor.setAnchor(range.anchor);
    // The selection is collapsed: Cut and Copy have nothing to act on.
    emit selectionAvailable(false);
    return ok;
}

bool NibEdit::decrypt(QString *error, int state)
{
    bool changed = false;
    // Passages from a file are outside content: anyone who has the file can forge them. Put in
    // the text only once showing them was seen to end in good time, or the user chose to wait.
    std::optional<QString> refused;
    const auto mayPutBack = [&](qint64 size, const std::function<void()> &putBack) {
        if (!LayoutGuard::needed(size))
            return true;
        QTextDocument *text = document();
        const LayoutGuard::Verdict verdict
            = GuardWait::measure(this, tr("Laying out the decrypted passages..."), [&] {
                  LayoutGuard::detachFromWindow(text);
                  putBack();
                  LayoutGuard::layOut(text);
              });
        switch (verdict) {
        case LayoutGuard::Verdict::Shown:
            return true;
        case LayoutGuard::Verdict::Slow:
            if (showMessage(this, MessageIcon::Question, tr("Decrypt"),
                            tr("The decrypted passages take long to show: %1.\nShow them anyway? Otherwise "
                               "they stay encrypted.")
                                .arg(LayoutGuard::reason(verdict, true)),
                            MessageButton::Yes | MessageButton::No, MessageButton::No)
                == MessageButton::Yes)
                return true;
            refused = QString();
            return false;
        case LayoutGuard::Verdict::Cancelled:
            refused = QString();
            return false;
        case LayoutGuard::Verdict::TooLarge:
        case LayoutGuard::Verdict::Failed:
            refused = tr("The decrypted passages cannot be shown: %1. They stay encrypted.")
                          .arg(LayoutGuard::reason(verdict, true));
            return false;
        }
        return false;
    };
    const bool ok = nibCursor.decrypt(error, state, &changed,
                                      state == Encrypted ? NibCursor::PutBackCheck(mayPutBack)
                                                         : NibCursor::PutBackCheck());
    // Nothing was put back: the box said why, or the user chose so.
    if (refused && error)
        *error = *refused;
    // The passages replaced their placeholders outside the undo history; a step recorded before
    // would edit the wrong characters wherever a passage's text differs from its placeholder.
    // A decrypt that put nothing back leaves every recorded step valid.
    if (changed && undoStack.count() > 0) {
        undoStack.clear();
        emit undoHistoryDropped();
    }
    ensureCursorVisible();
    emit selectionAvailable(false);
    return ok;
}

namespace {

// The encrypted runs as [start, end) pairs in document order. A position strictly inside one can
// never be an end of the editor's selection.
using Span = std::pair<int, int>;

const Span *placeholderHolding(const std::vector<Span> &placeholders, int p)
{
    auto it = std::upper_bound(placeholders.begin(), placeholders.end(), p,
                               [](int q, const Span &span) { return q < span.first; });
    if (it == placeholders.begin())
        return nullptr;
    --it;
    return it->first < p && p < it->second ? &*it : nullptr;
}

// The first occurrence from origin in the direction of the flags that the editor can select
// exactly, as QTextDocument::find() reads the text (paragraph by paragraph, no-break spaces as
// spaces). An occurrence with an end inside a placeholder is passed over, and one that starts
// inside a placeholder makes the search go on behind (or, backwards, before) that placeholder,
// so a text of many placeholders is read once, not once per '*'.
Span findSelectable(const QTextDocument *document, const QString &text, int origin,
                    QTextDocument::FindFlags flags, const std::vector<Span> &placeholders)
{
    const Qt::CaseSensitivity sensitivity
        = flags.testFlag(QTextDocument::FindCaseSensitively) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Both sides alike: a find text taken from a selection keeps its no-break spaces.
    QString sought = text;
    sought.replace(QChar::Nbsp, QLatin1Char(' '));
    const int length = static_cast<int>(sought.size());
    const int last = document->characterCount() - 1;
    const auto blockText = [](const QTextBlock &block) {
        QString plain = block.text();
        plain.replace(QChar::Nbsp, QLatin1Char(' '));
        return plain;
    };
    if (!flags.testFlag(QTextDocument::FindBackward)) {
        origin = std::clamp(origin, 0, last);
        QTextBlock block = document->findBlock(origin);
        int offset = origin - block.position();
        for (; block.isValid(); block = block.next(), offset = 0) {
            const QString plain = blockText(block);
            const int base = block.position();
            for (int i = offset; (i = static_cast<int>(plain.indexOf(sought, i, sensitivity))) != -1;) {
                if (const Span *inside = placeholderHolding(placeholders, base + i)) {
                    i = inside->second - base;
                    continue;
                }
                if (!placeholderHolding(placeholders, base + i + length))
                    return {base + i, base + i + length};
                ++i;
            }
        }
        return {-1, -1};
    }
    // Backwards the character at origin is not searched: a hit starts before it.
    const int from = std::min(origin, last + 1) - 1;
    if (from < 0)
        return {-1, -1};
    QTextBlock block = document->findBlock(from);
    int offset = from - block.position();
    if (offset == block.length() - 1)
        --offset; // the paragraph separator
    for (; block.isValid(); block = block.previous(), offset = block.length() - 2) {
        const QString plain = blockText(block);
        const int base = block.position();
        for (int i = offset;
             i >= 0 && (i = static_cast<int>(plain.lastIndexOf(sought, i, sensitivity))) != -1;) {
            if (const Span *inside = placeholderHolding(placeholders, base + i)) {
                i = inside->first - base;
                continue;
            }
            if (!placeholderHolding(placeholders, base + i + length))
                return {base + i, base + i + length};
            --i;
        }
    }
    return {-1, -1};
}

} // namespace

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
    if (text.isEmpty())
        return false;
    std::vector<Span> placeholders;
    if (nibCursor.lockRuns()) {
        for (const TextRun *run = nibCursor.runs; run; run = run->next) {
            if (run->state == Encrypted)
                placeholders.emplace_back(run->start, run->end);
        }
        nibCursor.unlockRuns();
    } else if (documentWrapper && !document()->isEmpty()) {
        // Without the run list no hit can be told apart from one inside a placeholder.
        return false;
    }
    const Span hit = findSelectable(document(), text, origin, flags, placeholders);
    if (hit.first < 0) {
        if (start != -1)
            return false;
        start = backward ? document()->characterCount() : 0;
        if (start == origin)
            return false;
        return findText(text, flags, start);
    }
    const SelectionRange before {nibCursor.anchor, nibCursor.position};
    nibCursor.setAnchor(hit.first);
    extendSelection(hit.second);
    if (nibCursor.anchor != hit.first || nibCursor.position != hit.second) {
        // The editor could not select the hit as it is (its cursor was busy): no hit.
        if (before.anchor != -1)
            setSelection(before, false);
        return false;
    }
    ensureCursorVisible();
    start = hit.second;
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

void NibEdit::adoptSelection(const SelectionRange &range)
{
    nibCursor.adoptSelection(range);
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
    if (textCursor().hasSelection() && nibCursor.setAnchor(-1)) {
        // The view stays where it is, as the base editor leaves it after Select All: collapsing
        // its caret at the moving end would scroll there.
        const int vertical = verticalScrollBar()->value();
        const int horizontal = horizontalScrollBar()->value();
        extendSelection(textCursor().position());
        verticalScrollBar()->setValue(vertical);
        horizontalScrollBar()->setValue(horizontal);
    }
}

void NibEdit::cursorPosChanged()
{
    if (!pendingAnchorReset)
        return;
    pendingAnchorReset = false;
    nibCursor.setAnchor(-1);
    emit selectionAvailable(false);
}

void NibEdit::editCut()
{
    // Nothing selected: nothing to cut, and no empty undo step.
    if (nibCursor.anchor == nibCursor.position)
        return;
    if (nibCursor.selectionHasEncrypted()) {
        const int answer = showMessage(this, MessageIcon::Question, tr("Delete Text?"),
                                       tr("It is not possible to move encrypted text to the "
                                          "clipboard.\nWould you like to delete the text?"),
                                       MessageButton::Yes | MessageButton::No, MessageButton::No);
        if (answer == MessageButton::Yes)
            pushCommand(new CommandEdit(this, CommandEdit::Delete, QString()));
        return;
    }
    pushCommand(new CommandEdit(this, CommandEdit::Cut, QString()));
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

void NibEdit::editPaste()
{
    pasteData(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

bool NibEdit::pasteData(const QMimeData *source)
{
    // The data is read once, here: a page on the clipboard takes as long to read as to insert.
    QMimeData data;
    if (source && acceptRichText() && source->hasHtml())
        data.setHtml(source->html());
    else if (source && source->hasText())
        data.setText(source->text());
    QTextDocumentFragment made;
    if (!pasteFits(data, made))
        return false;
    // A paste of nothing is no undo step; one that cannot be taken says why.
    auto *command = made.isEmpty() ? new CommandEdit(this, &data) : new CommandEdit(this, made);
    if (command->given.isEmpty()) {
        refusePaste(command->refusal);
        delete command;
        return false;
    }
    pushCommand(command);
    return true;
}

bool NibEdit::pasteFits(const QMimeData &data, QTextDocumentFragment &made)
{
    QTextDocument *text = document();
    const SelectionRange range = selectionRange();
    const int from = std::min(range.anchor, range.position);
    const int to = std::max(range.anchor, range.position);
    // The pasted text joins the paragraphs at both ends of the selection: laid out, they are one.
    const QTextBlock first = text->findBlock(from);
    const QTextBlock last = text->findBlock(to);
    const qint64 size = std::max(data.html().size(), data.text().size()) + first.length()
        + (last != first ? last.length() : 0);
    if (!LayoutGuard::needed(size))
        return true;
    const bool rich = acceptRichText();
    // The copy hands back what it made of HTML: reading a page is most of what pasting it costs.
    const bool html = rich && data.hasHtml();
    QByteArray sent;
    const LayoutGuard::Verdict verdict = GuardWait::measure(
        this, tr("Laying out the pasted text..."),
        [&] {
            LayoutGuard::detachFromWindow(text);
            if (!html) {
                QTextCursor cursor(text);
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                cursor.insertFragment(CommandEdit::fragmentFromMimeData(&data, rich, text));
                LayoutGuard::layOut(text);
                return;
            }
            const std::unique_ptr<QTextDocument> page = OutsideHtml::toDocument(data.html(), text->defaultFont());
            if (!page || page->isEmpty())
                return;
            LayoutGuard::send(OutsideHtml::toBytes(*page));
            // Laid out as it will stand, with the text it joins at both ends, at the editor's width.
            QTextCursor joined(page.get());
            joined.insertText(first.text().left(from - first.position()));
            joined.movePosition(QTextCursor::End);
            joined.insertText(last.text().mid(to - last.position()));
            LayoutGuard::layOut(page.get(), text->pageSize().width());
        },
        html ? &sent : nullptr,
        // Made again while the copy lays the text out.
        [&made](const QByteArray &bytes) {
            if (!bytes.isEmpty())
                made = OutsideHtml::fromBytes(bytes);
        });
    if (verdict == LayoutGuard::Verdict::Shown)
        return true;
    made = QTextDocumentFragment();
    if (verdict != LayoutGuard::Verdict::Cancelled)
        refusePaste(LayoutGuard::reason(verdict));
    return false;
}

void NibEdit::refusePaste(const QString &reason)
{
    if (reason.isEmpty())
        return;
    showMessage(this, MessageIcon::Information, tr("Information"),
                tr("It is not possible to paste this text: %1.").arg(reason), MessageButton::Ok);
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
    if (event->button() == Qt::MiddleButton) {
        // The X11 selection pasted at the click is an undo step; the base editor never inserts
        // it behind the undo stack's back.
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !isReadOnly()) {
            const QMimeData *source = clipboard->mimeData(QClipboard::Selection);
            if (CommandEdit::mayHoldText(source, acceptRichText())) {
                if (nibCursor.setAnchor(cursorForPosition(event->position().toPoint()).position()))
                    emit selectionAvailable(false);
                pasteData(source);
            }
        }
        event->accept();
        return;
    }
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
    // A disabled window action lets its key through; under X11 Ctrl+D would then delete a character.
    if (isWindowShortcut(event)) {
        event->accept();
        return;
    }
    if (handleShortcut(event))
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
        if (!moveCaret(event))
            QTextEdit::keyPressEvent(event);
        // A caret key that leaves the caret where it stands (Ctrl+End after Select All) still ends
        // the selection; else the next key or paste would replace text the user no longer sees
        // as chosen.
        if (pendingAnchorReset && nibCursor.anchor != nibCursor.position)
            cursorPosChanged();
        // The key has moved the caret or never will: left pending, the collapse would fall on the
        // next caret move, which may be an undo step's own, and take its cursor from under it.
        pendingAnchorReset = false;
        return;
    }

    // The standard word keys (Ctrl+Backspace and Ctrl+Delete here) before the platform's other
    // Backspace and Delete bindings.
    const bool wordBackward = event->matches(QKeySequence::DeleteStartOfWord);
    if (wordBackward || event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteWord(!wordBackward);
        return;
    }

    // The platform's own Delete and Backspace bindings (Ctrl+D on X11) count as those keys.
    const bool isDelete = key == Qt::Key_Delete || event->matches(QKeySequence::Delete);
    const bool isBackspace = key == Qt::Key_Backspace || event->matches(QKeySequence::Backspace);
    if (isDelete || isBackspace) {
        if (nibCursor.anchor != nibCursor.position)
            pushCommand(new CommandEdit(this, CommandEdit::Delete, QString()));
        else
            deleteAtCaret(isDelete ? Qt::Key_Delete : Qt::Key_Backspace);
        return;
    }
    // Compressed keys arrive as one event with several characters: all of them are one command.
    QString text = typedText(event->text());
    const bool lineOrTab = key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!text.isEmpty() || lineOrTab) {
        if (text.isEmpty())
            text = key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r");
        insertTyped(text);
        return;
    }
    if (editsNothing(event)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Any other key would let the base editor change the text behind the undo stack's back
    // (Ctrl+K, Ctrl+U, a tab typed as Shift+Tab): it goes on to the parent unused, as a key the
    // base editor does not know would.
    event->ignore();
}

void NibEdit::keyReleaseEvent(QKeyEvent *event)
{
    if (shiftDown && event->key() == Qt::Key_Shift)
        shiftDown = false;
    QTextEdit::keyReleaseEvent(event);
}

bool NibEdit::isWindowShortcut(const QKeyEvent *event)
{
    static const QKeySequence windowKeys[] = {
        QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::CTRL | Qt::Key_E),
        QKeySequence(Qt::CTRL | Qt::Key_T), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        QKeySequence(Qt::CTRL | Qt::Key_Q),
        // Save As and Find And Replace where the platform has no key of its own.
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_H)};
    const QKeySequence pressed(
        QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    for (const QKeySequence &key : windowKeys) {
        if (pressed == key)
            return true;
    }
    return false;
}

bool NibEdit::handleShortcut(QKeyEvent *event)
{
    const bool selected = nibCursor.anchor != nibCursor.position;
    if (event->matches(QKeySequence::Undo)) {
        if (!undoStack.canUndo())
            return false;
        undoStack.undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (!undoStack.canRedo())
            return false;
        undoStack.redo();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        if (!selected)
            return false;
        editCut();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (!selected)
            return false;
        editCopy();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (!canPaste())
            return false;
        editPaste();
        return true;
    }
    return false;
}

void NibEdit::insertTyped(const QString &text)
{
    if (nibCursor.anchor != nibCursor.position) {
        // An empty text deletes the selection.
        pushCommand(new CommandEdit(this, CommandEdit::Replace, text));
        return;
    }
    if (text.isEmpty())
        return;
    pushCommand(new CommandChar(this, &text, Qt::Key_Return));
}

void NibEdit::deleteAtCaret(int kind)
{
    auto *command = new CommandChar(this, nullptr, kind);
    if (!command->hasItems()) {
        delete command;
        return;
    }
    pushCommand(command);
}

void NibEdit::deleteWord(bool forward)
{
    if (nibCursor.anchor != nibCursor.position) {
        pushCommand(new CommandEdit(this, CommandEdit::Delete, QString()));
        return;
    }
    // The word is the stretch Ctrl+Left or Ctrl+Right moves the caret over.
    QTextCursor word = textCursor();
    const int caret = word.position();
    word.movePosition(forward ? QTextCursor::NextWord : QTextCursor::PreviousWord);
    int edge = word.position();
    // A placeholder the word reaches into goes whole, as Backspace takes it: its '*' are one word,
    // and the space where its line wraps is only its layout.
    QTextCursor run(document());
    run.setPosition(edge);
    selectEncryptedRun(run);
    if (run.selectionStart() < edge && edge < run.selectionEnd())
        edge = forward ? run.selectionEnd() : run.selectionStart();
    if (edge == caret)
        return;
    // Nothing is deleted across a table cell's or frame's edge, as Backspace and Delete do nothing
    // there.
    word.setPosition(caret);
    word.setPosition(edge, QTextCursor::KeepAnchor);
    const QString text = word.selectedText();
    if (word.hasComplexSelection() || text.contains(QChar(0xfdd0)) || text.contains(QChar(0xfdd1)))
        return;
    pushCommand(new CommandEdit(this, SelectionRange {edge, caret}));
}

void NibEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    if (event->replacementLength() > 0) {
        // The input method replaces text around the caret: that text becomes the selection.
        const int last = document()->characterCount() - 1;
        int from = qBound(0, textCursor().position() + event->replacementStart(), last);
        int to = qBound(0, from + event->replacementLength(), last);
        // Only Backspace, Delete and Cut remove a placeholder, and only whole.
        nibCursor.keepOutOfPlaceholders(from, to);
        if (from < to)
            setSelection({from, to}, false);
    }
    insertTyped(event->commitString());
    // The base editor only shows what is still being composed; that never enters the text.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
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
    nibCursor.updateOverlay();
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
    // The base editor's drop caret and scrolling end here, as for a drag that left.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    // Dropped text is pasted at the drop point as an undo step: the run list is rebuilt after it,
    // the text takes no item id from a placeholder next to it, and earlier steps still undo at
    // their places. The drop point is kept out of placeholders as a click is.
    const int at = cursorForPosition(event->position().toPoint()).position();
    if (!nibCursor.setAnchor(at))
        nibCursor.setSelection({at, at}, true);
    emit selectionAvailable(false);
    if (!pasteData(event->mimeData())) {
        event->ignore();
        return;
    }
    // A copy: the source keeps its text.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Images as such are not text: the file could not keep them.
bool NibEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return CommandEdit::mayHoldText(source, acceptRichText());
}

// What paste() inserts, at the base editor's caret (a Paste command puts it there): the
// clipboard's content as the base editor would insert it, but only what the file keeps.
void NibEdit::insertFromMimeData(const QMimeData *source)
{
    const QTextDocumentFragment fragment = CommandEdit::fragmentFromMimeData(source, acceptRichText(), document());
    if (fragment.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertFragment(fragment);
    setTextCursor(cursor);
    ensureCursorVisible();
}
