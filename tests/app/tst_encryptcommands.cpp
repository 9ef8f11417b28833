#include "apptestutil.h"
#include "crypto.h"
#include "derkey.h"
#include "encryptitem.h"
#include "filechooserrecorder.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <botan/auto_rng.h>
#include <botan/numthry.h>

using namespace apptest;

namespace {

const QString password = QStringLiteral("two words");
const QString question = QStringLiteral("The document has been modified.\nDo you want to save your changes?");

// A file of plain text with each word marked between, saved under password: the file holds each
// word as an encrypted passage, in text order.
bool writePassages(const QString &path, const QStringList &words, const QString &password)
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    QTextCursor cursor(document->textDocument);
    QTextCharFormat marking;
    marking.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    cursor.insertText(QStringLiteral("Start "), QTextCharFormat());
    for (const QString &word : words) {
        cursor.insertText(word, marking);
        cursor.insertText(QStringLiteral(" then "), QTextCharFormat());
    }
    if (!document->keyStore->setPassword(password, false, false))
        return false;
    document->keyStore->finishPasswordChange(true, false);
    FileSaver saver(path);
    return saver.saveDocument(document.get());
}

// Raw SQL on a document file, past the program's own code.
QStringList sqlRows(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                qWarning("raw SQL failed: %s", qPrintable(sql));
            while (query.next()) {
                QStringList columns;
                for (int i = 0; query.isValid() && i < 3 && query.value(i).isValid(); ++i)
                    columns << query.value(i).toString();
                rows << columns.join(QLatin1Char('|'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return rows;
}

// The file's EncryptData rows ("id|display|data") by item id.
QHash<int, QString> encryptDataRows(const QString &path)
{
    QHash<int, QString> rows;
    for (const QString &row : sqlRows(path, QStringLiteral("SELECT id, display, data FROM EncryptData")))
        rows.insert(row.section(QLatin1Char('|'), 0, 0).toInt(), row);
    return rows;
}


// Changes one character of the stored cipher text of each passage at a position in `damaged`
// (positions in text order); returns the passages' item ids in text order.
QStringList damagePassages(const QString &path, const QList<int> &damaged)
{
    const QStringList ids = sqlRows(
        path, QStringLiteral("SELECT charFormat / 1000 FROM Fragments WHERE charFormat >= 1000 ORDER BY id"));
    for (const int at : damaged) {
        const QString data = encryptDataRows(path).value(ids.at(at).toInt()).section(QLatin1Char('|'), 2);
        QStringList lines = data.split(QLatin1Char('\n'));
        if (lines.size() < 3)
            return {};
        lines[2][0] = lines[2][0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        sqlRows(path,
                QStringLiteral("UPDATE EncryptData SET data = '%1' WHERE id = %2")
                    .arg(lines.join(QLatin1Char('\n')), ids.at(at)));
    }
    return ids;
}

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
        // Moduli anyone can take apart: the private key of a prime follows from it at once.
        Botan::AutoSeeded_RNG rng;
        const Botan::BigInt prime = Botan::random_prime(rng, 1024);
        const auto pem = [](const Botan::BigInt &n) {
            const std::vector<uint8_t> bytes = Botan::BigInt::encode(n);
            return derkey::rsaPublicKeyPem(
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
                QByteArray("\x01\x00\x01", 3));
        };
        QTest::newRow("prime modulus") << pem(prime);
        QTest::newRow("modulus with the factor 3") << pem(Botan::BigInt(3) * prime);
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
        // The reason is given once, as one sentence of the box.
        QString reason = crypto.error;
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        QCOMPARE(boxes->texts().first(),
                 QStringLiteral("The marked text could not be encrypted: %1.\nThe text is still marked and "
                                "not encrypted.")
                     .arg(reason));
        QVERIFY(!boxes->texts().first().contains(QLatin1String("..")));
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

    void decryptPutsBackEveryPassageThatDecrypts_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<int>>("damaged"); // positions in words
        QTest::addColumn<bool>("wrongPassword");
        const QStringList three {QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")};
        QTest::newRow("first damaged") << three << QList<int> {0} << false;
        QTest::newRow("middle damaged") << three << QList<int> {1} << false;
        QTest::newRow("last damaged") << three << QList<int> {2} << false;
        QTest::newRow("the only passage damaged")
            << QStringList {QStringLiteral("alpha")} << QList<int> {0} << false;
        QTest::newRow("all damaged") << three << QList<int> {0, 1, 2} << false;
        QTest::newRow("wrong password") << three << QList<int> {} << true;
    }

    void decryptPutsBackEveryPassageThatDecrypts()
    {
        QFETCH(QStringList, words);
        QFETCH(QList<int>, damaged);
        QFETCH(bool, wrongPassword);
        const QString path = folder.filePath(QStringLiteral("passages.vmr"));
        QFile::remove(path);
        QVERIFY(writePassages(path, words, password));
        // One character of each damaged passage's stored cipher text changed.
        const QStringList ids = damagePassages(path, damaged);
        QCOMPARE(ids.size(), words.size());
        const QHash<int, QString> storedRows = encryptDataRows(path);

        auto window = laterStart();
        window->openFile(path);
        QVERIFY(window->actionDecrypt->isEnabled());
        KeyStore *keys = window->editor.keyStore();
        // What the library says of a damaged passage, whatever its version's wording.
        QString reason;
        if (!damaged.isEmpty()) {
            Crypto crypto;
            std::shared_ptr<const PrivateKeyHandle> key;
            QVERIFY(crypto.openPrivateKey(keys->privateKey, password, key));
            QString ignored;
            const int id = ids.at(damaged.first()).toInt();
            QVERIFY(!crypto.decryptWith(*key, storedRows.value(id).section(QLatin1Char('|'), 2), ignored));
            reason = crypto.error;
            QVERIFY(!reason.isEmpty());
        }
        auto answer = answerDialog(passwordSteps(wrongPassword ? QStringLiteral("three words") : password));
        window->fileDecrypt();
        QVERIFY(answer->ran);

        QString expected = QStringLiteral("Start ");
        for (int i = 0; i < words.size(); ++i) {
            const bool stays = wrongPassword || damaged.contains(i);
            expected += (stays ? QString(words.at(i).size(), QLatin1Char('*')) : words.at(i))
                + QStringLiteral(" then ");
        }
        QCOMPARE(window->editor.toPlainText(), expected);
        if (wrongPassword) {
            QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Incorrect Password")});
        } else {
            // One box says how many passages stayed encrypted, and why.
            QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
            const QString text = boxes->texts().constFirst();
            QVERIFY2(text.startsWith(QStringLiteral("Failed to Decrypt. %1 of %2 passage")
                                         .arg(damaged.size())
                                         .arg(words.size())),
                     qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral("Error message:\n") + reason), qPrintable(text));
        }
        // A placeholder remains: Decrypt stays available for it.
        QVERIFY(window->actionDecrypt->isEnabled());
        QVERIFY(!window->isWindowModified());
        QVERIFY(keys->password.isEmpty());

        // The save keeps each damaged passage exactly as stored and encrypts the others anew.
        boxes->clear();
        QVERIFY(window->fileSave());
        QVERIFY(boxes->boxes().isEmpty());
        const QHash<int, QString> savedRows = encryptDataRows(path);
        QCOMPARE(savedRows.size(), words.size());
        for (int i = 0; i < words.size(); ++i) {
            const int id = ids.at(i).toInt();
            if (wrongPassword || damaged.contains(i))
                QCOMPARE(savedRows.value(id), storedRows.value(id));
        }
        int anew = 0;
        for (const QString &row : savedRows) {
            const QString data = row.section(QLatin1Char('|'), 2);
            anew += std::none_of(storedRows.cbegin(), storedRows.cend(), [&](const QString &old) {
                return old.section(QLatin1Char('|'), 2) == data;
            });
        }
        QCOMPARE(anew, wrongPassword ? 0 : int(words.size() - damaged.size()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QString &word : words)
            QVERIFY2(!bytes.contains(word.toUtf8()), qPrintable(word));

        // The saved file decrypts as the damaged one did.
        window->openFile(path);
        boxes->clear();
        answer = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QString again = QStringLiteral("Start ");
        for (int i = 0; i < words.size(); ++i)
            again += (damaged.contains(i) ? QString(words.at(i).size(), QLatin1Char('*')) : words.at(i))
                + QStringLiteral(" then ");
        QCOMPARE(window->editor.toPlainText(), again);
        QCOMPARE(boxes->boxes().size(), damaged.isEmpty() ? 0 : 1);
        QCOMPARE(window->actionDecrypt->isEnabled(), !damaged.isEmpty());
    }

    // A placeholder the user deleted is no passage of the text: a damaged one among them neither
    // keeps Decrypt enabled nor counts in the box, which speaks of the placeholders still shown.
    void decryptSpeaksOfThePassagesInTheText_data()
    {
        QTest::addColumn<QList<int>>("damaged"); // positions of "alpha", "bravo", "charlie"
        QTest::addColumn<int>("deleted"); // the position whose placeholder is deleted first
        QTest::addColumn<QString>("text"); // after the decrypt
        QTest::addColumn<QString>("box"); // how the box begins; empty for no box
        QTest::newRow("the deleted passage damaged, the others decrypt")
            << QList<int> {1} << 1 << QStringLiteral("Start alpha then  then charlie then ") << QString();
        QTest::newRow("a deleted and a shown passage damaged")
            << QList<int> {0, 1} << 1 << QStringLiteral("Start ***** then  then charlie then ")
            << QStringLiteral("Failed to Decrypt. 1 of 2 passages could not be decrypted and stays encrypted");
    }

    void decryptSpeaksOfThePassagesInTheText()
    {
        QFETCH(QList<int>, damaged);
        QFETCH(int, deleted);
        QFETCH(QString, text);
        QFETCH(QString, box);
        const QStringList words {QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")};
        const QString path = folder.filePath(QStringLiteral("deleted.vmr"));
        QFile::remove(path);
        QVERIFY(writePassages(path, words, password));
        QCOMPARE(damagePassages(path, damaged).size(), words.size());

        auto window = laterStart();
        window->openFile(path);
        int start = 6;
        for (int i = 0; i < deleted; ++i)
            start += words.at(i).size() + 6;
        select(*window, start, start + int(words.at(deleted).size()));
        QTest::keyClick(&window->editor, Qt::Key_Delete);
        QVERIFY(window->editor.undoStack.canUndo());

        auto answer = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QCOMPARE(window->editor.toPlainText(), text);
        if (box.isEmpty()) {
            QCOMPARE(boxes->texts(), QStringList());
        } else {
            QCOMPARE(boxes->texts().size(), 1);
            QVERIFY2(boxes->texts().constFirst().startsWith(box), qPrintable(boxes->texts().constFirst()));
        }
        // Decrypt stays available exactly while a placeholder is shown.
        QCOMPARE(window->actionDecrypt->isEnabled(), !box.isEmpty());
    }

    // A decrypt with no placeholder shown puts nothing back, says nothing, and leaves the history
    // alone: undo brings the placeholders back, and Decrypt with them.
    void decryptComesBackWithThePlaceholdersUndoBringsBack()
    {
        auto window = laterStart();
        window->openFile(docPath);
        const QString shown = window->editor.toPlainText();
        select(*window, 6, int(shown.size()) - 6);
        QTest::keyClick(&window->editor, Qt::Key_Delete);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello  world"));
        auto answer = answerDialog(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(answer->ran);
        QCOMPARE(boxes->texts(), QStringList());
        QVERIFY(!window->actionDecrypt->isEnabled());

        window->editor.undoStack.undo();
        QCOMPARE(window->editor.toPlainText(), shown);
        QVERIFY(window->actionDecrypt->isEnabled());
        answer = answerDialog(passwordSteps(password));
        window->actionDecrypt->trigger();
        QVERIFY(answer->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));
        QVERIFY(!window->actionDecrypt->isEnabled());
        // Typing over text without placeholders leaves it so.
        typeText(*window, QStringLiteral("!"));
        QVERIFY(!window->actionDecrypt->isEnabled());
        QCOMPARE(boxes->texts(), QStringList());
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
