#include "apptestutil.h"
#include "crypto.h"
#include "derkey.h"
#include "encryptitem.h"
#include "filechooserrecorder.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QMenu>
#include <QTemporaryDir>

using namespace apptest;

namespace {

const QString password = QStringLiteral("two words");
const QString question = QStringLiteral("The document has been modified.\nDo you want to save your changes?");

} // namespace

class TestEncryptCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;
    QTemporaryDir folder;
    QString docPath;

    // "Hello secret world" with "secret" marked, typed into a new window.
    std::unique_ptr<MainWindow> markedWindow()
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello secret world"));
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        caret(*window, 0);
        return window;
    }

    static void giveKeySet(MainWindow &window)
    {
        KeyStore *keys = window.editor.keyStore();
        QVERIFY(keys->setPassword(password, false, false));
        keys->finishPasswordChange(true, false);
    }

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        docPath = folder.filePath(QStringLiteral("doc.vmr"));
        QVERIFY(writeDocument(docPath, QStringLiteral("Hello "), QStringLiteral("secret"),
                              QStringLiteral(" world"), password));
    }

    void init() { renewSeams(boxes, choosers); }

    void encrypt_data()
    {
        QTest::addColumn<bool>("hasKeySet");
        QTest::addColumn<bool>("cancelDialog");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("no key set: the set-password dialog first") << false << false << true;
        QTest::newRow("no key set, dialog cancelled") << false << true << false;
        QTest::newRow("key set: no dialog") << true << false << true;
    }

    void encrypt()
    {
        QFETCH(bool, hasKeySet);
        QFETCH(bool, cancelDialog);
        QFETCH(bool, encrypted);
        auto window = markedWindow();
        if (hasKeySet)
            giveKeySet(*window);
        std::shared_ptr<DialogAnswer> answer;
        if (!hasKeySet)
            answer = answerDialog(cancelDialog ? cancelSteps() : setPasswordSteps(password));
        window->fileEncrypt();
        if (answer) {
            QVERIFY(answer->ran);
            QCOMPARE(answer->className, QStringLiteral("SetPassDialog"));
        }
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(window->editor.toPlainText(),
                 encrypted ? QStringLiteral("Hello ****** world") : QStringLiteral("Hello secret world"));
        QCOMPARE(window->actionDecrypt->isEnabled(), encrypted);
        QCOMPARE(window->editor.keyStore()->hasEncryptedItems(), encrypted);
        // The encryption is no undo step and takes the history with it; the window stays modified.
        QCOMPARE(window->editor.undoStack.canUndo(), !encrypted);
        QVERIFY(window->isWindowModified());
        QVERIFY(window->editor.keyStore()->password.isEmpty());
    }

    void encryptKeepsAnUnmodifiedDocumentUnmodified()
    {
        auto window = markedWindow();
        giveKeySet(*window);
        window->setCurrentFile(folder.filePath(QStringLiteral("saved.vmr")));
        QVERIFY(window->fileSave());
        QVERIFY(!window->isWindowModified());
        window->fileEncrypt();
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->actionSave->isEnabled());
    }

    void encryptFailureIsReportedAndKeepsTheHistory_data()
    {
        QTest::addColumn<QString>("publicKey");
        QByteArray modulus(64, '\x5a');
        modulus[0] = char(0xc1);
        QTest::newRow("public key that cannot be read") << QStringLiteral("not a key");
        QTest::newRow("512-bit public key: no room for the secret")
            << derkey::rsaPublicKeyPem(modulus, QByteArray("\x01\x00\x01", 3));
    }

    void encryptFailureIsReportedAndKeepsTheHistory()
    {
        QFETCH(QString, publicKey);
        // The reason the cryptography gives for this key is what the user must be told.
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> opened;
        QVERIFY(!crypto.openPublicKey(publicKey, opened));
        QVERIFY(!crypto.error.isEmpty());

        auto window = markedWindow();
        // A key set no passage can be encrypted under.
        window->editor.keyStore()->publicKey = publicKey;
        window->fileEncrypt();
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QCOMPARE(boxes->boxes().first().icon, MessageIcon::Warning);
        QCOMPARE(boxes->texts().first(),
                 QStringLiteral("The marked text could not be encrypted: %1.\nThe text is still marked and "
                                "not encrypted.")
                     .arg(crypto.error));
        QVERIFY(!window->actionDecrypt->isEnabled());
        QVERIFY(!window->editor.keyStore()->hasEncryptedItems());
        QVERIFY(window->editor.undoStack.canUndo());
        QVERIFY(window->isWindowModified());
        // The passage is back as marked text, as it was before the command.
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));
        QCOMPARE(markings(window->editor.document()), QStringLiteral("------YYYYYY------"));
    }

    void fileMenuEnablesEncryptForMarkedText()
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("plain"));
        QMenu *file = nullptr;
        for (QObject *object : window->actionDecrypt->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(object))
                file = menu;
        }
        QVERIFY(file);
        emit file->aboutToShow();
        QVERIFY(!window->actionEncrypt->isEnabled());
        select(*window, 0, 5);
        window->actionEncryption->trigger();
        QVERIFY(!window->actionEncrypt->isEnabled());
        emit file->aboutToShow();
        QVERIFY(window->actionEncrypt->isEnabled());
    }

    void decrypt_data()
    {
        QTest::addColumn<QString>("typed"); // empty: cancelled
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QStringList>("boxTitles");
        QTest::addColumn<QString>("text");
        QTest::newRow("right password with doubled blanks")
            << "  two   words " << false << QStringList {} << "Hello secret world";
        QTest::newRow("cancelled") << "" << false << QStringList {} << "Hello ****** world";
        QTest::newRow("wrong password, then given up")
            << "three words" << false << QStringList {"Incorrect Password"} << "Hello ****** world";
        QTest::newRow("passage that cannot be decrypted")
            << "two words" << true << QStringList {"Error"} << "Hello ****** world";
    }

    void decrypt()
    {
        QFETCH(QString, typed);
        QFETCH(bool, damaged);
        QFETCH(QStringList, boxTitles);
        QFETCH(QString, text);
        auto window = laterStart();
        window->openFile(docPath);
        QVERIFY(window->actionDecrypt->isEnabled());
        KeyStore *keys = window->editor.keyStore();
        if (damaged) {
            for (const int id : keys->itemIds())
                keys->findItem(id)->data = QStringLiteral("AAAA");
        }
        auto answer = answerDialog(typed.isEmpty() ? cancelSteps() : passwordSteps(typed));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QCOMPARE(answer->className, QStringLiteral("PasswordDialog"));
        QCOMPARE(boxes->titles(), boxTitles);
        QCOMPARE(window->editor.toPlainText(), text);
        const bool decrypted = text == QLatin1String("Hello secret world");
        QCOMPARE(window->actionDecrypt->isEnabled(), !decrypted);
        if (decrypted)
            QCOMPARE(markings(window->editor.document()), QStringLiteral("------YYYYYY------"));
        // A decrypt changes no modified state, and the password never outlives the command.
        QVERIFY(!window->isWindowModified());
        QVERIFY(keys->password.isEmpty());
    }

    void decryptAfterEditsKeepsTheWindowModified()
    {
        auto window = laterStart();
        window->openFile(docPath);
        caret(*window, 0);
        typeText(*window, QStringLiteral("Oh, "));
        QVERIFY(window->isWindowModified());
        auto answer = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Oh, Hello secret world"));
        // The history went with the decrypt; the edits it held are still unsaved.
        QVERIFY(!window->editor.undoStack.canUndo());
        QVERIFY(window->isWindowModified());
        QVERIFY(window->actionSave->isEnabled());
        boxes->queueAnswer(MessageButton::Cancel);
        QVERIFY(!window->close());
        QCOMPARE(boxes->texts(), QStringList {question});
        QVERIFY(window->isVisible());
    }

    void encryptionActionMarksEitherDirection_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::newRow("forward") << 6 << 12;
        QTest::newRow("backward") << 12 << 6;
    }

    void encryptionActionMarksEitherDirection()
    {
        QFETCH(int, anchor);
        QFETCH(int, position);
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello secret world"));
        select(*window, anchor, position);
        window->actionEncryption->trigger();
        caret(*window, 0);
        QCOMPARE(markings(window->editor.document()), QStringLiteral("------YYYYYY------"));
        QVERIFY(window->editor.nibCursor.hasMarkedText());
        // Unmarked from the other side (the action toggles from checked).
        select(*window, position, anchor);
        window->actionEncryption->setChecked(true);
        window->actionEncryption->trigger();
        caret(*window, 0);
        QCOMPARE(markings(window->editor.document()), QStringLiteral("------------------"));
    }
};

QTEST_MAIN(TestEncryptCommands)
#include "tst_encryptcommands.moc"
