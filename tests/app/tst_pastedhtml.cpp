// What the editor shows after a paste or a drop is what a save and a reopen give back: the file
// keeps text only, so pictures and tables never enter the editor as such, and nothing is loaded
// from where they point; of a character it keeps the family, size, weight, italic, underline and
// mark, so nothing else of a pasted page enters either.

#include "document.h"
#include "encryptmark.h"
#include "fileopener.h"
#include "filesaver.h"
#include "fontlook.h"
#include "keyset.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "loadwatch.h"
#include "messageboxrecorder.h"
#include "nibedit.h"
#include "readerroad.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QtTest>

#include <memory>

namespace {

// The same words make the shared key set in initTestCase and decrypt the marked passages of a
// reread file, so the two must stay one value.
const QString password = QStringLiteral("paste words");

// A one-pixel PNG.
const QString pixel = QStringLiteral(
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// The two ways insert hands data to the editor; every data row is added once for each.
enum class Road { Paste, Drop };

} // namespace

// Lets QTest::addColumn<Road> and QFETCH carry the enum through the data table.
Q_DECLARE_METATYPE(Road)

class TestPastedHtml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Each _data slot fills a table; QtTest runs the slot of the same name once per row.
    void shownTextIsWhatTheFileGivesBack_data();
    void shownTextIsWhatTheFileGivesBack();
    void pastedShapesDrawAsTheFileGivesThemBack_data();
    void pastedShapesDrawAsTheFileGivesThemBack();
    void picturesAsSuchAreNoText();
    void pastesTogetherKeepEveryMargin();

private:
    // Hands the data to the editor at the caret's place as a paste or as a drop.
    void insert(Road road, QMimeData *data);
    // The editor's document saved and opened again, its passages not yet decrypted; null when
    // either failed.
    std::unique_ptr<Document> savedAndOpened();

    // Holds the resources and every saved file; savedAndOpened writes the same pasted.vmr each
    // time, so each save replaces the last.
    QTemporaryDir folder;
    // Rows point their images at picture.png and fifo under this path, and LoadWatch reports what
    // is opened beneath it.
    QString resources;
    // Made anew in init and dropped in cleanup, so each test sees only the boxes it raised; the
    // tests require none.
    std::unique_ptr<MessageBoxRecorder> boxes;
    // A fresh editor for every test, so no paste carries over into the next.
    std::unique_ptr<NibEdit> edit;
};

// A failed QVERIFY here stops every test, since no resources or folder exist to run them with.
void TestPastedHtml::initTestCase()
{
    QVERIFY(folder.isValid());
    resources = folder.filePath(QStringLiteral("resources"));
    QVERIFY(LoadWatch::makeResources(resources));
    // Made before the first test: making keys is the slow part.
    sharedKeySet(password);
}

// Every test starts from the same state: a shown editor whose document reads "Start end" under the
// test's keys, with the caret at 6.
void TestPastedHtml::init()
{
    boxes = std::make_unique<MessageBoxRecorder>();
    edit = std::make_unique<NibEdit>();
    // The editor's own handlers follow the selection and the caret as the toolkit reports them.
    connect(edit.get(), &QTextEdit::selectionChanged, edit.get(), &NibEdit::selChanged);
    connect(edit.get(), &QTextEdit::cursorPositionChanged, edit.get(), &NibEdit::cursorPosChanged);
    Document *document = Document::create(edit.get(), nullptr);
    sharedKeySet(password).installIn(document->keyStore);
    // Not the toolkit's default font: headings and relative sizes show as shares of this one.
    document->textDocument->setDefaultFont(
        fontlook::defaultFont(false, false, false, QStringLiteral("DejaVu Sans"), 13));
    // In "Start end", position 6 is just before "end": S0 t1 a2 r3 t4 space5 e6, so inserted text
    // lands between the two words.
    QTextCursor(document->textDocument).insertText(QStringLiteral("Start end"));
    edit->setDocumentWrapper(document);
    edit->resize(500, 300);
    edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(edit.get()));
    // When the editor's cursor refuses the anchor, an empty selection from 6 to 6 puts the caret
    // there instead.
    if (!edit->nibCursor.setAnchor(6))
        edit->setSelection({6, 6}, true);
}

// The editor goes first, while the recorder still exists to catch any box raised as it is torn
// down.
void TestPastedHtml::cleanup()
{
    edit.reset();
    boxes.reset();
}

// The data must be newly allocated and not used afterwards: on a paste the clipboard takes it
// over, on a drop it is deleted here.
void TestPastedHtml::insert(Road road, QMimeData *data)
{
    if (road == Road::Paste) {
        QApplication::clipboard()->setMimeData(data);
        edit->editPaste();
        return;
    }
    // The drop point comes from a cursor at 6, not from the editor's own caret, and lies one pixel
    // right of the caret line, so the drop lands on that side of the boundary.
    QTextCursor at(edit->document());
    at.setPosition(6);
    const QPoint point = edit->cursorRect(at).center() + QPoint(1, 0);
    // The enter comes first, as in a real drag, then the drop at the same point.
    QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &drop);
    // The events only borrow the data, so it is freed here once both are sent.
    delete data;
}

// The saver's scope ends before the file is read again; a failed save or load both give null.
std::unique_ptr<Document> TestPastedHtml::savedAndOpened()
{
    const QString path = folder.filePath(QStringLiteral("pasted.vmr"));
    {
        FileSaver saver(path);
        if (!saver.saveDocument(edit->documentWrapper))
            return nullptr;
    }
    // No key set is installed in the reread document, so its marked passages stay encrypted until
    // decryptWithPassword.
    std::unique_ptr<Document> reread(Document::create(nullptr, nullptr));
    FileOpener opener(path);
    // The move is needed because both branches of the conditional must yield a unique_ptr.
    return opener.loadDocument(reread.get()) ? std::move(reread) : nullptr;
}

// "shown" is a part the plain text must contain after the insert; "marked" says whether the saved
// file holds encrypted items.
void TestPastedHtml::shownTextIsWhatTheFileGivesBack_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marked");
    const QString picture = resources + QStringLiteral("/picture.png");
    const QString fifo = resources + QStringLiteral("/fifo");
    struct Shape
    {
        const char *name;
        QString html;
        QString shown;
        bool marked;
    };
    // Images drop out and leave the words around them ("one two"), alt text stays as words, table
    // cells flatten to text, and only the #ffe490 row expects encrypted items.
    const QList<Shape> shapes {
        {"image with a data: URL", QStringLiteral("one <img src=\"%1\">two ").arg(pixel),
         QStringLiteral("one two"), false},
        {"image with a file path", QStringLiteral("one <img src=\"%1\">two ").arg(picture),
         QStringLiteral("one two"), false},
        {"image from a FIFO", QStringLiteral("one <img src=\"%1\">two ").arg(fifo), QStringLiteral("one two"),
         false},
        {"image with alt text", QStringLiteral("one <img src=\"%1\" alt=\"the picture\"> two ").arg(picture),
         QStringLiteral("one the picture two"), false},
        {"a table", QStringLiteral("<table><tr><td>cell one</td><td>cell two</td></tr></table>"),
         QStringLiteral("cell two"), false},
        {"an image inside a marked passage",
         QStringLiteral("<span style=\"background-color:#ffe490\">marked <img src=\"%1\">passage </span>")
             .arg(picture),
         QStringLiteral("marked passage"), true},
    };
    for (const Shape &shape : shapes) {
        // Rows are named "pasted …" and "dropped …" after the shape.
        QTest::addRow("pasted %s", shape.name) << Road::Paste << shape.html << shape.shown << shape.marked;
        QTest::addRow("dropped %s", shape.name) << Road::Drop << shape.html << shape.shown << shape.marked;
    }
}

void TestPastedHtml::shownTextIsWhatTheFileGivesBack()
{
    QFETCH(Road, road);
    QFETCH(QString, html);
    QFETCH(QString, shown);
    QFETCH(bool, marked);
    auto *data = new QMimeData;
    data->setHtml(html);
    QStringList opened;
    {
        // The watch spans both the insert and the first drawing, so a load at either moment is
        // caught; its list is read before the watch ends.
        LoadWatch watch(resources);
        insert(road, data);
        // Drawn as the user would see it.
        edit->viewport()->grab();
        opened = watch.opened();
    }
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(','))));
    const QString after = edit->toPlainText();
    QVERIFY2(after.contains(shown), qPrintable(after));
    // Raw text keeps every character as stored, so an inline image left behind would show here as
    // a replacement character.
    QVERIFY(!edit->document()->toRawText().contains(QChar::ObjectReplacementCharacter));
    // A table would live in a child frame of the root; none may remain.
    QVERIFY(edit->document()->rootFrame()->childFrames().isEmpty());

    const std::unique_ptr<Document> reread = savedAndOpened();
    QVERIFY(reread);
    // Encrypted items appear exactly when the inserted HTML carried a marked passage.
    QCOMPARE(reread->keyStore->hasEncryptedItems(), marked);
    if (marked)
        QVERIFY(decryptWithPassword(reread.get(), password));
    QCOMPARE(reread->textDocument->toPlainText(), after);
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

// Each shape is a style the toolkit reads from pasted HTML: headings of every level, size units,
// colours, decorations, spacing, paragraph formats, marked text and a full web page.
void TestPastedHtml::pastedShapesDrawAsTheFileGivesThemBack_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("html");
    const auto span = [](const char *style, const char *text) {
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(style), QLatin1String(text));
    };
    QList<QPair<QByteArray, QString>> shapes;
    for (int level = 1; level <= 6; ++level)
        shapes.append(
            {"heading " + QByteArray::number(level), QStringLiteral("<h%1>Heading</h%1>").arg(level)});
    shapes += {
        {"big and small", QStringLiteral("one <big>big</big> and <small>small</small> word")},
        {"named sizes", span("font-size:xx-large", "huge") + span("font-size:x-small", " tiny")},
        {"pixels", span("font-size:20px", "twenty pixels")},
        {"half points", span("font-size:10.5pt", "half points")},
        {"colour", span("color:#c00000", "red") + QStringLiteral(" and <font color=\"#0000ff\">blue</font>")},
        {"link", QStringLiteral("<a href=\"https://example.com/\">a link</a> on")},
        {"strike", QStringLiteral("<s>struck</s> and ") + span("text-decoration:line-through", "through")},
        {"overline", span("text-decoration:overline", "overlined")},
        {"superscript and subscript", QStringLiteral("x<sup>2</sup> and H<sub>2</sub>O")},
        {"background", span("background-color:#00c000", "green")},
        {"white background", span("background-color:#ffffff", "white")},
        {"selection's grey", span("background-color:#d3d3d3", "grey")},
        {"letter and word spacing", span("letter-spacing:6px; word-spacing:20px", "spaced out")},
        {"families", span("font-family:'No Such Font', 'DejaVu Serif', serif", "serif")},
        {"weight between steps", span("font-weight:550", "between")},
        {"paragraphs",
         QStringLiteral("<p>first</p><p style=\"background-color:#c0c0ff\">shaded</p>"
                        "<p style=\"text-indent:40px\">indented first line</p><pre>pre  formatted\nlines</pre>"
                        "<p style=\"line-height:200%\">double spaced</p>"
                        "<p style=\"margin-left:10.5px; margin-top:7.7px\">half margins</p>"
                        "<p dir=\"rtl\">right to left</p><p align=\"center\">centred</p><p>last</p>")},
        {"marked", span("background-color:#ffe490", "marked words")},
        {"marked under the highlight", span("background-color:#808080", "marked words")},
        {"marked heading in colours",
         QStringLiteral("<h2>%1</h2><p>after</p>")
             .arg(span("background-color:#ffe490; color:#0000ff",
                       "secret <s>head</s><sup>1</sup><big>ing</big>"))},
        {"web page",
         QStringLiteral(
             "<html><head><style>body { font-family: 'No Such Sans', sans-serif; color: #222222 }"
             " .note { color: #666666; background-color: #fff3c4 }</style></head><body>"
             "<!--StartFragment--><h1 style=\"color:#1a0dab\">A page</h1><h3>Its part</h3>"
             "<p>Read <a href=\"https://example.com/more\">more</a>, <b>now</b>, <i>soon</i>, <s>never</s>;"
             " x<sup>2</sup>, <small>small print</small>, <span class=\"note\">a note</span>,"
             " <span style=\"font-size:18px; letter-spacing:1px\">big pixels</span>,"
             " <span style=\"background-color:#ffe490\">a <u>marked</u> passage</span>.</p>"
             "<ul><li><code>code</code> in a list</li><li>second <big>item</big></li></ul>"
             "<!--EndFragment--></body></html>")},
    };
    // std::as_const keeps the range-for from detaching the list.
    for (const auto &[name, html] : std::as_const(shapes)) {
        QTest::addRow("pasted %s", name.constData()) << Road::Paste << html;
        QTest::addRow("dropped %s", name.constData()) << Road::Drop << html;
    }
}

// A page pasted or dropped shows its text at the sizes the toolkit shows it at in this document,
// and draws the same after a save, a reopen and a decrypt of its marked passages: compared by what
// the document draws at a fixed width, and by every character's font.
void TestPastedHtml::pastedShapesDrawAsTheFileGivesThemBack()
{
    QFETCH(Road, road);
    QFETCH(QString, html);
    auto *data = new QMimeData;
    data->setHtml(html);
    insert(road, data);
    QTextDocument *shown = edit->document();
    // Proves something was inserted at all before sizes and drawings are compared.
    QVERIFY(shown->toPlainText() != QStringLiteral("Start end"));
    // The sizes fontlook reads from the HTML against this document's default font must match the
    // document's own, taken from position 6, where the insertion begins.
    const QList<int> sizes = fontlook::pointSizesOf(html, shown->defaultFont());
    QCOMPARE(fontlook::pointSizes(shown).mid(6, sizes.size()), sizes);
    // The fonts and the drawing are captured before the save and must match those of the reread
    // document.
    const QStringList fonts = fontlook::characters(shown);
    const QImage drawn = fontlook::drawn(shown);

    const std::unique_ptr<Document> reread = savedAndOpened();
    QVERIFY(reread);
    // Only rows whose save produced encrypted items need a decrypt before comparing.
    if (reread->keyStore->hasEncryptedItems())
        QVERIFY(decryptWithPassword(reread.get(), password));
    QCOMPARE(reread->textDocument->toPlainText(), shown->toPlainText());
    QCOMPARE(fontlook::characters(reread->textDocument), fonts);
    // QImage equality compares every pixel, so any change in size, colour or spacing fails here.
    QVERIFY(fontlook::drawn(reread->textDocument) == drawn);
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

// A picture on the clipboard is no text the file could keep: nothing to paste, and beside HTML
// only the HTML's text counts.
void TestPastedHtml::picturesAsSuchAreNoText()
{
    // An image alone on the clipboard makes canPaste false, and a paste leaves "Start end" as it
    // was.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto *only = new QMimeData;
    only->setImageData(image);
    QApplication::clipboard()->setMimeData(only);
    QVERIFY(!edit->canPaste());
    edit->editPaste();
    QCOMPARE(edit->toPlainText(), QStringLiteral("Start end"));

    // With HTML beside the image only the HTML's text counts: "text" goes in at 6, giving "Start "
    // + "text" + "end".
    auto *both = new QMimeData;
    both->setImageData(image);
    both->setHtml(QStringLiteral("<img src=\"%1\">text").arg(pixel));
    QApplication::clipboard()->setMimeData(both);
    QVERIFY(edit->canPaste());
    edit->editPaste();
    QCOMPARE(edit->toPlainText(), QStringLiteral("Start textend"));
}

// A page of spaced paragraphs pasted again and again keeps every paragraph's margins, and the
// document saves: what the editor shows is what the file gives back.
void TestPastedHtml::pastesTogetherKeepEveryMargin()
{
    // Each paste brings 1,000 paragraphs, each with 1,000 pixels of margin above and below.
    QString html;
    for (int i = 0; i < 1000; ++i)
        html += QStringLiteral("<p style=\"margin-top:1000px; margin-bottom:1000px\">line</p>");
    const int pastes = 5;
    for (int i = 0; i < pastes; ++i) {
        auto *data = new QMimeData;
        data->setHtml(html);
        insert(Road::Paste, data);
    }
    QCOMPARE(edit->toPlainText().count(QStringLiteral("line")), pastes * 1000);
    // Expected total: 5 pastes × 999 paragraphs keeping their margins × 2,000 pixels each =
    // 9,990,000.
    qint64 spacing = 0;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
        spacing += qint64(block.blockFormat().topMargin()) + qint64(block.blockFormat().bottomMargin());
    // The first paragraph of each paste joins the one it went into, and takes its format.
    QCOMPARE(spacing, qint64(pastes) * 999 * 2000);
    // The many margins must not stop the save or raise a box.
    FileSaver saver(folder.filePath(QStringLiteral("spaced.vmr")));
    QVERIFY(saver.saveDocument(edit->documentWrapper));
    QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
}

// Builds the application the editor needs; the moc include supplies the Q_OBJECT code for this
// file's class.
QTEST_MAIN(TestPastedHtml)
#include "tst_pastedhtml.moc"
