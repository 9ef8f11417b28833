/*
 * Widget tests for FindDialog working over a shown editor from CommandFixture. They cover stepping
 * through occurrences with wrap-around, case matching, taking the find text from the selection and
 * switching between find and replace modes. They also cover single and full replacement with their
 * undo steps, refusing to replace inside a placeholder, and where and how big the dialog appears.
 * FindFixture creates the dialog over the editor with a separate top-level widget as parent and
 * drives it by button text and key clicks, so the dialog reacts as it would to user input. init
 * clears QSettings and the static FindDialog::searchFrom before each test, so no stored position,
 * size or search start carries over.
 */
#include "../editor/commandfixture.h"
#include "finddialog.h"
#include "messageboxrecorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

// The dialog over a shown editor, with a stand-in for the main window as its parent.
class FindFixture
{
public:
    // The window is moved before the dialog exists, so placement checks measure from its final
    // position. The first QLineEdit found is taken as the find field and the second as the replace
    // field, and QList::value gives nullptr where one is missing.
    explicit FindFixture(CommandFixture &editor, bool replace = true)
        : f(editor)
    {
        window.move(40, 30);
        dialog = std::make_unique<FindDialog>(f.edit.get(), replace, &window);
        const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
        findEdit = edits.value(0);
        replaceEdit = edits.value(1);
    }

    // Matches the text exactly, mnemonic ampersand included, as in &Find, and returns nullptr if
    // no button has it.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    QPushButton *closeButton() const
    {
        return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close);
    }
    QCheckBox *box(const QString &text) const
    {
        for (QCheckBox *b : dialog->findChildren<QCheckBox *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Typed, as the user does: the buttons follow.
    void type(QLineEdit *edit, const QString &text)
    {
        // Selecting everything first makes the typed keys replace the old text. An empty text is
        // produced by Backspace on that selection, since keyClicks with an empty string would send
        // nothing.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    void click(const QString &text) { button(text)->click(); }
    bool enabled(const QString &text) const { return button(text)->isEnabled(); }
    SelectionRange selection() const { return f.selection(); }

    CommandFixture &f;
    QWidget window;
    // Members are destroyed in reverse order, so the dialog is deleted before window, its parent,
    // and has already left window's children by then.
    std::unique_ptr<FindDialog> dialog;
    QLineEdit *findEdit = nullptr;
    QLineEdit *replaceEdit = nullptr;
};

class TestFindDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void findWalksOccurrencesAndWrapsOnce_data();
    void findWalksOccurrencesAndWrapsOnce();
    void matchCaseDecidesLetterCase_data();
    void matchCaseDecidesLetterCase();
    void selectionOverTwoParagraphsIsCutAtTheBreak();
    void openingWithoutSelectionKeepsFindTextAndFound();
    void setModeSwitchesTitleAndReplaceWidgets();
    void findIsDisabledWhileFindTextIsEmpty();
    void replaceWithEmptyTextDeletesTheSelection();
    void replaceAfterClickingAwayInsertsAtTheCaret();
    void replaceRefusesASelectionHoldingAPlaceholder();
    void replaceAllOneUndoStepPerReplacement_data();
    void replaceAllOneUndoStepPerReplacement();
    void replaceAllEndsAndLeavesPlaceholdersWhole_data();
    void replaceAllEndsAndLeavesPlaceholdersWhole();
    void replaceAllWithoutOccurrenceDisablesReplace();
    void placeAndSizeAreStoredByCloseOnly();
    void firstShowingIsSizedByTheChildren_data();
    void firstShowingIsSizedByTheChildren();
    void storedSizeIsUsedUnlessASideIsBelowOne_data();
    void storedSizeIsUsedUnlessASideIsBelowOne();
};

void TestFindDialog::initTestCase()
{
    // Fixed organisation and application names give QSettings one known store, which init clears
    // before every test.
    QCoreApplication::setOrganizationName(QStringLiteral("Brantwick"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
}

void TestFindDialog::init()
{
    // Resetting the static search start keeps the previous test's last search from deciding where
    // this one begins.
    QSettings().clear();
    FindDialog::searchFrom = -1;
}

void TestFindDialog::findWalksOccurrencesAndWrapsOnce_data()
{
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<int>>("starts");

    // "one two one two one": "one" at 0, 8 and 16.
    QTest::newRow("forward from the middle wraps to the start") << false << 10 << QList<int> {16, 0, 8, 16};
    // Backward from 10 the search meets 8 first, then 0, then wraps to 16 and back to 8.
    QTest::newRow("backward from the middle wraps to the end") << true << 10 << QList<int> {8, 0, 16, 8};
    QTest::newRow("forward from the start") << false << 0 << QList<int> {0, 8, 16, 0};
}

void TestFindDialog::findWalksOccurrencesAndWrapsOnce()
{
    QFETCH(bool, backward);
    QFETCH(int, caret);
    QFETCH(QList<int>, starts);
    CommandFixture f;
    f.plain("one two one two one");
    f.show();
    f.caret(caret);
    FindFixture d(f, false);
    d.type(d.findEdit, QStringLiteral("one"));
    d.box(QStringLiteral("Search Backward"))->setChecked(backward);
    for (int start : starts) {
        d.click(QStringLiteral("&Find"));
        // Each click selects the match itself, three characters from its start.
        QCOMPARE(d.selection(), (SelectionRange {start, start + 3}));
    }
}

void TestFindDialog::matchCaseDecidesLetterCase_data()
{
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("found");
    QTest::newRow("ignoring case") << false << true;
    QTest::newRow("matching case") << true << false;
}

void TestFindDialog::matchCaseDecidesLetterCase()
{
    QFETCH(bool, matchCase);
    QFETCH(bool, found);
    CommandFixture f;
    f.plain("a Word here");
    f.show();
    f.caret(0);
    FindFixture d(f);
    d.type(d.findEdit, QStringLiteral("word"));
    d.box(QStringLiteral("Match Case"))->setChecked(matchCase);
    d.click(QStringLiteral("&Find"));
    // Without a match the selection stays the empty caret at 0, and both replace buttons stay
    // disabled.
    QCOMPARE(d.selection(), (found ? SelectionRange {2, 6} : SelectionRange {0, 0}));
    QCOMPARE(d.enabled(QStringLiteral("&Replace")), found);
    QCOMPARE(d.enabled(QStringLiteral("Replace &All")), found);
}

void TestFindDialog::selectionOverTwoParagraphsIsCutAtTheBreak()
{
    CommandFixture f;
    f.plain("first line").paragraph().plain("second");
    f.show();
    // Positions 6-14 cover line, the paragraph break at 10 and sec, and only the part before the
    // break becomes the find text.
    f.select(6, 14);
    FindFixture d(f);
    QCOMPARE(d.findEdit->text(), QStringLiteral("line"));
    QVERIFY(d.enabled(QStringLiteral("&Replace")));
    QVERIFY(d.enabled(QStringLiteral("Replace &All")));
    // The editor's selection is still there and still shown.
    QCOMPARE(d.selection(), (SelectionRange {6, 14}));
}

void TestFindDialog::openingWithoutSelectionKeepsFindTextAndFound()
{
    CommandFixture f;
    f.plain("abc abc");
    f.show();
    f.select(0, 3);
    FindFixture d(f);
    QCOMPARE(d.findEdit->text(), QStringLiteral("abc"));
    // Moving the caret removes the selection, so setMode has none to take text from.
    f.caret(5);
    d.dialog->setMode(true);
    // With no selection, setMode(true) keeps the find text and the last hit, so Replace stays
    // enabled.
    QCOMPARE(d.findEdit->text(), QStringLiteral("abc"));
    QVERIFY(d.enabled(QStringLiteral("&Replace")));
    // Editing the texts never changes found.
    d.type(d.findEdit, QStringLiteral("zzz"));
    QVERIFY(d.enabled(QStringLiteral("&Replace")));
}

void TestFindDialog::setModeSwitchesTitleAndReplaceWidgets()
{
    CommandFixture f;
    f.plain("text");
    f.show();
    FindFixture d(f, false);
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Find"));
    // True when the replace field and both replace buttons all have the given visibility.
    const auto replaceWidgetsShown = [&d](bool shown) {
        return !d.replaceEdit->isHidden() == shown
            && !d.button(QStringLiteral("&Replace"))->isHidden() == shown
            && !d.button(QStringLiteral("Replace &All"))->isHidden() == shown;
    };
    QVERIFY(replaceWidgetsShown(false));
    d.dialog->setMode(true);
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Find and Replace"));
    QVERIFY(replaceWidgetsShown(true));
    d.dialog->setMode(false);
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Find"));
    QVERIFY(replaceWidgetsShown(false));
}

void TestFindDialog::findIsDisabledWhileFindTextIsEmpty()
{
    CommandFixture f;
    f.plain("text");
    f.show();
    FindFixture d(f);
    // With an empty find field neither Find nor Replace is enabled.
    QVERIFY(!d.enabled(QStringLiteral("&Find")));
    QVERIFY(!d.enabled(QStringLiteral("&Replace")));
    d.type(d.findEdit, QStringLiteral("x"));
    QVERIFY(d.enabled(QStringLiteral("&Find")));
    // An empty QString makes type erase the field with Backspace, which disables Find again.
    d.type(d.findEdit, QString());
    QVERIFY(!d.enabled(QStringLiteral("&Find")));
}

void TestFindDialog::replaceWithEmptyTextDeletesTheSelection()
{
    CommandFixture f;
    f.plain("one two one");
    f.show();
    f.caret(0);
    FindFixture d(f);
    d.type(d.findEdit, QStringLiteral("one"));
    d.click(QStringLiteral("&Find"));
    // With an empty replace field, the found 0-3 is deleted in one undoable step.
    d.click(QStringLiteral("&Replace"));
    QCOMPARE(f.text(), QStringLiteral(" two one"));
    QCOMPARE(f.edit->undoStack.count(), 1);
    // The search goes on from the caret.
    QCOMPARE(d.selection(), (SelectionRange {5, 8}));
}

void TestFindDialog::replaceAfterClickingAwayInsertsAtTheCaret()
{
    CommandFixture f;
    f.plain("one two");
    f.show();
    f.caret(0);
    FindFixture d(f);
    d.type(d.findEdit, QStringLiteral("two"));
    d.type(d.replaceEdit, QStringLiteral("X"));
    d.click(QStringLiteral("&Find"));
    QCOMPARE(d.selection(), (SelectionRange {4, 7}));
    // Moving the caret to 1 drops the found selection. Replace stays enabled and inserts the
    // replacement at the caret, giving oXne two.
    f.caret(1);
    QVERIFY(d.enabled(QStringLiteral("&Replace")));
    d.click(QStringLiteral("&Replace"));
    QCOMPARE(f.text(), QStringLiteral("oXne two"));
    QCOMPARE(f.edit->undoStack.count(), 1);
}

void TestFindDialog::replaceRefusesASelectionHoldingAPlaceholder()
{
    CommandFixture f;
    f.plain("ab").placeholder(1, 1).plain("cd");
    f.show();
    f.caret(0);
    FindFixture d(f);
    // The plain text holds no '*', so the only match is the one-character placeholder at 2.
    d.type(d.findEdit, QStringLiteral("*"));
    d.type(d.replaceEdit, QStringLiteral("x"));
    d.click(QStringLiteral("&Find"));
    // The one-character placeholder is the whole match: found, and selected whole.
    QCOMPARE(d.selection(), (SelectionRange {2, 3}));
    const QString before = f.snapshot();
    // Message boxes shown during the click are read back from the recorder.
    MessageBoxRecorder boxes;
    d.click(QStringLiteral("&Replace"));
    QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Information")});
    QCOMPARE(boxes.texts(),
             QStringList {QStringLiteral("It is not possible to replace text while it is encrypted.")});
    // The refusal leaves the document unchanged, pushes no undo step and keeps item 1 in the key
    // store.
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.edit->undoStack.count(), 0);
    QVERIFY(f.document->keyStore->findItem(1));
}

void TestFindDialog::replaceAllOneUndoStepPerReplacement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<QStringList>("undone"); // the text after each undo, the last step first

    // Forward, each a becomes aa in its own step. Undoing the second step gives aa a, and undoing
    // the first gives a a.
    QTest::newRow("a by aa") << "a a"
                             << "a"
                             << "aa" << false << QStringList {"aa a", "a a"};
    // Backward, the last replacement is the one at 0, so undoing it first gives a b b.
    QTest::newRow("backward from the end") << "a a a"
                                           << "a"
                                           << "b" << true << QStringList {"a b b", "a a b", "a a a"};
    // xaxa becomes xxa and then xx, so the first undo gives xxa.
    QTest::newRow("by nothing") << "xaxa"
                                << "a"
                                << "" << false << QStringList {"xxa", "xaxa"};
    // Text that a replacement inserted is never searched again, backwards either.
    QTest::newRow("backward never reads a replacement") << "aab"
                                                        << "ab"
                                                        << "b" << true << QStringList {"aab"};
}

void TestFindDialog::replaceAllOneUndoStepPerReplacement()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(bool, backward);
    QFETCH(QStringList, undone);
    CommandFixture f;
    f.plain(text);
    f.show();
    f.caret(0);
    FindFixture d(f);
    d.type(d.findEdit, find);
    d.type(d.replaceEdit, replacement);
    d.box(QStringLiteral("Search Backward"))->setChecked(backward);
    d.click(QStringLiteral("&Find"));
    d.click(QStringLiteral("Replace &All"));
    QString expected = text;
    // A forward QString::replace gives the expected text for every row, backward ones included.
    expected.replace(find, replacement);
    QCOMPARE(f.text(), expected);
    QCOMPARE(f.edit->undoStack.count(), undone.size());
    // After Replace All both replace buttons are disabled.
    QVERIFY(!d.enabled(QStringLiteral("&Replace")));
    QVERIFY(!d.enabled(QStringLiteral("Replace &All")));
    for (const QString &step : undone) {
        f.edit->undoStack.undo();
        QCOMPARE(f.text(), step);
    }
}

// Every placeholder's characters: all carry its id, lie together, as many as its display, all
// '*' but for at most one space.
static bool placeholdersWhole(const CommandFixture &f, int count, QString *why)
{
    QTextDocument *document = f.edit->document();
    // Ids run from 1 to count, in the order the test added the placeholders.
    for (int id = 1; id <= count; ++id) {
        const EncryptItem *item = f.document->keyStore->findItem(id);
        if (!item) {
            *why = QStringLiteral("item %1 gone").arg(id);
            return false;
        }
        QList<int> positions;
        QString text;
        // characterCount includes the final paragraph separator, so the last position is skipped.
        for (int p = 0; p < document->characterCount() - 1; ++p) {
            if (f.formatAt(p).intProperty(EncryptItemIdProperty) == id) {
                positions << p;
                text += document->characterAt(p);
            }
        }
        // Positions come in ascending order, so they are contiguous exactly when the span from
        // first to last equals their count minus one. An empty list then fails the display count
        // unless the display is zero.
        const bool together
            = positions.isEmpty() || positions.last() - positions.first() == positions.size() - 1;
        if (positions.size() != item->display || !together || text.count(QLatin1Char(' ')) > 1
            || text.count(QLatin1Char('*')) + text.count(QLatin1Char(' ')) != text.size()) {
            *why = QStringLiteral("placeholder %1 reads \"%2\"").arg(id).arg(text);
            return false;
        }
    }
    return true;
}

// The plain text after a pass that replaces non-overlapping occurrences, forwards or from the end.
static QString replacedPlain(QString text, const QString &find, const QString &by, bool backward, int *count)
{
    // Forward, every non-overlapping occurrence is counted and then replaced left to right by
    // QString::replace.
    if (!backward) {
        *count += static_cast<int>(text.count(find));
        return text.replace(find, by);
    }
    int from = static_cast<int>(text.size());
    // Backward, each search only accepts a match that ends at or before from, so no match overlaps
    // an earlier replacement and inserted text is never searched. For x*  with a space becoming
    // two spaces, from 3 finds 2, from drops to 2, no space lies before it, and count is 1.
    while (from >= find.size()) {
        const int at = static_cast<int>(text.lastIndexOf(find, from - find.size()));
        if (at < 0)
            break;
        text.replace(at, find.size(), by);
        ++*count;
        from = at;
    }
    return text;
}

void TestFindDialog::replaceAllEndsAndLeavesPlaceholdersWhole_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("backward");

    QTest::newRow("star by nothing") << "*"
                                     << "" << false;
    QTest::newRow("star by two") << "*"
                                 << "**" << false;
    QTest::newRow("star by two backward") << "*"
                                          << "**" << true;
    QTest::newRow("space by nothing") << " "
                                      << "" << false;
    QTest::newRow("space by two") << " "
                                  << "  " << false;
    QTest::newRow("space by two backward") << " "
                                           << "  " << true;
    QTest::newRow("space by nothing backward") << " "
                                               << "" << true;
    QTest::newRow("two stars by one") << "**"
                                      << "*" << false;
    QTest::newRow("star and space") << "* "
                                    << "x" << false;
    QTest::newRow("space and star backward") << " *"
                                             << "" << true;
}

void TestFindDialog::replaceAllEndsAndLeavesPlaceholdersWhole()
{
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(bool, backward);
    // Plain pieces around placeholders of every length up to one that wraps in a narrow editor.
    const QList<int> lengths {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 24, 90};
    // Each piece holds an x, a '*' and a space, so star and space finds also match plain text, and
    // the pieces check those replacements.
    const QString piece = QStringLiteral("x* ");
    CommandFixture f;
    f.plain(piece);
    int id = 0;
    // Ids are assigned 1 to 16 in the order of lengths, as placeholdersWhole expects.
    for (int n : lengths)
        f.placeholder(++id, n).plain(piece);
    f.show();
    // A narrow editor and a refresh let the longer placeholders take a wrap space.
    f.edit->resize(160, 300);
    f.edit->refreshPlaceholders();
    QVERIFY2(f.text().contains(QStringLiteral("* *")), "no placeholder wraps");
    f.caret(0);
    FindFixture d(f);
    d.type(d.findEdit, find);
    d.type(d.replaceEdit, replacement);
    d.box(QStringLiteral("Search Backward"))->setChecked(backward);
    d.click(QStringLiteral("&Find"));
    d.click(QStringLiteral("Replace &All"));

    QString why;
    QVERIFY2(placeholdersWhole(f, id, &why), qPrintable(why));
    int count = 0;
    const QString plain = replacedPlain(piece, find, replacement, backward, &count);
    // Each of the 17 plain pieces gets count replacements, one undo step each, and placeholder
    // characters add none.
    QCOMPARE(f.edit->undoStack.count(), count * (lengths.size() + 1));
    // What stands between the placeholders is each piece with its occurrences replaced.
    QString outside;
    for (int p = 0; p < f.edit->document()->characterCount() - 1; ++p) {
        if (f.formatAt(p).intProperty(EncryptItemIdProperty) == 0)
            outside += f.edit->document()->characterAt(p);
    }
    // Characters with no item id, read in order, must be the replaced piece repeated once per
    // piece.
    QCOMPARE(outside, plain.repeated(lengths.size() + 1));
}

void TestFindDialog::replaceAllWithoutOccurrenceDisablesReplace()
{
    CommandFixture f;
    f.plain("abc abc");
    f.show();
    f.select(0, 3);
    FindFixture d(f);
    // Opening with abc selected enables Replace All.
    QVERIFY(d.enabled(QStringLiteral("Replace &All")));
    d.type(d.findEdit, QStringLiteral("zz"));
    d.click(QStringLiteral("Replace &All"));
    QCOMPARE(f.text(), QStringLiteral("abc abc"));
    QCOMPARE(f.edit->undoStack.count(), 0);
    QVERIFY(!d.enabled(QStringLiteral("&Replace")));
    // A Replace All that finds nothing changes nothing, adds no undo step and disables both
    // replace buttons.
    QVERIFY(!d.enabled(QStringLiteral("Replace &All")));
}

void TestFindDialog::placeAndSizeAreStoredByCloseOnly()
{
    CommandFixture f;
    f.plain("text");
    f.show();
    FindFixture d(f);
    d.window.show();
    d.dialog->show();
    // The first showing places the dialog 200 pixels right of and below the window.
    QCOMPARE(d.dialog->pos(), d.window.pos() + QPoint(200, 200));

    // Esc stores nothing: the next showing is at the place the last Close stored.
    d.dialog->move(d.window.pos() + QPoint(10, 20));
    QTest::keyClick(d.dialog.get(), Qt::Key_Escape);
    QVERIFY(d.dialog->isHidden());
    QVERIFY(!QSettings().contains(QStringLiteral("FindDialog/Pos")));
    QVERIFY(!QSettings().contains(QStringLiteral("FindDialog/Size")));
    d.dialog->show();
    QCOMPARE(d.dialog->pos(), d.window.pos() + QPoint(200, 200));

    d.dialog->move(d.window.pos() + QPoint(30, 50));
    d.dialog->resize(433, 244);
    d.closeButton()->click();
    QVERIFY(d.dialog->isHidden());
    // The stored position is relative to the window, 30, 50, and not the point on screen.
    QCOMPARE(QSettings().value(QStringLiteral("FindDialog/Pos")).toPoint(), QPoint(30, 50));
    QCOMPARE(QSettings().value(QStringLiteral("FindDialog/Size")).toSize(), QSize(433, 244));
    // Close forgets the last hit.
    QVERIFY(!d.enabled(QStringLiteral("&Replace")));

    // Shown again, for the other menu entry too, it comes back where Close left it.
    d.dialog->setMode(false);
    d.dialog->show();
    QCOMPARE(d.dialog->pos(), d.window.pos() + QPoint(30, 50));
    QCOMPARE(d.dialog->size(), QSize(433, 244));
}

void TestFindDialog::firstShowingIsSizedByTheChildren_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("widthFactor");
    // In find mode the dialog starts twice as wide as its children, and in replace mode just as
    // wide.
    QTest::newRow("find mode twice as wide") << false << 2;
    QTest::newRow("replace mode as wide") << true << 1;
}

// Records the rectangle of the dialog's children as the dialog is about to be shown.
class ChildrenAtShow : public QObject
{
public:
    // Null until a Show event arrives, so isValid tells whether one did.
    QRect children;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            children = static_cast<QWidget *>(watched)->childrenRect();
        // Returning false lets the Show event reach the dialog as usual.
        return false;
    }
};

void TestFindDialog::firstShowingIsSizedByTheChildren()
{
    QFETCH(bool, replace);
    QFETCH(int, widthFactor);
    CommandFixture f;
    f.plain("text");
    f.show();
    FindFixture d(f, replace);
    ChildrenAtShow atShow;
    d.dialog->installEventFilter(&atShow);
    d.dialog->show();
    QVERIFY(atShow.children.isValid());
    // Never smaller than the layout allows.
    const QSize expected = QSize(atShow.children.width() * widthFactor, atShow.children.height() + 10)
                               .expandedTo(d.dialog->minimumSize());
    // The expected height is the children's plus 10 pixels, and the width is the children's times
    // the row's factor.
    QCOMPARE(d.dialog->size(), expected);
}

void TestFindDialog::storedSizeIsUsedUnlessASideIsBelowOne_data()
{
    // A stored size is used only when both sides are at least one; 0x0 and a negative width fall
    // back to the computed size.
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("used");
    QTest::newRow("valid") << QSize(421, 323) << true;
    QTest::newRow("nothing") << QSize(0, 0) << false;
    QTest::newRow("negative side") << QSize(-4, 300) << false;
}

void TestFindDialog::storedSizeIsUsedUnlessASideIsBelowOne()
{
    QFETCH(QSize, stored);
    QFETCH(bool, used);
    QSettings().setValue(QStringLiteral("FindDialog/Size"), stored);
    CommandFixture f;
    f.plain("text");
    f.show();
    // Both modes are shown with the same stored size, each from a fresh dialog over the same
    // editor.
    for (bool replace : {false, true}) {
        FindFixture d(f, replace);
        d.dialog->show();
        if (used) {
            QCOMPARE(d.dialog->size(), stored);
        } else {
            // Without a usable stored size, the only checks are a width of at least one and a
            // height above 10.
            QVERIFY(d.dialog->width() >= 1);
            QVERIFY(d.dialog->height() > 10);
        }
    }
}

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot, calling init
// before each.
QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
