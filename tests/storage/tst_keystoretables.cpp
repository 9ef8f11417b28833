// The key store's two tables on their own: which rows are written, which items are refused, and
// what happens to items as their placeholders are written.

#include "derkey.h"
#include "documentformat.h"
#include "storagefixture.h"

#include "messageboxrecorder.h"

#include <QTemporaryDir>

using namespace fixture;

// Checks the key store's two tables with a fresh, empty EncryptKeys and EncryptData pair for every
// test, created by init in a temporary file and deleted by cleanup. Each test drives KeyStore
// directly and then reads the tables back with plain SQL or compares the store's own state. The
// last test writes with one store, destroys it and reads with a second, so the tables are all that
// links the two.
class TestKeyStoreTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesTheKeySetAndOnlyItemsOfThisSave();
    void refusesItemsThatAreNotEncrypted_data();
    void refusesItemsThatAreNotEncrypted();
    void itemWrittenDropsOnlyTheCopysItems();
    void keyTextsReadBackAreCheckedWithThePassword_data();
    void keyTextsReadBackAreCheckedWithThePassword();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QSqlDatabase db;
};

void TestKeyStoreTables::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // Queries below that are given no database run on this default connection, so they see the
    // tables created here.
    db = defaultConnection();
    db.setDatabaseName(dir->filePath(QStringLiteral("keys.vmr")));
    QVERIFY(db.open());
    QSqlQuery query;
    QVERIFY(query.exec(QString::fromLatin1(createStatements[EncryptKeysTable])));
    QVERIFY(query.exec(QString::fromLatin1(createStatements[EncryptDataTable])));
}

void TestKeyStoreTables::cleanup()
{
    db.close();
    dir.reset();
}

void TestKeyStoreTables::writesTheKeySetAndOnlyItemsOfThisSave()
{
    KeyStore store;
    store.publicKey = QStringLiteral("public");
    store.passHash = QStringLiteral("hash");
    EncryptItem *kept = store.addLoadedItem(5, 3);
    kept->data = QStringLiteral("cipher five");
    kept->saveState = Encrypted;
    EncryptItem *undoOnly = store.addLoadedItem(2, 4); // its placeholder is not in the saved text
    undoOnly->data = QStringLiteral("cipher two");
    QVERIFY(store.writeTables());

    QSqlQuery query;
    QVERIFY(query.exec(QStringLiteral("SELECT schema, initData, typeof(initData), publicKey, privateKey, "
                                      "typeof(privateKey), passHash FROM EncryptKeys")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("1.2"));
    // typeof gives 'null' for NULL and 'text' for any string, so privateKey must be stored as text
    // even though this store never set it.
    QCOMPARE(query.value(2).toString(), QStringLiteral("text"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("public"));
    QCOMPARE(query.value(5).toString(), QStringLiteral("text"));
    QCOMPARE(query.value(6).toString(), QStringLiteral("hash"));
    QVERIFY(!query.next());
    QVERIFY(query.exec(QStringLiteral("SELECT id, display, data FROM EncryptData")));
    QVERIFY(query.next());
    // Only item 5, whose saveState is Encrypted, gets a row; item 2 keeps the saveState
    // addLoadedItem gave it and leaves none.
    QCOMPARE(query.value(0).toInt(), 5);
    QCOMPARE(query.value(1).toInt(), 3);
    QCOMPARE(query.value(2).toString(), QStringLiteral("cipher five"));
    QVERIFY(!query.next());
}

void TestKeyStoreTables::refusesItemsThatAreNotEncrypted_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("data");
    // One item still holds HTML, the other claims Encrypted but has no cipher text; both must make
    // writeTables fail.
    QTest::newRow("still HTML") << int(Marked) << QStringLiteral("<p>plain secret</p>");
    QTest::newRow("encrypted without data") << int(Encrypted) << QString();
}

void TestKeyStoreTables::refusesItemsThatAreNotEncrypted()
{
    QFETCH(int, state);
    QFETCH(QString, data);
    KeyStore store;
    EncryptItem *item = store.addItem(data, 5);
    item->state = state;
    item->saveState = Marked;
    QVERIFY(!store.writeTables());
    QSqlQuery query;
    // The count of 0 shows a refused write leaves no partial item rows behind.
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM EncryptData")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestKeyStoreTables::itemWrittenDropsOnlyTheCopysItems()
{
    KeyStore store;
    EncryptItem *before = store.addLoadedItem(1, 3);
    before->saveState = Encrypted;
    EncryptItem *copys = store.addLoadedItem(2, 3);
    copys->saveState = Marked;
    EncryptItem *untouched = store.addLoadedItem(3, 3);
    store.itemWritten(nullptr);
    store.itemWritten(before);
    store.itemWritten(copys);
    store.itemWritten(untouched);
    // Only item 2, whose saveState was Marked, is removed; items 1 and 3 stay, and both end with
    // saveState 0.
    QCOMPARE(store.itemIds(), (QList<int> {1, 3}));
    QCOMPARE(before->saveState, 0);
    QCOMPARE(untouched->saveState, 0);
}

void TestKeyStoreTables::keyTextsReadBackAreCheckedWithThePassword_data()
{
    QTest::addColumn<QString>("privateKey");
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<QString>("refusal"); // empty: the passage decrypts
    QTest::addColumn<bool>("encrypts");

    const KeySet &keys = keySet();
    // Both texts come from the fixture's genuine private key with one PBKDF2 parameter changed in
    // its DER tree.
    derkey::EncryptedKey slow(keys.privateKey);
    slow.setIterations(20000000);
    derkey::EncryptedKey longKey(keys.privateKey);
    longKey.setKeyLength(96000);
    KeyStore other;
    QVERIFY(other.setPassword(QStringLiteral("secret words"), false, false));

    QTest::newRow("as written") << keys.privateKey << keys.publicKey << QString() << true;
    // A genuine PEM block sits after binary DER and 5000 newlines, yet the whole text must be
    // refused as not one block.
    QTest::newRow("raw DER of 20,000,000 iterations before the key")
        << QString::fromLatin1(slow.der()) + QString(5000, QLatin1Char('\n')) + keys.privateKey
        << keys.publicKey << QStringLiteral("The private key is not one PEM block \"ENCRYPTED PRIVATE KEY\".")
        << true;
    QTest::newRow("key length 96000")
        << longKey.pem() << keys.publicKey
        << QStringLiteral("The private key's key derivation length does not match "
                          "its cipher.")
        << true;
    // Decryption uses the genuine private key and succeeds, but encrypting again with a public key
    // from another set must fail.
    QTest::newRow("public key of another key set")
        << keys.privateKey << other.publicKey << QString() << false;
}

void TestKeyStoreTables::keyTextsReadBackAreCheckedWithThePassword()
{
    QFETCH(QString, privateKey);
    QFETCH(QString, publicKey);
    QFETCH(QString, refusal);
    QFETCH(bool, encrypts);
    QString passage;
    {
        KeyStore writer;
        // The item is encrypted with the fixture keys before the key texts are swapped, so the
        // stored cipher always matches the genuine key.
        keySet().installIn(&writer);
        EncryptItem *item = writer.addItem(QStringLiteral("<p>kept</p>"), 4);
        QVERIFY(writer.encryptItem(item, true));
        writer.privateKey = privateKey;
        writer.publicKey = publicKey;
        QVERIFY(writer.writeTables());
    }

    MessageBoxRecorder boxes;
    KeyStore store;
    EncryptItem *item = store.addLoadedItem(1, 4);
    QVERIFY(store.readTables());
    QCOMPARE(store.privateKey, privateKey);
    // The password check passes in every row, so each refusal below comes from decryptAll.
    QVERIFY(store.checkPassword(QStringLiteral("secret words")));
    QString error;
    QCOMPARE(store.decryptAll(&error, Encrypted), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(error, QStringLiteral("Failed to Decrypt. Error message:\n") + refusal);
        QCOMPARE(item->state, int(Encrypted));
        return;
    }
    QCOMPARE(item->data, QStringLiteral("<p>kept</p>"));
    // Only the foreign public key raises a message box, and encryptItem then returns false.
    QCOMPARE(boxes.boxes().size(), encrypts ? 0 : 1);
    QCOMPARE(store.encryptItem(item, false), encrypts);
}

QTEST_MAIN(TestKeyStoreTables)
#include "tst_keystoretables.moc"
