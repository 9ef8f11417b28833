#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class EncryptItem;
class PrivateKeyHandle;
class QSqlQuery;
class PublicKeyHandle;
class RandomReserve;

// A document's encrypted passages and its key set: an RSA key pair (the private key encrypted
// under the document password) and the password hash. Shared by reference count between a
// document and the copies a save makes of it.
class KeyStore
{
public:
    KeyStore();
    ~KeyStore();
    KeyStore(const KeyStore &) = delete;
    KeyStore &operator=(const KeyStore &) = delete;

    void ref();
    // Destroys the store when the last reference goes.
    void deref();
    // Destroys every item and forgets the key set; the password and the backups stay.
    void clear();

    EncryptItem *findItem(int id) const;
    // A freshly marked passage: state Marked, the next id.
    EncryptItem *addItem(const QString &html, int display);
    // The item of a placeholder read from a file: state Encrypted, the file's id, no data yet.
    EncryptItem *addLoadedItem(int id, int display);
    void removeItem(int id);
    // The ids of all items, ascending.
    QList<int> itemIds() const;

    // On failure `encryptError` tells why.
    [[nodiscard]] bool encryptItem(EncryptItem *item, bool recordSaveState);
    // The next `encryptions` encryptions draw their random bytes from the generator many at a
    // time, until dropRandomReserve(), which wipes what is left.
    void reserveRandom(int encryptions);
    void dropRandomReserve();
    bool hasEncryptedItems() const;
    // Decrypts every encrypted item that decrypts and authenticates; the others keep their stored
    // text. False when any failed: errorOut then tells how many and why. A key that does not open
    // decrypts none. With `shown`, only the items of those ids count, passing or failing: the
    // others (kept for undo, their placeholders deleted) are decrypted where they can be.
    // `tally`, when given, adds up the passages that counted and those that failed, with why.
    struct DecryptTally
    {
        int passages = 0;
        int failed = 0;
        QStringList reasons; // each once
        void fail(const QString &reason);
    };
    [[nodiscard]] bool decryptAll(QString *errorOut, int state, const QSet<int> *shown = nullptr,
                                  DecryptTally *tally = nullptr);
    // What the user is told of a decrypt that left some passages encrypted.
    static QString decryptFailureText(const DecryptTally &tally);

    // A right password also checks that the public key is the private key's own; a mismatch is shown
    // and stops encryption under that key pair (keyPairRefused()).
    [[nodiscard]] bool checkPassword(const QString &password);
    void clearPassword();
    // First step of a key-set change; finishPasswordChange() settles or rolls it back.
    [[nodiscard]] bool setPassword(const QString &password, bool useDefault, bool keepKeys);
    void finishPasswordChange(bool accepted, bool saveAsDefault);
    // Whether the settings hold a whole default key set ("Keys/Schema" and the three key texts):
    // a schema alone is no key set, and taking one would leave a document encrypted under no key.
    static bool hasDefaultKeySet();

    // The key set was found, with the password, to hold a public key that does not belong to its
    // private key: encryptItem() refuses to encrypt under it until the key set changes.
    bool keyPairRefused() const;
    // The user vouched for the key set in force: made it, took the default, or opened its private
    // key with the password, and its public key proved to be the private key's own.
    bool keySetConfirmed() const;

    // Ends the bookkeeping of a save that did not write every placeholder of its copy: items made
    // for the copy are destroyed and every other item's saveState goes back to 0.
    void endSave();

    // The EncryptKeys and EncryptData tables (keystoretables.cpp). When writing fails,
    // `tableError` tells why.
    [[nodiscard]] bool writeTables();
    [[nodiscard]] bool writeEncryptData();
    void itemWritten(EncryptItem *item);
    [[nodiscard]] bool readTables();
    [[nodiscard]] bool readEncryptData();

    QHash<int, EncryptItem *> items; // owned
    int lastId = 0;
    QString password; // held only while an operation needs it
    QString privateKey; // PKCS #8 PEM, encrypted under the password
    QString publicKey; // X.509 PEM; empty: the document has no key set
    QString passHash;
    // Why the last encryptItem() failed; empty when it succeeded.
    QString encryptError;
    // Why the last writeTables() failed.
    QString tableError;
    QString backupPrivateKey;
    QString backupPublicKey;
    QString backupPassHash;
    QAtomicInt refCount {1};
    // setPassword() began a change that failed: the key fields are not a key set of their own and
    // finishPasswordChange(false) puts all three backups back, empty ones included.
    bool changeFailed = false;

private:
    // Keeps why a statement of writeTables() failed in tableError; always false.
    bool failedStatement(const QSqlQuery &query);
    // Records a mismatch of the key pair; false when the public key is not the private key's own.
    bool checkKeyPair(const PrivateKeyHandle &key);

    // The public key opened for the last encryption, reused while publicKey stays the same.
    std::shared_ptr<const PublicKeyHandle> openedPublicKey;
    QString openedPublicKeyPem;
    std::unique_ptr<RandomReserve> randomReserve;
    // The pair that checkKeyPair() refused.
    QString refusedPublicKey;
    QString refusedPrivateKey;
    // The public key of the last key set the user vouched for (keySetConfirmed()).
    QString confirmedPublicKey;
};
