#pragma once

#include <QReadWriteLock>
#include <QVector>

class Document;
class NibEdit;
class TextRun;
struct SavedPassage;

// Owns the run list of one document, guarded by a recursive lock, and encrypts marked runs.
// Stand-alone for a save; the editor's NibCursor derives from it.
//
// The lock is a re-entry guard on the GUI thread. A write try while this thread still holds a
// read lock could only wait out its timeout, so dropRuns() refuses it at once instead.
class TextEncryptor
{
public:
    TextEncryptor();
    virtual ~TextEncryptor();
    TextEncryptor(const TextEncryptor &) = delete;
    TextEncryptor &operator=(const TextEncryptor &) = delete;

    // Builds the list of the document; called only while there is no list.
    bool buildRuns(Document *document);
    // True: a read lock is held and `runs` is a list. Without a document the editor's is used.
    [[nodiscard]] bool lockRuns(Document *document = nullptr);
    // Releases one read lock taken by a successful lockRuns().
    void unlockRuns();
    [[nodiscard]] bool encryptMarked(Document *document, bool recordSaveState);
    // For a save: encrypts every marked passage into a new item and records every item's save
    // state, leaving the text as it is; the new items' passages go to `passages` in document order.
    [[nodiscard]] bool encryptMarkedForSave(Document *document, QVector<SavedPassage> &passages);
    // False: placeholders are inserted as plain asterisks, and the caller lays them out.
    bool measurePlaceholderWraps = true;

    // Deletes the list under the write lock. Fails, leaving the list, when the lock cannot be had;
    // at once when a read lock is still held. True when there is no list afterwards.
    bool dropRuns();
    // Read locks taken by lockRuns() and not yet released.
    int readLockDepth() const { return readLocks; }

    NibEdit *editor = nullptr; // null for a stand-alone encryptor
    TextRun *runs = nullptr; // owned
    QReadWriteLock runLock {QReadWriteLock::Recursive};

protected:
    // The document the editor shows; lockRuns() uses it when it is given none.
    virtual Document *editorDocument() const;

private:
    bool encryptRuns(Document *document, bool recordSaveState, QVector<SavedPassage> *keptText);

    int readLocks = 0;
    bool writing = false; // dropRuns() holds the write lock
};
