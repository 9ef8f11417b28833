#include "../editor/commandfixture.h"
#include "apptestutil.h"
#include "finddialog.h"
#include "settingsstore.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>

using namespace apptest;

namespace {

QAction *entry(MainWindow &window, const QString &menu, const QString &text)
{
    for (QAction *bar : window.menuBar()->actions()) {
        if (!bar->menu() || bar->text() != menu)
            continue;
        for (QAction *action : bar->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    qWarning("no entry %s", qPrintable(text));
    return nullptr;
}

void undo(MainWindow &window)
{
    entry(window, QStringLiteral("&Edit"), QStringLiteral("&Undo"))->trigger();
}

void redo(MainWindow &window)
{
    entry(window, QStringLiteral("&Edit"), QStringLiteral("&Redo"))->trigger();
}

} // namespace

class TestEditingKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;

private slots:
    void initTestCase() { configureSettingsStore(QDir::tempPath()); }
    void init()
    {
        renewSeams(boxes, choosers);
        QGuiApplication::clipboard()->clear();
    }

    void undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace_data();
    void undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace();
};

void TestEditingKeys::undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("caret"); // where the key leaves the caret, twice pressed
    QTest::addColumn<bool>("undoKey"); // Ctrl+Z, not Edit > Undo
    // "abcdefgh" and "ij": two Delete presses after "c", then a caret key pressed twice, the
    // second press finding the caret where the key moves it already.
    QTest::newRow("end twice") << false << int(Qt::Key_End) << 0 << 6 << false;
    QTest::newRow("ctrl+end twice") << false << int(Qt::Key_End) << int(Qt::ControlModifier) << 9 << false;
    QTest::newRow("down twice") << false << int(Qt::Key_Down) << 0 << 9 << false;
    QTest::newRow("page down twice") << false << int(Qt::Key_PageDown) << 0 << 9 << false;
    QTest::newRow("after a paste over a selection, down twice") << true << int(Qt::Key_Down) << 0 << 9 << false;
    QTest::newRow("after a paste over a selection, end twice") << true << int(Qt::Key_End) << 0 << 6 << false;
    // A key press that reaches the editor (Ctrl of Ctrl+Z) ends what a caret key began.
    QTest::newRow("end twice, then the undo key") << false << int(Qt::Key_End) << 0 << 6 << true;
}

// A caret key that leaves the caret where it stands must leave nothing behind for the next caret
// move: that move was undo's own, and the undo step lost its place in the text to it, putting the
// second character back at the caret.
void TestEditingKeys::undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace()
{
    QFETCH(bool, paste);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, caret);
    QFETCH(bool, undoKey);
    auto window = laterStart();
    NibEdit &edit = window->editor;
    typeText(*window, QStringLiteral("abcdefgh"));
    QTest::keyClick(&edit, Qt::Key_Return);
    typeText(*window, QStringLiteral("ij"));
    if (paste) {
        QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
        select(*window, 1, 3);
        QTest::keySequence(&edit, QKeySequence::Paste);
    } else {
        // Through the editor's own selection call.
        select(*window, 3, 3);
    }
    const QString before = edit.toPlainText();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Delete);
    const QString deleted = edit.toPlainText();
    QCOMPARE(deleted, QString(before).remove(3, 2));
    QTest::keyClick(&edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit.textCursor().position(), caret);
    QTest::keyClick(&edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit.textCursor().position(), caret);
    if (undoKey)
        QTest::keySequence(&edit, QKeySequence::Undo);
    else
        undo(*window);
    QCOMPARE(edit.toPlainText(), before);
    QCOMPARE(edit.textCursor().position(), 3);
    redo(*window);
    QCOMPARE(edit.toPlainText(), deleted);
    undo(*window);
    QCOMPARE(edit.toPlainText(), before);
}

QTEST_MAIN(TestEditingKeys)
#include "tst_editingkeys.moc"
