/*
 * Tests CommandChar, the undo command for a typed character, Backspace or Delete. press builds a
 * command the way the keyboard does, drops it when it has no items, and otherwise pushes it onto
 * the editor's undo stack. type feeds text one character at a time through press. Each test builds
 * a document with CommandFixture, places the caret and presses keys. It then compares text, caret
 * and snapshot after the press, after undo and after redo. Placeholders, passages shown as '*'
 * runs carrying an item id, must be removed and restored whole.
 */
#include "commandchar.h"
#include "commandfixture.h"

#include <QTextTable>
#include <QtTest>

namespace {

// What the keyboard does for one key at the caret.
bool press(NibEdit &edit, int kind, const QString &text = QString())
{
    // The text pointer is passed only for the Key_Return kind, which type() uses for every typed
    // character; Backspace and Delete get nullptr.
    auto *command = new CommandChar(&edit, kind == Qt::Key_Return ? &text : nullptr, kind);
    // A command with nothing to remove, as at a document or table edge, is deleted unpushed; the
    // caller gets false and the undo stack stays unchanged.
    if (!command->hasItems()) {
        delete command;
        return false;
    }
    edit.pushCommand(command);
    return true;
}

void type(NibEdit &edit, const QString &keys)
{
    for (const QChar key : keys)
        press(edit, Qt::Key_Return, QString(key));
}

} // namespace

class TestCommandChar : public QObject
{
    Q_OBJECT

private slots:
    void typingMergesWordByWord_data();
    void typingMergesWordByWord();
    void backspaceAfterPlaceholderRemovesItWhole();
    void deleteBeforePlaceholderRemovesItWhole();
    void betweenPlaceholdersEachKeyTakesItsOwnSide_data();
    void betweenPlaceholdersEachKeyTakesItsOwnSide();
    void paragraphBreakBesideAPlaceholderIsWhatTheKeyTakes_data();
    void paragraphBreakBesideAPlaceholderIsWhatTheKeyTakes();
    void deletionsMergeWithoutLimitUntilTheCaretMoves();
    void deletionRemovesExactlyWhatItRecords_data();
    void deletionRemovesExactlyWhatItRecords();
    void keysAtTableAndDocumentEdgesDoNothing_data();
    void keysAtTableAndDocumentEdgesDoNothing();
    void typingNextToPlaceholderNeverTakesItsItemId_data();
    void typingNextToPlaceholderNeverTakesItsItemId();
    void undoingTypingRestoresTheTypedFormat();
};

void TestCommandChar::typingMergesWordByWord_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("afterEachUndo");
    // Typing merges into one undo step per word, including its trailing spaces: "ab cd" undoes to
    // "ab ", then to "".
    QTest::newRow("a b space c d") << "ab cd" << QStringList {"ab ", ""};
    // Both spaces stay with "a" as a single step.
    QTest::newRow("a two spaces b") << "a  b" << QStringList {"a  ", ""};
    // A leading space forms its own step before the word.
    QTest::newRow("space then letter") << " x" << QStringList {" ", ""};
}

void TestCommandChar::typingMergesWordByWord()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, afterEachUndo);
    CommandFixture f;
    NibEdit &edit = f.show();
    f.caret(0);
    type(edit, keys);
    QCOMPARE(f.text(), keys);
    QCOMPARE(edit.undoStack.count(), afterEachUndo.size());
    for (const QString &expected : afterEachUndo) {
        edit.undoStack.undo();
        QCOMPARE(f.text(), expected);
        // After each undo, the caret sits at the end of what remains.
        QCOMPARE(f.caretPosition(), expected.length());
    }
    while (edit.undoStack.canRedo())
        edit.undoStack.redo();
    QCOMPARE(f.text(), keys);
    QCOMPARE(f.caretPosition(), keys.length());
}

void TestCommandChar::backspaceAfterPlaceholderRemovesItWhole()
{
    CommandFixture f;
    // The placeholder fills positions 2 to 7, so caret 7 stands right after it.
    f.plain("ab").placeholder(7, 5).plain("cd");
    NibEdit &edit = f.show();
    f.caret(7);
    const QString before = f.snapshot();
    QVERIFY(press(edit, Qt::Key_Backspace));
    const QString after = f.snapshot();
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    // One Backspace removes all five stars and leaves the caret where the placeholder began.
    QCOMPARE(f.caretPosition(), 2);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    // Undo brings back the item id on the stars and returns the caret to 7.
    QCOMPARE(f.formatAt(2).intProperty(EncryptItemIdProperty), 7);
    QCOMPARE(f.caretPosition(), 7);
    edit.undoStack.redo();
    QCOMPARE(f.snapshot(), after);
}

void TestCommandChar::deleteBeforePlaceholderRemovesItWhole()
{
    CommandFixture f;
    f.plain("ab").placeholder(7, 5).plain("cd");
    NibEdit &edit = f.show();
    // Caret 2 stands just before the placeholder, so Delete takes all of it and the caret stays
    // put.
    f.caret(2);
    const QString before = f.snapshot();
    QVERIFY(press(edit, Qt::Key_Delete));
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(f.caretPosition(), 2);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.caretPosition(), 2);
    edit.undoStack.redo();
    QCOMPARE(f.text(), QStringLiteral("abcd"));
}

void TestCommandChar::betweenPlaceholdersEachKeyTakesItsOwnSide_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("caretAfter");
    // "a" [1: 3] [2: 4] "b"; the caret stands between the two placeholders at 4.
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << QStringLiteral("a{}****{id=2}b{}") << 1;
    QTest::newRow("delete") << int(Qt::Key_Delete) << QStringLiteral("a{}***{id=1}b{}") << 4;
}

void TestCommandChar::betweenPlaceholdersEachKeyTakesItsOwnSide()
{
    QFETCH(int, kind);
    QFETCH(QString, left);
    QFETCH(int, caretAfter);
    CommandFixture f;
    f.plain("a").placeholder(1, 3).placeholder(2, 4).plain("b");
    NibEdit &edit = f.show();
    f.caret(4);
    const QString before = f.snapshot();
    QVERIFY(press(edit, kind));
    // Placeholders carry the background ffe490, so describe gives "{bg=ffe490,id=1}"; stripping
    // that text leaves "{id=1}".
    QCOMPARE(f.snapshot().remove(QStringLiteral("bg=ffe490,")), left);
    QCOMPARE(f.caretPosition(), caretAfter);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.caretPosition(), 4);
}

void TestCommandChar::paragraphBreakBesideAPlaceholderIsWhatTheKeyTakes_data()
{
    QTest::addColumn<bool>("placeholderFirst"); // the second paragraph starts with it; else the first ends with it
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("caret");
    // With the placeholder first, 'a' and 'b' sit at 0 and 1, the break at 2 and the stars at 3 to
    // 5. Otherwise the stars sit at 2 to 4, the break at 5 and "cd" at 6 and 7. Each caret faces
    // the break.
    QTest::newRow("delete before a paragraph starting with one") << true << int(Qt::Key_Delete) << 2;
    QTest::newRow("backspace at a paragraph starting with one") << true << int(Qt::Key_Backspace) << 3;
    QTest::newRow("delete after a paragraph ending with one") << false << int(Qt::Key_Delete) << 5;
    QTest::newRow("backspace at a paragraph after one ending with one") << false << int(Qt::Key_Backspace) << 6;
}

void TestCommandChar::paragraphBreakBesideAPlaceholderIsWhatTheKeyTakes()
{
    QFETCH(bool, placeholderFirst);
    QFETCH(int, key);
    QFETCH(int, caret);
    CommandFixture f;
    if (placeholderFirst)
        f.plain("ab").paragraph().placeholder(4, 3).plain("cd");
    else
        f.plain("ab").placeholder(4, 3).paragraph().plain("cd");
    NibEdit &edit = f.show();
    f.caret(caret);
    const QString before = f.snapshot();
    // A real key event through the editor rather than press(), so the editor's own key handling
    // decides what goes.
    QTest::keyClick(&edit, Qt::Key(key));
    // The paragraphs join; the placeholder stays whole.
    QCOMPARE(f.text(), QStringLiteral("ab***cd"));
    QCOMPARE(f.formatAt(3).intProperty(EncryptItemIdProperty), 4);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
}

void TestCommandChar::deletionsMergeWithoutLimitUntilTheCaretMoves()
{
    CommandFixture f;
    // "abcdef" spans 0 to 6, the placeholder 6 to 10 and "ghijkl" 10 to 16, so caret 13 stands
    // after "ghi".
    f.plain("abcdef").placeholder(3, 4).plain("ghijkl");
    NibEdit &edit = f.show();
    const QString before = f.snapshot();
    f.caret(13);
    for (int i = 0; i < 10; ++i)
        QVERIFY(press(edit, Qt::Key_Backspace));
    // 3 letters, the placeholder as one step, then 6 letters: nothing left before the caret.
    QCOMPARE(f.text(), QStringLiteral("jkl"));
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);

    // Moving the caret between deletions starts a new command: 'c' and then 'a' go as two undo
    // steps.
    f.caret(3);
    QVERIFY(press(edit, Qt::Key_Backspace));
    f.caret(1);
    QVERIFY(press(edit, Qt::Key_Backspace));
    QCOMPARE(f.text(), QStringLiteral("bdef****ghijkl"));
    QCOMPARE(edit.undoStack.count(), 2);
    edit.undoStack.undo();
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
}

void TestCommandChar::deletionRemovesExactlyWhatItRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("expected");
    // The character spans two UTF-16 units, so position 3 stands just before 'y'.
    const QString emoji = QString::fromUtf8("x\xF0\x9F\x98\x80y"); // U+1F600 is a surrogate pair
    const QString combining = QString::fromUtf8("xe\xCC\x81y"); // e with a combining acute accent
    const int back = Qt::Key_Backspace;
    const int del = Qt::Key_Delete;
    QTest::newRow("backspace over a surrogate pair") << emoji << 3 << QList<int> {back} << "xy";
    QTest::newRow("delete over a surrogate pair") << emoji << 1 << QList<int> {del} << "xy";
    QTest::newRow("delete over a combining sequence") << combining << 1 << QList<int> {del} << "xy";
    QTest::newRow("backspace over a combining sequence") << combining << 3 << QList<int> {back} << "xy";
    // Caret 4 is the end: three Backspaces remove 'y', the pair and 'x'.
    QTest::newRow("backspaces through all of it") << emoji << 4 << QList<int> {back, back, back} << "";
    // Four units, but the 'e' and its accent go together, so three Deletes empty it.
    QTest::newRow("deletes through all of it") << combining << 0 << QList<int> {del, del, del} << "";
}

void TestCommandChar::deletionRemovesExactlyWhatItRecords()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QList<int>, keys);
    QFETCH(QString, expected);
    CommandFixture f;
    f.plain(text);
    NibEdit &edit = f.show();
    f.caret(caret);
    for (const int key : keys)
        QVERIFY(press(edit, key));
    QCOMPARE(f.text(), expected);
    while (edit.undoStack.canUndo())
        edit.undoStack.undo();
    QCOMPARE(f.text(), text);
    // Undoing every step returns the caret to where the first key was pressed.
    QCOMPARE(f.caretPosition(), caret);
    while (edit.undoStack.canRedo())
        edit.undoStack.redo();
    QCOMPARE(f.text(), expected);
}

void TestCommandChar::keysAtTableAndDocumentEdgesDoNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("caret");
    // "ab" [table: "X" | "Y"] "cd": positions 0 a 1 b 2 (table) 3 X 4 | 5 Y 6 (end) 7 c 8 d 9
    QTest::newRow("backspace at the document's start") << int(Qt::Key_Backspace) << 0;
    QTest::newRow("delete at the document's end") << int(Qt::Key_Delete) << 9;
    QTest::newRow("delete before a table") << int(Qt::Key_Delete) << 2;
    QTest::newRow("backspace after a table") << int(Qt::Key_Backspace) << 7;
    QTest::newRow("backspace at a cell's start") << int(Qt::Key_Backspace) << 3;
    QTest::newRow("delete at a cell's end") << int(Qt::Key_Delete) << 4;
    QTest::newRow("backspace at the next cell's start") << int(Qt::Key_Backspace) << 5;
    QTest::newRow("delete at the last cell's end") << int(Qt::Key_Delete) << 6;
}

void TestCommandChar::keysAtTableAndDocumentEdgesDoNothing()
{
    QFETCH(int, kind);
    QFETCH(int, caret);
    CommandFixture f;
    f.plain("ab");
    f.cursor.insertTable(1, 2);
    f.cursor.insertText("X");
    f.cursor.movePosition(QTextCursor::NextCell);
    f.cursor.insertText("Y");
    f.cursor.movePosition(QTextCursor::End);
    f.plain("cd");
    NibEdit &edit = f.show();
    // The count includes the final paragraph separator, which confirms the position map in the
    // data.
    QCOMPARE(edit.document()->characterCount(), 10);
    const QString before = f.snapshot();
    f.caret(caret);
    // Every row is an edge, so no command gets items and nothing is pushed.
    QVERIFY(!press(edit, kind));
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(edit.undoStack.count(), 0);
}

void TestCommandChar::typingNextToPlaceholderNeverTakesItsItemId_data()
{
    QTest::addColumn<QString>("lead"); // unmarked text before the placeholder's paragraph
    QTest::addColumn<bool>("tail"); // bold "cd" after the placeholder
    QTest::addColumn<int>("caret");
    // With lead "ab" the stars fill 2 to 7. Without a lead they fill 0 to 5. With "ab" and a
    // paragraph break they fill 3 to 8.
    QTest::newRow("after it in the middle of a line") << "ab" << true << 7;
    QTest::newRow("after it at the document's end") << "ab" << false << 7;
    QTest::newRow("before it at the document's start") << QString() << true << 0;
    QTest::newRow("before it at a paragraph's start") << "ab" << true << 3;
}

void TestCommandChar::typingNextToPlaceholderNeverTakesItsItemId()
{
    QFETCH(QString, lead);
    QFETCH(bool, tail);
    QFETCH(int, caret);
    CommandFixture f;
    // Only caret-7 rows keep the placeholder on the line of "ab"; the others start a paragraph
    // with it.
    if (caret == 7)
        f.plain(lead);
    else if (!lead.isEmpty())
        f.plain(lead).paragraph();
    f.placeholder(9, 5);
    if (tail)
        f.plain("cd", true);
    NibEdit &edit = f.show();
    // Clicked there from elsewhere: the caret takes the format of the text at its place.
    f.caret(int(f.text().size()));
    f.caret(caret);
    const QString before = f.snapshot();
    type(edit, QStringLiteral("xy"));
    QCOMPARE(f.text().mid(caret, 2), QStringLiteral("xy"));
    for (int p = caret; p < caret + 2; ++p) {
        const QTextCharFormat format = f.formatAt(p);
        QCOMPARE(format.intProperty(EncryptItemIdProperty), 0);
        QVERIFY(!EncryptMark::isEncryptionColour(format.background()));
        // The typed characters must not take the placeholder's id, marking background or
        // monospaced font.
        QVERIFY(!format.fontFamilies().toStringList().contains(QStringLiteral("Courier New")));
        // The typed text looks like the text after the placeholder.
        QCOMPARE(format.fontWeight() >= QFont::Bold, tail);
    }
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
}

void TestCommandChar::undoingTypingRestoresTheTypedFormat()
{
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    f.caret(2);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The typed "cd" takes this bold format.
    edit.setCurrentCharFormat(bold);
    type(edit, QStringLiteral("cd"));
    QVERIFY(f.formatAt(2).fontWeight() >= QFont::Bold);
    // Cleared before undo, so the bold check below shows undo restores the format used when
    // typing, not whatever is current.
    edit.setCurrentCharFormat(QTextCharFormat());
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("ab"));
    QVERIFY(edit.currentCharFormat().fontWeight() >= QFont::Bold);
}

QTEST_MAIN(TestCommandChar)
#include "tst_commandchar.moc"
