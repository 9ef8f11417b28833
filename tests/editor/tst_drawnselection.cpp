#include "commandcharformat.h"
#include "commandfixture.h"
#include "textsnapshot.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextList>
#include <QtTest>

#include <functional>

// A selection too long to paint into the text is drawn over it: the text keeps its formats, what
// is in view shows the highlight colours, and every edit over it ends as it does over a painted
// one. The text an edit removes is kept for undo and comes back exactly.
class TestDrawnSelection : public QObject
{
    Q_OBJECT

private slots:
    void init() { QApplication::clipboard()->clear(); }

    void selectAllIsDrawnOverTheText();
    void theDrawingFollowsTheView();
    void editsEndAsOverAPaintedSelection_data();
    void editsEndAsOverAPaintedSelection();
    void removedTextComesBackExactly_data();
    void removedTextComesBackExactly();
    void undoOfReplacedParagraphsRestoresTheirFormats();
};

namespace {

const QRgb plainHighlighted = 0xd3d3d3;
const QRgb markedHighlighted = 0x808080;

// The drawn spans as "from-to:colour", in order.
QStringList drawn(const NibEdit &edit)
{
    QStringList spans;
    for (const QTextEdit::ExtraSelection &span : edit.extraSelections()) {
        spans << QStringLiteral("%1-%2:%3")
                     .arg(span.cursor.selectionStart())
                     .arg(span.cursor.selectionEnd())
                     .arg(span.format.background().color().rgb() & 0xffffff, 6, 16, QLatin1Char('0'));
    }
    return spans;
}

QString spanText(int from, int to, QRgb colour)
{
    return QStringLiteral("%1-%2:%3").arg(from).arg(to).arg(colour, 6, 16, QLatin1Char('0'));
}

void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// One step of the selection's moving end, Shift held as the user holds it.
void shiftStep(QWidget &edit, Qt::Key key)
{
    QTest::keyPress(&edit, Qt::Key_Shift);
    QTest::keyClick(&edit, key, Qt::ShiftModifier);
    QTest::keyRelease(&edit, Qt::Key_Shift);
}

// Everything a paragraph keeps: its alignment, indent and character format, then its text in
// runs of one format.
QString describeDocument(const QTextDocument *document)
{
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString out = QStringLiteral("[a%1 i%2 %3%4]")
                          .arg(int(block.blockFormat().alignment()))
                          .arg(block.blockFormat().indent())
                          .arg(CommandFixture::describe(block.charFormat()))
                          .arg(block.textList() ? QStringLiteral(" list") : QString());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out += it.fragment().text() + CommandFixture::describe(it.fragment().charFormat());
        blocks << out;
    }
    return blocks.join(QLatin1Char('|'));
}

} // namespace

void TestDrawnSelection::selectAllIsDrawnOverTheText()
{
    CommandFixture f;
    f.plain("ab").marked("SECRET").plain("cd").paragraph().plain("ef");
    NibEdit &edit = f.show();
    edit.nibCursor.paintLimit = 5;
    const QString unselected = f.snapshot();
    edit.selectAll();
    QCOMPARE(f.selection(), (SelectionRange {0, 13}));
    QVERIFY(edit.nibCursor.overlaid);
    QCOMPARE(f.snapshot(), unselected);
    // The paragraph end is drawn with the text before it, as the toolkit draws a selected one.
    QCOMPARE(drawn(edit), QStringList({spanText(0, 2, plainHighlighted), spanText(2, 8, markedHighlighted),
                                       spanText(8, 11, plainHighlighted), spanText(11, 13, plainHighlighted)}));

    // Shift+Left takes one character off and stays drawn.
    shiftStep(edit, Qt::Key_Left);
    QCOMPARE(f.selection(), (SelectionRange {0, 12}));
    QCOMPARE(f.snapshot(), unselected);
    QCOMPARE(drawn(edit).last(), spanText(11, 12, plainHighlighted));

    // Copy takes the text without any highlight colour.
    QVERIFY(QMetaObject::invokeMethod(&edit, "editCopy", Qt::DirectConnection));
    const QString html = QApplication::clipboard()->mimeData()->html();
    QVERIFY(html.contains(QStringLiteral("SECRET")));
    QVERIFY(!html.contains(QStringLiteral("#d3d3d3"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("#808080"), Qt::CaseInsensitive));

    // A click collapses the selection and the drawing goes.
    f.caret(1);
    QVERIFY(!edit.nibCursor.overlaid);
    QVERIFY(drawn(edit).isEmpty());
    QCOMPARE(f.snapshot(), unselected);

    // Under the limit the selection is painted into the text as before.
    edit.nibCursor.paintLimit = 1000;
    edit.selectAll();
    QVERIFY(!edit.nibCursor.overlaid);
    QVERIFY(drawn(edit).isEmpty());
    QVERIFY(f.snapshot() != unselected);
}

void TestDrawnSelection::theDrawingFollowsTheView()
{
    CommandFixture f;
    for (int i = 0; i < 200; ++i)
        f.plain(QStringLiteral("line %1").arg(i)).paragraph();
    f.marked("last");
    NibEdit &edit = f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.nibCursor.paintLimit = 0;
    f.select(0, edit.document()->characterCount() - 1);
    auto covers = [&edit](int p) {
        for (const QTextEdit::ExtraSelection &span : edit.extraSelections()) {
            if (span.cursor.selectionStart() <= p && p < span.cursor.selectionEnd())
                return true;
        }
        return false;
    };
    auto inView = [&edit](const QPoint &point) { return edit.cursorForPosition(point).position(); };
    for (const int value : {0, edit.verticalScrollBar()->maximum() / 2, edit.verticalScrollBar()->maximum()}) {
        edit.verticalScrollBar()->setValue(value);
        const QRect area = edit.viewport()->rect();
        const int first = inView(area.topLeft());
        const int last = std::min(inView(QPoint(0, area.bottom())), edit.nibCursor.position - 1);
        QVERIFY2(covers(first) && covers(last), qPrintable(QStringLiteral("scrolled to %1").arg(value)));
        // Only what is in view is drawn: a few dozen lines, not the whole text.
        QVERIFY(edit.extraSelections().size() < 100);
        for (const QTextEdit::ExtraSelection &span : edit.extraSelections())
            QVERIFY(span.cursor.selectionEnd() >= first && span.cursor.selectionStart() <= last + 20);
    }
    // The marked word at the end is drawn in the marked highlight colour.
    QCOMPARE(drawn(edit).last().section(QLatin1Char(':'), 1), QStringLiteral("808080"));

    // Select All leaves the view where it is, drawn or painted.
    for (const int limit : {0, 1000000}) {
        f.caret(0);
        edit.nibCursor.paintLimit = limit;
        const int middle = edit.verticalScrollBar()->maximum() / 2;
        edit.verticalScrollBar()->setValue(middle);
        edit.selectAll();
        QCOMPARE(f.selection(), (SelectionRange {0, edit.document()->characterCount() - 1}));
        QCOMPARE(edit.verticalScrollBar()->value(), middle);
    }
}

void TestDrawnSelection::editsEndAsOverAPaintedSelection_data()
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"type", "backspace", "delete", "cut", "paste", "bold", "shrink and type"})
        QTest::newRow(road) << QString::fromLatin1(road);
}

void TestDrawnSelection::editsEndAsOverAPaintedSelection()
{
    QFETCH(QString, road);
    // The same edit over the same selection, painted and drawn; the results, their undo and redo
    // must not differ.
    struct Outcome
    {
        QString edited, undone, redone;
        SelectionRange afterEdit, afterUndo;
        bool invoked = true;
    };
    auto run = [&road](int paintLimit) {
        CommandFixture f;
        f.plain("ab").marked("SECRET").plain("cd", true).paragraph().plain("ef").placeholder(1, 5).plain("gh");
        NibEdit &edit = f.show();
        edit.nibCursor.paintLimit = paintLimit;
        Outcome out;
        // Cut moves no placeholder to the clipboard, and formatting passes placeholders by: for
        // those, a selection without one.
        const bool withoutPlaceholder = road == QLatin1String("cut") || road == QLatin1String("bold");
        f.select(withoutPlaceholder ? 11 : 18, 1);
        if (road == QLatin1String("type")) {
            sendKey(&edit, Qt::Key_X, {}, QStringLiteral("x"));
        } else if (road == QLatin1String("backspace")) {
            sendKey(&edit, Qt::Key_Backspace, {});
        } else if (road == QLatin1String("delete")) {
            sendKey(&edit, Qt::Key_Delete, {});
        } else if (road == QLatin1String("cut")) {
            out.invoked = QMetaObject::invokeMethod(&edit, "editCut", Qt::DirectConnection);
        } else if (road == QLatin1String("paste")) {
            auto *data = new QMimeData;
            data->setHtml(QStringLiteral("<i>pasted</i>"));
            QApplication::clipboard()->setMimeData(data);
            out.invoked = QMetaObject::invokeMethod(&edit, "editPaste", Qt::DirectConnection);
        } else if (road == QLatin1String("bold")) {
            auto *bold = new QTextCharFormat(edit.currentCharFormat());
            bold->setFontWeight(QFont::Bold);
            edit.pushCommand(new CommandCharFormat(&edit, bold, false));
        } else {
            shiftStep(edit, Qt::Key_Right);
            sendKey(&edit, Qt::Key_X, {}, QStringLiteral("x"));
        }
        out.afterEdit = f.selection();
        f.caret(0);
        out.edited = f.snapshot();
        edit.undoStack.undo();
        out.afterUndo = f.selection();
        f.caret(0);
        out.undone = f.snapshot();
        edit.undoStack.redo();
        f.caret(0);
        out.redone = f.snapshot();
        return out;
    };
    const Outcome painted = run(1000000);
    const Outcome drawnOver = run(0);
    QVERIFY(painted.invoked && drawnOver.invoked);
    QVERIFY(drawnOver.edited != drawnOver.undone);
    QCOMPARE(drawnOver.edited, painted.edited);
    QCOMPARE(drawnOver.afterEdit, painted.afterEdit);
    QCOMPARE(drawnOver.undone, painted.undone);
    QCOMPARE(drawnOver.afterUndo, painted.afterUndo);
    QCOMPARE(drawnOver.redone, painted.redone);
}

void TestDrawnSelection::removedTextComesBackExactly_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("asFragment");
    // "ab|SECRET|cd" centred, "" right-aligned, "ef" indented, "gh" in a list, "ij".
    QTest::newRow("inside one paragraph") << 1 << 5 << false;
    QTest::newRow("across a paragraph end") << 3 << 13 << false;
    QTest::newRow("a whole paragraph with its end") << 0 << 11 << false;
    QTest::newRow("an empty paragraph") << 11 << 12 << false;
    QTest::newRow("from the start over the empty paragraph") << 0 << 13 << false;
    QTest::newRow("up to the list") << 12 << 15 << true;
    QTest::newRow("into the list") << 13 << 17 << true;
    QTest::newRow("everything") << 0 << 20 << true;
}

void TestDrawnSelection::removedTextComesBackExactly()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, asFragment);
    DocumentBuilder b;
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    b.cursor.setBlockFormat(centred);
    b.plain("ab").marked("SECRET").plain("cd", true);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    b.cursor.insertBlock(right, italic);
    QTextBlockFormat indented;
    indented.setIndent(2);
    b.cursor.insertBlock(indented);
    b.plain("ef");
    b.cursor.insertBlock(QTextBlockFormat());
    b.cursor.createList(QTextListFormat::ListDisc);
    b.plain("gh");
    b.cursor.insertBlock(QTextBlockFormat());
    b.plain("ij");
    QTextDocument *document = b.text;
    QCOMPARE(document->characterCount() - 1, 20);
    const QString original = describeDocument(document);

    const TextSnapshot kept(document, from, to);
    QCOMPARE(kept.keptAsFragment(), asFragment);
    QTextCursor c(document);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    kept.insert(c);
    if (!asFragment) {
        QCOMPARE(describeDocument(document), original);
        QCOMPARE(c.position(), to);
    } else {
        // A fragment carries the text whole; the editor's undo mends its paragraph quirks.
        QCOMPARE(document->toPlainText().remove(QChar::ParagraphSeparator).remove(QLatin1Char('\n')),
                 QStringLiteral("abSECRETcdefghij"));
    }
}

void TestDrawnSelection::undoOfReplacedParagraphsRestoresTheirFormats()
{
    CommandFixture f;
    f.plain("ab").paragraph().plain("cd").paragraph().plain("ef");
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCursor(f.document->textDocument->findBlockByNumber(1)).setBlockFormat(centred);
    NibEdit &edit = f.show();
    const QString before = describeDocument(edit.document());
    // The centred paragraph and its end, typed over: "ab|xef".
    f.select(3, 6);
    sendKey(&edit, Qt::Key_X, {}, QStringLiteral("x"));
    QCOMPARE(f.text(), QStringLiteral("ab\nxef"));
    edit.undoStack.undo();
    f.caret(0);
    QCOMPARE(describeDocument(edit.document()), before);
}

QTEST_MAIN(TestDrawnSelection)
#include "tst_drawnselection.moc"
