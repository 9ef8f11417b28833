// Text that takes the place of marked text, or goes in strictly inside a marked passage (paragraph
// breaks and blank lines between marked text count as inside), is marked whatever road it takes
// (typed, replaced, pasted, dropped, committed) and never saved in the clear; it never looks like a
// placeholder; a placeholder is deleted whole or not at all; and undo and redo give back exactly
// the text, paragraphs and formats each step had, character by character.

#include "../storage/storagefixture.h"
#include "apptestutil.h"
#include "commandedit.h"
#include "encryptitem.h"
#include "keyset.h"
#include "textencryptor.h"
#include "textrun.h"
#include "finddialog.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRandomGenerator>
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

// Text an input method commits at the caret (or in place of the selection).
void commit(QWidget *target, const QString &text)
{
    QInputMethodEvent event(QString(), {});
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

void commit(MainWindow &window, const QString &text)
{
    commit(&window.editor, text);
}

// Text entered as a user would: typed, and what no key of a test can type (a joiner, an accent)
// committed by an input method.
void enter(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(target, QString(c));
        else
            commit(target, QString(c));
    }
}

// A middle click at the place of p pastes the X11 selection there.
void middleClick(MainWindow &window, int p, const QString &plain)
{
    QApplication::clipboard()->setText(plain, QClipboard::Selection);
    QTest::mouseClick(window.editor.viewport(), Qt::MiddleButton, {}, pointOf(window.editor, p));
}

// What a saved file holds in the clear: the text of its Fragments rows that are no placeholder,
// in text order.
QString clearText(const QString &path)
{
    return fixture::RawFile(path)
        .rows(QStringLiteral("SELECT text FROM Fragments WHERE charFormat < 1000 ORDER BY id"))
        .join(QString());
}

// The characters the marks show unmarked ('-'), paragraph breaks left out: all that a save may
// write in the clear.
QString unmarkedText(const QString &text, const QString &marks)
{
    QString out;
    for (qsizetype i = 0; i < text.size() && i < marks.size(); ++i) {
        if (marks.at(i) == QLatin1Char('-'))
            out += text.at(i);
    }
    return out;
}

// The placeholders as [start, end) per item id; gaps counts those whose characters are not
// all together.
QMap<int, QPair<int, int>> placeholderSpans(const QTextDocument *document, int *gaps = nullptr)
{
    QMap<int, QPair<int, int>> spans;
    QMap<int, int> counts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int id = fragment.charFormat().intProperty(EncryptItemIdProperty);
            if (!id)
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            const auto known = spans.constFind(id);
            spans[id] = known == spans.cend() ? qMakePair(start, end)
                                              : qMakePair(std::min(known->first, start), std::max(known->second, end));
            counts[id] += fragment.length();
        }
    }
    if (gaps) {
        *gaps = 0;
        for (auto it = spans.cbegin(); it != spans.cend(); ++it)
            *gaps += it.value().second - it.value().first == counts.value(it.key()) ? 0 : 1;
    }
    return spans;
}

// Per paragraph, whether an empty one is marked ('Y') or not ('-'); '.' for one with text. Text
// typed on an empty paragraph takes its own format.
QString blankLineMarks(const QTextDocument *document)
{
    QString out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        out += block.length() > 1 ? QLatin1Char('.')
            : EncryptMark::isEncryptionColour(block.charFormat().background()) ? QLatin1Char('Y')
                                                                                : QLatin1Char('-');
    }
    return out;
}

// File > Decrypt answered with the password; false when no password dialog came.
bool decryptWith(MainWindow &window, const QString &password)
{
    auto answer = answerDialog(passwordSteps(password));
    window.fileDecrypt();
    delete answer->timer;
    return answer->ran;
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
    enter(edits.value(0), found);
    edits.value(1)->selectAll();
    enter(edits.value(1), replacement);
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

// Each run as "start-end:state/item/mark".
QStringList runsInDetail(const TextRun *run)
{
    QStringList out;
    for (; run; run = run->next)
        out << QStringLiteral("%1-%2:%3/%4/%5").arg(run->start).arg(run->end).arg(run->state).arg(run->itemId).arg(run->mark.marked);
    return out;
}

// Edit sequences drawn from a fixed seed, driven through the window as a user would: typing,
// deleting characters and words, caret keys, selecting (paragraph breaks alone too), marking,
// bold, copy, cut and paste, find and replace, undo and redo, Encrypt and Decrypt, and characters
// made of a letter and a joiner, accent or variation selector on either side of a mark's edge.
// After every step: no placeholder is cut, no caret or selection end lies inside one, the run list
// is what a fresh build sees, an edit changed text and marks only where it acted, and text that
// took a marked selection's place or went inside a passage is marked; undo and redo give back the
// text and formats each step had, and an Encrypt and Decrypt round trip gives back text and marks,
// those of blank lines too.
class RandomEdits
{
public:
    RandomEdits(MainWindow &window, quint32 seed, const QString &password)
        : window(window)
        , editor(window.editor)
        , random(seed)
        , password(password)
    {
    }

    void run(int steps)
    {
        history = {look()};
        madeBy = {QString()};
        for (step = 0; step < steps && !QTest::currentTestFailed(); ++step)
            oneStep();
        for (what = QStringLiteral("undo to the start"); editor.undoStack.canUndo() && !QTest::currentTestFailed();) {
            undo(window);
            checkHistory();
        }
        for (what = QStringLiteral("redo to the end"); editor.undoStack.canRedo() && !QTest::currentTestFailed();) {
            redo(window);
            checkHistory();
        }
    }

private:
    // What a step does to the text, which says where it acted.
    enum Change { NoChange, Replaces, DeletesBackward, DeletesForward, Elsewhere, History, Reset };

    // The editor before a step; the text in place of [from, from + replaced) is the step's.
    struct Before
    {
        QString text;
        QString marks;
        int from = 0;
        int replaced = 0;
        // What takes the place of [from, from + replaced) lies inside a passage: the caret strictly
        // inside one, or paragraph breaks alone selected between its text.
        bool inside = false;
        int caret = 0;
        int index = 0;
        int count = 0;
    };

    QString where() const
    {
        return QStringLiteral("step %1 (%2): %3").arg(step).arg(what, log.join(QLatin1String("; ")));
    }
    QString look() const { return looks(editor.document(), false); }
    int randomPosition() { return int(random.bounded(quint32(editor.document()->characterCount()))); }

    void expect(bool holds, const QString &detail) const { QVERIFY2(holds, qPrintable(where() + detail)); }

    void note(const QString &step)
    {
        what = step;
        log << step;
        if (log.size() > 12)
            log.removeFirst();
    }

    // The selection (or the caret) as the place the next edit acts on.
    void takeSelection(Before &before) const
    {
        SelectionRange selection {editor.nibCursor.anchor, editor.nibCursor.position};
        if (selection.isEmpty())
            selection = {editor.textCursor().position(), editor.textCursor().position()};
        before.from = std::min(selection.anchor, selection.position);
        before.replaced = std::abs(selection.position - selection.anchor);
        before.inside = insidePassage(markings(editor.document()), before.from, before.replaced);
    }

    // Read off the marks: [from, from + replaced) is empty and lies between two characters of
    // passage text in one paragraph, or holds paragraph breaks alone with passage text on either
    // side (blank lines stepped over). Passage text is marked and no placeholder's.
    bool insidePassage(const QString &marks, int from, int replaced) const
    {
        const QMap<int, QPair<int, int>> spans = placeholders();
        const auto passageText = [&](int p) {
            if (p < 0 || p >= marks.size() || marks.at(p) != QLatin1Char('Y'))
                return false;
            for (const auto &span : spans) {
                if (span.first <= p && p < span.second)
                    return false;
            }
            return true;
        };
        const QLatin1Char paragraphBreak('|');
        if (replaced == 0)
            return passageText(from - 1) && passageText(from);
        if (marks.mid(from, replaced) != QString(replaced, paragraphBreak))
            return false;
        int before = from - 1;
        while (before >= 0 && marks.at(before) == paragraphBreak)
            --before;
        int after = from + replaced;
        while (after < marks.size() && marks.at(after) == paragraphBreak)
            ++after;
        return passageText(before) && passageText(after);
    }

    void oneStep()
    {
        Before before;
        before.text = editor.toPlainText();
        before.marks = markings(editor.document());
        before.caret = editor.textCursor().position();
        before.index = editor.undoStack.index();
        before.count = editor.undoStack.count();
        takeSelection(before);
        const Change change = planned.isEmpty() ? act(before) : planned.takeFirst()(before);
        if (QTest::currentTestFailed() || change == NoChange)
            return;
        checkPlaceholders();
        checkRunList();
        if (change == Replaces || change == DeletesBackward || change == DeletesForward)
            checkWhereItActed(before, change);
        keepHistory(before, change);
    }

    // Steps that set the scene for the next ones: each is a step of its own, checked as any.
    using Step = std::function<Change(Before &)>;

    void plan(const Step &next) { planned.append(next); }

    // Selects paragraph breaks only, one or a row of them, and plans what replaces them.
    Change selectBreaks()
    {
        const QString text = editor.toPlainText();
        QList<int> breaks;
        for (int p = 0; p < text.size(); ++p) {
            if (text.at(p) == QLatin1Char('\n'))
                breaks << p;
        }
        if (breaks.isEmpty())
            return NoChange;
        int from = breaks.at(int(random.bounded(quint32(breaks.size()))));
        int to = from + 1;
        if (random.bounded(2) == 0) {
            while (from > 0 && text.at(from - 1) == QLatin1Char('\n'))
                --from;
            while (to < text.size() && text.at(to) == QLatin1Char('\n'))
                ++to;
        }
        if (random.bounded(2) == 0)
            std::swap(from, to);
        note(QStringLiteral("select breaks %1-%2").arg(from).arg(to));
        select(window, from, to);
        plan([this](Before &) {
            const int road = int(random.bounded(4));
            note(QStringLiteral("over the breaks: %1").arg(road));
            if (road == 0)
                typeText(window, QStringLiteral("q"));
            else if (road == 1)
                paste(window, QString(), QStringLiteral("<b>B</b>"));
            else if (road == 2)
                paste(window, QStringLiteral("pl"), QString());
            else
                commit(window, QStringLiteral("\u00e7"));
            return Replaces;
        });
        return Elsewhere;
    }

    // A joiner, an accent or a variation selector committed after a character, so that the two
    // make one character across a mark's edge (a placeholder's, or a marking the combining one
    // is then given alone); then the pair is deleted from one side or the other.
    Change clusterAcrossAMarksEdge()
    {
        caret(window, 1 + int(random.bounded(quint32(editor.document()->characterCount() - 1))));
        const int p = editor.textCursor().position();
        note(QStringLiteral("caret at %1 for a cluster").arg(p));
        if (p == 0 || editor.toPlainText().at(p - 1) == QLatin1Char('\n'))
            return Elsewhere;
        plan([this, p](Before &) {
            static const char16_t combining[] = {0x0301, 0x200d, 0xfe0f};
            const QString follower(QChar(combining[random.bounded(3)]));
            note(QStringLiteral("commit U+%1").arg(int(follower.at(0).unicode()), 4, 16, QLatin1Char('0')));
            commit(window, follower);
            const QString marks = markings(editor.document());
            const bool afterPlaceholder = formatAt(editor.document(), p - 1).intProperty(EncryptItemIdProperty) != 0;
            if (editor.toPlainText().mid(p, 1) != follower)
                return Replaces;
            if (!afterPlaceholder && marks.at(p - 1) == marks.at(p)) {
                plan([this, p](Before &) {
                    note(QStringLiteral("select %1-%2").arg(p).arg(p + 1));
                    select(window, p, p + 1);
                    return Elsewhere;
                });
                plan([this](Before &) {
                    note(QStringLiteral("Encryption"));
                    window.actionEncryption->trigger();
                    return Elsewhere;
                });
            }
            const bool backward = random.bounded(2) == 0;
            plan([this, p, backward](Before &) {
                const int at = backward ? p + 1 : p - 1;
                note(QStringLiteral("caret at %1").arg(at));
                caret(window, at);
                return Elsewhere;
            });
            plan([this, backward](Before &before) {
                note(backward ? QStringLiteral("Backspace") : QStringLiteral("Delete"));
                QTest::keyClick(&editor, backward ? Qt::Key_Backspace : Qt::Key_Delete);
                return before.replaced ? Replaces : backward ? DeletesBackward : DeletesForward;
            });
            return Replaces;
        });
        return Elsewhere;
    }

    Change act(Before &before)
    {
        const int pick = int(random.bounded(110));
        if (pick >= 100)
            return pick < 105 ? selectBreaks() : clusterAcrossAMarksEdge();
        if (pick < 24) {
            const QString letters = QStringLiteral("abcxyz019 .");
            const QString typed(letters.at(int(random.bounded(quint32(letters.size())))));
            note(QStringLiteral("type '%1'").arg(typed));
            QTest::keyClicks(&editor, typed);
            return Replaces;
        }
        if (pick < 28) {
            const bool tab = random.bounded(4) == 0;
            note(tab ? QStringLiteral("Tab") : QStringLiteral("Return"));
            QTest::keyClick(&editor, tab ? Qt::Key_Tab : Qt::Key_Return);
            return Replaces;
        }
        if (pick < 38) {
            const bool backspace = pick < 34;
            // A quarter of them delete a word (Ctrl+Backspace, Ctrl+Delete).
            const bool word = random.bounded(4) == 0;
            note(QStringLiteral("%1%2").arg(word ? QStringLiteral("Ctrl+") : QString(),
                                             backspace ? QStringLiteral("Backspace") : QStringLiteral("Delete")));
            QTest::keyClick(&editor, backspace ? Qt::Key_Backspace : Qt::Key_Delete,
                            word ? Qt::ControlModifier : Qt::NoModifier);
            return before.replaced ? Replaces : backspace ? DeletesBackward : DeletesForward;
        }
        if (pick < 45) {
            const int p = randomPosition();
            note(QStringLiteral("caret at %1").arg(p));
            caret(window, p);
            return Elsewhere;
        }
        if (pick < 50) {
            const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down};
            const Qt::Key key = keys[random.bounded(6)];
            const bool shift = random.bounded(2) == 0;
            note(QStringLiteral("key %1%2").arg(shift ? QStringLiteral("Shift+") : QString()).arg(int(key), 0, 16));
            QTest::keyClick(&editor, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
            return Elsewhere;
        }
        if (pick < 56) {
            const int a = randomPosition();
            const int b = randomPosition();
            note(QStringLiteral("select %1-%2").arg(a).arg(b));
            // An empty range is a caret, kept out of placeholders as a click is.
            if (a == b)
                caret(window, a);
            else
                select(window, a, b);
            return Elsewhere;
        }
        if (pick < 58) {
            note(QStringLiteral("Select All"));
            trigger(window, QStringLiteral("Select &All"));
            return Elsewhere;
        }
        if (pick < 62) {
            if (before.replaced == 0)
                return NoChange;
            note(QStringLiteral("Encryption"));
            window.actionEncryption->trigger();
            return Elsewhere;
        }
        if (pick < 64) {
            note(QStringLiteral("Bold"));
            window.actionBold->trigger();
            return Elsewhere;
        }
        if (pick < 66) {
            note(QStringLiteral("Copy"));
            trigger(window, QStringLiteral("&Copy"));
            return Elsewhere;
        }
        if (pick < 68) {
            note(QStringLiteral("Cut"));
            trigger(window, QStringLiteral("Cu&t"));
            return Replaces;
        }
        if (pick < 74) {
            static const char *const pastes[][2] = {
                {nullptr, nullptr}, // what the clipboard holds
                {"l1\nl2", nullptr},
                {nullptr, "<p>p1</p><p>p2</p>"},
                {nullptr, "<ul><li>i1</li><li>i2</li></ul>"},
                {nullptr, "<span style=\"background-color:#ffe490\">mk</span>"},
                {nullptr, "<b>B</b>"},
            };
            const auto &data = pastes[random.bounded(6)];
            note(QStringLiteral("paste %1").arg(QString::fromLatin1(data[1] ? data[1] : data[0] ? data[0] : "clipboard")));
            if (data[0] || data[1])
                paste(window, data[0] ? QString::fromLatin1(data[0]) : QString(),
                      data[1] ? QString::fromLatin1(data[1]) : QString());
            else
                trigger(window, QStringLiteral("&Paste"));
            return Replaces;
        }
        if (pick < 80) {
            const QString text = editor.toPlainText();
            const int at = int(random.bounded(quint32(text.size() + 1)));
            const QString found = text.mid(at, 1 + int(random.bounded(3))).section(QLatin1Char('\n'), 0, 0);
            if (found.trimmed().isEmpty())
                return NoChange;
            const bool all = random.bounded(4) == 0;
            note(QStringLiteral("%1 '%2'").arg(all ? QStringLiteral("Replace All") : QStringLiteral("Replace"), found));
            FindDialog *dialog = findDialog(window, found, QStringLiteral("rx"));
            if (!dialog) {
                expect(false, QStringLiteral(": no find dialog"));
                return NoChange;
            }
            button(dialog, QStringLiteral("&Find"))->click();
            // Replace acts on what Find selected.
            takeSelection(before);
            QPushButton *replace = button(dialog, all ? QStringLiteral("Replace &All") : QStringLiteral("&Replace"));
            if (replace->isEnabled())
                replace->click();
            return all ? Elsewhere : Replaces;
        }
        if (pick < 94) {
            const bool back = pick < 88;
            note(back ? QStringLiteral("Undo") : QStringLiteral("Redo"));
            if (back)
                undo(window);
            else
                redo(window);
            return History;
        }
        if (pick < 96) {
            if (!editor.nibCursor.hasMarkedText() || placeholderCount() > 0)
                return NoChange;
            note(QStringLiteral("Encrypt and Decrypt"));
            const QString blankLines = blankLineMarks(editor.document());
            window.fileEncrypt();
            expect(placeholderCount() > 0, QStringLiteral(": nothing encrypted"));
            decrypt();
            expect(placeholderCount() == 0, QStringLiteral(": a placeholder left"));
            expect(editor.toPlainText() == before.text && markings(editor.document()) == before.marks,
                   QStringLiteral(": not the text and marks encrypted"));
            // A blank line keeps its mark: text typed on it would be saved in the clear.
            const QString blankLinesAfter = blankLineMarks(editor.document());
            for (int i = 0; i < blankLines.size(); ++i) {
                expect(blankLines.at(i) != QLatin1Char('Y') || blankLinesAfter.mid(i, 1) == QLatin1String("Y"),
                       QStringLiteral(": a blank line unmarked\n%1\n%2").arg(blankLines, blankLinesAfter));
            }
            return Reset;
        }
        if (pick < 98) {
            if (!editor.nibCursor.hasMarkedText())
                return NoChange;
            note(QStringLiteral("Encrypt"));
            window.fileEncrypt();
            expect(editor.toPlainText().size() == before.text.size(), QStringLiteral(": another length"));
            return Reset;
        }
        if (placeholderCount() == 0)
            return NoChange;
        note(QStringLiteral("Decrypt"));
        decrypt();
        return Reset;
    }

    // Text and marks changed only where the step acted; what it put in place of marked text, or
    // strictly inside a passage, is marked.
    void checkWhereItActed(Before before, Change change)
    {
        const QString text = editor.toPlainText();
        const QString marks = markings(editor.document());
        if (change == DeletesBackward || change == DeletesForward) {
            before.replaced = int(before.text.size() - text.size());
            before.from = change == DeletesBackward ? before.caret - before.replaced : before.caret;
        } else if (text == before.text && marks == before.marks) {
            before.replaced = 0; // refused, or nothing to act on
        }
        const int from = before.from;
        const int added = int(text.size() - before.text.size()) + before.replaced;
        const QString detail = QStringLiteral("\nat %1, %2 by %3\n%4\n%5\n%6\n%7")
                                   .arg(from)
                                   .arg(before.replaced)
                                   .arg(added)
                                   .arg(before.text, text, before.marks, marks);
        QVERIFY2(added >= 0 && from >= 0, qPrintable(where() + detail));
        QVERIFY2(text.left(from) == before.text.left(from)
                     && text.mid(from + added) == before.text.mid(from + before.replaced),
                 qPrintable(where() + detail));
        QVERIFY2(marks.left(from) == before.marks.left(from)
                     && marks.mid(from + added) == before.marks.mid(from + before.replaced),
                 qPrintable(where() + detail));
        const bool mustMark = before.inside || before.marks.mid(from, before.replaced).contains(QLatin1Char('Y'));
        if (change == Replaces && mustMark)
            QVERIFY2(!marks.mid(from, added).contains(QLatin1Char('-')), qPrintable(where() + detail));
    }

    // The look at each index of the undo stack, compared whenever undo or redo reaches it again.
    void keepHistory(const Before &before, Change change)
    {
        const int index = editor.undoStack.index();
        if (change == History) {
            checkHistory();
        } else if (change == Reset && editor.undoStack.count() == 0) {
            history = {look()};
            madeBy = {what};
        } else if (index == before.index && editor.undoStack.count() == before.count) {
            // Nothing pushed: the same step, or one merged into it at the top of the stack.
            history[index] = look();
        } else {
            // A step pushed: the steps that could be redone are gone. Those a Replace All made
            // before its last are not known: null, not compared.
            history.resize(std::min(before.index, index) + 1);
            madeBy.resize(history.size());
            while (int(history.size()) < index + 1) {
                history.append(QString());
                madeBy.append(QString());
            }
            history[index] = look();
            madeBy[index] = QStringLiteral("step %1 %2").arg(step).arg(what);
        }
    }

    void decrypt() { QVERIFY2(decryptWith(window, password), qPrintable(where())); }

    void checkHistory()
    {
        const int index = editor.undoStack.index();
        QVERIFY2(index < int(history.size()), qPrintable(where()));
        QVERIFY2(history.at(index).isNull() || look() == history.at(index),
                 qPrintable(where()
                            + QStringLiteral("\nat %1, undoing %2\nhad  %3\nnow  %4")
                                  .arg(index)
                                  .arg(madeBy.value(index + 1), history.at(index), look())));
        checkPlaceholders();
        checkRunList();
    }

    QMap<int, QPair<int, int>> placeholders(int *gaps = nullptr) const
    {
        return placeholderSpans(editor.document(), gaps);
    }

    int placeholderCount() const { return int(placeholders().size()); }

    void checkPlaceholders()
    {
        int gaps = 0;
        const QMap<int, QPair<int, int>> spans = placeholders(&gaps);
        QVERIFY2(gaps == 0, qPrintable(where()));
        for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
            const EncryptItem *item = editor.keyStore()->findItem(it.key());
            QVERIFY2(item && item->display == it.value().second - it.value().first, qPrintable(where()));
            for (const int p : {editor.textCursor().position(), editor.textCursor().anchor(),
                                editor.nibCursor.anchor, editor.nibCursor.position})
                QVERIFY2(p <= it.value().first || p >= it.value().second,
                         qPrintable(where() + QStringLiteral(": %1 inside a placeholder").arg(p)));
        }
    }

    void checkRunList()
    {
        editor.nibCursor.updateRuns();
        if (!editor.nibCursor.runs)
            return;
        TextEncryptor fresh;
        QVERIFY2(fresh.buildRuns(editor.documentWrapper), qPrintable(where()));
        QVERIFY2(runsInDetail(editor.nibCursor.runs) == runsInDetail(fresh.runs),
                 qPrintable(where() + QLatin1Char('\n') + runsInDetail(editor.nibCursor.runs).join(QLatin1Char(' '))
                            + QLatin1Char('\n') + runsInDetail(fresh.runs).join(QLatin1Char(' '))));
    }

    MainWindow &window;
    NibEdit &editor;
    QRandomGenerator random;
    QString password;
    QStringList history; // the look at each index of the undo stack; null where not known
    QStringList madeBy; // the step that made each
    QList<Step> planned;
    QStringList log; // the last steps
    QString what;
    int step = 0;
};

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
        // Made before the first test: making keys is the slow part.
        sharedKeySet(password);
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
    void textInPlaceOfAPassagesParagraphBreaksIsMarked_data();
    void textInPlaceOfAPassagesParagraphBreaksIsMarked();
    void undoGivesBackEachDeletedCharactersOwnFormat_data();
    void undoGivesBackEachDeletedCharactersOwnFormat();
    void placeholderIsDeletedWholeOrNotAtAll_data();
    void placeholderIsDeletedWholeOrNotAtAll();
    void randomEditSequencesKeepTheirInvariants_data();
    void randomEditSequencesKeepTheirInvariants();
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

void TestEditingMarks::textInPlaceOfAPassagesParagraphBreaksIsMarked_data()
{
    QTest::addColumn<QString>("state"); // the passage as typed, decrypted after Encrypt, or reopened
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("road");
    // "Dear bank", a blank line and "My PIN is secretpin", all marked: 9 is the first paragraph
    // break, 10 the blank line's.
    QTest::newRow("typed: HTML pasted over the break") << "typed" << 9 << 10 << "html";
    QTest::newRow("typed: HTML pasted over the blank line's break") << "typed" << 10 << 11 << "html";
    QTest::newRow("typed: HTML pasted over both breaks, leftwards") << "typed" << 11 << 9 << "html";
    QTest::newRow("decrypted: HTML pasted over the break") << "decrypted" << 9 << 10 << "html";
    QTest::newRow("decrypted: typed on the blank line") << "decrypted" << 10 << 10 << "type";
    QTest::newRow("decrypted: HTML pasted on the blank line") << "decrypted" << 10 << 10 << "html";
    QTest::newRow("decrypted: plain text pasted on the blank line") << "decrypted" << 10 << 10 << "plain";
    QTest::newRow("decrypted: HTML dropped on the blank line") << "decrypted" << 10 << 10 << "drop";
    QTest::newRow("decrypted: committed on the blank line") << "decrypted" << 10 << 10 << "commit";
    QTest::newRow("decrypted: replaced on the blank line") << "decrypted" << 10 << 10 << "replace";
    QTest::newRow("decrypted: middle-click pasted on the blank line") << "decrypted" << 10 << 10 << "middle";
    QTest::newRow("reopened: typed on the blank line") << "reopened" << 10 << 10 << "type";
    QTest::newRow("reopened: HTML pasted over the break") << "reopened" << 9 << 10 << "html";
}

void TestEditingMarks::textInPlaceOfAPassagesParagraphBreaksIsMarked()
{
    QFETCH(QString, state);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, road);
    if (road == QLatin1String("middle") && !QApplication::clipboard()->supportsSelection())
        QSKIP("this platform has no selection to paste with the middle button");
    const QString text = QStringLiteral("Dear bank\n\nMy PIN is secretpin");
    const QString inserted = QStringLiteral("new-739");
    const QString path = folder.filePath(QStringLiteral("breaks.vmr"));
    QFile::remove(path);
    auto window = laterStart();
    NibEdit &editor = window->editor;
    sharedKeySet(password).installIn(editor.keyStore());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(&editor, Qt::Key_Return);
        typeText(*window, lines.at(i));
    }
    QCOMPARE(editor.toPlainText(), text);
    mark(*window, 0, int(text.size()));
    const QString marks = markings(editor.document());
    window->setCurrentFile(path);
    if (state == QLatin1String("decrypted")) {
        window->fileEncrypt();
        QCOMPARE(placeholderSpans(editor.document()).size(), 1);
        QVERIFY(decryptWith(*window, password));
    } else if (state == QLatin1String("reopened")) {
        QVERIFY(window->fileSave());
        window->openFile(path);
        QCOMPARE(placeholderSpans(editor.document()).size(), 1);
        QVERIFY(decryptWith(*window, password));
    }
    QCOMPARE(editor.toPlainText(), text);
    QCOMPARE(markings(editor.document()), marks);

    if (anchor == position)
        caret(*window, anchor);
    else
        select(*window, anchor, position);
    const QString before = looks(editor.document());
    const int steps = editor.undoStack.index();
    const QString html = QStringLiteral("<b>%1</b>").arg(inserted);
    if (road == QLatin1String("type")) {
        typeText(*window, inserted);
    } else if (road == QLatin1String("html")) {
        paste(*window, QString(), html);
    } else if (road == QLatin1String("plain")) {
        paste(*window, inserted, QString());
    } else if (road == QLatin1String("drop")) {
        drop(*window, anchor, QString(), html);
    } else if (road == QLatin1String("commit")) {
        commit(*window, inserted);
    } else if (road == QLatin1String("middle")) {
        middleClick(*window, anchor, inserted);
    } else {
        // With a caret the dialog's Replace inserts there once something was found.
        FindDialog *dialog = findDialog(*window, anchor == position ? QStringLiteral("bank") : QString(), inserted);
        QVERIFY(dialog);
        if (anchor == position) {
            button(dialog, QStringLiteral("&Find"))->click();
            caret(*window, anchor);
        }
        QPushButton *replace = button(dialog, QStringLiteral("&Replace"));
        QVERIFY(replace->isEnabled());
        replace->click();
    }
    const int from = std::min(anchor, position);
    QCOMPARE(editor.toPlainText().mid(from, inserted.size()), inserted);
    QCOMPARE(markings(editor.document()).mid(from, inserted.size()), QString(inserted.size(), QLatin1Char('Y')));
    const QString after = looks(editor.document());
    while (editor.undoStack.index() > steps)
        undo(*window);
    QCOMPARE(looks(editor.document()), before);
    while (editor.undoStack.canRedo())
        redo(*window);
    QCOMPARE(looks(editor.document()), after);
    // Nothing of the passage, nor of what went into it, is saved in the clear.
    QVERIFY(window->fileSave());
    QCOMPARE(clearText(path), QString());
}

void TestEditingMarks::undoGivesBackEachDeletedCharactersOwnFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("markFrom");
    QTest::addColumn<int>("markTo");
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("after");
    const int del = Qt::Key_Delete;
    const int back = Qt::Key_Backspace;
    const QString joiner = QStringLiteral("ab QX\u200d cd");
    const QString accent = QStringLiteral("ab QX\u0301 cd");
    // A marked "QX" whose X makes one character with the unmarked joiner or accent after it.
    QTest::newRow("Delete: a marked letter and an unmarked joiner") << joiner << 3 << 5 << 4 << QList<int> {del} << "ab Q cd";
    QTest::newRow("Delete: a marked letter and an unmarked accent") << accent << 3 << 5 << 4 << QList<int> {del} << "ab Q cd";
    QTest::newRow("Backspace: a marked letter and an unmarked joiner") << joiner << 3 << 5 << 6 << QList<int> {back} << "ab Q cd";
    QTest::newRow("Backspace twice, one step") << accent << 3 << 5 << 6 << QList<int> {back, back} << "ab  cd";
    QTest::newRow("Delete twice, one step") << joiner << 3 << 5 << 3 << QList<int> {del, del} << "ab  cd";
    // An unmarked "x" whose marked accent begins the passage.
    QTest::newRow("Backspace: an unmarked letter and a marked accent")
        << QStringLiteral("ab x\u0301QX cd") << 4 << 7 << 5 << QList<int> {back} << "ab QX cd";
}

void TestEditingMarks::undoGivesBackEachDeletedCharactersOwnFormat()
{
    QFETCH(QString, text);
    QFETCH(int, markFrom);
    QFETCH(int, markTo);
    QFETCH(int, at);
    QFETCH(QList<int>, keys);
    QFETCH(QString, after);
    const QString path = folder.filePath(QStringLiteral("clusters.vmr"));
    QFile::remove(path);
    auto window = laterStart();
    NibEdit &editor = window->editor;
    sharedKeySet(password).installIn(editor.keyStore());
    enter(&editor, text);
    QCOMPARE(editor.toPlainText(), text);
    mark(*window, markFrom, markTo);
    window->setModified(false);
    caret(*window, at);
    const QString before = looks(editor.document());
    const QString marks = markings(editor.document());
    for (const int key : keys)
        QTest::keyClick(&editor, Qt::Key(key));
    QCOMPARE(editor.toPlainText(), after);
    QCOMPARE(editor.undoStack.count(), 1);
    checkUndoRedo(*window, before);
    if (QTest::currentTestFailed())
        return;
    undo(*window);
    QCOMPARE(markings(editor.document()), marks);
    // What was marked is saved encrypted: the file holds in the clear only what was not.
    window->setCurrentFile(path);
    QVERIFY(window->fileSave());
    QCOMPARE(clearText(path), unmarkedText(text, marks));
}

void TestEditingMarks::placeholderIsDeletedWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("secret"); // marked after "ab ", then encrypted
    QTest::addColumn<QString>("follower"); // committed right after the placeholder
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("key");
    const QString accent = QStringLiteral("\u0301");
    const QString selector = QStringLiteral("\ufe0f");
    // The last asterisk and what follows it make one character.
    QTest::newRow("Backspace after an accent") << "secret" << accent << 10 << int(Qt::Key_Backspace);
    QTest::newRow("Backspace after a variation selector") << "secret" << selector << 10 << int(Qt::Key_Backspace);
    QTest::newRow("Backspace after an accent on a one-character passage") << "s" << accent << 5 << int(Qt::Key_Backspace);
    QTest::newRow("Delete before a one-character passage and its accent") << "s" << accent << 3 << int(Qt::Key_Delete);
    QTest::newRow("Delete before a one-character passage and its selector") << "s" << selector << 3 << int(Qt::Key_Delete);
}

void TestEditingMarks::placeholderIsDeletedWholeOrNotAtAll()
{
    QFETCH(QString, secret);
    QFETCH(QString, follower);
    QFETCH(int, at);
    QFETCH(int, key);
    auto window = laterStart();
    NibEdit &editor = window->editor;
    sharedKeySet(password).installIn(editor.keyStore());
    typeText(*window, QStringLiteral("ab ") + secret);
    mark(*window, 3, 3 + int(secret.size()));
    window->fileEncrypt();
    const QString placeholder(secret.size(), QLatin1Char('*'));
    QCOMPARE(editor.toPlainText(), QStringLiteral("ab ") + placeholder);
    caret(*window, editor.document()->characterCount() - 1);
    commit(*window, follower);
    QCOMPARE(editor.toPlainText(), QStringLiteral("ab ") + placeholder + follower);
    const QMap<int, QPair<int, int>> shown = placeholderSpans(editor.document());
    QCOMPARE(shown.size(), 1);
    const QString before = looks(editor.document());
    caret(*window, at);
    QTest::keyClick(&editor, Qt::Key(key));
    // Whole or not at all.
    int gaps = 0;
    const QMap<int, QPair<int, int>> left = placeholderSpans(editor.document(), &gaps);
    QCOMPARE(gaps, 0);
    QVERIFY2(left.isEmpty() || left.keys() == shown.keys(), qPrintable(editor.toPlainText()));
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        QCOMPARE(it->second - it->first, int(placeholder.size()));
    checkUndoRedo(*window, before);
    if (QTest::currentTestFailed())
        return;
    // Undone, the passage is there to decrypt.
    undo(*window);
    QVERIFY(decryptWith(*window, password));
    QCOMPARE(editor.toPlainText(), QStringLiteral("ab ") + secret + follower);
}

void TestEditingMarks::randomEditSequencesKeepTheirInvariants_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {7u, 12u, 27u, 38u, 151u, 165u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestEditingMarks::randomEditSequencesKeepTheirInvariants()
{
    QFETCH(quint32, seed);
    auto window = laterStart();
    // A new document given a key set encrypts without asking for a password.
    sharedKeySet(password).installIn(window->editor.keyStore());
    // A passage over a blank line.
    typeText(*window, QStringLiteral("ab SECRET"));
    QTest::keyClick(&window->editor, Qt::Key_Return);
    QTest::keyClick(&window->editor, Qt::Key_Return);
    typeText(*window, QStringLiteral("PIN cd"));
    mark(*window, 3, 14);
    window->setModified(false);
    RandomEdits edits(*window, seed, password);
    edits.run(200);
}

QTEST_MAIN(TestEditingMarks)
#include "tst_editingmarks.moc"
