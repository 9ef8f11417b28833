#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class Document;
struct SavedPassage;

// One save or one load of a document file. A save writes a complete new database into a private
// temporary file beside the target, inside one transaction, flushes it to disk and renames it over
// the target in one step: the existing file is never removed first, and survives every failure.
// Every failure is shown here, in a box titled "Error".
class FileHandler : public QObject
{
public:
    // Reading with an empty path reads a fresh copy of exampleSource, the example document.
    FileHandler(bool writeMode, const QString &path, const QString &exampleSource = exampleResource());
    ~FileHandler() override;

    // The program's own example document.
    static QString exampleResource() { return QStringLiteral(":/example.vmr"); }

    [[nodiscard]] bool openDatabase();
    [[nodiscard]] bool saveDocument(Document *document);
    [[nodiscard]] bool loadDocument(Document *document);
    // Shows the message with the detail of the last error; always false.
    bool reportError(QString &message);

    bool writeMode;
    QString path;
    QString tempPath;
    QString format;
    QString lastError;
    QSqlDatabase db;
    // The longest single value, in bytes, that a connection of this handler reads or writes: far
    // above any genuine passage, far below what would exhaust memory.
    int valueLengthLimit = 256 * 1024 * 1024;

private:
    // Shows the writing error for the path, with the detail in lastError; always false.
    bool reportWriteError();
    // Every marked passage of the text being saved is a placeholder of an encrypted item.
    // Text covered by a passage the writer puts a placeholder in place of counts as that passage.
    // When one is not, reason says why.
    bool markedTextIsEncrypted(Document *document, const QVector<SavedPassage> &passages,
                               QString &reason) const;
    // The connection's last error, or the fallback when it reports none.
    QString databaseError(const QString &fallback) const;
    // Flushes the written database and renames it over the target; sets lastError on failure.
    bool replaceTarget();
    void removeTempFile();
    void closeDatabase();
    // The file a save replaces: a link is followed, so that the link itself stays.
    QString targetPath() const;
};

// A fresh name in the system's temporary folder; no file exists under it.
void tempFileName(QString &out);
