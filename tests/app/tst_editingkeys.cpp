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

// Puts the document into the window's editor as the shell puts one it has read.
void hand(MainWindow &window, DocumentBuilder &builder)
{
    window.editor.clearDocument();
    window.setModified(false);
    window.editor.setDocumentWrapper(builder.take());
    window.editor.refreshPlaceholders();
    window.editor.setSelection({0, 0}, true);
}

// The text with the formats that matter (marking, item ids), paragraphs separated by '|'.
QString snapshot(const QTextDocument *document)
{
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString out;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out += it.fragment().text() + CommandFixture::describe(it.fragment().charFormat());
        blocks << out;
    }
    return blocks.join(QLatin1Char('|'));
}

// A key press and release carrying the given text, as a keyboard sends them.
void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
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

    void wordDeletionKeysDeleteAWordAsOneStep_data();
    void wordDeletionKeysDeleteAWordAsOneStep();
    void wordDeletionKeysOverASelectionDeleteIt_data();
    void wordDeletionKeysOverASelectionDeleteIt();
    void keyTextIsTypedUnlessItIsAControlCharacter_data();
    void keyTextIsTypedUnlessItIsAControlCharacter();
    void findTextTakenFromASelectionWithANoBreakSpaceMatches_data();
    void findTextTakenFromASelectionWithANoBreakSpaceMatches();
    void undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace_data();
    void undoAfterACaretKeyThatDidNotMovePutsTextBackInPlace();
};

void TestEditingKeys::wordDeletionKeysDeleteAWordAsOneStep_data()
{
    QTest::addColumn<QString>("before"); // '#' stands for a placeholder of `length` characters
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after"); // '#' for the placeholder left whole
    QTest::addColumn<int>("caretAfter");
    const int back = Qt::Key_Backspace;
    const int del = Qt::Key_Delete;
    QTest::newRow("ctrl+backspace after a word") << "one two three" << 0 << 13 << back << "one two " << 8;
    QTest::newRow("ctrl+backspace inside a word") << "one two three" << 0 << 10 << back << "one two ree" << 8;
    QTest::newRow("ctrl+backspace after a space") << "one two three" << 0 << 8 << back << "one three" << 4;
    QTest::newRow("ctrl+delete before a word") << "one two three" << 0 << 4 << del << "one three" << 4;
    QTest::newRow("ctrl+delete inside a word") << "one two three" << 0 << 5 << del << "one tthree" << 5;
    QTest::newRow("ctrl+backspace at a paragraph's start") << "one\ntwo" << 0 << 4 << back << "onetwo" << 3;
    QTest::newRow("ctrl+delete at a paragraph's end") << "one\ntwo" << 0 << 3 << del << "onetwo" << 3;
    QTest::newRow("ctrl+backspace after a placeholder and a space") << "ab # cd" << 6 << 10 << back << "ab cd" << 3;
    QTest::newRow("ctrl+delete before a placeholder") << "ab # cd" << 6 << 3 << del << "ab cd" << 3;
    QTest::newRow("ctrl+backspace after a word behind a placeholder") << "ab#cd" << 6 << 10 << back << "ab#" << 8;
    QTest::newRow("ctrl+delete before a word after a placeholder") << "ab#cd" << 6 << 0 << del << "#cd" << 0;
    QTest::newRow("ctrl+backspace after a word before a placeholder") << "ab#cd" << 6 << 2 << back << "#cd" << 0;
    QTest::newRow("ctrl+backspace after two placeholders") << "ab ## cd" << 4 << 11 << back << "ab  cd" << 3;
    // A long placeholder carries a space where its line wraps, where Ctrl+Left and Ctrl+Right stop:
    // the placeholder still goes whole.
    QTest::newRow("ctrl+delete before a wrapped placeholder") << "ab # cd" << 150 << 3 << del << "ab  cd" << 3;
    QTest::newRow("ctrl+backspace after a wrapped placeholder") << "ab # cd" << 150 << 154 << back << "ab cd" << 3;
}

// The word is the one Ctrl+Left and Ctrl+Right move over; a placeholder goes whole or not at all,
// and Edit > Undo gives back the text, the placeholder with its item id, and the caret.
void TestEditingKeys::wordDeletionKeysDeleteAWordAsOneStep()
{
    QFETCH(QString, before);
    QFETCH(int, length);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    auto window = laterStart();
    window->resize(500, 400);
    DocumentBuilder builder;
    int id = 0;
    const QStringList paragraphs = before.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            builder.paragraph();
        const QStringList pieces = paragraphs[p].split(QLatin1Char('#'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                builder.placeholder(++id, length);
            builder.plain(pieces[i]);
        }
    }
    hand(*window, builder);
    NibEdit &edit = window->editor;
    if (length > 100) // the long placeholder carries a space where the window wraps its line
        QVERIFY(edit.toPlainText().contains(QStringLiteral("* *")));
    edit.setSelection({caret, caret}, true);
    const QString shown = snapshot(edit.document());

    QTest::keyClick(&edit, Qt::Key(key), Qt::ControlModifier);
    QString exact = after;
    exact.replace(QLatin1Char('#'), QString(length, QLatin1Char('*')));
    QCOMPARE(edit.toPlainText(), exact);
    QCOMPARE(edit.textCursor().position(), caretAfter);
    QCOMPARE(edit.undoStack.count(), 1);

    undo(*window);
    QCOMPARE(snapshot(edit.document()), shown);
    QCOMPARE(edit.textCursor().position(), caret);
    QCOMPARE(edit.nibCursor.anchor, edit.nibCursor.position);
    redo(*window);
    QCOMPARE(edit.textCursor().position(), caretAfter);
    undo(*window);
    QCOMPARE(snapshot(edit.document()), shown);
}

void TestEditingKeys::wordDeletionKeysOverASelectionDeleteIt_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("ctrl+backspace") << int(Qt::Key_Backspace);
    QTest::newRow("ctrl+delete") << int(Qt::Key_Delete);
}

void TestEditingKeys::wordDeletionKeysOverASelectionDeleteIt()
{
    QFETCH(int, key);
    auto window = laterStart();
    typeText(*window, QStringLiteral("one two three"));
    NibEdit &edit = window->editor;
    const int steps = edit.undoStack.count();
    select(*window, 9, 5);
    QTest::keyClick(&edit, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(edit.toPlainText(), QStringLiteral("one three"));
    QCOMPARE(edit.undoStack.count(), steps + 1);
    undo(*window);
    QCOMPARE(edit.toPlainText(), QStringLiteral("one two three"));
    QCOMPARE(window->editor.selectionRange(), (SelectionRange {9, 5}));
}

void TestEditingKeys::keyTextIsTypedUnlessItIsAControlCharacter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::newRow("an emoji") << int(Qt::Key_unknown) << QStringLiteral("\U0001F600") << true;
    QTest::newRow("zero-width non-joiner") << int(Qt::Key_unknown) << QStringLiteral("\u200C") << true;
    QTest::newRow("zero-width joiner") << int(Qt::Key_unknown) << QStringLiteral("\u200D") << true;
    QTest::newRow("left-to-right mark") << int(Qt::Key_unknown) << QStringLiteral("\u200E") << true;
    QTest::newRow("right-to-left mark") << int(Qt::Key_unknown) << QStringLiteral("\u200F") << true;
    QTest::newRow("soft hyphen") << int(Qt::Key_unknown) << QStringLiteral("\u00AD") << true;
    QTest::newRow("private use") << int(Qt::Key_unknown) << QStringLiteral("\uE000") << true;
    QTest::newRow("private use beyond the first plane") << int(Qt::Key_unknown) << QStringLiteral("\U000F0001")
                                                        << true;
    // An X server names a character without a key of its own by its code point.
    QTest::newRow("an emoji as X sends it") << 0x1F600 << QStringLiteral("\U0001F600") << true;
    QTest::newRow("zero-width non-joiner as X sends it") << 0x200C << QStringLiteral("\u200C") << true;
    QTest::newRow("a letter with an emoji, compressed") << int(Qt::Key_A) << QStringLiteral("a\U0001F600") << true;
    QTest::newRow("escape") << int(Qt::Key_Escape) << QStringLiteral("\x1b") << false;
    QTest::newRow("a control character") << int(Qt::Key_unknown) << QStringLiteral("\x01") << false;
    QTest::newRow("next line, a control character") << int(Qt::Key_unknown) << QStringLiteral("\u0085") << false;
}

// A key's text is typed as an undo step, whatever its first UTF-16 unit; control characters never.
void TestEditingKeys::keyTextIsTypedUnlessItIsAControlCharacter()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, typed);
    auto window = laterStart();
    typeText(*window, QStringLiteral("ab"));
    NibEdit &edit = window->editor;
    const int steps = edit.undoStack.count();
    sendKey(&edit, key, Qt::NoModifier, text);
    QCOMPARE(edit.toPlainText(), typed ? QStringLiteral("ab") + text : QStringLiteral("ab"));
    QCOMPARE(edit.textCursor().position(), typed ? 2 + int(text.size()) : 2);
    if (!typed) {
        QCOMPARE(edit.undoStack.count(), steps);
        return;
    }
    // Typed after a word without a space between, it is part of that word's step.
    undo(*window);
    QCOMPARE(edit.toPlainText(), QString());
    redo(*window);
    QCOMPARE(edit.toPlainText(), QStringLiteral("ab") + text);
}

void TestEditingKeys::findTextTakenFromASelectionWithANoBreakSpaceMatches_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("steps"); // undo steps the button made
    const QString nbsp(QChar::Nbsp);
    QTest::newRow("find") << "&Find" << QString("10" + nbsp + "km, then 10" + nbsp + "km") << 0;
    QTest::newRow("replace") << "&Replace" << QString("ten km, then 10" + nbsp + "km") << 1;
    QTest::newRow("replace all") << "Replace &All" << QString("ten km, then ten km") << 2;
}

// The find text taken from the selection keeps its no-break space; the search reads the text's
// no-break spaces as spaces: both sides are compared alike.
void TestEditingKeys::findTextTakenFromASelectionWithANoBreakSpaceMatches()
{
    QFETCH(QString, button);
    QFETCH(QString, after);
    QFETCH(int, steps);
    const QString nbsp(QChar::Nbsp);
    const QString text = "10" + nbsp + "km, then 10" + nbsp + "km";
    auto window = laterStart();
    DocumentBuilder builder;
    builder.plain(text);
    hand(*window, builder);
    select(*window, 0, 5);
    window->editReplace();
    FindDialog *dialog = window->findDialog;
    QVERIFY(dialog);
    const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
    QCOMPARE(edits.value(0)->text(), QString("10" + nbsp + "km"));
    QTest::keyClicks(edits.value(1), QStringLiteral("ten km"));
    QPushButton *pressed = nullptr;
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->text() == button)
            pressed = candidate;
    }
    QVERIFY(pressed && pressed->isEnabled());
    pressed->click();
    QCOMPARE(window->editor.document()->toRawText(), after);
    QCOMPARE(window->editor.undoStack.count(), steps);
    // The next occurrence is found and selected (after Replace All there is none left).
    if (button != QLatin1String("Replace &All"))
        QCOMPARE(window->editor.selectionRange(), (SelectionRange {int(after.size()) - 5, int(after.size())}));
    while (window->editor.undoStack.canUndo())
        undo(*window);
    QCOMPARE(window->editor.document()->toRawText(), text);
}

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
