// The editor on a large document: selection steps, Select All, a width change and typing, each
// next to a plain QTextEdit doing the same on a copy of the same document in the same run; a large
// web page pasted, next to a plain QTextEdit inserting its HTML, with and without the guard that
// measures it first; and a word of 100,000 characters laid out.

#include "benchutil.h"

#include "document.h"
#include "encryptitem.h"
#include "keystore.h"
#include "layoutguard.h"
#include "nibedit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int fragmentCount = 40000;
const int placeholderLength = 40;
const int fragmentsPerParagraph = 10;

// 40,000 fragments in 4,000 paragraphs, evenly among them `placeholderCount` placeholders of 40
// characters whose items are encrypted; about 1.09 M characters with 1,000 placeholders.
Document *makeDocument(int placeholderCount = 1000)
{
    QTextDocument *text = nullptr;
    Document *document = Document::create(nullptr, &text);
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    const QString words = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit");
    QTextCharFormat formats[4];
    formats[1].setFontWeight(QFont::Bold);
    formats[2].setFontItalic(true);
    formats[3].setBackground(QBrush(QColor(0xffe490), Qt::SolidPattern)); // marked
    int placeholders = 0;
    for (int i = 0; i < fragmentCount; ++i) {
        if (i > 0 && i % fragmentsPerParagraph == 0)
            cursor.insertBlock();
        const int every = fragmentCount / placeholderCount;
        if (i % every == 5 % every && placeholders < placeholderCount) {
            EncryptItem *item = document->keyStore->addLoadedItem(++placeholders, placeholderLength);
            QTextCharFormat format;
            item->placeholderFormat(format);
            cursor.insertText(QString(placeholderLength, QLatin1Char('*')), format);
            continue;
        }
        cursor.insertText(words.mid((i * 7) % 11, 15 + (i * 7919) % 24) + QLatin1Char(' '), formats[i % 4]);
    }
    cursor.endEditBlock();
    return document;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void forceLayout(QTextEdit &edit)
{
    edit.document()->documentLayout()->documentSize();
}

void showLaidOut(QTextEdit &edit, QTextDocument *text)
{
    edit.setDocument(text);
    edit.resize(900, 700);
    edit.show();
    settle();
    forceLayout(edit);
}

// Our editor over the document, tracking its selection as the window makes it and, as the window
// does after every edit, asking what the text holds for File > Encrypt and File > Decrypt; shown
// and laid out.
void showOurs(NibEdit &edit, Document *document)
{
    QObject::connect(&edit, SIGNAL(selectionChanged()), &edit, SLOT(selChanged()));
    QObject::connect(&edit, SIGNAL(cursorPositionChanged()), &edit, SLOT(cursorPosChanged()));
    QObject::connect(&edit.undoStack, &QUndoStack::indexChanged, &edit,
                     [&edit] { (void)edit.nibCursor.textStates(); });
    edit.setDocumentWrapper(document);
    edit.resize(900, 700);
    edit.show();
    settle();
    forceLayout(edit);
}

struct Editors
{
    NibEdit &edit;
    QTextEdit &plain;
};

// Extending a half-document selection by one character; the reference moves a native selection.
void extendFigure(Editors e)
{
    const int half = e.edit.document()->characterCount() / 2;
    const int steps = 41;
    e.edit.setSelection({0, half}, true);
    settle();
    int position = half;
    const double ours = medianMs(steps, [&] {
        e.edit.extendSelection(++position);
        settle();
    });
    QTextCursor native(e.plain.document());
    native.setPosition(0);
    native.setPosition(half, QTextCursor::KeepAnchor);
    e.plain.setTextCursor(native);
    settle();
    const double plainSelection = medianMs(steps, [&] {
        native.setPosition(native.position() + 1, QTextCursor::KeepAnchor);
        e.plain.setTextCursor(native);
        settle();
    });
    printFigure("extend selection by one character", ours, plainSelection);

    // What one one-character format change costs the plain editor: the floor of any step that
    // paints the selection into the text (the document is laid out again after the change).
    int formatPosition = half;
    const double plainFormat = medianMs(steps, [&] {
        QTextCursor one(e.plain.document());
        one.setPosition(++formatPosition);
        one.setPosition(formatPosition + 1, QTextCursor::KeepAnchor);
        QTextCharFormat background;
        background.setBackground(QBrush(QColor(0xd3d3d3), Qt::SolidPattern));
        one.mergeCharFormat(background);
        settle();
    });
    printFigure("  the same vs a plain one-character format", ours, plainFormat);
    e.edit.setSelection({0, 0}, false);
    settle();
}

// Select All from a collapsed selection; only the Select All itself is timed.
void selectAllFigure(Editors e)
{
    const int runs = 5;
    std::vector<double> ours;
    std::vector<double> reference;
    for (int i = 0; i < runs; ++i) {
        e.edit.setSelection({0, 0}, false);
        settle();
        QElapsedTimer timer;
        timer.start();
        e.edit.selectAll();
        settle();
        ours.push_back(timer.nsecsElapsed() / 1e6);

        e.plain.setTextCursor(QTextCursor(e.plain.document()));
        settle();
        timer.restart();
        e.plain.selectAll();
        settle();
        reference.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    printFigure("select all", ours[runs / 2], reference[runs / 2]);
    e.edit.setSelection({0, 0}, false);
    settle();
}

// A width change, placeholders laid out again, next to a plain relayout; then a height change,
// which lays nothing out again. Both editors finish their whole layout inside the timing.
void resizeFigures(Editors e)
{
    const int runs = 5;
    for (bool width : {true, false}) {
        int step = 0;
        auto resize = [&](QTextEdit &target) {
            const int delta = ++step % 2 ? -57 : 0;
            if (width)
                target.resize(900 + delta, 700);
            else
                target.resize(target.width(), 700 + delta);
            settle();
            forceLayout(target);
        };
        const double ours = medianMs(runs, [&] { resize(e.edit); });
        step = 0;
        const double plain = medianMs(runs, [&] { resize(e.plain); });
        printFigure(width ? "width change with 1,000 placeholders" : "height change", ours, plain);
    }
}

// A plain position near the middle: neither character around it belongs to a placeholder.
int plainPositionNearMiddle(QTextDocument *document)
{
    QTextCursor probe(document);
    for (int p = document->characterCount() / 2; p + 1 < document->characterCount(); ++p) {
        probe.setPosition(p);
        const bool before = probe.charFormat().intProperty(EncryptItemIdProperty) != 0;
        probe.setPosition(p + 1);
        const bool after = probe.charFormat().intProperty(EncryptItemIdProperty) != 0;
        if (!before && !after && !probe.atBlockStart())
            return p;
    }
    return 0;
}

void pressKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Median of a list of times in milliseconds.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The time of f up to the end of the event loop turn that follows it.
template<typename F> double timedMs(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    settle();
    return timer.nsecsElapsed() / 1e6;
}

// Puts the selection of either editor on [anchor, position], collapsed when they are equal.
void place(QTextEdit &target, int anchor, int position)
{
    if (auto *edit = qobject_cast<NibEdit *>(&target)) {
        edit->setSelection({anchor, position}, true);
    } else {
        QTextCursor cursor(target.document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        target.setTextCursor(cursor);
    }
    settle();
}

// One figure over both editors: `prepare` sets an editor up untimed, `act` is timed up to the end
// of the event loop turn after it, and the edit is undone untimed so that the document stays the
// same.
template<typename Prepare, typename Act>
void pairedFigure(const char *name, Editors e, int runs, Prepare prepare, Act act)
{
    std::vector<double> times[2];
    for (int i = 0; i < runs; ++i) {
        for (QTextEdit *target : {static_cast<QTextEdit *>(&e.edit), &e.plain}) {
            prepare(*target);
            // Each edit starts from a document laid out to its end, as a user meets it.
            forceLayout(*target);
            times[target == &e.plain].push_back(timedMs([&] { act(*target); }));
            if (target == &e.edit)
                e.edit.undoStack.undo();
            else
                e.plain.document()->undo();
            // Whatever the undo left queued (a layout, placeholders laid out again for a width
            // the scroll bar changed) is done before the other editor is timed.
            settle();
            forceLayout(*target);
            settle();
        }
    }
    printFigure(name, median(times[0]), median(times[1]));
    if (e.edit.document()->characterCount() != e.plain.document()->characterCount())
        std::printf("warning: the two documents differ in length after the edits\n");
}

// Backspace right after a placeholder near the middle takes it whole, which needs the run list.
void placeholderBackspaceFigure(Editors e, const char *name)
{
    QTextDocument *document = e.edit.document();
    QTextCursor probe(document);
    int after = plainPositionNearMiddle(document);
    for (; after + 1 < document->characterCount(); ++after) {
        probe.setPosition(after);
        if (probe.charFormat().intProperty(EncryptItemIdProperty) != 0)
            break;
    }
    for (; after + 1 < document->characterCount(); ++after) {
        probe.setPosition(after);
        if (probe.charFormat().intProperty(EncryptItemIdProperty) == 0)
            break;
    }
    pairedFigure(
        name, e, 11, [after](QTextEdit &target) { place(target, after - 1, after - 1); },
        [](QTextEdit &target) { pressKey(&target, Qt::Key_Backspace, QString()); });
}

// The first caret key after typing one character, typing over a selection, and Select All
// followed by one key.
void editFigures(Editors e, bool caretKey, bool overSelection, bool selectAllKey)
{
    const int caret = plainPositionNearMiddle(e.edit.document());
    if (caretKey)
        pairedFigure(
            "first caret key after typing one character", e, 21,
            [caret](QTextEdit &target) {
                place(target, caret, caret);
                pressKey(&target, Qt::Key_X, QStringLiteral("x"));
                settle();
            },
            [](QTextEdit &target) { pressKey(&target, Qt::Key_Right, QString()); });
    const auto typeX = [](QTextEdit &target) { pressKey(&target, Qt::Key_X, QStringLiteral("x")); };
    if (overSelection)
        pairedFigure("typing over a selection of 200 characters", e, 21,
                     [caret](QTextEdit &target) { place(target, caret, caret + 200); }, typeX);
    if (selectAllKey)
        pairedFigure(
            "select all and one key", e, 3, [caret](QTextEdit &target) { place(target, caret, caret); },
            [&typeX](QTextEdit &target) {
                target.selectAll();
                settle();
                typeX(target);
            });
    if (selectAllKey) {
        // Undo of Select All and one key: the whole text comes back, selected.
        std::vector<double> times[2];
        for (int i = 0; i < 3; ++i) {
            for (QTextEdit *target : {static_cast<QTextEdit *>(&e.edit), &e.plain}) {
                place(*target, caret, caret);
                forceLayout(*target);
                target->selectAll();
                settle();
                typeX(*target);
                settle();
                forceLayout(*target);
                const bool ours = target == &e.edit;
                times[!ours].push_back(timedMs([&] {
                    if (ours)
                        e.edit.undoStack.undo();
                    else
                        e.plain.document()->undo();
                    forceLayout(*target);
                }));
                settle();
            }
        }
        printFigure("undo of select all and one key", median(times[0]), median(times[1]));
    }
    e.edit.undoStack.clear();
    place(e.edit, 0, 0);
}

// Backspace after a placeholder and a width change with 10,000 placeholders, on a document of
// its own.
void manyPlaceholdersResizeFigure()
{
    Document *document = makeDocument(10000);
    QTextDocument *plainText = document->textDocument->clone();
    NibEdit edit;
    showOurs(edit, document);
    edit.refreshPlaceholders();
    QTextEdit plain;
    showLaidOut(plain, plainText);
    // In turns, so that both editors see the same load on the machine.
    const int runs = 7;
    auto resize = [](QTextEdit &target, int &step) {
        target.resize(++step % 2 ? 843 : 900, 700);
        settle();
        forceLayout(target);
    };
    int oursStep = 0;
    int plainStep = 0;
    const auto [ours, reference] = pairedMedianMs(
        runs, [&] { resize(edit, oursStep); }, [&] { resize(plain, plainStep); });
    printFigure("width change with 10,000 placeholders", ours, reference);
    placeholderBackspaceFigure({edit, plain}, "Backspace after a placeholder, 10,000 of them");
}

// One typed character and one Backspace at the same place, as key events: ours go through the
// undo stack, the plain editor's straight into its document. Each key is timed up to the end of
// the event loop turn that follows it.
void typingFigures(Editors e)
{
    const int runs = 41;
    const int caret = plainPositionNearMiddle(e.edit.document());
    e.edit.setSelection({caret, caret}, true);
    QTextCursor plainCaret(e.plain.document());
    plainCaret.setPosition(caret);
    e.plain.setTextCursor(plainCaret);
    settle();
    std::vector<double> ours[2];
    std::vector<double> reference[2];
    QElapsedTimer timer;
    auto timeKey = [&](QWidget *target, int key, const QString &text, std::vector<double> &times) {
        timer.restart();
        pressKey(target, key, text);
        settle();
        times.push_back(timer.nsecsElapsed() / 1e6);
    };
    for (int i = 0; i < runs; ++i) {
        timeKey(&e.edit, Qt::Key_X, QStringLiteral("x"), ours[0]);
        timeKey(&e.edit, Qt::Key_Backspace, QString(), ours[1]);
        timeKey(&e.plain, Qt::Key_X, QStringLiteral("x"), reference[0]);
        timeKey(&e.plain, Qt::Key_Backspace, QString(), reference[1]);
    }
    if (e.edit.document()->characterCount() != e.plain.document()->characterCount())
        std::printf("warning: the two documents differ in length after typing\n");
    const char *names[2] = {"type one character", "one Backspace"};
    for (int k = 0; k < 2; ++k) {
        std::sort(ours[k].begin(), ours[k].end());
        std::sort(reference[k].begin(), reference[k].end());
        printFigure(names[k], ours[k][runs / 2], reference[k][runs / 2]);
    }

    placeholderBackspaceFigure(e, "Backspace after a placeholder");
    e.edit.undoStack.clear();
}

// A web page of about 2 MB as a browser puts it on the clipboard: headings, links, colours,
// backgrounds, struck, raised, big, small and pixel-sized text, code and lists.
QString webPage()
{
    QString page = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>body { font-family: Arial, sans-serif; }</style>"
        "</head><body><div class=\"nav\"><a href=\"/\">Home</a> | <a href=\"/news\">News</a></div>"
        "<h1>A long article</h1>");
    for (int n = 0; page.size() < 2 * 1024 * 1024; ++n) {
        page += QStringLiteral(
                    "<h2 style=\"color:#333333\">Section %1</h2>"
                    "<p>Lorem ipsum <a href=\"https://example.com/%1\">link text</a> dolor <b>bold</b> sit "
                    "<i>italic</i> amet, <span style=\"color:#cc0000; background-color:#fff3c4\">highlighted "
                    "words</span> consectetur <code>code(%1)</code> adipiscing <s>old</s> elit<sup>2</sup>, "
                    "sed <small>small print</small> do <big>big</big> eiusmod "
                    "<span style=\"font-size:14px\">pixel sized</span> tempor incididunt ut labore et dolore "
                    "magna aliqua.</p>"
                    "<ul><li>first <a href=\"#a%1\">point</a></li><li>second <em>point</em></li></ul>"
                    "<h3>Detail %1</h3><p style=\"margin-left:20px\">Ut enim ad minim veniam, quis nostrud "
                    "<strong>exercitation</strong> ullamco laboris nisi ut aliquip ex ea commodo.</p>")
                    .arg(n);
    }
    return page + QStringLiteral("</body></html>");
}

// Pasting the page into an empty document: ours takes it from the clipboard through the road for
// outside HTML, what it costs to show measured first in a copy of the program, the reference is a
// plain QTextEdit inserting the same HTML. Fresh editors for every run, each laid out to its end
// afterwards. The same paste without the measuring copy gives the guard's own cost.
void pasteFigure()
{
    const QString html = webPage();
    const int runs = 5;
    std::vector<double> ours;
    std::vector<double> unguarded;
    std::vector<double> reference;
    const auto pasteInto = [&html](bool guarded) {
        const LayoutGuard::Limits limits = LayoutGuard::limits();
        LayoutGuard::Limits none = limits;
        none.smallContent = guarded ? limits.smallContent : std::numeric_limits<qint64>::max();
        LayoutGuard::setLimits(none);
        NibEdit edit;
        showOurs(edit, Document::create(nullptr, nullptr));
        auto *data = new QMimeData;
        data->setHtml(html);
        QApplication::clipboard()->setMimeData(data);
        const double ms = timedMs([&] {
            edit.editPaste();
            forceLayout(edit);
        });
        LayoutGuard::setLimits(limits);
        return ms;
    };
    for (int i = 0; i < runs; ++i) {
        ours.push_back(pasteInto(true));
        unguarded.push_back(pasteInto(false));
        {
            QTextEdit plain;
            showLaidOut(plain, new QTextDocument(&plain));
            reference.push_back(timedMs([&] {
                plain.textCursor().insertHtml(html);
                forceLayout(plain);
            }));
        }
    }
    std::printf("web page: %lld characters of HTML\n", static_cast<long long>(html.size()));
    printFigure("paste a 2 MB web page vs insertHtml (<2)", median(ours), median(reference));
    printFigure("  the guard's cost: with vs without it", median(ours), median(unguarded));
    printFigure("  without the guard vs insertHtml", median(unguarded), median(reference));
}

// A token of 100,000 characters without a place to break the line: the editor lays it out (once
// opened, and once pasted, the paste measured by the guard first) next to a plain QTextEdit.
void longWordFigures()
{
    const QString token(100000, QLatin1Char('k'));
    const int runs = 3;
    std::vector<double> opened;
    std::vector<double> pasted;
    std::vector<double> reference;
    for (int i = 0; i < runs; ++i) {
        {
            NibEdit edit;
            QTextDocument *text = nullptr;
            Document *document = Document::create(nullptr, &text);
            QTextCursor(text).insertText(token);
            opened.push_back(timedMs([&] {
                showOurs(edit, document);
                forceLayout(edit);
            }));
        }
        {
            NibEdit edit;
            showOurs(edit, Document::create(nullptr, nullptr));
            auto *data = new QMimeData;
            data->setText(token);
            QApplication::clipboard()->setMimeData(data);
            pasted.push_back(timedMs([&] {
                edit.editPaste();
                forceLayout(edit);
            }));
        }
        {
            QTextEdit plain;
            auto *text = new QTextDocument(&plain);
            QTextCursor(text).insertText(token);
            reference.push_back(timedMs([&] {
                showLaidOut(plain, text);
                forceLayout(plain);
            }));
        }
    }
    printFigure("lay out a 100,000-character word vs QTextEdit", median(opened), median(reference));
    printFigure("paste it (measured first) vs QTextEdit layout", median(pasted), median(reference));
}

} // namespace

// File > Encrypt over every marked fragment (10,000 passages); the reference replaces the same
// ranges with asterisks in a plain QTextEdit, and the crypto alone (the same passages' HTML
// encrypted under the same key, no text touched) is shown apart and added to it. Each figure is
// the median of a few rounds on fresh documents, each round timing all three in turn.
void encryptFigure()
{
    std::unique_ptr<Document> keys(Document::create(nullptr, nullptr));
    if (!keys->keyStore->setPassword(QStringLiteral("bench password"), false, false))
        return;
    const int rounds = 3;
    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> crypto;
    qsizetype passages = 0;
    for (int round = 0; round < rounds; ++round) {
        Document *document = makeDocument();
        document->keyStore->publicKey = keys->keyStore->publicKey;
        QTextDocument *plainText = document->textDocument->clone();

        QList<QPair<int, int>> ranges;
        for (QTextBlock block = plainText->begin(); block.isValid(); block = block.next()) {
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().background().color() == QColor(0xffe490)
                    && fragment.charFormat().intProperty(EncryptItemIdProperty) == 0)
                    ranges.append({fragment.position(), fragment.length()});
            }
        }
        passages = ranges.size();

        NibEdit edit;
        edit.setDocumentWrapper(document);
        edit.resize(900, 700);
        edit.show();
        settle();
        forceLayout(edit);
        QElapsedTimer timer;
        timer.start();
        if (!edit.encryptMarked())
            std::fprintf(stderr, "encryptMarked failed\n");
        settle();
        forceLayout(edit);
        ours.push_back(timer.nsecsElapsed() / 1e6);

        QTextEdit plain;
        showLaidOut(plain, plainText);
        QTextCursor cursor(plainText);
        // The passages' HTML for the crypto alone, untimed.
        QStringList htmls;
        for (const auto &range : ranges) {
            cursor.setPosition(range.first);
            cursor.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
            htmls.append(cursor.selection().toHtml());
        }
        timer.restart();
        // One edit block, as ours: the document is laid out once, not once per passage.
        cursor.beginEditBlock();
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it) {
            cursor.setPosition(it->first);
            cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
            (void)cursor.selection().toHtml();
            cursor.insertText(QString(it->second, QLatin1Char('*')));
        }
        cursor.endEditBlock();
        settle();
        forceLayout(plain);
        reference.push_back(timer.nsecsElapsed() / 1e6);

        // The crypto alone: the same passages' HTML encrypted under the same key, drawing the
        // random bytes as an encryption pass does.
        KeyStore store;
        store.publicKey = keys->keyStore->publicKey;
        std::vector<EncryptItem *> items;
        for (qsizetype i = 0; i < ranges.size(); ++i)
            items.push_back(store.addItem(htmls.at(i), ranges.at(i).second));
        timer.restart();
        store.reserveRandom(int(items.size()));
        for (EncryptItem *item : items) {
            if (!store.encryptItem(item, false))
                std::fprintf(stderr, "encryptItem failed\n");
        }
        store.dropRandomReserve();
        crypto.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double oursMs = median(ours);
    const double referenceMs = median(reference);
    const double cryptoMs = median(crypto);
    std::printf("File > Encrypt: %lld passages, median of %d rounds\n", static_cast<long long>(passages), rounds);
    printFigure("encrypt marked passages vs plain replace", oursMs, referenceMs);
    printFigure("  the crypto alone vs plain replace", cryptoMs, referenceMs);
    // What any editor must do: encrypt each passage and replace its text.
    printFigure("encrypt marked vs plain replace and the crypto", oursMs, referenceMs + cryptoMs);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Optional arguments name the figures to run: extend, selectall, resize, typing, caret,
    // overselection, selectallkey, resize10k, encrypt, paste, longword.
    const QStringList only = app.arguments().mid(1);
    auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    Document *document = makeDocument();
    QTextDocument *plainText = document->textDocument->clone();
    std::printf("document: %d characters, %d paragraphs\n", document->textDocument->characterCount(),
                document->textDocument->blockCount());

    NibEdit edit;
    showOurs(edit, document);
    QElapsedTimer openTimer;
    openTimer.start();
    edit.refreshPlaceholders();
    std::printf("placeholder layout after opening: %.1f ms\n", openTimer.nsecsElapsed() / 1e6);

    QTextEdit plain;
    showLaidOut(plain, plainText);

    const Editors editors {edit, plain};
    if (wanted("extend"))
        extendFigure(editors);
    if (wanted("selectall"))
        selectAllFigure(editors);
    if (wanted("resize"))
        resizeFigures(editors);
    if (wanted("typing"))
        typingFigures(editors);
    if (wanted("caret") || wanted("overselection") || wanted("selectallkey"))
        editFigures(editors, wanted("caret"), wanted("overselection"), wanted("selectallkey"));
    if (wanted("resize10k"))
        manyPlaceholdersResizeFigure();
    if (wanted("encrypt"))
        encryptFigure();
    if (wanted("paste"))
        pasteFigure();
    if (wanted("longword"))
        longWordFigures();
    return 0;
}
