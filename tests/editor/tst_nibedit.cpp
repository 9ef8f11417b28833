/*
 * Drives NibEdit as a shown widget with mouse clicks and drags through pointAt and sendMouse, with
 * find, drops and focus changes, by clearing and replacing its document, and by asking for copy or
 * format over a placeholder. The wrap tests show the same document in a NibEdit and in a plain
 * QTextEdit, lay out the reference's placeholders with refreshWithTextRuns after each width
 * change, and expect the two plain texts to match. A placeholder that took a line-break space
 * shows up in the text as "* *". The crowded-paragraph test reads the editor's PlaceholderWork
 * counts to put a bound on the work of one refresh.
 */
#include "commandchar.h"
#include "editortestutil.h"
#include "messageboxrecorder.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextList>
#include <QUndoCommand>

#include <functional>

// Each private slot is one QtTest case; a slot ending in _data fills the rows that its namesake
// runs once each.
class TstNibEdit : public QObject
{
    Q_OBJECT

private slots:
    void clickCollapsesSelectionEvenWithoutCaretMove();
    void shiftClickAndDragExtendFromAnchor();
    void selectAllBecomesOwnSelection();
    void findTextSelectsHitsAndWrapsOnce_data();
    void findTextSelectsHitsAndWrapsOnce();
    void findTextPassesOverHitsInsidePlaceholders_data();
    void findTextPassesOverHitsInsidePlaceholders();
    void findTextNeverStopsAtAPlaceholdersWrapSpace();
    void placeholdersWrapWhereTheLineBreaks_data();
    void placeholdersWrapWhereTheLineBreaks();
    void longTextWrapsPlaceholdersBeyondTheView_data();
    void longTextWrapsPlaceholdersBeyondTheView();
    void placeholdersGluedToAWordWrapWhereTheLineBreaks();
    void encryptingLaysPlaceholdersOutAsAWidthChangeDoes_data();
    void encryptingLaysPlaceholdersOutAsAWidthChangeDoes();
    void crowdedParagraphIsLaidOutWithBoundedWork_data();
    void crowdedParagraphIsLaidOutWithBoundedWork();
    void widthChangesRefreshOncePerTurnHeightChangesNever();
    void clearDocumentDeletesTheTextDocument();
    void replacingTheDocumentDeletesTheOldText();
    void urlDropsGoToTheWindowTextDropsInsert();
    void droppedTextIsAnUndoStepOutsidePlaceholders();
    void dropLeavesNoStaleHighlightOverMarkedText();
    void focusLossForgetsMouseButtonAndShift();
    void encryptMarkedCollapsesAtAnchorOutsidePlaceholder();
    void copyAndFormatRefusedOverPlaceholder();
};

// Returns the centre of the caret rectangle at a document position, in viewport coordinates.
// Clicks and drops are aimed at this point.
static QPoint pointAt(NibEdit &edit, int position)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    return edit.cursorRect(cursor).center();
}

static void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // Press and release name the left button as the event's button. A move names no button and
    // only carries the buttons held.
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

static Document *threeWords()
{
    DocBuilder builder;
    builder.plain(QStringLiteral("alpha ")).placeholder(10).plain(QStringLiteral(" omega words"));
    return builder.take();
}

void TstNibEdit::clickCollapsesSelectionEvenWithoutCaretMove()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    edit.setSelection({1, 4}, false);
    // The spy starts after the selection is set, so it only sees what the click emits.
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);

    // The caret stands at 4 already: the press moves nothing, the release collapses.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(edit, 4));
    QCOMPARE(edit.nibCursor.anchor, 4);
    QCOMPARE(edit.nibCursor.position, 4);
    QVERIFY(!available.isEmpty());
    QCOMPARE(available.last().at(0).toBool(), false);
    // No g is left: the selection highlight is gone.
    QVERIFY(!backgrounds(edit.document()).contains(QLatin1Char('g')));

    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(edit, 2));
    QCOMPARE(edit.nibCursor.anchor, 2);
    QCOMPARE(edit.nibCursor.position, 2);
}

void TstNibEdit::shiftClickAndDragExtendFromAnchor()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(edit, 1));

    // Shift is sent as a key press and a key release around the click, besides the click's own
    // modifier.
    QTest::keyPress(&edit, Qt::Key_Shift);
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(edit, 19));
    QTest::keyRelease(&edit, Qt::Key_Shift);
    QCOMPARE(edit.nibCursor.anchor, 1);
    QCOMPARE(edit.nibCursor.position, 19);
    // 1..19 covers the placeholder at 6..16.
    QVERIFY(edit.nibCursor.selectionHasEncrypted());

    // A drag ending 7 characters into the placeholder [6, 16] ends at its far edge.
    QWidget *viewport = edit.viewport();
    sendMouse(viewport, QEvent::MouseButtonPress, pointAt(edit, 2), Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, pointAt(edit, 4), Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, pointAt(edit, 13), Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, pointAt(edit, 13), Qt::NoButton);
    QCOMPARE(edit.nibCursor.anchor, 2);
    QCOMPARE(edit.nibCursor.position, 16);
    // The base editor's cursor stays collapsed; the selection lives in nibCursor.
    QVERIFY(!edit.textCursor().hasSelection());
}

void TstNibEdit::selectAllBecomesOwnSelection()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(edit, 3));
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);
    edit.selectAll();
    QCOMPARE(edit.nibCursor.anchor, 0);
    // characterCount() includes the final paragraph separator, so the last position is one less:
    // 28 here.
    QCOMPARE(edit.nibCursor.position, edit.document()->characterCount() - 1);
    QVERIFY(!edit.textCursor().hasSelection());
    QCOMPARE(available.last().at(0).toBool(), true);
    // "alpha " reads g, the placeholder reads M and " omega words" reads g.
    QCOMPARE(backgrounds(edit.document()),
             QStringLiteral("gggggg") + QString(10, QLatin1Char('M')) + QString(12, QLatin1Char('g')));
}

void TstNibEdit::findTextSelectsHitsAndWrapsOnce_data()
{
    // start is passed in and read back: -1 asks for a fresh search, and startAfter is its value
    // afterwards. anchor and position are the selection after a hit.
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("startAfter");

    // "one two one two": hits at 0 and 8 ("one"), 4 and 12 ("two").
    QTest::newRow("forward from the caret") << "two" << false << 1 << -1 << true << 4 << 7 << 7;
    // No "one" follows 10, so the search wraps to 0..3.
    QTest::newRow("forward wraps to the start") << "one" << false << 10 << -1 << true << 0 << 3 << 3;
    // Backward from 10 finds "one" at 8..11 and leaves the caret at the match's end.
    QTest::newRow("backward ends at the match end") << "one" << true << 10 << -1 << true << 8 << 11 << 11;
    // Backward from 2 there is no earlier "two", so the search wraps to the last one at 12..15.
    QTest::newRow("backward wraps to the end") << "two" << true << 2 << -1 << true << 12 << 15 << 15;
    // With start already at 9, the search from caret 0 reports no hit and start stays 9.
    QTest::newRow("given start is no fresh search") << "one" << false << 0 << 9 << false << 0 << 0 << 9;
    // A miss leaves the caret at 5 and sets start to 0 going forwards, or to 16, the document's
    // character count, going backwards.
    QTest::newRow("missing forward holds the wrap point")
        << "six" << false << 5 << -1 << false << 5 << 5 << 0;
    QTest::newRow("missing backward holds the wrap point")
        << "six" << true << 5 << -1 << false << 5 << 5 << 16;
    // From caret 0 a forward miss reports false and leaves start at 0.
    QTest::newRow("search from the wrap point is not repeated")
        << "six" << false << 0 << -1 << false << 0 << 0 << 0;
}

void TstNibEdit::findTextSelectsHitsAndWrapsOnce()
{
    QFETCH(QString, needle);
    QFETCH(bool, backward);
    QFETCH(int, caret);
    QFETCH(int, start);
    QFETCH(bool, found);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, startAfter);

    DocBuilder builder;
    builder.plain(QStringLiteral("one two one two"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    edit.setSelection({caret, caret}, true);
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    QCOMPARE(edit.findText(needle, flags, start), found);
    QCOMPARE(start, startAfter);
    if (found) {
        QCOMPARE(edit.nibCursor.anchor, anchor);
        QCOMPARE(edit.nibCursor.position, position);
    } else {
        // A miss leaves the caret where it was and the selection collapsed.
        QCOMPARE(edit.textCursor().position(), caret);
        QCOMPARE(edit.nibCursor.anchor, edit.nibCursor.position);
    }
}

void TstNibEdit::findTextPassesOverHitsInsidePlaceholders_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<int>>("starts"); // of the hits of repeated fresh searches

    // "a*" [***] "*b" [*] "c": a placeholder of three at 2, one of one at 7. A hit counts only where
    // the selection can hold it exactly; the one-character placeholder is such a hit, whole.
    QTest::newRow("forward") << "*" << false << 0 << QList<int> {1, 5, 7, 1};
    QTest::newRow("backward") << "*" << true << 9 << QList<int> {7, 5, 1, 7};
    // A "**" would start at 1 and end inside the placeholder, or start inside it. No other two
    // stars are adjacent, so nothing is found.
    QTest::newRow("ends inside only") << "**" << false << 0 << QList<int> {};
    // "*b" starts at 5, right at the placeholder's end, and the second search finds it again.
    QTest::newRow("starting at a placeholder's end") << "*b" << false << 0 << QList<int> {5, 5};
}

void TstNibEdit::findTextPassesOverHitsInsidePlaceholders()
{
    QFETCH(QString, needle);
    QFETCH(bool, backward);
    QFETCH(int, caret);
    QFETCH(QList<int>, starts);
    DocBuilder builder;
    builder.plain(QStringLiteral("a*"))
        .placeholder(3)
        .plain(QStringLiteral("*b"))
        .placeholder(1)
        .plain(QStringLiteral("c"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    edit.setSelection({caret, caret}, true);
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    // Each search starts fresh with start at -1 and from the caret that the previous hit left.
    for (int hit : starts) {
        int start = -1;
        QVERIFY(edit.findText(needle, flags, start));
        const int end = hit + static_cast<int>(needle.size());
        // start comes back as the hit's end.
        QCOMPARE(start, end);
        QCOMPARE(edit.nibCursor.anchor, hit);
        QCOMPARE(edit.nibCursor.position, end);
    }
    if (starts.isEmpty()) {
        int start = -1;
        QVERIFY(!edit.findText(needle, flags, start));
        QCOMPARE(edit.nibCursor.anchor, caret);
        QCOMPARE(edit.nibCursor.position, caret);
    }
}

void TstNibEdit::findTextNeverStopsAtAPlaceholdersWrapSpace()
{
    DocBuilder builder;
    // "x" at 0, a ninety-star placeholder at 1..91 and " y" at 91..93.
    builder.plain(QStringLiteral("x")).placeholder(90).plain(QStringLiteral(" y"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take(), QSize(160, 300)));
    edit.refreshPlaceholders();
    // At 160 pixels wide the refresh writes a line-break space into the placeholder, and wrap is
    // its index inside it.
    const int wrap = static_cast<int>(edit.document()->toPlainText().indexOf(QLatin1Char(' ')));
    QVERIFY(wrap > 1 && wrap < 91);
    // Searching for " " from before, at and after that space always ends on the real space at
    // 91..92.
    for (int caret : {0, wrap, 91}) {
        edit.setSelection({caret, caret}, true);
        int start = -1;
        QVERIFY(edit.findText(QStringLiteral(" "), {}, start));
        QCOMPARE(edit.nibCursor.anchor, 91);
        QCOMPARE(edit.nibCursor.position, 92);
    }
}

// Paragraphs with placeholders of many lengths at many places, adjacent ones, and a list item.
// Lays a document's placeholders out with the text runs' own refresh: the reference for the editor's.
static bool refreshWithTextRuns(Document *document)
{
    TextEncryptor encryptor;
    // Returns false if the runs cannot be locked. Otherwise it refreshes through a cursor on the
    // document's text and unlocks the runs again.
    if (!encryptor.lockRuns(document))
        return false;
    QTextCursor cursor(document->textDocument);
    encryptor.runs->refreshPlaceholders(cursor);
    encryptor.unlockRuns();
    return true;
}

static Document *placeholderProse()
{
    DocBuilder builder;
    builder.plain(QStringLiteral("Every marked passage is shown as a placeholder "))
        .placeholder(23)
        .plain(QStringLiteral(" while the rest of the line goes on "))
        .placeholder(40)
        .plain(QStringLiteral("and a word right behind it, "))
        .placeholder(12)
        .placeholder(13)
        .plain(QStringLiteral(" two placeholders side by side."))
        .paragraph()
        .placeholder(31)
        .plain(QStringLiteral(" opens this paragraph, which ends with "))
        .placeholder(8)
        .paragraph()
        .plain(QStringLiteral("Short ones "))
        .placeholder(7)
        .plain(QStringLiteral(" never take a space, long ones "))
        .placeholder(57)
        .plain(QStringLiteral(" may."));
    // insertBlock and createList put the last paragraph into a disc list.
    builder.cursor.insertBlock();
    builder.cursor.createList(QTextListFormat::ListDisc);
    builder.plain(QStringLiteral("A list item holding ")).placeholder(27).plain(QStringLiteral(" too."));
    return builder.take();
}

void TstNibEdit::placeholdersWrapWhereTheLineBreaks_data()
{
    QTest::addColumn<QList<int>>("widths");
    // Each row visits its widths in order, so one row narrows, one widens and one jumps back and
    // forth.
    QTest::newRow("narrowing") << QList<int> {520, 430, 350, 280, 210, 160};
    QTest::newRow("widening") << QList<int> {170, 230, 300, 390, 470};
    QTest::newRow("back and forth") << QList<int> {260, 330, 245, 410, 190, 300};
}

// Shows `make()` in the editor and in a plain editor at each width in turn; at each, the editor's
// text must be what writing each placeholder into the plain editor's text and measuring its lines
// gives. `spaced` counts the placeholders that took a line-break space.
static void compareWrapsAcrossWidths(const std::function<Document *()> &make, const QList<int> &widths,
                                     int height, int &spaced)
{
    NibEdit edit;
    // Both start from the same text at the same width: the rule reads the text it replaces.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVERIFY(showEditor(edit, make(), QSize(widths.first(), height)));
    Document *reference = make();
    QTextEdit plain;
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // attachToEditor shows the reference document's text in the plain QTextEdit.
    reference->attachToEditor(&plain);
    plain.resize(widths.first(), height);
    plain.show();
    QTextDocument *referenceText = reference->textDocument;
    // Runs on every exit, including one after a failed check. It detaches the text from the plain
    // editor first, then deletes the wrapper and its QTextDocument.
    const auto release = qScopeGuard([&] {
        plain.setDocument(nullptr);
        delete reference;
        delete referenceText;
    });
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    spaced = 0;
    for (int width : widths) {
        edit.resize(width, height);
        plain.resize(width, height);
        // Pending events run before the reference refresh, so the plain editor has laid out its
        // text at the new width. The editor's own refresh also waits for the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(refreshWithTextRuns(reference));
        // Equal viewport widths are needed, or the two texts could wrap at different places.
        QCOMPARE(edit.viewport()->width(), plain.viewport()->width());
        QCoreApplication::processEvents();
        QCOMPARE(edit.toPlainText(), plain.toPlainText());
        spaced += edit.toPlainText().count(QStringLiteral("* *"));
    }
}

// The editor lays placeholders out in a copy of their paragraph; the text it writes must be what
// writing each placeholder into the editor's own text and measuring its lines gives.
void TstNibEdit::placeholdersWrapWhereTheLineBreaks()
{
    QFETCH(QList<int>, widths);
    int spaced = 0;
    compareWrapsAcrossWidths(placeholderProse, widths, 600, spaced);
    // A failed check inside the helper only returns from the helper, so the test stops here before
    // reading the count.
    if (QTest::currentTestFailed())
        return;
    // At least one placeholder must have taken a line-break space at some width.
    QVERIFY(spaced > 0);
}

// Many paragraphs, far more than the view shows; placeholders in one paragraph of `every`.
static Document *longProse(int every)
{
    DocBuilder builder;
    // 240 paragraphs. Each one whose index is a multiple of every gets a placeholder of 9 to 45
    // stars, and when the index is also a multiple of 3, a second one of 14 to 36. With every at
    // 7, paragraphs 0, 7, 14 and 21 get one, and 0, 21 and 42 a second.
    for (int i = 0; i < 240; ++i) {
        if (i > 0)
            builder.paragraph();
        builder.plain(QStringLiteral("Paragraph %1 of a long text, with words enough to wrap ").arg(i));
        if (i % every == 0)
            builder.placeholder(9 + i % 37).plain(QStringLiteral(" and "));
        builder.plain(QStringLiteral("more words after it, to fill a line or two of the view."));
        if (i % every == 0 && i % 3 == 0)
            builder.placeholder(14 + i % 23).plain(QStringLiteral(" ends it."));
    }
    return builder.take();
}

void TstNibEdit::longTextWrapsPlaceholdersBeyondTheView_data()
{
    QTest::addColumn<int>("every");
    QTest::newRow("placeholders in every paragraph") << 1;
    QTest::newRow("placeholders in one paragraph of seven") << 7;
}

// A width change lays the text beyond the view out only later: the placeholders there must still
// wrap as writing each one into the editor's text and measuring its lines gives.
void TstNibEdit::longTextWrapsPlaceholdersBeyondTheView()
{
    QFETCH(int, every);
    int spaced = 0;
    // Four widths at a view height of 300 leave most paragraphs out of view at each refresh.
    compareWrapsAcrossWidths([every] { return longProse(every); }, {420, 330, 470, 260}, 300, spaced);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(spaced > 10);
}

// Placeholders with the next word glued on: plain words, which the layout judges on the editor's
// lines, and words a line may break inside (a hyphen, a letter outside ASCII), which it lays out
// in a copy.
static Document *gluedProse()
{
    const QStringList glued = {QStringLiteral("lorem"), QStringLiteral("ipsum,"), QStringLiteral("amet."),
                               QStringLiteral("x-ray"), QStringLiteral("caf\u00e9"), QStringLiteral("42nd")};
    DocBuilder builder;
    // Paragraph 1, for example, has a 16-star placeholder glued to "ipsum," and a 17-star one
    // glued to "x-ray".
    for (int i = 0; i < 24; ++i) {
        if (i > 0)
            builder.paragraph();
        builder.plain(QStringLiteral("Paragraph %1 holds a few words before ").arg(i))
            .placeholder(9 + (i * 7) % 31)
            .plain(glued.at(i % glued.size()) + QStringLiteral(" and more words, then "))
            .placeholder(12 + (i * 5) % 23)
            .plain(glued.at((i + 2) % glued.size()) + QStringLiteral(" to end it."));
    }
    return builder.take();
}

// The placeholder and the word glued on after it move together: at every width the text must be
// what writing each placeholder into the editor's text and measuring its lines gives.
void TstNibEdit::placeholdersGluedToAWordWrapWhereTheLineBreaks()
{
    QList<int> widths;
    // Widths from 170 to 512 in steps of 9: 39 widths in all.
    for (int width = 170; width <= 520; width += 9)
        widths << width;
    int spaced = 0;
    compareWrapsAcrossWidths(gluedProse, widths, 400, spaced);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(spaced > 100);
}

static Document *markedProse(const QString &publicKey)
{
    const auto passage = [](int n) { return QString(n, QLatin1Char('q')); };
    DocBuilder builder;
    // The store is given only a public key, one taken from a store that did set a password.
    builder.document->keyStore->publicKey = publicKey;
    builder.plain(QStringLiteral("Every marked passage is shown as a placeholder "))
        .marked(passage(23))
        .plain(QStringLiteral(" while the rest of the line goes on "))
        .marked(passage(40))
        .plain(QStringLiteral(" and a word right behind it,"))
        .paragraph()
        .marked(passage(31))
        .plain(QStringLiteral(" opens this paragraph, which ends with "))
        .marked(passage(8))
        .paragraph()
        .plain(QStringLiteral("Short ones "))
        .marked(passage(7))
        .plain(QStringLiteral(" never take a space, long ones "))
        .marked(passage(57))
        .plain(QStringLiteral(" may."));
    return builder.take();
}

void TstNibEdit::encryptingLaysPlaceholdersOutAsAWidthChangeDoes_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 520;
    QTest::newRow("medium") << 300;
    QTest::newRow("narrow") << 190;
}

// File > Encrypt writes every placeholder in one edit block and then lays them out as a width change
// does: the text must be what that refresh gives on the encrypted text.
void TstNibEdit::encryptingLaysPlaceholdersOutAsAWidthChangeDoes()
{
    QFETCH(int, width);
    // Computed once for all rows: a scratch key store sets a password and gives up its public key.
    // The result is empty if setting the password failed.
    static const QString publicKey = [] {
        KeyStore store;
        return store.setPassword(QStringLiteral("layout"), false, false) ? store.publicKey : QString();
    }();
    QVERIFY(!publicKey.isEmpty());

    NibEdit edit;
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVERIFY(showEditor(edit, markedProse(publicKey), QSize(width, 600)));
    Document *reference = markedProse(publicKey);
    QTextEdit plain;
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reference->attachToEditor(&plain);
    plain.resize(width, 600);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QCOMPARE(edit.viewport()->width(), plain.viewport()->width());

    // The editor encrypts on its own. The reference encrypts with measurePlaceholderWraps off and
    // is then laid out by refreshWithTextRuns, and so stands for what a width change's refresh
    // gives.
    QVERIFY(edit.encryptMarked());
    TextEncryptor encryptor;
    encryptor.measurePlaceholderWraps = false;
    QVERIFY(encryptor.encryptMarked(reference, false));
    QVERIFY(refreshWithTextRuns(reference));
    QCOMPARE(edit.toPlainText(), plain.toPlainText());
    // No 'q' is left, so every marked passage became a placeholder.
    QVERIFY(!edit.toPlainText().contains(QLatin1Char('q')));
    if (width < 400)
        QVERIFY(edit.toPlainText().contains(QStringLiteral("* *")));

    // Detaches the text from the plain editor before deleting the wrapper and its QTextDocument.
    QTextDocument *referenceText = reference->textDocument;
    plain.setDocument(nullptr);
    delete reference;
    delete referenceText;
}

// One paragraph crowded with short placeholders, as a hostile file may hold thousands of them:
// one space apart except that every spaceEvery-th is glued to the next (all glued for 0).
static Document *crowdedParagraph(int count, int spaceEvery)
{
    // The whole build is one edit block. Placeholder lengths cycle from 8 to 14. With spaceEvery
    // at 5, placeholders 0..3 are each followed by a space and 4 is glued to 5, then the pattern
    // repeats. With 0, all are glued.
    DocBuilder builder;
    builder.cursor.beginEditBlock();
    builder.plain(QStringLiteral("A paragraph of many placeholders: "));
    for (int i = 0; i < count; ++i) {
        builder.placeholder(8 + i % 7);
        if (spaceEvery && i % spaceEvery != spaceEvery - 1)
            builder.plain(QStringLiteral(" "));
    }
    builder.plain(QStringLiteral(" and a tail."));
    builder.cursor.endEditBlock();
    return builder.take();
}

void TstNibEdit::crowdedParagraphIsLaidOutWithBoundedWork_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("spaceEvery");
    QTest::addColumn<bool>("compare");
    // The two rows of 150 are also checked against a reference; the large rows only check the work
    // counts.
    QTest::newRow("150 one space apart, compared") << 150 << 5 << true;
    QTest::newRow("150 glued together, compared") << 150 << 0 << true;
    QTest::newRow("3000 one space apart") << 3000 << 5 << false;
    QTest::newRow("2000 all glued together") << 2000 << 0 << false;
}

// Laying out a placeholder copies only the lines around it: the work of a refresh grows with the
// paragraph, not with the paragraph times its placeholders.
void TstNibEdit::crowdedParagraphIsLaidOutWithBoundedWork()
{
    QFETCH(int, count);
    QFETCH(int, spaceEvery);
    QFETCH(bool, compare);
    NibEdit edit;
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVERIFY(showEditor(edit, crowdedParagraph(count, spaceEvery), QSize(420, 600)));
    // length includes the paragraph separator and is the unit for the bound on copied characters.
    const qint64 length = edit.document()->characterCount();

    // Narrowing from 420 to 330 brings one refresh once the events are processed.
    edit.resize(330, 600);
    QCoreApplication::processEvents();
    const NibCursor::PlaceholderWork work = edit.nibCursor.placeholderWork;
    // Each placeholder is either measured or kept, and each measured one may cost at most two
    // layouts. When spaces stand between placeholders, none is kept.
    QCOMPARE(work.measured + work.kept, count);
    QVERIFY(work.layouts <= 2 * work.measured);
    if (spaceEvery)
        QCOMPARE(work.kept, 0);
    // A few lines around each placeholder: copying from the paragraph's start would take
    // hundreds of times the paragraph.
    QVERIFY2(work.characters <= 32 * length,
             qPrintable(QStringLiteral("%1 characters copied for %2").arg(work.characters).arg(length)));
    QVERIFY(edit.toPlainText().contains(QStringLiteral("* *")));

    if (!compare)
        return;
    Document *reference = crowdedParagraph(count, spaceEvery);
    QTextEdit plain;
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reference->attachToEditor(&plain);
    plain.resize(420, 600);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // The reference goes through the same two widths, with a refresh at each, as the editor did
    // when shown and when resized.
    for (int width : {420, 330}) {
        plain.resize(width, 600);
        QCoreApplication::processEvents();
        QVERIFY(refreshWithTextRuns(reference));
    }
    QCOMPARE(edit.viewport()->width(), plain.viewport()->width());
    QCOMPARE(edit.toPlainText(), plain.toPlainText());
    QTextDocument *referenceText = reference->textDocument;
    plain.setDocument(nullptr);
    delete reference;
    delete referenceText;
}

void TstNibEdit::widthChangesRefreshOncePerTurnHeightChangesNever()
{
    NibEdit edit;
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVERIFY(showEditor(edit, placeholderProse(), QSize(500, 600)));
    QCoreApplication::processEvents();
    // After the first refresh the run list exists and holds placeholders.
    QVERIFY(edit.nibCursor.runFlags() & Encrypted);
    QVERIFY(edit.nibCursor.runs);

    // Each refresh that rewrites text emits contentsChange, so the spy counts refreshes that
    // changed anything.
    QSignalSpy changes(edit.document(), &QTextDocument::contentsChange);
    edit.resize(500, 400);
    QCoreApplication::processEvents();
    QVERIFY2(changes.isEmpty(), "a height change laid the placeholders out again");

    edit.resize(180, 400);
    QVERIFY2(changes.isEmpty(), "the refresh must wait for the event loop");
    // Three width changes before the event loop runs give a single refresh.
    edit.resize(240, 400);
    edit.resize(200, 400);
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 1);
    // The placeholders keep their places and lengths: the run list stays and still fits the text.
    edit.nibCursor.updateRuns();
    QVERIFY(edit.nibCursor.runs);
    TextEncryptor fresh;
    QVERIFY(fresh.buildRuns(edit.documentWrapper));
    const TextRun *kept = edit.nibCursor.runs;
    // Walks both lists side by side; the kept list must end exactly where the fresh one does.
    for (const TextRun *built = fresh.runs; built; built = built->next, kept = kept->next) {
        QVERIFY(kept);
        QCOMPARE(kept->start, built->start);
        QCOMPARE(kept->end, built->end);
        QCOMPARE(kept->state, built->state);
        QCOMPARE(kept->itemId, built->itemId);
    }
    QVERIFY(!kept);
    QVERIFY(edit.toPlainText().contains(QStringLiteral("* *")));
}

void TstNibEdit::clearDocumentDeletesTheTextDocument()
{
    NibEdit edit;
    Document *document = threeWords();
    // The QPointer turns null once the text document is deleted.
    QPointer<QTextDocument> text = document->textDocument;
    QVERIFY(showEditor(edit, document));
    QCOMPARE(edit.document(), text.data());
    edit.setSelection({0, 3}, false);
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);

    // The text document is deleted, the wrapper and key store are gone, and the editor is left
    // with an empty document that has undo and redo off. No selection is reported, once.
    edit.clearDocument();
    QVERIFY(text.isNull());
    QVERIFY(!edit.documentWrapper);
    QVERIFY(!edit.keyStore());
    QVERIFY(edit.document());
    QVERIFY(edit.document()->isEmpty());
    QVERIFY(!edit.document()->isUndoRedoEnabled());
    QCOMPARE(available.count(), 1);
    QCOMPARE(available.last().at(0).toBool(), false);

    // Without a document it still resets and reports no selection.
    edit.clearDocument();
    QCOMPARE(available.count(), 2);
    QVERIFY(!edit.nibCursor.runs);
}

void TstNibEdit::replacingTheDocumentDeletesTheOldText()
{
    NibEdit edit;
    // One text document is a child of the editor, the other has no parent at all.
    QTextDocument *childText = nullptr;
    // create is given the editor as parent and hands the new text document back through childText.
    Document *first = Document::create(&edit, &childText);
    QTextCursor(childText).insertText(QStringLiteral("first"));
    QPointer<QTextDocument> firstText = childText;
    QVERIFY(showEditor(edit, first));

    Document *second = threeWords();
    QPointer<QTextDocument> secondText = second->textDocument;
    // The old text is deleted right away and is not left for its parent to delete.
    edit.setDocumentWrapper(second);
    QVERIFY(firstText.isNull());
    QCOMPARE(edit.document(), secondText.data());
    QVERIFY(!edit.document()->isUndoRedoEnabled());
    QCOMPARE(edit.toPlainText(),
             QStringLiteral("alpha ") + QString(10, QLatin1Char('*')) + QStringLiteral(" omega words"));
}

namespace {
// A window that accepts every drag and counts drops. A drop that the editor does not take reaches
// it and shows up in drops.
class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        ++drops;
        event->acceptProposedAction();
    }
};
} // namespace

void TstNibEdit::urlDropsGoToTheWindowTextDropsInsert()
{
    DropTarget window;
    auto *edit = new NibEdit(&window);
    DocBuilder builder;
    builder.plain(QStringLiteral("text"));
    edit->setDocumentWrapper(builder.take());
    edit->resize(300, 200);
    window.resize(320, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *viewport = edit->viewport();
    const QPoint at = pointAt(*edit, 2);

    QMimeData files;
    // URL data that also carries a text form must still be left to the window, and the editor's
    // text must stay "text".
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/letter.vmr"))});
    files.setText(QStringLiteral("file:///tmp/letter.vmr"));
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(edit->toPlainText(), QStringLiteral("text"));
    QCOMPARE(window.drops, 1);

    QMimeData words;
    words.setText(QStringLiteral("XY"));
    // The text drop offers both copy and move.
    QDragEnterEvent enterText(at, Qt::CopyAction | Qt::MoveAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enterText);
    QVERIFY(enterText.isAccepted());
    QDropEvent dropText(QPointF(at), Qt::CopyAction | Qt::MoveAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropText);
    QCOMPARE(edit->toPlainText(), QStringLiteral("teXYxt"));
    QCOMPARE(window.drops, 1);
    // Taken as a copy, so the source keeps its text; one undo step.
    QVERIFY(dropText.isAccepted());
    QCOMPARE(dropText.dropAction(), Qt::CopyAction);
    QCOMPARE(edit->undoStack.count(), 1);
    edit->undoStack.undo();
    QCOMPARE(edit->toPlainText(), QStringLiteral("text"));
    edit->undoStack.redo();
    QCOMPARE(edit->toPlainText(), QStringLiteral("teXYxt"));

    // A dropped table arrives as paragraphs: the file has no place for its cells.
    QMimeData table;
    table.setHtml(QStringLiteral("<table><tr><td>c1</td><td>c2</td></tr></table>"));
    QDragEnterEvent enterTable(at, Qt::CopyAction, &table, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enterTable);
    QDropEvent dropTable(QPointF(at), Qt::CopyAction, &table, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropTable);
    // No child frame is left, so no table was inserted.
    QVERIFY(edit->document()->rootFrame()->childFrames().isEmpty());
    QVERIFY(edit->toPlainText().contains(QStringLiteral("c1")));
    QVERIFY(edit->toPlainText().contains(QStringLiteral("c2")));
}

// Drops text on the editor's viewport at the place of a document position.
static bool dropText(NibEdit &edit, int position, const QString &text)
{
    // Sends a drag-enter and a drop with plain text at the point of position, and returns whether
    // the drop was accepted.
    QMimeData data;
    data.setText(text);
    const QPoint at = pointAt(edit, position);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &drop);
    return drop.isAccepted();
}

void TstNibEdit::droppedTextIsAnUndoStepOutsidePlaceholders()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    const QString original = edit.toPlainText();
    const QString stars(10, QLatin1Char('*'));
    QString typed = QStringLiteral("!");
    // With the caret at 28, the end, a CommandChar pushed with typed "!" puts "!" there as the
    // first undo step.
    edit.setSelection({28, 28}, true);
    edit.pushCommand(new CommandChar(&edit, &typed, Qt::Key_Return));

    // Right after the placeholder: the dropped text is no part of the encrypted passage.
    QVERIFY(dropText(edit, 16, QStringLiteral("XY")));
    QCOMPARE(edit.toPlainText(), QStringLiteral("alpha ") + stars + QStringLiteral("XY omega words!"));
    // Positions 16 and 17 hold "XY". A cursor at p+1 reads the character at p, and its item id
    // must be 0.
    for (int p = 16; p < 18; ++p) {
        QTextCursor c(edit.document());
        c.setPosition(p + 1);
        QCOMPARE(c.charFormat().intProperty(EncryptItemIdProperty), 0);
    }
    // Inside the placeholder: it goes to the nearer edge, and the placeholder stays whole.
    QVERIFY(dropText(edit, 8, QStringLiteral("Q")));
    // 8 is 2 from the start edge 6 and 8 from 16, so "Q" goes in at 6.
    QCOMPARE(edit.toPlainText(), QStringLiteral("alpha Q") + stars + QStringLiteral("XY omega words!"));
    // "!", "XY" and "Q" make three steps.
    QCOMPARE(edit.undoStack.count(), 3);
    QVERIFY(!edit.nibCursor.selectionHasEncrypted());
    QVERIFY(edit.nibCursor.runFlags() & Encrypted);

    // Each drop is an undo step, and the steps before them undo at their places.
    edit.undoStack.undo();
    edit.undoStack.undo();
    QCOMPARE(edit.toPlainText(), original + QStringLiteral("!"));
    edit.undoStack.undo();
    QCOMPARE(edit.toPlainText(), original);
    edit.undoStack.redo();
    edit.undoStack.redo();
    QCOMPARE(edit.toPlainText(), QStringLiteral("alpha ") + stars + QStringLiteral("XY omega words!"));

    // An empty document has no runs to keep the drop point out of: the text still goes in.
    NibEdit empty;
    DocBuilder nothing;
    QVERIFY(showEditor(empty, nothing.take()));
    QVERIFY(dropText(empty, 0, QStringLiteral("first")));
    QCOMPARE(empty.toPlainText(), QStringLiteral("first"));
    empty.undoStack.undo();
    QVERIFY(empty.toPlainText().isEmpty());
}

// A drop while text is selected: the selection's highlight and the run list follow the moved
// text, so a later click never paints plain white over the marked passage.
void TstNibEdit::dropLeavesNoStaleHighlightOverMarkedText()
{
    DocBuilder builder;
    // Marked "SECRETPASS" at 0..10 and " hello world" at 10..22. The selection 11..16 is "hello".
    builder.marked(QStringLiteral("SECRETPASS")).plain(QStringLiteral(" hello world"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    edit.setSelection({11, 16}, false);
    QCOMPARE(backgrounds(edit.document(), 11, 16), QStringLiteral("ggggg"));

    // Dropping at 0 shifts everything by seven, so the marked passage moves to 7..17.
    QVERIFY(dropText(edit, 0, QStringLiteral("1234567")));
    QCOMPARE(edit.toPlainText(), QStringLiteral("1234567SECRETPASS hello world"));
    // 25 lies inside "world".
    const QPoint end = pointAt(edit, 25);
    sendMouse(edit.viewport(), QEvent::MouseButtonPress, end, Qt::LeftButton);
    sendMouse(edit.viewport(), QEvent::MouseButtonRelease, end, Qt::NoButton);
    QCOMPARE(edit.nibCursor.anchor, edit.nibCursor.position);
    QCOMPARE(backgrounds(edit.document(), 7, 17), QString(10, QLatin1Char('Y')));
    QVERIFY(!backgrounds(edit.document()).contains(QLatin1Char('g')));
    QVERIFY(!backgrounds(edit.document()).contains(QLatin1Char('M')));

    // Undo takes the drop back, and the marked passage reads Y at 0..10 again.
    edit.undoStack.undo();
    QCOMPARE(edit.toPlainText(), QStringLiteral("SECRETPASS hello world"));
    QCOMPARE(backgrounds(edit.document(), 0, 10), QString(10, QLatin1Char('Y')));
}

void TstNibEdit::focusLossForgetsMouseButtonAndShift()
{
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    edit.setFocus();

    // A press whose release goes elsewhere: keys are swallowed until the focus leaves.
    sendMouse(edit.viewport(), QEvent::MouseButtonPress, pointAt(edit, 1), Qt::LeftButton);
    // The x is swallowed while the press has no release.
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.toPlainText().left(6), QStringLiteral("alpha "));
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // After focus out the editor forgets the button, and the next x goes in at the caret, 1.
    QApplication::sendEvent(&edit, &out);
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.toPlainText().left(7), QStringLiteral("axlpha "));

    // Shift released while another widget had the focus: a later plain click still collapses.
    QTest::keyPress(&edit, Qt::Key_Shift);
    QApplication::sendEvent(&edit, &out);
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(edit, 4));
    QCOMPARE(edit.nibCursor.anchor, 4);
    QCOMPARE(edit.nibCursor.position, 4);
}

void TstNibEdit::encryptMarkedCollapsesAtAnchorOutsidePlaceholder()
{
    DocBuilder builder;
    QVERIFY(builder.document->keyStore->setPassword(QStringLiteral("pass word"), false, false));
    // "ab" at 0..2, marked "SECRET" at 2..8 and "cd" at 8..10.
    builder.plain(QStringLiteral("ab")).marked(QStringLiteral("SECRET")).plain(QStringLiteral("cd"));
    NibEdit edit;
    QVERIFY(showEditor(edit, builder.take()));
    // The anchor 4 is inside the marked passage, and the position 9 is inside "cd".
    edit.setSelection({4, 9}, false);
    QSignalSpy available(&edit, &NibEdit::selectionAvailable);

    // After encrypting, 2..8 is a six-star placeholder. The anchor 4 is 2 from its start and 4
    // from its end, so everything collapses at 2.
    QVERIFY(edit.encryptMarked());
    QCOMPARE(edit.toPlainText(), QStringLiteral("ab******cd"));
    QCOMPARE(edit.nibCursor.anchor, 2);
    QCOMPARE(edit.nibCursor.position, 2);
    QCOMPARE(edit.textCursor().position(), 2);
    QCOMPARE(available.last().at(0).toBool(), false);
    QVERIFY(!backgrounds(edit.document()).contains(QLatin1Char('M')));
    QVERIFY(!edit.nibCursor.hasMarkedText());
}

namespace {
// Counts its redo calls through the given pointer, so the test sees whether pushCommand ran it.
class FormatCommand : public QUndoCommand
{
public:
    explicit FormatCommand(int *runs)
        : runs(runs)
    {
    }
    int id() const override { return 0x01000005; }
    void redo() override { ++*runs; }
    int *runs;
};
} // namespace

void TstNibEdit::copyAndFormatRefusedOverPlaceholder()
{
    // The recorder collects the message boxes the editor raises, with their titles and texts.
    MessageBoxRecorder boxes;
    NibEdit edit;
    QVERIFY(showEditor(edit, threeWords()));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // 2..18 covers the placeholder at 6..16.
    edit.setSelection({2, 18}, false);
    // editCopy is invoked by name through the meta-object system.
    QVERIFY(QMetaObject::invokeMethod(&edit, "editCopy"));
    QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Information")});
    QCOMPARE(boxes.texts(),
             QStringList {QStringLiteral("It is not possible to copy text while it is encrypted.")});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    int runs = 0;
    // Over the placeholder the command is refused: redo never runs and nothing reaches the stack.
    edit.pushCommand(new FormatCommand(&runs));
    QCOMPARE(runs, 0);
    QCOMPARE(edit.undoStack.count(), 0);
    QCOMPARE(boxes.texts().last(),
             QStringLiteral("It is not possible to format text while it is encrypted."));

    // Next to the placeholder but not over it, both work.
    edit.setSelection({17, 20}, false);
    QVERIFY(QMetaObject::invokeMethod(&edit, "editCopy"));
    // 17..20 is "ome" of " omega".
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ome"));
    edit.pushCommand(new FormatCommand(&runs));
    QCOMPARE(runs, 1);
    QCOMPARE(edit.undoStack.count(), 1);
    // Only the two refusals raised boxes.
    QCOMPARE(boxes.boxes().size(), 2);
}

QTEST_MAIN(TstNibEdit)
#include "tst_nibedit.moc"
