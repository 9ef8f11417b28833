// Per passage: Crypto::encrypt and Crypto::decrypt next to the bare RSA-1024 OAEP operation that
// each of them needs, measured in the same run.
#include "crypto.h"
#include "benchutil.h"

#include <QCoreApplication>

#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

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

    Botan::AutoSeeded_RNG rng;
    const std::string pubPem = publicKey.toStdString();
    const std::string privPem = privateKey.toStdString();
    Botan::DataSource_Memory pubSource(pubPem);
    std::unique_ptr<Botan::Public_Key> pub(Botan::X509::load_key(pubSource));
    Botan::DataSource_Memory privSource(privPem);
    std::unique_ptr<Botan::Private_Key> priv = Botan::PKCS8::load_key(privSource, password.toStdString());
    Botan::PK_Encryptor_EME bareEncryptor(*pub, rng, "EME1(SHA-256)");
    Botan::PK_Decryptor_EME bareDecryptor(*priv, rng, "EME1(SHA-256)");
    const Botan::secure_vector<uint8_t> secret = rng.random_vec(32);
    const std::vector<uint8_t> wrapped = bareEncryptor.encrypt(secret, rng);

    const int runs = 50;
    const double bareEncrypt = medianMs(runs, [&] { (void)bareEncryptor.encrypt(secret, rng); });
    const double bareDecrypt = medianMs(runs, [&] { (void)bareDecryptor.decrypt(wrapped); });
    // What opening the stored private key costs once per decrypt call.
    const double bareOpenAndDecrypt = medianMs(runs, [&] {
        Botan::DataSource_Memory source(privPem);
        auto key = Botan::PKCS8::load_key(source, password.toStdString());
        Botan::PK_Decryptor_EME decryptor(*key, rng, "EME1(SHA-256)");
        (void)decryptor.decrypt(wrapped);
    });

    for (const int size : {100, 1024, 65536}) {
        const QString plain(size, QLatin1Char('p'));
        QString text, out;
        const double enc = medianMs(runs, [&] {
            Crypto c;
            (void)c.encrypt(plain, text, publicKey);
        });
        const double dec = medianMs(runs, [&] {
            Crypto c;
            (void)c.decrypt(text, out, privateKey, password);
        });
        std::shared_ptr<const PublicKeyHandle> pubHandle;
        std::shared_ptr<const PrivateKeyHandle> privHandle;
        if (!crypto.openPublicKey(publicKey, pubHandle)
            || !crypto.openPrivateKey(privateKey, password, privHandle))
            return 1;
        const double encOpened = medianMs(runs, [&] {
            Crypto c;
            (void)c.encryptWith(*pubHandle, plain, text);
        });
        const double decOpened = medianMs(runs, [&] {
            Crypto c;
            (void)c.decryptWith(*privHandle, text, out);
        });
        if (out != plain) {
            std::fprintf(stderr, "round trip failed at %d bytes\n", size);
            return 1;
        }
        const QByteArray label = QByteArray::number(size) + " B";
        printFigure(("encrypt " + label + " vs bare RSA encrypt").constData(), enc, bareEncrypt);
        printFigure(("decrypt " + label + " vs bare RSA decrypt").constData(), dec, bareDecrypt);
        printFigure(("decrypt " + label + " vs bare key load + decrypt").constData(), dec,
                    bareOpenAndDecrypt);
        printFigure(("encrypt " + label + ", key loaded once, vs bare").constData(), encOpened, bareEncrypt);
        printFigure(("decrypt " + label + ", key opened once, vs bare").constData(), decOpened, bareDecrypt);
    }
    return 0;
}
