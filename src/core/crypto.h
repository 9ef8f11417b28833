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

// The random bytes of a run of encryptions, drawn from the process generator for many of them in
// one request: every request mixes in a time stamp and system entropy, which costs more than the
// rest of a short passage's encryption. Bytes handed out are wiped from the reserve, and what is
// left goes with it.
class RandomReserve
{
public:
    // For up to `encryptions` encryptions; any beyond draw their own bytes.
    explicit RandomReserve(int encryptions);
    ~RandomReserve();
    RandomReserve(const RandomReserve &) = delete;
    RandomReserve &operator=(const RandomReserve &) = delete;

private:
    friend class Crypto;
    struct Bytes;
    std::unique_ptr<Bytes> bytes;
    int remaining;
};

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
    // Refuses any key but RSA with a modulus of 1024 to 4096 bits and an exponent below 2^32.
    [[nodiscard]] bool openPublicKey(const QString &publicKeyPem,
                                     std::shared_ptr<const PublicKeyHandle> &keyOut);
    // reserve, when given, supplies the random bytes.
    [[nodiscard]] bool encryptWith(const PublicKeyHandle &key, const QString &plaintext, QString &out,
                                   RandomReserve *reserve = nullptr);
    [[nodiscard]] bool decrypt(const QString &encryptedText, QString &plainOut, const QString &privateKeyPem,
                               const QString &password);
    // Opens a PKCS #8 private key once. Only one PEM block "ENCRYPTED PRIVATE KEY" is read, and its
    // PBES2 parameters are checked before any derivation (PBKDF2 with HMAC-SHA-1 or -SHA-256, 1 to
    // maxKeyIterations iterations, the cipher's own key length, TripleDES or AES in CBC mode), so
    // that a damaged or hostile file cannot make the derivation run for long.
    [[nodiscard]] bool openPrivateKey(const QString &privateKeyPem, const QString &password,
                                      std::shared_ptr<const PrivateKeyHandle> &keyOut);
    // SHA-256 of the public key's DER (SubjectPublicKeyInfo, as the library writes it again), in
    // lower-case hex: one text for one key, whatever the PEM's layout.
    [[nodiscard]] bool publicKeyFingerprint(const QString &publicKeyPem, QString &out);
    // True when the public key text holds the public half of the opened private key; otherwise false
    // with the mismatch as `error`.
    [[nodiscard]] bool keyPairMatches(const PrivateKeyHandle &privateKey, const QString &publicKeyPem);
    [[nodiscard]] bool decryptWith(const PrivateKeyHandle &key, const QString &encryptedText,
                                   QString &plainOut);
    [[nodiscard]] bool hashPassword(const QString &password, QString &hashOut, const QString *existingHash);

    QString error;

    // The reason keyPairMatches() gives.
    static const char *const keyPairMismatchText;

    // Highest PBKDF2 iteration count accepted in a private key read from a document.
    static constexpr int maxKeyIterations = 1000000;
};
