// What the user sees of a document stays as it was: the default font's style through marking,
// encrypting, saving, reopening and decrypting, a pasted page through saving, reopening and
// decrypting, the placeholders' own plain look, and the page of the example document.

#include "apptestutil.h"
#include "fontlook.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextFrame>

using namespace apptest;

namespace {

// What fontlook::characters reports for each placeholder asterisk: placeholders keep this plain
// look, whatever the default font style is.
const QString placeholderLook = QStringLiteral("*: Courier New|12|400|upright|plain");

// The document margin, then the root frame's top, right, bottom and left margins, in one string,
// so that a whole page layout compares in one step. For example, "0: 28 32 32 32" is a document
// margin of 0, a top margin of 28 and 32 on the other sides.
QString page(const QTextDocument *document)
{
    const QTextFrameFormat frame = document->rootFrame()->frameFormat();
    return QStringLiteral("%1: %2 %3 %4 %5")
        .arg(document->documentMargin())
        .arg(frame.topMargin())
        .arg(frame.rightMargin())
        .arg(frame.bottomMargin())
        .arg(frame.leftMargin());
}

} // namespace

class TestDocumentLook : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;

private slots:
    void initTestCase() { configureSettingsStore(QDir::tempPath()); }
    // Each test gets fresh recorders, so the box checks at the end count only that test's boxes.
    void init() { renewSeams(boxes, choosers); }

    void styledDefaultFontSurvivesEncryptSaveReopenAndDecrypt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("look.vmr"));
        const QString password = QStringLiteral("plain to see");
        auto window = laterStart();

        // Checks all three style boxes and presses btnDefault, then cancels the dialog; the
        // default is stored even though the dialog was cancelled.
        auto fontDialog = answerDialog([](QDialog *dialog) {
            for (const char *box : {"chkBold", "chkItalic", "chkUnderline"})
                child<QCheckBox>(dialog, box)->setChecked(true);
            child<QPushButton>(dialog, "btnDefault")->click();
            press(dialog, QDialogButtonBox::Cancel);
        });
        window->formatFont();
        QVERIFY(fontDialog->ran);
        // 7 is the stored style with bold, italic and underline all chosen.
        QCOMPARE(QSettings().value(QStringLiteral("Defaults/FontStyle")).toInt(), 7);

        QVERIFY(window->fileNew());
        typeText(*window, QStringLiteral("Hello secret world"));
        // Selects "secret", characters 6 to 12, which the encryption action then marks.
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        caret(*window, 18);
        QTextDocument *shown = window->editor.document();
        const QStringList before = fontlook::characters(shown);
        // The typed text carries the new default: weight 700, italic and underlined.
        QVERIFY2(before.first().endsWith(QLatin1String("|700|italic|underlined")),
                 qPrintable(before.first()));
        // One entry for each of the six characters of "secret".
        const QStringList placeholder(6, placeholderLook);

        auto setPassword = answerDialog(setPasswordSteps(password));
        window->fileEncrypt();
        QVERIFY(setPassword->ran);
        // Encrypting replaces the marked word with as many asterisks as it had characters.
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QCOMPARE(fontlook::characters(shown).mid(6, 6), placeholder);
        auto decrypt = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        // Decrypting gives every character back its format exactly as it was before encrypting.
        QCOMPARE(fontlook::characters(shown), before);

        auto save = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("look")));
        window->actionSave->trigger();
        QVERIFY(save->ran);
        QVERIFY(QFile::exists(path));
        QVERIFY(!window->isWindowModified());

        // The reopened file shows the placeholder again, in the same plain look, because the file
        // holds the passage encrypted.
        window->openFile(path);
        shown = window->editor.document();
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QCOMPARE(fontlook::characters(shown).mid(6, 6), placeholder);
        decrypt = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QCOMPARE(fontlook::characters(shown), before);
        QVERIFY(boxes->boxes().isEmpty());
    }

    // A page from a browser: headings, links, colours, struck and raised text, relative and pixel
    // sizes, and a marked passage, which the file keeps encrypted.
    void pastedPageDrawsTheSameAfterSaveReopenAndDecrypt()
    {
        QTemporaryDir folder;
        const QString password = QStringLiteral("pasted page");
        auto window = laterStart();
        typeText(*window, QStringLiteral("Start end"));
        caret(*window, 6);
        // setMimeData below hands this object to the clipboard, which takes ownership of it.
        auto *page = new QMimeData;
        page->setHtml(QStringLiteral(
            "<html><body><!--StartFragment--><h1 style=\"color:#1a0dab\">News</h1>"
            "<p>Read <a href=\"https://example.com/\">this</a> <s>now</s>, x<sup>2</sup>,"
            " <big>big</big> and <span style=\"font-size:9px; color:#888888\">fine print</span>.</p>"
            "<h2><span style=\"background-color:#ffe490\">A <i>marked</i> heading</span></h2>"
            "<p><span style=\"background-color:#d3d3d3\">grey</span>"
            " <span style=\"background-color:#ffe490; color:red\"><small>marked</small> <u>text</u></span>"
            "</p><!--EndFragment--></body></html>"));
        QApplication::clipboard()->setMimeData(page);
        // Pastes through the editor's own key handling, as a user would.
        QTest::keyClick(&window->editor, Qt::Key_V, Qt::ControlModifier);
        QTextDocument *shown = window->editor.document();
        QVERIFY2(shown->toPlainText().contains(QLatin1String("fine print")),
                 qPrintable(shown->toPlainText()));
        const QString text = shown->toPlainText();
        const QStringList fonts = fontlook::characters(shown);
        // The plain text, each character's font and a drawn image of the page serve as the
        // reference for after the round trip.
        const QImage drawn = fontlook::drawn(shown);

        // Saving with a password encrypts the marked passage in the file.
        auto save = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("page"), password));
        window->actionSave->trigger();
        QVERIFY(save->ran);
        window->openFile(folder.filePath(QStringLiteral("page.vmr")));
        shown = window->editor.document();
        // Decrypt is enabled only because the reopened file holds an encrypted passage.
        QVERIFY(window->actionDecrypt->isEnabled());
        auto decrypt = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QCOMPARE(shown->toPlainText(), text);
        QCOMPARE(fontlook::characters(shown), fonts);
        // The image is compared pixel for pixel, so any change in layout or colour fails.
        QVERIFY(fontlook::drawn(shown) == drawn);
        QVERIFY2(boxes->boxes().isEmpty(), qPrintable(boxes->texts().join(QLatin1Char('\n'))));
    }

    void exampleHasThePageOfANewDocument()
    {
        MainWindow window; // a first run: the example
        // Confirms that the example with encrypted items is loaded.
        QVERIFY(window.editor.keyStore()->hasEncryptedItems());
        const QString example = page(window.editor.document());
        // File > New on the example asks before replacing it; Discard lets it go ahead.
        boxes->queueAnswer(MessageButton::Discard);
        QVERIFY(window.fileNew());
        QCOMPARE(page(window.editor.document()), QStringLiteral("0: 28 32 32 32"));
        // The example uses the same page as a new document.
        QCOMPARE(example, page(window.editor.document()));
    }
};

QTEST_MAIN(TestDocumentLook)
#include "tst_documentlook.moc"
