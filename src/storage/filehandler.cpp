#include "filehandler.h"

#include "document.h"
#include "documentreader.h"
#include "documentwriter.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keystore.h"
#include "messagebox.h"
#include "savefault.h"
#include "sqlstatement.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The resources of a static library must be registered by hand; outside any namespace, as the
// macro declares the registration function where it stands.
static void initStorageResources()
{
    Q_INIT_RESOURCE(storage);
}

namespace {

const QString vmrFormat = QStringLiteral("vmr");

// A genuine file holds more than one byte of encrypted text per placeholder character, so its size
// bounds the placeholders it can make; small files still get room for a few long passages.
const qint64 minimumPlaceholderBudget = 16 * 1024 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file is read as immutable: SQLite then leaves no journal, WAL or shared-memory file beside it
// and takes no lock, whatever journal mode the file was written in.
QString readingUri(const QString &path)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("immutable=1"));
    return url.toString(QUrl::FullyEncoded);
}

// An existing target is replaced only when the user could have written it in place. rename(2)
// asks only the folder, and access(2) says yes to root for any file, so a file whose write bits
// are all clear counts as protected too.
bool targetIsWritable(const QString &target, QString &reason)
{
    const QByteArray name = QFile::encodeName(target);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return true; // nothing to replace; a folder that is missing fails when the file is made
    if (::access(name.constData(), W_OK) != 0) {
        reason = systemError(errno);
        return false;
    }
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        reason = systemError(EACCES);
        return false;
    }
    return true;
}

// True when the test holds for every fragment of the root frame's own blocks (the ones written).
template<typename Test> bool allRootFragments(Document *document, Test test)
{
    QTextFrame *root = document->textDocument->rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (it.currentFrame())
            continue;
        const QTextBlock block = it.currentBlock();
        for (QTextBlock::iterator part = block.begin(); !part.atEnd(); ++part) {
            if (!test(part.fragment()))
                return false;
        }
    }
    return true;
}

// Why a marked passage was left unencrypted: the encryption pass stopped at the passage that
// failed, and the key store knows why. Always false.
bool encryptionFailed(const KeyStore *store, QString &reason)
{
    if (store->publicKey.isEmpty())
        reason = QObject::tr("the document has no key set to encrypt its marked text");
    else if (!store->encryptError.isEmpty())
        reason = QObject::tr("a marked passage could not be encrypted: %1").arg(store->encryptError);
    else
        reason = QObject::tr("a marked passage could not be encrypted");
    return false;
}

} // namespace

void tempFileName(QString &out)
{
    QTemporaryFile file;
    out = file.open() ? file.fileName() : QString();
}

FileHandler::FileHandler(bool writeMode, const QString &path, const QString &exampleSource)
    : writeMode(writeMode)
    , path(path)
    , format(vmrFormat)
{
    if (this->path.isEmpty() && !writeMode) {
        // The example document is read from a copy; a failed copy shows up as a missing file.
        initStorageResources();
        QString name;
        tempFileName(name);
        if (!name.isEmpty()) {
            this->path = name + QStringLiteral(".vmr");
            QFile::copy(exampleSource, this->path);
        }
    }
}

FileHandler::~FileHandler() = default;

bool FileHandler::openDatabase()
{
    QString message;
    const QFileInfo info(path);
    if (path.isEmpty() || (!writeMode && !info.exists())) {
        message = QObject::tr("File could not be found: %1").arg(path);
        return reportError(message);
    }
    format = info.suffix().toLower();
    if (format.isEmpty())
        format = vmrFormat;
    if (format != vmrFormat)
        return true;

    message = QObject::tr("File could not be opened: %1").arg(path);
    // Only a regular file is read: a pipe or a device could block the open for good.
    if (!writeMode && !info.isFile())
        return reportError(message);

    if (!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    else
        db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);

    if (writeMode) {
        // The new database lives beside the target, so that the final rename stays on one file
        // system and is atomic; created with mode 0600 under a name no one else uses. A target that
        // cannot be written, or a folder that cannot take the new file, is a writing error.
        const QFileInfo target(targetPath());
        if (!targetIsWritable(target.absoluteFilePath(), lastError))
            return reportWriteError();
        QByteArray name = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                            + target.fileName().left(200) + QStringLiteral(".XXXXXX"));
        if (saveFaultAt(SaveStep::Open)) {
            lastError = systemError(EIO);
            return reportWriteError();
        }
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            lastError = systemError(errno);
            return reportWriteError();
        }
        ::close(fd);
        tempPath = QFile::decodeName(name);
        db.setConnectOptions(QString());
        db.setDatabaseName(tempPath);
    } else {
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(readingUri(path));
    }

    if (!db.open()) {
        removeTempFile();
        return reportError(message);
    }
    // No single value may outgrow the cap, whatever the file's schema asks SQLite to compute; the
    // save keeps to the same cap, so that it never writes a file that could not be read back.
    if (!limitValueLength(db, valueLengthLimit)) {
        closeDatabase();
        removeTempFile();
        return reportError(message);
    }
    QSqlQuery pragma;
    if (writeMode) {
        // The file is flushed and renamed into place by hand: no journal file beside the target,
        // and no flushes of SQLite's own while writing.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    } else {
        // Functions named in the file's schema run only when they are harmless.
        pragma.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
    }
    return true;
}

bool FileHandler::saveDocument(Document *document)
{
    if (!document || !document->textDocument || !document->keyStore)
        return false;
    if (!openDatabase())
        return false;

    // Marked passages are encrypted into items of their own while the text stays as it is; the
    // writer puts each item's placeholder in the passage's place, so that the editor keeps showing
    // marked text and no copy of a large text is needed. A document without text makes the pass
    // report failure; whether every marked passage was encrypted is checked on the text below.
    TextEncryptor encryptor;
    QVector<SavedPassage> passages;
    (void)encryptor.encryptMarkedForSave(document, passages);

    bool ok = false;
    QString message;
    if (format != vmrFormat) {
        message = QObject::tr("The specified file format is not supported:\n %1").arg(path);
        reportError(message);
    } else {
        // No transaction starts unless every marked passage is encrypted. Each step that fails
        // leaves its reason in lastError, for the box to say why.
        ok = markedTextIsEncrypted(document, passages, lastError);
        if (ok && !db.transaction()) {
            lastError = databaseError(QObject::tr("the database could not begin writing"));
            ok = false;
        }
        if (ok) {
            DocumentWriter writer;
            writer.passages = passages;
            ok = writer.write(document);
            if (!ok)
                lastError = writer.error.isEmpty() ? QObject::tr("the document could not be written")
                                                   : writer.error;
        }
        if (ok && (saveFaultAt(SaveStep::Commit) || !db.commit())) {
            lastError = databaseError(QObject::tr("the database could not finish writing"));
            ok = false;
        }
        // An open transaction is discarded with the connection.
        closeDatabase();
        if (ok)
            ok = replaceTarget();
        if (!ok) {
            removeTempFile();
            reportWriteError();
        }
    }

    // Items made for this save whose placeholders were not all written leave the store, and every
    // item is free for the next save.
    document->keyStore->endSave();
    return ok;
}

bool FileHandler::markedTextIsEncrypted(Document *document, const QVector<SavedPassage> &passages,
                                        QString &reason) const
{
    if (saveFaultAt(SaveStep::Encrypt))
        return encryptionFailed(document->keyStore, reason);
    const auto stored = [](const EncryptItem *item) {
        return item && item->state == Encrypted && !item->data.isEmpty() && item->saveState != 0;
    };
    // What each format says, found once: marked text, or the id of a placeholder.
    struct Mark
    {
        bool marked = false;
        int itemId = 0;
    };
    const QVector<QTextFormat> formats = document->textDocument->allFormats();
    QVector<Mark> marks(formats.size());
    for (int i = 0; i < formats.size(); ++i) {
        if (formats.at(i).isCharFormat()) {
            const QTextCharFormat format = formats.at(i).toCharFormat();
            marks[i] = {EncryptMark::isEncryptionColour(format.background()),
                        format.intProperty(EncryptItemIdProperty)};
        }
    }
    int next = 0;
    const bool encrypted = allRootFragments(document, [&](const QTextFragment &fragment) {
        const Mark mark = marks.value(fragment.charFormatIndex());
        if (!mark.marked && mark.itemId == 0)
            return true;
        const int start = fragment.position();
        const int end = start + fragment.length();
        while (next < passages.size() && passages.at(next).end <= start)
            ++next;
        // Text that passages written in its place cover whole never reaches the file: one passage,
        // or several side by side where the text is longer than a placeholder stands for.
        int covered = start;
        bool allStored = true;
        for (int i = next; i < passages.size() && passages.at(i).start <= covered && covered < end; ++i) {
            allStored = allStored && stored(document->keyStore->findItem(passages.at(i).itemId));
            covered = passages.at(i).end;
        }
        if (covered >= end)
            return allStored;
        if (mark.itemId == 0)
            return false;
        const EncryptItem *item = document->keyStore->findItem(mark.itemId);
        if (!item) // an id that protects nothing: marked text is still text in the clear
            return !mark.marked;
        return stored(item);
    });
    return encrypted || encryptionFailed(document->keyStore, reason);
}

QString FileHandler::databaseError(const QString &fallback) const
{
    const QString text = db.lastError().text().trimmed();
    return text.isEmpty() ? fallback : text;
}

bool FileHandler::replaceTarget()
{
    const QByteArray temp = QFile::encodeName(tempPath);
    const QString target = targetPath();
    const QByteArray targetName = QFile::encodeName(target);

    // The new file takes the permission bits of the one it replaces; a new file those of any
    // file the user creates.
    mode_t mode = 0;
    struct stat old;
    if (::stat(targetName.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(temp.constData(), mode) != 0) {
        lastError = systemError(errno);
        return false;
    }

    if (saveFaultAt(SaveStep::Flush)) {
        lastError = systemError(EIO);
        return false;
    }
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError = systemError(errno);
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    const int flushError = errno;
    ::close(fd);
    if (!flushed) {
        lastError = systemError(flushError);
        return false;
    }

    if (saveFaultAt(SaveStep::Replace)) {
        lastError = systemError(EIO);
        return false;
    }
    if (::rename(temp.constData(), targetName.constData()) != 0) {
        lastError = systemError(errno);
        return false;
    }
    tempPath.clear();

    // The new directory entry reaches the disk too.
    const QByteArray directory = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void FileHandler::removeTempFile()
{
    if (tempPath.isEmpty())
        return;
    ::unlink(QFile::encodeName(tempPath).constData());
    tempPath.clear();
}

void FileHandler::closeDatabase()
{
    if (db.isValid())
        db.close();
}

QString FileHandler::targetPath() const
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    return info.absoluteFilePath();
}

bool FileHandler::loadDocument(Document *document)
{
    if (!document)
        return false;
    if (!openDatabase())
        return false;
    QString message;
    if (format != vmrFormat) {
        message = QObject::tr("File type not recognised:\n %1").arg(path);
        return reportError(message);
    }
    bool ok = false;
    {
        DocumentReader reader(document);
        reader.placeholderBudget = qMax(QFileInfo(path).size(), minimumPlaceholderBudget);
        ok = reader.read();
        if (!ok)
            lastError = reader.error;
    }
    closeDatabase();
    if (!ok) {
        message = QObject::tr("An error occurred while reading file:\n %1").arg(path);
        reportError(message);
    }
    return ok;
}

bool FileHandler::reportWriteError()
{
    QString message = QObject::tr("An error occurred while writing the file:\n %1").arg(path);
    return reportError(message);
}

bool FileHandler::reportError(QString &message)
{
    if (message.isEmpty())
        message = QObject::tr("Unspecified error.");
    if (lastError.isEmpty() && db.isValid())
        lastError = db.lastError().text();
    if (lastError.length() > 1)
        message += QObject::tr("\n\nError: %1").arg(lastError);
    // The storage layer has no windows: the box handler parents it to the active window.
    showMessage(nullptr, MessageIcon::Warning, QObject::tr("Error"), message, MessageButton::Ok);
    return false;
}
