// Per passage: Crypto::encrypt and Crypto::decrypt next to the bare primitives that each of them is
// made of (RSA-OAEP, KDF2, CAST-128/CBC, HMAC-SHA-256, Base64), measured in turns in the same run.
#include "crypto.h"
#include "barecrypto.h"
#include "benchutil.h"

#include <QCoreApplication>

#include <botan/numthry.h>
#include <botan/rsa.h>

#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString password = QStringLiteral("bench password");
    QString publicKey, privateKey;
    Crypto crypto;
    if (!crypto.createKeys(publicKey, privateKey, password)) {
        std::fprintf(stderr, "createKeys: %s\n", qPrintable(crypto.error));
        return 1;
    }
    std::shared_ptr<const PublicKeyHandle> pubHandle;
    std::shared_ptr<const PrivateKeyHandle> privHandle;
    if (!crypto.openPublicKey(publicKey, pubHandle)
        || !crypto.openPrivateKey(privateKey, password, privHandle))
        return 1;

    BareCrypto bare(publicKey, privateKey, password);
    const int runs = 31;
    bool ok = true;
    for (const int size : {100, 1024, 65536}) {
        // Short passages are timed in batches, so that the clock's own cost does not count.
        const int batch = size >= 65536 ? 4 : 100;
        const QString plain(size, QLatin1Char('p'));
        bare.setPassage(plain.toStdString());
        QString text, out;
        if (!crypto.encryptWith(*pubHandle, plain, text))
            return 1;

        // A routine run for a whole batch, each call with its own Crypto object as the key store has it.
        const auto batched = [&](auto routine) {
            return [&, routine] {
                for (int i = 0; i < batch; ++i) {
                    Crypto c;
                    ok = routine(c) && ok;
                }
            };
        };
        const auto [enc, bareEnc]
            = pairedMedianMs(runs, batched([&](Crypto &c) { return c.encryptWith(*pubHandle, plain, text); }),
                             [&] { bare.encrypt(batch); });
        const auto [dec, bareDec]
            = pairedMedianMs(runs, batched([&](Crypto &c) { return c.decryptWith(*privHandle, text, out); }),
                             [&] { bare.decrypt(batch); });
        // The routines that read the key text for each passage.
        const auto [encLoad, bareEncLoad] = pairedMedianMs(
            runs,
            [&] {
                Crypto c;
                ok = c.encrypt(plain, text, publicKey) && ok;
            },
            [&] {
                bare.loadPublicKey();
                bare.encrypt(1);
            });
        const auto [decLoad, bareDecLoad] = pairedMedianMs(
            runs,
            [&] {
                Crypto c;
                ok = c.decrypt(text, out, privateKey, password) && ok;
            },
            [&] {
                bare.loadPrivateKey();
                bare.decrypt(1);
            });
        if (!ok || out != plain) {
            std::fprintf(stderr, "round trip failed at %d bytes\n", size);
            return 1;
        }
        const QByteArray label = QByteArray::number(size) + " B";
        printFigure(("encryptWith " + label + " / bare primitives").constData(), enc / batch,
                    bareEnc / batch);
        printFigure(("decryptWith " + label + " / bare primitives").constData(), dec / batch,
                    bareDec / batch);
        printFigure(("encrypt " + label + " / bare key load + primitives").constData(), encLoad, bareEncLoad);
        printFigure(("decrypt " + label + " / bare key load + primitives").constData(), decLoad, bareDecLoad);
    }

    // The first load of a public key searches its modulus for factors anyone could find; the loads
    // above take the verdict kept for the key. Each run here loads a key not seen before.
    Botan::AutoSeeded_RNG keyRng;
    for (const size_t bits : {1024, 2048, 4096}) {
        const int checks = bits == 4096 ? 3 : 7;
        std::vector<std::string> keys;
        for (int i = 0; i < checks; ++i) {
            const Botan::RSA_PublicKey key(
                Botan::random_prime(keyRng, bits / 2) * Botan::random_prime(keyRng, bits / 2), 65537);
            keys.push_back(Botan::X509::PEM_encode(key));
        }
        size_t ours = 0;
        size_t reference = 0;
        const auto [first, bareFirst] = pairedMedianMs(
            checks,
            [&] {
                Crypto c;
                std::shared_ptr<const PublicKeyHandle> handle;
                ok = c.openPublicKey(QString::fromStdString(keys[ours++]), handle) && ok;
            },
            [&] {
                Botan::DataSource_Memory source(keys[reference++]);
                std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
                Botan::PK_Encryptor_EME encryptor(*key, keyRng, "EME1(SHA-256)");
                bare.sink += encryptor.maximum_input_size();
            });
        if (!ok) {
            std::fprintf(stderr, "a genuine %zu-bit key was refused\n", bits);
            return 1;
        }
        printFigure(
            ("first load of a " + QByteArray::number(qulonglong(bits)) + "-bit public key / bare load")
                .constData(),
            first, bareFirst);
    }
    return bare.sink == 0;
}
