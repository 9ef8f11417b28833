#include "crypto.h"
#include "derkey.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

#include <botan/auto_rng.h>
#include <botan/block_cipher.h>
#include <botan/data_src.h>
#include <botan/numthry.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

namespace {

const char ecPublicKey[] = "-----BEGIN PUBLIC KEY-----\n"
                           "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEkBeSwjlmJBXTDcNX/3rYnw19sr+3\n"
                           "G+uQN1kBfRl6Ac4oUDlaTDnYdJRsG4U+gXJ+XYWujfBsJn4BMAaKw5y9ag==\n"
                           "-----END PUBLIC KEY-----\n";

// An EC private key, PBES2 / PBKDF2-HMAC-SHA1 (2048 iterations) / 3DES, pass phrase "secret".
const char ecPrivateKey[] = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
                            "MIHVMEAGCSqGSIb3DQEFDTAzMBsGCSqGSIb3DQEFDDAOBAiZWI3hJMITygICCAAw\n"
                            "FAYIKoZIhvcNAwcECLpc8opgOrjjBIGQb4cuOs96XclmZheCftd4igiTGxkrlFyV\n"
                            "OWpQtFGBDqmNCMiUuOH7rXVC8dl2V9kpFKvc4tyfbaLpOiFXjBqs3Oa5yBUpBC+g\n"
                            "qDGK0bRJ/DI7FphkkDZ1rYukDpPQFISw5Mfv87wFRG/JR0Pn8BMtbewcg7IW3IgD\n"
                            "fW1/xvGve4Copp1NwnggJzbKqNKR/ULg\n"
                            "-----END ENCRYPTED PRIVATE KEY-----\n";

// An RSA private key whose PBKDF2 iteration count is 2,000,000 (pass phrase "secret").
const char slowRsaPrivateKey[] = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
                                 "MIICxzBBBgkqhkiG9w0BBQ0wNDAcBgkqhkiG9w0BBQwwDwQI05iF6jEBxHkCAx6E\n"
                                 "gDAUBggqhkiG9w0DBwQI4utXtl2oK78EggKAqE4miWjZ74iqXvTY0WOFLfa5WoEZ\n"
                                 "kbeUdNIY5JYtXA42ZwyTWUpZJskMOxh8bIJBdjH/vZYWE+j1YNkxv4OdoALmaXDK\n"
                                 "ZbGbvVM9b4FCBP9wY2XOpntlcLUHIS6FhXAbHNpxzNerGxM0/nE6Ylkv95GMHSbc\n"
                                 "JnLlz0LN8qEalKt05R606plIpaPivESDOFfZ4XJPj9TLvki/0fD4GSBh6RsndOmH\n"
                                 "yhIbH+sLfow7eUTADDD3GFj8pTHwzDOX1tReMB+NZuyDFjBN/+lTd5ouRqXgwLhL\n"
                                 "fyyrLIZM/WrhTIS6PAlRToszT3gW79dyoiK8FMPFmjEKj5ct+HLtRZnA81ruY0dH\n"
                                 "uVWwxwQWNKS2wcSUafh+u4HZ7XJTPkRC4BjaLXFbluGFv7BwIJribd6j+ljAiA+j\n"
                                 "r6BMC+Y9ArRrq0XANqCkETjQuyuNavGer8WMPPL5immwjy8qdGbaUhFucDvlIfvh\n"
                                 "Zp0Bjc5cfviAFDyHyEmKAioLoPY3kA1v+GfwnkJz3/RTBQa7VvrxUkTi5/J09uaz\n"
                                 "H8Pw2Cxa65429EFnrjoX0yIaev++YK93gGwpT7yaAuKFUaAahV51xxJsqJUqd32C\n"
                                 "cNIMS52Rav8WLfXqSs2fPEX7j+HU8d4o1rw5148wEiolH9mP739P99TLc6xhsRIQ\n"
                                 "qsb4n/QU93GtJg1EqMhiuZ00xP0PTov5hrsKQc3MycRnH71dBmcelbLb4jjafKxS\n"
                                 "8yVG0DfWfHRffbYGEURbeCFHMfZdVXa4atFhlHqPD9qu6r6pxc10wZ52Kl8xm+8J\n"
                                 "4Ut7Aqq79VE99d+z6A+GVtJDCcfsE6qzwq5/NOceOodPjOL20iONNd++1w==\n"
                                 "-----END ENCRYPTED PRIVATE KEY-----\n";

const QString notRsaKey = QStringLiteral("The loaded key is not a valid RSA key.");
const QString notOnePemBlock
    = QStringLiteral("The private key is not one PEM block \"ENCRYPTED PRIVATE KEY\".");
const QString badIterations
    = QStringLiteral("The private key's key derivation iteration count is not between 1 and 1000000.");
const QString badScheme = QStringLiteral(
    "The private key is encrypted with an unsupported scheme (only PBES2 with PBKDF2 is read).");
const QString badCipher = QStringLiteral(
    "The private key is encrypted with an unsupported cipher (only TripleDES/CBC and AES/CBC are read).");
const QString badHash = QStringLiteral(
    "The private key's key derivation uses an unsupported hash (only HMAC-SHA-1 and HMAC-SHA-256 are read).");
const QString badKeyLength
    = QStringLiteral("The private key's key derivation length does not match its cipher.");
const QString badRsaSize = QStringLiteral(
    "The RSA key must have a modulus of 1024 to 4096 bits and an odd public exponent below 2^32.");
const QString primeModulus = QStringLiteral(
    "The public key is no genuine RSA key: its modulus is prime, so anyone can compute its private key.");
const QString smallFactor
    = QStringLiteral("The public key is no genuine RSA key: its modulus has the small factor %1.");
const QString squareModulus = QStringLiteral(
    "The public key is no genuine RSA key: its modulus is a square, so anyone can compute its private key.");
const QString closeFactors
    = QStringLiteral("The public key is no genuine RSA key: its modulus is the product of two factors close "
                     "to each other, so anyone can compute its private key.");
const QString keyPairMismatch
    = QStringLiteral("the document's public key does not belong to its private key");
const QString macMismatch = QStringLiteral("The Message Authentication code is not correct.");
const QString emptyPassword = QStringLiteral("The password must not be empty.");

// KDF2 (ISO 18033-2) with one SHA-256 block: SHA-256(secret || 00000001 || label), cut to length.
QByteArray kdf2(const QByteArray &secret, const QByteArray &label, int length)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(secret);
    hash.addData(QByteArray("\x00\x00\x00\x01", 4));
    hash.addData(label);
    return hash.result().left(length);
}

// CAST-128 in CBC mode with PKCS #7 padding, built here from the bare block cipher.
QByteArray castCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain, bool encrypt)
{
    auto cast = Botan::BlockCipher::create_or_throw("CAST-128");
    cast->set_key(reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()));
    QByteArray input = plain;
    if (encrypt) {
        const int pad = 8 - input.size() % 8;
        input.append(QByteArray(pad, char(pad)));
    }
    QByteArray output(input.size(), Qt::Uninitialized);
    QByteArray chain = iv;
    for (int i = 0; i < input.size(); i += 8) {
        uint8_t block[8];
        if (encrypt) {
            for (int j = 0; j < 8; ++j)
                block[j] = uint8_t(input[i + j] ^ chain[j]);
            cast->encrypt(block);
            chain = QByteArray(reinterpret_cast<const char *>(block), 8);
            output.replace(i, 8, chain);
        } else {
            memcpy(block, input.constData() + i, 8);
            cast->decrypt(block);
            for (int j = 0; j < 8; ++j)
                output[i + j] = char(block[j] ^ uint8_t(chain[j]));
            chain = input.mid(i, 8);
        }
    }
    if (!encrypt)
        output.chop(output.at(output.size() - 1));
    return output;
}

QByteArray mac12(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256).left(12);
}

QByteArray wrap72(const QByteArray &base64)
{
    QByteArray out;
    for (int i = 0; i < base64.size(); i += 72)
        out += base64.mid(i, 72) + '\n';
    return out;
}

QByteArray bytes(const ByteVector &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

std::unique_ptr<Botan::Private_Key> loadPrivate(const QString &pem, const QString &password)
{
    const std::string text = pem.toStdString();
    Botan::DataSource_Memory source(text);
    return Botan::PKCS8::load_key(source, password.toStdString());
}

// The same private key encrypted by the library with another cipher and hash (empty cipher: not
// encrypted at all).
QString reencoded(const QString &pem, const QString &password, const char *cipher, const char *hash,
                  size_t iterations = 2048)
{
    Botan::AutoSeeded_RNG rng;
    const auto key = loadPrivate(pem, password);
    if (!*cipher)
        return QString::fromStdString(Botan::PKCS8::PEM_encode(*key));
    return QString::fromStdString(Botan::PKCS8::PEM_encode_encrypted_pbkdf_iter(
        *key, rng, password.toStdString(), iterations, cipher, hash));
}

// Big-endian bytes of a number with exactly `bits` bits, odd, otherwise random.
QByteArray oddNumber(int bits)
{
    QByteArray number(qsizetype((bits + 7) / 8), Qt::Uninitialized);
    for (char &c : number)
        c = char(QRandomGenerator::global()->bounded(256));
    const int topBit = (bits - 1) % 8;
    number[0] = char((quint8(number.at(0)) & ((1 << (topBit + 1)) - 1)) | (1 << topBit));
    number[number.size() - 1] = char(number.at(number.size() - 1) | 1);
    return number;
}

// Big-endian bytes of a modulus of exactly `bits` bits as a genuine key has one.
QByteArray genuineNumber(int bits)
{
    Botan::AutoSeeded_RNG rng;
    return derkey::bigEndian(derkey::genuineModulus(size_t(bits), rng));
}

QByteArray bytesOf(const Botan::BigInt &n)
{
    const std::vector<uint8_t> encoded = Botan::BigInt::encode(n);
    return QByteArray(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
}

QByteArray bigEndian(quint64 value)
{
    QByteArray out;
    for (; value; value >>= 8)
        out.prepend(char(value & 0xff));
    return out;
}

} // namespace

class TestCrypto : public QObject
{
    Q_OBJECT

private:
    QString publicKey;
    QString privateKey;
    const QString password = QStringLiteral("correct horse");

    QString encrypted(const QString &plain)
    {
        Crypto crypto;
        QString out;
        if (!crypto.encrypt(plain, out, publicKey))
            qWarning() << crypto.error;
        return out;
    }

private slots:
    void initTestCase()
    {
        Crypto crypto;
        QVERIFY2(crypto.createKeys(publicKey, privateKey, password), qPrintable(crypto.error));
        QVERIFY(publicKey.startsWith("-----BEGIN PUBLIC KEY-----"));
        QVERIFY(privateKey.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    }

    void referencePrimitivesMatchPublishedVectors()
    {
        // RFC 2144, appendix B.1: 128-bit key.
        const QByteArray key = QByteArray::fromHex("0123456712345678234567893456789A");
        auto cast = Botan::BlockCipher::create_or_throw("CAST-128");
        cast->set_key(reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()));
        QByteArray block = QByteArray::fromHex("0123456789ABCDEF");
        cast->encrypt(reinterpret_cast<uint8_t *>(block.data()));
        QCOMPARE(block.toHex(), QByteArray("238b4fe5847e44b2"));
        // RFC 4231, test case 2.
        QCOMPARE(QMessageAuthenticationCode::hash("what do ya want for nothing?", "Jefe",
                                                  QCryptographicHash::Sha256)
                     .toHex(),
                 QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    }

    void deriveKeyIsKdf2OverSha256()
    {
        Crypto crypto;
        ByteVector secret(32);
        for (int i = 0; i < 32; ++i)
            secret[size_t(i)] = uint8_t(i);
        const QByteArray s = bytes(secret);
        QCOMPARE(bytes(crypto.deriveKey("IV", secret, 8)), kdf2(s, "IV", 8));
        QCOMPARE(bytes(crypto.deriveKey("CAST", secret, 16)), kdf2(s, "CAST", 16));
        QCOMPARE(bytes(crypto.deriveKey("MAC", secret, 16)), kdf2(s, "MAC", 16));
    }

    void decryptReadsTextBuiltIndependently()
    {
        // Every layer of the encrypted-passage text built here without the routines under test.
        const QByteArray secret
            = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        const QString plain = QStringLiteral("Known answer: <b>geheim</b> \u00fc\u4e2d");
        const QByteArray utf8 = plain.toUtf8();
        const QByteArray cipher = castCbc(kdf2(secret, "CAST", 16), kdf2(secret, "IV", 8), utf8, true);

        Botan::AutoSeeded_RNG rng;
        const QByteArray pem = publicKey.toLatin1();
        Botan::DataSource_Memory source(reinterpret_cast<const uint8_t *>(pem.constData()),
                                        size_t(pem.size()));
        std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
        Botan::PK_Encryptor_EME encryptor(*key, rng, "EME1(SHA-256)");
        const std::vector<uint8_t> wrapped = encryptor.encrypt(
            reinterpret_cast<const uint8_t *>(secret.constData()), size_t(secret.size()), rng);

        const QByteArray text
            = QByteArray(reinterpret_cast<const char *>(wrapped.data()), qsizetype(wrapped.size())).toBase64()
            + '\n' + mac12(kdf2(secret, "MAC", 16), utf8).toBase64() + '\n' + wrap72(cipher.toBase64());
        Crypto crypto;
        QString out;
        QVERIFY2(crypto.decrypt(QString::fromLatin1(text), out, privateKey, password),
                 qPrintable(crypto.error));
        QCOMPARE(out, plain);
    }

    // Cipher texts of every length modulo 3 (each Base64 padding) and one of whole lines only.
    void encryptWritesTextReadIndependently_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("32 cipher bytes") << QStringLiteral("<p>Read back by hand \u00e9</p>");
        QTest::newRow("16 cipher bytes") << QString(10, QLatin1Char('x'));
        QTest::newRow("24 cipher bytes") << QString(20, QLatin1Char('x'));
        QTest::newRow("216 cipher bytes, four whole lines") << QString(208, QLatin1Char('x'));
    }

    void encryptWritesTextReadIndependently()
    {
        QFETCH(QString, plain);
        const QStringList lines = encrypted(plain).split('\n');

        const QByteArray pem = privateKey.toLatin1();
        Botan::AutoSeeded_RNG rng;
        Botan::DataSource_Memory source(reinterpret_cast<const uint8_t *>(pem.constData()),
                                        size_t(pem.size()));
        const auto key = Botan::PKCS8::load_key(source, password.toStdString());
        Botan::PK_Decryptor_EME decryptor(*key, rng, "EME1(SHA-256)");
        const QByteArray wrapped = QByteArray::fromBase64(lines[0].toLatin1());
        const auto secretBytes = decryptor.decrypt(reinterpret_cast<const uint8_t *>(wrapped.constData()),
                                                   size_t(wrapped.size()));
        const QByteArray secret(reinterpret_cast<const char *>(secretBytes.data()),
                                qsizetype(secretBytes.size()));
        QCOMPARE(secret.size(), 32);

        const QByteArray body = lines.mid(2).join(QString()).toLatin1();
        const QByteArray cipher = QByteArray::fromBase64(body);
        QCOMPARE(body, cipher.toBase64());
        const QByteArray utf8 = castCbc(kdf2(secret, "CAST", 16), kdf2(secret, "IV", 8), cipher, false);
        QCOMPARE(QString::fromUtf8(utf8), plain);
        QCOMPARE(lines[1].toLatin1(), mac12(kdf2(secret, "MAC", 16), utf8).toBase64());
    }

    void encryptedTextLayout_data()
    {
        QTest::addColumn<int>("plainBytes");
        QTest::addColumn<QList<int>>("bodyLines");
        QTest::newRow("40 bytes: one line of 64") << 40 << QList<int> {64};
        QTest::newRow("47 bytes: one line of 64") << 47 << QList<int> {64};
        QTest::newRow("104 bytes: 72, 72, 8") << 104 << QList<int> {72, 72, 8};
        QTest::newRow("208 bytes: four full lines") << 208 << QList<int> {72, 72, 72, 72};
        QTest::newRow("empty passage: one block") << 0 << QList<int> {12};
    }

    void encryptedTextLayout()
    {
        QFETCH(int, plainBytes);
        QFETCH(QList<int>, bodyLines);
        const QString text = encrypted(QString(plainBytes, QLatin1Char('x')));
        QVERIFY(text.endsWith('\n'));
        QStringList lines = text.split('\n');
        QCOMPARE(lines.takeLast(), QString()); // the final line break, and no empty line before it
        QCOMPARE(lines.takeFirst().size(), 172);
        QCOMPARE(lines.takeFirst().size(), 16);
        QList<int> sizes;
        for (const QString &line : lines)
            sizes << int(line.size());
        QCOMPARE(sizes, bodyLines);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("html") << QStringLiteral("<html><body><p>Geheim &amp; <b>fett</b></p></body></html>");
        QTest::newRow("non-ascii") << QStringLiteral("\u00e4\u00f6\u00fc \u4e2d\u6587 \U0001F600");
        QTest::newRow("zero character keeps the tail")
            << QStringLiteral("before") + QChar(0) + QStringLiteral("after");
        QTest::newRow("64 KiB") << QString(65536, QLatin1Char('q'));
        QTest::newRow("empty") << QString();
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString text = encrypted(plain);
        Crypto crypto;
        QString out = QStringLiteral("untouched");
        QVERIFY2(crypto.decrypt(text, out, privateKey, password), qPrintable(crypto.error));
        QCOMPARE(out, plain);
        QCOMPARE(out.size(), plain.size());
    }

    void decryptSkipsForeignCharacters_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("CR LF line ends") << 0;
        QTest::newRow("line breaks of the body removed") << 1;
        QTest::newRow("line breaks of the body moved") << 2;
    }

    void decryptSkipsForeignCharacters()
    {
        QFETCH(int, change);
        const QString plain(150, QLatin1Char('m'));
        QString text = encrypted(plain);
        QStringList lines = text.split('\n');
        const QString head = lines[0] + '\n' + lines[1] + '\n';
        QString body = lines.mid(2).join(QString());
        switch (change) {
        case 0:
            text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
            break;
        case 1:
            text = head + body;
            break;
        case 2:
            for (int i = body.size() - 5; i > 0; i -= 17)
                body.insert(i, '\n');
            text = head + body;
            break;
        }
        Crypto crypto;
        QString out;
        QVERIFY2(crypto.decrypt(text, out, privateKey, password), qPrintable(crypto.error));
        QCOMPARE(out, plain);
    }

    void tamperedTextIsRefused()
    {
        const QString text = encrypted(QStringLiteral("tamper with me, please"));
        const int macStart = int(text.indexOf('\n')) + 1;
        for (int i = 0; i < 16; ++i) {
            QString changed = text;
            changed[macStart + i] = changed[macStart + i] == 'A' ? 'B' : 'A';
            Crypto crypto;
            QString out = QStringLiteral("untouched");
            QVERIFY(!crypto.decrypt(changed, out, privateKey, password));
            QCOMPARE(crypto.error, macMismatch);
            QCOMPARE(out, QStringLiteral("untouched"));
        }
        // An altered ciphertext fails in the padding or in the MAC; it never decrypts.
        const int bodyStart = int(text.indexOf('\n', macStart)) + 1;
        for (int i = bodyStart; i < text.size() - 1; ++i) {
            QString changed = text;
            changed[i] = changed[i] == 'A' ? 'B' : 'A';
            Crypto crypto;
            QString out = QStringLiteral("untouched");
            QVERIFY(!crypto.decrypt(changed, out, privateKey, password));
            QVERIFY(!crypto.error.isEmpty());
            QCOMPARE(out, QStringLiteral("untouched"));
        }
    }

    void wrongKeysAreRefused()
    {
        Crypto crypto;
        QString out = QStringLiteral("untouched");
        QVERIFY(!crypto.encrypt("x", out, QString::fromLatin1(ecPublicKey)));
        QCOMPARE(crypto.error, notRsaKey);
        QCOMPARE(out, QStringLiteral("untouched"));

        Crypto empty;
        QVERIFY(!empty.encrypt("x", out, QString()));
        QVERIFY(!empty.error.isEmpty());
        QVERIFY(empty.error != notRsaKey);

        const QString text = encrypted(QStringLiteral("x"));
        Crypto ec;
        QVERIFY(!ec.decrypt(text, out, QString::fromLatin1(ecPrivateKey), QStringLiteral("secret")));
        QCOMPARE(ec.error, notRsaKey);

        Crypto wrong;
        QVERIFY(!wrong.decrypt(text, out, privateKey, QStringLiteral("wrong password")));
        QVERIFY(!wrong.error.isEmpty());
        QCOMPARE(out, QStringLiteral("untouched"));
    }

    void keyWithTooManyIterationsIsRefusedQuickly()
    {
        Crypto crypto;
        QString out;
        QVERIFY(!crypto.decrypt(encrypted("x"), out, QString::fromLatin1(slowRsaPrivateKey),
                                QStringLiteral("secret")));
        QVERIFY(crypto.error.contains("1000000"));
    }

    void privateKeyIsCheckedBeforeTheLibraryReadsIt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("refusal"); // empty: the key opens

        using derkey::EncryptedKey;
        const auto edited = [this](const std::function<void(EncryptedKey &)> &change) {
            EncryptedKey key(privateKey);
            change(key);
            return key.pem();
        };
        QString spaced = privateKey;
        spaced.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        QTest::newRow("as written") << privateKey << QString();
        QTest::newRow("white space and CR LF around it") << "\n \t" + spaced + "\r\n\r\n" << QString();
        QTest::newRow("key length left out")
            << edited([](EncryptedKey &k) { k.removeKeyLength(); }) << QString();
        QTest::newRow("one iteration")
            << reencoded(privateKey, password, "TripleDES/CBC", "SHA-160", 1) << QString();
        QTest::newRow("AES-256/CBC, HMAC-SHA-256")
            << reencoded(privateKey, password, "AES-256/CBC", "SHA-256") << QString();
        QTest::newRow("AES-128/CBC, HMAC-SHA-1")
            << reencoded(privateKey, password, "AES-128/CBC", "SHA-160") << QString();

        // The library reads raw DER when the text starts like DER: the costly key must never get there.
        const QByteArray slowDer = [&] {
            EncryptedKey key(privateKey);
            key.setIterations(2000000);
            return key.der();
        }();
        QTest::newRow("raw DER, line breaks, then a PEM key")
            << QString::fromLatin1(slowDer) + QString(5000, QLatin1Char('\n')) + privateKey << notOnePemBlock;
        QTest::newRow("two PEM blocks") << privateKey + privateKey << notOnePemBlock;
        QTest::newRow("text before the block") << "key:\n" + privateKey << notOnePemBlock;
        QTest::newRow("header inside the block")
            << QString(privateKey)
                   .replace(QLatin1String("KEY-----\n"),
                            QLatin1String("KEY-----\nProc-Type: 4,ENCRYPTED\n\n"))
            << notOnePemBlock;
        QTest::newRow("not encrypted") << reencoded(privateKey, password, "", "") << notOnePemBlock;
        QTest::newRow("empty") << QString() << notOnePemBlock;

        QTest::newRow("no iterations")
            << edited([](EncryptedKey &k) { k.setIterations(0); }) << badIterations;
        QTest::newRow("1,000,001 iterations")
            << edited([](EncryptedKey &k) { k.setIterations(1000001); }) << badIterations;
        QTest::newRow("2^32-1 iterations")
            << edited([](EncryptedKey &k) { k.setIterations(0xffffffffu); }) << badIterations;
        // The derivation's cost is iterations times key length.
        QTest::newRow("key length 96000")
            << edited([](EncryptedKey &k) { k.setKeyLength(96000); }) << badKeyLength;
        QTest::newRow("key length 16 for TripleDES")
            << edited([](EncryptedKey &k) { k.setKeyLength(16); }) << badKeyLength;
        QTest::newRow("key length 2^40")
            << edited([](EncryptedKey &k) { k.setKeyLength(1ull << 40); }) << badKeyLength;
        QTest::newRow("HMAC-SHA-512")
            << edited([](EncryptedKey &k) { k.setPrf(QStringLiteral("1.2.840.113549.2.11")); }) << badHash;
        QTest::newRow("PBES1") << edited([](EncryptedKey &k) {
            k.schemeOid() = derkey::oid(QStringLiteral("1.2.840.113549.1.5.10"));
        }) << badScheme;
        QTest::newRow("scrypt") << edited([](EncryptedKey &k) {
            k.kdfOid() = derkey::oid(QStringLiteral("1.3.6.1.4.1.11591.4.11"));
        }) << badScheme;
        QTest::newRow("AES-256/GCM") << reencoded(privateKey, password, "AES-256/GCM", "SHA-256")
                                     << badCipher;
        QTest::newRow("IV of 16 bytes for TripleDES")
            << edited([](EncryptedKey &k) { k.iv().content = QByteArray(16, 'i'); }) << badCipher;
    }

    void privateKeyIsCheckedBeforeTheLibraryReadsIt()
    {
        QFETCH(QString, key);
        QFETCH(QString, refusal);
        const QString text = encrypted(QStringLiteral("opened"));
        Crypto crypto;
        QString out = QStringLiteral("untouched");
        const bool opened = crypto.decrypt(text, out, key, password);
        if (refusal.isEmpty()) {
            QVERIFY2(opened, qPrintable(crypto.error));
            QCOMPARE(out, QStringLiteral("opened"));
        } else {
            QVERIFY(!opened);
            QCOMPARE(crypto.error, refusal);
            QCOMPARE(out, QStringLiteral("untouched"));
        }
    }

    void publicKeyOutsideTheLimitsIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("refusal"); // empty: accepted; "library": the library's own reason
        using derkey::rsaPublicKeyPem;
        const QString library = QStringLiteral("library");
        QTest::newRow("1024 bits, 65537")
            << rsaPublicKeyPem(genuineNumber(1024), bigEndian(65537)) << QString();
        QTest::newRow("2048 bits, 3") << rsaPublicKeyPem(genuineNumber(2048), bigEndian(3)) << QString();
        QTest::newRow("4096 bits, 2^32-1")
            << rsaPublicKeyPem(genuineNumber(4096), bigEndian(0xffffffffu)) << QString();
        QTest::newRow("512 bits: the secret would shrink to nothing")
            << rsaPublicKeyPem(oddNumber(512), bigEndian(65537)) << badRsaSize;
        QTest::newRow("1023 bits") << rsaPublicKeyPem(oddNumber(1023), bigEndian(65537)) << badRsaSize;
        QTest::newRow("4097 bits") << rsaPublicKeyPem(oddNumber(4097), bigEndian(65537)) << badRsaSize;
        QTest::newRow("16384 bits, 16383-bit exponent")
            << rsaPublicKeyPem(oddNumber(16384), oddNumber(16383)) << badRsaSize;
        QTest::newRow("exponent 2^32+1")
            << rsaPublicKeyPem(oddNumber(2048), bigEndian(0x100000001ull)) << badRsaSize;
        QTest::newRow("exponent 1") << rsaPublicKeyPem(oddNumber(2048), bigEndian(1)) << badRsaSize;
        // The library itself refuses to read an even exponent.
        QTest::newRow("even exponent") << rsaPublicKeyPem(oddNumber(2048), bigEndian(65536)) << library;
    }

    void publicKeyOutsideTheLimitsIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, refusal);
        Crypto crypto;
        QString out = QStringLiteral("untouched");
        QCOMPARE(crypto.encrypt(QStringLiteral("secret"), out, key), refusal.isEmpty());
        if (refusal.isEmpty()) {
            QVERIFY(out.count(QLatin1Char('\n')) >= 3);
            return;
        }
        QCOMPARE(out, QStringLiteral("untouched"));
        if (refusal == QLatin1String("library"))
            QVERIFY(!crypto.error.isEmpty());
        else
            QCOMPARE(crypto.error, refusal);
    }

    void publicKeyAnyoneCouldOpenIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("refusal");
        Botan::AutoSeeded_RNG rng;
        const auto key = [](const Botan::BigInt &n) { return derkey::rsaPublicKeyPem(bytesOf(n), bigEndian(65537)); };
        const Botan::BigInt p = Botan::random_prime(rng, 1024);
        const Botan::BigInt q = Botan::random_prime(rng, 1024);
        QTest::newRow("prime modulus, 1024 bits") << key(p) << primeModulus;
        QTest::newRow("prime modulus, 2048 bits") << key(Botan::random_prime(rng, 2048)) << primeModulus;
        QTest::newRow("factor 3 times a genuine modulus") << key(Botan::BigInt(3) * p * q) << smallFactor.arg(3);
        QTest::newRow("factor 65521, the largest prime below 2^16") << key(Botan::BigInt(65521) * p) << smallFactor.arg(65521);
        QTest::newRow("factors 7 and 5: the smallest is named") << key(Botan::BigInt(35) * p) << smallFactor.arg(5);

        // What factors in a moment with an exact square root, Fermat's method or Pollard's rho.
        QTest::newRow("square of a prime, 1024 bits")
            << key(derkey::squareModulus(1024, rng)) << squareModulus;
        QTest::newRow("square of a prime, 4096 bits")
            << key(derkey::squareModulus(4096, rng)) << squareModulus;
        QTest::newRow("a prime times the next one, 2048 bits")
            << key(p * derkey::nextPrime(p, rng)) << closeFactors;
        QTest::newRow("a prime times the next one, 4096 bits")
            << key(derkey::closePrimesModulus(4096, rng)) << closeFactors;
        QTest::newRow("primes 2^264 apart, 1024 bits: found by later steps of the search")
            << key(derkey::closePrimesModulus(1024, rng, 264)) << closeFactors;
        const Botan::BigInt below30 = derkey::nextPrime(Botan::BigInt::power_of_2(30) - 100, rng);
        const Botan::BigInt above29 = derkey::nextPrime(Botan::BigInt::power_of_2(29), rng);
        for (const size_t bits : {1024, 2048, 4096}) {
            for (const Botan::BigInt &factor : {below30, above29}) {
                if (bits == 4096 && factor == above29)
                    continue; // one at the largest size is enough, and its key takes long to make
                const QString name = QStringLiteral("the 30-bit factor %1, %2 bits")
                                         .arg(QString::fromStdString(factor.to_dec_string()))
                                         .arg(bits);
                QTest::newRow(qPrintable(name))
                    << key(derkey::smallFactorModulus(bits, factor, rng))
                    << smallFactor.arg(QString::fromStdString(factor.to_dec_string()));
            }
        }
    }

    void publicKeyAnyoneCouldOpenIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, refusal);
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> opened;
        QVERIFY(!crypto.openPublicKey(key, opened));
        QCOMPARE(crypto.error, refusal);
        QVERIFY(!opened);
        Crypto encrypt;
        QString out = QStringLiteral("untouched");
        QVERIFY(!encrypt.encrypt(QStringLiteral("secret"), out, key));
        QCOMPARE(encrypt.error, refusal);
        QCOMPARE(out, QStringLiteral("untouched"));
    }

    void modulusOfSmallPrimesOnlyIsRefusedNamingOneOfThem()
    {
        // Every factor meets the search at once, so one run's gcd is the modulus itself: shorter
        // runs of the same walk part them.
        Botan::AutoSeeded_RNG rng;
        Botan::BigInt n(1);
        for (Botan::BigInt prime = Botan::BigInt::power_of_2(19); n.bits() < 1100;) {
            prime = derkey::nextPrime(prime, rng);
            n *= prime;
        }
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> opened;
        QVERIFY(!crypto.openPublicKey(derkey::rsaPublicKeyPem(n), opened));
        const QString prefix = smallFactor.arg(QString());
        QVERIFY2(crypto.error.startsWith(prefix.chopped(1)), qPrintable(crypto.error));
        const Botan::BigInt factor(crypto.error.mid(prefix.size() - 1).chopped(1).toStdString());
        QVERIFY(factor > Botan::BigInt(65536) && factor < n);
        QVERIFY((n % factor).is_zero());
    }

    void newPrivateKeyIsNoCheaperToGuessThanTheHash()
    {
        QString pub, priv;
        Crypto crypto;
        QVERIFY2(crypto.createKeys(pub, priv, password), qPrintable(crypto.error));
        derkey::EncryptedKey key(priv);
        // PBES2 with PBKDF2 over HMAC-SHA-1 (the default, left out) and TripleDES in CBC mode, as
        // every earlier key: every reader of these files reads it.
        QCOMPARE(key.schemeOid().content, derkey::oid(QStringLiteral("1.2.840.113549.1.5.13")).content);
        QCOMPARE(key.kdfOid().content, derkey::oid(QStringLiteral("1.2.840.113549.1.5.12")).content);
        QCOMPARE(key.cipherOid().content, derkey::oid(QStringLiteral("1.2.840.113549.3.7")).content);
        const QList<derkey::Der> &params = key.pbkdf2Params().children;
        QVERIFY(params.last().tag != 0x30
                || params.last().children.at(0).content
                    == derkey::oid(QStringLiteral("1.2.840.113549.2.7")).content);
        quint64 iterations = 0;
        for (const char byte : params.at(1).content)
            iterations = iterations << 8 | quint8(byte);
        // At least the password hash's count: the key is no cheaper to guess than the hash.
        QVERIFY2(iterations >= 10000, qPrintable(QString::number(iterations)));

        // It still opens, through our checks and through the library alone.
        std::shared_ptr<const PrivateKeyHandle> opened;
        QVERIFY2(crypto.openPrivateKey(priv, password, opened), qPrintable(crypto.error));
        QVERIFY(crypto.keyPairMatches(*opened, pub));
        QVERIFY(loadPrivate(priv, password));
        QString text, out;
        QVERIFY(crypto.encrypt(QStringLiteral("still read"), text, pub));
        QVERIFY(crypto.decrypt(text, out, priv, password));
        QCOMPARE(out, QStringLiteral("still read"));
    }

    void smallPublicKeyIsRefusedWithItsOwnReason()
    {
        Crypto crypto;
        QString out;
        QVERIFY(!crypto.encrypt("x", out, derkey::rsaPublicKeyPem(oddNumber(512), bigEndian(65537))));
        QCOMPARE(crypto.error, badRsaSize);
    }

    void privateKeyOutsideTheLimitsIsRefused()
    {
        // A 5000-bit private key would make every passage's decryption slow; its numbers need not
        // fit together, since it is refused before any private operation.
        using derkey::Der;
        QList<Der> fields {derkey::integer(0)};
        for (const int bits : {5000, 17, 4990, 2500, 2500, 2490, 2490, 2490})
            fields << Der::primitive(0x02, derkey::unsignedInteger(oddNumber(bits)));
        const QByteArray der = derkey::encode(Der::sequence(fields));
        const Botan::RSA_PrivateKey large(
            Botan::AlgorithmIdentifier("RSA", Botan::AlgorithmIdentifier::USE_NULL_PARAM),
            Botan::secure_vector<uint8_t>(der.constBegin(), der.constEnd()));
        Botan::AutoSeeded_RNG rng;
        const QString pem = QString::fromStdString(Botan::PKCS8::PEM_encode_encrypted_pbkdf_iter(
            large, rng, password.toStdString(), 2048, "TripleDES/CBC", "SHA-160"));
        Crypto crypto;
        std::shared_ptr<const PrivateKeyHandle> key;
        QVERIFY(!crypto.openPrivateKey(pem, password, key));
        QCOMPARE(crypto.error, badRsaSize);
        QVERIFY(!key);
    }

    void keyPairMatchesComparesModulusAndExponent()
    {
        Crypto crypto;
        std::shared_ptr<const PrivateKeyHandle> key;
        QVERIFY2(crypto.openPrivateKey(privateKey, password, key), qPrintable(crypto.error));
        QVERIFY(crypto.keyPairMatches(*key, publicKey));
        QVERIFY(crypto.error.isNull());

        const auto rsa = loadPrivate(privateKey, password);
        const auto &own = dynamic_cast<const Botan::RSA_PrivateKey &>(*rsa);
        const std::vector<uint8_t> n = Botan::BigInt::encode(own.get_n());
        const QByteArray modulus(reinterpret_cast<const char *>(n.data()), qsizetype(n.size()));
        QVERIFY(crypto.keyPairMatches(*key, derkey::rsaPublicKeyPem(modulus, bigEndian(65537))));
        for (const QString &other : {derkey::rsaPublicKeyPem(modulus, bigEndian(3)),
                                     derkey::rsaPublicKeyPem(oddNumber(1024), bigEndian(65537)),
                                     QString::fromLatin1(ecPublicKey), QStringLiteral("damaged")}) {
            Crypto check;
            QVERIFY(!check.keyPairMatches(*key, other));
            QCOMPARE(check.error, keyPairMismatch);
        }
    }

    void emptyPasswordIsRefused()
    {
        QString pub, priv, hash;
        Crypto create;
        QVERIFY(!create.createKeys(pub, priv, QString()));
        QCOMPARE(create.error, emptyPassword);
        QVERIFY(priv.isEmpty());

        Crypto hashNew;
        QVERIFY(!hashNew.hashPassword(QString(), hash, nullptr));
        QCOMPARE(hashNew.error, emptyPassword);
        const QString stored = QStringLiteral("AQIDBAUGBwg=T41lTyXtRsU7lOfm");
        Crypto hashCheck;
        QVERIFY(!hashCheck.hashPassword(QString(), hash, &stored));
        QCOMPARE(hashCheck.error, emptyPassword);
        QVERIFY(hash.isEmpty());

        Crypto decrypt;
        QString out;
        QVERIFY(!decrypt.decrypt(encrypted("x"), out, privateKey, QString()));
        QCOMPARE(decrypt.error, emptyPassword);
    }

    void passwordHash_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        // Derived keys from Python's hashlib.pbkdf2_hmac (SHA-1, 10000 iterations, 12 bytes), an
        // implementation that reproduces the RFC 6070 vectors.
        QTest::newRow("one line: salt from the first 12 characters") << "AQIDBAUGBwg=T41lTyXtRsU7lOfm"
                                                                     << "password"
                                                                     << "AQIDBAUGBwg=T41lTyXtRsU7lOfm";
        QTest::newRow("one line, wrong password") << "AQIDBAUGBwg=T41lTyXtRsU7lOfm"
                                                  << "Password"
                                                  << "AQIDBAUGBwg=9XCCW9ldOJLPvDBw";
        QTest::newRow("two lines: short salt line") << "c2FsdA==\nosJkYYaChHS3VFka"
                                                    << "password"
                                                    << "c2FsdA==\nosJkYYaChHS3VFka";
        QTest::newRow("two lines with CR LF") << "c2FsdA==\r\nosJkYYaChHS3VFka"
                                              << "password"
                                              << "c2FsdA==\nosJkYYaChHS3VFka";
    }

    void passwordHash()
    {
        QFETCH(QString, stored);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        Crypto crypto;
        QString hash;
        QVERIFY2(crypto.hashPassword(password, hash, &stored), qPrintable(crypto.error));
        QCOMPARE(hash, expected);
    }

    void newHashIsOneLineOf28AndChecksItself()
    {
        Crypto crypto;
        QString hash;
        QVERIFY(crypto.hashPassword(password, hash, nullptr));
        QCOMPARE(hash.size(), 28);
        QVERIFY(!hash.contains('\n'));
        QCOMPARE(hash.at(11), QLatin1Char('='));
        QString again;
        QVERIFY(crypto.hashPassword(password, again, &hash));
        QCOMPARE(again, hash);
        QVERIFY(crypto.hashPassword(password + "x", again, &hash));
        QVERIFY(again != hash);
    }

    void emptyStoredHashNeverMatches()
    {
        const QString stored;
        Crypto crypto;
        QString hash;
        QVERIFY(crypto.hashPassword(password, hash, &stored));
        QVERIFY(hash.contains('\n'));
        QVERIFY(hash != stored);
    }

    void encryptAfterReleaseRng()
    {
        Crypto::releaseRng();
        const QString text = encrypted(QStringLiteral("after release"));
        QVERIFY(!text.isEmpty());
        Crypto crypto;
        QString out;
        QVERIFY(crypto.decrypt(text, out, privateKey, password));
        QCOMPARE(out, QStringLiteral("after release"));
    }

    // A reserve hands every encryption bytes of its own, also across its refills and past its end.
    void reserveGivesEveryEncryptionItsOwnSecret_data()
    {
        QTest::addColumn<int>("reserved");
        QTest::addColumn<int>("encryptions");
        QTest::newRow("all reserved") << 3 << 3;
        QTest::newRow("across a refill") << 70 << 70;
        QTest::newRow("past the reserve") << 2 << 5;
        QTest::newRow("reserve left over") << 10 << 1;
    }

    void reserveGivesEveryEncryptionItsOwnSecret()
    {
        QFETCH(int, reserved);
        QFETCH(int, encryptions);
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> publicHandle;
        std::shared_ptr<const PrivateKeyHandle> privateHandle;
        QVERIFY2(crypto.openPublicKey(publicKey, publicHandle), qPrintable(crypto.error));
        QVERIFY2(crypto.openPrivateKey(privateKey, password, privateHandle), qPrintable(crypto.error));
        RandomReserve reserve(reserved);
        QSet<QString> wrappedSecrets;
        for (int i = 0; i < encryptions; ++i) {
            const QString plain = QStringLiteral("passage %1").arg(i);
            QString text;
            QVERIFY2(crypto.encryptWith(*publicHandle, plain, text, &reserve), qPrintable(crypto.error));
            wrappedSecrets.insert(text.section(QLatin1Char('\n'), 0, 0));
            QString out;
            QVERIFY2(crypto.decryptWith(*privateHandle, text, out), qPrintable(crypto.error));
            QCOMPARE(out, plain);
        }
        QCOMPARE(wrappedSecrets.size(), encryptions);
    }

    void base64DecodeSkipsForeignCharacters()
    {
        Crypto crypto;
        QCOMPARE(bytes(crypto.base64Decode("aGVs\r\nbG8*gd29y#bGQ=")), QByteArray("hello world"));
        QCOMPARE(crypto.base64Encode(ByteVector {'h', 'i'}), QByteArray("aGk="));
    }
};

QTEST_MAIN(TestCrypto)
#include "tst_crypto.moc"
