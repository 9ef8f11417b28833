// The key store's two tables on their own: which rows are written, which items are refused, and
// what happens to items as their placeholders are written.

#include "documentformat.h"
#include "storagefixture.h"

#include <QTemporaryDir>

using namespace fixture;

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

private:
    std::unique_ptr<QTemporaryDir> dir;
    QSqlDatabase db;
};

void TestKeyStoreTables::init()
{
    dir = std::make_unique<QTemporaryDir>();
    db = QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))
        ? QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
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
    QCOMPARE(query.value(2).toString(), QStringLiteral("text"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("public"));
    QCOMPARE(query.value(5).toString(), QStringLiteral("text"));
    QCOMPARE(query.value(6).toString(), QStringLiteral("hash"));
    QVERIFY(!query.next());
    QVERIFY(query.exec(QStringLiteral("SELECT id, display, data FROM EncryptData")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 5);
    QCOMPARE(query.value(1).toInt(), 3);
    QCOMPARE(query.value(2).toString(), QStringLiteral("cipher five"));
    QVERIFY(!query.next());
}

void TestKeyStoreTables::refusesItemsThatAreNotEncrypted_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("data");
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
    QCOMPARE(store.itemIds(), (QList<int> {1, 3}));
    QCOMPARE(before->saveState, 0);
    QCOMPARE(untouched->saveState, 0);
}

QTEST_MAIN(TestKeyStoreTables)
#include "tst_keystoretables.moc"
