// Encrypting and decrypting a document of 1,000 marked passages of 200 characters, each next to
// the bare primitives of the passages' cryptography (RSA-OAEP, KDF2, CAST-128/CBC, HMAC-SHA-256,
// Base64), measured in the same run.
#include "barecrypto.h"
#include "benchutil.h"

#include "crypto.h"
#include "document.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QApplication>
#include <QBrush>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>

namespace {

const int passages = 1000;
const int passageLength = 200;
// Each figure is the median of nine timings, the fifth after sorting.
const int runs = 9;
const QString passphrase = QStringLiteral("bench pass phrase");

// The key pair and password hash are made once and copied into every fresh document, so every pass
// works under the same keys.
struct Keys
{
    QString privateKey;
    QString publicKey;
    QString passHash;
};

// Builds a document whose key store holds `keys` and whose paragraphs each hold a plain prefix,
// one 200-character marked passage and a plain suffix; the marked background comes from
// EncryptMark(true).backgroundColour(false), not a fixed colour.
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
    // The passage cycles 'a' to 'z': 200 characters are seven full alphabets (182) followed by 'a'
    // to 'r' (18).
    for (int i = 0; i < passageLength; ++i)
        passage += QChar(u'a' + i % 26);
    for (int i = 0; i < passages; ++i) {
        cursor.insertText(QStringLiteral("Paragraph %1 opens in plain text, then ").arg(i), plain);
        cursor.insertText(passage, marked);
        cursor.insertText(QStringLiteral(" and closes."), plain);
        // One block per paragraph, so block i holds paragraph i, which passagesToHtml relies on;
        // the trailing empty block is never visited there because it stops after `passages`
        // blocks.
        cursor.insertBlock();
    }
    return document;
}

// Median times of `work` on a freshly prepared state and of `reference`, taken in turns.
template<typename Prepare, typename Work, typename Reference>
std::pair<double, double> pairedMedianOf(Prepare &&prepare, Work &&work, Reference &&reference)
{
    std::vector<double> times;
    std::vector<double> referenceTimes;
    for (int i = 0; i < runs; ++i) {
        // A fresh state each run, because `work` changes it; preparing it stays outside the
        // timing, and `reference` runs right after `work` so both see the same load.
        auto state = prepare();
        QElapsedTimer timer;
        timer.start();
        work(state);
        times.push_back(timer.nsecsElapsed() / 1e6);
        referenceTimes.push_back(medianMs(1, reference));
    }
    std::sort(times.begin(), times.end());
    std::sort(referenceTimes.begin(), referenceTimes.end());
    return {times[times.size() / 2], referenceTimes[referenceTimes.size() / 2]};
}

// Qt's own HTML of every marked passage: what encryptMarked hands to the cryptography.
void passagesToHtml(QTextDocument *document)
{
    QTextCursor cursor(document);
    int i = 0;
    for (QTextBlock block = document->begin(); block.isValid() && i < passages; block = block.next(), ++i) {
        // The passage starts right after the prefix, whose length grows with the paragraph number:
        // 38 characters for paragraph 7, 39 for 42, 40 for 512.
        const int start
            = block.position() + int(QStringLiteral("Paragraph %1 opens in plain text, then ").arg(i).size());
        cursor.setPosition(start);
        cursor.setPosition(start + passageLength, QTextCursor::KeepAnchor);
        // An empty result stops the run, and testing the HTML also gives the conversion a use.
        if (cursor.selection().toHtml().isEmpty())
            std::abort();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    Keys keys;
    {
        KeyStore store;
        // The keys are read out of the store only after setPassword succeeds; the store lives in
        // its own scope and is gone once they are copied.
        if (!store.setPassword(passphrase, false, false))
            return 1;
        keys = {store.privateKey, store.publicKey, store.passHash};
    }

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
    BareCrypto bare(keys.publicKey, keys.privateKey, passphrase);
    // The reference works on the same HTML bytes that encryptWith gets.
    bare.setPassage(sampleHtml.toStdString());
    bool ok = true;
    const auto [passageEncrypt, bareEncrypt] = pairedMedianMs(
        runs,
        [&] {
            QString out;
            for (int i = 0; i < passages; ++i)
                ok = crypto.encryptWith(*openedKey, sampleHtml, out) && ok;
        },
        [&] { bare.encrypt(passages); });
    const double toHtml
        = medianMs(runs, [&, document = markedDocument(keys)] { passagesToHtml(document->textDocument); });

    const auto [encryptMarked, bareMarked]
        = pairedMedianOf([&] { return markedDocument(keys); },
                         [&](std::unique_ptr<Document> &document) {
                             TextEncryptor textEncryptor;
                             ok = textEncryptor.encryptMarked(document.get(), false) && ok;
                         },
                         [&] { bare.encrypt(passages); });

    // The private key is opened once per document.
    const auto [decryptAll, bareDecrypt] = pairedMedianOf(
        [&] {
            auto document = markedDocument(keys);
            TextEncryptor textEncryptor;
            ok = textEncryptor.encryptMarked(document.get(), false) && ok;
            // The password is set during the untimed preparation, so the timed part starts from an
            // encrypted document whose key store already holds it.
            document->keyStore->password = passphrase;
            return document;
        },
        [&](std::unique_ptr<Document> &document) {
            TextEncryptor textEncryptor;
            // If the runs cannot be locked, the pass counts as failed and nothing is decrypted.
            if (!textEncryptor.lockRuns(document.get())) {
                ok = false;
                return;
            }
            QTextCursor cursor(document->textDocument);
            ok = textEncryptor.runs->decryptRuns(cursor, nullptr, Encrypted) && ok;
            textEncryptor.unlockRuns();
            // Decrypting every passage should leave the key store with no items; any left count as
            // a failure.
            ok = document->keyStore->items.isEmpty() && ok;
        },
        [&] {
            // One private key load per pass, as the document opens its key once per decryption.
            bare.loadPrivateKey();
            bare.decrypt(passages);
        });

    printFigure("passage encryptions / bare primitives", passageEncrypt, bareEncrypt);
    printFigure("encryptMarked / bare primitives", encryptMarked, bareMarked);
    // The reference here adds the time of turning the passages into HTML, measured apart, to the
    // bare primitives.
    printFigure("encryptMarked / passages' toHtml + bare primitives", encryptMarked, toHtml + bareMarked);
    printFigure("encryptMarked / passage encryptions", encryptMarked, passageEncrypt);
    printFigure("decrypt document / bare key load + primitives", decryptAll, bareDecrypt);
    // A zero `sink` counts as a failure too, since it means the bare work added nothing.
    if (!ok || bare.sink == 0) {
        std::fprintf(stderr, "a pass failed\n");
        return 1;
    }
    return 0;
}
