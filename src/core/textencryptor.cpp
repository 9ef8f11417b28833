#include "textencryptor.h"

#include "document.h"
#include "textrun.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {
const int readLockTimeoutMs = 500;
const int writeLockTimeoutMs = 1000;
} // namespace

TextEncryptor::TextEncryptor() = default;

TextEncryptor::~TextEncryptor()
{
    delete runs;
}

Document *TextEncryptor::editorDocument() const
{
    return nullptr;
}

bool TextEncryptor::buildRuns(Document *document)
{
    if (!document || !document->textDocument || document->textDocument->isEmpty())
        return false;
    currentKeyStore = document->keyStore;

    TextRun *first = nullptr;
    TextRun *last = nullptr;
    // Only the root frame's own blocks make runs; a child frame (a table) is passed over whole.
    QTextFrame *root = document->textDocument->rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        for (QTextBlock::iterator fragments = block.begin(); !fragments.atEnd(); ++fragments) {
            const QTextFragment fragment = fragments.fragment();
            if (!fragment.isValid())
                continue;
            auto *run = new TextRun(fragment);
            if (!first)
                first = last = run;
            else
                last = last->append(run);
        }
    }
    runs = first;
    return first != nullptr;
}

bool TextEncryptor::lockRuns(Document *document)
{
    // Only this thread ever takes the write lock, and it reads nothing while it holds it: a read
    // try then could only wait out its timeout.
    if (writing || !runLock.tryLockForRead(readLockTimeoutMs))
        return false;
    ++readLocks;
    if (runs)
        return true;
    if (!document)
        document = editorDocument();
    if (document && buildRuns(document))
        return true;
    unlockRuns();
    return false;
}

void TextEncryptor::unlockRuns()
{
    if (readLocks <= 0)
        return;
    --readLocks;
    runLock.unlock();
}

bool TextEncryptor::encryptMarked(Document *document, bool recordSaveState)
{
    return encryptRuns(document, recordSaveState, nullptr);
}

bool TextEncryptor::encryptMarkedForSave(Document *document, QVector<SavedPassage> &passages)
{
    return encryptRuns(document, true, &passages);
}

bool TextEncryptor::encryptRuns(Document *document, bool recordSaveState, QVector<SavedPassage> *keptText)
{
    if (!lockRuns(document))
        return false;
    bool ok = false;
    Document *target = document ? document : editorDocument();
    if (target && target->textDocument) {
        QTextCursor cursor(target->textDocument);
        ok = runs->encryptMarked(cursor, recordSaveState, measurePlaceholderWraps, keptText);
    }
    unlockRuns();
    return ok;
}

bool TextEncryptor::dropRuns()
{
    if (!runs)
        return true;
    // A read lock of this thread would make the write try wait its full timeout and fail anyway.
    if (readLocks > 0 || writing)
        return false;
    if (!runLock.tryLockForWrite(writeLockTimeoutMs))
        return false;
    writing = true;
    delete runs;
    runs = nullptr;
    writing = false;
    runLock.unlock();
    return true;
}
