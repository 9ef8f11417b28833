#include "commandchar.h"
#include "commandcharformat.h"
#include "commandfixture.h"
#include "messageboxrecorder.h"

#include <QtTest>

namespace {

// What the window's format actions push: the current format with one change on top.
QTextCharFormat *bold(NibEdit &edit)
{
    auto *format = new QTextCharFormat(edit.currentCharFormat());
    format->setFontWeight(QFont::Bold);
    return format;
}

QTextCharFormat *toggledMark(NibEdit &edit)
{
    auto *format = new QTextCharFormat(edit.currentCharFormat());
    const bool marked = EncryptMark::isEncryptionColour(format->background());
    format->setBackground(QBrush(EncryptMark(!marked).backgroundColour(false), Qt::SolidPattern));
    return format;
}

} // namespace

class TestCommandCharFormat : public QObject
{
    Q_OBJECT

private slots:
    void withoutSelectionOnlyTheTypedFormatChanges();
    void rangeEndsWithOneFormatAfterUndo();
    void selectionIsBackInItsDirection_data();
    void selectionIsBackInItsDirection();
    void boldKeepsEveryCharactersMarkingThroughUndo();
    void markingAppliesToTheRangeAndUndoRestoresEachMark_data();
    void markingAppliesToTheRangeAndUndoRestoresEachMark();
    void formatTakenNextToPlaceholderCarriesNoItemId();
    void formattingEncryptedTextIsRefused();
    void formattingNextToPlaceholderWithoutSelectionApplies();
};

void TestCommandCharFormat::withoutSelectionOnlyTheTypedFormatChanges()
{
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    f.caret(1);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    QCOMPARE(f.snapshot(), before);
    QVERIFY(edit.currentCharFormat().fontWeight() >= QFont::Bold);
    edit.undoStack.undo();
    QVERIFY(edit.currentCharFormat().fontWeight() < QFont::Bold);
    QCOMPARE(f.snapshot(), before);
}

void TestCommandCharFormat::rangeEndsWithOneFormatAfterUndo()
{
    CommandFixture f;
    f.plain("ab").plain("cd", true).plain("ef");
    NibEdit &edit = f.show();
    f.select(6, 0);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    f.caret(6);
    QCOMPARE(f.snapshot(), QStringLiteral("abcdef{b}"));
    edit.undoStack.undo();
    f.caret(6);
    // The format current when the command was made: that of the character before the caret.
    QCOMPARE(f.snapshot(), QStringLiteral("abcdef{}"));
    edit.undoStack.redo();
    f.caret(6);
    QCOMPARE(f.snapshot(), QStringLiteral("abcdef{b}"));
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
    f.caret(16);
    const QString before = f.snapshot();
    f.select(0, 11);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    f.caret(16);
    QCOMPARE(f.snapshot(), QStringLiteral("SECRET{b,bg=ffe490}plain{b} tail{}"));
    QString x = QStringLiteral("x");
    edit.pushCommand(new CommandChar(&edit, &x, Qt::Key_Return));
    edit.undoStack.undo();
    edit.undoStack.undo();
    f.caret(16);
    QCOMPARE(f.snapshot(), before);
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
    const QString selected = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, toggledMark(edit), true));
    f.caret(6);
    QCOMPARE(f.snapshot(), marked);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), selected);
    f.caret(6);
    QCOMPARE(f.snapshot(), before);
}

void TestCommandCharFormat::formatTakenNextToPlaceholderCarriesNoItemId()
{
    CommandFixture f;
    f.plain("ab").placeholder(5, 3).plain("cdef");
    NibEdit &edit = f.show();
    // Made leftwards, the caret stands right after the placeholder, whose format is current.
    f.select(9, 5);
    QCOMPARE(edit.currentCharFormat().intProperty(EncryptItemIdProperty), 5);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    QCOMPARE(edit.undoStack.count(), 1);
    for (int p = 5; p < 9; ++p) {
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
        QVERIFY(!EncryptMark::isEncryptionColour(f.formatAt(p).background()));
    }
    edit.undoStack.undo();
    for (int p = 5; p < 9; ++p)
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
    QCOMPARE(f.formatAt(3).intProperty(EncryptItemIdProperty), 5);
}

void TestCommandCharFormat::formattingEncryptedTextIsRefused()
{
    MessageBoxRecorder boxes;
    CommandFixture f;
    f.plain("ab").placeholder(5, 3).plain("cdef");
    NibEdit &edit = f.show();
    f.select(0, 7);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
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
    f.caret(5);
    edit.pushCommand(new CommandCharFormat(&edit, bold(edit), false));
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(edit.undoStack.count(), 1);
    QVERIFY(edit.currentCharFormat().fontWeight() >= QFont::Bold);
    QCOMPARE(edit.currentCharFormat().intProperty(EncryptItemIdProperty), 0);
}

QTEST_MAIN(TestCommandCharFormat)
#include "tst_commandcharformat.moc"
