/*
 * Unit tests for TextRun, the list of runs that TextEncryptor builds from a QTextDocument's
 * fragments and links through next. They cover merging on append, clamping a caret to placeholder
 * edges, highlighting selections, selecting a placeholder, replacing text with a placeholder and
 * laying placeholders out again. List-only tests build runs by hand through makeRun and chain them
 * with append or next. Document tests fill a Document through DocumentBuilder; Fixture::lock then
 * runs lockRuns and unlockRuns, and the test reads the resulting list through runs(). Runs are
 * compared as describeRuns strings of the form start-end:state, and layout tests show a QTextEdit
 * so that lines exist before lineOf reads them.
 */
#include "document.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "keystore.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

// Builds a detached run for list-only tests. It is constructed against a shared source run, then
// start, end, state, item id and item length are overwritten from the arguments. Its mark is set
// exactly when the state is not Unmarked, so only the arguments decide what the run holds.
std::unique_ptr<TextRun> makeRun(int start, int end, int state, int itemId = 0,
                                 int itemLength = TextRun::noItemLength)
{
    // Built once, on the first call, from the single fragment of a one-character document; every
    // run made here is constructed against this same source.
    static const TextRun source = [] {
        QTextDocument document;
        QTextCursor(&document).insertText(QStringLiteral("x"));
        return TextRun(document.begin().begin().fragment());
    }();
    auto run = std::make_unique<TextRun>(&source, start);
    run->start = start;
    run->end = end;
    run->state = state;
    run->mark = EncryptMark(state != Unmarked);
    run->itemId = itemId;
    run->itemLength = itemLength;
    return run;
}

// Couples a Document, a DocumentBuilder that fills it and a TextEncryptor that reads it. document
// is declared before build because members initialise in declaration order and build is given
// document.get().
struct Fixture
{
    explicit Fixture(QObject *parent = nullptr)
        : document(Document::create(parent, nullptr))
        , build(document.get())
    {
    }
    // Returns false if lockRuns fails. On success it unlocks again at once, and the tests then
    // inspect the list left in encryptor.runs through runs().
    bool lock()
    {
        if (!encryptor.lockRuns(document.get()))
            return false;
        encryptor.unlockRuns();
        return true;
    }
    TextRun *runs() const { return encryptor.runs; }
    // QTextCursor::charFormat gives the format of the character before the cursor, so the cursor
    // goes one past position to read the background of the character at position itself.
    QBrush background(int position) const
    {
        QTextCursor c(document->textDocument);
        c.setPosition(position + 1);
        return c.charFormat().background();
    }
    std::unique_ptr<Document> document;
    DocumentBuilder build;
    TextEncryptor encryptor;
};

// The index of the laid-out line that holds the position within its block.
int lineOf(QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    // lineForTextPosition takes a position relative to the block, hence the subtraction of the
    // block's start; an invalid line gives -1.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return line.isValid() ? line.lineNumber() : -1;
}

} // namespace

class TestTextRun : public QObject
{
    Q_OBJECT

private slots:
    void clampPosition_data();
    void clampPosition();
    void append_data();
    void append();
    void runsComeFromFragments_data();
    void runsComeFromFragments();
    void missingItemIsAnUnmarkedRunThatNoWalkCanHandle();
    void noSkipSelectionCoversWholePlaceholdersOnly_data();
    void noSkipSelectionCoversWholePlaceholdersOnly();
    void highlightCanBeTakenOutAndPutBack();
    void selectEncryptedAtPicksTheFirstOfTwoAdjacent();
    void placeholderCarriesOneSpaceWhereItWraps_data();
    void placeholderCarriesOneSpaceWhereItWraps();
    void longPlaceholderBreaksAfterEveryThousandCharacters_data();
    void longPlaceholderBreaksAfterEveryThousandCharacters();
    void refreshLaysPlaceholdersOutAgain();
    void refreshNeverSwallowsTextAfterAPlaceholder();
    void destroyingTheFirstRunDeletesALongList();
};

// Each row places a run at 10 to end with the given state and asks where position, reached from
// previous, ends up. With 10-20, 15 goes back to 10 and 16 on to 20; with 10-15, 12 goes to 10 and
// 13 to 15. One step in from an edge, 11 from 10 or 19 from 20, crosses to the far edge unless
// noSkip is set, which sends 11 back to 10. A run in state 4 leaves 15 where it is.
void TestTextRun::clampPosition_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("previous");
    QTest::addColumn<bool>("noSkip");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("moved");
    QTest::newRow("middle to start") << 20 << 2 << 15 << 10 << false << 10 << true;
    QTest::newRow("past middle to end") << 20 << 2 << 16 << 10 << false << 20 << true;
    QTest::newRow("one step from start crosses") << 20 << 2 << 11 << 10 << false << 20 << true;
    QTest::newRow("one step from start, noSkip") << 20 << 2 << 11 << 10 << true << 10 << true;
    QTest::newRow("one step from end crosses") << 20 << 2 << 19 << 20 << false << 10 << true;
    QTest::newRow("on start") << 20 << 2 << 10 << 0 << false << 10 << false;
    QTest::newRow("on end") << 20 << 2 << 20 << 0 << false << 20 << false;
    QTest::newRow("after") << 20 << 2 << 25 << 0 << false << 20 << false;
    QTest::newRow("before") << 20 << 2 << 5 << 0 << false << 10 << false;
    QTest::newRow("short, low half") << 15 << 2 << 12 << 0 << false << 10 << true;
    QTest::newRow("short, high half") << 15 << 2 << 13 << 0 << false << 15 << true;
    QTest::newRow("marked inside") << 20 << 4 << 15 << 10 << false << 15 << false;
    QTest::newRow("unmarked after") << 20 << 1 << 25 << 10 << false << 20 << false;
}

void TestTextRun::clampPosition()
{
    QFETCH(int, end);
    QFETCH(int, state);
    QFETCH(int, position);
    QFETCH(int, previous);
    QFETCH(bool, noSkip);
    QFETCH(int, expected);
    QFETCH(bool, moved);
    auto run = makeRun(10, end, state);
    // The return value says whether the call counts as a move, and position is passed by reference
    // and compared on its own. Rows such as on start keep the position and report no move.
    QCOMPARE(run->clampPosition(position, previous, noSkip), moved);
    QCOMPARE(position, expected);
}

void TestTextRun::append_data()
{
    // Runs as start, end, state, itemId, itemLength.
    QTest::addColumn<QList<QList<int>>>("input");
    QTest::addColumn<QStringList>("expected");
    // The expected strings show noItemLength as 1000000, so a run of million plus five characters
    // exceeds it by five.
    const int million = TextRun::noItemLength;
    // A state-1 run with no item, longer than noItemLength, is cut at 1000000 into two state-1
    // runs, and neither merges with the state-4 run that follows.
    QTest::newRow("long unmarked remainder stays unmarked")
        << QList<QList<int>> {{0, million + 5, 1, 0, million}, {million + 5, million + 10, 4, 0, million}}
        << QStringList {QStringLiteral("0-1000000:1"), QStringLiteral("1000000-1000005:1"),
                        QStringLiteral("1000005-1000010:4")};
    // Two state-4 runs merge even though the first exceeds noItemLength, giving one run from 0 to
    // 1000010.
    QTest::newRow("long marked merges with marked")
        << QList<QList<int>> {{0, million + 5, 4, 0, million}, {million + 5, million + 10, 4, 0, million}}
        << QStringList {QStringLiteral("0-1000010:4")};
    // An 8-character state-2 run whose item length is 5 keeps only 0-5 as the placeholder. The
    // three characters past it become a separate state-4 run before the following 8-12 run.
    QTest::newRow("placeholder longer than display")
        << QList<QList<int>> {{0, 8, 2, 3, 5}, {8, 12, 1, 0, million}}
        << QStringList {QStringLiteral("0-5:2"), QStringLiteral("5-8:4"), QStringLiteral("8-12:1")};
    // As the last run, the same 0-8 run is left whole.
    QTest::newRow("placeholder longer than display, last")
        << QList<QList<int>> {{0, 8, 2, 3, 5}} << QStringList {QStringLiteral("0-8:2")};
    QTest::newRow("encrypted runs never merge")
        << QList<QList<int>> {{0, 5, 2, 3, 5}, {5, 10, 2, 3, 5}, {10, 15, 2, 4, 5}}
        << QStringList {QStringLiteral("0-5:2"), QStringLiteral("5-10:2"), QStringLiteral("10-15:2")};
    // Same-state neighbours with no item merge even across the gap at 2-3, giving 0-5 for state 1
    // and 5-9 for state 4.
    QTest::newRow("marked and unmarked merge with their own kind")
        << QList<QList<int>> {{0, 2, 1, 0, million},
                              {3, 5, 1, 0, million},
                              {5, 7, 4, 0, million},
                              {8, 9, 4, 0, million}}
        << QStringList {QStringLiteral("0-5:1"), QStringLiteral("5-9:4")};
    // Runs with item ids 6 and 7 stay apart from each other and from the state-4 runs around them,
    // though all four share state 4.
    QTest::newRow("different items never merge")
        << QList<QList<int>> {{0, 3, 4, 0, million},
                              {3, 8, 4, 6, 5},
                              {8, 13, 4, 7, 5},
                              {13, 15, 4, 0, million}}
        << QStringList {QStringLiteral("0-3:4"), QStringLiteral("3-8:4"), QStringLiteral("8-13:4"),
                        QStringLiteral("13-15:4")};
    // A state-1 run carrying id 9 but no item length stays between its state-1 neighbours instead
    // of joining them.
    QTest::newRow("id without item stays apart")
        << QList<QList<int>> {{0, 3, 1, 0, million}, {3, 6, 1, 9, million}, {6, 9, 1, 0, million}}
        << QStringList {QStringLiteral("0-3:1"), QStringLiteral("3-6:1"), QStringLiteral("6-9:1")};
}

void TestTextRun::append()
{
    QFETCH(QList<QList<int>>, input);
    QFETCH(QStringList, expected);
    std::unique_ptr<TextRun> first;
    TextRun *last = nullptr;
    for (const QList<int> &r : input) {
        auto run = makeRun(r[0], r[1], r[2], r[3], r[4]);
        if (r[2] == Unmarked && r[3] != 0)
            run->mark = EncryptMark(true); // an id without item keeps the placeholder's mark
        if (!first) {
            first = std::move(run);
            last = first.get();
        } else {
            // append receives each later run as a raw pointer and returns the run now at the end
            // of the list, which may be a merged one; that return becomes the next append target.
            last = last->append(run.release());
        }
    }
    QCOMPARE(describeRuns(first.get()), expected);
    QCOMPARE(first->append(nullptr), nullptr);
}

void TestTextRun::runsComeFromFragments_data()
{
    // Each row picks a builder layout in runsComeFromFragments, the runs lockRuns should make from
    // it and the flags that collectFlags should gather.
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("flags");
    // The marked de, the paragraph separator and fg join into one 5-character run, 3-8, after the
    // plain abc.
    QTest::newRow("marked across a paragraph")
        << 0 << QStringList {QStringLiteral("0-3:1"), QStringLiteral("3-8:4")} << 5;
    // The 8-character placeholder fragment before zz splits after 5 characters into 0-5 and 5-8,
    // as in append_data.
    QTest::newRow("placeholder longer than its display")
        << 1 << QStringList {QStringLiteral("0-5:2"), QStringLiteral("5-8:4"), QStringLiteral("8-10:1")} << 7;
    // A marked placeholder between marked text stays a run of its own, 2-6, between the two
    // state-4 runs.
    QTest::newRow("placeholder with a decrypted item")
        << 2 << QStringList {QStringLiteral("0-2:4"), QStringLiteral("2-6:4"), QStringLiteral("6-8:4")} << 4;
}

void TestTextRun::runsComeFromFragments()
{
    QFETCH(int, layout);
    QFETCH(QStringList, expected);
    QFETCH(int, flags);
    Fixture f;
    switch (layout) {
    case 0:
        f.build.plain(QStringLiteral("abc"))
            .marked(QStringLiteral("de"))
            .paragraph()
            .marked(QStringLiteral("fg"), true);
        break;
    case 1:
        f.build.placeholder(3, 8, 5).plain(QStringLiteral("zz"));
        break;
    case 2:
        f.build.marked(QStringLiteral("ab")).placeholder(2, 4, 4, Marked).marked(QStringLiteral("cd"));
        break;
    }
    QVERIFY(f.lock());
    QCOMPARE(describeRuns(f.runs()), expected);
    int collected = 0;
    // collected starts at zero. The expected values combine flag bits, as the 1 | 2 | 4 | 8 of
    // highlightCanBeTakenOutAndPutBack shows.
    f.runs()->collectFlags(collected);
    QCOMPARE(collected, flags);
}

void TestTextRun::missingItemIsAnUnmarkedRunThatNoWalkCanHandle()
{
    Fixture f;
    f.build.plain(QStringLiteral("ab")).placeholder(5, 4, 0).plain(QStringLiteral("cd"));
    // The HTML is captured before locking, so the final comparison shows that locking, unlocking
    // and every walk left the document as it was.
    const QString html = f.document->textDocument->toHtml();
    QVERIFY(f.lock());
    // The 4 placeholder characters form their own state-1 run, 2-6, between the plain runs, while
    // that run keeps a set mark.
    QCOMPARE(describeRuns(f.runs()),
             (QStringList {QStringLiteral("0-2:1"), QStringLiteral("2-6:1"), QStringLiteral("6-8:1")}));
    QVERIFY(f.runs()->next->mark.marked);
    int flags = 0;
    f.runs()->collectFlags(flags);
    QCOMPARE(flags, 1);
    QTextCursor cursor(f.document->textDocument);
    // No walk acts on the run. encryptMarked and decryptRuns both report false, and decryptRuns
    // leaves the error string as the test preset it.
    QVERIFY(!f.runs()->encryptMarked(cursor, true));
    QString error = QStringLiteral("untouched");
    QVERIFY(!f.runs()->decryptRuns(cursor, &error, Encrypted));
    QCOMPARE(error, QStringLiteral("untouched"));
    f.runs()->refreshPlaceholders(cursor);
    QCOMPARE(f.document->textDocument->toHtml(), html);
}

// The selection from anchor 5 first stops at the placeholder's start, 10, then moves to `to` over
// the placeholder at 10-20. With noSkip, 16 is past the middle and takes the whole placeholder,
// while 14 and 11 fall back to 10. Without noSkip, one step in from 10 crosses to 20, and a target
// of 25 past the placeholder is kept.
void TestTextRun::noSkipSelectionCoversWholePlaceholdersOnly_data()
{
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("noSkip");
    QTest::addColumn<int>("expectedEnd");
    QTest::addColumn<bool>("selectsPlaceholder");
    QTest::newRow("mouse past the middle") << 16 << true << 20 << true;
    QTest::newRow("mouse before the middle") << 14 << true << 10 << false;
    QTest::newRow("mouse one step in") << 11 << true << 10 << false;
    QTest::newRow("keyboard one step in from start") << 11 << false << 20 << true;
    QTest::newRow("beyond") << 25 << true << 25 << true;
}

void TestTextRun::noSkipSelectionCoversWholePlaceholdersOnly()
{
    QFETCH(int, to);
    QFETCH(bool, noSkip);
    QFETCH(int, expectedEnd);
    QFETCH(bool, selectsPlaceholder);
    Fixture f;
    // Ten plain characters, a 10-character placeholder at 10-20, then ten more.
    f.build.plain(QStringLiteral("0123456789")).placeholder(1, 10, 10).plain(QStringLiteral("abcdefghij"));
    QVERIFY(f.lock());
    int anchor = 5;
    f.runs()->setAnchor(anchor, -1);
    // setAnchor leaves 5 as it is, in plain text.
    QCOMPARE(anchor, 5);
    QTextCursor cursor(f.document->textDocument);
    int position = 10; // the selection reached the placeholder's start first
    // The previous position is passed along, so each step knows where it came from: 5 for the
    // first, 10 for the second.
    f.runs()->extendHighlight(cursor, position, 5, noSkip);
    QCOMPARE(position, 10);
    position = to;
    f.runs()->extendHighlight(cursor, position, 10, noSkip);
    QCOMPARE(position, expectedEnd);
    int flags = 0;
    f.runs()->collectFlags(flags);
    QCOMPARE(bool(flags & SelectedEncrypted), selectsPlaceholder);
    // Placeholder characters are all highlighted or none.
    const QColor first = f.background(10).color();
    for (int p = 11; p < 20; ++p)
        QCOMPARE(f.background(p).color(), first);
    QCOMPARE(first == EncryptMark(true).backgroundColour(true), selectsPlaceholder);
    // Character 7 is plain and inside the selection from 5, so it has the unmarked highlight
    // colour whatever happens to the placeholder.
    QCOMPARE(f.background(7).color(), EncryptMark(false).backgroundColour(true));
}

void TestTextRun::highlightCanBeTakenOutAndPutBack()
{
    Fixture f;
    // plain  takes 0-6, marked 6-12, the placeholder 12-20 and end 20-23, so the selection from 2
    // to 23 covers part of the plain text and everything after it.
    f.build.plain(QStringLiteral("plain "))
        .marked(QStringLiteral("marked"))
        .placeholder(1, 8, 8)
        .plain(QStringLiteral("end"));
    QVERIFY(f.lock());
    int anchor = 2;
    f.runs()->setAnchor(anchor, -1);
    QTextCursor cursor(f.document->textDocument);
    int position = 23;
    f.runs()->extendHighlight(cursor, position, 2, false);
    const QString highlighted = f.document->textDocument->toHtml();
    // Character 8 lies in the marked text.
    QCOMPARE(f.background(8).color(), EncryptMark(true).backgroundColour(true));

    // paintHighlight(false) paints the selection out. Marked text gets its unhighlighted colour
    // and selected plain text an explicit solid white, while character 1, before the anchor, keeps
    // no brush.
    f.runs()->paintHighlight(cursor, false);
    QCOMPARE(f.background(8).color(), EncryptMark(true).backgroundColour(false));
    QCOMPARE(f.background(3).color(), QColor(Qt::white));
    QCOMPARE(f.background(3).style(), Qt::SolidPattern);
    QCOMPARE(f.background(1).style(), Qt::NoBrush); // outside the selection: untouched
    f.runs()->paintHighlight(cursor, true);
    // Painting the highlight back in gives the very HTML saved right after extendHighlight, so
    // both directions touch the same characters.
    QCOMPARE(f.document->textDocument->toHtml(), highlighted);
    int flags = 0;
    f.runs()->collectFlags(flags);
    // The selection leaves all four flag bits set.
    QCOMPARE(flags, 1 | 2 | 4 | 8);
}

void TestTextRun::selectEncryptedAtPicksTheFirstOfTwoAdjacent()
{
    Fixture f;
    // ab, a 4-character placeholder at 2-6, a 6-character one at 6-12, then c; the two
    // placeholders stay separate runs.
    f.build.plain(QStringLiteral("ab")).placeholder(1, 4, 4).placeholder(2, 6, 6).plain(QStringLiteral("c"));
    QVERIFY(f.lock());
    QCOMPARE(describeRuns(f.runs()),
             (QStringList {QStringLiteral("0-2:1"), QStringLiteral("2-6:2"), QStringLiteral("6-12:2"),
                           QStringLiteral("12-13:1")}));
    QTextCursor cursor(f.document->textDocument);
    // Position 6 is the end of the first placeholder and the start of the second, and the first is
    // chosen.
    f.runs()->selectEncryptedAt(cursor, 6);
    QCOMPARE(cursor.anchor(), 2);
    QCOMPARE(cursor.position(), 6);
    f.runs()->selectEncryptedAt(cursor, 9);
    QCOMPARE(cursor.anchor(), 6);
    QCOMPARE(cursor.position(), 12);
    // Setting the position drops the previous selection, so the plain-text case can show that
    // selectEncryptedAt leaves the cursor as it found it.
    cursor.setPosition(1);
    f.runs()->selectEncryptedAt(cursor, 1);
    QVERIFY(!cursor.hasSelection());
    QCOMPARE(cursor.position(), 1);
}

// Rows with mustWrap -1 depend on font metrics in a 320-pixel editor, so they only check the rules
// that hold either way.
void TestTextRun::placeholderCarriesOneSpaceWhereItWraps_data()
{
    QTest::addColumn<int>("prefix");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("mustWrap"); // 1 must, 0 must not, -1 whatever the layout says
    // Seven characters or fewer never take a space, even after a 400-character prefix.
    QTest::newRow("seven, anywhere") << 0 << 7 << 0;
    QTest::newRow("seven after a long line") << 400 << 7 << 0;
    QTest::newRow("short, fits") << 3 << 12 << 0;
    QTest::newRow("long from mid-line") << 10 << 200 << 1;
    for (int prefix : {20, 33, 47, 61}) {
        for (int display : {8, 9, 13, 26, 41})
            QTest::addRow("prefix %d display %d", prefix, display) << prefix << display << -1;
    }
}

void TestTextRun::placeholderCarriesOneSpaceWhereItWraps()
{
    QFETCH(int, prefix);
    QFETCH(int, display);
    QFETCH(int, mustWrap);
    // The editor is declared before f, so f and its Document, whose parent is the editor, are
    // destroyed first.
    QTextEdit editor;
    editor.resize(320, 400);
    Fixture f(&editor);
    f.document->attachToEditor(&editor);
    editor.show();
    // The window must be exposed so that the document has real line widths before lineOf reads
    // them.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QString words;
    // Repeats abcd  and cuts the result to the prefix length, so a prefix of 10 gives abcd abcd ,
    // with a break chance every five characters.
    while (words.size() < prefix)
        words += QStringLiteral("abcd ");
    words.truncate(prefix);
    f.build.plain(words).marked(QString(display, QLatin1Char('m'))).plain(QStringLiteral(" tail"));
    QVERIFY(f.lock());
    // The marked text is the second run after a plain prefix and the first run when the prefix is
    // empty.
    TextRun *run = f.runs()->next ? f.runs()->next : f.runs();
    if (prefix == 0)
        run = f.runs();
    QCOMPARE(run->end - run->start, display);
    QTextCursor cursor(f.document->textDocument);
    cursor.setPosition(run->start);
    cursor.setPosition(run->end, QTextCursor::KeepAnchor);
    EncryptItem *item = f.document->keyStore->addItem(QString(), display);
    // The run's span is kept, so the checks below read exactly display characters from run->start.
    run->replaceWithPlaceholder(cursor, item);

    const QString text = f.document->textDocument->toPlainText().mid(run->start, display);
    QCOMPARE(text.size(), display);
    // Every character is '*' except at most one, which may be the wrap space.
    QVERIFY(text.count(QLatin1Char('*')) >= display - 1);
    const int space = text.indexOf(QLatin1Char(' '));
    QVERIFY(space == -1 || text.count(QLatin1Char(' ')) == 1);
    if (display <= 7)
        QCOMPARE(space, -1);
    if (mustWrap == 1)
        QVERIFY(space != -1);
    if (mustWrap == 0)
        QCOMPARE(space, -1);
    if (space != -1) {
        // A wrap space is expected at a multiple of five, at least five characters in, with at
        // least two placeholder characters after it. For a 26-character placeholder that means 5,
        // 10, 15 or 20.
        QCOMPARE(space % 5, 0);
        QVERIFY(space >= 5 && space < display - 2);
        // The layout breaks the line right after the space.
        QVERIFY(lineOf(f.document->textDocument, run->start + space + 1)
                > lineOf(f.document->textDocument, run->start + space));
    }
    QTextCursor check(f.document->textDocument);
    // run->start + 1 reads the first placeholder character, because charFormat reports the
    // character before the cursor.
    check.setPosition(run->start + 1);
    QCOMPARE(check.charFormat().intProperty(EncryptItemIdProperty), item->id);
}

// Rows give the display length, a wrap space already placed or -1, and the space positions
// expected after breakLongPlaceholder. Each added space follows 1000 '*' after the previous one:
// 1000, then 2001, or 1041 and 2042 after a wrap space at 40. At 1001 characters a space at 1000
// would be the last character, so none is added.
void TestTextRun::longPlaceholderBreaksAfterEveryThousandCharacters_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("wrap"); // its wrap space, -1 for none
    QTest::addColumn<QList<int>>("spaces");
    QTest::newRow("short") << 40 << 10 << QList<int> {10};
    QTest::newRow("a thousand and one: a space would end it") << 1001 << -1 << QList<int> {};
    QTest::newRow("one more") << 1002 << -1 << QList<int> {1000};
    QTest::newRow("two thousand and three") << 2003 << -1 << QList<int> {1000, 2001};
    QTest::newRow("after its wrap space") << 3000 << 40 << QList<int> {40, 1041, 2042};
}

// A placeholder stands for a passage of any length, and a word without a place to break costs its
// layout the square of its length.
void TestTextRun::longPlaceholderBreaksAfterEveryThousandCharacters()
{
    QFETCH(int, display);
    QFETCH(int, wrap);
    QFETCH(QList<int>, spaces);
    QString text(display, QLatin1Char('*'));
    if (wrap >= 0)
        text[wrap] = QLatin1Char(' ');
    TextRun::breakLongPlaceholder(text);
    QList<int> found;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' '))
            found << i;
    }
    QCOMPARE(found, spaces);
    // Put in place again, it stays as it is.
    QString again = text;
    TextRun::breakLongPlaceholder(again);
    QCOMPARE(again, text);
}

void TestTextRun::refreshLaysPlaceholdersOutAgain()
{
    QTextEdit editor;
    editor.resize(600, 400);
    Fixture f(&editor);
    f.document->attachToEditor(&editor);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The placeholder takes 10-70 after the ten characters abcd abcd , so 10 and 69 are its first
    // and last characters.
    f.build.plain(QStringLiteral("abcd abcd ")).placeholder(1, 60, 60).plain(QStringLiteral(" end"));
    for (int width : {600, 250, 180}) {
        editor.resize(width, 400);
        QCoreApplication::processEvents();
        // A fresh encryptor for each width locks runs over the text as the previous refresh left
        // it.
        TextEncryptor encryptor;
        QVERIFY(encryptor.lockRuns(f.document.get()));
        QTextCursor cursor(f.document->textDocument);
        encryptor.runs->refreshPlaceholders(cursor);
        encryptor.unlockRuns();
        const QString text = f.document->textDocument->toPlainText().mid(10, 60);
        QCOMPARE(text.size(), 60);
        QVERIFY(text.count(QLatin1Char(' ')) <= 1);
        const int space = text.indexOf(QLatin1Char(' '));
        // spans is true when the placeholder's first and last characters lie on different lines.
        const bool spans = lineOf(f.document->textDocument, 10) != lineOf(f.document->textDocument, 69);
        if (space != -1)
            QVERIFY(lineOf(f.document->textDocument, 10 + space + 1)
                    > lineOf(f.document->textDocument, 10 + space));
        // At 600 pixels a space must appear exactly when the placeholder spans lines; narrower
        // widths only check that any space ends a line.
        if (width == 600)
            QCOMPARE(spans, space != -1);
    }
    // Three refreshes at different widths must leave the text after the placeholder in place.
    QCOMPARE(f.document->textDocument->toPlainText().right(4), QStringLiteral(" end"));
}

void TestTextRun::refreshNeverSwallowsTextAfterAPlaceholder()
{
    // A placeholder fragment longer than its display as the last run: only display characters
    // are the placeholder's.
    Fixture f;
    // After ab, a 9-character placeholder fragment with display 5 becomes the last run, 2-11.
    f.build.plain(QStringLiteral("ab")).placeholder(1, 9, 5);
    QVERIFY(f.lock());
    QCOMPARE(describeRuns(f.runs()), (QStringList {QStringLiteral("0-2:1"), QStringLiteral("2-11:2")}));
    QTextCursor cursor(f.document->textDocument);
    f.runs()->refreshPlaceholders(cursor);
    // The document still holds all 11 characters, 2 plain and 9 from the fragment, after the
    // refresh.
    QCOMPARE(f.document->textDocument->toPlainText().size(), 11);
}

void TestTextRun::destroyingTheFirstRunDeletesALongList()
{
    auto first = makeRun(0, 1, 1);
    TextRun *last = first.get();
    for (int i = 1; i < 200000; ++i) {
        // Runs are linked through next directly, without append, alternating states 2 and 1 with
        // item ids, so no merging shortens the chain of 200000.
        auto run = makeRun(i, i + 1, i % 2 ? 2 : 1, i, 1);
        last->next = run.release();
        last = last->next;
    }
    first.reset(); // iterative: no stack exhaustion; the leak checker sees every run freed
}

// QTEST_MAIN provides the QApplication that the QTextEdit tests need and runs each private slot.
QTEST_MAIN(TestTextRun)
#include "tst_textrun.moc"
