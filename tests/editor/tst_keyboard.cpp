/*
 * Checks the editor's keyboard, clipboard and input-method handling. Each key or commit that edits
 * text must push commands onto edit.undoStack whose undo gives back text, placeholders, marks and
 * selection, and keys that should not edit must push nothing. Placeholders are deleted and
 * restored whole. Cuts and copies that include them raise a message, captured by
 * MessageBoxRecorder, instead of reaching the clipboard. Each test builds a fresh CommandFixture,
 * shows its NibEdit, places the caret or selection, sends events, and compares text, snapshots,
 * selections and stack counts.
 */
#include "commandfixture.h"
#include "messageboxrecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Used only by encryptingMarkedTextReportsNoSelection, as the key store's password.
const QString passphrase = QStringLiteral("tight lips");

// A key press and release carrying the given text, as a keyboard sends them.
void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Also takes a preedit, so a test can send composing text with an empty commit. The replace range
// counts from the caret.
void commit(QWidget *widget, const QString &text, const QString &preedit = QString(), int replaceFrom = 0,
            int replaceLength = 0)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(widget, &event);
}

bool invoke(NibEdit &edit, const char *slot)
{
    // DirectConnection runs the slot at once; false means the editor has no slot of that name.
    return QMetaObject::invokeMethod(&edit, slot, Qt::DirectConnection);
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each one starts with an empty clipboard.
    void init() { QApplication::clipboard()->clear(); }

    void typedWordsAreUndoneOneByOne();
    void deletionKeysTakePlaceholdersWhole_data();
    void deletionKeysTakePlaceholdersWhole();
    void deletionKeysAtTheDocumentsEdgesPushNothing_data();
    void deletionKeysAtTheDocumentsEdgesPushNothing();
    void typingOverSelectionReplacesItInOneStep();
    void returnOverSelectionMakesABlockAndTabInsertsATab();
    void deletionKeysOverSelectionDeleteIt_data();
    void deletionKeysOverSelectionDeleteIt();
    void keysWhileTheMouseButtonIsHeldDoNothing();
    void shiftArrowsSelectAndAnArrowCollapsesOnward();
    void caretKeyThatLeavesTheCaretEndsTheSelection_data();
    void caretKeyThatLeavesTheCaretEndsTheSelection();
    void ctrlMovesByWordAndDocument_data();
    void ctrlMovesByWordAndDocument();
    void undoAndRedoShortcutsUseTheEditorsStack();
    void undoShortcutWithNothingToUndoChangesNothing();
    void cutOfEncryptedTextAsksAndDeletesOnYes_data();
    void cutOfEncryptedTextAsksAndDeletesOnYes();
    void copyOfEncryptedTextIsRefused();
    void cutCopyAndPasteGoThroughTheClipboard();
    void shiftDeleteCutsTheSelection();
    void noKeyEditsTheTextWithoutAnUndoStep_data();
    void noKeyEditsTheTextWithoutAnUndoStep();
    void middleClickNeverEditsWithoutAnUndoStep();
    void inputMethodCommitsAreCommands();
    void inputMethodCommitOverSelectionReplacesIt();
    void inputMethodPreeditLeavesTheTextAlone();
    void inputMethodReplacingTextBeforeTheCaretIsOneStep();
    void encryptingMarkedTextReportsNoSelection();
};

void TestKeyboard::typedWordsAreUndoneOneByOne()
{
    CommandFixture f;
    f.plain("");
    NibEdit &edit = f.show();
    f.caret(0);
    QTest::keyClicks(&edit, QStringLiteral("ab cd"));
    QCOMPARE(f.text(), QStringLiteral("ab cd"));
    QCOMPARE(edit.undoStack.count(), 2);
    edit.undoStack.undo();
    // The space stays with the first word: "ab cd" makes two steps, and one undo leaves "ab ".
    QCOMPARE(f.text(), QStringLiteral("ab "));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QString());
}

void TestKeyboard::deletionKeysTakePlaceholdersWhole_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("after");
    // "ab" [1: 3] [2: 4] "cd"
    QTest::newRow("backspace after a placeholder") << int(Qt::Key_Backspace) << 9 << "ab***cd";
    QTest::newRow("delete before a placeholder") << int(Qt::Key_Delete) << 2 << "ab****cd";
    QTest::newRow("backspace between placeholders") << int(Qt::Key_Backspace) << 5 << "ab****cd";
    QTest::newRow("delete between placeholders") << int(Qt::Key_Delete) << 5 << "ab***cd";
}

void TestKeyboard::deletionKeysTakePlaceholdersWhole()
{
    QFETCH(int, key);
    QFETCH(int, caret);
    QFETCH(QString, after);
    CommandFixture f;
    f.plain("ab").placeholder(1, 3).placeholder(2, 4).plain("cd");
    NibEdit &edit = f.show();
    f.caret(caret);
    const QString before = f.snapshot();
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(f.text(), after);
    // One key makes one command, and undo also puts the caret back where it stood.
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.caretPosition(), caret);
}

void TestKeyboard::deletionKeysAtTheDocumentsEdgesPushNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("caret");
    // In "abcd" there is nothing before 0 and nothing after 4, so neither key edits or pushes a
    // step.
    QTest::newRow("backspace at the start") << int(Qt::Key_Backspace) << 0;
    QTest::newRow("delete at the end") << int(Qt::Key_Delete) << 4;
}

void TestKeyboard::deletionKeysAtTheDocumentsEdgesPushNothing()
{
    QFETCH(int, key);
    QFETCH(int, caret);
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    f.caret(caret);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(edit.undoStack.count(), 0);
}

void TestKeyboard::typingOverSelectionReplacesItInOneStep()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(1, 4);
    QTest::keyClicks(&edit, QStringLiteral("xyz"));
    QCOMPARE(f.text(), QStringLiteral("axyzef"));
    // The replacement, then the following letters merged into one command.
    QCOMPARE(edit.undoStack.count(), 2);
    // The selection 1 to 4 covers "bcd", so the first undo leaves "axef": the replacement without
    // the merged "yz".
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("axef"));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    QCOMPARE(f.selection(), (SelectionRange {1, 4}));
}

void TestKeyboard::returnOverSelectionMakesABlockAndTabInsertsATab()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(2, 4);
    // Return replaces "cd" (2 to 4) with a break. Tab then goes in at the caret, the start of
    // "ef", and each key is its own step.
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.document()->blockCount(), 2);
    QCOMPARE(f.text(), QStringLiteral("ab\nef"));
    QTest::keyClick(&edit, Qt::Key_Tab);
    QCOMPARE(f.text(), QStringLiteral("ab\n\tef"));
    QCOMPARE(edit.undoStack.count(), 2);
    edit.undoStack.undo();
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestKeyboard::deletionKeysOverSelectionDeleteIt_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("backspace") << int(Qt::Key_Backspace);
    QTest::newRow("delete") << int(Qt::Key_Delete);
}

void TestKeyboard::deletionKeysOverSelectionDeleteIt()
{
    QFETCH(int, key);
    CommandFixture f;
    f.plain("ab").placeholder(3, 3).plain("cd");
    NibEdit &edit = f.show();
    const QString before = f.snapshot();
    // The backward selection 6 to 1 covers "b", the placeholder at 2 to 4 and "c", which leaves
    // "ad".
    f.select(6, 1);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(f.text(), QStringLiteral("ad"));
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    // The caret is collapsed first, so the text can match the snapshot taken before anything was
    // selected.
    f.caret(0);
    QCOMPARE(f.snapshot(), before);
}

void TestKeyboard::keysWhileTheMouseButtonIsHeldDoNothing()
{
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    // The left button is pressed at (2, 2) and held until the release. The typed letters and
    // Delete in between must neither change the text nor push a step.
    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(&edit, QStringLiteral("xy"));
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(edit.undoStack.count(), 0);
}

void TestKeyboard::shiftArrowsSelectAndAnArrowCollapsesOnward()
{
    CommandFixture f;
    f.plain("abcdefgh");
    NibEdit &edit = f.show();
    f.caret(1);
    QTest::keyPress(&edit, Qt::Key_Shift);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyRelease(&edit, Qt::Key_Shift);
    QCOMPARE(f.selection(), (SelectionRange {1, 4}));
    // Right from a selection ending at 4 moves on to 5 and leaves an empty selection there.
    QTest::keyClick(&edit, Qt::Key_Right);
    QCOMPARE(f.selection(), (SelectionRange {5, 5}));
    QCOMPARE(f.caretPosition(), 5);
}

void TestKeyboard::caretKeyThatLeavesTheCaretEndsTheSelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("drawn");
    // After Select All the caret stands at the end already.
    for (const bool drawn : {false, true}) {
        const char *how = drawn ? ", drawn" : ", painted";
        QTest::addRow("ctrl+end%s", how) << int(Qt::Key_End) << int(Qt::ControlModifier) << drawn;
        QTest::addRow("end%s", how) << int(Qt::Key_End) << int(Qt::NoModifier) << drawn;
        QTest::addRow("page down%s", how) << int(Qt::Key_PageDown) << int(Qt::NoModifier) << drawn;
        QTest::addRow("right%s", how) << int(Qt::Key_Right) << int(Qt::NoModifier) << drawn;
    }
}

void TestKeyboard::caretKeyThatLeavesTheCaretEndsTheSelection()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, drawn);
    CommandFixture f;
    f.plain("ab").marked("SECRET").plain("cd");
    NibEdit &edit = f.show();
    // The drawn rows run the same keys with nibCursor.paintLimit at 0, and must give the same
    // results as the painted rows.
    if (drawn)
        edit.nibCursor.paintLimit = 0;
    f.caret(0);
    const QString unselected = f.snapshot();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // "abSECRETcd" has ten characters, so every row must end with an empty selection at 10.
    QCOMPARE(f.selection(), (SelectionRange {10, 10}));
    // The snapshot from before Select All must match again, and no extra selections may remain, so
    // nothing of the old selection's look survives.
    QCOMPARE(f.snapshot(), unselected);
    QVERIFY(edit.extraSelections().isEmpty());
    // What is typed next goes in at the caret; nothing is replaced.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QCOMPARE(f.text(), QStringLiteral("abSECRETcdx"));
}

void TestKeyboard::ctrlMovesByWordAndDocument_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // "one two" | "three": the caret starts at 5, inside "two".
    QTest::newRow("ctrl+left") << int(Qt::Key_Left) << 4;
    QTest::newRow("ctrl+right") << int(Qt::Key_Right) << 7;
    QTest::newRow("ctrl+home") << int(Qt::Key_Home) << 0;
    // Word moves stop at the ends of "two", 4 and 7. The break at 7 puts "three" at 8 to 12, so
    // the document's end is 13, which Ctrl+End and Ctrl+Down both reach.
    QTest::newRow("ctrl+end") << int(Qt::Key_End) << 13;
    QTest::newRow("ctrl+down") << int(Qt::Key_Down) << 13;
}

void TestKeyboard::ctrlMovesByWordAndDocument()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    CommandFixture f;
    f.plain("one two").paragraph().plain("three");
    NibEdit &edit = f.show();
    // Waits until the window is exposed before any key is sent.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    f.caret(5);
    QTest::keyClick(&edit, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(f.caretPosition(), expected);
    QCOMPARE(f.selection(), (SelectionRange {expected, expected}));
}

void TestKeyboard::undoAndRedoShortcutsUseTheEditorsStack()
{
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    f.caret(2);
    QTest::keyClicks(&edit, QStringLiteral("cd"));
    // keySequence sends the platform's Undo and Redo bindings. "cd" is one word, so one undo
    // removes it whole, and redo puts it back.
    QTest::keySequence(&edit, QKeySequence::Undo);
    QCOMPARE(f.text(), QStringLiteral("ab"));
    QTest::keySequence(&edit, QKeySequence::Redo);
    QCOMPARE(f.text(), QStringLiteral("abcd"));
}

void TestKeyboard::undoShortcutWithNothingToUndoChangesNothing()
{
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    f.caret(2);
    // As a keyboard sends it: Ctrl+Z carries a control character, not a letter.
    const QKeyCombination undo = QKeySequence(QKeySequence::Undo)[0];
    sendKey(&edit, undo.key(), undo.keyboardModifiers(), QStringLiteral("\x1a"));
    QCOMPARE(f.text(), QStringLiteral("ab"));
    QCOMPARE(edit.undoStack.count(), 0);
}

void TestKeyboard::cutOfEncryptedTextAsksAndDeletesOnYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("after");
    // The answer column holds the MessageButton value the recorder hands to the box, and the text
    // expected after it.
    QTest::newRow("yes") << int(MessageButton::Yes) << "ad";
    QTest::newRow("no") << int(MessageButton::No) << "ab***cd";
}

void TestKeyboard::cutOfEncryptedTextAsksAndDeletesOnYes()
{
    QFETCH(int, answer);
    QFETCH(QString, after);
    MessageBoxRecorder boxes;
    // The queued answer goes to the next box. The clipboard holds "kept" so the test can show that
    // the cut never writes to it.
    boxes.queueAnswer(answer);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    CommandFixture f;
    f.plain("ab").placeholder(3, 3).plain("cd");
    NibEdit &edit = f.show();
    const QString before = f.snapshot();
    // The selection 1 to 6 covers "b", the placeholder at 2 to 4 and "c".
    f.select(1, 6);
    QTest::keySequence(&edit, QKeySequence::Cut);
    QCOMPARE(boxes.boxes().size(), 1);
    const MessageRequest &box = boxes.boxes().first();
    QCOMPARE(box.icon, MessageIcon::Question);
    QCOMPARE(box.title, QStringLiteral("Delete Text?"));
    QCOMPARE(box.text,
             QStringLiteral("It is not possible to move encrypted text to the clipboard.\n"
                            "Would you like to delete the text?"));
    QCOMPARE(box.buttons, MessageButton::Yes | MessageButton::No);
    // No is the default button, so answering with the default keeps the text.
    QCOMPARE(box.defaultButton, int(MessageButton::No));
    QCOMPARE(f.text(), after);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // Yes deletes in one step; No leaves the text and the stack as they were.
    QCOMPARE(edit.undoStack.count(), answer == MessageButton::Yes ? 1 : 0);
    if (answer == MessageButton::Yes) {
        edit.undoStack.undo();
        f.caret(0);
        QCOMPARE(f.snapshot(), before);
        // Undo brings back the placeholder at position 2 with its id, 3.
        QCOMPARE(f.formatAt(2).intProperty(EncryptItemIdProperty), 3);
    }
}

void TestKeyboard::copyOfEncryptedTextIsRefused()
{
    MessageBoxRecorder boxes;
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    CommandFixture f;
    f.plain("ab").placeholder(3, 3).plain("cd");
    NibEdit &edit = f.show();
    f.select(1, 6);
    QTest::keySequence(&edit, QKeySequence::Copy);
    // Copy raises one Information message and leaves the clipboard untouched.
    QCOMPARE(boxes.titles(), QStringList {"Information"});
    QCOMPARE(boxes.texts(), QStringList {"It is not possible to copy text while it is encrypted."});
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void TestKeyboard::cutCopyAndPasteGoThroughTheClipboard()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(1, 3);
    QTest::keySequence(&edit, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc"));
    // Copying "bc" (1 to 3) fills the clipboard but pushes no step. The cut of 3 to 5 then moves
    // "de".
    QCOMPARE(edit.undoStack.count(), 0);
    f.select(3, 5);
    QTest::keySequence(&edit, QKeySequence::Cut);
    QCOMPARE(f.text(), QStringLiteral("abcf"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("de"));
    f.caret(0);
    QTest::keySequence(&edit, QKeySequence::Paste);
    QCOMPARE(f.text(), QStringLiteral("deabcf"));
    // The first paste, at 0, leaves the caret at 2, so the slot pastes "de" again there. The cut
    // plus two pastes make three steps, and undoing them all gives back "abcdef".
    QVERIFY(invoke(edit, "editPaste"));
    QCOMPARE(f.text(), QStringLiteral("dedeabcf"));
    QCOMPARE(edit.undoStack.count(), 3);
    while (edit.undoStack.canUndo())
        edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestKeyboard::shiftDeleteCutsTheSelection()
{
    const QList<QKeySequence> cut = QKeySequence::keyBindings(QKeySequence::Cut);
    // Shift+Delete only counts as Cut where the platform binds it so; elsewhere the test is
    // skipped.
    if (!cut.contains(QKeySequence(Qt::SHIFT | Qt::Key_Delete)))
        QSKIP("Shift+Delete is not Cut on this platform");
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(1, 3);
    QTest::keyClick(&edit, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(f.text(), QStringLiteral("adef"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc"));
}

void TestKeyboard::noKeyEditsTheTextWithoutAnUndoStep_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    // Keys that a base editor turns into edits under one platform scheme or another.
    QTest::newRow("shift+tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "\t";
    QTest::newRow("ctrl+i, a tab on X11") << int(Qt::Key_I) << int(Qt::ControlModifier) << "\t";
    QTest::newRow("ctrl+k, delete to the line's end") << int(Qt::Key_K) << int(Qt::ControlModifier) << "\x0b";
    QTest::newRow("ctrl+d, delete") << int(Qt::Key_D) << int(Qt::ControlModifier) << "\x04";
    QTest::newRow("ctrl+u, delete the line") << int(Qt::Key_U) << int(Qt::ControlModifier) << "\x15";
    QTest::newRow("ctrl+backspace") << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << "\x08";
    QTest::newRow("ctrl+delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << "\x7f";
    QTest::newRow("shift+insert, paste") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "";
    QTest::newRow("ctrl+v, paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << "\x16";
    QTest::newRow("ctrl+x, cut") << int(Qt::Key_X) << int(Qt::ControlModifier) << "\x18";
    QTest::newRow("ctrl+enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "\r";
    QTest::newRow("shift+enter, line separator") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "\r";
}

// Whatever a key does to the text, undo takes it back; a key that is not an undo step leaves the
// text as it was.
void TestKeyboard::noKeyEditsTheTextWithoutAnUndoStep()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    // The clipboard holds "CLIP" so that any paste key has something to insert.
    QApplication::clipboard()->setText(QStringLiteral("CLIP"));
    // Each key runs once with the caret at 8, between "e" and "f", and once with 7 to 8 selected,
    // which covers "e". The placeholder spans 3 to 5.
    for (const bool selected : {false, true}) {
        CommandFixture f;
        f.plain("abc").placeholder(4, 3).plain("def");
        NibEdit &edit = f.show();
        const QString before = f.snapshot();
        if (selected)
            f.select(7, 8);
        else
            f.caret(8);
        sendKey(&edit, key, Qt::KeyboardModifiers(modifiers), text);
        // If the key changed the text, there must be a step to undo, and undoing everything must
        // restore the first snapshot. If the text is unchanged, the snapshot must still match, so
        // no format change hides behind unchanged text.
        if (f.text() != QStringLiteral("abc***def")) {
            QVERIFY2(edit.undoStack.canUndo(), qPrintable(f.text()));
            while (edit.undoStack.canUndo())
                edit.undoStack.undo();
        }
        f.caret(0);
        QCOMPARE(f.snapshot(), before);
    }
}

void TestKeyboard::middleClickNeverEditsWithoutAnUndoStep()
{
    QApplication::clipboard()->setText(QStringLiteral("CLIP"));
    // Both the clipboard and the selection buffer hold text. The test accepts either outcome of
    // the middle click: unchanged text, or a change that one undo removes.
    QApplication::clipboard()->setText(QStringLiteral("SEL"), QClipboard::Selection);
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    f.caret(2);
    QTest::mouseClick(edit.viewport(), Qt::MiddleButton, {}, QPoint(3, 3));
    if (f.text() != QStringLiteral("abcdef")) {
        QVERIFY(edit.undoStack.canUndo());
        edit.undoStack.undo();
    }
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestKeyboard::inputMethodCommitsAreCommands()
{
    CommandFixture f;
    f.plain("ab").placeholder(2, 3).plain("cd", true);
    NibEdit &edit = f.show();
    // Caret 5 stands right after the placeholder at 2 to 4. Id 0 at position 5 shows that the
    // committed letters did not join it, and the two commits merge into a single step.
    f.caret(5);
    commit(&edit, QStringLiteral("é"));
    commit(&edit, QStringLiteral("ü"));
    QCOMPARE(f.text(), QStringLiteral("ab***éücd"));
    // Like typed text: one word, one undo step, never part of the placeholder.
    QCOMPARE(edit.undoStack.count(), 1);
    QCOMPARE(f.formatAt(5).intProperty(EncryptItemIdProperty), 0);
    QCOMPARE(f.caretPosition(), 7);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("ab***cd"));
}

void TestKeyboard::inputMethodCommitOverSelectionReplacesIt()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    // The backward selection 4 to 1 covers "bcd", and undo restores it with its direction.
    f.select(4, 1);
    commit(&edit, QStringLiteral("ß"));
    QCOMPARE(f.text(), QStringLiteral("aßef"));
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    QCOMPARE(f.selection(), (SelectionRange {4, 1}));
}

void TestKeyboard::inputMethodPreeditLeavesTheTextAlone()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.caret(3);
    // Preedit "ka" with an empty commit only composes: text and stack stay unchanged until the
    // commit of "か" pushes one step.
    commit(&edit, QString(), QStringLiteral("ka"));
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    QCOMPARE(edit.undoStack.count(), 0);
    commit(&edit, QStringLiteral("か"));
    QCOMPARE(f.text(), QStringLiteral("abcかdef"));
    QCOMPARE(edit.undoStack.count(), 1);
}

void TestKeyboard::inputMethodReplacingTextBeforeTheCaretIsOneStep()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.caret(3);
    // A compose sequence that turns the "c" typed before into "ç".
    commit(&edit, QStringLiteral("ç"), QString(), -1, 1);
    QCOMPARE(f.text(), QStringLiteral("abçdef"));
    // The removal of the "c" and the insert of "ç" form a single command, so one undo restores
    // "abcdef".
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestKeyboard::encryptingMarkedTextReportsNoSelection()
{
    CommandFixture f;
    f.plain("ab").marked("SECRET").plain("cd");
    // The key store gets a password before encryptMarked runs.
    QVERIFY(f.document->keyStore->setPassword(passphrase, false, false));
    NibEdit &edit = f.show();
    // The selection 1 to 9 covers "b", the marked "SECRET" at 2 to 8, and "c".
    f.select(1, 9);
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);
    edit.encryptMarked();
    QVERIFY(!available.isEmpty());
    // The last selectionAvailable signal carries false, and the selection is collapsed to a caret.
    QCOMPARE(available.last().first().toBool(), false);
    QCOMPARE(f.selection().anchor, f.selection().position);
    // With nothing selected Cut has nothing to act on: no empty undo step.
    QVERIFY(invoke(edit, "editCut"));
    QCOMPARE(edit.undoStack.count(), 0);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
