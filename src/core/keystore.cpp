#include "keystore.h"

#include "crypto.h"
#include "documentformat.h"
#include "encryptitem.h"
#include "messagebox.h"
#include "ownerfile.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

KeyStore::KeyStore() = default;

KeyStore::~KeyStore()
{
    clear();
}

void KeyStore::ref()
{
    refCount.ref();
}

void KeyStore::deref()
{
    if (!refCount.deref())
        delete this;
}

void KeyStore::clear()
{
    const QHash<int, EncryptItem *> old = std::exchange(items, {});
    qDeleteAll(old);
    lastId = 0;
    privateKey.clear();
    publicKey.clear();
    passHash.clear();
}

EncryptItem *KeyStore::findItem(int id) const
{
    return items.value(id, nullptr);
}

EncryptItem *KeyStore::addItem(const QString &html, int display)
{
    auto *item = new EncryptItem;
    item->id = ++lastId;
    item->display = display;
    item->state = Marked;
    item->saveState = 0;
    item->data = html;
    delete items.value(item->id, nullptr); // ids only grow, but never leak whatever sat there
    items.insert(item->id, item);
    return item;
}

EncryptItem *KeyStore::addLoadedItem(int id, int display)
{
    auto *item = new EncryptItem;
    item->id = id;
    item->display = display;
    item->state = Encrypted;
    item->saveState = 0;
    if (id >= lastId)
        lastId = id + 1;
    // A file may name the same id twice: the later item replaces the earlier one.
    delete items.value(id, nullptr);
    items.insert(id, item);
    return item;
}

void KeyStore::removeItem(int id)
{
    delete items.take(id);
}

QList<int> KeyStore::itemIds() const
{
    QList<int> ids = items.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool KeyStore::encryptItem(EncryptItem *item, bool recordSaveState)
{
    encryptError.clear();
    if (!item) {
        encryptError = QStringLiteral("the passage has no place among the document's encrypted items");
        return false;
    }
    if (recordSaveState)
        item->saveState = item->state;
    if (item->state != Marked)
        return true;
    if (keyPairRefused()) {
        encryptError = QString::fromLatin1(Crypto::keyPairMismatchText);
        return false;
    }
    Crypto crypto;
    // Opening the key costs more than encrypting a short passage: open it once per key set.
    if (!openedPublicKey || openedPublicKeyPem != publicKey) {
        openedPublicKey.reset();
        if (!crypto.openPublicKey(publicKey, openedPublicKey)) {
            encryptError = crypto.error;
            return false;
        }
        openedPublicKeyPem = publicKey;
    }
    QString encrypted;
    if (!crypto.encryptWith(*openedPublicKey, item->data, encrypted, randomReserve.get())) {
        encryptError = crypto.error;
        return false;
    }
    item->data = encrypted;
    item->state = Encrypted;
    return true;
}

void KeyStore::reserveRandom(int encryptions)
{
    randomReserve = std::make_unique<RandomReserve>(encryptions);
}

void KeyStore::dropRandomReserve()
{
    randomReserve.reset();
}

bool KeyStore::hasEncryptedItems() const
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const EncryptItem *item) { return item->state == Encrypted; });
}

void KeyStore::DecryptTally::fail(const QString &reason)
{
    ++failed;
    if (!reasons.contains(reason))
        reasons << reason;
}

QString KeyStore::decryptFailureText(const DecryptTally &tally)
{
    return QStringLiteral("Failed to Decrypt. %1 of %2 %3 could not be decrypted and %4 "
                          "encrypted as stored. Error message:\n")
               .arg(tally.failed)
               .arg(tally.passages)
               .arg(tally.passages == 1 ? QStringLiteral("passage") : QStringLiteral("passages"),
                    tally.failed == 1 ? QStringLiteral("stays") : QStringLiteral("stay"))
        + tally.reasons.join(QLatin1Char('\n'));
}

bool KeyStore::decryptAll(QString *errorOut, int state, const QSet<int> *shown, DecryptTally *tally)
{
    if (state != Encrypted)
        return false;

    // Each passage stands alone: one that does not decrypt or authenticate (a damaged file) keeps
    // its stored text and stays encrypted, and every other passage comes back. Only a key that
    // does not open (a wrong password) leaves every item as it was.
    std::shared_ptr<const PrivateKeyHandle> key;
    DecryptTally own;
    for (const int id : itemIds()) {
        EncryptItem *item = items.value(id);
        if (item->state != Encrypted)
            continue;
        Crypto crypto;
        // The key is opened once for the whole pass, and only when there is something to open.
        if (!key) {
            if (!crypto.openPrivateKey(privateKey, password, key)) {
                if (errorOut)
                    *errorOut = QStringLiteral("Failed to Decrypt. Error message:\n") + crypto.error;
                return false;
            }
            (void)checkKeyPair(*key);
        }
        const bool counts = !shown || shown->contains(id);
        own.passages += counts;
        QString text;
        if (!crypto.decryptWith(*key, item->data, text)) {
            if (counts)
                own.fail(crypto.error);
            continue;
        }
        item->data = std::move(text);
        item->state = Marked;
    }
    if (tally) {
        tally->passages += own.passages;
        tally->failed += own.failed;
        for (const QString &reason : std::as_const(own.reasons)) {
            if (!tally->reasons.contains(reason))
                tally->reasons << reason;
        }
    }
    if (own.failed == 0)
        return true;
    if (errorOut)
        *errorOut = decryptFailureText(own);
    return false;
}

bool KeyStore::checkPassword(const QString &typed)
{
    password = typed;
    Crypto crypto;
    QString hash;
    if (!crypto.hashPassword(password, hash, &passHash))
        return false;
    if (hash != passHash)
        return false;
    // The password opens the private key now: the moment to find a public key that is not its own,
    // before anything is encrypted under it. A key that does not open is reported by the decryption.
    std::shared_ptr<const PrivateKeyHandle> key;
    if (!crypto.openPrivateKey(privateKey, password, key))
        return true;
    if (checkKeyPair(*key)) {
        confirmedPublicKey = publicKey;
    } else {
        showMessage(
            nullptr, MessageIcon::Warning, QStringLiteral("Warning"),
            QStringLiteral("Passages cannot be encrypted under this document's key set. Error message:\n")
                + QString::fromLatin1(Crypto::keyPairMismatchText),
            MessageButton::Ok);
    }
    return true;
}

bool KeyStore::checkKeyPair(const PrivateKeyHandle &key)
{
    if (publicKey.isEmpty())
        return true; // no key set to encrypt under; the next save makes one
    Crypto crypto;
    if (crypto.keyPairMatches(key, publicKey))
        return true;
    refusedPublicKey = publicKey;
    refusedPrivateKey = privateKey;
    return false;
}

bool KeyStore::keyPairRefused() const
{
    return !refusedPublicKey.isEmpty() && publicKey == refusedPublicKey && privateKey == refusedPrivateKey;
}

bool KeyStore::keySetConfirmed() const
{
    return !publicKey.isEmpty() && publicKey == confirmedPublicKey && !keyPairRefused();
}

void KeyStore::clearPassword()
{
    password = QString();
}

bool KeyStore::hasDefaultKeySet()
{
    QSettings settings;
    for (const char *key : {"Keys/Schema", "Keys/Private", "Keys/Public", "Keys/PassHash"}) {
        if (settings.value(QLatin1String(key), QString()).toString().isEmpty())
            return false;
    }
    return true;
}

bool KeyStore::setPassword(const QString &newPassword, bool useDefault, bool keepKeys)
{
    if (keepKeys)
        return true;
    if (changeFailed) {
        // A failed change that was never rolled back: the backups hold the real key set, which
        // must not be overwritten by the cleared fields.
        privateKey = backupPrivateKey;
        publicKey = backupPublicKey;
        passHash = backupPassHash;
        changeFailed = false;
    }
    password = newPassword;
    backupPrivateKey = privateKey;
    backupPublicKey = publicKey;
    backupPassHash = passHash;
    privateKey.clear();
    publicKey.clear();
    passHash.clear();

    QString failure;
    if (useDefault) {
        QSettings settings;
        privateKey = settings.value(QStringLiteral("Keys/Private"), QString()).toString();
        publicKey = settings.value(QStringLiteral("Keys/Public"), QString()).toString();
        passHash = settings.value(QStringLiteral("Keys/PassHash"), QString()).toString();
        // No stored default leaves the document without a key set (a save then refuses marked
        // text); a partial one would encrypt passages that could never be decrypted.
        const int present = int(!privateKey.isEmpty()) + int(!publicKey.isEmpty()) + int(!passHash.isEmpty());
        if (present == 3)
            confirmedPublicKey = publicKey; // the user's own, from their own settings
        if (present == 0 || present == 3)
            return true;
        failure = QStringLiteral("The default key set in the settings is incomplete.");
    } else {
        Crypto crypto;
        if (crypto.createKeys(publicKey, privateKey, password)
            && crypto.hashPassword(password, passHash, nullptr)) {
            confirmedPublicKey = publicKey;
            return true;
        }
        failure = crypto.error;
    }

    changeFailed = true;
    privateKey = backupPrivateKey;
    publicKey = backupPublicKey;
    passHash = backupPassHash;
    password = QString();
    showMessage(nullptr, MessageIcon::Warning, failure, QStringLiteral("Unable to create password and keys."),
                MessageButton::Ok);
    return false;
}

void KeyStore::finishPasswordChange(bool accepted, bool saveAsDefault)
{
    if (!accepted) {
        if (!changeFailed && backupPrivateKey.isEmpty()) {
            // The document had no key set before: the one the change made stays.
            password = QString();
            return;
        }
        privateKey = backupPrivateKey;
        publicKey = backupPublicKey;
        passHash = backupPassHash;
    } else if (saveAsDefault && !keyPairRefused()) {
        QSettings settings;
        // The private key and the hash invite an offline password attack: the file is its owner's
        // before they go in, not only afterwards, and a rewrite keeps the file's permissions.
        leaveToOwner(settings.fileName());
        settings.setValue(QStringLiteral("Keys/Schema"), QString::fromLatin1(formatVersion));
        settings.setValue(QStringLiteral("Keys/Private"), privateKey);
        settings.setValue(QStringLiteral("Keys/Public"), publicKey);
        settings.setValue(QStringLiteral("Keys/PassHash"), passHash);
        settings.sync();
        leaveToOwner(settings.fileName());
    }
    changeFailed = false;
    password = QString();
    backupPrivateKey.clear();
    backupPublicKey.clear();
    backupPassHash.clear();
}

void KeyStore::endSave()
{
    for (const int id : itemIds()) {
        EncryptItem *item = items.value(id);
        if (item->saveState == Marked)
            removeItem(id);
        else
            item->saveState = 0;
    }
}
