/*
 * Exercises the selection cursor that NibEdit keeps apart from its base editor's own cursor, over
 * documents that DocBuilder builds from plain text, marked passages and star placeholders. Each
 * test shows a document in a NibEdit, drives the cursor through setAnchor, extendSelection or
 * setSelection, and then reads anchor and position, the run flags, the background letters that
 * backgrounds() reports, or the clipboard. Several tests compare the run list the cursor keeps in
 * step with edits against one that a fresh TextEncryptor builds from the same document. The
 * decrypt tests add encrypted items to the document's key store before it is shown, then check the
 * text, the undo history and the store afterwards.
 */
#include "commandcharformat.h"
#include "editortestutil.h"
#include "textrun.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextDocumentFragment>

#include <set>

// Each private slot is one QtTest case; a slot ending in _data fills the rows, and its namesake
// runs once for each row.
class TstNibCursor : public QObject
{
    Q_OBJECT

private slots:
    void selectionEndsNeverInsidePlaceholder_data();
    void selectionEndsNeverInsidePlaceholder();
    void anchorInsidePlaceholderMovesToEdgeWithCaret_data();
    void anchorInsidePlaceholderMovesToEdgeWithCaret();
    void highlightColoursWhileSelectedAndAfterCollapse();
    void extendingRepaintsExactlyTheSelection_data();
    void extendingRepaintsExactlyTheSelection();
    void cursorForRangeTakesHighlightOutOnce();
    void copyPutsSelectionWithoutHighlightOnClipboard();
    void runFlagsReportStatesAndSelectedPlaceholder_data();
    void runFlagsReportStatesAndSelectedPlaceholder();
    void selectionCharFormatOfBackwardSelectionIsFirstCharacter();
    void selectionRangeWithoutOwnSelectionIsEditorCursor();
    void emptySelectionWithResetKeepsTheListInStep();
    void runListFollowsEditsAsAFreshBuildSeesThem();
    void runListCutAtAParagraphLeavesItsBreaksOut_data();
    void runListCutAtAParagraphLeavesItsBreaksOut();
    void placeholdersWithinTheirLinesNeedNoCopyOfTheirOwn();
    void emptyDocumentOperationsDoNothing();
    void decryptRebuildsRunsForPassagesOfAnotherLength_data();
    void decryptRebuildsRunsForPassagesOfAnotherLength();
    void decryptKeepsADamagedPassageAPlaceholder_data();
    void decryptKeepsADamagedPassageAPlaceholder();
    void decryptOfMarkedPassagesLeavesEncryptedOnesAlone();
};

// "abc" [placeholder 3..13] "def"
static Document *placeholderBetweenText()
{
    DocBuilder builder;
    // "abc" fills 0..3, the placeholder's ten stars fill 3..13 and "def" fills 13..16, so the text
    // is 16 characters long.
    builder.plain(QStringLiteral("abc")).placeholder(10).plain(QStringLiteral("def"));
    return builder.take();
}

void TstNibCursor::selectionEndsNeverInsidePlaceholder_data()
{
    // anchor is where the selection starts. The positions in steps go to extendSelection in turn.
    // noSkip picks the mouse rule over the key rule. expected is the moving end afterwards, and
    // encryptedSelected says whether the selection then holds the placeholder.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("noSkip");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("encryptedSelected");

    // Key steps: the second step, from 3 to 4, enters the placeholder at its start edge, so the
    // end jumps over it to 13. Stepping from 13 to 12 jumps back to 3 in the same way.
    QTest::newRow("key step right from the start edge crosses it")
        << 0 << QList<int> {3, 4} << false << 13 << true;
    QTest::newRow("key step left from the end edge crosses it")
        << 16 << QList<int> {13, 12} << false << 3 << true;
    // A key jump to 9 is 6 in from 3 and 4 from 13, so the nearer edge, 13, wins.
    QTest::newRow("key jump into the middle goes to the nearer edge")
        << 0 << QList<int> {9} << false << 13 << true;
    // With noSkip the mouse rule only picks the nearer edge. 9 goes to 13. 8 is 5 from each edge
    // and ties to 3, which leaves the placeholder outside the selection.
    QTest::newRow("mouse 6 of 10 goes to the end") << 0 << QList<int> {9} << true << 13 << true;
    QTest::newRow("mouse 5 of 10 goes to the start") << 0 << QList<int> {8} << true << 3 << false;
    // Unlike the key step, a mouse move from 3 to 4 lands one in from the start edge and snaps
    // back to 3.
    QTest::newRow("mouse one in from the start edge stays out")
        << 0 << QList<int> {3, 4} << true << 3 << false;
    QTest::newRow("beyond the placeholder") << 0 << QList<int> {15} << false << 15 << true;
}

void TstNibCursor::selectionEndsNeverInsidePlaceholder()
{
    QFETCH(int, anchor);
    QFETCH(QList<int>, steps);
    QFETCH(bool, noSkip);
    QFETCH(int, expected);
    QFETCH(bool, encryptedSelected);

    NibEdit edit;
    QVERIFY(showEditor(edit, placeholderBetweenText()));
    QVERIFY(edit.nibCursor.setAnchor(anchor));
    for (int step : steps)
        edit.nibCursor.extendSelection(step, noSkip);
    QCOMPARE(edit.nibCursor.position, expected);
    // Extending never moves the anchor.
    QCOMPARE(edit.nibCursor.anchor, anchor);
    QCOMPARE(edit.nibCursor.selectionHasEncrypted(), encryptedSelected);
    // The base editor's cursor stays collapsed at the moving end.
    QCOMPARE(edit.textCursor().position(), expected);
    QVERIFY(!edit.textCursor().hasSelection());
}

void TstNibCursor::anchorInsidePlaceholderMovesToEdgeWithCaret_data()
{
    // All rows use placeholderBetweenText, whose placeholder spans 3..13.
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    // 5 is 2 from 3 and 8 from 13. 8 is 5 from each edge. 9 is 6 from 3 and 4 from 13. 1 lies
    // before the placeholder and stays where it is.
    QTest::newRow("nearer the start") << 5 << 3;
    QTest::newRow("half way ties to the start") << 8 << 3;
    QTest::newRow("nearer the end") << 9 << 13;
    QTest::newRow("outside") << 1 << 1;
}

void TstNibCursor::anchorInsidePlaceholderMovesToEdgeWithCaret()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    NibEdit edit;
    QVERIFY(showEditor(edit, placeholderBetweenText()));
    // setAnchor collapses the selection, so anchor, position and the base editor's caret all move
    // to the same snapped point.
    QVERIFY(edit.nibCursor.setAnchor(requested));
    QCOMPARE(edit.nibCursor.anchor, expected);
    QCOMPARE(edit.nibCursor.position, expected);
    QCOMPARE(edit.textCursor().position(), expected);
}

void TstNibCursor::highlightColoursWhileSelectedAndAfterCollapse()
{
    DocBuilder builder;
    // "ab" at 0..2, marked "cd" at 2..4, a four-star placeholder at 4..8 and "ef" at 8..10.
    builder.plain(QStringLiteral("ab"))
        .marked(QStringLiteral("cd"))
        .placeholder(4)
        .plain(QStringLiteral("ef"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));

    edit.setSelection({1, 9}, false);
    // As the expected strings read them: g is selected unmarked text, M is selected marked text or
    // placeholder, Y is unselected marked text or placeholder, W is an explicit white and - has no
    // background of its own. The selection 1..9 therefore gives g for b and e and M over 2..8.
    QCOMPARE(backgrounds(edit.document()), QStringLiteral("-gMMMMMMg-"));
    // Collapsing paints the normal colours back, explicitly: unmarked text that was selected
    // carries white from then on.
    QVERIFY(edit.nibCursor.setAnchor(9));
    QCOMPARE(backgrounds(edit.document()), QStringLiteral("-WYYYYYYW-"));
}

void TstNibCursor::extendingRepaintsExactlyTheSelection_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QList<int>>("ends");
    // The document is unmarked "abcdefgh" at 0..8 and marked "IJKLMNO" at 8..15. Each end goes to
    // extendSelection in turn while the anchor stays fixed, so the selection can grow, shrink and
    // cross the anchor.
    QTest::newRow("grow and shrink") << 2 << QList<int> {5, 9, 12, 6, 3};
    QTest::newRow("cross the anchor both ways") << 7 << QList<int> {10, 3, 12, 0, 15, 7};
    QTest::newRow("backwards then beyond") << 14 << QList<int> {11, 1, 13, 15};
}

void TstNibCursor::extendingRepaintsExactlyTheSelection()
{
    QFETCH(int, anchor);
    QFETCH(QList<int>, ends);
    DocBuilder builder;
    builder.plain(QStringLiteral("abcdefgh")).marked(QStringLiteral("IJKLMNO"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    const int length = 15;

    QVERIFY(edit.nibCursor.setAnchor(anchor));
    // touched collects every position that was selected at any earlier end. An unmarked position
    // in it must read W once it is outside the selection, because a deselected plain character is
    // painted white and not left bare.
    std::set<int> touched;
    for (int end : ends) {
        edit.nibCursor.extendSelection(end, false);
        const int from = qMin(anchor, end);
        const int to = qMax(anchor, end);
        QString expected;
        for (int pos = 0; pos < length; ++pos) {
            const bool marked = pos >= 8;
            // Example, anchor 2 with ends 5, 9, 12, 6, 3: after the last end only 2 reads g, 3..12
            // read W, and marked 8..15 read Y.
            if (pos >= from && pos < to) {
                touched.insert(pos);
                expected += marked ? QLatin1Char('M') : QLatin1Char('g');
            } else if (marked) {
                expected += QLatin1Char('Y');
            } else {
                expected += touched.count(pos) ? QLatin1Char('W') : QLatin1Char('-');
            }
        }
        QCOMPARE(backgrounds(edit.document()), expected);
    }
}

void TstNibCursor::cursorForRangeTakesHighlightOutOnce()
{
    DocBuilder builder;
    // "abcdef" at 0..6, a twelve-star placeholder at 6..18, then "gh". backgrounds() with 0 and 6
    // reads only the first six characters.
    builder.plain(QStringLiteral("abcdef")).placeholder(12).plain(QStringLiteral("gh"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    edit.setSelection({1, 4}, false);
    QCOMPARE(backgrounds(edit.document(), 0, 6), QStringLiteral("-ggg--"));

    const SelectionRange range {1, 4};
    // cursorForRange returns a cursor over the range and paints the highlight out. Where the
    // selection was, the text now reads W, so a command's edits land on the text's own formats.
    QTextCursor *cursor = edit.cursorForRange(range);
    QCOMPARE(cursor->anchor(), 1);
    QCOMPARE(cursor->position(), 4);
    QCOMPARE(backgrounds(edit.document(), 0, 6), QStringLiteral("-WWW--"));

    // A command's edit in between: a second call must not paint over it.
    QTextCharFormat red;
    red.setBackground(QBrush(Qt::red, Qt::SolidPattern));
    cursor->mergeCharFormat(red);
    const QString placeholdersBefore = edit.toPlainText();
    // The highlight is already out, so this call paints nothing. The three red characters read ?
    // and are neither white nor highlight.
    edit.cursorForRange(range);
    QCOMPARE(backgrounds(edit.document(), 0, 6),
             QLatin1Char('-') + QString(3, QLatin1Char('?')) + QLatin1String("--"));
    // Nor may the placeholders be laid out while the highlight is out.
    edit.resize(150, 300);
    edit.refreshPlaceholders();
    QCOMPARE(edit.toPlainText(), placeholdersBefore);
    // rangeActive stays set until a later setSelection.
    QVERIFY(edit.nibCursor.rangeActive);

    // setSelection ends the range: rangeActive clears and the selection highlight comes back over
    // 1..4.
    edit.setSelection(range, false);
    QVERIFY(!edit.nibCursor.rangeActive);
    QCOMPARE(backgrounds(edit.document(), 0, 6), QStringLiteral("-ggg--"));
}

void TstNibCursor::copyPutsSelectionWithoutHighlightOnClipboard()
{
    DocBuilder builder;
    // "plain " at 0..6, marked "marked" at 6..12 and " tail" at 12..17. The selection 2..14 covers
    // "ain marked t".
    builder.plain(QStringLiteral("plain ")).marked(QStringLiteral("marked")).plain(QStringLiteral(" tail"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    // The clipboard is emptied first, so an earlier content cannot pass the checks.
    QGuiApplication::clipboard()->clear();
    edit.setSelection({2, 14}, false);
    const QString highlighted = backgrounds(edit.document());

    edit.nibCursor.copy();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), QStringLiteral("ain marked t"));
    const QString html = mime->html().toLower();
    QVERIFY(!html.isEmpty());
    // The HTML must keep the marked background, the colour that markedHtml also uses, and must
    // hold neither of the other two colours.
    QVERIFY2(!html.contains(QLatin1String("#d3d3d3")), qPrintable(html));
    QVERIFY2(!html.contains(QLatin1String("#808080")), qPrintable(html));
    QVERIFY2(html.contains(QLatin1String("#ffe490")), qPrintable(html));
    // The highlight is painted again afterwards.
    QCOMPARE(backgrounds(edit.document()), highlighted);
}

void TstNibCursor::runFlagsReportStatesAndSelectedPlaceholder_data()
{
    // Each row builds "abc", then a five-star placeholder if withPlaceholder, then marked "xy" if
    // withMarked, then "def". Unmarked is therefore set in every row.
    QTest::addColumn<bool>("withMarked");
    QTest::addColumn<bool>("withPlaceholder");
    QTest::addColumn<bool>("selectPlaceholder");
    QTest::addColumn<int>("flags");
    QTest::newRow("plain") << false << false << false << int(Unmarked);
    QTest::newRow("marked") << true << false << false << int(Unmarked | Marked);
    QTest::newRow("placeholder") << false << true << false << int(Unmarked | Encrypted);
    QTest::newRow("selected placeholder")
        << true << true << true << int(Unmarked | Encrypted | Marked | SelectedEncrypted);
}

void TstNibCursor::runFlagsReportStatesAndSelectedPlaceholder()
{
    QFETCH(bool, withMarked);
    QFETCH(bool, withPlaceholder);
    QFETCH(bool, selectPlaceholder);
    QFETCH(int, flags);
    DocBuilder builder;
    builder.plain(QStringLiteral("abc"));
    if (withPlaceholder)
        builder.placeholder(5);
    if (withMarked)
        builder.marked(QStringLiteral("xy"));
    builder.plain(QStringLiteral("def"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    if (selectPlaceholder)
        edit.setSelection({1, 9}, false);
    QCOMPARE(edit.nibCursor.runFlags(), flags);
    QCOMPARE(edit.nibCursor.hasMarkedText(), withMarked);
    QCOMPARE(edit.nibCursor.selectionHasEncrypted(), selectPlaceholder);
}

void TstNibCursor::selectionCharFormatOfBackwardSelectionIsFirstCharacter()
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    DocBuilder builder;
    // "x" at 0, a bold "B" at 1 and "cd" at 2..4.
    builder.plain(QStringLiteral("x")).plain(QStringLiteral("B"), bold).plain(QStringLiteral("cd"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));

    // Anchor 4 with position 1 is a backward selection whose first character is the bold B.
    // selectionCharFormat fills the given format from it, so the format comes back with the bold
    // weight.
    edit.setSelection({4, 1}, false);
    QTextCharFormat format;
    format.setFontItalic(true);
    edit.selectionCharFormat(format);
    QCOMPARE(format.fontWeight(), int(QFont::Bold));

    // The same span taken forwards leaves the given format as it was: still italic, with no weight
    // property at all.
    edit.setSelection({1, 4}, false);
    QTextCharFormat untouched;
    untouched.setFontItalic(true);
    edit.selectionCharFormat(untouched);
    QVERIFY(untouched.fontItalic());
    QVERIFY(!untouched.hasProperty(QTextFormat::FontWeight));
}

void TstNibCursor::selectionRangeWithoutOwnSelectionIsEditorCursor()
{
    NibEdit edit; // the slots are not connected: the native selection stays
    // setDocumentWrapper is used without showEditor, and the base editor's own selection is set to
    // 14..15, inside "def".
    edit.setDocumentWrapper(placeholderBetweenText());
    QTextCursor native = edit.textCursor();
    native.setPosition(14);
    native.setPosition(15, QTextCursor::KeepAnchor);
    edit.setTextCursor(native);

    QTextDocumentFragment fragment = QTextDocumentFragment::fromPlainText(QStringLiteral("kept"));
    QString text = QStringLiteral("kept");
    // With no selection of its own, selectionRange returns the base cursor's anchor and position,
    // and it leaves both the fragment and the text as they were passed in.
    const SelectionRange range = edit.selectionRange(&fragment, &text);
    QCOMPARE(range.anchor, 14);
    QCOMPARE(range.position, 15);
    QCOMPARE(fragment.toPlainText(), QStringLiteral("kept"));
    QCOMPARE(text, QStringLiteral("kept"));
}

void TstNibCursor::emptySelectionWithResetKeepsTheListInStep()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, placeholderBetweenText()));
    // A selection over "ab" builds the run list.
    edit.setSelection({0, 2}, false);
    QVERIFY(edit.nibCursor.runs);

    // An empty range at 14 inside "def", with true as the second argument, must keep the list, and
    // a later runFlags call must not lose it either.
    edit.setSelection({14, 14}, true);
    QVERIFY(edit.nibCursor.runs);
    QCOMPARE(edit.textCursor().position(), 14);

    // Unmarked comes from "abc" and "def"; Encrypted comes from the placeholder.
    QCOMPARE(edit.nibCursor.runFlags(), int(Unmarked | Encrypted));
    QVERIFY(edit.nibCursor.runs);
    QCOMPARE(edit.nibCursor.anchor, 14);
    QCOMPARE(edit.nibCursor.position, 14);
}

// Each run as "start-end:state/item/mark".
static QStringList runsInDetail(const TextRun *run)
{
    QStringList out;
    // Follows next until null, so a null head gives an empty list. Two lists match only if every
    // run agrees in order and in each field.
    for (; run; run = run->next)
        out << QStringLiteral("%1-%2:%3/%4/%5")
                   .arg(run->start)
                   .arg(run->end)
                   .arg(run->state)
                   .arg(run->itemId)
                   .arg(run->mark.marked);
    return out;
}

void TstNibCursor::runListFollowsEditsAsAFreshBuildSeesThem()
{
    DocBuilder builder;
    // The document holds marked text within a line, a placeholder between text, an all-marked
    // paragraph, an empty paragraph, a trailing placeholder and twenty filler paragraphs. The
    // edits near the top therefore leave the runs far below untouched.
    builder.plain(QStringLiteral("first line ")).marked(QStringLiteral("secret")).plain(QStringLiteral(" end"));
    builder.paragraph().plain(QStringLiteral("ab")).placeholder(6).plain(QStringLiteral("cd"));
    builder.paragraph().marked(QStringLiteral("all marked"));
    builder.paragraph().paragraph().plain(QStringLiteral("last ")).placeholder(4);
    for (int i = 0; i < 20; ++i)
        builder.paragraph().plain(QStringLiteral("filler text ")).marked(QStringLiteral("m"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    QVERIFY(edit.nibCursor.setAnchor(0));
    // A run far from every edit: the same object as long as the list is only kept in step.
    auto runAt = [&edit](int p) {
        const TextRun *run = edit.nibCursor.runs;
        while (run && run->end <= p)
            run = run->next;
        return run;
    };
    // The block is looked up again on each call because its position moves with the edits. It is
    // the third block from the end, one of the filler paragraphs.
    const auto farBlock = [&edit] { return edit.document()->findBlockByNumber(edit.document()->blockCount() - 3); };
    // far is the run covering that block's second character before any edit. The last check
    // expects the very same object after every edit, undo and redo.
    const TextRun *far = runAt(farBlock().position() + 1);

    // After each step, runFlags must be non-zero and the cursor's list must equal, run by run, the
    // list a fresh TextEncryptor builds from the document as it now stands.
    auto checkInStep = [&edit](const char *step) {
        QVERIFY2(edit.nibCursor.runFlags() != 0, step);
        TextEncryptor fresh;
        QVERIFY2(fresh.buildRuns(edit.documentWrapper), step);
        QCOMPARE(runsInDetail(edit.nibCursor.runs), runsInDetail(fresh.runs));
    };
    // at(p) collapses the selection at p before the next keystroke.
    auto at = [&edit](int p) { QVERIFY(edit.nibCursor.setAnchor(p)); };

    at(3);
    QTest::keyClicks(&edit, QStringLiteral("xy z"));
    checkInStep("typing in the first paragraph");
    at(40);
    QTest::keyClick(&edit, Qt::Key_Backspace); // the placeholder before the caret
    checkInStep("backspace over a placeholder");
    at(24);
    QTest::keyClick(&edit, Qt::Key_Return);
    checkInStep("a paragraph split");
    at(25);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    checkInStep("a paragraph join");
    // One typed character replaces a selection that crosses paragraph breaks.
    edit.setSelection({5, 30}, true);
    QTest::keyClicks(&edit, QStringLiteral("Q"));
    checkInStep("typing over a selection across paragraphs");
    // Three clipboard lines pasted at 8 bring two paragraph breaks with them.
    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo\nthree"));
    at(8);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    checkInStep("a paste of three paragraphs");
    // characterCount() counts the final paragraph separator, so one less is the position after the
    // last character.
    at(edit.document()->characterCount() - 1);
    QTest::keyClicks(&edit, QStringLiteral(" tail"));
    checkInStep("typing at the end");
    // Each undo and then each redo must also leave the list in step.
    while (edit.undoStack.canUndo()) {
        edit.undoStack.undo();
        checkInStep("undo");
    }
    while (edit.undoStack.canRedo()) {
        edit.undoStack.redo();
        checkInStep("redo");
    }
    QCOMPARE(runAt(farBlock().position() + 1), far);
}

void TstNibCursor::runListCutAtAParagraphLeavesItsBreaksOut_data()
{
    // The paragraphs are joined by paragraph breaks, and from and to are document positions.
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed"); // typed at from; else [from, to) is marked
    // One unmarked run over every paragraph; one paragraph's text is marked.
    QTest::newRow("marking the paragraph after another") << QStringList {"abc", "def"} << 4 << 7 << QString();
    QTest::newRow("marking the paragraph after an empty one")
        << QStringList {"abc", "", "def"} << 5 << 8 << QString();
    QTest::newRow("marking the paragraph before an empty one")
        << QStringList {"abc", "", "def"} << 0 << 3 << QString();
    QTest::newRow("marking the middle paragraph")
        << QStringList {"abc", "", "def", "", "ghi"} << 5 << 8 << QString();
    // One run over the breaks of a text of empty paragraphs; text typed into one of them.
    QTest::newRow("typing into the second of two empty paragraphs") << QStringList {"", ""} << 1 << 1 << "a";
    QTest::newRow("typing into the first of two empty paragraphs") << QStringList {"", ""} << 0 << 0 << "a";
}

void TstNibCursor::runListCutAtAParagraphLeavesItsBreaksOut()
{
    QFETCH(QStringList, paragraphs);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    DocBuilder builder;
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            builder.paragraph();
        builder.plain(paragraphs.at(i));
    }
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    QVERIFY(edit.nibCursor.setAnchor(from));
    // The marking rows select from..to and push a CommandCharFormat that sets the marked
    // background. The typing rows send the keys at the collapsed anchor.
    if (typed.isEmpty()) {
        edit.setSelection({from, to}, false);
        edit.pushCommand(CommandCharFormat::changing(
            &edit, {{QTextFormat::BackgroundBrush, QBrush(QColor(0xffe490), Qt::SolidPattern)}}, true));
    } else {
        QTest::keyClicks(&edit, typed);
    }
    // The list kept in step, or built anew where it could not be.
    edit.nibCursor.updateRuns();
    QVERIFY(edit.nibCursor.lockRuns());
    const QStringList kept = runsInDetail(edit.nibCursor.runs);
    edit.nibCursor.unlockRuns();
    TextEncryptor fresh;
    QVERIFY(fresh.buildRuns(edit.documentWrapper));
    QCOMPARE(kept, runsInDetail(fresh.runs));
}

void TstNibCursor::placeholdersWithinTheirLinesNeedNoCopyOfTheirOwn()
{
    DocBuilder builder;
    // Three placeholders of 10, 12 and 9 stars stand among words. At 1200 pixels wide the
    // paragraph fits on one line.
    builder.plain(QStringLiteral("one ")).placeholder(10).plain(QStringLiteral(" two ")).placeholder(12);
    builder.plain(QStringLiteral(" three ")).placeholder(9).plain(QStringLiteral(" four"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take(), QSize(1200, 200)));
    edit.nibCursor.refreshPlaceholders();
    const NibCursor::PlaceholderWork work = edit.nibCursor.placeholderWork;
    // measured counts the placeholders that the refresh laid out: all three.
    QCOMPARE(work.measured, 3);
    // One line holds them all: at most the paragraph itself is laid out, once.
    QVERIFY(work.layouts <= 1);
    // No placeholder took a line-break space, which would show as "* *" in the text.
    QVERIFY(!edit.toPlainText().contains(QStringLiteral("* *")));
}

void TstNibCursor::emptyDocumentOperationsDoNothing()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, DocBuilder().take()));
    // Every operation on the empty document returns false or does nothing: setAnchor fails, and
    // decrypt fails without writing to error.
    QVERIFY(!edit.nibCursor.setAnchor(-1));
    QString error = QStringLiteral("untouched");
    QVERIFY(!edit.decrypt(&error, Encrypted));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!edit.nibCursor.hasMarkedText());
    QCOMPARE(edit.nibCursor.runFlags(), 0);
    // copy, refreshPlaceholders and selectEncryptedRun just return; the target cursor gains no
    // selection and no run list gets built.
    edit.nibCursor.copy();
    edit.refreshPlaceholders();
    QTextCursor target = edit.textCursor();
    edit.selectEncryptedRun(target);
    QVERIFY(!target.hasSelection());
    QVERIFY(!edit.nibCursor.runs);
}

// The HTML of a marked passage, as encrypting it stores it.
static QString markedHtml(const QString &passage)
{
    // Writes the passage into a scratch QTextDocument with the marked background, selects the
    // whole document and returns it as HTML, the form that addItem takes here.
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat marked;
    marked.setBackground(QBrush(QColor(0xffe490), Qt::SolidPattern));
    cursor.insertText(passage, marked);
    cursor.select(QTextCursor::Document);
    return cursor.selection().toHtml();
}

void TstNibCursor::decryptRebuildsRunsForPassagesOfAnotherLength_data()
{
    // display is the placeholder's length, which differs from the passage's: 17 characters behind
    // 6 stars, or 3 behind 9.
    QTest::addColumn<QString>("passage");
    QTest::addColumn<int>("display");
    QTest::newRow("longer than its placeholder") << QStringLiteral("Hidden words here") << 6;
    QTest::newRow("shorter than its placeholder") << QStringLiteral("Hid") << 9;
}

void TstNibCursor::decryptRebuildsRunsForPassagesOfAnotherLength()
{
    QFETCH(QString, passage);
    QFETCH(int, display);

    DocBuilder builder;
    KeyStore *store = builder.document->keyStore;
    QVERIFY(store->setPassword(QStringLiteral("pass word"), false, false));
    builder.plain(QStringLiteral("ab"));
    // addItem stores the HTML with its display length. placeholderFormat fills the format that the
    // stars carry, and that format binds them to the item.
    EncryptItem *item = store->addItem(markedHtml(passage), display);
    QTextCharFormat format;
    item->placeholderFormat(format);
    builder.cursor.insertText(QString(display, QLatin1Char('*')), format);
    QVERIFY(store->encryptItem(item, false));
    builder.plain(QStringLiteral("cdefgh"));

    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    // An edit recorded before the decrypt: its positions no longer fit the text afterwards.
    edit.setSelection({8 + display, 8 + display}, false);
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.undoStack.count(), 1);
    // A one-character selection at 0 is painted now. It is collapsed during decrypt and leaves the
    // W that the later check reads.
    edit.setSelection({0, 1}, false);
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);
    QSignalSpy dropped(&edit, &NibEdit::undoHistoryDropped);

    QString error;
    // The passage comes back in place of its stars and changes the text's length, so the typed
    // step's positions no longer fit.
    QVERIFY(edit.decrypt(&error, Encrypted));
    QCOMPARE(edit.toPlainText(), QStringLiteral("ab") + passage + QStringLiteral("cdefghx"));
    // The history is dropped once, and a later undo changes nothing.
    QCOMPARE(dropped.count(), 1);
    QVERIFY(!edit.undoStack.canUndo());
    edit.undoStack.undo();
    QCOMPARE(edit.toPlainText(), QStringLiteral("ab") + passage + QStringLiteral("cdefghx"));
    // The selection collapsed, and nothing of the old highlight is left.
    QCOMPARE(edit.nibCursor.anchor, edit.nibCursor.position);
    QCOMPARE(available.last().at(0).toBool(), false);
    const int n = passage.size();
    // W at 0 is where the old selection was. The n passage characters read Y as marked text, and
    // "cdefghx" has no background.
    QCOMPARE(backgrounds(edit.document()),
             QStringLiteral("W-") + QString(n, QLatin1Char('Y')) + QStringLiteral("-------"));

    // A selection over everything paints the passage as marked text and the tail as plain text.
    edit.selectAll();
    QCOMPARE(backgrounds(edit.document()),
             QStringLiteral("gg") + QString(n, QLatin1Char('M')) + QStringLiteral("ggggggg"));
    // The selection collapses again before encrypting.
    edit.nibCursor.setAnchor(0);

    // Encrypting right after covers exactly the passage.
    QVERIFY(edit.encryptMarked());
    QCOMPARE(edit.toPlainText(),
             QStringLiteral("ab") + QString(n, QLatin1Char('*')) + QStringLiteral("cdefghx"));
    const QList<int> ids = edit.keyStore()->itemIds();
    QCOMPARE(ids.size(), 1);
    // The new item takes the passage's length, not the earlier display.
    QCOMPARE(edit.keyStore()->findItem(ids.first())->display, n);
    QCOMPARE(edit.keyStore()->findItem(ids.first())->state, int(Encrypted));
}

void TstNibCursor::decryptKeepsADamagedPassageAPlaceholder_data()
{
    // Each row names the words whose items are damaged after encryption.
    QTest::addColumn<QStringList>("damaged");
    QTest::newRow("first damaged") << QStringList {QStringLiteral("one")};
    QTest::newRow("middle damaged") << QStringList {QStringLiteral("two")};
    QTest::newRow("last damaged") << QStringList {QStringLiteral("three")};
    QTest::newRow("all damaged") << QStringList {QStringLiteral("one"), QStringLiteral("two"),
                                                 QStringLiteral("three")};
}

void TstNibCursor::decryptKeepsADamagedPassageAPlaceholder()
{
    QFETCH(QStringList, damaged);
    const QStringList words {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    const QStringList gaps {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef"),
                            QStringLiteral("gh")};

    DocBuilder builder;
    KeyStore *store = builder.document->keyStore;
    QVERIFY(store->setPassword(QStringLiteral("pass word"), false, false));
    store->finishPasswordChange(true, false);
    QHash<QString, int> ids;
    QString expected;
    for (int i = 0; i < words.size(); ++i) {
        builder.plain(gaps.at(i));
        expected += gaps.at(i);
        // Each word becomes an item whose placeholder has as many stars as the word has letters.
        // The placeholders stand between the gaps "ab", "cd", "ef" and "gh".
        EncryptItem *item = store->addItem(markedHtml(words.at(i)), int(words.at(i).size()));
        QTextCharFormat format;
        item->placeholderFormat(format);
        builder.cursor.insertText(QString(words.at(i).size(), QLatin1Char('*')), format);
        QVERIFY(store->encryptItem(item, false));
        if (damaged.contains(words.at(i)))
            item->data.replace(0, 4, QStringLiteral("AAAA"));
        ids.insert(words.at(i), item->id);
        // expected is the text after decrypt: stars for a damaged word, the word itself otherwise,
        // and the x typed at the end.
        expected
            += damaged.contains(words.at(i)) ? QString(words.at(i).size(), QLatin1Char('*')) : words.at(i);
    }
    builder.plain(gaps.last());
    expected += gaps.last() + QStringLiteral("x");

    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    // The x at the end gives one undo step, which shows whether decrypt keeps or drops the
    // history.
    edit.setSelection({int(edit.toPlainText().size()), int(edit.toPlainText().size())}, false);
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.undoStack.count(), 1);
    QSignalSpy dropped(&edit, &NibEdit::undoHistoryDropped);
    // The damaged items' data is saved to check later that decrypt left it unchanged.
    QHash<int, QString> stored;
    for (const QString &word : damaged)
        stored.insert(ids.value(word), store->findItem(ids.value(word))->data);

    store->password = QStringLiteral("pass word");
    // error starts out holding another message, so the prefix check shows that decrypt wrote its
    // own. With one of three damaged, it must start with "Failed to Decrypt. 1 of 3 ".
    QString error = QStringLiteral("Unable to decrypt content.");
    QVERIFY(!edit.decrypt(&error, Encrypted));
    QVERIFY(error.startsWith(QStringLiteral("Failed to Decrypt. %1 of 3 ").arg(damaged.size())));
    QCOMPARE(edit.toPlainText(), expected);
    // A decrypt that put text back drops the recorded steps, whose positions no longer fit; one that
    // put nothing back keeps them.
    const bool anyBack = damaged.size() < words.size();
    QCOMPARE(dropped.count(), anyBack ? 1 : 0);
    QCOMPARE(edit.undoStack.count(), anyBack ? 0 : 1);
    QVERIFY(edit.nibCursor.runFlags() & Encrypted);
    // Marked is reported only when some passage came back as marked text.
    QCOMPARE(bool(edit.nibCursor.runFlags() & Marked), anyBack);
    for (const QString &word : damaged) {
        const int id = ids.value(word);
        QCOMPARE(store->findItem(id)->state, int(Encrypted));
        QCOMPARE(store->findItem(id)->data, stored.value(id));
    }

    // The damaged placeholder stays whole for editing: one step into it from its edge crosses it,
    // Backspace behind it takes it whole, and undo and redo give it back with its item.
    const int start = int(expected.indexOf(QStringLiteral("*")));
    const int end = start + int(damaged.first().size());
    edit.setSelection({start, start}, true);
    edit.nibCursor.setAnchor(start);
    // One key step from the start edge into the placeholder ends at its far edge.
    edit.nibCursor.extendSelection(start + 1, false);
    QCOMPARE(edit.nibCursor.position, end);
    QVERIFY(edit.nibCursor.selectionHasEncrypted());
    edit.setSelection({end, end}, true);
    const QString before = edit.toPlainText();
    // Backspace at end removes all of its stars at once.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.toPlainText(), QString(before).remove(start, end - start));
    edit.undoStack.undo();
    QCOMPARE(edit.toPlainText(), before);
    QTextCursor at(edit.document());
    // charFormat reads the character before the cursor, so start+1 checks the placeholder's first
    // star for the item id.
    at.setPosition(start + 1);
    QCOMPARE(at.charFormat().intProperty(EncryptItemIdProperty), ids.value(damaged.first()));
    edit.undoStack.redo();
    QCOMPARE(edit.toPlainText(), QString(before).remove(start, end - start));
    edit.undoStack.undo();

    // Another try fails the same way and changes nothing.
    store->password = QStringLiteral("pass word");
    QVERIFY(!edit.decrypt(&error, Encrypted));
    QCOMPARE(edit.toPlainText(), before);
}

// A passage whose placeholder went in but whose encryption failed still holds its text: it comes
// back without a password, while a passage encrypted is neither decrypted nor tried, even with the
// right password held.
void TstNibCursor::decryptOfMarkedPassagesLeavesEncryptedOnesAlone()
{
    DocBuilder builder;
    KeyStore *store = builder.document->keyStore;
    QVERIFY(store->setPassword(QStringLiteral("pass word"), false, false));
    store->finishPasswordChange(true, false);
    QList<EncryptItem *> items;
    for (const QString &word : {QStringLiteral("one"), QStringLiteral("two")}) {
        builder.plain(QStringLiteral("ab"));
        // The text is "ab" at 0..2, stars at 2..5, "ab" at 5..7, stars at 7..10 and "cd" at
        // 10..12. Only the second item is encrypted below.
        EncryptItem *item = store->addItem(markedHtml(word), int(word.size()));
        QTextCharFormat format;
        item->placeholderFormat(format);
        builder.cursor.insertText(QString(word.size(), QLatin1Char('*')), format);
        items << item;
    }
    builder.plain(QStringLiteral("cd"));
    QVERIFY(store->encryptItem(items.at(1), false));
    const int encryptedId = items.at(1)->id;
    const QString stored = items.at(1)->data;

    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    store->password = QStringLiteral("pass word");
    QString error = QStringLiteral("untouched");
    bool changed = false;
    // False: an encrypted passage is still shown.
    QVERIFY(!edit.nibCursor.decrypt(&error, Marked, &changed));
    // changed reports that text was put back, even though the call returns false.
    QVERIFY(changed);
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(edit.toPlainText(), QStringLiteral("aboneab***cd"));
    // The returned "one" at 2..5 and the placeholder at 7..10 both read Y.
    QCOMPARE(backgrounds(edit.document()), QStringLiteral("--YYY--YYY--"));
    // Only the encrypted item is left in the store. The item of the returned passage is gone,
    // while the encrypted one keeps its state and data.
    QCOMPARE(store->itemIds(), QList<int> {encryptedId});
    QCOMPARE(store->findItem(encryptedId)->state, int(Encrypted));
    QCOMPARE(store->findItem(encryptedId)->data, stored);
    QCOMPARE(edit.nibCursor.textStates(), Marked | Encrypted);
}

QTEST_MAIN(TstNibCursor)
#include "tst_nibcursor.moc"
