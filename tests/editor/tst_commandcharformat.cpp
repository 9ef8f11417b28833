/*
 * Tests CommandCharFormat, the undoable command that applies a pushed character format to the
 * editor's selection, or only to the typed format when nothing is selected. Each test fills a
 * CommandFixture, shows the NibEdit and sets a caret or selection. It then pushes a command built
 * by one of the helpers below and compares snapshots after the command, after undo and after redo.
 * The helpers copy currentCharFormat and change one property, so the command always receives a
 * whole format. The tests pin down that only the changed property reaches each character, that
 * placeholders' item ids are not spread, and that a selection over encrypted text is refused with
 * an Information box and no undo entry.
 */
#include "commandchar.h"
#include "commandcharformat.h"
#include "commandfixture.h"
#include "messageboxrecorder.h"

#include <QtTest>

namespace {

// What the window's format actions push: the current format with one change on top.
QTextCharFormat *bold(NibEdit &edit)
{
    // The copy is made on the heap because every caller passes the pointer straight into a
    // CommandCharFormat constructor.
    auto *format = new QTextCharFormat(edit.currentCharFormat());
    format->setFontWeight(QFont::Bold);
    return format;
}

// Builds what the mark toggle pushes: the current format, with its background switched to the
// opposite of the mark it has now. With the caret in marked text this yields an unmarked
// background, and in plain text it yields the mark.
QTextCharFormat *toggledMark(NibEdit &edit)
{
    auto *format = new QTextCharFormat(edit.currentCharFormat());
    const bool marked = EncryptMark::isEncryptionColour(format->background());
    format->setBackground(QBrush(EncryptMark(!marked).backgroundColour(false), Qt::SolidPattern));
    return format;
}

// What the Encryption action pushes: the current format with the chosen mark.
QTextCharFormat *withMark(NibEdit &edit, bool marked)
{
    auto *format = new QTextCharFormat(edit.currentCharFormat());
    format->setBackground(QBrush(EncryptMark(marked).backgroundColour(false), Qt::SolidPattern));
    return format;
}

} // namespace

// Each slot is one Qt Test case; a slot with a _data twin runs once per row added there and reads
// that row through QFETCH.
class TestCommandCharFormat : public QObject
{
    Q_OBJECT

private slots:
    void withoutSelectionOnlyTheTypedFormatChanges();
    void rangeKeepsEachCharactersFormatThroughUndo_data();
    void rangeKeepsEachCharactersFormatThroughUndo();
    void selectionIsBackInItsDirection_data();
    void selectionIsBackInItsDirection();
    void boldKeepsEveryCharactersMarkingThroughUndo();
    void markingAppliesToTheRangeAndUndoRestoresEachMark_data();
    void markingAppliesToTheRangeAndUndoRestoresEachMark();
    void backwardSelectionGetsTheCommandsMarkOnly_data();
    void backwardSelectionGetsTheCommandsMarkOnly();
    void formatTakenNextToPlaceholderCarriesNoItemId();
    void formattingEncryptedTextIsRefused();
    void formattingNextToPlaceholderWithoutSelectionApplies();
};

void TestCommandCharFormat::withoutSelectionOnlyTheTypedFormatChanges()
{
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    // Caret at 1 with no selection, so the command has no characters to change, only the format
    // the next typed character will take.
    f.caret(1);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    QCOMPARE(f.snapshot(), before);
    QVERIFY(edit.currentCharFormat().fontWeight() >= QFont::Bold);
    // Undo must restore the typed format as well, so the weight drops back below bold while the
    // text stays untouched.
    edit.undoStack.undo();
    QVERIFY(edit.currentCharFormat().fontWeight() < QFont::Bold);
    QCOMPARE(f.snapshot(), before);
}

void TestCommandCharFormat::rangeKeepsEachCharactersFormatThroughUndo_data()
{
    QTest::addColumn<bool>("marking");
    QTest::addColumn<QString>("after");
    // "ab" plain, "cd" italic in 20 pt, "ef" marked; the selection is made backwards, so the
    // current format is that of "a".
    QTest::newRow("bold") << false << "ab{b}cd{b,i}ef{b,bg=ffe490}";
    // In the marking row the copied format is that of plain "a", so toggling gives the mark
    // colour. Every character ends marked, and "cd" keeps its italic.
    QTest::newRow("marking") << true << "ab{bg=ffe490}cd{i,bg=ffe490}ef{bg=ffe490}";
}

void TestCommandCharFormat::rangeKeepsEachCharactersFormatThroughUndo()
{
    QFETCH(bool, marking);
    QFETCH(QString, after);
    CommandFixture f;
    QTextCharFormat italicLarge;
    italicLarge.setFontItalic(true);
    italicLarge.setFontPointSize(20);
    f.plain("ab");
    f.builder.plain(QStringLiteral("cd"), italicLarge);
    f.marked("ef");
    NibEdit &edit = f.show();
    // The caret is moved to the end before every snapshot, because a selection painted into the
    // text would show up in it.
    f.caret(6);
    const QString before = f.snapshot();
    // Anchor 6, position 0: a backward selection, so the format the helpers copy is that of "a".
    f.select(6, 0);
    edit.pushCommand(new CommandCharFormat(&edit, marking ? toggledMark(edit) : bold(edit), marking));
    f.caret(6);
    // Only what the command changed reaches the characters: "cd" keeps its slant and size.
    QCOMPARE(f.snapshot(), after);
    // The snapshot notation does not show point size, so the 20 pt of "cd" is checked directly at
    // position 2.
    QCOMPARE(f.formatAt(2).fontPointSize(), 20.0);
    edit.undoStack.undo();
    // Undo brings back the backward selection itself, anchor and position, and not just a caret.
    QCOMPARE(f.selection(), (SelectionRange {6, 0}));
    f.caret(6);
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.formatAt(2).fontPointSize(), 20.0);
    edit.undoStack.redo();
    f.caret(6);
    QCOMPARE(f.snapshot(), after);
}

void TestCommandCharFormat::selectionIsBackInItsDirection_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("rightwards") << 1 << 4;
    QTest::newRow("leftwards") << 4 << 1;
}

void TestCommandCharFormat::selectionIsBackInItsDirection()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(anchor, position);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    // The caret stays at the moving end, so a leftwards selection still has its caret at 1 after
    // the command.
    QCOMPARE(f.selection(), (SelectionRange {anchor, position}));
    QCOMPARE(f.caretPosition(), position);
    edit.undoStack.undo();
    QCOMPARE(f.selection(), (SelectionRange {anchor, position}));
    QCOMPARE(f.snapshot(), before);
}

void TestCommandCharFormat::boldKeepsEveryCharactersMarkingThroughUndo()
{
    CommandFixture f;
    f.marked("SECRET").plain("plain tail");
    NibEdit &edit = f.show();
    // 16 is the end of "SECRET" (6) plus "plain tail" (10).
    f.caret(16);
    const QString before = f.snapshot();
    // 0 to 11 covers "SECRET" and "plain" and leaves " tail" outside.
    f.select(0, 11);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    f.caret(16);
    // Bold is added on top of SECRET's mark, and the mark is not copied onto "plain", though "S"'s
    // marked format was current.
    QCOMPARE(f.snapshot(), QStringLiteral("SECRET{b,bg=ffe490}plain{b} tail{}"));
    QString x = QStringLiteral("x");
    // A Return command goes on top of the format command, so it takes two undos to get back past
    // the formatting.
    edit.pushCommand(new CommandChar(&edit, &x, Qt::Key_Return));
    edit.undoStack.undo();
    edit.undoStack.undo();
    f.caret(16);
    QCOMPARE(f.snapshot(), before);
    // One redo after the two undos re-applies only the format command; the Return stays undone.
    edit.undoStack.redo();
    f.caret(16);
    QCOMPARE(f.snapshot(), QStringLiteral("SECRET{b,bg=ffe490}plain{b} tail{}"));
}

void TestCommandCharFormat::markingAppliesToTheRangeAndUndoRestoresEachMark_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("marked");
    // "ab" plain, "CD" marked, "ef" plain; the caret's character decides the toggle.
    QTest::newRow("caret in marked text unmarks") << 4 << "abCDef{}";
    // At 6 the character before the caret is the plain "f", so the whole text, "CD" included, gets
    // the mark.
    QTest::newRow("caret in plain text marks") << 6 << "abCDef{bg=ffe490}";
}

void TestCommandCharFormat::markingAppliesToTheRangeAndUndoRestoresEachMark()
{
    QFETCH(int, position);
    QFETCH(QString, marked);
    CommandFixture f;
    f.plain("ab").marked("CD").plain("ef");
    NibEdit &edit = f.show();
    const QString before = f.snapshot();
    f.select(0, position);
    // Taken with the selection still painted, so the comparison after undo also checks that the
    // selection came back.
    const QString selected = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, toggledMark(edit), true));
    f.caret(6);
    QCOMPARE(f.snapshot(), marked);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), selected);
    f.caret(6);
    QCOMPARE(f.snapshot(), before);
}

void TestCommandCharFormat::backwardSelectionGetsTheCommandsMarkOnly_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("after");
    // "AAAA" then "BBBB", which is selected backwards: the current format is that of the last A.
    QTest::newRow("marking after marked text") << "marked plain"
                                               << "mark"
                                               << "AAAABBBB{bg=ffe490}";
    QTest::newRow("unmarking after white text") << "white marked"
                                                << "unmark"
                                                << "AAAABBBB{}";
    QTest::newRow("unmarking after text without background") << "plain marked"
                                                             << "unmark"
                                                             << "AAAABBBB{}";
    // Bold leaves backgrounds alone: "AAAA" keeps its mark and "BBBB" gains only bold.
    QTest::newRow("bold after marked text") << "marked plain"
                                            << "bold"
                                            << "AAAA{bg=ffe490}BBBB{b}";
    // Here "BBBB" keeps its own mark even though the copied format carried a white background.
    QTest::newRow("bold after white text") << "white marked"
                                           << "bold"
                                           << "AAAA{}BBBB{b,bg=ffe490}";
}

// The Encryption action shows the mark of the selection's first character and pushes the
// current format with the other mark; for a selection made backwards that format is the one
// before the selection, whose mark may already be the one chosen.
void TestCommandCharFormat::backwardSelectionGetsTheCommandsMarkOnly()
{
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, after);
    CommandFixture f;
    // before names the kind of "AAAA" and then of "BBBB"; any word other than marked or white
    // means plain.
    const QStringList kinds = before.split(QLatin1Char(' '));
    for (int i = 0; i < 2; ++i) {
        const QString text(4, QLatin1Char(i == 0 ? 'A' : 'B'));
        if (kinds[i] == QLatin1String("marked")) {
            f.marked(text);
        } else if (kinds[i] == QLatin1String("white")) {
            QTextCharFormat white;
            white.setBackground(QBrush(Qt::white, Qt::SolidPattern));
            // White text goes in through the fixture's cursor with a solid white background.
            f.cursor.insertText(text, white);
        } else {
            f.plain(text);
        }
    }
    NibEdit &edit = f.show();
    f.caret(8);
    const QString original = f.snapshot();
    // Anchor 8, position 4 selects "BBBB" backwards, so the format the helpers copy is that of the
    // last A.
    f.select(8, 4);
    QTextCharFormat *format
        = command == QLatin1String("bold") ? bold(edit) : withMark(edit, command == QLatin1String("mark"));
    // The flag is true for mark and unmark and false for bold, as in the other tests, which pair
    // toggledMark with true.
    edit.pushCommand(new CommandCharFormat(&edit, format, command != QLatin1String("bold")));
    QCOMPARE(f.selection(), (SelectionRange {8, 4}));
    f.caret(8);
    QCOMPARE(f.snapshot(), after);
    edit.undoStack.undo();
    f.caret(8);
    QCOMPARE(f.snapshot(), original);
    edit.undoStack.redo();
    f.caret(8);
    QCOMPARE(f.snapshot(), after);
}

void TestCommandCharFormat::formatTakenNextToPlaceholderCarriesNoItemId()
{
    CommandFixture f;
    f.plain("ab").placeholder(5, 3).plain("cdef");
    NibEdit &edit = f.show();
    // Made leftwards, the caret stands right after the placeholder, whose format is current.
    f.select(9, 5);
    // The current format is the placeholder's, item id included, so the copy made by bold(edit)
    // carries that id.
    QCOMPARE(edit.currentCharFormat().intProperty(EncryptItemIdProperty), 5);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    // One entry on the stack shows that the command was accepted and not refused as formatting
    // encrypted text.
    QCOMPARE(edit.undoStack.count(), 1);
    for (int p = 5; p < 9; ++p) {
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
        // Neither the item id nor an encryption background from the copied format reaches "cdef".
        QVERIFY(!EncryptMark::isEncryptionColour(f.formatAt(p).background()));
    }
    edit.undoStack.undo();
    for (int p = 5; p < 9; ++p)
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
    // Undo leaves the placeholder's own id in place.
    QCOMPARE(f.formatAt(3).intProperty(EncryptItemIdProperty), 5);
}

void TestCommandCharFormat::formattingEncryptedTextIsRefused()
{
    MessageBoxRecorder boxes;
    CommandFixture f;
    f.plain("ab").placeholder(5, 3).plain("cdef");
    NibEdit &edit = f.show();
    // Selection 0 to 7 covers "ab", the placeholder and "cd".
    f.select(0, 7);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    // A refusal shows exactly one Information box, leaves the text as it was and pushes nothing
    // onto the stack.
    QCOMPARE(boxes.titles(), QStringList {"Information"});
    QCOMPARE(boxes.texts(), QStringList {"It is not possible to format text while it is encrypted."});
    QCOMPARE(boxes.boxes().first().icon, MessageIcon::Information);
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(edit.undoStack.count(), 0);
}

void TestCommandCharFormat::formattingNextToPlaceholderWithoutSelectionApplies()
{
    MessageBoxRecorder boxes;
    CommandFixture f;
    f.plain("ab").placeholder(5, 3).plain("cdef");
    NibEdit &edit = f.show();
    // Caret at 5, right after the placeholder, with no selection: no box appears, although the
    // current format comes from the placeholder.
    f.caret(5);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(edit.undoStack.count(), 1);
    QVERIFY(edit.currentCharFormat().fontWeight() >= QFont::Bold);
    // The typed format becomes bold but loses the placeholder's item id.
    QCOMPARE(edit.currentCharFormat().intProperty(EncryptItemIdProperty), 0);
}

QTEST_MAIN(TestCommandCharFormat)
#include "tst_commandcharformat.moc"
