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

void decryptWithExamplePassword(Document *document)
{
    KeyStore *store = document->keyStore;
    if (store->checkPassword(QStringLiteral("velmora"))) {
        TextEncryptor encryptor;
        if (encryptor.lockRuns(document)) {
            QTextCursor cursor(document->textDocument);
            QString error;
            (void)encryptor.runs->decryptRuns(cursor, &error, Encrypted);
            encryptor.unlockRuns();
        }
    }
    store->clearPassword();
}

} // namespace

RoadOutcome readerRoad(const QByteArray &bytes, const QString &folder, QString *problem)
{
    const QDir dir(folder);
    const QString input = dir.filePath(QStringLiteral("input.vmr"));
    const QString resaved = dir.filePath(QStringLiteral("resaved.vmr"));
    QFile::remove(input);
    QFile::remove(resaved);
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            *problem = QStringLiteral("cannot write %1").arg(input);
            return RoadOutcome::Broken;
        }
    }

    MessageBoxRecorder boxes;
    auto document = newDocument();
    {
        FileOpener opener(input);
        if (!opener.loadDocument(document.get())) {
            if (boxes.boxes().isEmpty()) {
                *problem = QStringLiteral("refused without a message");
                return RoadOutcome::Broken;
            }
            return RoadOutcome::Refused;
        }
    }
    decryptWithExamplePassword(document.get());

    // A save may be refused with its message; one that succeeds must be readable.
    FileSaver saver(resaved);
    if (saver.saveDocument(document.get())) {
        auto again = newDocument();
        FileOpener opener(resaved);
        if (!opener.loadDocument(again.get())) {
            *problem = QStringLiteral("a saved document could not be read again");
            return RoadOutcome::Broken;
        }
    }
    return RoadOutcome::Read;
}
