// Saving and opening through the file handler: the old file survives every failed step of a
// save byte for byte, no temporary file is left behind, and the next save works.

#include "crypto.h"
#include "fileopener.h"
#include "filesaver.h"
#include "fontlook.h"
#include "messageboxrecorder.h"
#include "readerroad.h"
#include "savefault.h"
#include "storagefixture.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextList>

#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;

namespace {

const QString writeError = QStringLiteral("An error occurred while writing the file:\n %1");
QString detail(int error)
{
    return QStringLiteral("\n\nError: ") + QString::fromLocal8Bit(strerror(error));
}
const QString ioDetail = detail(EIO);
QString detail(const char *reason)
{
    return QStringLiteral("\n\nError: ") + QString::fromUtf8(reason);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Fails the given step; for Write, the n-th row of text.
class FaultAt
{
public:
    FaultAt(SaveStep step, int nth = 1)
    {
        previous = setSaveFaultHook([step, nth, this](SaveStep at) {
            if (at != step)
                return false;
            if (onStep)
                onStep();
            return ++seen == nth;
        });
    }
    ~FaultAt() { setSaveFaultHook(std::move(previous)); }
    FaultAt(const FaultAt &) = delete;
    FaultAt &operator=(const FaultAt &) = delete;

    std::function<void()> onStep;
    int seen = 0;

private:
    SaveFaultHook previous;
};

} // namespace

Q_DECLARE_METATYPE(SaveStep)

class TestFileHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failedStepLeavesOldFileAndNoTemporary_data();
    void failedStepLeavesOldFileAndNoTemporary();
    void markedTextIsNeverWrittenInClear_data();
    void markedTextIsNeverWrittenInClear();
    void decryptedItemBehindAPlaceholderStaysInTheStore();
    void savingNeverChangesTheEditedText();
    void temporaryFileIsPrivateAndBesideTheTarget();
    void replacedFileKeepsItsPermissions();
    void protectedTargetIsNotReplaced_data();
    void protectedTargetIsNotReplaced();
    void unwritableFolderGivesTheWritingError_data();
    void unwritableFolderGivesTheWritingError();
    void valueOverTheCapIsNotWritten_data();
    void valueOverTheCapIsNotWritten();
    void newFileFollowsTheUmask();
    void savingThroughALinkKeepsTheLink();
    void unsupportedSuffixSavesNothing();
    void openingReportsMissingAndForeignFiles();
    void suffixIsCaseInsensitiveAndOptional();
    void connectionIsClosedAfterEachSaveAndLoad();
    void exampleDocumentOpensAndDecrypts();
    void markedWordInAListItemStaysInItsItem();
    void placeholdersWrittenInPlaceMatchAnEncryptedCopy();
    void generatedDocumentsWrittenInPlaceMatchAnEncryptedCopy_data();
    void generatedDocumentsWrittenInPlaceMatchAnEncryptedCopy();
    void listsAroundAPassageKeepTheirNumbers_data();
    void listsAroundAPassageKeepTheirNumbers();
    void textOfAListItemLooksTheSameThroughAPassage_data();
    void textOfAListItemLooksTheSameThroughAPassage();

private:
    // Text with a passage encrypted in the editor (item 1) and a marked passage.
    std::unique_ptr<Document> documentWithPassages();
    QString path(const QString &name = QStringLiteral("doc.vmr")) const { return dir->filePath(name); }
    bool save(Document *document, const QString &target);
    // A file of one line of text at the target, for a later save to replace or leave alone.
    bool saveOldContent(const QString &target);
    std::unique_ptr<Document> load(const QString &target);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MessageBoxRecorder> boxes;
};

void TestFileHandler::init()
{
    dir = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<MessageBoxRecorder>();
}

void TestFileHandler::cleanup()
{
    boxes.reset();
    dir.reset();
}

// What File > Encrypt does to the marked text written so far: placeholders in the document.
static void encryptInEditor(Document *document)
{
    TextEncryptor encryptor;
    if (!encryptor.encryptMarked(document, false))
        qFatal("could not encrypt the fixture");
}

std::unique_ptr<Document> TestFileHandler::documentWithPassages()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("before "), plain());
    cursor.insertText(QStringLiteral("encrypted in the editor"), marked());
    cursor.insertText(QStringLiteral(" between "), plain());
    encryptInEditor(document.get());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("still marked"), marked());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("last line"), plain());
    return document;
}

bool TestFileHandler::save(Document *document, const QString &target)
{
    FileSaver saver(target);
    return saver.saveDocument(document);
}

bool TestFileHandler::saveOldContent(const QString &target)
{
    auto old = newDocument();
    QTextCursor(old->textDocument).insertText(QStringLiteral("the old content"));
    return save(old.get(), target);
}

std::unique_ptr<Document> TestFileHandler::load(const QString &target)
{
    auto document = newDocument();
    FileOpener opener(target);
    if (!opener.loadDocument(document.get()))
        return nullptr;
    return document;
}

void TestFileHandler::failedStepLeavesOldFileAndNoTemporary_data()
{
    QTest::addColumn<SaveStep>("step");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("message"); // %1: the path

    QTest::newRow("open") << SaveStep::Open << 1 << writeError + ioDetail;
    // Every refusal says why, never the headline alone.
    QTest::newRow("encrypt") << SaveStep::Encrypt << 1
                             << writeError + detail("a marked passage could not be encrypted");
    QTest::newRow("write, first block") << SaveStep::Write << 1 << writeError + ioDetail;
    QTest::newRow("write, between the placeholders") << SaveStep::Write << 4 << writeError + ioDetail;
    QTest::newRow("write, last row") << SaveStep::Write << 7 << writeError + ioDetail;
    QTest::newRow("commit") << SaveStep::Commit << 1
                            << writeError + detail("the database could not finish writing");
    QTest::newRow("flush") << SaveStep::Flush << 1 << writeError + ioDetail;
    QTest::newRow("replace") << SaveStep::Replace << 1 << writeError + ioDetail;
}

void TestFileHandler::failedStepLeavesOldFileAndNoTemporary()
{
    QFETCH(SaveStep, step);
    QFETCH(int, nth);
    QFETCH(QString, message);

    const QString target = path();
    QVERIFY(saveOldContent(target));
    const QByteArray oldBytes = fileBytes(target);
    const QStringList entries = folderEntries(dir->path());

    auto document = documentWithPassages();
    const QString text = document->textDocument->toPlainText();
    const QString itemData = document->keyStore->findItem(1)->data;
    {
        FaultAt fault(step, nth);
        QVERIFY(!save(document.get(), target));
        QCOMPARE(fault.seen >= nth, true);
    }
    QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
    QCOMPARE(boxes->texts(), QStringList {message.arg(target)});
    QCOMPARE(fileBytes(target), oldBytes);
    QCOMPARE(folderEntries(dir->path()), entries);

    // The editor's document and store are as before: no item of the failed copy stays behind.
    QCOMPARE(document->textDocument->toPlainText(), text);
    QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
    QCOMPARE(document->keyStore->findItem(1)->saveState, 0);
    QCOMPARE(document->keyStore->findItem(1)->data, itemData);

    // And the next save works, writing rows only for the placeholders it writes.
    boxes->clear();
    QVERIFY(save(document.get(), target));
    QVERIFY(boxes->boxes().isEmpty());
    QCOMPARE(folderEntries(dir->path()), entries);
    auto read = load(target);
    QVERIFY(read);
    QCOMPARE(read->keyStore->itemIds().size(), 2);
    QVERIFY(read->keyStore->checkPassword(QStringLiteral("secret words")));
    QString error;
    QVERIFY2(read->keyStore->decryptAll(&error, Encrypted), qPrintable(error));
}

void TestFileHandler::markedTextIsNeverWrittenInClear_data()
{
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<bool>("orphanId");
    QTest::addColumn<QString>("reason"); // %1: the reason the cryptography gives for the key
    QTest::newRow("no key set") << QString() << false
                                << "the document has no key set to encrypt its marked text";
    QTest::newRow("damaged public key")
        << QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n") << false
        << "a marked passage could not be encrypted: %1";
    // Marked text that carries the id of an item no longer in the store.
    QTest::newRow("marked text under an id without an item")
        << keySet().publicKey << true
        << "a marked passage could not be encrypted: marked text refers to a passage the document no longer "
           "holds";
}

void TestFileHandler::markedTextIsNeverWrittenInClear()
{
    QFETCH(QString, publicKey);
    QFETCH(bool, orphanId);
    QFETCH(QString, reason);
    if (reason.contains(QLatin1String("%1"))) {
        Crypto crypto;
        std::shared_ptr<const PublicKeyHandle> opened;
        QVERIFY(!crypto.openPublicKey(publicKey, opened));
        QVERIFY(!crypto.error.isEmpty());
        reason = reason.arg(crypto.error);
    }
    const QString target = path();
    QVERIFY(saveOldContent(target));
    const QByteArray oldBytes = fileBytes(target);

    auto document = newDocument();
    document->keyStore->publicKey = publicKey;
    QTextCursor cursor(document->textDocument);
    QTextCharFormat first = marked();
    if (orphanId)
        first.setProperty(EncryptItemIdProperty, 42);
    cursor.insertText(QStringLiteral("first passage"), first);
    cursor.insertText(QStringLiteral(" plain "), plain());
    cursor.insertText(QStringLiteral("second passage"), marked());
    QVERIFY(!save(document.get(), target));
    QCOMPARE(boxes->texts(), QStringList {writeError.arg(target) + QStringLiteral("\n\nError: ") + reason});
    QCOMPARE(fileBytes(target), oldBytes);
    QCOMPARE(folderEntries(dir->path()), QStringList {QStringLiteral("doc.vmr")});
    QVERIFY(document->keyStore->items.isEmpty());
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("first passage plain second passage"));
}

// The save encrypts in a copy even when nothing is marked: a placeholder longer than its item (a
// damaged file) leaves a remainder that the pass encrypts, and that must not happen to the text
// the user edits.
void TestFileHandler::savingNeverChangesTheEditedText()
{
    auto document = newDocument();
    KeyStore *store = document->keyStore;
    keySet().installIn(store);
    EncryptItem *item = store->addItem(QStringLiteral("abc"), 3);
    QVERIFY(store->encryptItem(item, false));
    QTextCharFormat format;
    item->placeholderFormat(format);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("before "), plain());
    cursor.insertText(QStringLiteral("******"), format);
    cursor.insertText(QStringLiteral(" after"), plain());
    const QString html = document->textDocument->toHtml();
    const QList<int> ids = store->itemIds();

    (void)save(document.get(), path());
    QCOMPARE(document->textDocument->toHtml(), html);
    QCOMPARE(store->itemIds(), ids);
}

void TestFileHandler::decryptedItemBehindAPlaceholderStaysInTheStore()
{
    // Decrypted while its placeholder was out of the text, which undo then brought back: the
    // item holds HTML behind a placeholder of the edited text.
    auto document = documentWithPassages();
    KeyStore *store = document->keyStore;
    QVERIFY(store->checkPassword(QStringLiteral("secret words")));
    QString error;
    QVERIFY2(store->decryptAll(&error, Encrypted), qPrintable(error));
    store->clearPassword();
    QCOMPARE(store->findItem(1)->state, int(Marked));

    QVERIFY(save(document.get(), path()));
    QCOMPARE(store->itemIds(), QList<int> {1});
    QCOMPARE(store->findItem(1)->saveState, 0);
    QVERIFY(!fileBytes(path()).contains("encrypted in the editor"));

    auto read = load(path());
    QVERIFY(read);
    QVERIFY(read->keyStore->checkPassword(QStringLiteral("secret words")));
    QVERIFY2(read->keyStore->decryptAll(&error, Encrypted), qPrintable(error));
    QVERIFY(read->keyStore->findItem(1)->data.contains(QStringLiteral("encrypted in the editor")));
}

void TestFileHandler::temporaryFileIsPrivateAndBesideTheTarget()
{
    auto document = documentWithPassages();
    QStringList seenEntries;
    mode_t tempMode = 0;
    FaultAt watch(SaveStep::Write, 0); // never fails; looks at the folder while rows are written
    watch.onStep = [&] {
        if (!seenEntries.isEmpty())
            return;
        seenEntries = folderEntries(dir->path());
        if (!seenEntries.isEmpty())
            tempMode = modeOf(dir->filePath(seenEntries.first()));
    };
    QVERIFY(save(document.get(), path()));
    QCOMPARE(seenEntries.size(), 1);
    QVERIFY2(seenEntries.first().startsWith(QStringLiteral(".doc.vmr.")), qPrintable(seenEntries.first()));
    QCOMPARE(tempMode & 07777, mode_t(0600));
    QCOMPARE(folderEntries(dir->path()), QStringList {QStringLiteral("doc.vmr")});
}

void TestFileHandler::replacedFileKeepsItsPermissions()
{
    const QString target = path();
    auto document = documentWithPassages();
    QVERIFY(save(document.get(), target));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(save(document.get(), target));
    QCOMPARE(modeOf(target) & 07777, mode_t(0640));
}

void TestFileHandler::protectedTargetIsNotReplaced_data()
{
    QTest::addColumn<int>("mode");
    // Refused for root too, whom access(2) lets write anything.
    QTest::newRow("read-only for all") << 0444;
    QTest::newRow("no permissions at all") << 0;
}

void TestFileHandler::protectedTargetIsNotReplaced()
{
    QFETCH(int, mode);
    const QString target = path();
    QVERIFY(saveOldContent(target));
    const QByteArray oldBytes = fileBytes(target);
    QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);

    auto document = documentWithPassages();
    QVERIFY(!save(document.get(), target));
    QCOMPARE(boxes->texts(), QStringList {writeError.arg(target) + detail(EACCES)});
    QCOMPARE(fileBytes(target), oldBytes);
    QCOMPARE(modeOf(target) & 07777, mode_t(mode));
    QCOMPARE(folderEntries(dir->path()), QStringList {QStringLiteral("doc.vmr")});
    QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
}

void TestFileHandler::unwritableFolderGivesTheWritingError_data()
{
    QTest::addColumn<QString>("folder"); // inside the test folder
    QTest::addColumn<int>("error");
    QTest::newRow("folder missing") << "missing" << ENOENT;
    QTest::newRow("folder is a file") << "file" << ENOTDIR;
    QTest::newRow("folder not writable") << "locked" << EACCES;
}

void TestFileHandler::unwritableFolderGivesTheWritingError()
{
    QFETCH(QString, folder);
    QFETCH(int, error);
    if (error == EACCES && ::geteuid() == 0)
        QSKIP("root writes into any folder");
    {
        QFile file(path(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
    QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555) == 0);

    const QString target = path(folder + QStringLiteral("/doc.vmr"));
    auto document = documentWithPassages();
    QVERIFY(!save(document.get(), target));
    QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
    QCOMPARE(boxes->texts(), QStringList {writeError.arg(target) + detail(error)});
    QCOMPARE(folderEntries(dir->path()), (QStringList {QStringLiteral("file"), QStringLiteral("locked")}));
}

// The save keeps to the cap that reading puts on any single value, so that it never replaces a
// file with one that could not be opened again.
void TestFileHandler::valueOverTheCapIsNotWritten_data()
{
    QTest::addColumn<bool>("keySet");
    QTest::newRow("a row of text (the writer's)") << false;
    QTest::newRow("the key set (the key store's)") << true;
}

void TestFileHandler::valueOverTheCapIsNotWritten()
{
    QFETCH(bool, keySet);
    const QString target = path();
    auto document = newDocument();
    if (keySet)
        fixture::keySet().installIn(document->keyStore); // its public key alone is longer than the cap
    QTextCursor(document->textDocument)
        .insertText(keySet ? QStringLiteral("x") : QString(500, QLatin1Char('x')));
    FileSaver saver(target);
    saver.valueLengthLimit = 400; // room for the statements and the public key, not the private key
    QVERIFY(!saver.saveDocument(document.get()));
    // The database's own reason follows the headline.
    QCOMPARE(boxes->texts().size(), 1);
    const QString headline = writeError.arg(target) + QStringLiteral("\n\nError: ");
    QVERIFY2(boxes->texts().constFirst().startsWith(headline), qPrintable(boxes->texts().constFirst()));
    QVERIFY(boxes->texts().constFirst().size() > headline.size());
    QCOMPARE(folderEntries(dir->path()), QStringList());
}

void TestFileHandler::newFileFollowsTheUmask()
{
    const mode_t previous = ::umask(027);
    auto document = documentWithPassages();
    const bool saved = save(document.get(), path());
    ::umask(previous);
    QVERIFY(saved);
    QCOMPARE(modeOf(path()) & 07777, mode_t(0640));
}

void TestFileHandler::savingThroughALinkKeepsTheLink()
{
    QTemporaryDir other;
    const QString real = other.filePath(QStringLiteral("real.vmr"));
    auto document = documentWithPassages();
    QVERIFY(save(document.get(), real));
    const QString link = path(QStringLiteral("link.vmr"));
    QVERIFY(QFile::link(real, link));
    QTextCursor(document->textDocument).insertText(QStringLiteral("new start "));
    QVERIFY(save(document.get(), link));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(folderEntries(dir->path()), QStringList {QStringLiteral("link.vmr")});
    QCOMPARE(folderEntries(other.path()), QStringList {QStringLiteral("real.vmr")});
    auto read = load(real);
    QVERIFY(read);
    QVERIFY(read->textDocument->toPlainText().startsWith(QStringLiteral("new start ")));
}

void TestFileHandler::unsupportedSuffixSavesNothing()
{
    auto document = documentWithPassages();
    const QString target = path(QStringLiteral("doc.txt"));
    QVERIFY(!save(document.get(), target));
    QCOMPARE(boxes->texts(),
             QStringList {QStringLiteral("The specified file format is not supported:\n %1").arg(target)});
    QCOMPARE(folderEntries(dir->path()), QStringList());
    QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
    QCOMPARE(document->keyStore->findItem(1)->saveState, 0);
}

void TestFileHandler::openingReportsMissingAndForeignFiles()
{
    const QString missing = path(QStringLiteral("missing.vmr"));
    QVERIFY(!load(missing));
    const QString text = path(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
    }
    QVERIFY(!load(text));
    QCOMPARE(boxes->titles(), (QStringList {QStringLiteral("Error"), QStringLiteral("Error")}));
    QCOMPARE(boxes->texts(),
             (QStringList {QStringLiteral("File could not be found: %1").arg(missing),
                           QStringLiteral("File type not recognised:\n %1").arg(text)}));
    for (const MessageRequest &box : boxes->boxes()) {
        QCOMPARE(box.icon, MessageIcon::Warning);
        QCOMPARE(box.buttons, int(MessageButton::Ok));
    }
}

void TestFileHandler::suffixIsCaseInsensitiveAndOptional()
{
    auto document = documentWithPassages();
    for (const QString &name : {QStringLiteral("upper.VMR"), QStringLiteral("plain")}) {
        QVERIFY(save(document.get(), path(name)));
        auto read = load(path(name));
        QVERIFY(read);
        QCOMPARE(read->keyStore->itemIds().size(), 2);
    }
    QVERIFY(boxes->boxes().isEmpty());
}

void TestFileHandler::connectionIsClosedAfterEachSaveAndLoad()
{
    auto document = documentWithPassages();
    QVERIFY(save(document.get(), path()));
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    QVERIFY(load(path()));
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
}

void TestFileHandler::exampleDocumentOpensAndDecrypts()
{
    auto document = newDocument();
    FileOpener opener {QString()};
    QVERIFY(opener.path.endsWith(QStringLiteral(".vmr")));
    QVERIFY(QFile::exists(opener.path));
    QVERIFY(opener.loadDocument(document.get()));
    QVERIFY(boxes->boxes().isEmpty());
    QFile::setPermissions(opener.path, QFile::permissions(opener.path) | QFile::WriteOwner);
    QVERIFY(QFile::remove(opener.path));

    KeyStore *store = document->keyStore;
    QCOMPARE(store->itemIds().size(), 2);
    QVERIFY(store->hasEncryptedItems());
    QVERIFY(document->textDocument->toPlainText().contains(
        QStringLiteral("password of this example is velmora")));
    QVERIFY(store->checkPassword(QStringLiteral("velmora")));
    QString error;
    QVERIFY2(store->decryptAll(&error, Encrypted), qPrintable(error));
    for (const int id : store->itemIds())
        QCOMPARE(store->findItem(id)->state, int(Marked));
}

namespace {

// Each paragraph's text, marked "- " when it begins a list and "| " when it continues one.
QString outline(QTextDocument *document)
{
    QStringList out;
    const QTextList *previous = nullptr;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        out << (list ? (list == previous ? QStringLiteral("| ") : QStringLiteral("- ")) : QString())
                + block.text();
        previous = list;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

// A word marked inside an item of the example's list comes back inside that item, both after
// File > Encrypt and through a saved file.
void TestFileHandler::markedWordInAListItemStaysInItsItem()
{
    const QString password = QStringLiteral("velmora");
    auto document = newDocument();
    {
        FileOpener opener {QString()};
        QVERIFY(opener.loadDocument(document.get()));
        QFile::setPermissions(opener.path, QFile::permissions(opener.path) | QFile::WriteOwner);
        QFile::remove(opener.path);
    }
    QVERIFY(decryptWithPassword(document.get(), password));
    QTextDocument *text = document->textDocument;
    const QTextBlock item = text->find(QStringLiteral("its own keys")).block();
    QVERIFY(item.textList());
    const int word = item.position() + item.text().indexOf(QStringLiteral("own"));
    QTextCursor cursor(text);
    TextRun::paintBackground(cursor, EncryptMark(true).backgroundColour(false), word, word + 3);
    const QString expected = outline(text);
    QVERIFY(expected.contains(QStringLiteral("- Each document has its own keys")));

    QVERIFY(save(document.get(), path()));
    auto read = load(path());
    QVERIFY(read);
    QVERIFY(decryptWithPassword(read.get(), password));
    QCOMPARE(outline(read->textDocument), expected);

    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    QVERIFY(!text->toPlainText().contains(QStringLiteral("its own keys")));
    QVERIFY(decryptWithPassword(document.get(), password));
    QCOMPARE(outline(text), expected);
}

namespace {

// Paragraphs, two lists, an existing placeholder (item 1) and marked passages within a paragraph,
// within a list item, over two formats, and across paragraphs, an empty one and list items.
std::unique_ptr<Document> documentWithPassagesEverywhere()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCharFormat bold = plain();
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat markedBold = marked();
    markedBold.setFontWeight(QFont::Bold);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("Title "), bold);
    cursor.insertText(QStringLiteral("kept safe"), marked());
    encryptInEditor(document.get());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" and "), plain());
    cursor.insertText(QStringLiteral("bold"), markedBold);
    cursor.insertText(QStringLiteral(" mixed"), marked());
    cursor.insertText(QStringLiteral(" end."), plain());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("across "), plain());
    cursor.insertText(QStringLiteral("the end"), marked());
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("and on"), marked());
    cursor.insertText(QStringLiteral(" here"), plain());
    cursor.insertBlock();
    QTextListFormat decimal;
    decimal.setStyle(QTextListFormat::ListDecimal);
    cursor.createList(decimal);
    cursor.insertText(QStringLiteral("first "), plain());
    cursor.insertText(QStringLiteral("in item"), marked());
    cursor.insertText(QStringLiteral(" tail"), plain());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second "), plain());
    cursor.insertText(QStringLiteral("spanning"), marked());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("into third"), marked());
    cursor.insertText(QStringLiteral(" rest"), plain());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("fourth"), plain());
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("out "), plain());
    cursor.insertText(QStringLiteral("from here"), marked());
    cursor.insertBlock();
    QTextListFormat disc;
    disc.setStyle(QTextListFormat::ListDisc);
    cursor.createList(disc);
    cursor.insertText(QStringLiteral("into a list"), marked());
    cursor.insertText(QStringLiteral(" stays"), plain());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("next item"), plain());
    // From the very start of a paragraph into a list item: the item's format and list remain.
    cursor.insertBlock(centred, bold);
    cursor.insertText(QStringLiteral("whole start"), marked());
    cursor.insertBlock(QTextBlockFormat(), plain());
    cursor.createList(decimal);
    cursor.insertText(QStringLiteral("the head"), marked());
    cursor.insertText(QStringLiteral(" of item"), plain());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("item after"), plain());
    // Across a table, which goes with the passage.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("before "), plain());
    cursor.insertText(QStringLiteral("over the"), marked());
    cursor.insertTable(1, 2);
    cursor.insertText(QStringLiteral("cell"), plain());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("table"), marked());
    cursor.insertText(QStringLiteral(" after"), plain());
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("The end."), plain());
    return document;
}

// The rows of a file with format ids replaced by the formats' stored columns, which the two
// ways of writing number differently; the encrypted texts are random and left out.
QStringList rowsOf(const QString &path)
{
    RawFile file(path);
    const QString charColumns = QStringLiteral("c.font, c.size, c.weight, c.italic, c.underline");
    QStringList rows;
    rows << file.rows(QStringLiteral("SELECT * FROM Formats"));
    rows << file.rows(
        QStringLiteral("SELECT i.format, i.title, %1, i.top, i.right, i.bottom, i.left FROM FileInfo i "
                       "LEFT JOIN CharFormats c ON c.id = i.charFormat")
            .arg(charColumns));
    rows << file.rows(
        QStringLiteral("SELECT b.id, %1, f.top, f.right, f.bottom, f.left, f.indent, f.alignment, "
                       "b.listStyle, b.listIndent, b.listCount FROM Blocks b "
                       "LEFT JOIN CharFormats c ON c.id = b.charFormat "
                       "LEFT JOIN BlockFormats f ON f.id = b.blockFormat ORDER BY b.id")
            .arg(charColumns));
    rows << file.rows(
        QStringLiteral("SELECT r.id, r.blockId, CASE WHEN r.charFormat >= 1000 THEN r.charFormat END, "
                       "%1, r.text FROM Fragments r LEFT JOIN CharFormats c ON c.id = r.charFormat "
                       "ORDER BY r.id")
            .arg(charColumns));
    rows << file.rows(QStringLiteral("SELECT DISTINCT font, size, weight, italic, underline FROM CharFormats "
                                     "ORDER BY 1, 2, 3, 4, 5"));
    rows << file.rows(QStringLiteral("SELECT id, display FROM EncryptData ORDER BY id"));
    rows << file.rows(QStringLiteral("SELECT * FROM EncryptKeys"));
    return rows;
}

} // namespace

// The save writes each marked passage's placeholder in its place without copying the text; the
// file says what a copy with the passages encrypted into placeholders says.
void TestFileHandler::placeholdersWrittenInPlaceMatchAnEncryptedCopy()
{
    auto viaCopy = documentWithPassagesEverywhere();
    {
        std::unique_ptr<Document> copy(viaCopy->clone());
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(copy.get(), false));
        QVERIFY(save(copy.get(), path(QStringLiteral("copy.vmr"))));
    }

    auto document = documentWithPassagesEverywhere();
    const QString html = document->textDocument->toHtml();
    QVERIFY(save(document.get(), path()));
    QCOMPARE(document->textDocument->toHtml(), html);
    QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
    QCOMPARE(document->keyStore->findItem(1)->saveState, 0);

    const QStringList rows = rowsOf(path());
    QCOMPARE(rows, rowsOf(path(QStringLiteral("copy.vmr"))));
    // Each list lost an item to a passage: the first its third, the second its first; the third
    // list kept both items, its first standing for the paragraph joined to it.
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("\\|-4\\|1\\|3$"))).size(), 1);
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("\\|-4\\|1\\|2$"))).size(), 1);
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("\\|-1\\|1\\|1$"))).size(), 1);
    // Each secret holds a space or is long: the encrypted passages are stored as text in which a
    // word of four letters turns up now and then.
    const QByteArray bytes = fileBytes(path());
    for (const char *secret : {"kept safe", " mixed", "the end", "and on", "in item", "spanning", "into third",
                               "from here", "into a list", "whole start", "the head", "over the"})
        QVERIFY2(!bytes.contains(secret), secret);

    auto read = load(path());
    auto readCopy = load(path(QStringLiteral("copy.vmr")));
    QVERIFY(read && readCopy);
    QVERIFY(decryptWithPassword(read.get(), QStringLiteral("secret words")));
    QVERIFY(decryptWithPassword(readCopy.get(), QStringLiteral("secret words")));
    QCOMPARE(read->textDocument->toHtml(), readCopy->textDocument->toHtml());
    QVERIFY(decryptWithPassword(document.get(), QStringLiteral("secret words")));
    QCOMPARE(read->textDocument->toPlainText(), document->textDocument->toPlainText());
}

namespace {

// A document drawn from the seed: paragraphs that may be empty, belong to lists (several items,
// nested ones) or carry a block format of their own, and runs of plain, bold, marked and marked
// bold text, so that marked passages start and end anywhere, paragraph starts and breaks included;
// now and then a table, and a placeholder encrypted before the rest was written (at times with more
// asterisks than its item).
std::unique_ptr<Document> generatedDocument(quint32 seed)
{
    QRandomGenerator random(seed);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    const auto chance = [&random](int percent) { return int(random.bounded(100)) < percent; };
    const auto format = [&](bool isMarked) {
        QTextCharFormat result = isMarked ? marked() : plain();
        if (chance(30))
            result.setFontWeight(QFont::Bold);
        return result;
    };
    const auto word = [&random]() {
        static const char *const words[] = {"alpha", "beta ", " gamma", "d", "epsilon zeta", " "};
        return QString::fromLatin1(words[random.bounded(6)]);
    };
    if (chance(50)) {
        cursor.insertText(word(), plain());
        cursor.insertText(QStringLiteral("early"), marked());
        encryptInEditor(document.get());
        cursor.movePosition(QTextCursor::End);
        // A placeholder longer than its item: the rest of its asterisks are a passage of their own.
        if (chance(40))
            cursor.insertText(QStringLiteral("**"), cursor.charFormat());
    }
    const int paragraphs = 2 + int(random.bounded(10));
    for (int p = 0; p < paragraphs; ++p) {
        if (p > 0) {
            QTextBlockFormat blockFormat;
            if (chance(25))
                blockFormat.setAlignment(Qt::AlignRight);
            if (chance(20))
                blockFormat.setLeftMargin(random.bounded(30));
            // Only the list of the paragraph before is continued, unless a new list starts.
            const bool continueList = cursor.currentList() && chance(60);
            cursor.insertBlock(continueList ? cursor.blockFormat() : blockFormat, format(false));
            if (!continueList && chance(35)) {
                QTextListFormat list;
                list.setStyle(chance(50) ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
                list.setIndent(1 + int(random.bounded(2)));
                cursor.createList(list);
            } else if (continueList && chance(15)) {
                QTextListFormat nested;
                nested.setStyle(QTextListFormat::ListSquare);
                nested.setIndent(3);
                cursor.createList(nested);
            }
        }
        if (chance(8)) {
            cursor.insertTable(1, 2);
            cursor.insertText(word(), format(chance(50)));
            cursor.movePosition(QTextCursor::End);
        }
        const int runs = int(random.bounded(5)); // 0: an empty paragraph
        for (int r = 0; r < runs; ++r)
            cursor.insertText(word(), format(chance(45)));
    }
    return document;
}

} // namespace

void TestFileHandler::generatedDocumentsWrittenInPlaceMatchAnEncryptedCopy_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 40; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// However the passages lie among paragraphs, lists and formats, writing their placeholders in
// place gives the rows that a copy with the passages encrypted gives, and the same text back.
void TestFileHandler::generatedDocumentsWrittenInPlaceMatchAnEncryptedCopy()
{
    QFETCH(quint32, seed);
    {
        auto viaCopy = generatedDocument(seed);
        std::unique_ptr<Document> copy(viaCopy->clone());
        TextEncryptor encryptor;
        (void)encryptor.encryptMarked(copy.get(), false);
        QVERIFY(save(copy.get(), path(QStringLiteral("copy.vmr"))));
    }
    auto document = generatedDocument(seed);
    const QString html = document->textDocument->toHtml();
    const QList<int> items = document->keyStore->itemIds();
    QVERIFY(save(document.get(), path()));
    QVERIFY(boxes->boxes().isEmpty());
    QCOMPARE(document->textDocument->toHtml(), html);
    QCOMPARE(document->keyStore->itemIds(), items);
    QCOMPARE(rowsOf(path()), rowsOf(path(QStringLiteral("copy.vmr"))));

    auto read = load(path());
    auto readCopy = load(path(QStringLiteral("copy.vmr")));
    QVERIFY(read && readCopy);
    QVERIFY(decryptWithPassword(read.get(), QStringLiteral("secret words")));
    QVERIFY(decryptWithPassword(readCopy.get(), QStringLiteral("secret words")));
    QCOMPARE(read->textDocument->toHtml(), readCopy->textDocument->toHtml());
    QVERIFY(!read->keyStore->hasEncryptedItems());
}

namespace {

// A document from a sketch: one paragraph a line; leading '#' make a list item at that depth,
// which continues the list of its depth until a paragraph less deep; [ and ] mark text.
std::unique_ptr<Document> sketchedDocument(const QString &sketch)
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    QHash<int, QTextList *> lists;
    bool marking = false;
    const QStringList lines = sketch.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), plain());
        int depth = 0;
        while (depth < line.size() && line.at(depth) == QLatin1Char('#'))
            ++depth;
        line = line.mid(depth);
        // Back at a shallower depth, the deeper lists have ended, as in HTML.
        for (auto it = lists.begin(); it != lists.end();)
            it = it.key() > depth ? lists.erase(it) : std::next(it);
        if (depth == 0) {
            lists.clear();
        } else if (QTextList *list = lists.value(depth)) {
            list->add(cursor.block());
        } else {
            QTextListFormat format;
            format.setStyle(depth == 1 ? QTextListFormat::ListDecimal : QTextListFormat::ListLowerAlpha);
            format.setIndent(depth);
            lists.insert(depth, cursor.createList(format));
        }
        for (const QChar c : line) {
            if (c == QLatin1Char('[') || c == QLatin1Char(']'))
                marking = c == QLatin1Char('[');
            else
                cursor.insertText(QString(c), marking ? marked() : plain());
        }
    }
    return document;
}

// Each paragraph as it is drawn: its list's number for it, then its text.
QString numbered(QTextDocument *document)
{
    QStringList out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        out << (list ? list->itemText(block) + QLatin1Char(' ') : QString()) + block.text();
    }
    return out.join(QLatin1Char('|'));
}

} // namespace

void TestFileHandler::listsAroundAPassageKeepTheirNumbers_data()
{
    QTest::addColumn<QString>("sketch");
    QTest::newRow("from a paragraph into a list's first item") << "[secret\n#one]\n#two\n#three";
    QTest::newRow("two whole items") << "before\n#[one\n#two]\n#three";
    QTest::newRow("from one item into the next") << "before\n#on[e\n#tw]o\n#three";
    QTest::newRow("into the first item, an empty one after") << "[secret\n#one]\n#";
    QTest::newRow("a nested item and the outer item after it") << "#one\n##[inner\n#two]\n#three";
    QTest::newRow("out of a list into a paragraph") << "#one\n#[two\nafter]\n#again";
    QTest::newRow("a list of its own after another") << "#one\nplain\n#[two\n#three]";
    QTest::newRow("over a nested item into the next item") << "#o[ne\n##inner\n#tw]o\n#three";
    QTest::newRow("two nested items") << "#one\n##[a\n##b]\n#two";
    QTest::newRow("into deeper and deeper items") << "#a\n#[b\n##c\n###d]\n##e\n#f";
    QTest::newRow("into a list's first item, a nested one after it") << "[x\n#a]\n##b\n#c";
    QTest::newRow("out of one list, over a paragraph, into another") << "#one\n#tw[o\nplain\n#x]y\n#z";
    QTest::newRow("a whole list, another after it") << "[a\n#b\n#c\nd]\n#e";
}

// Items of a list that a passage cuts through come back into that list, so each is drawn with the
// number it had: after File > Encrypt and Decrypt, and through a saved file.
void TestFileHandler::listsAroundAPassageKeepTheirNumbers()
{
    QFETCH(QString, sketch);
    auto document = sketchedDocument(sketch);
    const QString expected = numbered(document->textDocument);
    {
        std::unique_ptr<Document> copy(document->clone());
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(copy.get(), false));
        QVERIFY(decryptWithPassword(copy.get(), QStringLiteral("secret words")));
        QCOMPARE(numbered(copy->textDocument), expected);
    }
    QVERIFY(save(document.get(), path()));
    auto read = load(path());
    QVERIFY(read);
    QVERIFY(decryptWithPassword(read.get(), QStringLiteral("secret words")));
    QCOMPARE(numbered(read->textDocument), expected);
}

void TestFileHandler::textOfAListItemLooksTheSameThroughAPassage_data()
{
    QTest::addColumn<QTextCharFormat>("item"); // the list item's own character format
    QTextCharFormat size;
    size.setFontPointSize(30);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat family;
    family.setFontFamilies({QStringLiteral("Monospace")});
    QTest::newRow("a size") << size;
    QTest::newRow("bold") << bold;
    QTest::newRow("italic") << italic;
    QTest::newRow("underlined") << underlined;
    QTest::newRow("a family") << family;
}

// A list item's own character format (which its marker is drawn in) never reaches the text in it
// that sets no such property itself: after File > Encrypt and Decrypt, and through a saved file.
void TestFileHandler::textOfAListItemLooksTheSameThroughAPassage()
{
    QFETCH(QTextCharFormat, item);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("before"), plain());
    cursor.insertBlock(QTextBlockFormat(), item);
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("secret"), DocumentBuilder::markedFormat());
    cursor.insertText(QStringLiteral(" tail"), QTextCharFormat());
    const QStringList expected = fontlook::characters(document->textDocument);
    {
        std::unique_ptr<Document> copy(document->clone());
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(copy.get(), false));
        QVERIFY(decryptWithPassword(copy.get(), QStringLiteral("secret words")));
        QCOMPARE(fontlook::characters(copy->textDocument), expected);
    }
    QVERIFY(save(document.get(), path()));
    auto read = load(path());
    QVERIFY(read);
    QVERIFY(decryptWithPassword(read.get(), QStringLiteral("secret words")));
    QCOMPARE(fontlook::characters(read->textDocument), expected);
}

QTEST_MAIN(TestFileHandler)
#include "tst_filehandler.moc"
