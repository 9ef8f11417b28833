/*
 * Tests CommandEdit, the undoable command behind delete, cut, paste and replace, chosen by the
 * mode passed to its constructor together with the replacement text. Each case fills a
 * CommandFixture and may put data on the application clipboard. It then sets a selection or caret,
 * pushes the command, and checks text, snapshots, selection and caret after the edit, after undo
 * and after redo. The cases pin down several rules: undo restores placeholders and the selection's
 * direction, and redo reuses what the first run pasted rather than rereading the clipboard. Pasted
 * text never carries an item id, and pasted tables end up as plain paragraphs.
 */
#include "commandedit.h"
#include "commandfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextFrame>
#include <QtTest>

class TestCommandEdit : public QObject
{
    Q_OBJECT

private slots:
    // init runs before every test function, so no case sees clipboard data left behind by an
    // earlier one.
    void init() { QApplication::clipboard()->clear(); }

    void removingSelectionWithPlaceholdersUndoesWhole_data();
    void removingSelectionWithPlaceholdersUndoesWhole();
    void cutPutsTheTextWithoutHighlightOnTheClipboard();
    void pasteRedoSurvivesAClipboardChange();
    void pasteOfNothingInsertsNothingOnRedo();
    void pastedTextNeverCarriesAnItemId_data();
    void pastedTextNeverCarriesAnItemId();
    void pastedTableBecomesParagraphs();
    void replaceWithEmptyTextActsAsDelete();
    void replaceTakesTheFormatOfTheFirstReplacedCharacter_data();
    void replaceTakesTheFormatOfTheFirstReplacedCharacter();
    void replacedLineBreakIsCoveredByTheInsertedRange();
    void withoutSelectionOnlyPasteAndReplaceChangeText_data();
    void withoutSelectionOnlyPasteAndReplaceChangeText();
};

void TestCommandEdit::removingSelectionWithPlaceholdersUndoesWhole_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("leftwards");
    QTest::addColumn<QString>("after");
    QTest::newRow("delete rightwards") << int(CommandEdit::Delete) << QString() << false << "abgh";
    QTest::newRow("delete leftwards") << int(CommandEdit::Delete) << QString() << true << "abgh";
    QTest::newRow("cut") << int(CommandEdit::Cut) << QString() << false << "abgh";
    QTest::newRow("replace") << int(CommandEdit::Replace) << QStringLiteral("Z") << false << "abZgh";
    // Paste inserts the "PP" the test puts on the clipboard, hence "abPPgh".
    QTest::newRow("paste") << int(CommandEdit::Paste) << QString() << true << "abPPgh";
}

void TestCommandEdit::removingSelectionWithPlaceholdersUndoesWhole()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(bool, leftwards);
    QFETCH(QString, after);
    QApplication::clipboard()->setText(QStringLiteral("PP"));
    CommandFixture f;
    // "abc", a placeholder with item id 4, marked "de", bold "f" and "gh"; both selections span 2
    // to 9, that is "c", the placeholder, "de" and "f".
    f.plain("abc").placeholder(4, 3).marked("de").plain("f", true).plain("gh");
    NibEdit &edit = f.show();
    const SelectionRange range = leftwards ? SelectionRange {9, 2} : SelectionRange {2, 9};
    f.select(range.anchor, range.position);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandEdit(&edit, mode, text));
    QCOMPARE(f.text(), after);
    const QString done = f.snapshot();
    // After replace or paste the caret sits after the inserted text: 2 plus the length of the
    // result minus the four kept characters "abgh". Paste gives 2 + 6 − 4 = 4.
    const int caret = mode == CommandEdit::Replace || mode == CommandEdit::Paste ? 2 + after.length() - 4 : 2;
    QCOMPARE(f.selection(), (SelectionRange {caret, caret}));
    QCOMPARE(f.caretPosition(), caret);

    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    // Undo restores the placeholder's item id along with its characters.
    QCOMPARE(f.formatAt(3).intProperty(EncryptItemIdProperty), 4);
    QCOMPARE(f.selection(), range);
    // The caret returns to the selection's moving end, so the leftwards rows end at 2 and the
    // others at 9.
    QCOMPARE(f.caretPosition(), range.position);
    edit.undoStack.redo();
    QCOMPARE(f.snapshot(), done);
}

void TestCommandEdit::cutPutsTheTextWithoutHighlightOnTheClipboard()
{
    CommandFixture f;
    f.plain("ab").marked("cd").plain("ef");
    NibEdit &edit = f.show();
    // Selects "bcde", which includes the marked "cd".
    f.select(1, 5);
    edit.pushCommand(new CommandEdit(&edit, CommandEdit::Cut, QString()));
    QCOMPARE(f.text(), QStringLiteral("af"));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QCOMPARE(data->text(), QStringLiteral("bcde"));
    // The HTML carries neither highlight colour, d3d3d3 for plain or 808080 for marked text, but
    // keeps the mark's own ffe490 background.
    QVERIFY(!data->html().contains(QStringLiteral("#d3d3d3"), Qt::CaseInsensitive));
    QVERIFY(!data->html().contains(QStringLiteral("#808080"), Qt::CaseInsensitive));
    QVERIFY(data->html().contains(QStringLiteral("#ffe490"), Qt::CaseInsensitive));

    // Undo leaves the clipboard alone; redo cuts to it again.
    QApplication::clipboard()->setText(QStringLiteral("other"));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("other"));
    edit.undoStack.redo();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bcde"));
}

void TestCommandEdit::pasteRedoSurvivesAClipboardChange()
{
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    auto *data = new QMimeData;
    // Rich text only, so the paste has to take the HTML and not plain text.
    data->setHtml(QStringLiteral("<b>XY</b>"));
    QApplication::clipboard()->setMimeData(data);
    f.select(1, 3);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandEdit(&edit, CommandEdit::Paste, QString()));
    QCOMPARE(f.text(), QStringLiteral("aXYd"));
    const QString after = f.snapshot();
    // The caret lands after "XY", which was inserted at 1.
    QCOMPARE(f.caretPosition(), 3);
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    // Changing the clipboard between undo and redo must not change what redo inserts.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    edit.undoStack.redo();
    QCOMPARE(f.snapshot(), after);
    QCOMPARE(f.caretPosition(), 3);
}

void TestCommandEdit::pastedTableBecomesParagraphs()
{
    // The file keeps only the root frame's blocks: a pasted table would be lost on save.
    CommandFixture f;
    f.plain("ab");
    NibEdit &edit = f.show();
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<table><tr><td>one</td><td><b>two</b></td></tr></table>"));
    QApplication::clipboard()->setMimeData(data);
    f.caret(1);
    const QString before = f.snapshot();
    edit.pushCommand(new CommandEdit(&edit, CommandEdit::Paste, QString()));
    QTextDocument *document = edit.document();
    // No child frames means the cells' text now sits in the root frame as ordinary blocks.
    QVERIFY(document->rootFrame()->childFrames().isEmpty());
    QVERIFY(f.text().contains(QStringLiteral("one")));
    QVERIFY(f.text().contains(QStringLiteral("two")));
    const int two = int(f.text().indexOf(QStringLiteral("two")));
    QTextCursor probe(document);
    // One past the start of "two" puts the probe after its "t"; the cursor reports the format of
    // that character, which must still be bold.
    probe.setPosition(two + 1);
    QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
}

void TestCommandEdit::pasteOfNothingInsertsNothingOnRedo()
{
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    // init left the clipboard empty, so this paste has nothing to insert.
    f.caret(2);
    auto *command = new CommandEdit(&edit, CommandEdit::Paste, QString());
    edit.pushCommand(command);
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    // pasted keeps what the first run inserted, here nothing.
    QVERIFY(command->pasted.isEmpty());
    edit.undoStack.undo();
    // Redo inserts what the first run inserted, whatever the clipboard holds now.
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    edit.undoStack.redo();
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(f.caretPosition(), 2);
}

void TestCommandEdit::pastedTextNeverCarriesAnItemId_data()
{
    QTest::addColumn<bool>("rich");
    QTest::newRow("plain text") << false;
    QTest::newRow("rich text") << true;
}

void TestCommandEdit::pastedTextNeverCarriesAnItemId()
{
    QFETCH(bool, rich);
    auto *data = new QMimeData;
    if (rich)
        data->setHtml(QStringLiteral("X<i>Y</i>"));
    else
        data->setText(QStringLiteral("XY"));
    QApplication::clipboard()->setMimeData(data);
    CommandFixture f;
    f.plain("ab").placeholder(6, 4).plain("cd");
    NibEdit &edit = f.show();
    // Caret at 6 is right after the placeholder, whose format, item id included, would otherwise
    // flow onto the pasted text.
    f.caret(6);
    edit.pushCommand(new CommandEdit(&edit, CommandEdit::Paste, QString()));
    QCOMPARE(f.text(), QStringLiteral("ab****XYcd"));
    for (int p = 6; p < 8; ++p)
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
    // The placeholder's last character keeps its id 6.
    QCOMPARE(f.formatAt(5).intProperty(EncryptItemIdProperty), 6);
    edit.undoStack.undo();
    edit.undoStack.redo();
    for (int p = 6; p < 8; ++p)
        QCOMPARE(f.formatAt(p).intProperty(EncryptItemIdProperty), 0);
}

void TestCommandEdit::replaceWithEmptyTextActsAsDelete()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.select(4, 1);
    auto *command = new CommandEdit(&edit, CommandEdit::Replace, QString());
    // The constructor turns a Replace with empty text into Delete, before the command is even
    // pushed.
    QCOMPARE(command->mode, int(CommandEdit::Delete));
    edit.pushCommand(command);
    QCOMPARE(f.text(), QStringLiteral("aef"));
    // The caret ends at the start of the removed range, whichever end the selection was made from.
    QCOMPARE(f.caretPosition(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    QCOMPARE(f.selection(), (SelectionRange {4, 1}));
}

void TestCommandEdit::replaceTakesTheFormatOfTheFirstReplacedCharacter_data()
{
    QTest::addColumn<bool>("leftwards");
    QTest::addColumn<QString>("typed");
    // "ab" [placeholder 3] "c" bold "de": the selection covers "cd"; "c" decides either way.
    QTest::newRow("rightwards") << false << "{}";
    QTest::newRow("leftwards") << true << "{}";
}

void TestCommandEdit::replaceTakesTheFormatOfTheFirstReplacedCharacter()
{
    QFETCH(bool, leftwards);
    QFETCH(QString, typed);
    CommandFixture f;
    // "ab", a placeholder with item id 3, plain "c" and bold "de"; 5 to 7 selects "cd".
    f.plain("ab").placeholder(3, 3).plain("c").plain("de", true);
    NibEdit &edit = f.show();
    if (leftwards)
        f.select(7, 5);
    else
        f.select(5, 7);
    edit.pushCommand(new CommandEdit(&edit, CommandEdit::Replace, QStringLiteral("x")));
    QCOMPARE(f.text(), QStringLiteral("ab***xe"));
    const QTextCharFormat format = f.formatAt(5);
    QCOMPARE(format.intProperty(EncryptItemIdProperty), 0);
    // The mark colour and commas are cut from the description, so the comparison holds whether or
    // not "x" is marked.
    QCOMPARE(CommandFixture::describe(format).remove(QStringLiteral("bg=ffe490")).remove(QLatin1Char(',')),
             typed);
}

void TestCommandEdit::replacedLineBreakIsCoveredByTheInsertedRange()
{
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    f.select(1, 3);
    auto *command = new CommandEdit(&edit, CommandEdit::Replace, QStringLiteral("x\ny"));
    edit.pushCommand(command);
    QCOMPARE(edit.document()->blockCount(), 2);
    QCOMPARE(f.text(), QStringLiteral("ax\nyd"));
    // inserted runs from 1 to 4: "x", the line break and "y", the break taking one position.
    QCOMPARE(command->inserted, (SelectionRange {1, 4}));
    QCOMPARE(f.caretPosition(), 4);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(edit.document()->blockCount(), 1);
    QCOMPARE(f.selection(), (SelectionRange {1, 3}));
}

void TestCommandEdit::withoutSelectionOnlyPasteAndReplaceChangeText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("after");
    QTest::newRow("cut") << int(CommandEdit::Cut) << "abcd";
    QTest::newRow("delete") << int(CommandEdit::Delete) << "abcd";
    // Paste inserts the "P" from the clipboard, and replace inserts its own "R".
    QTest::newRow("paste") << int(CommandEdit::Paste) << "abPcd";
    QTest::newRow("replace") << int(CommandEdit::Replace) << "abRcd";
}

void TestCommandEdit::withoutSelectionOnlyPasteAndReplaceChangeText()
{
    QFETCH(int, mode);
    QFETCH(QString, after);
    QApplication::clipboard()->setText(QStringLiteral("P"));
    CommandFixture f;
    f.plain("abcd");
    NibEdit &edit = f.show();
    f.caret(2);
    edit.pushCommand(new CommandEdit(&edit, mode, QStringLiteral("R")));
    QCOMPARE(f.text(), after);
    // Even cut and delete, which change nothing here, leave exactly one entry on the stack, and
    // undo pops it without moving the caret.
    QCOMPARE(edit.undoStack.count(), 1);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QCOMPARE(f.caretPosition(), 2);
}

QTEST_MAIN(TestCommandEdit)
#include "tst_commandedit.moc"
