/*
 * Checks that once a document's key set has been made or unlocked on this computer, encrypting or
 * saving under a different key set later written into the file needs that key set's password, and
 * that a refusal leaves the editor, the key store and the file unchanged. Helpers write an owner's
 * document, unlock it so that its key set is remembered, rewrite the file's EncryptKeys row
 * through SQLite, and reopen it with a marked note so that an encryption is pending. Each test
 * queues answers for boxes and dialogs before the call that raises them, then compares the
 * recorded box titles and texts. The recorders are renewed before every test, and unused dialog
 * answers are dropped after it.
 */
#include "apptestutil.h"
#include "derkey.h"
#include "encryptitem.h"
#include "keyset.h"
#include "keysetmemory.h"
#include "settingsat.h"
#include "settingsstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <botan/auto_rng.h>

using namespace apptest;

namespace {

// Writes and unlocks every owner's file in these tests, so it matches the original key set's pass
// hash.
const QString password = QStringLiteral("owner's words");
const QString thiefPassword = QStringLiteral("thief's words");
// Compared exactly with the first recorded box text wherever a changed key set is warned of.
const QString changedText
    = QStringLiteral("The key set of this document has changed since its password was last entered on this "
                     "computer. Whoever changed it may be able to read what is encrypted under it.\nEnter the "
                     "document's password to encrypt under this key set.");
// Expected as the last box text when a save is refused over an unconfirmed key set.
const QString notSavedText = QStringLiteral(
    "The document was not saved: its changed key set was not confirmed.\nThe file on disk is unchanged.");

// Changes the key set stored in a document file, as someone who can write the file may.
bool replaceKeys(const QString &path, const KeySet &keys, bool publicOnly)
{
    // Stays false if the file cannot be opened, so the caller's QVERIFY fails.
    bool ok = false;
    {
        // A named connection keeps the default one untouched, and the inner scope destroys db and
        // query before removeDatabase, which Qt needs in order to drop a connection that is no
        // longer used.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("replace"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            // Replacing only the public key keeps the file's private key and pass hash, so the
            // owner's password still passes the hash but the key pair no longer matches; replacing
            // all three makes the owner's password wrong against the new hash.
            if (publicOnly) {
                ok = query.prepare(QStringLiteral("UPDATE EncryptKeys SET publicKey = ?"));
                query.addBindValue(keys.publicKey);
            } else {
                ok = query.prepare(
                    QStringLiteral("UPDATE EncryptKeys SET publicKey = ?, privateKey = ?, passHash = ?"));
                query.addBindValue(keys.publicKey);
                query.addBindValue(keys.privateKey);
                query.addBindValue(keys.passHash);
            }
            // Requires exactly one key row: a file with none, or with several, counts as a
            // failure.
            ok = ok && query.exec() && query.numRowsAffected() == 1;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("replace"));
    return ok;
}

// An unreadable file gives an empty array, so a before-and-after comparison still runs.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


} // namespace

// A document's public key can be replaced by anyone who can change the file, and encrypting needs
// no password: once the owner has made or opened a file's key set here, another one is not used
// without their password.
class TestKeySetChange : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    // Recorders are rebuilt in init, so each test sees only its own boxes and choosers.
    std::unique_ptr<FileChooserRecorder> choosers;
    QTemporaryDir folder;
    // Scripts for modal dialogs; each must be queued before the call that opens the dialog.
    PendingAnswers answer;
    // Made once in initTestCase and written into files by several rows.
    KeySet thief;

    // "Hello secret world", "secret" encrypted under a key set of the owner's password.
    QString ownerFile(const QString &name)
    {
        // Rows reuse one file name, so the old file is removed first and each row starts from a
        // fresh document.
        const QString path = folder.filePath(name);
        QFile::remove(path);
        // A failure only warns; the test then fails at the first step that reads the file.
        if (!writeDocument(path, QStringLiteral("Hello "), QStringLiteral("secret"), QStringLiteral(" world"),
                           password))
            qWarning("document not written");
        return path;
    }

    // The owner opens the file and decrypts it with the password.
    void unlock(const QString &path)
    {
        auto window = laterStart();
        window->openFile(path);
        // Queued before fileDecrypt because the password dialog runs inside that call.
        auto decrypt = answer(passwordSteps(password));
        window->fileDecrypt();
        QVERIFY(decrypt->ran);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));
        window->setModified(false);
    }

    // The file opened in a new window, with "Note " typed before its text and marked.
    std::unique_ptr<MainWindow> openWithMarkedNote(const QString &path)
    {
        // Typing at 0 gives "Note Hello …"; selecting 0 to 4 marks "Note" but not its space, which
        // is why markings later start "YYYY-".
        auto window = laterStart();
        window->openFile(path);
        caret(*window, 0);
        typeText(*window, QStringLiteral("Note "));
        select(*window, 0, 4);
        window->actionEncryption->trigger();
        // Moving the caret clears the selection, leaving only the marking.
        caret(*window, 0);
        return window;
    }

private slots:
    void initTestCase()
    {
        // Remembered key sets go to a store under the temp folder, not the user's settings.
        configureSettingsStore(QDir::tempPath());
        thief = KeySet::make(thiefPassword);
        QVERIFY(!thief.publicKey.isEmpty());
    }

    // Renewed before each test so earlier boxes and answers cannot leak into its checks.
    void init() { renewSeams(boxes, choosers); }

    // Drops scripts a test queued but never used, so the next test cannot consume them.
    void cleanup() { answer.drop(); }

    void replacedKeyIsNotUsedWithoutThePassword_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("reply"); // "box": Cancel at the warning; "dialog": Cancel in the
                                            // password dialog; otherwise the password typed
        QTest::addColumn<bool>("publicOnly");
        QTest::addColumn<QStringList>("titles");

        // Cancel at the warning or in the dialog ends after the single warning box.
        const QStringList cancelled {QStringLiteral("Key Set Changed")};
        // The right owner's password passes the hash, then a "Warning" box reports that the pair
        // does not match.
        const QStringList refused {QStringLiteral("Key Set Changed"), QStringLiteral("Warning")};
        // With the whole key set replaced, the owner's password fails against the replaced pass
        // hash.
        const QStringList thiefsOwn {QStringLiteral("Key Set Changed"), QStringLiteral("Incorrect Password")};
        QTest::newRow("Encrypt, warning cancelled") << false << "box" << true << cancelled;
        QTest::newRow("Encrypt, password dialog cancelled") << false << "dialog" << true << cancelled;
        QTest::newRow("Encrypt, right password fails the pair check") << false << password << true << refused;
        QTest::newRow("Encrypt, whole key set replaced: the owner's password is wrong")
            << false << password << false << thiefsOwn;
        // A refused save adds a last box titled "Velmora" carrying notSavedText.
        QTest::newRow("Save, warning cancelled") << true << "box" << true << cancelled + QStringList {"Velmora"};
        QTest::newRow("Save, password dialog cancelled")
            << true << "dialog" << true << cancelled + QStringList {"Velmora"};
        QTest::newRow("Save, right password fails the pair check")
            << true << password << true << refused + QStringList {"Velmora"};
    }

    void replacedKeyIsNotUsedWithoutThePassword()
    {
        QFETCH(bool, save);
        QFETCH(QString, reply);
        QFETCH(bool, publicOnly);
        QFETCH(QStringList, titles);
        const QString path = ownerFile(QStringLiteral("replaced.vmr"));
        unlock(path);
        // Read after unlock and before the replacement, so it is the owner's key set.
        const QString remembered = KeySetMemory::remembered(path);
        QVERIFY(replaceKeys(path, thief, publicOnly));
        // Only boxes raised from here on are compared.
        boxes->clear();

        auto window = openWithMarkedNote(path);
        KeyStore *keys = window->editor.keyStore();
        const QString text = window->editor.toPlainText();
        const QList<int> items = keys->itemIds();
        // The file's bytes before the attempt, compared at the end to show that nothing was
        // written.
        const QByteArray bytes = fileBytes(path);
        // For "box" only Cancel is queued and no dialog script; for the other rows a dialog script
        // is queued and no box answer.
        if (reply == QLatin1String("box"))
            boxes->queueAnswer(MessageButton::Cancel);
        std::shared_ptr<DialogAnswer> dialog;
        if (reply != QLatin1String("box"))
            dialog = answer(reply == QLatin1String("dialog") ? cancelSteps() : passwordSteps(reply));
        // A refused save reports failure.
        if (save)
            QVERIFY(!window->fileSave());
        else
            window->fileEncrypt();

        QCOMPARE(boxes->titles(), titles);
        QCOMPARE(boxes->texts().first(), changedText);
        if (save)
            QCOMPARE(boxes->texts().last(), notSavedText);
        if (dialog) {
            QVERIFY(dialog->ran);
            QCOMPARE(dialog->title, QStringLiteral("Confirm Key Set"));
        }
        // Nothing was encrypted under the replaced key, and the file on disk is as it was.
        QCOMPARE(window->editor.toPlainText(), text);
        // The note is still marked: "Note" gives four Y, its space a dash.
        QCOMPARE(markings(window->editor.document()).left(5), QStringLiteral("YYYY-"));
        QCOMPARE(keys->itemIds(), items);
        QCOMPARE(fileBytes(path), bytes);
        // No password is kept in the key store after the refusal.
        QVERIFY(keys->password.isEmpty());
        // The owner's key set is still the one remembered for the file.
        QVERIFY(!remembered.isEmpty());
        QCOMPARE(KeySetMemory::remembered(path), remembered);
    }

    void keySetBecomesKnown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("known");
        QTest::newRow("unlocked with its password") << "unlocked" << true;
        QTest::newRow("made by a save under a new password") << "new password" << true;
        QTest::newRow("saved as a new file after it was unlocked") << "save as" << true;
        // The settings hold a key set of the password, so the save uses it and asks for no new
        // password.
        QTest::newRow("saved under the default key set") << "default" << true;
        // Only opened and saved as a copy, never decrypted, so its key set is not remembered.
        QTest::newRow("opened and saved, never unlocked") << "opened" << false;
        QTest::newRow("never seen on this computer") << "unseen" << false;
    }

    void keySetBecomesKnown()
    {
        QFETCH(QString, how);
        QFETCH(bool, known);
        // Not const: the "save as" and "opened" rows move on to the copy.
        QString path = ownerFile(QStringLiteral("known.vmr"));
        if (how == QLatin1String("unlocked")) {
            unlock(path);
        } else if (how == QLatin1String("new password") || how == QLatin1String("default")) {
            // Removed so that the save dialog, given the name "known", writes this path anew.
            QFile::remove(path);
            if (how == QLatin1String("default")) {
                const KeySet own = KeySet::make(password);
                QSettings settings;
                settings.setValue(QStringLiteral("Keys/Schema"), QStringLiteral("1.2"));
                settings.setValue(QStringLiteral("Keys/Private"), own.privateKey);
                settings.setValue(QStringLiteral("Keys/Public"), own.publicKey);
                settings.setValue(QStringLiteral("Keys/PassHash"), own.passHash);
            }
            auto window = laterStart();
            typeText(*window, QStringLiteral("Hello secret world"));
            // Marks "secret" in "Hello secret world".
            select(*window, 6, 12);
            window->actionEncryption->trigger();
            // The default row's dialog script gives no password, since the default key set is
            // used.
            auto save = answer(how == QLatin1String("default")
                                   ? saveDialogSteps(folder.path(), QStringLiteral("known"))
                                   : saveDialogSteps(folder.path(), QStringLiteral("known"), password));
            QVERIFY(window->fileSave());
            QVERIFY(save->ran);
        } else if (how == QLatin1String("save as") || how == QLatin1String("opened")) {
            if (how == QLatin1String("save as"))
                unlock(path);
            auto window = laterStart();
            window->openFile(path);
            auto save = answer(saveDialogSteps(folder.path(), QStringLiteral("copy")));
            QVERIFY(window->fileSaveAs());
            QVERIFY(save->ran);
            // The copy's memory is the one checked, and the copy's keys are the ones replaced.
            path = folder.filePath(QStringLiteral("copy.vmr"));
            QCOMPARE(window->curFile, path);
        }
        QCOMPARE(!KeySetMemory::remembered(path).isEmpty(), known);
        QVERIFY(replaceKeys(path, thief, true));
        boxes->clear();

        // A key set never made or opened here behaves as it always did: used without a question.
        auto window = openWithMarkedNote(path);
        // Cancel is used only where the key set is known; otherwise no box appears and the answer
        // is left unused.
        boxes->queueAnswer(MessageButton::Cancel);
        window->fileEncrypt();
        QCOMPARE(boxes->titles(), known ? QStringList {QStringLiteral("Key Set Changed")} : QStringList {});
        // A leading "****" means "Note" was encrypted under the replaced key, which happens only
        // for an unknown key set.
        QCOMPARE(window->editor.toPlainText().startsWith(QStringLiteral("****")), !known);
    }

    void changedKeySetConfirmedWithItsPasswordIsUsedAndRemembered()
    {
        // The owner changed the password elsewhere: another key set, opened by the new password.
        const QString path = ownerFile(QStringLiteral("moved.vmr"));
        unlock(path);
        const KeySet moved = KeySet::make(QStringLiteral("new words"));
        // The whole key set is replaced, so only "new words" opens it.
        QVERIFY(replaceKeys(path, moved, false));
        boxes->clear();

        auto window = openWithMarkedNote(path);
        auto confirm = answer(passwordSteps(QStringLiteral("new words")));
        window->fileEncrypt();
        QVERIFY(confirm->ran);
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Key Set Changed")});
        // "Note" became "****", while "******" is the file's own passage, still encrypted.
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("**** Hello ****** world"));
        QVERIFY(window->editor.keyStore()->password.isEmpty());
        // Confirming stores the fingerprint of the confirmed public key in place of the owner's.
        QCOMPARE(KeySetMemory::remembered(path), KeySetMemory::fingerprint(moved.publicKey));

        // Known now: the next encryption and the save ask nothing.
        boxes->clear();
        // Positions 5 to 10 select "Hello" in "**** Hello ****** world".
        select(*window, 5, 10);
        window->actionEncryption->trigger();
        caret(*window, 0);
        window->fileEncrypt();
        QVERIFY(window->fileSave());
        // No box at all, neither the warning nor any other.
        QVERIFY(boxes->boxes().isEmpty());
    }

    void keyAnyoneCanFactorInAFileNotRememberedIsRefused_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("reason");
        Botan::AutoSeeded_RNG rng;
        // The row name calls it a 30-bit factor; its decimal digits appear in the expected reason.
        const Botan::BigInt factor = derkey::nextPrime(Botan::BigInt::power_of_2(30) - 100, rng);
        const struct
        {
            const char *name;
            Botan::BigInt modulus;
            QString reason;
        } shapes[] = {
            {"the square of a prime", derkey::squareModulus(1024, rng),
             QStringLiteral("The public key is no genuine RSA key: its modulus is a square, so anyone can "
                            "compute its private key.")},
            {"a prime times the next one", derkey::closePrimesModulus(1024, rng),
             QStringLiteral("The public key is no genuine RSA key: its modulus is the product of two factors "
                            "close to each other, so anyone can compute its private key.")},
            {"a 30-bit factor", derkey::smallFactorModulus(1024, factor, rng),
             QStringLiteral("The public key is no genuine RSA key: its modulus has the small factor %1.")
                 .arg(QString::fromStdString(factor.to_dec_string()))},
        };
        for (const auto &shape : shapes) {
            // Each weak modulus is wrapped as a PEM public key and gets an Encrypt row and a Save
            // row.
            const QString key = derkey::rsaPublicKeyPem(shape.modulus);
            QTest::newRow(qPrintable(QStringLiteral("Encrypt, ") + QLatin1String(shape.name)))
                << false << key << shape.reason;
            QTest::newRow(qPrintable(QStringLiteral("Save, ") + QLatin1String(shape.name)))
                << true << key << shape.reason;
        }
    }

    void keyAnyoneCanFactorInAFileNotRememberedIsRefused()
    {
        QFETCH(bool, save);
        QFETCH(QString, publicKey);
        QFETCH(QString, reason);
        // A file whose key set was never made or opened here: no memory stands in the way.
        const QString path = ownerFile(QStringLiteral("weak.vmr"));
        // Only the public key is written, because publicOnly is true.
        QVERIFY(replaceKeys(path, {QString(), publicKey, QString()}, true));
        // ownerFile writes without unlocking, so no key set is remembered and no "Key Set Changed"
        // box appears.
        QVERIFY(KeySetMemory::remembered(path).isEmpty());
        boxes->clear();

        auto window = openWithMarkedNote(path);
        KeyStore *keys = window->editor.keyStore();
        const QString text = window->editor.toPlainText();
        const QList<int> loaded = keys->itemIds();
        const QByteArray bytes = fileBytes(path);
        // A refused encryption must not add to the undo history.
        const int history = window->editor.undoStack.count();
        if (save)
            QVERIFY(!window->fileSave());
        else
            window->fileEncrypt();

        // A single box, titled "Error".
        QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
        if (save) {
            QCOMPARE(boxes->texts().first(),
                     QStringLiteral("An error occurred while writing the file:\n %1\n\nError: a marked "
                                    "passage could not be encrypted: %2")
                         .arg(path, reason));
        } else {
            QCOMPARE(boxes->texts().first(),
                     QStringLiteral("The marked text could not be encrypted: %1.\nThe text is still marked "
                                    "and not encrypted.")
                         .arg(reason.chopped(1)));
        }
        // Nothing was encrypted under the key, the note is marked text beside the file's placeholder
        // with the history that marked it, and the file on disk is as it was.
        QCOMPARE(keys->itemIds(), loaded);
        // The file's passages stay in the state in which they were loaded.
        for (const int id : loaded)
            QCOMPARE(keys->findItem(id)->state, int(Encrypted));
        QCOMPARE(window->editor.toPlainText(), text);
        QCOMPARE(markings(window->editor.document()).left(5), QStringLiteral("YYYY-"));
        QCOMPARE(window->editor.undoStack.count(), history);
        QCOMPARE(fileBytes(path), bytes);
    }

    void keySetThatCannotBeRememberedIsToldOnceASession()
    {
        const QString first = ownerFile(QStringLiteral("first.vmr"));
        const QString second = ownerFile(QStringLiteral("second.vmr"));
        QString told;
        {
            // A file stands where the settings folder would go: no one can write them, root included.
            QTemporaryDir root;
            // A plain file at the settings path prevents a settings folder from being created
            // there.
            const QString blocked = root.filePath(QStringLiteral("settings"));
            QFile blocker(blocked);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            auto window = laterStart();
            // Points the settings at the blocked path for this scope only.
            SettingsAt settings(blocked);
            told = QStringLiteral("This computer cannot remember the key set of this document: the "
                                  "settings file \"%1\" cannot be written.\nShould someone replace the key set "
                                  "in the file, that would go unnoticed here. The same holds for every other "
                                  "document until the settings can be written; this is not said again while "
                                  "Velmora runs.")
                       .arg(QSettings().fileName());
            boxes->clear();

            // Decrypt remembers a key set, and so does a save under one the user vouched for.
            window->openFile(first);
            auto decrypt = answer(passwordSteps(password));
            window->fileDecrypt();
            QVERIFY(decrypt->ran);
            QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));
            // The first decrypt says it once, with a warning icon.
            QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Velmora")});
            QCOMPARE(boxes->texts(), QStringList {told});
            QCOMPARE(boxes->boxes().first().icon, MessageIcon::Warning);
            // Saving under the vouched-for key set raises no second box.
            QVERIFY(window->fileSave());
            window->openFile(second);
            auto again = answer(passwordSteps(password));
            window->fileDecrypt();
            QVERIFY(again->ran);
            // Decrypting another file in the same session still shows only the first notice.
            QCOMPARE(boxes->texts(), QStringList {told});

            // The next session is told again.
            auto next = laterStart();
            next->openFile(first);
            auto third = answer(passwordSteps(password));
            next->fileDecrypt();
            QVERIFY(third->ran);
            QCOMPARE(boxes->texts(), (QStringList {told, told}));
        }
        // Nothing was kept where the settings can be written.
        QVERIFY(KeySetMemory::remembered(first).isEmpty());
        QVERIFY(KeySetMemory::remembered(second).isEmpty());
    }

    void unchangedKeySetAndNothingToEncryptAskNothing_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("marked");
        QTest::newRow("remembered key set, marked text") << false << true;
        // With nothing marked, the save encrypts nothing, so even a replaced key set raises no
        // question.
        QTest::newRow("replaced key set, nothing marked: the save encrypts nothing") << true << false;
    }

    void unchangedKeySetAndNothingToEncryptAskNothing()
    {
        QFETCH(bool, replaced);
        QFETCH(bool, marked);
        const QString path = ownerFile(QStringLiteral("quiet.vmr"));
        unlock(path);
        if (replaced)
            QVERIFY(replaceKeys(path, thief, true));
        boxes->clear();
        // In the unmarked row the note is typed but not marked, so there is nothing to encrypt.
        auto window = marked ? openWithMarkedNote(path) : laterStart();
        if (!marked) {
            window->openFile(path);
            caret(*window, 0);
            typeText(*window, QStringLiteral("Note "));
        }
        window->fileEncrypt();
        QVERIFY(window->fileSave());
        QVERIFY(boxes->boxes().isEmpty());
        // Only a marked note becomes "****".
        QCOMPARE(window->editor.toPlainText().startsWith(QStringLiteral("****")), marked);
    }
};

// Creates the application and runs each private slot, with its data rows, in order.
QTEST_MAIN(TestKeySetChange)
#include "tst_keysetchange.moc"
