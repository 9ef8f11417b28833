/*
 * Exercises KeyStore through Qt Test: how item ids are handed out and items destroyed, how
 * passages are encrypted and decrypted, how a typed password is checked against the hash and the
 * key pair, how a password change is backed up and rolled back, and how a default key set is
 * stored in QSettings. Two key sets, `keys` and `otherKeys`, are made once in initTestCase with
 * the same passphrase, so either private key opens with it and `otherKeys.publicKey` serves as a
 * foreign public key. init clears QSettings before every test function and data row, so a stored
 * default only exists where a test writes one. A password change is always driven as setPassword
 * followed by finishPasswordChange(accepted, saveAsDefault). The replaced global allocation
 * functions let a test count how many blocks of EncryptItem size are freed within a window it
 * opens and closes itself.
 */
#include "crypto.h"
#include "derkey.h"
#include "encryptitem.h"
#include "keyset.h"
#include "keystore.h"
#include "messageboxrecorder.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <cstdlib>
#include <new>

// Counts destructions of blocks the size of an EncryptItem while `countItemFrees` is set.
namespace {
// Counting is off except between the two assignments that enclose the call under test, so Qt's own
// blocks of the same size are not counted elsewhere.
bool countItemFrees = false;
// Reset to zero by the test just before it opens the counting window.
int itemFrees = 0;
} // namespace

// Replaces global new for the whole test binary so every block comes from malloc and is released
// by the matching deletes below. A zero-size request asks malloc for one byte so a usable pointer
// still results, and failure throws bad_alloc as operator new must.
void *operator new(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The unsized form frees without counting; only the sized form below can add to itemFrees.
void operator delete(void *p) noexcept
{
    std::free(p);
}
// Counts every non-null block of exactly sizeof(EncryptItem), whatever its type, so the counting
// window must hold nothing but the call under test.
void operator delete(void *p, std::size_t size) noexcept
{
    if (p && countItemFrees && size == sizeof(EncryptItem))
        ++itemFrees;
    std::free(p);
}

namespace {

// Both fixture key sets are made with this phrase, which is why a foreign public key still pairs
// with a private key that opens.
const QString passphrase = QStringLiteral("correct horse");
// The exact text KeyStore must give in encryptError and at the end of the warning box when the
// public key does not match the private key.
const QString keyPairMismatch
    = QStringLiteral("the document's public key does not belong to its private key");

// The same key with its PBKDF2 iteration count changed to `iterations`.
QString withIterations(const QString &pem, quint32 iterations)
{
    // Parses the PEM, rewrites only the iteration count, then re-encodes it, so the salt and the
    // encrypted key bytes stay as they were.
    derkey::EncryptedKey key(pem);
    key.setIterations(iterations);
    return key.pem();
}

// Another MAC line of the same length: only the authentication check fails.
QString withForeignMac(const QString &encrypted)
{
    QStringList lines = encrypted.split(QLatin1Char('\n'));
    // Picks the letter that the current second line does not start with, so the new line always
    // differs: a line starting with "A" becomes sixteen "B"s, any other becomes sixteen "A"s.
    lines[1] = QString(16, lines[1].startsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A'));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// QtTest runs every private slot on one instance, so the two key sets made in initTestCase last
// for all test functions.
class TestKeyStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addItemCountsIdsUpwards();
    void loadedIdsMoveTheNextIdAboveTheHighest();
    void addLoadedItemReplacingAnIdDestroysTheOldItem();
    void removeItemDestroysOnlyThatItem();

    void encryptItemRecordsSaveStateAndEncrypts();
    void encryptItemWithoutPublicKeyKeepsThePassage();
    void encryptItemLeavesAnEncryptedItemAlone();
    void hasEncryptedItemsCountsItemsWithoutPlaceholder();

    void decryptAllRestoresEveryEncryptedItem();
    void decryptAllRefusesAnyOtherState();
    void decryptAllKeepsOnlyTheDamagedPassagesEncrypted_data();
    void decryptAllKeepsOnlyTheDamagedPassagesEncrypted();
    void decryptAllNamesEachReasonOnce();
    void decryptAllRefusesAKeyThatDemandsTooMuchWork();

    void checkPasswordComparesWithTheHash_data();
    void checkPasswordComparesWithTheHash();
    void checkPasswordChecksThePublicKey_data();
    void checkPasswordChecksThePublicKey();
    void decryptAllStopsEncryptionUnderAForeignPublicKey();
    void keySetConfirmedOnlyWhenTheUserVouchedForIt_data();
    void keySetConfirmedOnlyWhenTheUserVouchedForIt();
    void encryptItemRefusesASmallPublicKey();

    void setPasswordKeepingKeysChangesNothing();
    void setPasswordWithoutStoredDefaultGivesNoKeySet();
    void setPasswordWithDefaultTakesTheStoredSet();
    void setPasswordRefusesAnIncompleteDefault();
    void failedKeyChangeIsRolledBackWhole_data();
    void failedKeyChangeIsRolledBackWhole();
    void failedKeyChangeNeverBacksUpTheClearedFields();
    void rejectedChangeOfFirstKeySetKeepsIt();
    void rejectedChangeOfExistingKeySetRestoresIt();
    void acceptedChangeStoresDefaultOnlyWhenAsked_data();
    void acceptedChangeStoresDefaultOnlyWhenAsked();
    void storedDefaultLeavesTheSettingsFileToItsOwner_data();
    void storedDefaultLeavesTheSettingsFileToItsOwner();

    void endSaveDropsTheCopysItemsAndResetsTheRest();
    void clearDestroysItemsAndKeySetButKeepsPassword();

private:
    // The fixture's own key set; installIn copies it into a store, while each test sets the
    // password itself where it needs one.
    KeySet keys;
    // A second, independent key set opened by the same passphrase; only its public key is used, to
    // stand for a key that does not belong to `keys.privateKey`.
    KeySet otherKeys;
};

// Runs once before all test functions. setPassword(passphrase, false, false) makes a new key set
// in the store, and its three fields are copied out to be reused by every test.
void TestKeyStore::initTestCase()
{
    KeyStore store;
    QVERIFY(store.setPassword(passphrase, false, false));
    keys = {store.privateKey, store.publicKey, store.passHash};
    QVERIFY(keys.privateKey.contains(QLatin1String("ENCRYPTED PRIVATE KEY")));
    QVERIFY(keys.publicKey.contains(QLatin1String("PUBLIC KEY")));
    QCOMPARE(keys.passHash.size(), 28);
    KeyStore other;
    QVERIFY(other.setPassword(passphrase, false, false));
    otherKeys = {other.privateKey, other.publicKey, other.passHash};
}

void TestKeyStore::init()
{
    // Runs before each test function and each data row, so no default key set or window setting
    // carries over from an earlier test.
    QSettings().clear();
}

void TestKeyStore::addItemCountsIdsUpwards()
{
    KeyStore store;
    // Ids start at 1 and rise by one per addItem; a new item is Marked, has saveState 0 and keeps
    // the display value it was given.
    for (int expected = 1; expected <= 3; ++expected) {
        EncryptItem *item = store.addItem(QStringLiteral("<p>x</p>"), 4);
        QCOMPARE(item->id, expected);
        QCOMPARE(item->state, int(Marked));
        QCOMPARE(item->saveState, 0);
        QCOMPARE(item->display, 4);
        QCOMPARE(store.findItem(expected), item);
    }
    // An id past the last one handed out finds nothing.
    QCOMPARE(store.findItem(4), nullptr);
}

void TestKeyStore::loadedIdsMoveTheNextIdAboveTheHighest()
{
    KeyStore store;
    // Loaded out of order, 3, 1 then 7: lastId ends at 8, one above the highest, and the next
    // addItem gives 9, so id 8 is never used while itemIds still lists ascending.
    for (int id : {3, 1, 7}) {
        EncryptItem *item = store.addLoadedItem(id, 5);
        // A loaded item starts Encrypted with empty data; the caller fills in the stored text
        // afterwards.
        QCOMPARE(item->state, int(Encrypted));
        QVERIFY(item->data.isEmpty());
    }
    QCOMPARE(store.lastId, 8);
    QCOMPARE(store.addItem(QString(), 1)->id, 9);
    QCOMPARE(store.itemIds(), (QList<int> {1, 3, 7, 9}));
}

void TestKeyStore::addLoadedItemReplacingAnIdDestroysTheOldItem()
{
    KeyStore store;
    store.addLoadedItem(5, 3);
    // The window encloses only the replacing call, so the single free counted is the earlier item
    // with id 5.
    itemFrees = 0;
    countItemFrees = true;
    EncryptItem *second = store.addLoadedItem(5, 9);
    countItemFrees = false;
    // Exactly one block freed: the old item is destroyed and the new one is kept under the same
    // id.
    QCOMPARE(itemFrees, 1);
    QCOMPARE(store.items.size(), 1);
    QCOMPARE(store.findItem(5), second);
    QCOMPARE(second->display, 9);
}

void TestKeyStore::removeItemDestroysOnlyThatItem()
{
    KeyStore store;
    store.addItem(QStringLiteral("a"), 1);
    store.addItem(QStringLiteral("b"), 1);
    store.removeItem(1);
    // An unknown id is ignored and leaves the other items in place.
    store.removeItem(42);
    QCOMPARE(store.itemIds(), QList<int> {2});
}

void TestKeyStore::encryptItemRecordsSaveStateAndEncrypts()
{
    KeyStore store;
    keys.installIn(&store);
    EncryptItem *item = store.addItem(QStringLiteral("<p>secret</p>"), 6);
    // With true, the item's state before the call is recorded in saveState, here Marked, before it
    // is encrypted.
    QVERIFY(store.encryptItem(item, true));
    QCOMPARE(item->saveState, int(Marked));
    QCOMPARE(item->state, int(Encrypted));
    QVERIFY(!item->data.contains(QLatin1String("secret")));
    QCOMPARE(item->data.section(QLatin1Char('\n'), 0, 0).size(), 172);

    // decryptAll needs the password in the store, whereas encryptItem only needs the public key.
    store.password = passphrase;
    // A null error pointer is accepted when nothing fails.
    QVERIFY(store.decryptAll(nullptr, Encrypted));
    QCOMPARE(item->data, QStringLiteral("<p>secret</p>"));
    // A null item is refused with false.
    QVERIFY(!store.encryptItem(nullptr, true));
}

void TestKeyStore::encryptItemWithoutPublicKeyKeepsThePassage()
{
    KeyStore store;
    EncryptItem *item = store.addItem(QStringLiteral("<p>plain</p>"), 5);
    // Without a public key the call fails and the text stays plain, but saveState is still
    // recorded and encryptError explains the failure.
    QVERIFY(!store.encryptItem(item, true));
    QCOMPARE(item->state, int(Marked));
    QCOMPARE(item->saveState, int(Marked));
    QCOMPARE(item->data, QStringLiteral("<p>plain</p>"));
    QVERIFY(!store.encryptError.isEmpty());

    // A key set that arrives later is used: the opened key follows the key text.
    keys.installIn(&store);
    // Success clears the encryptError left by the earlier failure.
    QVERIFY(store.encryptItem(item, false));
    QCOMPARE(item->state, int(Encrypted));
    QVERIFY(store.encryptError.isEmpty());
}

void TestKeyStore::encryptItemLeavesAnEncryptedItemAlone()
{
    KeyStore store;
    EncryptItem *item = store.addLoadedItem(4, 3);
    item->data = QStringLiteral("stored text");
    // An item that is already Encrypted counts as done: its data is left as loaded and saveState
    // records Encrypted.
    QVERIFY(store.encryptItem(item, true));
    QCOMPARE(item->saveState, int(Encrypted));
    QCOMPARE(item->data, QStringLiteral("stored text"));
}

void TestKeyStore::hasEncryptedItemsCountsItemsWithoutPlaceholder()
{
    KeyStore store;
    QVERIFY(!store.hasEncryptedItems());
    store.addItem(QStringLiteral("m"), 1);
    QVERIFY(!store.hasEncryptedItems());
    store.addLoadedItem(2, 1); // no placeholder refers to it: it still counts
    QVERIFY(store.hasEncryptedItems());
}

void TestKeyStore::decryptAllRestoresEveryEncryptedItem()
{
    KeyStore store;
    keys.installIn(&store);
    QStringList html;
    for (int i = 0; i < 4; ++i) {
        // Accented and CJK characters check that non-ASCII text survives the round trip unchanged.
        html << QStringLiteral("<p>passage %1 \u00e9\u4e2d</p>").arg(i);
        QVERIFY(store.encryptItem(store.addItem(html.last(), 9), false));
    }
    // A Marked item among the encrypted ones must be left as it is by decryptAll.
    EncryptItem *marked = store.addItem(QStringLiteral("still marked"), 3);
    store.password = passphrase;
    // Preset so the check below proves that a full success never writes the error string.
    QString error = QStringLiteral("untouched");
    QVERIFY(store.decryptAll(&error, Encrypted));
    QCOMPARE(error, QStringLiteral("untouched"));
    for (int i = 0; i < 4; ++i) {
        // The store is new, so the four encrypted items hold ids 1 to 4 in order.
        QCOMPARE(store.findItem(i + 1)->state, int(Marked));
        QCOMPARE(store.findItem(i + 1)->data, html.at(i));
    }
    QCOMPARE(marked->data, QStringLiteral("still marked"));
    QVERIFY(!store.hasEncryptedItems());
}

void TestKeyStore::decryptAllRefusesAnyOtherState()
{
    KeyStore store;
    keys.installIn(&store);
    EncryptItem *item = store.addItem(QStringLiteral("x"), 1);
    QVERIFY(store.encryptItem(item, false));
    const QString encrypted = item->data;
    store.password = passphrase;
    QString error = QStringLiteral("untouched");
    // Only Encrypted is accepted as the state to undo; any other state returns false before any
    // item or the error string is touched.
    QVERIFY(!store.decryptAll(&error, Marked));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(item->state, int(Encrypted));
    QCOMPARE(item->data, encrypted);
}

void TestKeyStore::decryptAllKeepsOnlyTheDamagedPassagesEncrypted_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("damaged"); // ids
    QTest::addColumn<bool>("wrongPassword");
    // Damage at the first, a middle and the last id, at two ids, at the only id and at every id,
    // plus a wrong password with nothing damaged.
    QTest::newRow("first of five damaged") << 5 << QList<int> {1} << false;
    QTest::newRow("middle of five damaged") << 5 << QList<int> {3} << false;
    QTest::newRow("last of five damaged") << 5 << QList<int> {5} << false;
    QTest::newRow("two of five damaged") << 5 << QList<int> {2, 4} << false;
    QTest::newRow("the only one damaged") << 1 << QList<int> {1} << false;
    QTest::newRow("all damaged") << 5 << QList<int> {1, 2, 3, 4, 5} << false;
    QTest::newRow("wrong password") << 5 << QList<int> {} << true;
}

void TestKeyStore::decryptAllKeepsOnlyTheDamagedPassagesEncrypted()
{
    QFETCH(int, count);
    QFETCH(QList<int>, damaged);
    QFETCH(bool, wrongPassword);
    KeyStore store;
    keys.installIn(&store);
    QStringList before;
    for (int i = 1; i <= count; ++i) {
        EncryptItem *item = store.addItem(QStringLiteral("<p>%1</p>").arg(i), 1);
        QVERIFY(store.encryptItem(item, false));
        if (damaged.contains(i))
            item->data = withForeignMac(item->data);
        before << item->data;
    }
    // What the library says of a damaged passage, whatever its version's wording.
    QString reason;
    // The expected reason is taken from Crypto itself rather than written out, so the test holds
    // whatever wording the library uses.
    if (!damaged.isEmpty()) {
        Crypto crypto;
        std::shared_ptr<const PrivateKeyHandle> key;
        QVERIFY(crypto.openPrivateKey(keys.privateKey, passphrase, key));
        QString ignored;
        // Ids start at 1 and `before` at 0: for damaged {3} the passage checked is before.at(2).
        QVERIFY(!crypto.decryptWith(*key, before.at(damaged.first() - 1), ignored));
        reason = crypto.error;
        QVERIFY(!reason.isEmpty());
    }

    // With "wrong" the private key does not open, so no passage is decrypted and the message
    // carries no count.
    store.password = wrongPassword ? QStringLiteral("wrong") : passphrase;
    QString error;
    QVERIFY(!store.decryptAll(&error, Encrypted));
    if (wrongPassword) {
        QVERIFY(error.startsWith(QLatin1String("Failed to Decrypt. Error message:\n")));
        // The prefix "Failed to Decrypt. Error message:\n" is 34 characters, so a size above 35
        // means a reason of at least two characters follows it.
        QVERIFY(error.size() > 35);
    } else {
        QVERIFY2(error.startsWith(
                     QStringLiteral("Failed to Decrypt. %1 of %2 passage").arg(damaged.size()).arg(count)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("Error message:\n") + reason), qPrintable(error));
    }
    for (int i = 1; i <= count; ++i) {
        const EncryptItem *item = store.findItem(i);
        // A wrong password leaves every item encrypted and unchanged; otherwise only the damaged
        // ids stay encrypted, byte for byte as before.
        if (wrongPassword || damaged.contains(i)) {
            QCOMPARE(item->state, int(Encrypted));
            QCOMPARE(item->data, before.at(i - 1));
        } else {
            QCOMPARE(item->state, int(Marked));
            QCOMPARE(item->data, QStringLiteral("<p>%1</p>").arg(i));
        }
    }
    // Every row leaves at least one item Encrypted, so hasEncryptedItems must report one.
    QCOMPARE(store.hasEncryptedItems(), true);
}

void TestKeyStore::decryptAllNamesEachReasonOnce()
{
    // Ten passages fail for two different reasons: the message counts ten and gives each reason
    // once, in the order of the ids.
    KeyStore store;
    keys.installIn(&store);
    QStringList reasons;
    for (int i = 1; i <= 10; ++i) {
        EncryptItem *item = store.addItem(QStringLiteral("x"), 1);
        QVERIFY(store.encryptItem(item, false));
        // Id 1 gets a foreign MAC; ids 2 to 10 get their first line replaced by "AAAA", a
        // different kind of damage.
        if (i == 1) {
            item->data = withForeignMac(item->data);
        } else {
            QStringList lines = item->data.split(QLatin1Char('\n'));
            lines[0] = QStringLiteral("AAAA");
            item->data = lines.join(QLatin1Char('\n'));
        }
        // A reason is recorded only for ids 1 and 2, one of each kind; ids 3 to 10 fail exactly as
        // id 2 does.
        if (i <= 2) {
            Crypto crypto;
            std::shared_ptr<const PrivateKeyHandle> key;
            QVERIFY(crypto.openPrivateKey(keys.privateKey, passphrase, key));
            QString ignored;
            QVERIFY(!crypto.decryptWith(*key, item->data, ignored));
            reasons << crypto.error;
        }
    }
    QVERIFY(!reasons.at(0).isEmpty() && !reasons.at(1).isEmpty());
    // Two distinct reasons are required, or giving each reason once could not be told apart from
    // repeating one.
    QVERIFY(reasons.at(0) != reasons.at(1));
    store.password = passphrase;
    QString error;
    QVERIFY(!store.decryptAll(&error, Encrypted));
    QVERIFY2(error.startsWith(QLatin1String("Failed to Decrypt. 10 of 10 passages")), qPrintable(error));
    // The reasons are joined by newlines in id order, id 1's first, and ids 3 to 10 add nothing
    // more.
    QVERIFY2(error.endsWith(QStringLiteral("Error message:\n") + reasons.join(QLatin1Char('\n'))),
             qPrintable(error));
}

void TestKeyStore::decryptAllRefusesAKeyThatDemandsTooMuchWork()
{
    KeyStore store;
    keys.installIn(&store);
    EncryptItem *item = store.addItem(QStringLiteral("x"), 1);
    QVERIFY(store.encryptItem(item, false));
    // 0x7fffffff is the largest positive 32-bit signed value, an iteration count far beyond any
    // ordinary one.
    const QString hostile = withIterations(keys.privateKey, 0x7fffffff);
    QVERIFY(!hostile.isEmpty());
    QVERIFY(hostile != keys.privateKey);
    // Rewriting the count it already has keeps a key that opens: the DER is rebuilt faithfully.
    store.privateKey = withIterations(keys.privateKey, 10000);
    store.password = passphrase;
    QVERIFY(store.decryptAll(nullptr, Encrypted));
    // decryptAll returned the item to Marked, so it is encrypted again before trying the hostile
    // key.
    QVERIFY(store.encryptItem(item, false));

    store.privateKey = hostile;
    QString error;
    QVERIFY(!store.decryptAll(&error, Encrypted)); // would run for minutes if not refused
    QVERIFY(error.startsWith(QLatin1String("Failed to Decrypt. Error message:\n")));
    QVERIFY(error.size() > 35);
    // The refused key leaves the passage encrypted.
    QCOMPARE(item->state, int(Encrypted));
}

void TestKeyStore::checkPasswordComparesWithTheHash_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("withHash");
    QTest::addColumn<bool>("expected");
    QTest::newRow("right") << passphrase << true << true;
    // Only the case of the last letter differs, so the comparison must respect case.
    QTest::newRow("wrong") << QStringLiteral("correct horsE") << true << false;
    // A null password never matches.
    QTest::newRow("empty") << QString() << true << false;
    // With no key set installed there is no hash, so even the right passphrase is refused.
    QTest::newRow("no key set") << passphrase << false << false;
}

void TestKeyStore::checkPasswordComparesWithTheHash()
{
    QFETCH(QString, typed);
    QFETCH(bool, withHash);
    QFETCH(bool, expected);
    KeyStore store;
    if (withHash)
        keys.installIn(&store);
    QCOMPARE(store.checkPassword(typed), expected);
    QCOMPARE(store.password, typed); // kept until cleared, whatever the outcome
    store.clearPassword();
    // clearPassword leaves the password null, not merely empty.
    QVERIFY(store.password.isNull());
}

void TestKeyStore::checkPasswordChecksThePublicKey_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("own public key") << false;
    QTest::newRow("public key of another key set") << true;
}

void TestKeyStore::checkPasswordChecksThePublicKey()
{
    QFETCH(bool, foreign);
    MessageBoxRecorder boxes;
    KeyStore store;
    keys.installIn(&store);
    if (foreign)
        store.publicKey = otherKeys.publicKey; // the same password opens both private keys
    EncryptItem *item = store.addItem(QStringLiteral("<p>new passage</p>"), 11);

    // The password itself is still accepted: it matches the hash and opens the private key; the
    // mismatched public key is refused separately.
    QVERIFY(store.checkPassword(passphrase));
    QCOMPARE(store.keyPairRefused(), foreign);
    if (foreign) {
        // A refused pair shows exactly one Warning box whose text ends with the mismatch message.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().constFirst().icon, MessageIcon::Warning);
        QVERIFY(boxes.texts().constFirst().endsWith(QLatin1String("Error message:\n") + keyPairMismatch));
    } else {
        QVERIFY(boxes.boxes().isEmpty());
    }
    // Nothing new is encrypted for a private key that could not decrypt it, nor stored as the default.
    QCOMPARE(store.encryptItem(item, true), !foreign);
    QCOMPARE(item->state, int(foreign ? Marked : Encrypted));
    QCOMPARE(store.encryptError, foreign ? keyPairMismatch : QString());
    // init cleared the settings, so Keys/Public exists afterwards only if this call stored a
    // default; a refused pair stores none.
    store.finishPasswordChange(true, true);
    QCOMPARE(QSettings().contains(QStringLiteral("Keys/Public")), !foreign);

    // A new key set ends the refusal.
    QVERIFY(store.setPassword(QStringLiteral("fresh"), false, false));
    store.finishPasswordChange(true, false);
    QVERIFY(!store.keyPairRefused());
    EncryptItem *later = store.addItem(QStringLiteral("<p>later</p>"), 5);
    QVERIFY(store.encryptItem(later, false));
}

void TestKeyStore::decryptAllStopsEncryptionUnderAForeignPublicKey()
{
    KeyStore store;
    keys.installIn(&store);
    EncryptItem *item = store.addItem(QStringLiteral("<p>old passage</p>"), 11);
    QVERIFY(store.encryptItem(item, false));
    // The public key is swapped after encrypting; decryption uses only the private key, so the
    // owner still gets the passage back.
    store.publicKey = otherKeys.publicKey;
    store.password = passphrase;
    QVERIFY(store.decryptAll(nullptr, Encrypted)); // the owner gets the passages back
    QCOMPARE(item->data, QStringLiteral("<p>old passage</p>"));
    QVERIFY(store.keyPairRefused());
    // After the mismatch is detected, encryption is refused and the passage stays plain.
    QVERIFY(!store.encryptItem(item, true));
    QCOMPARE(item->data, QStringLiteral("<p>old passage</p>"));

    // Putting the key set's own public key back lifts the stop.
    store.publicKey = keys.publicKey;
    // The refusal follows the current key text: restoring the matching public key lifts it with no
    // other call.
    QVERIFY(!store.keyPairRefused());
    QVERIFY(store.encryptItem(item, false));
}

void TestKeyStore::keySetConfirmedOnlyWhenTheUserVouchedForIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("confirmed");
    // A set is vouched for when made or taken from the default by the user, or opened with its
    // right password; a set read from a file, a wrong password or a foreign public key leaves it
    // unconfirmed.
    QTest::newRow("made from a new password") << "new" << true;
    QTest::newRow("taken from the default") << "default" << true;
    QTest::newRow("read from a file") << "read" << false;
    QTest::newRow("read, then opened with its password") << "password" << true;
    QTest::newRow("read, wrong password") << "wrong" << false;
    QTest::newRow("read with a foreign public key, then its password") << "foreign" << false;
}

void TestKeyStore::keySetConfirmedOnlyWhenTheUserVouchedForIt()
{
    QFETCH(QString, how);
    QFETCH(bool, confirmed);
    MessageBoxRecorder boxes;
    KeyStore store;
    if (how == QLatin1String("new")) {
        QVERIFY(store.setPassword(passphrase, false, false));
    } else if (how == QLatin1String("default")) {
        QSettings settings;
        // A complete default carries Schema "1.2" with all three keys; setPassword with useDefault
        // takes it and the empty password is not used.
        settings.setValue(QStringLiteral("Keys/Schema"), QStringLiteral("1.2"));
        settings.setValue(QStringLiteral("Keys/Private"), keys.privateKey);
        settings.setValue(QStringLiteral("Keys/Public"), keys.publicKey);
        settings.setValue(QStringLiteral("Keys/PassHash"), keys.passHash);
        QVERIFY(store.setPassword(QString(), true, false));
    } else {
        keys.installIn(&store);
        if (how == QLatin1String("foreign"))
            store.publicKey = otherKeys.publicKey;
        // The "read" row skips checkPassword entirely, so nothing vouches for the installed set.
        if (how != QLatin1String("read"))
            QCOMPARE(store.checkPassword(how == QLatin1String("wrong") ? QStringLiteral("wrong") : passphrase),
                     how != QLatin1String("wrong"));
    }
    // Every row accepts the change in the same way before confirmation is checked.
    store.finishPasswordChange(true, false);
    QCOMPARE(store.keySetConfirmed(), confirmed);
    // Another key set in its place is not.
    store.publicKey = otherKeys.publicKey;
    QVERIFY(!store.keySetConfirmed());
}

void TestKeyStore::encryptItemRefusesASmallPublicKey()
{
    // A 512-bit key leaves no room for the 32-byte secret: nothing may be encrypted under it.
    QByteArray modulus(64, '\x5a');
    // A 64-byte modulus is 512 bits.
    modulus[0] = char(0xc1);
    const QString small = derkey::rsaPublicKeyPem(modulus, QByteArray("\x01\x00\x01", 3));
    KeyStore store;
    keys.installIn(&store);
    store.publicKey = small;
    EncryptItem *item = store.addItem(QStringLiteral("<p>secret</p>"), 6);
    QVERIFY(!store.encryptItem(item, true));
    QCOMPARE(item->state, int(Marked));
    QCOMPARE(item->data, QStringLiteral("<p>secret</p>"));
    Crypto crypto;
    std::shared_ptr<const PublicKeyHandle> opened;
    // The store must report the library's own refusal text unchanged, so it is compared with what
    // Crypto gives for the same key.
    QVERIFY(!crypto.openPublicKey(small, opened));
    QCOMPARE(store.encryptError, crypto.error);
}

void TestKeyStore::setPasswordKeepingKeysChangesNothing()
{
    KeyStore store;
    keys.installIn(&store);
    store.password = QStringLiteral("held");
    // The third argument keeps the keys: the new password is ignored, the held one stays and no
    // backup is made.
    QVERIFY(store.setPassword(QStringLiteral("other"), false, true));
    QCOMPARE(store.password, QStringLiteral("held"));
    QCOMPARE(store.publicKey, keys.publicKey);
    QVERIFY(store.backupPublicKey.isEmpty());
}

void TestKeyStore::setPasswordWithoutStoredDefaultGivesNoKeySet()
{
    KeyStore store;
    keys.installIn(&store);
    // With useDefault but nothing stored, the key set is cleared and the old public key goes to
    // the backup.
    QVERIFY(store.setPassword(passphrase, true, false));
    QVERIFY(store.publicKey.isEmpty());
    QVERIFY(store.privateKey.isEmpty());
    QVERIFY(store.passHash.isEmpty());
    QCOMPARE(store.backupPublicKey, keys.publicKey);
}

void TestKeyStore::setPasswordWithDefaultTakesTheStoredSet()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Keys/Private"), keys.privateKey);
        settings.setValue(QStringLiteral("Keys/Public"), keys.publicKey);
        settings.setValue(QStringLiteral("Keys/PassHash"), keys.passHash);
    }
    KeyStore store;
    // When taking the default, the password passed in is ignored; after accepting, the stored set
    // opens with its own passphrase.
    QVERIFY(store.setPassword(QStringLiteral("ignored"), true, false));
    QCOMPARE(store.privateKey, keys.privateKey);
    QCOMPARE(store.publicKey, keys.publicKey);
    QCOMPARE(store.passHash, keys.passHash);
    store.finishPasswordChange(true, false);
    QVERIFY(store.checkPassword(passphrase));
}

void TestKeyStore::setPasswordRefusesAnIncompleteDefault()
{
    // A default with a public key but no private key would encrypt passages for good.
    {
        QSettings settings;
        // A Schema and a public key with no private key or hash make an incomplete default.
        settings.setValue(QStringLiteral("Keys/Schema"), QStringLiteral("1.2"));
        settings.setValue(QStringLiteral("Keys/Public"), keys.publicKey);
    }
    MessageBoxRecorder boxes;
    KeyStore store;
    keys.installIn(&store);
    // The incomplete default is refused with one box, and the store's own set is left in place,
    // still there after rejecting.
    QVERIFY(!store.setPassword(QStringLiteral("ignored"), true, false));
    QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Unable to create password and keys.")});
    QCOMPARE(store.privateKey, keys.privateKey);
    QCOMPARE(store.publicKey, keys.publicKey);
    QCOMPARE(store.passHash, keys.passHash);
    store.finishPasswordChange(false, false);
    QCOMPARE(store.publicKey, keys.publicKey);
    QVERIFY(store.password.isEmpty());
}

void TestKeyStore::failedKeyChangeIsRolledBackWhole_data()
{
    QTest::addColumn<bool>("hadKeySet");
    QTest::newRow("document without key set") << false;
    QTest::newRow("document with key set") << true;
}

void TestKeyStore::failedKeyChangeIsRolledBackWhole()
{
    QFETCH(bool, hadKeySet);
    MessageBoxRecorder boxes;
    KeyStore store;
    if (hadKeySet)
        keys.installIn(&store);
    // Snapshot of the three fields, empty or not, to compare with after the rollback.
    const KeySet before {store.privateKey, store.publicKey, store.passHash};

    QVERIFY(!store.setPassword(QString(), false, false)); // an empty pass phrase makes no keys
    QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Unable to create password and keys.")});
    // The failure box has a non-empty title and a Warning icon.
    QVERIFY(!boxes.titles().constFirst().isEmpty());
    QCOMPARE(boxes.boxes().constFirst().icon, MessageIcon::Warning);

    // Rejecting after the failure restores the snapshot, clears the password and empties the
    // backup.
    store.finishPasswordChange(false, false);
    QCOMPARE(store.privateKey, before.privateKey);
    QCOMPARE(store.publicKey, before.publicKey);
    QCOMPARE(store.passHash, before.passHash);
    QVERIFY(store.password.isEmpty());
    QVERIFY(store.backupPublicKey.isEmpty());
}

void TestKeyStore::failedKeyChangeNeverBacksUpTheClearedFields()
{
    MessageBoxRecorder boxes;
    KeyStore store;
    keys.installIn(&store);
    QVERIFY(!store.setPassword(QString(), false, false));
    // The save dialog is rejected without rolling back; the store still holds its key set.
    QCOMPARE(store.publicKey, keys.publicKey);
    // The failed attempt cleared nothing, so the next change backs up the intact set, and
    // rejecting it restores that set.
    QVERIFY(store.setPassword(QStringLiteral("next"), true, false));
    QCOMPARE(store.backupPublicKey, keys.publicKey);
    store.finishPasswordChange(false, false);
    QCOMPARE(store.publicKey, keys.publicKey);
    QCOMPARE(store.privateKey, keys.privateKey);
}

void TestKeyStore::rejectedChangeOfFirstKeySetKeepsIt()
{
    KeyStore store;
    // A fresh store has nothing to back up, so rejecting the change keeps the new set rather than
    // emptying the store.
    QVERIFY(store.setPassword(QStringLiteral("first"), false, false));
    const QString made = store.publicKey;
    QVERIFY(!made.isEmpty());
    store.finishPasswordChange(false, false);
    QCOMPARE(store.publicKey, made);
    // The password is cleared on rejection, yet the kept set still opens with "first".
    QVERIFY(store.password.isNull());
    QVERIFY(store.checkPassword(QStringLiteral("first")));
}

void TestKeyStore::rejectedChangeOfExistingKeySetRestoresIt()
{
    KeyStore store;
    keys.installIn(&store);
    // A real change replaces the set; rejecting restores all three fields from the backup, empties
    // it and writes nothing to the settings.
    QVERIFY(store.setPassword(QStringLiteral("second"), false, false));
    QVERIFY(store.publicKey != keys.publicKey);
    store.finishPasswordChange(false, false);
    QCOMPARE(store.publicKey, keys.publicKey);
    QCOMPARE(store.privateKey, keys.privateKey);
    QCOMPARE(store.passHash, keys.passHash);
    QVERIFY(store.password.isNull());
    QVERIFY(store.backupPrivateKey.isEmpty());
    QVERIFY(QSettings().allKeys().isEmpty());
}

void TestKeyStore::acceptedChangeStoresDefaultOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("saveAsDefault");
    QTest::newRow("as default") << true;
    QTest::newRow("not as default") << false;
}

void TestKeyStore::acceptedChangeStoresDefaultOnlyWhenAsked()
{
    QFETCH(bool, saveAsDefault);
    KeyStore store;
    keys.installIn(&store);
    QVERIFY(store.setPassword(passphrase, false, true));
    // Accepting writes the default only when saveAsDefault is true, with Schema "1.2" and the
    // three key texts.
    store.finishPasswordChange(true, saveAsDefault);
    QCOMPARE(KeyStore::hasDefaultKeySet(), saveAsDefault);
    QSettings settings;
    if (saveAsDefault) {
        QCOMPARE(settings.value(QStringLiteral("Keys/Schema")).toString(), QStringLiteral("1.2"));
        QCOMPARE(settings.value(QStringLiteral("Keys/Private")).toString(), keys.privateKey);
        QCOMPARE(settings.value(QStringLiteral("Keys/Public")).toString(), keys.publicKey);
        QCOMPARE(settings.value(QStringLiteral("Keys/PassHash")).toString(), keys.passHash);
    } else {
        QVERIFY(settings.allKeys().isEmpty());
    }
    QCOMPARE(store.publicKey, keys.publicKey);
}

void TestKeyStore::storedDefaultLeavesTheSettingsFileToItsOwner_data()
{
    QTest::addColumn<bool>("fileExists");
    // As the window settings leave it: readable by everyone.
    QTest::newRow("existing file") << true;
    QTest::newRow("no file yet") << false;
}

void TestKeyStore::storedDefaultLeavesTheSettingsFileToItsOwner()
{
    QFETCH(bool, fileExists);
    QString fileName;
    {
        QSettings settings;
        // A window setting is written and synced so the settings file exists and its name is
        // known.
        settings.setValue(QStringLiteral("MainWindow/Maximized"), true);
        settings.sync();
        fileName = settings.fileName();
    }
    // Owner read and write plus read for group and others, a file any user could read.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (fileExists)
        QVERIFY(QFile::setPermissions(fileName, open));
    else
        QVERIFY(QFile::remove(fileName));

    KeyStore store;
    keys.installIn(&store);
    QVERIFY(store.setPassword(passphrase, false, true));
    store.finishPasswordChange(true, true);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // After the default is stored, group and others hold no permission bits at all, while the
    // owner can still read.
    QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(fileName) & QFileDevice::ReadOwner);

    // Later writes of other settings keep it so.
    QSettings().setValue(QStringLiteral("MainWindow/Maximized"), false);
    QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
    // The stored private key survives the later write.
    QCOMPARE(QSettings().value(QStringLiteral("Keys/Private")).toString(), keys.privateKey);
}

void TestKeyStore::endSaveDropsTheCopysItemsAndResetsTheRest()
{
    KeyStore store;
    // Loading id 1 sets lastId to 2, so the two added items get ids 3 and 4.
    EncryptItem *old = store.addLoadedItem(1, 2);
    old->saveState = Encrypted;
    store.addItem(QStringLiteral("copy"), 2)->saveState = Marked;
    store.addItem(QStringLiteral("untouched"), 2);
    store.endSave();
    // endSave drops the item whose saveState is Marked, id 3, and keeps ids 1 and 4.
    QCOMPARE(store.itemIds(), (QList<int> {1, 4}));
    // Kept items have their saveState reset to 0.
    QCOMPARE(old->saveState, 0);
}

void TestKeyStore::clearDestroysItemsAndKeySetButKeepsPassword()
{
    KeyStore store;
    keys.installIn(&store);
    store.password = passphrase;
    store.backupPublicKey = QStringLiteral("b");
    store.addItem(QStringLiteral("a"), 1);
    // clear empties the items, resets lastId and the key set, but leaves the password and the
    // backup as they were.
    store.clear();
    QVERIFY(store.items.isEmpty());
    QCOMPARE(store.lastId, 0);
    QVERIFY(store.publicKey.isEmpty() && store.privateKey.isEmpty() && store.passHash.isEmpty());
    QCOMPARE(store.password, passphrase);
    QCOMPARE(store.backupPublicKey, QStringLiteral("b"));
    // With lastId reset to 0, ids start again at 1.
    QCOMPARE(store.addItem(QString(), 1)->id, 1);
}

// QTEST_MAIN creates the application object and runs each private slot in order; the .moc include
// that follows provides the meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestKeyStore)
#include "tst_keystore.moc"
