// What the user sees of a document stays as it was: the default font's style through marking,
// encrypting, saving, reopening and decrypting, the placeholders' own plain look, and the page of
// the example document.

#include "apptestutil.h"
#include "fontlook.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTextFrame>

using namespace apptest;

namespace {

const QString placeholderLook = QStringLiteral("*: Courier New|12|400|upright|plain");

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
    void init() { renewSeams(boxes, choosers); }

    void styledDefaultFontSurvivesEncryptSaveReopenAndDecrypt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("look.vmr"));
        const QString password = QStringLiteral("plain to see");
        auto window = laterStart();

        auto fontDialog = answerDialog([](QDialog *dialog) {
            for (const char *box : {"chkBold", "chkItalic", "chkUnderline"})
                child<QCheckBox>(dialog, box)->setChecked(true);
            child<QPushButton>(dialog, "btnDefault")->click();
            press(dialog, QDialogButtonBox::Cancel);
        });
        window->formatFont();
        QVERIFY(fontDialog->ran);
        QCOMPARE(QSettings().value(QStringLiteral("Defaults/FontStyle")).toInt(), 7);

        QVERIFY(window->fileNew());
        typeText(*window, QStringLiteral("Hello secret world"));
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        caret(*window, 18);
        QTextDocument *shown = window->editor.document();
        const QStringList before = fontlook::characters(shown);
        QVERIFY2(before.first().endsWith(QLatin1String("|700|italic|underlined")),
                 qPrintable(before.first()));
        const QStringList placeholder(6, placeholderLook);

        auto setPassword = answerDialog(setPasswordSteps(password));
        window->fileEncrypt();
        QVERIFY(setPassword->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QCOMPARE(fontlook::characters(shown).mid(6, 6), placeholder);
        auto decrypt = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QCOMPARE(fontlook::characters(shown), before);

        auto save = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("look")));
        window->actionSave->trigger();
        QVERIFY(save->ran);
        QVERIFY(QFile::exists(path));
        QVERIFY(!window->isWindowModified());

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

    void exampleHasThePageOfANewDocument()
    {
        MainWindow window; // a first run: the example
        QVERIFY(window.editor.keyStore()->hasEncryptedItems());
        const QString example = page(window.editor.document());
        boxes->queueAnswer(MessageButton::Discard);
        QVERIFY(window.fileNew());
        QCOMPARE(page(window.editor.document()), QStringLiteral("0: 28 32 32 32"));
        QCOMPARE(example, page(window.editor.document()));
    }
};

QTEST_MAIN(TestDocumentLook)
#include "tst_documentlook.moc"
