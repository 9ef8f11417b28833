/*
 * Drives bytes through the reading road. openBytes writes them to a file and loads it. readerRoad
 * then decrypts with the example's password, saves, rereads and decrypts again, and compares the
 * plain text of both documents. decryptWithPassword locks the document's runs around the decrypt
 * and clears the password on every path.
 */
#include "readerroad.h"

#include "document.h"
#include "encryptitem.h"
#include "fileopener.h"
#include "filesaver.h"
#include "keystore.h"
#include "messageboxrecorder.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QDir>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

std::unique_ptr<Document> newDocument()
{
    return std::unique_ptr<Document>(Document::create(nullptr, nullptr));
}

// How much a decrypt with the example's password put back.
enum class Decrypted { Nothing, Part, Whole };

Decrypted decryptWithExamplePassword(Document *document)
{
    const QString before = document->textDocument->toPlainText();
    // Whole needs both a successful decrypt and no item left encrypted; otherwise a change in the
    // plain text tells Part from Nothing.
    if (decryptWithPassword(document, QStringLiteral("velmora")) && !document->keyStore->hasEncryptedItems())
        return Decrypted::Whole;
    // A damaged passage stays a placeholder while the others come back.
    return document->textDocument->toPlainText() != before ? Decrypted::Part : Decrypted::Nothing;
}

} // namespace

RoadOutcome readerRoad(const QByteArray &bytes, const QString &folder, QString *problem, RoadSteps *steps)
{
    RoadSteps ownSteps;
    // A null steps pointer is redirected to a local, so every later write through it is valid.
    if (!steps)
        steps = &ownSteps;
    *steps = RoadSteps();
    const QDir dir(folder);
    const QString resaved = dir.filePath(QStringLiteral("resaved.vmr"));
    // Removing the file first keeps one left from an earlier run from being what gets reread.
    QFile::remove(resaved);
    auto document = newDocument();
    const RoadOutcome opened
        = openBytes(bytes, dir.filePath(QStringLiteral("input.vmr")), document.get(), problem);
    if (opened != RoadOutcome::Read)
        return opened;
    // From here on, any box the decrypt or save raises is answered without blocking.
    MessageBoxRecorder boxes;
    const Decrypted decrypted = decryptWithExamplePassword(document.get());
    steps->decrypted = decrypted == Decrypted::Whole;
    steps->partly = decrypted == Decrypted::Part;

    // A save may be refused with its message; one that succeeds must be readable.
    FileSaver saver(resaved);
    if (saver.saveDocument(document.get())) {
        auto reread = newDocument();
        FileOpener opener(resaved);
        if (!opener.loadDocument(reread.get())) {
            *problem = QStringLiteral("a saved document could not be read again");
            return RoadOutcome::Broken;
        }
        // A document that decrypted whole, or in part around damaged passages that the save kept
        // as they were stored, decrypts the same way again, with the text that was saved.
        const Decrypted again = decryptWithExamplePassword(reread.get());
        const QString saved = document->textDocument->toPlainText();
        const QString read = reread->textDocument->toPlainText();
        steps->saved = true;
        // Only a document that decrypted at least in part is compared: its second decrypt must
        // reach the same extent with the same text, so Part then Whole counts as Changed.
        if (decrypted != Decrypted::Nothing && (again != decrypted || read != saved)) {
            qsizetype at = 0;
            // The first differing index: "abcX" against "abcY" stops at 3, and the report shows up
            // to 40 characters from there.
            while (at < saved.size() && at < read.size() && saved.at(at) == read.at(at))
                ++at;
            *problem = QStringLiteral("the text changed at %1: \"%2\" came back as \"%3\"")
                           .arg(at)
                           .arg(saved.mid(at, 40), read.mid(at, 40));
            return RoadOutcome::Changed;
        }
    }
    return RoadOutcome::Read;
}

RoadOutcome openBytes(const QByteArray &bytes, const QString &path, Document *document, QString *problem)
{
    QFile::remove(path);
    {
        QFile file(path);
        // A short write also fails, so the opener never reads a truncated input.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            *problem = QStringLiteral("cannot write %1").arg(path);
            return RoadOutcome::Broken;
        }
    }
    MessageBoxRecorder boxes;
    FileOpener opener(path);
    if (opener.loadDocument(document))
        return RoadOutcome::Read;
    // A failed load with no message box breaks the promise that every refusal says why; one with a
    // box is an ordinary Refused.
    if (boxes.boxes().isEmpty()) {
        *problem = QStringLiteral("refused without a message");
        return RoadOutcome::Broken;
    }
    return RoadOutcome::Refused;
}

bool decryptWithPassword(Document *document, const QString &password, QString *error)
{
    KeyStore *store = document->keyStore;
    QString ownError;
    bool decrypted = false;
    if (store->checkPassword(password)) {
        TextEncryptor encryptor;
        if (encryptor.lockRuns(document)) {
            QTextCursor cursor(document->textDocument);
            decrypted = encryptor.runs->decryptRuns(cursor, error ? error : &ownError, Encrypted);
            encryptor.unlockRuns();
        }
    }
    // Runs on a wrong password or unlockable runs too.
    store->clearPassword();
    return decrypted;
}
