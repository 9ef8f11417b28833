// Per passage: Crypto::encrypt and Crypto::decrypt next to the bare primitives that each of them is
// made of (RSA-OAEP, KDF2, CAST-128/CBC, HMAC-SHA-256, Base64), measured in turns in the same run.
#include "crypto.h"
#include "barecrypto.h"
#include "benchutil.h"

#include <QCoreApplication>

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

        const auto [enc, bareEnc] = pairedMedianMs(
            runs,
            [&] {
                for (int i = 0; i < batch; ++i) {
                    Crypto c;
                    ok = c.encryptWith(*pubHandle, plain, text) && ok;
                }
            },
            [&] { bare.encrypt(batch); });
        const auto [dec, bareDec] = pairedMedianMs(
            runs,
            [&] {
                for (int i = 0; i < batch; ++i) {
                    Crypto c;
                    ok = c.decryptWith(*privHandle, text, out) && ok;
                }
            },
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
    return bare.sink == 0;
}
