// Paragraphs that go into a list stand in it as a save and a reopen give them back: the file keeps
// a list as its first item and how many items follow, so a paragraph between two items of a list
// is one of its items, and numbered items keep their numbers through the file.

#include "apptestutil.h"
#include "documentbuilder.h"
#include "fontlook.h"
#include "keyset.h"
#include "settingsstore.h"

#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextList>

using namespace apptest;

namespace {

const QString password = QStringLiteral("listed words");

enum class Road { Paste, Drop, PasteUndoRedo, DropUndoRedo };

// A standard key of the editor pressed, as the user presses it.
void press(MainWindow &window, QKeySequence::StandardKey key)
{
    pressKey(&window.editor, QKeySequence(key));
}

// Each paragraph as the user sees it: its list marker (none outside lists) and its text.
QStringList items(const QTextDocument *document)
{
    QStringList shown;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        QString marker = QStringLiteral("-");
        if (list)
            marker = list->format().style() == QTextListFormat::ListDisc ? QString(QChar(0x2022)) : list->itemText(block);
        shown << marker + QLatin1Char(' ') + block.text();
    }
    return shown;
}

// Writes into `document` the paragraphs of `paragraphs`, separated by '|': "NAME:text" is an item of
// the list NAME, "text" a paragraph outside lists. `lists` gives each list's style and indent as
// "NAME=style.indent", separated by spaces. The text between '[' and ']' is marked.
void writeListed(QTextDocument *document, const QString &lists, const QString &paragraphs)
{
    QHash<QString, QTextListFormat> formats;
    for (const QString &list : lists.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList shape = list.section(QLatin1Char('='), 1).split(QLatin1Char('.'));
        QTextListFormat format;
        format.setStyle(QTextListFormat::Style(shape.value(0).toInt()));
        format.setIndent(shape.value(1).toInt());
        formats.insert(list.section(QLatin1Char('='), 0, 0), format);
    }
    QHash<QString, QTextList *> made;
    QTextCursor cursor(document);
    bool marked = false;
    const QStringList all = paragraphs.split(QLatin1Char('|'));
    for (int i = 0; i < all.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat());
        QString text = all.at(i);
        if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon > 0) {
            const QString name = text.left(colon);
            text = text.mid(colon + 1);
            if (QTextList *list = made.value(name))
                list->add(cursor.block());
            else
                made.insert(name, cursor.createList(formats.value(name)));
        }
        for (const QChar c : text) {
            if (c == QLatin1Char('[') || c == QLatin1Char(']'))
                marked = c == QLatin1Char('[');
            else
                cursor.insertText(QString(c), marked ? DocumentBuilder::markedFormat() : QTextCharFormat());
        }
    }
}

QMimeData *mimeData(const QString &plain, const QString &html)
{
    auto *data = new QMimeData;
    if (!plain.isNull())
        data->setText(plain);
    if (!html.isNull())
        data->setHtml(html);
    return data;
}

// "p0", then "a1", "a2", "a3" numbered with "b1", "b2" lettered between the first two, then "p1",
// "c1" and "c2" numbered, and "p2".
void writeLists(QTextDocument *document)
{
    writeListed(document, QStringLiteral("A=-4.1 B=-5.2 C=-4.1"),
                QStringLiteral("p0|A:a1|B:b1|B:b2|A:a2|A:a3|p1|C:c1|C:c2|p2"));
}

// One edit as the user makes it, written "WHAT ANCHOR POSITION": the selection (a caret where
// both are one) and what is done there: "type" types an x, "Return", "Delete", "Backspace" and
// "Cut" press their keys, "lines", "paragraphs" and "list" paste plain lines, HTML paragraphs and an
// HTML list. "Undo" and "Redo" take no selection.
void edit(MainWindow &window, const QString &step)
{
    const QStringList parts = step.split(QLatin1Char(' '));
    const QString &what = parts.at(0);
    if (what == QLatin1String("Undo") || what == QLatin1String("Redo")) {
        press(window, what == QLatin1String("Undo") ? QKeySequence::Undo : QKeySequence::Redo);
        return;
    }
    // A selection ends where the text does, as the user's would.
    const int end = window.editor.document()->characterCount() - 1;
    const int anchor = std::min(parts.value(1).toInt(), end);
    const int position = std::min(parts.value(2).toInt(), end);
    if (anchor == position)
        caret(window, anchor);
    else
        select(window, anchor, position);
    if (what == QLatin1String("type")) {
        typeText(window, QStringLiteral("x"));
    } else if (what == QLatin1String("Return")) {
        QTest::keyClick(&window.editor, Qt::Key_Return);
    } else if (what == QLatin1String("Delete")) {
        QTest::keyClick(&window.editor, Qt::Key_Delete);
    } else if (what == QLatin1String("Backspace")) {
        QTest::keyClick(&window.editor, Qt::Key_Backspace);
    } else if (what == QLatin1String("Cut")) {
        press(window, QKeySequence::Cut);
    } else {
        QApplication::clipboard()->setMimeData(
            what == QLatin1String("lines")            ? mimeData(QStringLiteral("l1\nl2"), QString())
                : what == QLatin1String("paragraphs") ? mimeData(QString(), QStringLiteral("<p>q1</p><p>q2</p>"))
                                                      : mimeData(QString(), QStringLiteral("<ol><li>o1</li><li>o2</li></ol>")));
        press(window, QKeySequence::Paste);
    }
}

// Makes the edits one after the other, then undoes every step to the start and redoes every step
// to the end: wherever undo or redo comes, the paragraphs show the list markers they showed when
// the edits first came there.
void checkUndoAndRedo(MainWindow &window, const QStringList &steps)
{
    const QUndoStack &stack = window.editor.undoStack;
    const auto shown = [&window] { return items(window.editor.document()).join(QLatin1Char('|')); };
    QStringList history {shown()}; // what each index of the undo stack showed
    QStringList made {QStringLiteral("the start")};
    // What the window shows now is what the undo stack's index showed when the edits came there.
    const auto check = [&](const QString &how) {
        const int index = stack.index();
        QVERIFY2(shown() == history.value(index),
                 qPrintable(QStringLiteral("%1 %2\nwas %3\nnow %4\nafter %5")
                                .arg(how, made.value(index), history.value(index), shown(),
                                     steps.join(QLatin1String(", ")))));
    };
    for (const QString &step : steps) {
        edit(window, step);
        if (step == QLatin1String("Undo") || step == QLatin1String("Redo")) {
            check(step + QLatin1String(" back to"));
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        const int index = stack.index();
        // A step that pushed nothing leaves what could be redone.
        if (stack.count() == index || history.size() <= index) {
            history.resize(index + 1);
            made.resize(index + 1);
        }
        history[index] = shown();
        made[index] = step;
    }
    while (stack.canUndo()) {
        press(window, QKeySequence::Undo);
        check(QStringLiteral("undone to"));
        if (QTest::currentTestFailed())
            return;
    }
    while (stack.canRedo()) {
        press(window, QKeySequence::Redo);
        check(QStringLiteral("redone to"));
        if (QTest::currentTestFailed())
            return;
    }
}

// Edits drawn from a seed, over the text of writeLists(): typing, Return, Delete and Backspace,
// pastes at the caret or over a selection, edits over a selection, Cut, and undo and redo between.
QStringList randomEdits(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QStringList steps;
    int length = 30; // roughly: a step may lengthen or shorten the text, and edit() keeps to it
    for (int i = 0; i < count; ++i) {
        const int pick = int(random.bounded(12));
        if (pick >= 10) {
            steps << (random.bounded(3) != 0 ? QStringLiteral("Undo") : QStringLiteral("Redo"));
            continue;
        }
        static const char *const kinds[] = {"type", "Return", "lines", "paragraphs", "list",
                                            "Delete", "Backspace", "type", "Cut", "Delete"};
        const int anchor = int(random.bounded(quint32(length)));
        // Half the edits act at a caret, half over a selection.
        const int position = random.bounded(2) ? anchor : int(random.bounded(quint32(length)));
        steps << QStringLiteral("%1 %2 %3").arg(QLatin1String(kinds[pick])).arg(anchor).arg(position);
        length = std::max(3, length + (pick <= 4 ? 3 : -std::abs(position - anchor)));
    }
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(Road)

class TestListItems : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;
    QTemporaryDir folder;
    PendingAnswers answer;
    int saves = 0;

    // File > Save under a new name (and the password), the file opened again and, when it holds
    // passages, File > Decrypt.
    void saveAndReopen(MainWindow &window)
    {
        const QString name = QStringLiteral("listed%1").arg(++saves);
        auto save = answer(window.curFile.isEmpty() ? saveDialogSteps(folder.path(), name, password)
                                                    : saveDialogSteps(folder.path(), name));
        QVERIFY(window.curFile.isEmpty() ? window.fileSave() : window.fileSaveAs());
        QVERIFY(save->ran);
        window.openFile(folder.filePath(name + QStringLiteral(".vmr")));
        QCOMPARE(window.curFile, folder.filePath(name + QStringLiteral(".vmr")));
        if (window.actionDecrypt->isEnabled()) {
            auto decrypt = answer(passwordSteps(password));
            window.fileDecrypt();
            QVERIFY(decrypt->ran);
        }
    }

    // What the window's document draws now is what File > Save, a reopen and File > Decrypt give
    // back; and it shows the paragraphs as `expected`.
    void checkSavedAsShown(MainWindow &window, const QStringList &expected)
    {
        const QStringList shown = items(window.editor.document());
        const QStringList looks = fontlook::characters(window.editor.document());
        const QImage drawn = fontlook::drawn(window.editor.document());
        saveAndReopen(window);
        QCOMPARE(items(window.editor.document()), shown);
        QCOMPARE(fontlook::characters(window.editor.document()), looks);
        QVERIFY(fontlook::drawn(window.editor.document()) == drawn);
        QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
        QCOMPARE(shown, expected);
    }

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        QVERIFY(folder.isValid());
        // Made before the first test: making keys is the slow part.
        sharedKeySet(password);
    }

    void init() { renewSeams(boxes, choosers); }

    void cleanup() { answer.drop(); }

    void paragraphsInsertedIntoAListComeBackInIt_data();
    void paragraphsInsertedIntoAListComeBackInIt();
    void passageDecryptedFromAFileComesBackWithItsListItems_data();
    void passageDecryptedFromAFileComesBackWithItsListItems();
    void pastedParagraphsAreItemsAsTypedOnesAre_data();
    void pastedParagraphsAreItemsAsTypedOnesAre();
    void undoGivesTextTakenFromListsBackToThem_data();
    void undoGivesTextTakenFromListsBackToThem();
    void undoAndRedoGiveBackTheListsOfEveryStep_data();
    void undoAndRedoGiveBackTheListsOfEveryStep();
    void randomListEditsUndoneAndRedoneShowWhatTheyShowed_data();
    void randomListEditsUndoneAndRedoneShowWhatTheyShowed();

private:
    // A new window with "9" typed and made a list of `style`, "i1" typed, Return, "i2".
    std::unique_ptr<MainWindow> listWindow(int style);
};

void TestListItems::paragraphsInsertedIntoAListComeBackInIt_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("at"); // in "9i1" and "i2", the list's two items
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("shown");
    const int numbered = QTextListFormat::ListDecimal;
    const int bulleted = QTextListFormat::ListDisc;
    const QString lines = QStringLiteral("l1\nl2");
    const QString paragraphs = QStringLiteral("<p>l1</p><p>l2</p>");
    const QStringList numbers {QStringLiteral("1. 9l1"), QStringLiteral("2. l2i1"), QStringLiteral("3. i2")};
    QStringList bullets;
    for (const QString &item : numbers)
        bullets << QString(QChar(0x2022)) + item.mid(2);
    QTest::newRow("plain lines pasted into a numbered item")
        << Road::Paste << numbered << 1 << lines << QString() << numbers;
    QTest::newRow("plain lines pasted into a bulleted item")
        << Road::Paste << bulleted << 1 << lines << QString() << bullets;
    QTest::newRow("html paragraphs pasted into a numbered item")
        << Road::Paste << numbered << 1 << QString() << paragraphs << numbers;
    QTest::newRow("html paragraphs pasted into a bulleted item")
        << Road::Paste << bulleted << 1 << QString() << paragraphs << bullets;
    QTest::newRow("html paragraphs dropped into a numbered item")
        << Road::Drop << numbered << 1 << QString() << paragraphs << numbers;
    QTest::newRow("plain lines dropped into a bulleted item")
        << Road::Drop << bulleted << 1 << lines << QString() << bullets;
    QTest::newRow("plain lines pasted into a numbered item, undone and redone")
        << Road::PasteUndoRedo << numbered << 1 << lines << QString() << numbers;
    QTest::newRow("html paragraphs dropped into a bulleted item, undone and redone")
        << Road::DropUndoRedo << bulleted << 1 << QString() << paragraphs << bullets;
    QTest::newRow("html paragraphs pasted at the end of a numbered item")
        << Road::Paste << numbered << 3 << QString() << paragraphs
        << QStringList {QStringLiteral("1. 9i1l1"), QStringLiteral("2. l2"), QStringLiteral("3. i2")};
    QTest::newRow("a pasted list with a paragraph after it")
        << Road::Paste << numbered << 1 << QString()
        << QStringLiteral("<ul><li>l1<ol><li>n1</li></ol></li><li>l2</li></ul><p>p</p>")
        << QStringList {QStringLiteral("1. 9l1"), QStringLiteral("1. n1"), QString(QChar(0x2022)) + QStringLiteral(" l2"),
                        QStringLiteral("2. pi1"), QStringLiteral("3. i2")};
    QTest::newRow("a pasted list with a paragraph between its items")
        << Road::Paste << bulleted << 1 << QString() << QStringLiteral("<ol><li>x<li>y<body>f<li>z")
        << QStringList {bullets.at(0).left(2) + QStringLiteral("9x"), QStringLiteral("1. y"), QStringLiteral("2. f"),
                        QStringLiteral("3. zi1"), bullets.at(2)};
}

std::unique_ptr<MainWindow> TestListItems::listWindow(int style)
{
    auto window = laterStart();
    typeText(*window, QStringLiteral("9"));
    QTextCursor(window->editor.document()).createList(QTextListFormat::Style(style));
    typeText(*window, QStringLiteral("i1"));
    QTest::keyClick(&window->editor, Qt::Key_Return);
    typeText(*window, QStringLiteral("i2"));
    return window;
}

// Paragraphs inserted into the list's first item, as the road says.
void TestListItems::paragraphsInsertedIntoAListComeBackInIt()
{
    QFETCH(Road, road);
    QFETCH(int, style);
    QFETCH(int, at);
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QStringList, shown);
    auto window = listWindow(style);
    caret(*window, at);
    if (road == Road::Paste || road == Road::PasteUndoRedo) {
        QApplication::clipboard()->setMimeData(mimeData(plain, html));
        press(*window, QKeySequence::Paste);
    } else {
        const std::unique_ptr<QMimeData> data(mimeData(plain, html));
        dropOn(window->editor, at, data.get());
    }
    if (road == Road::PasteUndoRedo || road == Road::DropUndoRedo) {
        press(*window, QKeySequence::Undo);
        QCOMPARE(items(window->editor.document()).join(QLatin1Char('|')),
                 style == QTextListFormat::ListDecimal ? QStringLiteral("1. 9i1|2. i2")
                                                        : QStringLiteral("\u2022 9i1|\u2022 i2"));
        press(*window, QKeySequence::Redo);
    }
    checkSavedAsShown(*window, shown);
}

void TestListItems::passageDecryptedFromAFileComesBackWithItsListItems_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("shown");
    // The toolkit reads such HTML as items with a paragraph between them.
    QTest::newRow("a body tag between list items")
        << QStringLiteral("<ol><li>:<body>f<li>")
        << QStringList {QStringLiteral("- one"), QStringLiteral("1. :"), QStringLiteral("2. f"), QStringLiteral("3. ")};
    QTest::newRow("text outside the items of a list")
        << QStringLiteral("<ol><li>></li>u<li>")
        << QStringList {QStringLiteral("- one"), QStringLiteral("1. >"), QStringLiteral("2. u"), QStringLiteral("3. ")};
}

// A file whose passage anyone could have written: "one", and behind it a passage whose HTML puts a
// paragraph between two list items. Decrypted, it shows what a save, a reopen and File > Decrypt
// give back.
void TestListItems::passageDecryptedFromAFileComesBackWithItsListItems()
{
    QFETCH(QString, html);
    QFETCH(QStringList, shown);
    const QString path = folder.filePath(QStringLiteral("forged.vmr"));
    QFile::remove(path);
    {
        DocumentBuilder build;
        sharedKeySet(password).installIn(build.document->keyStore);
        build.plain(QStringLiteral("one"));
        QVERIFY(build.forgedPassage(html, 8));
        FileSaver saver(path);
        QVERIFY(saver.saveDocument(build.document));
    }
    auto window = laterStart();
    window->openFile(path);
    auto decrypt = answer(passwordSteps(password));
    window->fileDecrypt();
    QVERIFY(decrypt->ran);
    checkSavedAsShown(*window, shown);
}

void TestListItems::pastedParagraphsAreItemsAsTypedOnesAre_data()
{
    QTest::addColumn<int>("at"); // in "9i1" and "i2", the list's two items
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain lines at the last item's end") << 6 << true;
    QTest::newRow("html paragraphs at the last item's start") << 4 << false;
    QTest::newRow("plain lines at the first item's start") << 0 << true;
    QTest::newRow("html paragraphs at the first item's start") << 0 << false;
}

// Paragraphs pasted into a list item are items of its list, wherever in the list it stands, as
// "l1", Return, "l2" typed at that place makes them; undo takes them out again.
void TestListItems::pastedParagraphsAreItemsAsTypedOnesAre()
{
    QFETCH(int, at);
    QFETCH(bool, plain);
    auto typed = listWindow(QTextListFormat::ListDecimal);
    caret(*typed, at);
    typeText(*typed, QStringLiteral("l1"));
    QTest::keyClick(&typed->editor, Qt::Key_Return);
    typeText(*typed, QStringLiteral("l2"));
    const QStringList expected = items(typed->editor.document());
    typed.reset();

    auto window = listWindow(QTextListFormat::ListDecimal);
    const QStringList before = items(window->editor.document());
    caret(*window, at);
    QApplication::clipboard()->setMimeData(plain ? mimeData(QStringLiteral("l1\nl2"), QString())
                                                 : mimeData(QString(), QStringLiteral("<p>l1</p><p>l2</p>")));
    press(*window, QKeySequence::Paste);
    QCOMPARE(items(window->editor.document()), expected);
    press(*window, QKeySequence::Undo);
    QCOMPARE(items(window->editor.document()), before);
    press(*window, QKeySequence::Redo);
    checkSavedAsShown(*window, expected);
}

void TestListItems::undoGivesTextTakenFromListsBackToThem_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("edit");
    // "p0", then "a1", "a2", "a3" numbered with "b1", "b2" lettered between the first two, then "p1".
    QTest::newRow("Delete from an item into a later one") << 4 << 13 << "Delete";
    QTest::newRow("Cut from an item's start into the next") << 12 << 16 << "Cut";
    QTest::newRow("a letter typed over a nested list") << 6 << 12 << "Z";
    QTest::newRow("Backspace from the text after the lists into their first item") << 19 << 4 << "Backspace";
    QTest::newRow("Delete within the nested list") << 7 << 10 << "Delete";
}

// Undo puts the text of list items back into the lists it was taken from, numbered as before, and
// a save gives back what undo shows.
void TestListItems::undoGivesTextTakenFromListsBackToThem()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, edit);
    auto window = laterStart();
    {
        QTextCursor cursor(window->editor.document());
        cursor.insertText(QStringLiteral("p0"));
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("a1"));
        QTextList *numbered = cursor.createList(QTextListFormat::ListDecimal);
        QTextListFormat lettered;
        lettered.setStyle(QTextListFormat::ListLowerAlpha);
        lettered.setIndent(2);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("b1"));
        cursor.createList(lettered);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("b2"));
        for (const QString &item : {QStringLiteral("a2"), QStringLiteral("a3")}) {
            cursor.insertBlock();
            cursor.insertText(item);
            numbered->add(cursor.block());
        }
        cursor.insertBlock(QTextBlockFormat());
        cursor.insertText(QStringLiteral("p1"));
    }
    const QStringList before = items(window->editor.document());
    QCOMPARE(before.join(QLatin1Char('|')), QStringLiteral("- p0|1. a1|a. b1|b. b2|2. a2|3. a3|- p1"));
    const QImage drawn = fontlook::drawn(window->editor.document());
    select(*window, anchor, position);
    if (edit == QLatin1String("Cut"))
        press(*window, QKeySequence::Cut);
    else if (edit == QLatin1String("Delete"))
        QTest::keyClick(&window->editor, Qt::Key_Delete);
    else if (edit == QLatin1String("Backspace"))
        QTest::keyClick(&window->editor, Qt::Key_Backspace);
    else
        typeText(*window, edit);
    const QStringList edited = items(window->editor.document());
    QVERIFY(edited != before);
    for (int round = 0; round < 2; ++round) {
        press(*window, QKeySequence::Undo);
        QCOMPARE(items(window->editor.document()), before);
        // Drawn without the selection that undo gives back.
        caret(*window, 0);
        QVERIFY(fontlook::drawn(window->editor.document()) == drawn);
        press(*window, QKeySequence::Redo);
        QCOMPARE(items(window->editor.document()), edited);
    }
    press(*window, QKeySequence::Undo);
    caret(*window, 0);
    checkSavedAsShown(*window, before);
}

void TestListItems::undoAndRedoGiveBackTheListsOfEveryStep_data()
{
    // Positions in the text of writeLists(): "a1" at 3, "b1" at 6, "a2" at 12, "p1" at 18, "c1" at
    // 21, "c2" at 24, "p2" at 27.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a list's first item deleted with the paragraph before, then the rest of the list")
        << QStringList {QStringLiteral("Delete 5 0"), QStringLiteral("Backspace 20 0")};
    QTest::newRow("paragraphs pasted over list items, then everything typed over")
        << QStringList {QStringLiteral("paragraphs 14 6"), QStringLiteral("type 30 0")};
    QTest::newRow("paragraphs pasted into a list, lines pasted over it and the rest")
        << QStringList {QStringLiteral("paragraphs 22 3"), QStringLiteral("lines 4 29")};
    QTest::newRow("paragraphs pasted over a nested list's end, then over everything before")
        << QStringList {QStringLiteral("paragraphs 10 19"), QStringLiteral("paragraphs 0 23")};
    QTest::newRow("a list pasted over the start of a nested list, then typed over")
        << QStringList {QStringLiteral("list 6 2"), QStringLiteral("type 15 6")};
    QTest::newRow("two lists deleted, then lines pasted where they stood")
        << QStringList {QStringLiteral("Backspace 3 21"), QStringLiteral("lines 8 2")};
}

// Edits that take list items away and put others in their place, undone and redone: each step
// gives back the lists its paragraphs were in, those that a later step's undo brought back too, and
// every item keeps its number. (A list that went with its last item came back as a list made anew
// for each step that gave it items back, numbering them anew.)
void TestListItems::undoAndRedoGiveBackTheListsOfEveryStep()
{
    QFETCH(QStringList, steps);
    auto window = laterStart();
    writeLists(window->editor.document());
    window->setModified(false);
    checkUndoAndRedo(*window, steps);
}

void TestListItems::randomListEditsUndoneAndRedoneShowWhatTheyShowed_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {3u, 7u, 11u, 12u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestListItems::randomListEditsUndoneAndRedoneShowWhatTheyShowed()
{
    QFETCH(quint32, seed);
    auto window = laterStart();
    writeLists(window->editor.document());
    window->setModified(false);
    checkUndoAndRedo(*window, randomEdits(seed, 40));
}

QTEST_MAIN(TestListItems)
#include "tst_listitems.moc"
