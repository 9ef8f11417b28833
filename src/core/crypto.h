#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Botan {
class AutoSeeded_RNG;
}

using ByteVector = std::vector<std::uint8_t>;

// A private key opened with its password, so that many passages can be decrypted with one load.
class PrivateKeyHandle;
// A public key loaded once, so that many passages can be encrypted with one load.
class PublicKeyHandle;

// The one place that calls the cryptography library. A Crypto object lives for one operation;
// every routine returns false with `error` set instead of throwing.
class Crypto
{
public:
    Crypto() = default;

    static Botan::AutoSeeded_RNG &rng();
    static void releaseRng();

    QByteArray base64Encode(const ByteVector &bytes);
    // Characters outside the Base64 alphabet (line breaks included) are skipped.
    ByteVector base64Decode(const QByteArray &text);

    [[nodiscard]] bool createKeys(QString &publicOut, QString &privateOut, const QString &password);
    ByteVector deriveKey(const QByteArray &label, const ByteVector &secret, int length);
    [[nodiscard]] bool encrypt(const QString &plaintext, QString &out, const QString &publicKeyPem);
    [[nodiscard]] bool openPublicKey(const QString &publicKeyPem,
                                     std::shared_ptr<const PublicKeyHandle> &keyOut);
    [[nodiscard]] bool encryptWith(const PublicKeyHandle &key, const QString &plaintext, QString &out);
    [[nodiscard]] bool decrypt(const QString &encryptedText, QString &plainOut, const QString &privateKeyPem,
                               const QString &password);
    // Opens a PKCS #8 private key once; refuses keys whose password derivation would take unbounded
    // time (a damaged or hostile file).
    [[nodiscard]] bool openPrivateKey(const QString &privateKeyPem, const QString &password,
                                      std::shared_ptr<const PrivateKeyHandle> &keyOut);
    [[nodiscard]] bool decryptWith(const PrivateKeyHandle &key, const QString &encryptedText,
                                   QString &plainOut);
    [[nodiscard]] bool hashPassword(const QString &password, QString &hashOut, const QString *existingHash);

    QString error;

    // Highest PBKDF2 iteration count accepted in a private key read from a document.
    static constexpr int maxKeyIterations = 1000000;
};
