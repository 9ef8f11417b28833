// Text that takes the place of marked text, or goes in strictly inside a marked passage, is
// marked whatever road it takes (typed, replaced, pasted, dropped); it never looks like a
// placeholder; and undo and redo give back exactly the text, paragraphs and marks each step had.

#include "apptestutil.h"
#include "encryptitem.h"
#include "finddialog.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextList>

using namespace apptest;

namespace {

const QString password = QStringLiteral("mark words");
const QString marking = QStringLiteral("background-color:#ffe490");

QAction *action(MainWindow &window, const QString &text)
{
    for (QAction *candidate : window.findChildren<QAction *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    qWarning("no action %s", qPrintable(text));
    return nullptr;
}

void trigger(MainWindow &window, const QString &text)
{
    if (QAction *found = action(window, text))
        found->trigger();
}

void undo(MainWindow &window)
{
    trigger(window, QStringLiteral("&Undo"));
}

void redo(MainWindow &window)
{
    trigger(window, QStringLiteral("&Redo"));
}

// Marks [from, to) with Format > Encryption, as the user does.
void mark(MainWindow &window, int from, int to)
{
    select(window, from, to);
    window.actionEncryption->trigger();
    caret(window, 0);
}

// Text typed into a new document, with the given spans marked; the undo history starts after it.
void start(MainWindow &window, const QString &text, const QList<QPair<int, int>> &marked)
{
    typeText(window, text);
    for (const auto &[from, to] : marked)
        mark(window, from, to);
    window.setModified(false);
    caret(window, 0);
}

void paste(MainWindow &window, const QString &plain, const QString &html)
{
    auto *data = new QMimeData;
    if (!plain.isNull())
        data->setText(plain);
    if (!html.isNull())
        data->setHtml(html);
    QApplication::clipboard()->setMimeData(data);
    trigger(window, QStringLiteral("&Paste"));
}

QPoint pointOf(NibEdit &editor, int p)
{
    QTextCursor at(editor.document());
    at.setPosition(p);
    return editor.cursorRect(at).center() + QPoint(1, 0);
}

void drop(MainWindow &window, int p, const QString &plain, const QString &html)
{
    QMimeData data;
    if (!plain.isNull())
        data.setText(plain);
    if (!html.isNull())
        data.setHtml(html);
    NibEdit &editor = window.editor;
    const QPoint point = pointOf(editor, p);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent dropped(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &dropped);
}

// Every property of a format, highlight colours read as the colours they stand for, and white
// backgrounds as none: both are unmarked text.
QString describe(QTextFormat format)
{
    if (format.isCharFormat()) {
        QTextCharFormat chars = format.toCharFormat();
        NibCursor::takeOutHighlight(chars);
        format = chars;
    }
    QStringList out;
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() == QTextFormat::ObjectIndex)
            continue;
        QString value;
        if (it.value().typeId() == QMetaType::QBrush) {
            const QBrush brush = it.value().value<QBrush>();
            const QRgb rgb = brush.color().rgb() & 0xffffff;
            if (brush.style() == Qt::NoBrush || (it.key() == QTextFormat::BackgroundBrush && rgb == 0xffffff))
                continue;
            value = QString::number(rgb, 16);
        } else if (it.value().typeId() == QMetaType::QStringList) {
            value = it.value().toStringList().join(QLatin1Char(','));
        } else {
            value = it.value().toString();
        }
        out << QStringLiteral("%1=%2").arg(it.key(), 0, 16).arg(value);
    }
    return QLatin1Char('{') + out.join(QLatin1Char(' ')) + QLatin1Char('}');
}

// The document as the file would keep it and the user sees it: per paragraph its list, formats
// and runs of text with their formats. Without separators, the formats of the paragraph breaks
// (which the selection's highlight paints as unmarked) are left out.
QString looks(const QTextDocument *document, bool separators = true)
{
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString out = QStringLiteral("[list %1 %2 %3]")
                          .arg(block.textList() ? int(block.textList()->format().style()) : 0)
                          .arg(describe(block.blockFormat()),
                               separators ? describe(block.charFormat()) : QString());
        QString last;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            // Runs alike in all they describe read as one.
            const QString description = describe(it.fragment().charFormat());
            if (description == last)
                out.chop(description.size());
            out += it.fragment().text() + description;
            last = description;
        }
        blocks << out;
    }
    return blocks.join(QLatin1Char('\n'));
}

// Opens Edit > Find And Replace with both texts typed in, as the user does.
FindDialog *findDialog(MainWindow &window, const QString &found, const QString &replacement)
{
    trigger(window, QStringLiteral("Find And &Replace"));
    FindDialog *dialog = window.findDialog;
    if (!dialog)
        return nullptr;
    const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
    edits.value(0)->selectAll();
    QTest::keyClicks(edits.value(0), found);
    edits.value(1)->selectAll();
    QTest::keyClicks(edits.value(1), replacement);
    return dialog;
}

QPushButton *button(FindDialog *dialog, const QString &text)
{
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    qWarning("no button %s", qPrintable(text));
    return nullptr;
}

bool hasPlaceholderLook(const QTextCharFormat &format)
{
    return format.intProperty(EncryptItemIdProperty) != 0
        || format.fontFamilies().toStringList().contains(QStringLiteral("Courier New"))
        || (format.hasProperty(QTextFormat::ForegroundBrush)
            && (format.foreground().color().rgb() & 0xffffff) == 0x262626);
}

QTextCharFormat formatAt(const QTextDocument *document, int p)
{
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    cursor.setPosition(p);
    cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

// Undo and redo from the current state give back `before` and the current look, twice over.
void checkUndoRedo(MainWindow &window, const QString &before)
{
    const QString after = looks(window.editor.document());
    for (int round = 0; round < 2; ++round) {
        undo(window);
        QCOMPARE(looks(window.editor.document()), before);
        redo(window);
        QCOMPARE(looks(window.editor.document()), after);
    }
}

} // namespace

class TestEditingMarks : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
    }

    void init()
    {
        QSettings().clear();
        boxes->clear();
        QApplication::clipboard()->clear();
        FindDialog::searchFrom = -1;
    }

    void textTakingAMarkedSelectionsPlaceIsMarked_data();
    void textTakingAMarkedSelectionsPlaceIsMarked();
    void replaceWithNothingSelectedMarksTextInsideAPassage_data();
    void replaceWithNothingSelectedMarksTextInsideAPassage();
    void pasteUndoesAndRedoesExactlyWhateverParagraphItLandsIn_data();
    void pasteUndoesAndRedoesExactlyWhateverParagraphItLandsIn();
    void textReplacingAPlaceholderNeverLooksLikeOne_data();
    void textReplacingAPlaceholderNeverLooksLikeOne();
    void redoGivesBackTheMarksEachStepMade();
    void textPastedInsideAPassageJoinsIt_data();
    void textPastedInsideAPassageJoinsIt();
};

void TestEditingMarks::textTakingAMarkedSelectionsPlaceIsMarked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("markFrom");
    QTest::addColumn<int>("markTo");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("found"); // replaced in the find dialog; typed over when empty
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("marks");
    // "pw: " and a marked "hunter2", then " ok".
    QTest::newRow("typed over ' hunter2' rightwards") << "pw: hunter2 ok" << 4 << 11 << 3 << 11 << QString()
                                                      << "newpass" << "pw:newpass ok" << "---YYYYYYY---";
    QTest::newRow("typed over ' hunter2' leftwards") << "pw: hunter2 ok" << 4 << 11 << 11 << 3 << QString()
                                                     << "newpass" << "pw:newpass ok" << "---YYYYYYY---";
    QTest::newRow("typed over 'hunter2 ' rightwards") << "pw: hunter2 ok" << 4 << 11 << 4 << 12 << QString()
                                                      << "newpass" << "pw: newpassok" << "----YYYYYYY--";
    QTest::newRow("typed over 'hunter2 ' leftwards") << "pw: hunter2 ok" << 4 << 11 << 12 << 4 << QString()
                                                     << "newpass" << "pw: newpassok" << "----YYYYYYY--";
    QTest::newRow("replaced by the find dialog") << "pw:hunter2 ok" << 3 << 10 << 0 << 0 << "pw:hunter2"
                                                 << "pw:newsecret9" << "pw:newsecret9 ok"
                                                 << "YYYYYYYYYYYYY---";
}

void TestEditingMarks::textTakingAMarkedSelectionsPlaceIsMarked()
{
    QFETCH(QString, text);
    QFETCH(int, markFrom);
    QFETCH(int, markTo);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, found);
    QFETCH(QString, replacement);
    QFETCH(QString, after);
    QFETCH(QString, marks);
    auto window = laterStart();
    start(*window, text, {{markFrom, markTo}});
    const QString before = looks(window->editor.document());
    if (found.isEmpty()) {
        select(*window, anchor, position);
        typeText(*window, replacement);
    } else {
        FindDialog *dialog = findDialog(*window, found, replacement);
        QVERIFY(dialog);
        button(dialog, QStringLiteral("&Find"))->click();
        button(dialog, QStringLiteral("&Replace"))->click();
    }
    QCOMPARE(window->editor.toPlainText(), after);
    QCOMPARE(markings(window->editor.document()), marks);
    if (found.isEmpty()) {
        // One step for the first letter, one for the rest.
        undo(*window);
    }
    undo(*window);
    QCOMPARE(looks(window->editor.document()), before);
    redo(*window);
    if (found.isEmpty())
        redo(*window);
    QCOMPARE(window->editor.toPlainText(), after);
    QCOMPARE(markings(window->editor.document()), marks);
}

void TestEditingMarks::replaceWithNothingSelectedMarksTextInsideAPassage_data()
{
    QTest::addColumn<int>("click");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("marks");
    // "ab " and a marked "SECRET", then " x"; "x" was found, then the user clicked elsewhere.
    QTest::newRow("strictly inside the passage") << 6 << "ab SECNEWRET x" << "---YYYYYYYYY--";
    QTest::newRow("at the passage's end, where typing marks") << 9 << "ab SECRETNEW x" << "---YYYYYYYYY--";
    QTest::newRow("at the passage's start, where typing does not") << 3 << "ab NEWSECRET x" << "------YYYYYY--";
    QTest::newRow("in unmarked text") << 1 << "aNEWb SECRET x" << "------YYYYYY--";
}

void TestEditingMarks::replaceWithNothingSelectedMarksTextInsideAPassage()
{
    QFETCH(int, click);
    QFETCH(QString, after);
    QFETCH(QString, marks);
    auto window = laterStart();
    start(*window, QStringLiteral("ab SECRET x"), {{3, 9}});
    const QString before = looks(window->editor.document());
    FindDialog *dialog = findDialog(*window, QStringLiteral("x"), QStringLiteral("NEW"));
    QVERIFY(dialog);
    button(dialog, QStringLiteral("&Find"))->click();
    QPushButton *replace = button(dialog, QStringLiteral("&Replace"));
    QCOMPARE(window->editor.nibCursor.selectionRange(), (SelectionRange {10, 11}));
    QTest::mouseClick(window->editor.viewport(), Qt::LeftButton, {}, pointOf(window->editor, click));
    QCOMPARE(window->editor.textCursor().position(), click);
    QCOMPARE(window->editor.nibCursor.anchor, window->editor.nibCursor.position);
    QVERIFY(replace->isEnabled());
    replace->click();
    QCOMPARE(window->editor.toPlainText(), after);
    QCOMPARE(markings(window->editor.document()), marks);
    checkUndoRedo(*window, before);
}

void TestEditingMarks::pasteUndoesAndRedoesExactlyWhateverParagraphItLandsIn_data()
{
    QTest::addColumn<QString>("item"); // the text of the one list item
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("after");
    const QString paragraphs = QStringLiteral("<p>l1</p><p>l2</p>");
    // A "k" is typed first, the caret put back before it.
    QTest::newRow("plain lines at a list item's end") << "z" << 1 << "l1\nl2" << QString() << "zl1\nl2k";
    QTest::newRow("html paragraphs at a list item's end") << "z" << 1 << QString() << paragraphs << "zl1\nl2k";
    QTest::newRow("plain lines at a list item's start") << "z" << 0 << "l1\nl2" << QString() << "l1\nl2kz";
    QTest::newRow("html paragraphs at a list item's start") << "z" << 0 << QString() << paragraphs << "l1\nl2kz";
    QTest::newRow("html paragraphs into an empty list item") << "" << 0 << QString() << paragraphs << "l1\nl2k";
    QTest::newRow("html paragraph into an empty list item")
        << "" << 0 << QString() << "<p style=\"margin-left:30px\">l1</p>" << "l1k";
    QTest::newRow("html list into a list item")
        << "zy" << 1 << QString() << "<ol><li>l1</li><li>l2</li></ol>" << QString();
}

void TestEditingMarks::pasteUndoesAndRedoesExactlyWhateverParagraphItLandsIn()
{
    QFETCH(QString, item);
    QFETCH(int, at);
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QString, after);
    auto window = laterStart();
    QTextCursor cursor(window->editor.document());
    cursor.insertText(item);
    cursor.createList(QTextListFormat::ListDisc);
    window->setModified(false);
    caret(*window, at);
    const QString first = looks(window->editor.document());
    // A step before the paste, which must still undo at its place afterwards.
    typeText(*window, QStringLiteral("k"));
    QTest::keyClick(&window->editor, Qt::Key_Left);
    const QString before = looks(window->editor.document());
    paste(*window, plain, html);
    if (!after.isNull())
        QCOMPARE(window->editor.toPlainText(), after);
    QVERIFY(looks(window->editor.document()) != before);
    checkUndoRedo(*window, before);
    undo(*window);
    undo(*window);
    QCOMPARE(looks(window->editor.document()), first);
}

void TestEditingMarks::textReplacingAPlaceholderNeverLooksLikeOne_data()
{
    QTest::addColumn<QString>("tail"); // the text behind the passage
    QTest::addColumn<bool>("pasted"); // plain text pasted behind the placeholder; else typed over all
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("marks");
    // Typed over an encrypted passage's place, the text is marked.
    QTest::newRow("typed over a placeholder and text") << " tail" << false << "new" << "YYY";
    QTest::newRow("typed over a placeholder alone") << QString() << false << "new" << "YYY";
    // Pasted behind one, it takes the format of what follows, as typed text does.
    QTest::newRow("pasted behind a placeholder") << " tail" << true << "******new tail" << "YYYYYY--------";
}

void TestEditingMarks::textReplacingAPlaceholderNeverLooksLikeOne()
{
    QFETCH(QString, tail);
    QFETCH(bool, pasted);
    QFETCH(QString, after);
    QFETCH(QString, marks);
    const QString path = folder.filePath(QStringLiteral("leading.vmr"));
    QFile::remove(path);
    QVERIFY(writeDocument(path, QString(), QStringLiteral("secret"), tail, password));
    auto window = laterStart();
    window->openFile(path);
    QCOMPARE(window->editor.toPlainText(), QStringLiteral("******") + tail);
    QVERIFY(hasPlaceholderLook(formatAt(window->editor.document(), 0)));
    const QString before = looks(window->editor.document());
    if (pasted) {
        caret(*window, 6);
        paste(*window, QStringLiteral("new"), QString());
    } else {
        trigger(*window, QStringLiteral("Select &All"));
        typeText(*window, QStringLiteral("new"));
    }
    QCOMPARE(window->editor.toPlainText(), after);
    const int from = static_cast<int>(after.indexOf(QLatin1String("new")));
    for (int p = from; p < from + 3; ++p) {
        const QTextCharFormat format = formatAt(window->editor.document(), p);
        QVERIFY2(!hasPlaceholderLook(format), qPrintable(describe(format)));
    }
    QCOMPARE(markings(window->editor.document()), marks);
    while (window->editor.undoStack.canUndo())
        undo(*window);
    QCOMPARE(looks(window->editor.document()), before);
    QCOMPARE(formatAt(window->editor.document(), 0).intProperty(EncryptItemIdProperty),
             formatAt(window->editor.document(), 5).intProperty(EncryptItemIdProperty));
}

void TestEditingMarks::redoGivesBackTheMarksEachStepMade()
{
    const auto looks = [](const QTextDocument *document) { return ::looks(document, false); };
    auto window = laterStart();
    QStringList states {looks(window->editor.document())};
    paste(*window, QString(), QStringLiteral("<span style=\"%1\">mango571\u00e9</span>").arg(marking));
    states << looks(window->editor.document());
    trigger(*window, QStringLiteral("Select &All"));
    QTest::keyClick(&window->editor, Qt::Key_Return);
    states << looks(window->editor.document());
    trigger(*window, QStringLiteral("Select &All"));
    typeText(*window, QStringLiteral("q"));
    states << looks(window->editor.document());
    typeText(*window, QStringLiteral("uill652kettle717"));
    states << looks(window->editor.document());
    QTest::keyClick(&window->editor, Qt::Key_Backspace);
    states << looks(window->editor.document());
    for (int step = states.size() - 2; step >= 0; --step) {
        undo(*window);
        QCOMPARE(looks(window->editor.document()), states.at(step));
    }
    for (int step = 1; step < states.size(); ++step) {
        redo(*window);
        QCOMPARE(looks(window->editor.document()), states.at(step));
    }
}

void TestEditingMarks::textPastedInsideAPassageJoinsIt_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("marks");
    const QString rich = QStringLiteral("<b>X</b>");
    const QString markedRich = QStringLiteral("<span style=\"%1\">X</span>").arg(marking);
    // "ab " and a marked "SECRET", then " cd".
    QTest::newRow("rich text pasted strictly inside")
        << false << 6 << QString() << rich << "ab SECXRET cd" << "---YYYYYYY---";
    QTest::newRow("plain text pasted strictly inside")
        << false << 6 << "X" << QString() << "ab SECXRET cd" << "---YYYYYYY---";
    QTest::newRow("rich text dropped strictly inside")
        << true << 6 << QString() << rich << "ab SECXRET cd" << "---YYYYYYY---";
    QTest::newRow("rich text pasted at the passage's end, where typing marks")
        << false << 9 << QString() << rich << "ab SECRETX cd" << "---YYYYYYY---";
    QTest::newRow("rich text pasted at the passage's start, where typing does not")
        << false << 3 << QString() << rich << "ab XSECRET cd" << "----YYYYYY---";
    QTest::newRow("marked rich text pasted into unmarked text")
        << false << 1 << QString() << markedRich << "aXb SECRET cd" << "-Y--YYYYYY---";
    QTest::newRow("marked rich text dropped into unmarked text")
        << true << 1 << QString() << markedRich << "aXb SECRET cd" << "-Y--YYYYYY---";
}

void TestEditingMarks::textPastedInsideAPassageJoinsIt()
{
    QFETCH(bool, dropped);
    QFETCH(int, at);
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QString, after);
    QFETCH(QString, marks);
    auto window = laterStart();
    start(*window, QStringLiteral("ab SECRET cd"), {{3, 9}});
    caret(*window, at);
    const QString before = looks(window->editor.document());
    if (dropped)
        drop(*window, at, plain, html);
    else
        paste(*window, plain, html);
    QCOMPARE(window->editor.toPlainText(), after);
    QCOMPARE(markings(window->editor.document()), marks);
    checkUndoRedo(*window, before);
}

QTEST_MAIN(TestEditingMarks)
#include "tst_editingmarks.moc"
