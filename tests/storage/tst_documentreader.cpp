// Reading document files, genuine and damaged: every damaged or hostile file is refused with the
// reading error and never crashes, hangs or grows without bound.

#include "documentformat.h"
#include "fileopener.h"
#include "filesaver.h"
#include "layoutbounds.h"
#include "messageboxrecorder.h"
#include "readerroad.h"
#include "storagefixture.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>

#include <sys/stat.h>

using namespace fixture;

namespace {

// Every refused file is expected to show this text with the file's path in %1. A row of
// damagedFilesAreRefused_data may add a reason, which is joined on after "\n\nError: ". The other
// tests compare against this text alone.
const QString readError = QStringLiteral("An error occurred while reading file:\n %1");
// wrongVersionShowsIncorrectFormatFirst expects this warning as the first of two boxes, ahead of
// the reading error. A damaged file never shows it.
const QString incorrectFormatText
    = QStringLiteral("The selected document was created by a more recent version of Velmora.\n\nPlease "
                     "update to the most recent "
                     "version, and try again.\n\nSelect \"Check for Updates\" from the Help menu.");

} // namespace

// Each slot runs against a fresh temporary folder and message-box recorder made by init. A file is
// first built or saved genuinely, then altered with raw SQL or raw bytes, then read through
// FileOpener. Each test checks both the load result and the exact boxes recorded.
class TestDocumentReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void marginsAndIndentsAreReadIntoBounds_data();
    void marginsAndIndentsAreReadIntoBounds();
    void paragraphsOfManyRunsAreRead_data();
    void paragraphsOfManyRunsAreRead();
    void storedSizesReadWithinTheBound_data();
    void storedSizesReadWithinTheBound();
    void wordsOfAnyLengthAreRead_data();
    void wordsOfAnyLengthAreRead();
    void wrongVersionShowsIncorrectFormatFirst_data();
    void wrongVersionShowsIncorrectFormatFirst();
    void brokenBytesAreRefused_data();
    void brokenBytesAreRefused();
    void laterLayoutsAreRead_data();
    void laterLayoutsAreRead();
    void fragmentCodesAreReadByKind();
    void fragmentsAreReadInIdOrderWithinTheirBlock();
    void longestPlaceholderIsAccepted();
    void listCountsGiveTheFollowingBlocks_data();
    void listCountsGiveTheFollowingBlocks();
    void splitPlaceholderRowsReadAsOne();
    void overflowChainThatLoopsIsRefused();
    void valueOverTheCapIsRefused_data();
    void valueOverTheCapIsRefused();
    void readingLeavesNoFileBehind_data();
    void readingLeavesNoFileBehind();
    void anyFileNameIsRead_data();
    void anyFileNameIsRead();
    void aPipeIsNotOpened();

private:
    // A genuine file: "alpha " + an encrypted "secret" + " omega", then a block "beta".
    QString genuineFile();
    // A file made from scratch with the given Blocks rows (id, listStyle, listCount) and no text.
    QString fileWithBlocks(const QList<QList<int>> &blocks);
    // Loads path into a new document and returns loadDocument's result. When out is given, the
    // document is handed back even if loading failed, so a caller can inspect what was read.
    bool read(const QString &path, std::unique_ptr<Document> *out = nullptr);

    // Made again by init for every test function. Several tests compare the folder's entries and
    // expect only their own file in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Collects the titles, texts and icons of every message box raised while reading. Tests
    // compare these lists exactly, so an extra or missing box fails the test.
    std::unique_ptr<MessageBoxRecorder> boxes;
    // Numbers the files made within one test, since genuineFile and fileWithBlocks may each run
    // more than once. For example, the first genuineFile call after init makes file1.vmr.
    int files = 0;
};

void TestDocumentReader::init()
{
    // A new folder and recorder for each test function, so no file or box from an earlier test is
    // seen.
    dir = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<MessageBoxRecorder>();
}

void TestDocumentReader::cleanup()
{
    // The recorder goes first, then the folder and every file in it.
    boxes.reset();
    dir.reset();
}

QString TestDocumentReader::genuineFile()
{
    // With the key set installed, the text given the marked() format is saved as an encrypted
    // passage. It reads back as a six-asterisk placeholder: "alpha ****** omega\nbeta".
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("alpha "), plain());
    cursor.insertText(QStringLiteral("secret"), marked());
    cursor.insertText(QStringLiteral(" omega"), plain());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("beta"), plain());
    // The counter is pre-incremented, so names start at file1.vmr and never repeat within a test.
    const QString path = dir->filePath(QStringLiteral("file%1.vmr").arg(++files));
    FileSaver saver(path);
    // An empty path signals a failed save. damagedFilesAreRefused checks for it before altering
    // the file.
    if (!saver.saveDocument(document.get()))
        return QString();
    return path;
}

QString TestDocumentReader::fileWithBlocks(const QList<QList<int>> &blocks)
{
    const QString path = dir->filePath(QStringLiteral("blocks%1.vmr").arg(++files));
    RawFile file(path);
    // Relies on the table enum running contiguously from FormatsTable to EncryptDataTable, so each
    // table in between is created from its statement.
    for (int table = FormatsTable; table <= EncryptDataTable; ++table)
        file.exec(QString::fromLatin1(createStatements[table]));
    // One row each in Formats, FileInfo and EncryptKeys. A file lacking any of these is refused,
    // as damagedFilesAreRefused shows, so even a file of bare blocks needs them.
    file.exec(QStringLiteral("INSERT INTO Formats VALUES ('1.2', '1.2', 255, 0, 0)"));
    file.exec(QStringLiteral("INSERT INTO FileInfo VALUES ('1.2', 'T', 0, 0, 0, 0, 0)"));
    file.exec(QStringLiteral("INSERT INTO EncryptKeys VALUES ('1.2', '', '', '', '')"));
    int fragment = 0;
    for (const QList<int> &block : blocks) {
        // Columns follow Blocks' order: id, charFormat, blockFormat, listStyle, listIndent,
        // listCount. Both formats are -1 and listIndent is 1, so only listStyle and listCount
        // vary.
        file.exec(QStringLiteral("INSERT INTO Blocks VALUES (%1, -1, -1, %2, 1, %3)")
                      .arg(block.at(0))
                      .arg(block.at(1))
                      .arg(block.at(2)));
        // One text row per block, numbered from 0 across all blocks. For blocks {{0,..},{1,..}}
        // the rows are (0, -1, 0, 'b0') and (1, -1, 1, 'b1').
        file.exec(QStringLiteral("INSERT INTO Fragments VALUES (%1, -1, %2, 'b%2')")
                      .arg(fragment++)
                      .arg(block.at(0)));
    }
    return path;
}

bool TestDocumentReader::read(const QString &path, std::unique_ptr<Document> *out)
{
    auto document = newDocument();
    FileOpener opener(path);
    const bool ok = opener.loadDocument(document.get());
    if (out)
        *out = std::move(document);
    return ok;
}

namespace {

// Statements that make the table anew with its old rows in the stored columns, then add a virtual
// generated column (added after the rows: an insert would compute it).
QStringList recreated(const char *table, const char *storedColumns, const char *generated)
{
    // The old rows are copied out to Old, which stays in the file. The table is then made again
    // with only the stored columns and refilled. Adding the generated column last means its value
    // is computed only when a row is read.
    const QString name = QString::fromLatin1(table);
    return {QStringLiteral("CREATE TABLE Old AS SELECT * FROM %1").arg(name),
            QStringLiteral("DROP TABLE %1").arg(name),
            QStringLiteral("CREATE TABLE %1 (%2)").arg(name, QString::fromLatin1(storedColumns)),
            QStringLiteral("INSERT INTO %1 SELECT * FROM Old").arg(name),
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(name, QString::fromLatin1(generated))};
}

// A later layout that gives every character format a text colour through selStrings 8.
QStringList colourRow(const QString &colour)
{
    // Sets selStrings to 8 and gives every CharFormats row the colour passed in. Callers pass
    // numbers at or just beyond the 32-bit edges. 4278190335 and -16776961 both read as blue,
    // while 4294967296 (2^32) and -2147483649 (one below -2^31) are refused.
    return {"ALTER TABLE CharFormats ADD COLUMN extraData INTEGER",
            "ALTER TABLE CharFormats ADD COLUMN colour INTEGER",
            QStringLiteral("UPDATE CharFormats SET extraData = 1, colour = %1").arg(colour),
            "CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
            "INSERT INTO SelStringsEx VALUES (' , colour ', '')", "UPDATE Formats SET selStrings = 8"};
}

} // namespace

void TestDocumentReader::damagedFilesAreRefused_data()
{
    QTest::addColumn<QStringList>("statements");
    // Every row below leaves this empty, so each expects the bare reading error.
    QTest::addColumn<QString>("reason"); // the detail that follows the reading message, if any

    const auto row
        = [](const char *name, const QStringList &sql) { QTest::newRow(name) << sql << QString(); };
    row("no Formats row", {"DELETE FROM Formats"});
    row("no FileInfo row", {"DELETE FROM FileInfo"});
    row("no EncryptKeys row", {"DELETE FROM EncryptKeys"});
    row("no Fragments table", {"DROP TABLE Fragments"});
    // Item 7 has stored data, but no Fragments row uses its code.
    row("EncryptData row without placeholder", {"INSERT INTO EncryptData VALUES (7, 3, 'abc')"});
    row("EncryptData display 0", {"UPDATE EncryptData SET display = 0"});
    row("EncryptData id 0", {"UPDATE EncryptData SET id = 0"});
    row("EncryptData empty data", {"UPDATE EncryptData SET data = ''"});
    row("EncryptData display too long", {"UPDATE EncryptData SET display = 1000001"});
    row("EncryptData display not a number", {"UPDATE EncryptData SET display = 'six'"});
    // A passage's stored length must be its placeholder's: decrypting would leave stray asterisks,
    // or put back a passage that no save could write again.
    row("EncryptData display shorter than its placeholder", {"UPDATE EncryptData SET display = 5"});
    // The genuine placeholder is six characters, so 5 and 9 each miss it by some margin.
    row("EncryptData display longer than its placeholder", {"UPDATE EncryptData SET display = 9"});
    row("placeholder without its EncryptData row", {"DELETE FROM EncryptData"});
    // A second passage of four characters, made from the first, then the two rows exchanged.
    row("passages exchanged between items",
        {"INSERT INTO Fragments VALUES (10, 2000, 1, '4')",
         "INSERT INTO EncryptData SELECT 2, 4, data FROM EncryptData WHERE id = 1",
         "UPDATE EncryptData SET id = id + 10", "UPDATE EncryptData SET id = 13 - id"});
    // The table is made again without a key, so inserting Old twice leaves two rows with the same
    // id.
    row("EncryptData row twice for one placeholder",
        {"CREATE TABLE Old AS SELECT * FROM EncryptData", "DROP TABLE EncryptData",
         "CREATE TABLE EncryptData (id INTEGER, display INTEGER, data TEXT)",
         "INSERT INTO EncryptData SELECT * FROM Old", "INSERT INTO EncryptData SELECT * FROM Old"});
    // A placeholder row's text is its character count. Zero, negative and non-numeric counts are
    // all refused.
    row("placeholder display 0", {"UPDATE Fragments SET text = '0' WHERE charFormat = 1000"});
    row("placeholder display negative", {"UPDATE Fragments SET text = '-5' WHERE charFormat = 1000"});
    row("placeholder display not a number", {"UPDATE Fragments SET text = 'six' WHERE charFormat = 1000"});
    // One over the 1000000 that longestPlaceholderIsAccepted reads.
    row("placeholder display over the run limit",
        {"UPDATE Fragments SET text = '1000001' WHERE charFormat = 1000"});
    row("placeholder display beyond 64 bits",
        {"UPDATE Fragments SET text = '99999999999999999999999' WHERE charFormat = 1000"});
    // The rows here give item n the code n × 1000: 1000 for item 1, 2000 for item 2, 2000001000
    // for item 2000001. So 1500 and 1002 name no item.
    row("code neither format nor placeholder",
        {"UPDATE Fragments SET charFormat = 1500 WHERE charFormat = 1000"});
    row("code 1002", {"UPDATE Fragments SET charFormat = 1002 WHERE charFormat = 1000"});
    // The code and the EncryptData id agree, so only the id's size is refused.
    row("placeholder id over the limit",
        {"UPDATE Fragments SET charFormat = 2000001000 WHERE charFormat = 1000",
         "UPDATE EncryptData SET id = 2000001"});
    row("placeholder id beyond 32 bits",
        {"UPDATE Fragments SET charFormat = 5000000000000 WHERE charFormat = 1000"});
    row("code not a number", {"UPDATE Fragments SET charFormat = 'abc' WHERE id = 0"});
    // Id 10 comes after "beta" (id 3) in block 1, so item 1's placeholder appears in a second
    // block.
    row("placeholder twice", {"INSERT INTO Fragments VALUES (10, 1000, 1, '6')"});
    // The genuine rows renumbered 0, 10, 20 (block 0) and 30 (block 1), to make room between them.
    const QString spread = QStringLiteral("UPDATE Fragments SET id = id * 10");
    // Row 25 follows " omega" (20), so the placeholder reappears after other text in block 0.
    row("placeholder again after text in its block",
        {spread, "INSERT INTO Fragments VALUES (25, 1000, 0, '6')"});
    // With " omega" deleted, row 25 sits at the start of block 1, right after block 0's
    // placeholder ends.
    row("placeholder again at the start of the next block",
        {spread, "DELETE FROM Fragments WHERE id = 20", "INSERT INTO Fragments VALUES (25, 1000, 1, '6')"});
    // Row 15 lies between the placeholder (10) and " omega" (20) but claims 7 characters.
    // splitPlaceholderRowsReadAsOne accepts the same position when the display is 6.
    row("placeholder split with another display", {spread, "INSERT INTO Fragments VALUES (15, 1000, 0, '7')"});
    row("colour beyond 32 bits", colourRow(QStringLiteral("4294967296")));
    row("colour below 32 bits", colourRow(QStringLiteral("-2147483649")));
    // A generated column is computed while it is read; each of these is refused before any
    // value is computed, the heavy ones in no time.
    const char *fragments = "id INTEGER PRIMARY KEY, charFormat INTEGER, blockId INTEGER, stored TEXT";
    row("generated text, small", recreated("Fragments", fragments, "text TEXT AS (stored || '')"));
    // printf would build 999999999 characters for each row read. The row passes only because the
    // reader refuses the table before computing any value.
    row("generated text, a billion characters",
        recreated("Fragments", fragments, "text TEXT AS (substr(printf('%.*c', 999999999, 'x'), 1, 3)) VIRTUAL"));
    // A STORED column is computed when rows are written. It is refused just like a virtual one.
    row("generated column stored",
        {"CREATE TABLE Old AS SELECT * FROM CharFormats", "DROP TABLE CharFormats",
         "CREATE TABLE CharFormats (id INTEGER PRIMARY KEY, font TEXT, size INTEGER, weight INTEGER, italic "
         "INTEGER, underline INTEGER, more TEXT AS (font || font) STORED)",
         "INSERT INTO CharFormats (id, font, size, weight, italic, underline) SELECT * FROM Old"});
    // passEnc as a plain column is read in laterLayoutsAreRead. Here it is generated and refused,
    // even though the reader never selects it.
    row("generated column that is never selected",
        {"ALTER TABLE EncryptKeys ADD COLUMN passEnc TEXT AS (zeroblob(999999999)) VIRTUAL"});
    // SelStringsEx itself holds a generated column, whose text would be spliced into a select.
    row("generated column in SelStringsEx",
        {"CREATE TABLE SelStringsEx (fileInfo TEXT)", "INSERT INTO SelStringsEx VALUES ('')",
         "ALTER TABLE SelStringsEx ADD COLUMN charFormats TEXT AS (printf('%.*c', 999999999, ' '))",
         "ALTER TABLE FileInfo ADD COLUMN extraData INTEGER",
         "UPDATE Formats SET selStrings = 2"});
    row("margin beyond 32 bits", {"UPDATE FileInfo SET top = 5000000000"});
    row("indent beyond 32 bits", {"UPDATE BlockFormats SET indent = -5000000000"});
    // A real number far outside any integer range.
    row("size beyond 32 bits", {"UPDATE CharFormats SET size = 1e300"});
    row("block id beyond 32 bits", {"UPDATE Blocks SET id = 5000000000 WHERE id = 1"});
    row("list count beyond 32 bits", {"UPDATE Blocks SET listCount = 5000000000 WHERE id = 1"});
    row("selStrings beyond 32 bits", {"UPDATE Formats SET selStrings = 5000000000"});
    // selStrings names extra columns but no SelStringsEx table gives them.
    row("selStrings without SelStringsEx", {"UPDATE Formats SET selStrings = 8"});
    row("selStrings with empty SelStringsEx",
        {"CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)", "UPDATE Formats SET selStrings = 8"});
    // Doubles each quote for the SQL literal and writes the text into both SelStringsEx columns
    // with selStrings 2. The accepted form in laterLayoutsAreRead is ", more": a comma, then a
    // plain column name. Each tail below departs from that form.
    const auto tail = [&row](const char *name, const QString &text) {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        row(name,
            {"CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
             QStringLiteral("INSERT INTO SelStringsEx VALUES ('%1', '%1')").arg(quoted),
             "ALTER TABLE FileInfo ADD COLUMN extraData INTEGER", "UPDATE Formats SET selStrings = 2"});
    };
    tail("select tail with a statement", QStringLiteral(", 1 FROM FileInfo; DROP TABLE Blocks; --"));
    tail("select tail with a subselect", QStringLiteral(", (SELECT count(*) FROM EncryptData)"));
    tail("select tail with a function", QStringLiteral(", randomblob(1000000000)"));
    // "%2" would be a QString::arg marker if the tail reached an arg call.
    tail("select tail with markers", QStringLiteral(", a%2"));
    tail("select tail without comma", QStringLiteral(" title"));
    // The recursive CTE has no end condition, so the view yields rows forever. Reading must stop
    // rather than loop or keep growing.
    row("Blocks as an endless view",
        {"DROP TABLE Blocks",
         "CREATE VIEW Blocks AS WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c) SELECT x AS "
         "id, 0 AS "
         "charFormat, 0 AS blockFormat, 0 AS listStyle, 0 AS listIndent, 0 AS listCount FROM c"});
    // SQLite names are case-insensitive, so the view "fragments" takes the dropped table's place.
    row("Fragments as an endless view",
        {"DROP TABLE Fragments",
         "CREATE VIEW fragments AS WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c) SELECT x "
         "AS id, 0 "
         "AS charFormat, 0 AS blockId, 'x' AS text FROM c"});
    // Block rows must come in ascending id order. The table is made without a key, so the rows
    // keep the descending order given. Fragments stored in descending order are still read, as
    // fragmentsAreReadInIdOrderWithinTheirBlock shows.
    row("block ids descending",
        {"CREATE TABLE Old AS SELECT * FROM Blocks", "DROP TABLE Blocks",
         "CREATE TABLE Blocks (id INTEGER, charFormat INTEGER, blockFormat INTEGER, listStyle INTEGER, "
         "listIndent "
         "INTEGER, listCount INTEGER)",
         "INSERT INTO Blocks SELECT * FROM Old ORDER BY id DESC"});
    row("block id twice",
        {"CREATE TABLE Old AS SELECT * FROM Blocks", "DROP TABLE Blocks",
         "CREATE TABLE Blocks (id INTEGER, charFormat INTEGER, blockFormat INTEGER, listStyle INTEGER, "
         "listIndent "
         "INTEGER, listCount INTEGER)",
         "INSERT INTO Blocks SELECT * FROM Old", "INSERT INTO Blocks SELECT * FROM Old"});
}

void TestDocumentReader::damagedFilesAreRefused()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, reason);
    const QString path = genuineFile();
    QVERIFY(!path.isEmpty());
    {
        // The scope ends the RawFile before reading starts. Each statement must succeed, or the
        // row would test an unaltered file.
        RawFile file(path);
        for (const QString &sql : statements)
            QVERIFY(file.exec(sql));
    }
    // Exactly one box, titled "Error", with the reading text.
    QVERIFY(!read(path));
    QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
    QCOMPARE(boxes->texts(),
             QStringList {readError.arg(path)
                          + (reason.isEmpty() ? QString() : QStringLiteral("\n\nError: ") + reason)});
}

void TestDocumentReader::marginsAndIndentsAreReadIntoBounds_data()
{
    QTest::addColumn<QString>("statement");
    // Each block field is bounded to ±1000, and the indent to ±100. For example, 4000000 reads as
    // 1000, -4000000 as -1000, 100000 levels as 100, and a page margin of 2000000000 as 1000.
    QTest::addColumn<QString>(
        "expected"); // block: top right bottom left indent | page: top right bottom left
    QTest::newRow("paragraph spacing of 4,000,000 points")
        << "UPDATE BlockFormats SET top = 4000000, bottom = -4000000"
        << "1000 0 -1000 0 0 | 0 0 0 0";
    QTest::newRow("paragraph margins of 4,000,000 points aside")
        << "UPDATE BlockFormats SET left = -4000000, right = 4000000"
        << "0 1000 0 -1000 0 | 0 0 0 0";
    QTest::newRow("indent of 100,000 levels") << "UPDATE BlockFormats SET indent = 100000"
                                              << "0 0 0 0 100 | 0 0 0 0";
    QTest::newRow("negative indent") << "UPDATE BlockFormats SET indent = -100000"
                                     << "0 0 0 0 -100 | 0 0 0 0";
    QTest::newRow("page margins of 4,000,000 points")
        << "UPDATE FileInfo SET top = 4000000, right = -4000000, bottom = 4000000, left = 2000000000"
        << "0 0 0 0 0 | 1000 -1000 1000 1000";
    // Values at the bounds, and inside them like 999, are kept as stored.
    QTest::newRow("the largest values stay")
        << "UPDATE BlockFormats SET top = 1000, right = -1000, bottom = 999, left = 1000, indent = 100"
        << "1000 -1000 999 1000 100 | 0 0 0 0";
}

// Margins and indents far beyond any text are read into bounds; a few paragraphs spaced by
// millions of points once kept the layout from ever ending.
void TestDocumentReader::marginsAndIndentsAreReadIntoBounds()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    const QString path = genuineFile();
    {
        RawFile file(path);
        // Every margin and indent is zeroed first, so only the row's own statement leaves a
        // non-zero value.
        QVERIFY(file.exec(QStringLiteral("UPDATE BlockFormats SET top = 0, right = 0, bottom = 0, left = 0, "
                                         "indent = 0")));
        QVERIFY(file.exec(QStringLiteral("UPDATE FileInfo SET top = 0, right = 0, bottom = 0, left = 0")));
        QVERIFY(file.exec(statement));
        // Adds blocks 2 to 12, eleven rows, each reusing block 0's format. Eleven paragraphs carry
        // the extreme values that once kept the layout from ending.
        QVERIFY(file.exec(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM c WHERE x < 12) INSERT INTO Blocks "
            "SELECT x, -1, (SELECT blockFormat FROM Blocks WHERE id = 0), 0, 0, 0 FROM c")));
        // Gives each added block one row of text, with ids 102 to 112.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments SELECT 100 + id, -1, id, 'more' FROM Blocks "
                                         "WHERE id > 1")));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QVERIFY(boxes->boxes().isEmpty());
    const QTextBlockFormat block = document->textDocument->begin().blockFormat();
    const QTextFrameFormat page = document->textDocument->rootFrame()->frameFormat();
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 | %6 %7 %8 %9")
                 .arg(block.topMargin())
                 .arg(block.rightMargin())
                 .arg(block.bottomMargin())
                 .arg(block.leftMargin())
                 .arg(block.indent())
                 .arg(page.topMargin())
                 .arg(page.rightMargin())
                 .arg(page.bottomMargin())
                 .arg(page.leftMargin()),
             expected);
    // Laid out as the editor lays it out: the layout ends.
    document->textDocument->setTextWidth(600);
    QVERIFY(document->textDocument->size().height() > 0);
}

void TestDocumentReader::paragraphsOfManyRunsAreRead_data()
{
    QTest::addColumn<int>("runs");
    QTest::newRow("15,000") << 15000;
    QTest::newRow("20,000") << 20000;
}

// What showing a file costs is measured when the window opens it: the reader takes it whole.
void TestDocumentReader::paragraphsOfManyRunsAreRead()
{
    QFETCH(int, runs);
    const QString path = genuineFile();
    {
        RawFile file(path);
        // Removes "beta", so block 1 holds only the rows added next.
        QVERIFY(file.exec(QStringLiteral("DELETE FROM Fragments WHERE blockId = 1")));
        // Makes 2 × runs rows of "x ", whose format alternates every two rows: 0, 0, 1, 1, 0, …
        // Each pair merges into one 4-character fragment. For runs 15000, that gives 30000 rows,
        // 15000 fragments and 60000 characters.
        QVERIFY(file.exec(
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < "
                           "%1) INSERT INTO Fragments SELECT 100 + x, (x / 2) % 2, 1, 'x ' FROM c")
                .arg(2 * runs - 1)));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    int fragments = 0;
    const QTextBlock block = document->textDocument->lastBlock();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        ++fragments;
    QCOMPARE(fragments, runs);
    QCOMPARE(block.text().size(), 4 * runs);
    QVERIFY(boxes->texts().isEmpty());
}

void TestDocumentReader::storedSizesReadWithinTheBound_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("ordinary") << 12 << 12;
    // The bound itself is kept. Anything above it reads as the bound, for example 20000.
    QTest::newRow("the largest") << LayoutBounds::maxFontSize << LayoutBounds::maxFontSize;
    QTest::newRow("one more") << LayoutBounds::maxFontSize + 1 << LayoutBounds::maxFontSize;
    QTest::newRow("20,000") << 20000 << LayoutBounds::maxFontSize;
}

// A size beyond what a page shows reads as the bound, as a margin does: lines that tall would let a
// few hundred paragraphs reach the point where the toolkit's layout never ends.
void TestDocumentReader::storedSizesReadWithinTheBound()
{
    QFETCH(int, stored);
    QFETCH(int, read);
    const QString path = genuineFile();
    {
        RawFile file(path);
        QVERIFY(file.exec(QStringLiteral("UPDATE CharFormats SET size = %1").arg(stored)));
    }
    std::unique_ptr<Document> document;
    QVERIFY(this->read(path, &document));
    const QTextBlock block = document->textDocument->lastBlock();
    // The first fragment of the last block is "beta".
    QCOMPARE(block.begin().fragment().charFormat().fontPointSize(), qreal(read));
    // The document's default font is expected to carry the bounded size too.
    QCOMPARE(document->textDocument->defaultFont().pointSizeF(), qreal(read));
}

void TestDocumentReader::wordsOfAnyLengthAreRead_data()
{
    QTest::addColumn<QStringList>("rows"); // the texts of the second paragraph's rows, formats in turn
    QTest::addColumn<QString>("first"); // in place of "alpha " before the placeholder; empty: kept
    // One word of 100000 characters, cut into the row texts below.
    const QString token(100000, QLatin1Char('k'));
    // Files written before words were bounded, and files of keys and tokens.
    QTest::newRow("a token of 6,000 characters") << QStringList {token.left(6000)} << QString();
    // Formats alternate by row (i % 2). The two halves therefore stay two fragments of one
    // unbroken word of 100000.
    QTest::newRow("one of 100,000 over two rows") << QStringList {token.left(50000), token.left(50000)} << QString();
    // The 6000-character word replaces "alpha " and runs straight into the placeholder, with no
    // space before the first asterisk.
    QTest::newRow("a token glued to a placeholder") << QStringList {QStringLiteral("beta")} << token.left(6000);
    // A line feed in a row's text makes paragraphs of it, as the writer would have written them.
    QTest::newRow("a line feed in a row") << QStringList {QStringLiteral("a\n") + token} << QString();
}

// What showing a file costs is measured when the window opens it: the reader takes every word.
void TestDocumentReader::wordsOfAnyLengthAreRead()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, first);
    const QString path = genuineFile();
    {
        RawFile file(path);
        QVERIFY(file.exec(QStringLiteral("DELETE FROM Fragments WHERE blockId = 1")));
        // Rows get ids 100 and up in block 1, with format i % 2.
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (%1, %2, 1, '%3')")
                                  .arg(100 + i)
                                  .arg(i % 2)
                                  .arg(rows.at(i))));
        if (!first.isEmpty())
            QVERIFY(file.exec(QStringLiteral("UPDATE Fragments SET text = '%1' WHERE text = 'alpha '").arg(first)));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    // Plain text joins paragraphs with '\n'. A row containing a line feed still ends the document
    // with exactly the joined row texts.
    QVERIFY(document->textDocument->toPlainText().endsWith(QLatin1Char('\n') + rows.join(QString())));
    if (!first.isEmpty())
        QVERIFY(document->textDocument->toPlainText().startsWith(first + QLatin1Char('*')));
    QVERIFY(boxes->texts().isEmpty());
}

void TestDocumentReader::wrongVersionShowsIncorrectFormatFirst_data()
{
    QTest::addColumn<QString>("statement");
    // Each row alters one version field: encryptFormat to 1.1, textFormat to 1.20, or textFormat
    // to NULL.
    QTest::newRow("encryptFormat 1.1") << "UPDATE Formats SET encryptFormat = '1.1'";
    QTest::newRow("textFormat 1.20") << "UPDATE Formats SET textFormat = '1.20'";
    QTest::newRow("textFormat NULL") << "UPDATE Formats SET textFormat = NULL";
}

void TestDocumentReader::wrongVersionShowsIncorrectFormatFirst()
{
    QFETCH(QString, statement);
    const QString path = genuineFile();
    {
        RawFile file(path);
        QVERIFY(file.exec(statement));
    }
    QVERIFY(!read(path));
    // Two boxes, in this order: the format warning, then the reading error.
    QCOMPARE(boxes->titles(), (QStringList {QStringLiteral("Incorrect Format"), QStringLiteral("Error")}));
    QCOMPARE(boxes->texts(), (QStringList {incorrectFormatText, readError.arg(path)}));
    QCOMPARE(boxes->boxes().first().icon, MessageIcon::Warning);
}

void TestDocumentReader::brokenBytesAreRefused_data()
{
    // -2 is also special: the file is cut to half its length.
    QTest::addColumn<int>("keep"); // bytes kept from the start; -1: the schema page is overwritten
    QTest::addColumn<QByteArray>("replacement");
    // keep 0 replaces the whole file with the replacement bytes.
    QTest::newRow("not a database") << 0 << QByteArray("just some text, not a database\n");
    QTest::newRow("empty file") << 0 << QByteArray();
    // Keeps only the 100-byte SQLite file header.
    QTest::newRow("cut after the header") << 100 << QByteArray();
    QTest::newRow("cut in half") << -2 << QByteArray();
    // Overwrites the first page, which holds the schema, from just after the header.
    QTest::newRow("schema page overwritten") << -1 << QByteArray(3996, '\xff');
}

void TestDocumentReader::brokenBytesAreRefused()
{
    QFETCH(int, keep);
    QFETCH(QByteArray, replacement);
    const QString path = genuineFile();
    QByteArray bytes = fileBytes(path);
    if (keep == -1)
        bytes.replace(100, replacement.size(), replacement);
    else if (keep == -2)
        bytes.truncate(bytes.size() / 2);
    else
        bytes = bytes.left(keep) + replacement;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QVERIFY(!read(path));
    // Only the last box is checked, as other boxes may come before it. With no box at all, value()
    // returns an empty string and the comparison fails.
    QCOMPARE(boxes->texts().value(boxes->texts().size() - 1), readError.arg(path));
}

void TestDocumentReader::laterLayoutsAreRead_data()
{
    QTest::addColumn<QStringList>("statements");
    // An invalid colour means the first fragment must have no foreground set.
    QTest::addColumn<QColor>("colour"); // invalid: no text colour
    QTest::newRow("EncryptKeys with passEnc")
        << QStringList {"ALTER TABLE EncryptKeys ADD COLUMN passEnc TEXT"} << QColor();
    // selStrings 10 combined with a FileInfo extraData column and the colour column named in
    // SelStringsEx's second column. The stored colour reads as red.
    QTest::newRow("text colours through selStrings 10")
        << QStringList {"ALTER TABLE CharFormats ADD COLUMN extraData INTEGER",
                        "ALTER TABLE CharFormats ADD COLUMN colour INTEGER",
                        "UPDATE CharFormats SET extraData = 1, colour = 16711680",
                        "CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
                        "ALTER TABLE FileInfo ADD COLUMN extraData INTEGER",
                        "INSERT INTO SelStringsEx VALUES ('', ' , colour ')",
                        "UPDATE Formats SET selStrings = 10"}
        << QColor(Qt::red);
    QTest::newRow("colour as an unsigned 32-bit number") << colourRow(QStringLiteral("4278190335"))
                                                         << QColor(Qt::blue);
    QTest::newRow("colour as a signed 32-bit number") << colourRow(QStringLiteral("-16776961"))
                                                      << QColor(Qt::blue);
    // FileInfo gains two added columns, and SelStringsEx names ", more" for it. The file must
    // still read as genuine.
    QTest::newRow("FileInfo columns through selStrings 2")
        << QStringList {"ALTER TABLE FileInfo ADD COLUMN extraData INTEGER",
                        "ALTER TABLE FileInfo ADD COLUMN more INTEGER",
                        "UPDATE FileInfo SET extraData = 1, more = 2",
                        "CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
                        "INSERT INTO SelStringsEx VALUES (', more', NULL)",
                        "UPDATE Formats SET selStrings = 2"}
        << QColor();
    // Only our own tables are checked and read: the file's other tables may compute what they like.
    QTest::newRow("another table whose generated column breaks its constraint")
        << QStringList {"CREATE TABLE Other (a INTEGER, b TEXT AS (a) VIRTUAL NOT NULL)",
                        "INSERT INTO Other (a) VALUES (1)", "PRAGMA writable_schema=ON",
                        "UPDATE sqlite_master SET sql = 'CREATE TABLE Other (a INTEGER, b TEXT AS (NULL) "
                        "VIRTUAL NOT NULL)' WHERE name = 'Other'"}
        << QColor();
    QTest::newRow("Fragments extended through selStrings 32")
        << QStringList {"ALTER TABLE Fragments ADD COLUMN extraData INTEGER",
                        "CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
                        "INSERT INTO SelStringsEx VALUES ('', '')", "UPDATE Formats SET selStrings = 32"}
        << QColor();
}

void TestDocumentReader::laterLayoutsAreRead()
{
    QFETCH(QStringList, statements);
    QFETCH(QColor, colour);
    const QString path = genuineFile();
    {
        RawFile file(path);
        for (const QString &sql : statements)
            QVERIFY(file.exec(sql));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QVERIFY(boxes->boxes().isEmpty());
    // Whatever the added layout, text and keys read as in the genuine file.
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha ****** omega\nbeta"));
    QCOMPARE(document->keyStore->publicKey, keySet().publicKey);
    const QTextCharFormat first = document->textDocument->begin().begin().fragment().charFormat();
    // A foreground exists exactly when the row gives a colour.
    QCOMPARE(first.hasProperty(QTextFormat::ForegroundBrush), colour.isValid());
    if (colour.isValid())
        QCOMPARE(first.foreground().color(), colour);
}

void TestDocumentReader::fragmentCodesAreReadByKind()
{
    const QString path = genuineFile();
    {
        RawFile file(path);
        // Item 3's placeholder of twelve characters, with its stored data.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (20, 3000, 1, '12')")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO EncryptData VALUES (3, 12, 'stored text')")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (21, 1001, 1, '5')")));
        // -1 and 777 name no stored format. Both rows read as plain text and merge into one
        // fragment without a weight.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (22, -1, 1, '<none>')")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (23, 777, 1, '<missing>')")));
        // Rows of a block that has no Blocks row are never read.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (24, 0, 9, 'lost')")));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->textDocument->toPlainText(),
             QStringLiteral("alpha ****** omega\nbeta************<none><missing>"));
    // The item is read as encrypted with its stored display and data.
    const EncryptItem *item = document->keyStore->findItem(3);
    QVERIFY(item);
    QCOMPARE(item->display, 12);
    QCOMPARE(item->state, int(Encrypted));
    QCOMPARE(item->data, QStringLiteral("stored text"));
    // The last block reads "beta", then item 3's placeholder, then the merged plain text.
    QTextBlock::iterator it = document->textDocument->lastBlock().begin();
    ++it;
    QCOMPARE(it.fragment().charFormat().intProperty(EncryptItemIdProperty), 3);
    ++it;
    QCOMPARE(it.fragment().text(), QStringLiteral("<none><missing>"));
    QVERIFY(!it.fragment().charFormat().hasProperty(QTextFormat::FontWeight));
}

void TestDocumentReader::fragmentsAreReadInIdOrderWithinTheirBlock()
{
    const QString path = genuineFile();
    {
        RawFile file(path);
        // Fragments is made again without a key, and its rows are inserted in descending id order.
        // The reader must still put each block's text back in id order.
        QVERIFY(file.exec(QStringLiteral("CREATE TABLE Old AS SELECT * FROM Fragments")));
        QVERIFY(file.exec(QStringLiteral("DROP TABLE Fragments")));
        QVERIFY(file.exec(
            QStringLiteral("CREATE TABLE Fragments (id INTEGER, charFormat INTEGER, blockId INTEGER, "
                           "text TEXT)")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments SELECT * FROM Old ORDER BY id DESC")));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha ****** omega\nbeta"));
}

void TestDocumentReader::longestPlaceholderIsAccepted()
{
    const QString path = genuineFile();
    {
        RawFile file(path);
        // The largest accepted display, with the item row agreeing.
        QVERIFY(file.exec(QStringLiteral("UPDATE Fragments SET text = '1000000' WHERE charFormat = 1000")));
        QVERIFY(file.exec(QStringLiteral("UPDATE EncryptData SET display = 1000000")));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->keyStore->findItem(1)->display, 1000000);
    // "alpha " (6), the placeholder (1000000), " omega" (6), the paragraph separator (1), "beta"
    // (4), and the final separator the text document counts (1).
    QCOMPARE(document->textDocument->characterCount(), 6 + 1000000 + 6 + 1 + 4 + 1);
    // A place to break its line after every thousand characters: one word of a million would
    // take minutes to lay out.
    const QString placeholder = document->textDocument->firstBlock().text().mid(6, 1000000);
    // Spaces are counted within the million characters, so the count of characters stays the
    // display. There is one break for each maxPlaceholderRun + 1 characters, and no run of
    // asterisks is longer than the bound.
    QCOMPARE(placeholder.count(QLatin1Char(' ')), 1000000 / (LayoutBounds::maxPlaceholderRun + 1));
    for (const QString &run : placeholder.split(QLatin1Char(' ')))
        QVERIFY(run.size() <= LayoutBounds::maxPlaceholderRun);
}

void TestDocumentReader::listCountsGiveTheFollowingBlocks_data()
{
    QTest::addColumn<QList<int>>("listCounts");
    // The last column gives, for each list in order of first appearance, the number of blocks it
    // holds.
    QTest::addColumn<QList<int>>("listOfBlock"); // per block: 0 none, else the n-th list met
    QTest::addColumn<QList<int>>("listSizes");

    QTest::newRow("three items, then a paragraph")
        << QList<int> {3, 0, 0, 0} << QList<int> {1, 1, 1, 0} << QList<int> {3};
    // Block 0 opens a list of two and block 1 a nested list of two (blocks 1 and 2). That nested
    // list is filled first, then block 3 becomes list 1's second item and block 4 is outside both
    // lists.
    QTest::newRow("nested list completes first")
        << QList<int> {2, 2, 0, 0, 0} << QList<int> {1, 2, 2, 1, 0} << QList<int> {2, 2};
    QTest::newRow("one item opens nothing") << QList<int> {1, 0} << QList<int> {1, 0} << QList<int> {1};
    // Any non-zero count gives the square style, so -4 still makes block 0 a one-item list.
    QTest::newRow("negative count is one item") << QList<int> {-4, 0} << QList<int> {1, 0} << QList<int> {1};
    // The count of 5 is cut to the two blocks that exist.
    QTest::newRow("list longer than the text") << QList<int> {5, 0} << QList<int> {1, 1} << QList<int> {2};
}

void TestDocumentReader::listCountsGiveTheFollowingBlocks()
{
    QFETCH(QList<int>, listCounts);
    QFETCH(QList<int>, listOfBlock);
    QFETCH(QList<int>, listSizes);
    QList<QList<int>> blocks;
    for (int i = 0; i < listCounts.size(); ++i)
        blocks.append({i, listCounts.at(i) ? int(QTextListFormat::ListSquare) : 0, listCounts.at(i)});
    const QString path = fileWithBlocks(blocks);

    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QList<QTextList *> lists;
    QList<int> seen;
    for (QTextBlock block = document->textDocument->begin(); block.isValid(); block = block.next()) {
        QTextList *list = block.textList();
        // Lists are numbered from 1 in the order their first block is met.
        if (list && !lists.contains(list))
            lists.append(list);
        seen.append(list ? int(lists.indexOf(list)) + 1 : 0);
    }
    QCOMPARE(seen, listOfBlock);
    QList<int> sizes;
    for (QTextList *list : lists) {
        sizes.append(list->count());
        QCOMPARE(list->format().style(), QTextListFormat::ListSquare);
    }
    QCOMPARE(sizes, listSizes);
}

// A writer whose text split one placeholder into fragments of the same format writes one row for
// each, all with the item's whole display: read as one placeholder that decrypts whole.
void TestDocumentReader::splitPlaceholderRowsReadAsOne()
{
    const QString path = genuineFile();
    {
        RawFile file(path);
        // Spreads the ids to 0, 10, 20 and 30, leaving gaps between the genuine rows.
        QVERIFY(file.exec(QStringLiteral("UPDATE Fragments SET id = id * 10")));
        // Rows 13 and 17 fall between the placeholder (10) and " omega" (20). They repeat item 1's
        // code and full display of 6.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (13, 1000, 0, '6')")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO Fragments VALUES (17, 1000, 0, '6')")));
    }
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha ****** omega\nbeta"));
    KeyStore *store = document->keyStore;
    // Three rows make only one item of six characters, not three placeholders or eighteen
    // asterisks.
    QCOMPARE(store->itemIds(), QList<int> {1});
    QCOMPARE(store->findItem(1)->display, 6);
    QString error;
    QVERIFY2(decryptWithPassword(document.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    // Decrypting puts "secret" back once and leaves no encrypted item.
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha secret omega\nbeta"));
    QVERIFY(!store->hasEncryptedItems());
}

// SQLite follows a row's overflow pages as far as the row's stored length says, without asking
// whether a page came round before: one page that names itself as its successor repeats its text.
// Many rows sharing such a chain would hand out far more text than the file holds.
void TestDocumentReader::overflowChainThatLoopsIsRefused()
{
    const QString path = genuineFile();
    {
        RawFile file(path);
        // A text of 20000 characters is too long for its page and spills onto overflow pages.
        QVERIFY(file.exec(QStringLiteral("UPDATE Fragments SET text = printf('%.*c', 20000, 'b') WHERE text = 'beta'")));
    }
    QByteArray bytes = fileBytes(path);
    // SQLite stores the page size big-endian at bytes 16 and 17 of the header. The value 1, which
    // stands for 65536, fails the check below along with any other value under 512.
    const int pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
    QVERIFY(pageSize >= 512 && bytes.size() % pageSize == 0);
    // The first overflow page of the long text: nothing but its successor's number and text.
    int looped = 0;
    // Pages are numbered from 1, and page 1 is skipped.
    for (int page = 2; page <= bytes.size() / pageSize && !looped; ++page) {
        const QByteArray content = bytes.mid((page - 1) * pageSize, pageSize);
        // An overflow page begins with the next page's number. A page full of 'b' after it, with a
        // non-zero number, sits in the middle of the chain. The last overflow page would name page
        // 0.
        if (content.mid(4) == QByteArray(pageSize - 4, 'b') && content.left(4) != QByteArray(4, '\0')) {
            // The page's own number, big-endian. For page 5 that is the bytes 0, 0, 0, 5.
            const char self[4] = {char(page >> 24), char(page >> 16), char(page >> 8), char(page)};
            bytes.replace((page - 1) * pageSize, 4, self, 4);
            looped = page;
        }
    }
    QVERIFY(looped != 0);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    std::unique_ptr<Document> document;
    QVERIFY(!read(path, &document));
    // Refused with the one reading error, with no other box and no endless read.
    QCOMPARE(boxes->texts(), QStringList {readError.arg(path)});
}

void TestDocumentReader::valueOverTheCapIsRefused_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("readable");
    // The longest value of the file is the block "beta" made 300 characters long.
    QTest::newRow("value within the cap") << 4000 << true;
    QTest::newRow("value over the cap") << 299 << false;
}

void TestDocumentReader::valueOverTheCapIsRefused()
{
    QFETCH(int, limit);
    QFETCH(bool, readable);
    const QString path = genuineFile();
    {
        RawFile file(path);
        QVERIFY(file.exec(QStringLiteral("UPDATE Fragments SET text = printf('%.*c', 300, 'b') WHERE text = 'beta'")));
        // Empties the keys and shortens the stored data so that no value is longer than the 300
        // characters of "beta".
        QVERIFY(file.exec(QStringLiteral("UPDATE EncryptKeys SET privateKey = '', publicKey = ''")));
        QVERIFY(file.exec(QStringLiteral("UPDATE EncryptData SET data = 'short'")));
    }
    auto document = newDocument();
    FileOpener opener(path);
    opener.valueLengthLimit = limit;
    QCOMPARE(opener.loadDocument(document.get()), readable);
    if (!readable)
        QCOMPARE(boxes->texts().value(0), readError.arg(path));
}

void TestDocumentReader::readingLeavesNoFileBehind_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<int>("mode");
    QTest::newRow("read-only file") << "DELETE" << 0444;
    // Our writer never makes one; another SQLite program may.
    QTest::newRow("WAL file") << "WAL" << 0644;
    QTest::newRow("read-only WAL file") << "WAL" << 0444;
}

void TestDocumentReader::readingLeavesNoFileBehind()
{
    QFETCH(QString, journalMode);
    QFETCH(int, mode);
    const QString path = genuineFile();
    {
        RawFile file(path);
        QCOMPARE(file.value(QStringLiteral("PRAGMA journal_mode=%1").arg(journalMode)).toString().toUpper(),
                 journalMode);
    }
    // Read-only rows make the file 0444, so the reader can neither write to it nor make files
    // beside it from it.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    const QByteArray before = fileBytes(path);
    // Before reading, the folder holds only the file. No journal or WAL side file is left from
    // writing it.
    const QStringList entries = folderEntries(dir->path());
    QCOMPARE(entries, QStringList {QFileInfo(path).fileName()});
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha ****** omega\nbeta"));
    // After reading, the bytes and the folder's entries are unchanged. No WAL, shared-memory or
    // journal file is left beside the file.
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(folderEntries(dir->path()), entries);
}

// The file is opened through a URI: characters that mean something in one stay part of the name.
void TestDocumentReader::anyFileNameIsRead_data()
{
    QTest::addColumn<QString>("name");
    // "%20" would be decoded to a space in a URI.
    QTest::newRow("space and percent") << QStringLiteral("my file %20.vmr");
    // In a URI, '?' would start a query such as mode=rwc, and '#' a fragment.
    QTest::newRow("query and fragment marks") << QStringLiteral("a?mode=rwc#b.vmr");
    QTest::newRow("non-ASCII") << QStringLiteral("Bücher ölig €.vmr");
}

void TestDocumentReader::anyFileNameIsRead()
{
    QFETCH(QString, name);
    const QString genuine = genuineFile();
    const QString path = dir->filePath(name);
    QVERIFY(QFile::rename(genuine, path));
    std::unique_ptr<Document> document;
    QVERIFY(read(path, &document));
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("alpha ****** omega\nbeta"));
    // Reading makes no file under a decoded or shortened name.
    QCOMPARE(folderEntries(dir->path()), QStringList {name});
}

void TestDocumentReader::aPipeIsNotOpened()
{
    const QString path = dir->filePath(QStringLiteral("x.vmr"));
    // Opening a FIFO for reading waits for a writer under POSIX. The reader must refuse it without
    // waiting.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY(!read(path));
    // A pipe gets the "could not be opened" message, not the reading error.
    QCOMPARE(boxes->texts(), QStringList {QStringLiteral("File could not be opened: %1").arg(path)});
}

QTEST_MAIN(TestDocumentReader)
#include "tst_documentreader.moc"
