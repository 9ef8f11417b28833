// Encrypting and decrypting a document of 1,000 marked passages of 200 characters, each next to
// the bare RSA operations the work needs, measured in the same run.
#include "benchutil.h"

#include "crypto.h"
#include "document.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "textencryptor.h"
#include "textrun.h"

#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pk_keys.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

#include <QApplication>
#include <QBrush>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>

namespace {

const int passages = 1000;
const int passageLength = 200;
const int runs = 5;
const QString passphrase = QStringLiteral("bench pass phrase");

struct Keys
{
    QString privateKey;
    QString publicKey;
    QString passHash;
};

std::unique_ptr<Document> markedDocument(const Keys &keys)
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    document->keyStore->privateKey = keys.privateKey;
    document->keyStore->publicKey = keys.publicKey;
    document->keyStore->passHash = keys.passHash;
    QTextCursor cursor(document->textDocument);
    QTextCharFormat plain;
    QTextCharFormat marked;
    marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    QString passage;
    for (int i = 0; i < passageLength; ++i)
        passage += QChar(u'a' + i % 26);
    for (int i = 0; i < passages; ++i) {
        cursor.insertText(QStringLiteral("Paragraph %1 opens in plain text, then ").arg(i), plain);
        cursor.insertText(passage, marked);
        cursor.insertText(QStringLiteral(" and closes."), plain);
        cursor.insertBlock();
    }
    return document;
}

template<typename Prepare, typename Work> double medianOf(Prepare &&prepare, Work &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto state = prepare();
        QElapsedTimer timer;
        timer.start();
        work(state);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    Keys keys;
    {
        KeyStore store;
        if (!store.setPassword(passphrase, false, false))
            return 1;
        keys = {store.privateKey, store.publicKey, store.passHash};
    }

    // Bare RSA: the one public-key encryption and the one private-key decryption per passage.
    Botan::AutoSeeded_RNG rng;
    const QByteArray publicPem = keys.publicKey.toLatin1();
    const QByteArray privatePem = keys.privateKey.toLatin1();
    Botan::DataSource_Memory publicSource(reinterpret_cast<const uint8_t *>(publicPem.constData()),
                                          size_t(publicPem.size()));
    std::unique_ptr<Botan::Public_Key> publicKey(Botan::X509::load_key(publicSource));
    Botan::DataSource_Memory privateSource(reinterpret_cast<const uint8_t *>(privatePem.constData()),
                                           size_t(privatePem.size()));
    std::unique_ptr<Botan::Private_Key> privateKey
        = Botan::PKCS8::load_key(privateSource, passphrase.toStdString());
    Botan::PK_Encryptor_EME encryptor(*publicKey, rng, "EME1(SHA-256)");
    Botan::PK_Decryptor_EME decryptor(*privateKey, rng, "EME1(SHA-256)");
    const Botan::secure_vector<uint8_t> secret = rng.random_vec(32);
    const std::vector<uint8_t> wrapped = encryptor.encrypt(secret, rng);

    const double bareEncrypt = medianMs(runs, [&] {
        for (int i = 0; i < passages; ++i)
            encryptor.encrypt(secret, rng);
    });
    const double bareDecrypt = medianMs(runs, [&] {
        for (int i = 0; i < passages; ++i)
            decryptor.decrypt(wrapped);
    });

    // The same work through the program's own routine: one hybrid encryption per passage under a
    // key opened once (random secret, derived keys, cipher, MAC and the RSA wrap of the secret).
    QString sampleHtml;
    {
        auto sample = markedDocument(keys);
        QTextCursor cursor(sample->textDocument);
        cursor.setPosition(40);
        cursor.setPosition(40 + passageLength, QTextCursor::KeepAnchor);
        sampleHtml = cursor.selection().toHtml();
    }
    Crypto crypto;
    std::shared_ptr<const PublicKeyHandle> openedKey;
    if (!crypto.openPublicKey(keys.publicKey, openedKey))
        return 1;
    bool ok = true;
    const double passageEncrypt = medianMs(runs, [&] {
        QString out;
        for (int i = 0; i < passages; ++i)
            ok = crypto.encryptWith(*openedKey, sampleHtml, out) && ok;
    });

    const double encryptMarked = medianOf([&] { return markedDocument(keys); },
                                          [&](std::unique_ptr<Document> &document) {
                                              TextEncryptor textEncryptor;
                                              ok = textEncryptor.encryptMarked(document.get(), false) && ok;
                                          });

    const double decryptAll = medianOf(
        [&] {
            auto document = markedDocument(keys);
            TextEncryptor textEncryptor;
            ok = textEncryptor.encryptMarked(document.get(), false) && ok;
            document->keyStore->password = passphrase;
            return document;
        },
        [&](std::unique_ptr<Document> &document) {
            TextEncryptor textEncryptor;
            if (!textEncryptor.lockRuns(document.get())) {
                ok = false;
                return;
            }
            QTextCursor cursor(document->textDocument);
            ok = textEncryptor.runs->decryptRuns(cursor, nullptr, Encrypted) && ok;
            textEncryptor.unlockRuns();
            ok = document->keyStore->items.isEmpty() && ok;
        });

    printFigure("encryptMarked / bare RSA encryptions", encryptMarked, bareEncrypt);
    printFigure("encryptMarked / passage encryptions", encryptMarked, passageEncrypt);
    printFigure("decrypt document / bare RSA decryptions", decryptAll, bareDecrypt);
    if (!ok) {
        std::fprintf(stderr, "a pass failed\n");
        return 1;
    }
    return 0;
}
