/*
 * Qt Test cases for MainWindow's formatting controls: Bold, Italic, Underline, the Encryption
 * marking, and the font and size boxes. use drives each control as a user would, while formatAt
 * and propertyOf read each character's format back, one position at a time. The tests check that a
 * command over a forward or backward selection is a single undo step and changes only its own
 * property. They also check that the controls show the format at the caret or selection, and that
 * formatting across encrypted placeholders is refused with a message and leaves the document
 * unchanged. Each test starts from laterStart, with settings cleared and the message-box recorder
 * emptied.
 */
#include "apptestutil.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QFontInfo>

using namespace apptest;

namespace {

// Stored as int in the data tables and cast back to Slot in the tests.
enum Slot { Bold, Italic, Underline, Encryption, Family, Size };

// QTextCursor::charFormat gives the format of the character before the cursor, so the cursor is
// put at p + 1 to read character p; p = 0 reads the first character.
QTextCharFormat formatAt(const QTextDocument *document, int p)
{
    // QTextCursor only takes a non-const document; this cursor only reads.
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    cursor.setPosition(p + 1);
    return cursor.charFormat();
}

// The property as the slot sets it, or an invalid value when the character does not have it.
QVariant propertyOf(const QTextCharFormat &format, int property)
{
    // An unset property gives an invalid QVariant, so unformatted characters compare equal to
    // QVariant().
    if (!format.hasProperty(property))
        return {};
    // The background is compared as lowercase hex of the RGB value with alpha masked off, the form
    // used in the encryption row; QString::number adds no leading zeros.
    if (property == QTextFormat::BackgroundBrush)
        return QString::number(format.background().color().rgb() & 0xffffff, 16);
    return format.property(property);
}

// The slot's control used as a user uses it: an action clicked, or the choice taken in a box.
void use(MainWindow &window, Slot slot, const QString &choice = QString())
{
    // choice is only used by the two box cases; the action cases ignore it.
    switch (slot) {
    case Bold:
        window.actionBold->trigger();
        break;
    case Italic:
        window.actionItalic->trigger();
        break;
    case Underline:
        window.actionUnderline->trigger();
        break;
    case Encryption:
        window.actionEncryption->trigger();
        break;
    case Family:
    case Size: {
        QComboBox *box = slot == Family ? window.fontCombo : window.sizeCombo;
        // setCurrentIndex alone does not emit textActivated, which Qt emits only for user choices,
        // so the signal is emitted by hand with the same text.
        box->setCurrentIndex(box->findText(choice));
        emit box->textActivated(choice);
        break;
    }
    }
}

} // namespace

// One message-box recorder serves the whole run and is cleared before each test.
class TestFormatCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
    }

    void init()
    {
        // Stored settings from an earlier test are cleared so that laterStart starts from
        // defaults.
        QSettings().clear();
        boxes->clear();
    }

    void slotsFormatTheSelectionAsOneStep_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("backward");
        // Each control with the property it sets and the value expected on the formatted
        // characters; every row becomes a forward and a backward test.
        const struct
        {
            const char *name;
            Slot slot;
            int property;
            QVariant value;
        } rows[] = {
            {"bold", Bold, QTextFormat::FontWeight, int(QFont::Bold)},
            {"italic", Italic, QTextFormat::FontItalic, true},
            {"underline", Underline, QTextFormat::TextUnderlineStyle, int(QTextCharFormat::SingleUnderline)},
            {"encryption", Encryption, QTextFormat::BackgroundBrush, QStringLiteral("ffe490")},
            {"family", Family, QTextFormat::FontFamilies, QStringList {QStringLiteral("Courier New")}},
            {"size", Size, QTextFormat::FontPointSize, 14.0},
        };
        for (const auto &row : rows) {
            // A backward selection has its anchor after its position, e.g. select(11, 6).
            for (const bool backward : {false, true}) {
                QTest::addRow("%s, %s", row.name, backward ? "backward" : "forward")
                    << int(row.slot) << row.property << row.value << backward;
            }
        }
    }

    void slotsFormatTheSelectionAsOneStep()
    {
        QFETCH(int, slot);
        QFETCH(int, property);
        QFETCH(QVariant, value);
        QFETCH(bool, backward);
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello world"));
        if (backward)
            select(*window, 11, 6);
        else
            select(*window, 6, 11);
        const int steps = window->editor.undoStack.count();
        // The family row picks its font by name and every other slot gets "14"; the action slots
        // ignore the choice.
        use(*window, Slot(slot), slot == Family ? QStringLiteral("Courier New") : QStringLiteral("14"));
        // After a choice in a box, focus has to return to the editor.
        if (slot == Family || slot == Size)
            QVERIFY(window->editor.hasFocus());
        // The whole change is exactly one undo step, however many characters it covers.
        QCOMPARE(window->editor.undoStack.count(), steps + 1);
        caret(*window, 0);
        const QTextDocument *document = window->editor.document();
        // "Hello " (0 to 5) must not have the property at all; "world" (6 to 10) must have exactly
        // the row's value.
        for (int p = 0; p < 11; ++p)
            QCOMPARE(propertyOf(formatAt(document, p), property), p >= 6 ? value : QVariant());
        window->editor.undoStack.undo();
        caret(*window, 0);
        // After undo no character has the property, except that the background row is let through
        // whatever its value.
        for (int p = 0; p < 11; ++p)
            QVERIFY(!propertyOf(formatAt(document, p), property).isValid()
                    || property == QTextFormat::BackgroundBrush);
    }

    void slotsChangeOnlyTheirPropertyOverMixedText()
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello world"));
        select(*window, 6, 11);
        window->formatSize(QStringLiteral("20"));
        window->actionBold->trigger();
        const QTextDocument *document = window->editor.document();
        // One letter per character: L above 15 pt, s otherwise; a character with no size set reads
        // 0 and counts as s.
        auto sizes = [document] {
            QString out;
            for (int p = 0; p < 11; ++p)
                out += formatAt(document, p).fontPointSize() > 15 ? QLatin1Char('L') : QLatin1Char('s');
            return out;
        };
        // Marking everything keeps each word's size and weight; undo gives them back unmarked.
        select(*window, 0, 11);
        window->actionEncryption->trigger();
        caret(*window, 0);
        // markings gives one letter per character; Y at every position shows the whole range is
        // marked.
        QCOMPARE(markings(document), QStringLiteral("YYYYYYYYYYY"));
        // Marking keeps the sizes: "Hello " small, "world" at 20 pt.
        QCOMPARE(sizes(), QStringLiteral("ssssssLLLLL"));
        QCOMPARE(formatAt(document, 8).fontWeight(), int(QFont::Bold));
        QCOMPARE(formatAt(document, 2).fontWeight(), int(QFont::Normal));
        window->editor.undoStack.undo();
        caret(*window, 0);
        QCOMPARE(sizes(), QStringLiteral("ssssssLLLLL"));
        QVERIFY(!markings(document).contains(QLatin1Char('Y')));
        // A size chosen for the whole range applies to all of it, also when the caret's text has it.
        select(*window, 0, 11);
        window->formatSize(QStringLiteral("20"));
        caret(*window, 0);
        QCOMPARE(sizes(), QStringLiteral("LLLLLLLLLLL"));
        QCOMPARE(formatAt(document, 8).fontWeight(), int(QFont::Bold));
    }

    void boxesChosenByKeyChangeOnlyTheirProperty_data()
    {
        QTest::addColumn<bool>("fontBox");
        QTest::addColumn<bool>("backward");
        for (const bool fontBox : {false, true}) {
            for (const bool backward : {false, true}) {
                QTest::addRow("%s box, %s", fontBox ? "font" : "size", backward ? "backward" : "forward")
                    << fontBox << backward;
            }
        }
    }

    // A user steps to the next entry of a tool-bar box with the arrow key, over "aa" (bold, italic,
    // 10 pt) and "bb" (plain, 14 pt) selected either way: both words get the entry, and each keeps
    // the rest of its own format.
    void boxesChosenByKeyChangeOnlyTheirProperty()
    {
        QFETCH(bool, fontBox);
        QFETCH(bool, backward);
        auto window = laterStart();
        typeText(*window, QStringLiteral("aabb"));
        // "aa" becomes bold, italic and 10 pt, and "bb" 14 pt and plain, so the two words differ
        // in every checked property.
        select(*window, 0, 2);
        window->actionBold->trigger();
        window->actionItalic->trigger();
        window->formatSize(QStringLiteral("10"));
        select(*window, 2, 4);
        window->formatSize(QStringLiteral("14"));
        if (backward)
            select(*window, 4, 0);
        else
            select(*window, 0, 4);
        const int steps = window->editor.undoStack.count();
        QComboBox *box = fontBox ? window->fontCombo : window->sizeCombo;
        // The box must show an entry, so that Down moves on to the next one.
        QVERIFY(box->currentIndex() >= 0);
        QSignalSpy chosen(box, &QComboBox::textActivated);
        // The arrow key makes the box itself activate an entry; exactly one textActivated is
        // expected, and its text is the entry applied.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(chosen.count(), 1);
        const QString entry = chosen.first().first().toString();
        QCOMPARE(window->editor.undoStack.count(), steps + 1);
        caret(*window, 0);
        const QTextDocument *document = window->editor.document();
        for (int p = 0; p < 4; ++p) {
            const QTextCharFormat format = formatAt(document, p);
            if (fontBox) {
                // The font box replaces only the family; each word keeps its own size, 10 or 14.
                QCOMPARE(format.fontFamilies().toStringList(), QStringList {entry});
                QCOMPARE(format.fontPointSize(), p < 2 ? 10.0 : 14.0);
            } else {
                // The size box gives both words the entry's size.
                QCOMPARE(format.fontPointSize(), entry.toDouble());
            }
            // Weight and italic stay per word with either box: "aa" bold and italic, "bb" plain.
            QCOMPARE(format.fontWeight(), int(p < 2 ? QFont::Bold : QFont::Normal));
            QCOMPARE(format.fontItalic(), p < 2);
        }
    }

    void controlsFollowTheCaret_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("size");
        // "plain " 9 pt, "BOLD" bold 12.5 pt, " mark" marked 17 pt
        QTest::newRow("into plain text") << 8 << 3 << 3 << false << false << "11";
        QTest::newRow("into bold text") << 2 << 8 << 8 << false << true << "13";
        QTest::newRow("into marked text") << 2 << 13 << 13 << true << false << "";
        QTest::newRow("marked text under the highlight") << 2 << 12 << 14 << true << false << "";
        // Anchor 9 and position 6 give a backward selection whose both ends lie within "BOLD".
        QTest::newRow("backward selection starts in bold text") << 2 << 9 << 6 << false << true << "13";
    }

    void controlsFollowTheCaret()
    {
        QFETCH(int, from);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(bool, marked);
        QFETCH(bool, bold);
        QFETCH(QString, size);
        auto window = laterStart();
        typeText(*window, QStringLiteral("plain BOLD mark"));
        select(*window, 6, 10);
        window->actionBold->trigger();
        window->formatSize(QStringLiteral("12.5"));
        select(*window, 10, 15);
        window->actionEncryption->trigger();
        window->formatSize(QStringLiteral("17"));
        // The caret first goes to from, so the controls must change when the selection is made
        // rather than keep an earlier state.
        caret(*window, from);
        select(*window, anchor, position);
        QCOMPARE(window->actionEncryption->isChecked(), marked);
        QCOMPARE(window->actionBold->isChecked(), bold);
        QCOMPARE(window->sizeCombo->currentText(), size);
        // A blank size goes with index -1, so the size box shows no entry rather than a stale one.
        QCOMPARE(window->sizeCombo->currentIndex() == -1, size.isEmpty());
        // The family shown is the one QFontInfo resolves for the editor's current font, which can
        // differ from the family asked for.
        QCOMPARE(window->fontCombo->currentText(), QFontInfo(window->editor.currentFont()).family());
    }

    void controlsAfterAPlaceholderShowWhatTypingGives_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain text follows") << "Hello secret world";
        QTest::newRow("end of the document") << "Hello secret";
    }

    void controlsAfterAPlaceholderShowWhatTypingGives()
    {
        QFETCH(QString, text);
        auto window = laterStart();
        typeText(*window, text);
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        KeyStore *keys = window->editor.keyStore();
        // The password is set directly on the key store, so fileEncrypt runs without a dialog.
        QVERIFY(keys->setPassword(QStringLiteral("pass words"), false, false));
        keys->finishPasswordChange(true, false);
        window->fileEncrypt();
        // "secret" (6 to 12) becomes six asterisks, so position 12 is just after the placeholder.
        QVERIFY(window->editor.toPlainText().startsWith(QLatin1String("Hello ******")));
        // Moving away and back puts the caret just after the placeholder, so the controls are read
        // there.
        caret(*window, 0);
        caret(*window, 12);
        const bool shownMarked = window->actionEncryption->isChecked();
        const QString shownSize = window->sizeCombo->currentText();
        const QString shownFamily = window->fontCombo->currentText();
        typeText(*window, QStringLiteral("x"));
        QCOMPARE(window->editor.toPlainText().mid(12, 1), QStringLiteral("x"));
        // The Encryption action must not claim a marking the typed text does not get.
        QCOMPARE(shownMarked, markings(window->editor.document()).at(12) == QLatin1Char('Y'));
        QVERIFY(!shownMarked);
        // The typed character's font is resolved against the document's default font, so unset
        // properties count as the defaults typing really gives.
        const QFont typed = formatAt(window->editor.document(), 12).font().resolve(
            window->editor.document()->defaultFont());
        QCOMPARE(shownSize, QString::number(typed.pointSize()));
        QCOMPARE(shownFamily, QFontInfo(typed).family());
    }

    void formatOverEncryptedTextIsRefused_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("bold"); // the text around the placeholder is bold
        QTest::newRow("Bold") << int(Bold) << false;
        QTest::newRow("Bold over bold text") << int(Bold) << true;
        QTest::newRow("Italic") << int(Italic) << false;
        QTest::newRow("Underline") << int(Underline) << false;
        QTest::newRow("Encryption") << int(Encryption) << false;
        QTest::newRow("size") << int(Size) << false;
    }

    // A refused change leaves the text as it was, and the controls show its format, not the click.
    void formatOverEncryptedTextIsRefused()
    {
        QFETCH(int, slot);
        QFETCH(bool, bold);
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello secret world"));
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        if (bold) {
            // Bold is applied to the whole text, marked passage included, before encryption.
            select(*window, 0, 18);
            window->actionBold->trigger();
        }
        KeyStore *keys = window->editor.keyStore();
        QVERIFY(keys->setPassword(QStringLiteral("pass words"), false, false));
        keys->finishPasswordChange(true, false);
        window->fileEncrypt();
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        // The selection spans the placeholder, so every command below is refused.
        select(*window, 0, 18);
        const auto controls = [&window] {
            return QList<QVariant> {window->actionBold->isChecked(), window->actionItalic->isChecked(),
                                    window->actionUnderline->isChecked(),
                                    window->actionEncryption->isChecked(), window->fontCombo->currentText(),
                                    window->sizeCombo->currentText()};
        };
        const QList<QVariant> shown = controls();
        QCOMPARE(shown.first().toBool(), bold);
        // The HTML snapshot catches any format change, even one that leaves the plain text the
        // same.
        const QString snapshot = window->editor.document()->toHtml();
        // "24" is used only by the size row; the other slots ignore it.
        use(*window, Slot(slot), QStringLiteral("24"));
        QCOMPARE(boxes->texts(),
                 QStringList {QStringLiteral("It is not possible to format text while it is encrypted.")});
        // No undo step at all, neither from the encryption nor from the refused command.
        QCOMPARE(window->editor.undoStack.count(), 0);
        QCOMPARE(window->editor.document()->toHtml(), snapshot);
        // The controls must show the text's own format again, not the state the click would have
        // set.
        QCOMPARE(controls(), shown);
    }
};

QTEST_MAIN(TestFormatCommands)
#include "tst_formatcommands.moc"
