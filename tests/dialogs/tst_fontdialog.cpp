/*
 * Checks FontDialog against an editor built by CommandFixture. Each test fills the fixture's
 * document, selects a range, builds a dialog over the editor and finds its widgets by object name.
 * It then ticks boxes or picks list items and accepts the dialog, or runs it modally. Afterwards
 * it checks that the undo stack holds no CommandCharFormat or exactly one, and compares the
 * per-character formats or the fixture's snapshot string. init clears QSettings before every test,
 * so the default-font settings written by one test never reach the next.
 */
#include "../editor/commandfixture.h"
#include "commandcharformat.h"
#include "dialogtestutil.h"
#include "fontdialog.h"
#include "fontsizes.h"
#include "messageboxrecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// The family that this machine uses for a format's font.
static QString resolvedFamily(const QTextCharFormat &format)
{
    // QFontInfo reports the family the font database actually matched, so a format naming a family
    // that is not installed gives the substituted one. The dialog's family list is compared
    // against this, not against the stored name.
    return QFontInfo(format.font()).family();
}

static QString familyOf(const QTextCharFormat &format)
{
    // Empty when the format sets no family. Tests use it to check that text kept its own family
    // list rather than taking the one the dialog displayed.
    return format.fontFamilies().toStringList().value(0);
}

// Lookup by object name. Callers use the result without a null check, so the names used in the
// tests must match the dialog's widgets.
static QListWidget *list(QDialog &dialog, const char *name)
{
    return dialog.findChild<QListWidget *>(QLatin1String(name));
}

static QCheckBox *check(QDialog &dialog, const char *name)
{
    return dialog.findChild<QCheckBox *>(QLatin1String(name));
}

static QLabel *preview(QDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("labelPreview"));
}

static QString currentText(QListWidget *list)
{
    // Gives an empty string when no item is current, which is what the "size not in the list" row
    // expects.
    return list->currentItem() ? list->currentItem()->text() : QString();
}

static void choose(QListWidget *list, const QString &text)
{
    // value(0) is null when nothing matches exactly, so an unknown text clears the current item
    // instead of failing.
    list->setCurrentItem(list->findItems(text, Qt::MatchExactly).value(0));
}

// The one command the dialog pushed.
static const CommandCharFormat *pushed(const CommandFixture &f)
{
    // Null unless exactly one command is on the stack, or if that command is not a
    // CommandCharFormat. A QVERIFY on the result therefore also checks that the dialog pushed no
    // more than one command.
    if (f.edit->undoStack.count() != 1)
        return nullptr;
    return dynamic_cast<const CommandCharFormat *>(f.edit->undoStack.command(0));
}

class TestFontDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once; init runs again before every test function and every data row.
    void initTestCase();
    void init();

    void opensWithTheSelectionsFormat_data();
    void opensWithTheSelectionsFormat();
    void sizeListHoldsTheStandardSizes();
    void okWithoutChangePushesNothing();
    void noCurrentItemKeepsFamilyAndSize();
    void onlyTheMarkPushesOneCommandThatResetsTheSelection();
    void onlyTheSizePushesTheSizeWithoutReset();
    void mixedSelectionGetsOnlyTheChangeInEitherDirection_data();
    void mixedSelectionGetsOnlyTheChangeInEitherDirection();
    void previewBackgroundFollowsTheMarkOnly();
    void defaultFontIsStoredAtOnceAndKeptAfterCancel_data();
    void defaultFontIsStoredAtOnceAndKeptAfterCancel();
    void refusedOverEncryptedTextAndClosed();
    void backwardSelectionTakesItsOwnFormatNeverAPlaceholders();
    void fontChangeLeavesEachCharactersMark();
    void modalRunAppliesOnlyOnOk_data();
    void modalRunAppliesOnlyOnOk();
};

void TestFontDialog::initTestCase()
{
    // The default QSettings constructor uses these two names to pick its store, so they must be
    // set before any QSettings is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Brantwick"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
}

void TestFontDialog::init()
{
    // Removes the Defaults/ values that the default-font test stores.
    QSettings().clear();
}

void TestFontDialog::opensWithTheSelectionsFormat_data()
{
    QTest::addColumn<QTextCharFormat>("format");
    QTest::addColumn<QString>("sizeItem");
    QTest::addColumn<bool>("boldTicked");
    QTest::addColumn<bool>("italicTicked");
    QTest::addColumn<bool>("markTicked");

    QTextCharFormat plain;
    plain.setFontPointSize(12);
    QTextCharFormat demiBold = plain; // 63 on the file's old scale
    demiBold.setFontWeight(QFont::DemiBold);
    QTextCharFormat italic = plain;
    italic.setFontItalic(true);
    QTextCharFormat marked = plain;
    // A background in the marking colour, which EncryptMark reads back as marked, so the dialog
    // should open with the mark ticked.
    marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    QTextCharFormat odd;
    odd.setFontPointSize(19);
    QTextCharFormat half;
    half.setFontPointSize(10.5);
    QTextCharFormat missing = plain;
    missing.setFontFamilies(QStringList {QStringLiteral("No Such Family Velmora")});

    QTest::newRow("plain") << plain << "12" << false << false << false;
    QTest::newRow("demibold is bold") << demiBold << "12" << true << false << false;
    QTest::newRow("italic") << italic << "12" << false << true << false;
    // The selection shows marked text in the highlighted marking colour.
    QTest::newRow("highlighted mark") << marked << "12" << false << false << true;
    // 19 is not one of the standard sizes, so no size item is current and currentText gives "".
    QTest::newRow("size not in the list") << odd << "" << false << false << false;
    // The list shows 10.5 rounded to 11, but the applied format must still keep 10.5, as the loop
    // below checks.
    QTest::newRow("half a point") << half << "11" << false << false << false;
    // The list selects the substituted family from resolvedFamily, while the text must keep the
    // missing family's name.
    QTest::newRow("family not installed") << missing << "12" << false << false << false;
}

// Opens over a selection of text in the format, ticks Underline and applies: the text gets the
// underline and keeps everything else of its own, also what the dialog could only show rounded or
// substituted (a demibold weight, half a point, a family that is not installed).
void TestFontDialog::opensWithTheSelectionsFormat()
{
    QFETCH(QTextCharFormat, format);
    QFETCH(QString, sizeItem);
    QFETCH(bool, boldTicked);
    QFETCH(bool, italicTicked);
    QFETCH(bool, markTicked);
    CommandFixture f;
    // All six characters take the same format, so any one position represents the selection.
    f.cursor.insertText(QStringLiteral("sample"), format);
    f.show();
    f.select(0, 6);
    // The selection is shown in the highlight colours, #808080 over marked text.
    QCOMPARE(f.formatAt(0).background().color().rgb() & 0xffffff, markTicked ? 0x808080u : 0xd3d3d3u);
    FontDialog dialog(f.edit.get(), nullptr);
    // The dialog shows the family the machine resolves, not the name stored in the format.
    QCOMPARE(currentText(list(dialog, "fontList")), resolvedFamily(format));
    QCOMPARE(currentText(list(dialog, "sizeList")), sizeItem);
    QCOMPARE(check(dialog, "chkBold")->isChecked(), boldTicked);
    QCOMPARE(check(dialog, "chkItalic")->isChecked(), italicTicked);
    QCOMPARE(check(dialog, "chkUnderline")->isChecked(), false);
    QCOMPARE(check(dialog, "chkEncryption")->isChecked(), markTicked);

    // Only underline is changed. The loop then requires every other property to equal the original
    // format's exact value, not the rounded or substituted value the dialog displayed.
    check(dialog, "chkUnderline")->setChecked(true);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.edit->undoStack.count(), 1);
    for (int p = 0; p < 6; ++p) {
        const QTextCharFormat applied = f.formatAt(p);
        QVERIFY(applied.fontUnderline());
        QCOMPARE(applied.fontWeight(), format.fontWeight());
        QCOMPARE(applied.fontItalic(), format.fontItalic());
        QCOMPARE(applied.fontPointSize(), format.fontPointSize());
        QCOMPARE(familyOf(applied), familyOf(format));
        QCOMPARE(EncryptMark(applied.background()).marked, markTicked);
    }
}

void TestFontDialog::sizeListHoldsTheStandardSizes()
{
    CommandFixture f;
    f.plain("x");
    f.show();
    FontDialog dialog(f.edit.get(), nullptr);
    QListWidget *sizes = list(dialog, "sizeList");
    // One item per entry of standardFontSizes, in the same order, each written by QString::number.
    QCOMPARE(sizes->count(), int(standardFontSizes.size()));
    for (int i = 0; i < sizes->count(); ++i)
        QCOMPARE(sizes->item(i)->text(), QString::number(standardFontSizes[i]));
    // Fixes the ends of the list: the first item is 6 and item 22 is 72.
    QCOMPARE(sizes->item(0)->text(), QStringLiteral("6"));
    QCOMPARE(sizes->item(22)->text(), QStringLiteral("72"));
}

void TestFontDialog::okWithoutChangePushesNothing()
{
    CommandFixture f;
    f.plain("some text", true);
    f.show();
    f.select(0, 4);
    // Taken before the dialog opens, so the comparison covers every character and not only the
    // selection.
    const QString before = f.snapshot();
    FontDialog dialog(f.edit.get(), nullptr);
    // Ticking a box and unticking it again is no change either.
    check(dialog, "chkItalic")->setChecked(true);
    check(dialog, "chkItalic")->setChecked(false);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.edit->undoStack.count(), 0);
    QCOMPARE(f.snapshot(), before);
}

void TestFontDialog::noCurrentItemKeepsFamilyAndSize()
{
    CommandFixture f;
    f.plain("some text");
    f.show();
    f.select(0, 4);
    FontDialog dialog(f.edit.get(), nullptr);
    // With no current family or size, the dialog keeps the values it opened with. The preview font
    // must not change, and accepting must push nothing.
    const QFont font = preview(dialog)->font();
    list(dialog, "fontList")->setCurrentItem(nullptr);
    list(dialog, "sizeList")->setCurrentItem(nullptr);
    QCOMPARE(preview(dialog)->font(), font);
    dialog.accept();
    QCOMPARE(f.edit->undoStack.count(), 0);
}

void TestFontDialog::onlyTheMarkPushesOneCommandThatResetsTheSelection()
{
    CommandFixture f;
    // The snapshot below shows b on both words, so this text is bold. Adding the mark must not
    // drop that weight.
    f.plain("some text", true);
    f.show();
    f.select(0, 4);
    // Captured before the dialog opens, to compare the weight carried by the pushed command.
    const QTextCharFormat current = f.edit->currentCharFormat();
    FontDialog dialog(f.edit.get(), nullptr);
    check(dialog, "chkEncryption")->setChecked(true);
    dialog.accept();
    const CommandCharFormat *command = pushed(f);
    QVERIFY(command);
    // A command that only changes the mark resets the selection.
    QVERIFY(command->resetSelection);
    // The command stores the plain marking colour ffe490. The document still shows 808080 on the
    // selected word, the colour a selection over marked text is drawn in.
    QCOMPARE(command->newFormat->background().color().rgb() & 0xffffff, 0xffe490u);
    QCOMPARE(command->newFormat->fontWeight(), current.fontWeight());
    QCOMPARE(f.snapshot(), QStringLiteral("some{b,bg=808080} text{b}"));
}

void TestFontDialog::onlyTheSizePushesTheSizeWithoutReset()
{
    CommandFixture f;
    f.plain("some text", true);
    f.show();
    f.select(0, 4);
    const QTextCharFormat before = f.formatAt(0);
    FontDialog dialog(f.edit.get(), nullptr);
    choose(list(dialog, "sizeList"), QStringLiteral("20"));
    dialog.accept();
    const CommandCharFormat *command = pushed(f);
    QVERIFY(command);
    // A size-only change leaves the selection as it is.
    QVERIFY(!command->resetSelection);
    QCOMPARE(command->newFormat->fontPointSize(), 20.0);
    QCOMPARE(f.formatAt(0).fontPointSize(), 20.0);
    QCOMPARE(f.formatAt(0).fontWeight(), int(QFont::Bold));
    // The family the dialog showed is no change: the text keeps its own.
    QCOMPARE(familyOf(f.formatAt(0)), familyOf(before));
    // Position 5 is in "text", outside the 0–4 selection, so it must keep its old size.
    QVERIFY(f.formatAt(5).fontPointSize() != 20.0);
}

void TestFontDialog::mixedSelectionGetsOnlyTheChangeInEitherDirection_data()
{
    QTest::addColumn<QTextCharFormat>("first");
    QTest::addColumn<QTextCharFormat>("second");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<QString>("expected"); // the four characters; "F" stands for the family chosen

    QTextCharFormat small;
    small.setFontPointSize(10);
    QTextCharFormat large;
    large.setFontPointSize(14);
    QTextCharFormat smallItalic = small;
    smallItalic.setFontItalic(true);
    QTextCharFormat smallBold = small;
    smallBold.setFontWeight(QFont::Bold);
    QTextCharFormat largeBold = large;
    largeBold.setFontWeight(QFont::Bold);

    // Each row is added twice, forward and backward, giving twelve rows. change holds either a
    // checkbox name, a size item text, or "family".
    const struct
    {
        const char *name;
        QTextCharFormat first;
        QTextCharFormat second;
        const char *change;
        const char *expected;
    } rows[] = {
        {"bold over italic and plain", smallItalic, large, "chkBold", "10 b i|10 b i|14 b|14 b"},
        {"size over bold and plain", smallBold, large, "20", "20 b|20 b|20|20"},
        {"italic over bold and plain", smallBold, large, "chkItalic", "10 b i|10 b i|14 i|14 i"},
        {"underline over italic and bold", smallItalic, largeBold, "chkUnderline",
         "10 i u|10 i u|14 b u|14 b u"},
        {"mark over italic and plain", smallItalic, large, "chkEncryption", "10 i m|10 i m|14 m|14 m"},
        {"family over italic and bold", smallItalic, largeBold, "family", "10 i F|10 i F|14 b F|14 b F"},
    };
    for (const auto &row : rows) {
        for (const bool backward : {false, true}) {
            QTest::addRow("%s, %s", row.name, backward ? "backward" : "forward")
                << row.first << row.second << QString::fromLatin1(row.change) << backward
                << QString::fromLatin1(row.expected);
        }
    }
}

// "aa" and "bb" in two formats, selected either way; the dialog shows the values of one end, and
// one change made in it reaches both words, each keeping the rest of its own format. Undo gives
// both their own formats back.
void TestFontDialog::mixedSelectionGetsOnlyTheChangeInEitherDirection()
{
    QFETCH(QTextCharFormat, first);
    QFETCH(QTextCharFormat, second);
    QFETCH(QString, change);
    QFETCH(bool, backward);
    QFETCH(QString, expected);
    CommandFixture f;
    f.cursor.insertText(QStringLiteral("aa"), first);
    f.cursor.insertText(QStringLiteral("bb"), second);
    f.show();
    // Describes each character as its size followed by b, i, u, m and its family when one is set.
    // For example, a 10-point italic marked character without a family gives "10 i m". Characters
    // are joined with '|'.
    const auto looks = [&f] {
        QStringList characters;
        for (int p = 0; p < 4; ++p) {
            const QTextCharFormat format = f.formatAt(p);
            QStringList parts {QString::number(format.fontPointSize())};
            // Any weight above Normal counts as b, so demibold would also show as bold here.
            if (format.fontWeight() > QFont::Normal)
                parts << QStringLiteral("b");
            if (format.fontItalic())
                parts << QStringLiteral("i");
            if (format.fontUnderline())
                parts << QStringLiteral("u");
            if (EncryptMark(format.background()).marked)
                parts << QStringLiteral("m");
            if (!familyOf(format).isEmpty())
                parts << familyOf(format);
            characters << parts.join(QLatin1Char(' '));
        }
        return characters.join(QLatin1Char('|'));
    };
    const QString before = looks();
    // Backward rows select from position 4 down to 0, so the dialog reads the end opposite to the
    // one forward rows use.
    if (backward)
        f.select(4, 0);
    else
        f.select(0, 4);
    FontDialog dialog(f.edit.get(), nullptr);
    if (change.startsWith(QLatin1String("chk"))) {
        // In every row neither word has the property being ticked, so the box starts unticked
        // whichever end the dialog reads.
        QVERIFY(!check(dialog, change.toLatin1().constData())->isChecked());
        check(dialog, change.toLatin1().constData())->setChecked(true);
    } else if (change == QLatin1String("family")) {
        // A family that neither word resolves to.
        QListWidget *families = list(dialog, "fontList");
        QString chosen;
        // Takes the first listed family that differs from both words' resolved families, so
        // choosing it is a change whichever end the dialog shows.
        for (int i = 0; i < families->count() && chosen.isEmpty(); ++i) {
            const QString family = families->item(i)->text();
            if (family != resolvedFamily(first) && family != resolvedFamily(second))
                chosen = family;
        }
        QVERIFY(!chosen.isEmpty());
        choose(families, chosen);
        // Puts the chosen name in place of the F placeholder. Names containing spaces still
        // compare, because looks joins parts the same way.
        expected.replace(QLatin1Char('F'), chosen);
    } else {
        // Any other change value is the text of a size item, such as "20".
        choose(list(dialog, "sizeList"), change);
    }
    dialog.accept();
    QCOMPARE(f.edit->undoStack.count(), 1);
    QCOMPARE(looks(), expected);
    // A single undo must restore both words, which shows the change went in as one command.
    f.edit->undoStack.undo();
    QCOMPARE(looks(), before);
}

void TestFontDialog::previewBackgroundFollowsTheMarkOnly()
{
    CommandFixture f;
    f.plain("x");
    f.show();
    FontDialog dialog(f.edit.get(), nullptr);
    QLabel *label = preview(dialog);
    // The preview is rich text and gets its background from an inline style. Toggling the mark
    // changes only that style, never the label's font.
    QCOMPARE(label->textFormat(), Qt::RichText);
    QVERIFY(label->text().contains(QStringLiteral("background-color: #ffffff;")));
    const QFont font = label->font();
    check(dialog, "chkEncryption")->setChecked(true);
    QVERIFY(label->text().contains(QStringLiteral("background-color: #ffe490;")));
    QCOMPARE(label->font(), font);
    check(dialog, "chkEncryption")->setChecked(false);
    QVERIFY(label->text().contains(QStringLiteral("background-color: #ffffff;")));
    check(dialog, "chkBold")->setChecked(true);
    // Bold, unlike the mark, is applied to the label's font itself.
    QCOMPARE(label->font().weight(), QFont::Bold);
}

void TestFontDialog::defaultFontIsStoredAtOnceAndKeptAfterCancel_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<int>("style");
    // Each set of ticked boxes is paired with the Defaults/FontStyle value it must store. With
    // nothing ticked, 0 is stored.
    QTest::newRow("bold and underlined") << QStringList {"chkBold", "chkUnderline"} << 5;
    QTest::newRow("only the mark") << QStringList {"chkEncryption"} << 8;
    QTest::newRow("nothing") << QStringList {} << 0;
    QTest::newRow("italic") << QStringList {"chkItalic"} << 2;
}

void TestFontDialog::defaultFontIsStoredAtOnceAndKeptAfterCancel()
{
    QFETCH(QStringList, ticked);
    QFETCH(int, style);
    CommandFixture f;
    f.plain("x");
    f.show();
    FontDialog dialog(f.edit.get(), nullptr);
    choose(list(dialog, "sizeList"), QStringLiteral("14"));
    for (const QString &name : ticked)
        check(dialog, name.toLatin1().constData())->setChecked(true);
    const QString family = currentText(list(dialog, "fontList"));
    bool openAfterDefault = false;
    // runModal runs the dialog and calls the lambda while it is open. The returned ModalRun
    // reports the result and whether the dialog was left open.
    const ModalRun run = runModal(dialog, [&] {
        // The Default button must store the settings at once and leave the dialog open. Cancel
        // then closes it without undoing what was stored.
        child<QPushButton>(&dialog, "btnDefault")->click();
        openAfterDefault = dialog.isVisible();
        pressButton(&dialog, QDialogButtonBox::Cancel);
    });
    QVERIFY(openAfterDefault);
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(QDialog::Rejected));
    QSettings settings;
    // The values survive Cancel: the style value for the ticked boxes, size 14, and the family the
    // list showed.
    QCOMPARE(settings.value(QStringLiteral("Defaults/FontStyle")).toInt(), style);
    QCOMPARE(settings.value(QStringLiteral("Defaults/FontSize")).toInt(), 14);
    QCOMPARE(settings.value(QStringLiteral("Defaults/FontName")).toString(), family);
    // Storing a default never changes the document.
    QCOMPARE(f.edit->undoStack.count(), 0);
}

void TestFontDialog::refusedOverEncryptedTextAndClosed()
{
    CommandFixture f;
    // The placeholder takes positions 2 to 4, as the snapshot in the next test shows, so selecting
    // 0 to 7 covers it along with both plain words.
    f.plain("ab").placeholder(1, 3).plain("cd");
    f.show();
    f.select(0, 7);
    const QString before = f.snapshot();
    FontDialog dialog(f.edit.get(), nullptr);
    // Bold is flipped from whatever state it opened in, so there is surely a change to refuse.
    check(dialog, "chkBold")->setChecked(!check(dialog, "chkBold")->isChecked());
    MessageBoxRecorder boxes;
    dialog.accept();
    // The recorder captures message boxes instead of showing them. Exactly one information box is
    // expected.
    QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Information")});
    QCOMPARE(boxes.texts(),
             QStringList {QStringLiteral("It is not possible to format text while it is encrypted.")});
    // The dialog still closes as accepted even though nothing was applied.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.edit->undoStack.count(), 0);
    QCOMPARE(f.snapshot(), before);
}

void TestFontDialog::backwardSelectionTakesItsOwnFormatNeverAPlaceholders()
{
    // A selection made backwards from the end to the placeholder's edge: the caret's format is
    // the placeholder's, the selection's is that of its own first character.
    CommandFixture f;
    // "ab" is at 0–1, the placeholder at 2–4 and "cdef" at 5–8. Selecting from 9 back to 5 puts
    // the caret on the placeholder's edge.
    f.plain("ab").placeholder(1, 3).plain("cdef");
    f.show();
    f.select(9, 5);
    // At position 5 the editor's current format is the placeholder's, with item id 1. The dialog
    // must not take its values from that.
    QCOMPARE(f.edit->currentCharFormat().intProperty(EncryptItemIdProperty), 1);
    const QString ownFamily = familyOf(f.formatAt(5));
    const QString family = resolvedFamily(f.formatAt(5));
    FontDialog dialog(f.edit.get(), nullptr);
    // The dialog shows the family of "c", the selection's first character.
    QCOMPARE(currentText(list(dialog, "fontList")), family);
    QVERIFY(!check(dialog, "chkEncryption")->isChecked());
    check(dialog, "chkUnderline")->setChecked(true);
    dialog.accept();
    const CommandCharFormat *command = pushed(f);
    QVERIFY(command);
    // The pushed format carries no item id, so the placeholder's identity cannot spread to the
    // selected text.
    QVERIFY(!command->newFormat->hasProperty(EncryptItemIdProperty));
    for (int p = 5; p < 9; ++p) {
        const QTextCharFormat applied = f.formatAt(p);
        QVERIFY(applied.fontUnderline());
        QCOMPARE(applied.intProperty(EncryptItemIdProperty), 0);
        // Each character ends with no item id, no foreground brush, its own family and no mark.
        QVERIFY(!applied.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(familyOf(applied), ownFamily);
        QVERIFY(!EncryptMark(applied.background()).marked);
    }
    // The placeholder itself is untouched.
    QCOMPARE(f.snapshot().left(24), QStringLiteral("ab{}***{bg=ffe490,id=1}c"));
}

void TestFontDialog::fontChangeLeavesEachCharactersMark()
{
    // Made backwards, the selection starts on marked text after unmarked text.
    CommandFixture f;
    // "xy" is at 0–1, marked "cd" at 2–3 and "ef" at 4–5. Selecting from 6 back to 2 ends on the
    // first marked character, so the mark box opens ticked.
    f.plain("xy").marked("cd").plain("ef");
    f.show();
    f.select(6, 2);
    FontDialog dialog(f.edit.get(), nullptr);
    QVERIFY(check(dialog, "chkEncryption")->isChecked());
    check(dialog, "chkUnderline")->setChecked(true);
    dialog.accept();
    QCOMPARE(f.edit->undoStack.count(), 1);
    // No new mark: every character keeps its own.
    QVERIFY(!pushed(f)->changesMarking);
    // Collapsing the selection makes the snapshot show the plain colours instead of the highlight
    // colours.
    f.caret(0);
    QCOMPARE(f.snapshot(), QStringLiteral("xy{}cd{u,bg=ffe490}ef{u}"));
}

void TestFontDialog::modalRunAppliesOnlyOnOk_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestFontDialog::modalRunAppliesOnlyOnOk()
{
    QFETCH(bool, ok);
    CommandFixture f;
    f.plain("some text");
    f.show();
    f.select(0, 4);
    QWidget window;
    // The dialog gets a parent window so that it runs modally over it.
    FontDialog dialog(f.edit.get(), &window);
    const ModalRun run = runModal(dialog, [&] {
        check(dialog, "chkItalic")->setChecked(true);
        pressButton(&dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
    // The dialog must have run modally and closed after the button press.
    QVERIFY(run.wasModal);
    QVERIFY(!run.leftOpen);
    QCOMPARE(run.result, int(ok ? QDialog::Accepted : QDialog::Rejected));
    // Only OK pushes a command and leaves the text italic; Cancel leaves the stack empty and the
    // text unchanged.
    QCOMPARE(f.edit->undoStack.count(), ok ? 1 : 0);
    QCOMPARE(f.formatAt(0).fontItalic(), ok);
}

// Creates the application object and runs every private slot, each data-driven slot once per row.
QTEST_MAIN(TestFontDialog)
#include "tst_fontdialog.moc"
