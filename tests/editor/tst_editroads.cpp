/*
 * Drives the editor through each way text goes in or out: keys, input-method commits, pastes and
 * decryption. After each, it checks that undo and redo give back the exact text, marks,
 * placeholders, selection and paragraph or list formats. Each test builds a document with
 * CommandFixture, shows it as a NibEdit and sets the caret or selection. It then sends one event
 * and compares text or snapshots with those taken before. The undo checks go straight to
 * edit.undoStack, so each edit on these roads has to land there as a command.
 */
#include "commandfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QtTest>

// Every road by which text enters or leaves the editor keeps the undo history, the marks and the
// paragraphs' formats whole.
class TestEditRoads : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function, so no test sees clipboard content left by the
    // one before it.
    void init() { QApplication::clipboard()->clear(); }

    void decryptThatChangesNothingKeepsTheUndoHistory();
    void pasteOfNothingIsNoStepAndRedoNeverRereadsTheClipboard();
    void inputMethodLineBreakCountsOnePosition();
    void inputMethodReplacementStopsAtAPlaceholder();
    void replacingMarkedTextKeepsTheMark_data();
    void replacingMarkedTextKeepsTheMark();
    void typingOverSelectAllOfEmptyParagraphsReplacesThem();
    void undoOfAParagraphJoinRestoresTheParagraphsFormat_data();
    void undoOfAParagraphJoinRestoresTheParagraphsFormat();
    void undoOverAWholeListItemRestoresTheItem_data();
    void undoOverAWholeListItemRestoresTheItem();
    void undoGivesEachParagraphBackItsList_data();
    void undoGivesEachParagraphBackItsList();
};

namespace {

// Sends a press and a release whose text the caller chooses, so a test can hand the editor exactly
// the characters a keyboard would, control characters included.
void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Sends an event with an empty preedit and the given commit. replaceFrom counts from the caret, so
// (-1, 1) replaces the one character before it.
void commit(QWidget *widget, const QString &text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent event(QString(), {});
    event.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(widget, &event);
}

// With DirectConnection the slot runs at once on this thread, so its effects can be checked on the
// next line. The result is false when the editor has no such slot.
bool invoke(NibEdit &edit, const char *slot)
{
    return QMetaObject::invokeMethod(&edit, slot, Qt::DirectConnection);
}

// Judges marked text only by its character background, as EncryptMark tests it.
bool isMarked(const QTextCharFormat &format)
{
    return EncryptMark::isEncryptionColour(format.background());
}

} // namespace

// Backspace at 5 (2 + 3) takes the three-character placeholder whole and leaves "abcd". A decrypt
// that then returns true must neither clear nor add to the stack, so the backspace can still be
// undone back to the first snapshot.
void TestEditRoads::decryptThatChangesNothingKeepsTheUndoHistory()
{
    CommandFixture f;
    f.plain("ab").placeholder(1, 3).plain("cd");
    NibEdit &edit = f.show();
    const QString before = f.snapshot();
    f.caret(5);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(f.text(), QStringLiteral("abcd"));
    QString error = QStringLiteral("Unable to decrypt content.");
    QVERIFY(edit.decrypt(&error, Encrypted));
    QVERIFY(edit.undoStack.canUndo());
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
}

void TestEditRoads::pasteOfNothingIsNoStepAndRedoNeverRereadsTheClipboard()
{
    CommandFixture f;
    f.plain("abc def");
    NibEdit &edit = f.show();
    f.caret(3);
    // The clipboard was cleared by init, so this paste must push no step at all.
    QVERIFY(invoke(edit, "editPaste"));
    QCOMPARE(edit.undoStack.count(), 0);
    QTest::keyClicks(&edit, QStringLiteral("X"));
    // Only the typed X is a step, so the second undo and the second redo each find nothing.
    // Putting "LONG" on the clipboard between them shows that no redo pastes what the clipboard
    // now holds.
    edit.undoStack.undo();
    edit.undoStack.undo();
    QApplication::clipboard()->setText(QStringLiteral("LONG"));
    edit.undoStack.redo();
    edit.undoStack.redo();
    QCOMPARE(f.text(), QStringLiteral("abcX def"));
}

void TestEditRoads::inputMethodLineBreakCountsOnePosition()
{
    CommandFixture f;
    f.plain("abcdef");
    NibEdit &edit = f.show();
    f.caret(3);
    commit(&edit, QStringLiteral("x\r\ny"));
    QCOMPARE(f.text(), QStringLiteral("abcx\nydef"));
    // The CR LF pair in "x\r\ny" becomes a single paragraph break. The caret therefore ends at 3 +
    // 3 = 6, not 7, and one undo removes the whole commit.
    QCOMPARE(f.caretPosition(), 6);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestEditRoads::inputMethodReplacementStopsAtAPlaceholder()
{
    CommandFixture f;
    f.plain("ab").placeholder(1, 4).plain("cd");
    NibEdit &edit = f.show();
    f.caret(6);
    // Replaces the character before the caret: the placeholder's last.
    commit(&edit, QStringLiteral("x"), -1, 1);
    // Caret 6 is the placeholder's end (2 + 4). The x goes in after it, and position 2 still
    // carries id 1, so the placeholder stays whole.
    QCOMPARE(f.text(), QStringLiteral("ab****xcd"));
    QCOMPARE(f.formatAt(2).intProperty(EncryptItemIdProperty), 1);
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("ab****cd"));

    // A range that begins inside the placeholder loses only the placeholder's part.
    f.caret(7);
    // From caret 7, the range (-3, 3) spans positions 4 to 7: two placeholder characters and the
    // "c". Only the "c" is replaced, and position 5 keeps id 1.
    commit(&edit, QStringLiteral("y"), -3, 3);
    QCOMPARE(f.text(), QStringLiteral("ab****yd"));
    QCOMPARE(f.formatAt(5).intProperty(EncryptItemIdProperty), 1);
}

void TestEditRoads::replacingMarkedTextKeepsTheMark_data()
{
    // Each road runs twice, with the selection anchored at either end, because undo must restore
    // the selection's direction as well as its range.
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("leftwards");
    const char *roads[] = {"typed", "plain paste", "rich paste", "input method"};
    for (const char *road : roads) {
        QTest::addRow("%s rightwards", road) << QString::fromLatin1(road) << false;
        QTest::addRow("%s leftwards", road) << QString::fromLatin1(road) << true;
    }
}

void TestEditRoads::replacingMarkedTextKeepsTheMark()
{
    QFETCH(QString, road);
    QFETCH(bool, leftwards);
    CommandFixture f;
    // The mark spans positions 2 to 8, the six letters of "SECRET", so both selections cover the
    // marked text and nothing else.
    f.plain("ab").marked("SECRET").plain("cd");
    NibEdit &edit = f.show();
    const QString unselected = f.snapshot();
    if (leftwards)
        f.select(8, 2);
    else
        f.select(2, 8);
    const QString before = f.snapshot();
    if (road == QLatin1String("typed")) {
        sendKey(&edit, Qt::Key_Z, {}, QStringLiteral("z"));
    } else if (road == QLatin1String("input method")) {
        commit(&edit, QStringLiteral("z"));
    } else {
        // QClipboard takes ownership of the mime data. In the rich row, the paste offers bold HTML
        // as well as plain text.
        auto *data = new QMimeData;
        data->setText(QStringLiteral("z"));
        if (road == QLatin1String("rich paste"))
            data->setHtml(QStringLiteral("<b>z</b>"));
        QApplication::clipboard()->setMimeData(data);
        QVERIFY(invoke(edit, "editPaste"));
    }
    // The z takes the mark of the text it replaced at 2, while the "c" after it, at 3, stays
    // unmarked.
    QCOMPARE(f.text(), QStringLiteral("abzcd"));
    QVERIFY(isMarked(f.formatAt(2)));
    QVERIFY(!isMarked(f.formatAt(3)));
    edit.undoStack.undo();
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.selection(), leftwards ? (SelectionRange {8, 2}) : (SelectionRange {2, 8}));
    // The restored selection collapses like any other: no highlight stays behind.
    f.caret(0);
    QCOMPARE(f.snapshot(), unselected);
    // Redo replays the same z with its mark.
    edit.undoStack.redo();
    QCOMPARE(f.text(), QStringLiteral("abzcd"));
    QVERIFY(isMarked(f.formatAt(2)));
}

void TestEditRoads::typingOverSelectAllOfEmptyParagraphsReplacesThem()
{
    CommandFixture f;
    // Two empty paragraphs give the text "\n\n", so Select All from caret 0 selects 0 to 2.
    f.paragraph().paragraph();
    NibEdit &edit = f.show();
    f.caret(0);
    edit.selectAll(); // as Edit > Select All does
    QCOMPARE(f.selection(), (SelectionRange {0, 2}));
    QTest::keyClicks(&edit, QStringLiteral("x"));
    // The one typed x replaces both breaks, leaving a single paragraph.
    QCOMPARE(f.text(), QStringLiteral("x"));
    // No highlight colour stays in the text.
    QCOMPARE(f.snapshot(), QStringLiteral("x{}"));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("\n\n"));
    f.caret(0);
    // After undo brings the breaks back, no block's character format may keep the 0xd3d3d3
    // background tested here.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
        QVERIFY(!block.charFormat().hasProperty(QTextFormat::BackgroundBrush)
                || block.charFormat().background().color().rgb() != QColor(0xd3d3d3).rgb());
}

void TestEditRoads::undoOfAParagraphJoinRestoresTheParagraphsFormat_data()
{
    // Both rows join "abc" and "def" across the break at 3: Backspace from 4, the start of the
    // centred paragraph, or Delete from 3, the end of the one before.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("caret");
    QTest::newRow("backspace at the start of the centred paragraph") << int(Qt::Key_Backspace) << 4;
    QTest::newRow("delete at the end of the paragraph before") << int(Qt::Key_Delete) << 3;
}

void TestEditRoads::undoOfAParagraphJoinRestoresTheParagraphsFormat()
{
    QFETCH(int, key);
    QFETCH(int, caret);
    CommandFixture f;
    f.plain("abc").paragraph().plain("def");
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // After plain("def") the fixture's cursor stands in the second paragraph, so only that
    // paragraph is centred.
    f.cursor.setBlockFormat(centred);
    NibEdit &edit = f.show();
    f.caret(caret);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abc\ndef"));
    const QTextBlock second = edit.document()->findBlockByNumber(1);
    // Undo must give the centred format back to the second paragraph and must not move it onto the
    // first.
    QCOMPARE(second.blockFormat().alignment(), Qt::AlignHCenter);
    QVERIFY(edit.document()->firstBlock().blockFormat().alignment() != Qt::AlignHCenter);
    edit.undoStack.redo();
    QCOMPARE(f.text(), QStringLiteral("abcdef"));
}

void TestEditRoads::undoOverAWholeListItemRestoresTheItem_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("line break typed over the item's text") << int(Qt::Key_Return);
    QTest::newRow("item's text deleted") << int(Qt::Key_Delete);
    QTest::newRow("letter typed over the item's text") << int(Qt::Key_X);
}

void TestEditRoads::undoOverAWholeListItemRestoresTheItem()
{
    QFETCH(int, key);
    CommandFixture f;
    f.plain("abc").paragraph().plain("def");
    // createList here makes the "def" paragraph a disc-list item before "ghi" is added.
    f.cursor.createList(QTextListFormat::ListDisc);
    f.paragraph().plain("ghi");
    NibEdit &edit = f.show();
    QCOMPARE(edit.document()->blockCount(), 3);
    // Positions 4 to 7 cover "def": the item's whole text, with neither break.
    f.select(4, 7);
    QTest::keyClick(&edit, Qt::Key(key));
    const QString changed = f.text();
    // Each key must change the text, so the undo below has something to restore.
    QVERIFY(changed != QStringLiteral("abc\ndef\nghi"));
    edit.undoStack.undo();
    QCOMPARE(f.text(), QStringLiteral("abc\ndef\nghi"));
    // Undo must bring back the block count and block 1's list, not only the characters.
    QCOMPARE(edit.document()->blockCount(), 3);
    QVERIFY(edit.document()->findBlockByNumber(1).textList());
    edit.undoStack.redo();
    QCOMPARE(f.text(), changed);
}

void TestEditRoads::undoGivesEachParagraphBackItsList_data()
{
    QTest::addColumn<QString>("first"); // an unmarked paragraph before two list items "cd" and "ef"
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    // With an empty first paragraph, "cd" starts at 1 and "ef" at 4; with "ab", they start at 3
    // and 6. So 1 to 7 spans "b", both breaks, "cd" and "e", while 0 to 4 spans the empty
    // paragraph's break, "cd" and the next break.
    QTest::newRow("delete at the end of an empty paragraph") << "" << 0 << 0 << int(Qt::Key_Delete);
    QTest::newRow("backspace at the first item after an empty paragraph") << "" << 1 << 1 << int(Qt::Key_Backspace);
    QTest::newRow("delete at the end of a paragraph") << "ab" << 2 << 2 << int(Qt::Key_Delete);
    QTest::newRow("letter typed over text from within the paragraph into the items") << "ab" << 1 << 7 << int(Qt::Key_X);
    QTest::newRow("letter typed over text from the paragraph's start into the items") << "ab" << 0 << 7 << int(Qt::Key_X);
    QTest::newRow("delete over text from the empty paragraph into the items") << "" << 0 << 4 << int(Qt::Key_Delete);
}

void TestEditRoads::undoGivesEachParagraphBackItsList()
{
    QFETCH(QString, first);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, key);
    CommandFixture f;
    f.plain(first).paragraph().plain("cd");
    f.cursor.createList(QTextListFormat::ListDecimal);
    // The paragraph made after the first list item carries the list on, which gives the two items
    // "cd" and "ef".
    f.paragraph().plain("ef");
    NibEdit &edit = f.show();
    // Marks each block's text with " in a list" when the block has a list, so one comparison
    // covers text and list membership together.
    const auto lists = [&edit] {
        QStringList out;
        for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
            out << block.text() + (block.textList() ? QStringLiteral(" in a list") : QString());
        return out;
    };
    const QStringList before = lists();
    QCOMPARE(before.size(), 3);
    // Equal anchor and position mean a bare caret; otherwise the test selects from anchor to
    // position.
    if (anchor == position)
        f.caret(anchor);
    else
        f.select(anchor, position);
    QTest::keyClick(&edit, Qt::Key(key));
    const QStringList changed = lists();
    QVERIFY(changed != before);
    edit.undoStack.undo();
    QCOMPARE(lists(), before);
    // Both items are in one list again.
    QCOMPARE(edit.document()->findBlockByNumber(1).textList(), edit.document()->findBlockByNumber(2).textList());
    edit.undoStack.redo();
    QCOMPARE(lists(), changed);
}

QTEST_MAIN(TestEditRoads)
#include "tst_editroads.moc"
