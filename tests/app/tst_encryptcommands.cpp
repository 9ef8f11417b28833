#include "apptestutil.h"
#include "crypto.h"
#include "derkey.h"
#include "encryptitem.h"
#include "filechooserrecorder.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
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
    PendingAnswers answers;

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

    void cleanup() { answers.drop(); }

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
        QTest::newRow("prime modulus") << derkey::rsaPublicKeyPem(prime);
        QTest::newRow("modulus with the factor 3") << derkey::rsaPublicKeyPem(Botan::BigInt(3) * prime);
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

    // A refused key stops Encrypt at the first passage, which has already become a placeholder: it
    // comes back at once as the marked text it was, beside placeholders of passages encrypted before,
    // and the history still undoes the marking.
    void refusedEncryptionGivesBackTheMarkedText_data()
    {
        QTest::addColumn<bool>("menu"); // File > Encrypt clicked, else Ctrl+Shift+E
        QTest::addColumn<QStringList>("earlier"); // passages of the file, encrypted before
        QTest::addColumn<QString>("publicKey");
        Botan::AutoSeeded_RNG rng;
        const Botan::BigInt prime = Botan::random_prime(rng, 1024);
        const QStringList none;
        const QStringList one {QStringLiteral("alpha")};
        const QStringList two {QStringLiteral("alpha"), QStringLiteral("bravo")};
        const QString primeKey = derkey::rsaPublicKeyPem(prime);
        const QString factorKey = derkey::rsaPublicKeyPem(Botan::BigInt(3) * prime);
        QTest::newRow("File > Encrypt, prime modulus") << true << none << primeKey;
        QTest::newRow("Ctrl+Shift+E, factor 3") << false << none << factorKey;
        QTest::newRow("File > Encrypt beside a placeholder, factor 3") << true << one << factorKey;
        QTest::newRow("Ctrl+Shift+E beside two placeholders, prime modulus") << false << two << primeKey;
    }

    void refusedEncryptionGivesBackTheMarkedText()
    {
        QFETCH(bool, menu);
        QFETCH(QStringList, earlier);
        QFETCH(QString, publicKey);
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> opened;
        QVERIFY(!crypto.openPublicKey(publicKey, opened));
        QString reason = crypto.error;
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);

        auto window = laterStart();
        if (earlier.isEmpty()) {
            typeText(*window, QStringLiteral("Start "));
        } else {
            // A file never unlocked here: nothing remembered stands against its replaced key.
            const QString path = folder.filePath(QStringLiteral("earlier.vmr"));
            QFile::remove(path);
            QVERIFY(writePassages(path, earlier, password));
            window->openFile(path);
        }
        KeyStore *keys = window->editor.keyStore();
        keys->publicKey = publicKey;
        const int end = int(window->editor.toPlainText().size());
        caret(*window, end);
        typeText(*window, QStringLiteral("note"));
        select(*window, end, end + 4);
        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::Key_E));
        caret(*window, 0);
        const QString text = window->editor.toPlainText();
        const QString marks = markings(window->editor.document());
        QVERIFY(marks.endsWith(QStringLiteral("-YYYY")));
        QHash<int, QString> stored;
        for (const int id : keys->itemIds())
            stored.insert(id, keys->findItem(id)->data);
        QCOMPARE(stored.size(), earlier.size());
        const int history = window->editor.undoStack.count();

        if (menu) {
            QMenu *file = fileMenu(*window);
            QVERIFY(file);
            file->popup(window->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(file));
            QVERIFY(window->actionEncrypt->isEnabled());
            QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(window->actionEncrypt).center());
            QVERIFY(!file->isVisible());
        } else {
            pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        }

        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QCOMPARE(boxes->texts().constFirst(),
                 QStringLiteral("The marked text could not be encrypted: %1.\nThe text is still marked and "
                                "not encrypted.")
                     .arg(reason));
        // The text is what the box says: the new passage marked and readable, the earlier ones as
        // they were, and no passage left that holds its text behind a placeholder.
        QCOMPARE(window->editor.toPlainText(), text);
        QCOMPARE(markings(window->editor.document()), marks);
        QCOMPARE(keys->itemIds().size(), stored.size());
        for (const int id : keys->itemIds()) {
            QVERIFY(stored.contains(id));
            QCOMPARE(keys->findItem(id)->state, int(Encrypted));
            QCOMPARE(keys->findItem(id)->data, stored.value(id));
        }
        QVERIFY(keys->password.isEmpty());
        QVERIFY(window->actionEncrypt->isEnabled());
        QCOMPARE(window->actionDecrypt->isEnabled(), !earlier.isEmpty());
        QVERIFY(window->isWindowModified());
        // The history fits the text still: undo takes the marking back.
        QCOMPARE(window->editor.undoStack.count(), history);
        pressKey(&window->editor, QKeySequence::Undo);
        QCOMPARE(window->editor.toPlainText(), text);
        QCOMPARE(markings(window->editor.document()), marks.chopped(4) + QStringLiteral("----"));
        QCOMPARE(boxes->boxes().size(), 1);
    }

    // A pass stopped midway, here by a placeholder whose passage is gone from the key store, keeps
    // the passages it encrypted after it in the text and leaves the text before it marked; the
    // history no longer fits the text and goes, and the box says what became of the text.
    void encryptionStoppedMidwayKeepsWhatItEncrypted()
    {
        const QString path = folder.filePath(QStringLiteral("midway.vmr"));
        QFile::remove(path);
        QVERIFY(writePassages(path, {QStringLiteral("bravo")}, password));
        auto window = laterStart();
        window->openFile(path);
        caret(*window, 0);
        typeText(*window, QStringLiteral("one "));
        select(*window, 0, 3);
        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::Key_E));
        const int end = int(window->editor.toPlainText().size());
        caret(*window, end);
        typeText(*window, QStringLiteral("two"));
        select(*window, end, end + 3);
        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::Key_E));
        caret(*window, 0);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("one Start ***** then two"));
        const QString marks = markings(window->editor.document());
        KeyStore *keys = window->editor.keyStore();
        QCOMPARE(keys->itemIds().size(), 1);
        keys->removeItem(keys->itemIds().constFirst());

        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        QVERIFY2(boxes->texts().constFirst().endsWith(
                     QStringLiteral(".\nThe passages encrypted before the failure are shown as placeholders; "
                                    "the rest of the text is still marked and not encrypted.")),
                 qPrintable(boxes->texts().constFirst()));
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("one Start ***** then ***"));
        QCOMPARE(markings(window->editor.document()), marks);
        QCOMPARE(keys->itemIds().size(), 1);
        QCOMPARE(keys->findItem(keys->itemIds().constFirst())->state, int(Encrypted));
        QVERIFY(window->actionEncrypt->isEnabled());
        QVERIFY(window->actionDecrypt->isEnabled());
        QVERIFY(!window->editor.undoStack.canUndo());
        QVERIFY(window->isWindowModified());
    }

    // The steps of a user over "Hello secret world" in a window whose document has a key set, with
    // the window's keys where there are keys: "menu" shows the File menu; "mark" and "unmark" select
    // "secret" and press Ctrl+E; "delete" selects it and presses Delete; "erase" presses Backspace six
    // times after it; "copy" copies it; "undo", "redo", "paste" (Ctrl+V), "shiftinsert", "encrypt"
    // (Ctrl+Shift+E), "decrypt" (Ctrl+D and the password), "clear" (Select All and Delete) and "new"
    // (Ctrl+N, discarding the changes) are their keys; "drop" drops the clipboard's content at the
    // start; "open" opens a file whose "secret" is encrypted; "example" opens the example document.
    void runSteps(MainWindow &window, const QString &steps)
    {
        QWidget *editor = &window.editor;
        const auto key = [editor](const QKeySequence &sequence) { pressKey(editor, sequence); };
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("menu")) {
                QMenu *file = fileMenu(window);
                QVERIFY(file);
                emit file->aboutToShow();
            } else if (step == QLatin1String("mark") || step == QLatin1String("unmark")) {
                select(window, 6, 12);
                key(QKeySequence(Qt::CTRL | Qt::Key_E));
                caret(window, 0);
            } else if (step == QLatin1String("delete")) {
                select(window, 6, 12);
                QTest::keyClick(editor, Qt::Key_Delete);
            } else if (step == QLatin1String("erase")) {
                caret(window, 12);
                for (int i = 0; i < 6; ++i)
                    QTest::keyClick(editor, Qt::Key_Backspace);
            } else if (step == QLatin1String("copy")) {
                select(window, 6, 12);
                key(QKeySequence::Copy);
                caret(window, 0);
            } else if (step == QLatin1String("undo")) {
                key(QKeySequence::Undo);
            } else if (step == QLatin1String("redo")) {
                key(QKeySequence::Redo);
            } else if (step == QLatin1String("paste")) {
                caret(window, 0);
                key(QKeySequence(Qt::CTRL | Qt::Key_V));
            } else if (step == QLatin1String("shiftinsert")) {
                caret(window, 0);
                QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
            } else if (step == QLatin1String("drop")) {
                dropClipboard(window, 0);
            } else if (step == QLatin1String("encrypt")) {
                key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
            } else if (step == QLatin1String("decrypt")) {
                auto answer = answers(passwordSteps(password));
                key(QKeySequence(Qt::CTRL | Qt::Key_D));
                QVERIFY(answer->ran);
                // The window is active again, as it is for a user after the dialog.
                window.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&window));
            } else if (step == QLatin1String("clear")) {
                key(QKeySequence::SelectAll);
                QTest::keyClick(editor, Qt::Key_Delete);
            } else if (step == QLatin1String("new")) {
                boxes->queueAnswer(MessageButton::Discard);
                key(QKeySequence::New);
                QCOMPARE(boxes->texts(), QStringList {question});
                boxes->clear();
            } else if (step == QLatin1String("open")) {
                window.openFile(docPath);
            } else if (step == QLatin1String("example")) {
                boxes->queueAnswer(MessageButton::Discard);
                window.exampleDoc();
                boxes->clear();
            } else {
                QFAIL(qPrintable(step));
            }
        }
    }

    static QMenu *fileMenu(MainWindow &window)
    {
        for (QObject *object : window.actionEncrypt->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(object))
                return menu;
        }
        return nullptr;
    }

    // Drops a copy of what the clipboard holds onto the editor at p.
    static void dropClipboard(MainWindow &window, int p)
    {
        const QMimeData *source = QApplication::clipboard()->mimeData();
        QMimeData data;
        for (const QString &format : source->formats())
            data.setData(format, source->data(format));
        dropOn(window.editor, p, &data);
    }

    // "Hello secret world" typed into a shown window whose document has a key set.
    std::unique_ptr<MainWindow> keyedWindow()
    {
        auto window = laterStart();
        typeText(*window, QStringLiteral("Hello secret world"));
        giveKeySet(*window);
        window->editor.setFocus();
        return window;
    }

    static int placeholderCount(const QTextDocument *document)
    {
        int count = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                count += it.fragment().charFormat().intProperty(EncryptItemIdProperty) != 0;
        }
        return count;
    }

    void keysFollowTheText_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("encrypt"); // File > Encrypt enabled
        QTest::addColumn<bool>("decrypt"); // File > Decrypt enabled
        QTest::newRow("nothing marked") << "menu" << false << false;
        QTest::newRow("marked after the File menu showed nothing marked") << "menu mark" << true << false;
        QTest::newRow("unmarked again") << "mark menu unmark" << false << false;
        QTest::newRow("marking undone") << "mark menu undo" << false << false;
        QTest::newRow("marking undone and redone") << "mark undo menu redo" << true << false;
        QTest::newRow("marked text deleted") << "mark menu delete" << false << false;
        QTest::newRow("marked text erased key by key") << "mark menu erase" << false << false;
        QTest::newRow("marked text pasted") << "mark copy undo menu paste" << true << false;
        QTest::newRow("marked text pasted by Shift+Insert") << "mark copy undo menu shiftinsert" << true << false;
        QTest::newRow("marked text dropped") << "mark copy undo menu drop" << true << false;
        QTest::newRow("File > New") << "mark menu new" << false << false;
        QTest::newRow("encrypted") << "mark menu encrypt" << false << true;
        QTest::newRow("decrypted") << "mark encrypt menu decrypt" << true << false;
        QTest::newRow("placeholder deleted") << "mark encrypt menu delete" << false << false;
        QTest::newRow("placeholder erased key by key") << "mark encrypt menu erase" << false << false;
        QTest::newRow("all text deleted") << "mark encrypt menu clear" << false << false;
        QTest::newRow("placeholder deletion undone") << "mark encrypt delete menu undo" << false << true;
        QTest::newRow("a file opened") << "mark menu open" << false << true;
        QTest::newRow("a file opened and decrypted") << "open menu decrypt" << true << false;
        QTest::newRow("the example opened") << "mark menu example" << false << true;
    }

    // File > Encrypt and File > Decrypt are enabled exactly while the text holds what they act on,
    // whatever changed it, and their keys do what the File menu would do at that moment.
    void keysFollowTheText()
    {
        QFETCH(QString, steps);
        QFETCH(bool, encrypt);
        QFETCH(bool, decrypt);
        auto window = keyedWindow();
        runSteps(*window, steps);
        QCOMPARE(boxes->texts(), QStringList());
        QCOMPARE(window->actionEncrypt->isEnabled(), encrypt);
        QCOMPARE(window->actionDecrypt->isEnabled(), decrypt);

        // Ctrl+Shift+E encrypts whatever is marked, or is a key that does nothing.
        const QString text = window->editor.toPlainText();
        const QString marked = markings(window->editor.document());
        const int history = window->editor.undoStack.count();
        const int placeholders = placeholderCount(window->editor.document());
        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        QCOMPARE(boxes->texts(), QStringList());
        if (encrypt) {
            QVERIFY(placeholderCount(window->editor.document()) > placeholders);
            QVERIFY(!window->actionEncrypt->isEnabled());
            QVERIFY(window->actionDecrypt->isEnabled());
        } else {
            QCOMPARE(window->editor.toPlainText(), text);
            QCOMPARE(markings(window->editor.document()), marked);
            QCOMPARE(window->editor.undoStack.count(), history);
            QCOMPARE(window->actionDecrypt->isEnabled(), decrypt);
        }
    }

    // Ctrl+D decrypts while a placeholder is shown; without one it asks for no password and says
    // nothing.
    void decryptKeyNeedsAPlaceholder_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("text"); // after Ctrl+D
        QTest::newRow("placeholder shown") << "mark encrypt" << "Hello secret world";
        QTest::newRow("placeholder deleted") << "mark encrypt delete" << "Hello  world";
        QTest::newRow("all text deleted") << "mark encrypt clear" << "";
        QTest::newRow("placeholder deletion undone") << "mark encrypt delete undo" << "Hello secret world";
        QTest::newRow("placeholder deletion undone and redone") << "mark encrypt delete undo redo"
                                                                 << "Hello  world";
    }

    void decryptKeyNeedsAPlaceholder()
    {
        QFETCH(QString, steps);
        QFETCH(QString, text);
        auto window = keyedWindow();
        runSteps(*window, steps);
        const bool shown = window->editor.toPlainText().contains(QLatin1Char('*'));
        QCOMPARE(window->actionDecrypt->isEnabled(), shown);
        auto answer = answers(passwordSteps(password));
        pressKey(&window->editor, QKeySequence(Qt::CTRL | Qt::Key_D));
        QCOMPARE(answer->ran, shown);
        QCOMPARE(window->editor.toPlainText(), text);
        QCOMPARE(boxes->texts(), QStringList());
        QVERIFY(!window->actionDecrypt->isEnabled());
        // Called from elsewhere, it does nothing either.
        window->fileDecrypt();
        QCOMPARE(window->editor.toPlainText(), text);
        QCOMPARE(boxes->texts(), QStringList());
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

    // With no placeholder shown there is nothing to decrypt: no password is asked and the history
    // stays, so undo brings the placeholders back, and Decrypt with them.
    void decryptComesBackWithThePlaceholdersUndoBringsBack()
    {
        auto window = laterStart();
        window->openFile(docPath);
        const QString shown = window->editor.toPlainText();
        select(*window, 6, int(shown.size()) - 6);
        QTest::keyClick(&window->editor, Qt::Key_Delete);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello  world"));
        QVERIFY(!window->actionDecrypt->isEnabled());
        auto answer = answers(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(!answer->ran);
        answers.drop();
        QCOMPARE(boxes->texts(), QStringList());
        QVERIFY(window->editor.undoStack.canUndo());

        window->editor.undoStack.undo();
        QCOMPARE(window->editor.toPlainText(), shown);
        QVERIFY(window->actionDecrypt->isEnabled());
        answer = answers(passwordSteps(password));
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
