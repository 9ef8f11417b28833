// Round trips of documents through real files: what the writer stores, row by row, and what the
// reader rebuilds from it.

#include "documentbuilder.h"
#include "documentformat.h"
#include "documentwriter.h"
#include "fileopener.h"
#include "filesaver.h"
#include "imagestore.h"
#include "layoutbounds.h"
#include "messageboxrecorder.h"
#include "readerroad.h"
#include "storagefixture.h"
#include "textencryptor.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>

using namespace fixture;

// Builds documents in code and saves them with FileSaver into a fresh folder for each test. It
// checks the stored rows through RawFile and reads the files back with FileOpener, comparing text,
// formats and encrypted passages.
class TestDocumentFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void schemaIsTheFormatsOwn();
    void characterFormatsRoundTrip_data();
    void characterFormatsRoundTrip();
    void defaultAndLowerCaseDefaultFamiliesStayApart();
    void blockFormatsMarginsAndTitleRoundTrip();
    void emptyDocumentWritesOneBlockAndNoFragments();
    void listsAreStoredOnTheirFirstItem();
    void everyRowIsBoundWhole();
    void markedPassagesAreEncryptedOnlyInTheFile();
    void savingTwiceKeepsEncryptedIdsAndRenewsMarkedOnes();
    void objectReplacementCharacterInTextIsKept();
    void objectReplacementCharacterInAPassageLosesNoText();
    void imagesAreStoredByName();
    void formatsDifferingOnlyInUnstoredPropertiesShareARow();
    void moreThan999DistinctFormatsFailToSave();
    void documentsOfAnyShapeAreWrittenAndReadBack_data();
    void documentsOfAnyShapeAreWrittenAndReadBack();
    void wordsAndPassagesOfAnyLengthComeBack_data();
    void wordsAndPassagesOfAnyLengthComeBack();
    void sizesAreWrittenWithinTheBound();
    void formatsOfDeletedTextDoNotCount_data();
    void formatsOfDeletedTextDoNotCount();
    void childFramesAreSkippedWithoutGaps();
    void writerStoresNoPassageInTheClear_data();
    void writerStoresNoPassageInTheClear();

private:
    // Saves under the per-test folder; returns an empty path when the save fails, which callers
    // check with isEmpty.
    QString save(Document *document, const QString &name = QStringLiteral("doc.vmr"));
    std::unique_ptr<Document> load(const QString &path);

    // Recreated by init, so each test starts in an empty folder; the folder listing checked after
    // a failed save relies on it.
    std::unique_ptr<QTemporaryDir> dir;
    // Records the message boxes a test raises; tests read its texts, titles and boxes to check
    // what a save reported.
    std::unique_ptr<MessageBoxRecorder> boxes;
};

void TestDocumentFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<MessageBoxRecorder>();
}

void TestDocumentFile::cleanup()
{
    // Released after each test, together with the folder and every file in it.
    boxes.reset();
    dir.reset();
}

QString TestDocumentFile::save(Document *document, const QString &name)
{
    const QString path = dir->filePath(name);
    FileSaver saver(path);
    // A failed save yields an empty path.
    if (!saver.saveDocument(document))
        return QString();
    return path;
}

std::unique_ptr<Document> TestDocumentFile::load(const QString &path)
{
    auto document = newDocument();
    FileOpener opener(path);
    // A failed load yields nullptr, which the callers test with QVERIFY.
    if (!opener.loadDocument(document.get()))
        return nullptr;
    return document;
}

void TestDocumentFile::schemaIsTheFormatsOwn()
{
    auto document = newDocument();
    // A single character is enough to make the save write every table.
    QTextCursor(document->textDocument).insertText(QStringLiteral("x"));
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());

    RawFile file(path);
    // Each table's CREATE text as SQLite stored it must equal the format's own statement, from
    // FormatsTable through EncryptDataTable.
    for (int table = FormatsTable; table <= EncryptDataTable; ++table) {
        QCOMPARE(
            file.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '%1'")
                           .arg(QLatin1String(tableNames[table])))
                .toString(),
            QString::fromLatin1(createStatements[table]));
    }
    // Eight entries in sqlite_master in all.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 8);
    // The Formats table holds one row.
    QCOMPARE(file.rows(QStringLiteral("SELECT * FROM Formats")),
             QStringList {QStringLiteral("1.2|1.2|255|0|0")});
    // Empty texts are stored as texts, never as NULL.
    QCOMPARE(
        file.rows(QStringLiteral("SELECT schema, typeof(initData), typeof(publicKey), typeof(privateKey), "
                                 "typeof(passHash) FROM EncryptKeys")),
        QStringList {QStringLiteral("1.2|text|text|text|text")});
    // With no marked text, the save stores no passage.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM EncryptData")).toInt(), 0);
}

// Weight and size are set on the format only when nonzero. The row is the stored CharFormats line,
// and weightRead and sizeRead are what the reader gives back. For example, Bold is stored as 75
// and reads back as 700, and 11.7 points is stored as 11 and read as 11.0, because the size is
// truncated rather than rounded.
void TestDocumentFile::characterFormatsRoundTrip_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("weightRead");
    QTest::addColumn<qreal>("sizeRead");

    QTest::newRow("normal") << int(QFont::Normal) << 12.0 << false << false << "Serif|12|50|0|0" << 400
                            << 12.0;
    QTest::newRow("bold truncated size")
        << int(QFont::Bold) << 11.7 << false << false << "Serif|11|75|0|0" << 700 << 11.0;
    QTest::newRow("thin") << int(QFont::Thin) << 10.5 << true << false << "Serif|10|0|1|0" << 100 << 10.0;
    QTest::newRow("light") << int(QFont::Light) << 9.0 << false << true << "Serif|9|25|0|1" << 300 << 9.0;
    QTest::newRow("medium") << int(QFont::Medium) << 9.0 << false << false << "Serif|9|57|0|0" << 500 << 9.0;
    QTest::newRow("demibold") << int(QFont::DemiBold) << 9.0 << false << false << "Serif|9|63|0|0" << 600
                              << 9.0;
    QTest::newRow("extrabold") << int(QFont::ExtraBold) << 9.0 << false << false << "Serif|9|81|0|0" << 800
                               << 9.0;
    QTest::newRow("black") << int(QFont::Black) << 9.0 << false << false << "Serif|9|87|0|0" << 900 << 9.0;
    QTest::newRow("extralight") << int(QFont::ExtraLight) << 9.0 << false << false << "Serif|9|12|0|0" << 200
                                << 9.0;
    // An unset weight is stored as 50 and reads as 400. An unset size is stored as 0 and comes
    // back with no point-size property at all.
    QTest::newRow("unset weight, unset size") << 0 << 0.0 << false << false << "Serif|0|50|0|0" << 400 << 0.0;
}

void TestDocumentFile::characterFormatsRoundTrip()
{
    QFETCH(int, weight);
    QFETCH(qreal, size);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(QString, row);
    QFETCH(int, weightRead);
    QFETCH(qreal, sizeRead);

    auto document = newDocument();
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("Serif")});
    // A zero weight leaves FontWeight unset, which the last row tests.
    if (weight)
        format.setFontWeight(weight);
    if (size > 0)
        format.setFontPointSize(size);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    QTextCursor(document->textDocument).insertText(QStringLiteral("styled"), format);
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        // The subquery finds the format of the fragment whose text is 'styled', the only fragment
        // of this document.
        QVERIFY(file.rows(QStringLiteral(
                              "SELECT font, size, weight, italic, underline FROM CharFormats WHERE id = "
                              "(SELECT charFormat FROM Fragments WHERE text = 'styled')"))
                    .contains(row));
    }

    auto read = load(path);
    QVERIFY(read);
    // The first fragment of the first block carries the whole text.
    const QTextCharFormat back = read->textDocument->begin().begin().fragment().charFormat();
    QCOMPARE(read->textDocument->toPlainText(), QStringLiteral("styled"));
    QCOMPARE(back.fontFamilies().toStringList(), QStringList {QStringLiteral("Serif")});
    // A weight property is present after reading, even when the saved format had none.
    QVERIFY(back.hasProperty(QTextFormat::FontWeight));
    QCOMPARE(back.fontWeight(), weightRead);
    // A point size is restored only when a nonzero size was stored.
    QCOMPARE(back.hasProperty(QTextFormat::FontPointSize), sizeRead > 0);
    if (sizeRead > 0)
        QCOMPARE(back.fontPointSize(), sizeRead);
    QCOMPARE(back.fontItalic(), italic);
    QCOMPARE(back.fontUnderline(), underline);
    // A stored underline reads back as a single underline, and its absence as no underline.
    QCOMPARE(back.underlineStyle(),
             underline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
}

// An unset family and an explicit lower-case "default" must not merge into one family on the round
// trip.
void TestDocumentFile::defaultAndLowerCaseDefaultFamiliesStayApart()
{
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    // An empty format: this fragment has no family property.
    cursor.insertText(QStringLiteral("none "), QTextCharFormat());
    QTextCharFormat lower;
    lower.setFontFamilies({QStringLiteral("default")});
    cursor.insertText(QStringLiteral("lower"), lower);
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        // The unset family is stored as "Default", with a capital letter, so it differs from the
        // lower-case family stored next to it.
        QCOMPARE(file.value(QStringLiteral(
                                "SELECT c.font FROM CharFormats c JOIN Fragments f ON f.charFormat = c.id "
                                "WHERE f.text = 'none '"))
                     .toString(),
                 QStringLiteral("Default"));
    }
    auto read = load(path);
    QVERIFY(read);
    QTextBlock::iterator it = read->textDocument->begin().begin();
    // "Default" reads back as no family property, while "default" below reads back as a family.
    QVERIFY(!it.fragment().charFormat().hasProperty(QTextFormat::FontFamilies));
    ++it;
    QCOMPARE(it.fragment().charFormat().fontFamilies().toStringList(),
             QStringList {QStringLiteral("default")});
}

void TestDocumentFile::blockFormatsMarginsAndTitleRoundTrip()
{
    auto document = newDocument();
    QTextDocument *text = document->textDocument;
    QTextFrameFormat frame = text->rootFrame()->frameFormat();
    // Frame margins of 4.9 and 8.2 are stored and read as 4 and 8, because fractions are dropped.
    frame.setTopMargin(4.9);
    frame.setRightMargin(7);
    frame.setBottomMargin(8.2);
    frame.setLeftMargin(9);
    text->rootFrame()->setFrameFormat(frame);
    text->setDefaultFont(QFont(QStringLiteral("Serif"), 15));
    // The title holds %1 and %2 so the test shows that it is stored as it stands and never passed
    // through argument substitution.
    text->setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("%1 title %2"));

    QTextCursor cursor(text);
    QTextBlockFormat first;
    first.setTopMargin(2.5);
    // The block's 2.5 and 10.9 margins come back as 2 and 10.
    first.setLeftMargin(10.9);
    first.setIndent(2);
    first.setAlignment(Qt::AlignRight);
    cursor.setBlockFormat(first);
    cursor.insertText(QStringLiteral("right"));
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("plain"));

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        QCOMPARE(file.rows(QStringLiteral("SELECT title, top, right, bottom, left FROM FileInfo")),
                 QStringList {QStringLiteral("%1 title %2|4|7|8|9")});
        QCOMPARE(
            file.rows(QStringLiteral("SELECT b.top, b.right, b.bottom, b.left, b.indent, b.alignment FROM "
                                     "BlockFormats b JOIN Blocks k ON k.blockFormat = b.id ORDER BY k.id")),
            (QStringList {QStringLiteral("2|0|0|10|2|%1").arg(int(Qt::AlignRight)),
                          QStringLiteral("0|0|0|0|0|1")}));
        // The document's default font is the last row, and FileInfo names it.
        QCOMPARE(file.rows(QStringLiteral(
                     "SELECT c.font, c.size FROM CharFormats c JOIN FileInfo f ON f.charFormat = "
                     "c.id")),
                 QStringList {QStringLiteral("Serif|15")});
    }

    auto read = load(path);
    QVERIFY(read);
    QTextDocument *back = read->textDocument;
    QCOMPARE(back->metaInformation(QTextDocument::DocumentTitle), QStringLiteral("%1 title %2"));
    // The reader sets the document margin to 0 and carries the margins in the root frame instead.
    QCOMPARE(back->documentMargin(), 0.0);
    const QTextFrameFormat backFrame = back->rootFrame()->frameFormat();
    QCOMPARE(backFrame.topMargin(), 4.0);
    QCOMPARE(backFrame.rightMargin(), 7.0);
    QCOMPARE(backFrame.bottomMargin(), 8.0);
    QCOMPARE(backFrame.leftMargin(), 9.0);
    QCOMPARE(back->defaultFont().families().value(0), QStringLiteral("Serif"));
    QCOMPARE(back->defaultFont().pointSize(), 15);
    QCOMPARE(back->blockCount(), 2);
    const QTextBlockFormat one = back->begin().blockFormat();
    QCOMPARE(one.topMargin(), 2.0);
    QCOMPARE(one.leftMargin(), 10.0);
    QCOMPARE(one.indent(), 2);
    QCOMPARE(one.alignment(), Qt::AlignRight);
    const QTextBlockFormat two = back->begin().next().blockFormat();
    QVERIFY(two.hasProperty(QTextFormat::BlockAlignment));
    QCOMPARE(two.alignment(), Qt::AlignLeft);
    QCOMPARE(back->toPlainText(), QStringLiteral("right\nplain"));

    // An empty title is stored as "Untitled".
    auto untitled = newDocument();
    const QString second = save(untitled.get(), QStringLiteral("untitled.vmr"));
    auto readUntitled = load(second);
    QVERIFY(readUntitled);
    QCOMPARE(readUntitled->textDocument->metaInformation(QTextDocument::DocumentTitle),
             QStringLiteral("Untitled"));
}

void TestDocumentFile::emptyDocumentWritesOneBlockAndNoFragments()
{
    auto document = newDocument();
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    // An empty document saves without raising any message box.
    QVERIFY(boxes->boxes().isEmpty());
    {
        RawFile file(path);
        // A text document always keeps one block, so one Blocks row is written even without text.
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM Blocks")).toInt(), 1);
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM Fragments")).toInt(), 0);
        // The key row is written even though no key set was installed.
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM EncryptKeys")).toInt(), 1);
    }
    auto read = load(path);
    QVERIFY(read);
    QVERIFY(read->textDocument->isEmpty());
}

void TestDocumentFile::listsAreStoredOnTheirFirstItem()
{
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("intro"));
    cursor.insertBlock();
    QTextListFormat listFormat;
    listFormat.setStyle(QTextListFormat::ListDecimal);
    listFormat.setIndent(2);
    // The block after "intro" becomes the list's first item, and the two blocks inserted after it
    // join the same list.
    QTextList *list = cursor.createList(listFormat);
    cursor.insertText(QStringLiteral("one"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("three"));
    // A block inserted with an empty format belongs to no list, so "after" ends the list at three
    // items.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("after"));
    QCOMPARE(list->count(), 3);

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        // Only the list's first item carries its style, its indent of 2 and its count of 3. The
        // other items store 0|0|0, the same as blocks outside any list.
        QCOMPARE(file.rows(QStringLiteral("SELECT listStyle, listIndent, listCount FROM Blocks ORDER BY id")),
                 (QStringList {QStringLiteral("0|0|0"),
                               QStringLiteral("%1|2|3").arg(int(QTextListFormat::ListDecimal)),
                               QStringLiteral("0|0|0"), QStringLiteral("0|0|0"), QStringLiteral("0|0|0")}));
    }
    auto read = load(path);
    QVERIFY(read);
    QTextBlock block = read->textDocument->begin();
    QVERIFY(!block.textList());
    block = block.next();
    QTextList *back = block.textList();
    QVERIFY(back);
    QCOMPARE(back->count(), 3);
    QCOMPARE(back->format().style(), QTextListFormat::ListDecimal);
    QCOMPARE(back->format().indent(), 2);
    // The reader rebuilds the next two blocks as items of the same list from the count on the
    // first item.
    QCOMPARE(block.next().textList(), back);
    QCOMPARE(block.next().next().textList(), back);
    QVERIFY(!read->textDocument->lastBlock().textList());
}

void TestDocumentFile::everyRowIsBoundWhole()
{
    // Rows of different kinds through one prepared query: a column left unbound keeps the value
    // of the row before.
    auto document = newDocument();
    // The key set is installed so that the save can encrypt the marked passage.
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("a"), plain());
    cursor.insertText(QStringLiteral("hidden"), marked());
    QTextCharFormat bold = plain();
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("b"), bold);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("c"), plain());

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    RawFile file(path);
    const QStringList rows
        = file.rows(QStringLiteral("SELECT id, charFormat, blockId, text FROM Fragments ORDER BY id"));
    // Four fragments: "a", the passage, "b" in bold, and "c" in the second block.
    QCOMPARE(rows.size(), 4);
    // A section from the third column on gives blockId|text.
    QCOMPARE(rows.at(0).section(QLatin1Char('|'), 2), QStringLiteral("0|a"));
    // The marked fragment stores 1000 as its format, block 0, and the passage's length, 6, in
    // place of its text.
    QCOMPARE(rows.at(1).section(QLatin1Char('|'), 1), QStringLiteral("1000|0|6"));
    QCOMPARE(rows.at(2).section(QLatin1Char('|'), 2), QStringLiteral("0|b"));
    QCOMPARE(rows.at(3).section(QLatin1Char('|'), 2), QStringLiteral("1|c"));
    // "a" and "c" share the plain format's row.
    QCOMPARE(rows.at(0).section(QLatin1Char('|'), 1, 1), rows.at(3).section(QLatin1Char('|'), 1, 1));
    // Bold "b" needs a row of its own. If its format column kept the bound value of the row
    // before, this would fail.
    QVERIFY(rows.at(0).section(QLatin1Char('|'), 1, 1) != rows.at(2).section(QLatin1Char('|'), 1, 1));
    QCOMPARE(file.value(QStringLiteral(
                            "SELECT count(*) FROM Fragments WHERE text IS NULL OR charFormat IS NULL OR "
                            "blockId IS NULL"))
                 .toInt(),
             0);
    // One passage is stored, with id 1, showing 6 characters.
    QCOMPARE(file.rows(QStringLiteral("SELECT id, display FROM EncryptData")),
             QStringList {QStringLiteral("1|6")});
}

void TestDocumentFile::markedPassagesAreEncryptedOnlyInTheFile()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("open "), plain());
    cursor.insertText(QStringLiteral("first secret"), marked());
    cursor.insertText(QStringLiteral(" middle "), plain());
    cursor.insertText(QStringLiteral("second"), marked());
    // Kept to show that the save leaves the editor's text as it was.
    const QString before = document->textDocument->toPlainText();

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    // The editor's text and store are as they were.
    QCOMPARE(document->textDocument->toPlainText(), before);
    // The save encrypts into the file only; no item is left in the editor's store.
    QVERIFY(document->keyStore->items.isEmpty());

    const QByteArray bytes = fileBytes(path);
    // Neither passage's text appears anywhere in the file's bytes.
    QVERIFY(!bytes.contains("first secret"));
    QVERIFY(!bytes.contains("second"));
    {
        RawFile file(path);
        // Each passage's format code is 1000 times its item id and its text is its length. "first
        // secret" is item 2, stored as 2000|12, and "second" is item 1, stored as 1000|6.
        QCOMPARE(file.rows(QStringLiteral(
                     "SELECT charFormat, text FROM Fragments WHERE charFormat >= 1000 ORDER BY id")),
                 (QStringList {QStringLiteral("2000|12"), QStringLiteral("1000|6")}));
        QCOMPARE(file.rows(QStringLiteral("SELECT id, display FROM EncryptData ORDER BY id")),
                 (QStringList {QStringLiteral("1|6"), QStringLiteral("2|12")}));
    }

    auto read = load(path);
    QVERIFY(read);
    // On reading, each passage stands as asterisks of its stored length: 12 and 6.
    QCOMPARE(read->textDocument->toPlainText(), QStringLiteral("open ************ middle ******"));
    KeyStore *store = read->keyStore;
    QCOMPARE(store->itemIds(), (QList<int> {1, 2}));
    QCOMPARE(store->publicKey, keySet().publicKey);
    QCOMPARE(store->privateKey, keySet().privateKey);
    QCOMPARE(store->passHash, keySet().passHash);
    for (const int id : store->itemIds()) {
        QCOMPARE(store->findItem(id)->state, int(Encrypted));
        QVERIFY(!store->findItem(id)->data.isEmpty());
    }
    // The fragment after "open " is the placeholder of "first secret", item 2.
    QTextBlock::iterator it = read->textDocument->begin().begin();
    ++it;
    const QTextCharFormat placeholder = it.fragment().charFormat();
    QCOMPARE(placeholder.intProperty(EncryptItemIdProperty), 2);
    QVERIFY(EncryptMark(placeholder.background()).marked);
    // The placeholder is set in Courier New.
    QCOMPARE(placeholder.fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));

    // The same password opens the stored keys. Decrypting every Encrypted item gives back HTML
    // that holds each passage's text.
    QVERIFY(store->checkPassword(QStringLiteral("secret words")));
    QString error;
    QVERIFY2(store->decryptAll(&error, Encrypted), qPrintable(error));
    QVERIFY(store->findItem(2)->data.contains(QStringLiteral("first secret")));
    QVERIFY(store->findItem(1)->data.contains(QStringLiteral("second")));
}

void TestDocumentFile::savingTwiceKeepsEncryptedIdsAndRenewsMarkedOnes()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("kept secret"), marked());
    cursor.insertText(QStringLiteral(" gap "), plain());
    // Encrypted in the editor (File > Encrypt): its item stays in the store.
    {
        // Encrypting in the editor leaves item 1 in the store. The encryptor goes out of scope
        // before anything is saved.
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    cursor.movePosition(QTextCursor::End);
    // "fresh" is only marked, so each save encrypts it into the file alone, under a new id.
    cursor.insertText(QStringLiteral("fresh"), marked());
    QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
    // Item 1's encrypted data, to be found unchanged in both files.
    const QString encryptedText = document->keyStore->findItem(1)->data;

    QString ids[2];
    for (int round = 0; round < 2; ++round) {
        const QString path = save(document.get(), QStringLiteral("twice.vmr"));
        QVERIFY(!path.isEmpty());
        // After each save the store still holds only item 1, with a save state of 0.
        QCOMPARE(document->keyStore->itemIds(), QList<int> {1});
        QCOMPARE(document->keyStore->findItem(1)->saveState, 0);
        RawFile file(path);
        ids[round]
            = file.rows(QStringLiteral("SELECT id FROM EncryptData ORDER BY id")).join(QLatin1Char(','));
        // The stored data of item 1 is its encrypted text, copied as it stands.
        QCOMPARE(file.value(QStringLiteral("SELECT data FROM EncryptData WHERE id = 1")).toString(),
                 encryptedText);
    }
    // The first save stores ids 1 and 2. The second save keeps 1 and gives the marked passage 3, a
    // new id rather than 2 again.
    QCOMPARE(ids[0], QStringLiteral("1,2"));
    QCOMPARE(ids[1], QStringLiteral("1,3"));
}

void TestDocumentFile::objectReplacementCharacterInTextIsKept()
{
    auto document = newDocument();
    const QString text
        = QStringLiteral("before ") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral(" after");
    QTextCursor(document->textDocument).insertText(text, plain());
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        // Code 1001 is the one the writer gives images. A typed object replacement character
        // without a picture is stored as text, not as an image.
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM Fragments WHERE charFormat = 1001")).toInt(),
                 0);
    }
    auto read = load(path);
    QVERIFY(read);
    // Only the text around the character is checked.
    QVERIFY(read->textDocument->toPlainText().startsWith(QStringLiteral("before ")));
    QVERIFY(read->textDocument->toPlainText().endsWith(QStringLiteral(" after")));
}

// Qt's HTML leaves out every fragment that holds an object replacement character: a stray one
// (typed, no picture behind it) would take all the text of its passage's fragment with it.
void TestDocumentFile::objectReplacementCharacterInAPassageLosesNoText()
{
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("open "), plain());
    cursor.insertText(QStringLiteral("first ") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral(" secret"),
                      marked());
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    // The passage with the stray character is still encrypted, so its text stays out of the file.
    QVERIFY(!fileBytes(path).contains("secret"));
    auto read = load(path);
    QVERIFY(read);
    QString error;
    QVERIFY2(decryptWithPassword(read.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    // After decryption the passage comes back with the stray character gone. "first " and "
    // secret" now meet in two spaces, and no other text is lost.
    QCOMPARE(read->textDocument->toPlainText(), QStringLiteral("open first  secret"));
}

void TestDocumentFile::imagesAreStoredByName()
{
    auto document = newDocument();
    // Id 99 is marked as referenced before the save. After it, only the image the text uses, 12,
    // is listed.
    document->imageStore->setReferenced(99);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("see "));
    QTextImageFormat image;
    image.setName(QStringLiteral("12"));
    cursor.insertImage(image);
    cursor.insertText(QStringLiteral(" here"));
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    QCOMPARE(document->imageStore->referencedIds, QList<int> {12});
    {
        RawFile file(path);
        QCOMPARE(
            file.rows(QStringLiteral("SELECT charFormat, text FROM Fragments ORDER BY id")),
            (QStringList {QStringLiteral("0|see "), QStringLiteral("1001|12"), QStringLiteral("0| here")}));
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM CharFormats")).toInt(), 2);
    }
    auto read = load(path);
    QVERIFY(read);
    // Nothing stands between the two spaces where the image was in the read document's plain text.
    QCOMPARE(read->textDocument->toPlainText(), QStringLiteral("see  here"));
}

void TestDocumentFile::formatsDifferingOnlyInUnstoredPropertiesShareARow()
{
    // 1500 formats that differ only in their text colour: far more formats than codes, but all
    // of them store the same row.
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    for (int i = 0; i < 1500; ++i) {
        QTextCharFormat format;
        // 1500 distinct colours, but the colour is not among the stored columns.
        format.setForeground(QColor::fromRgb(i));
        cursor.insertText(QStringLiteral("x"), format);
    }
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    RawFile file(path);
    // Every fragment shares one stored row, id 0; the second row belongs to the document's default
    // font.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM CharFormats")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("SELECT max(charFormat) FROM Fragments")).toInt(), 0);
}

void TestDocumentFile::documentsOfAnyShapeAreWrittenAndReadBack_data()
{
    QTest::addColumn<int>("runs"); // one paragraph of one-letter words, bold and plain in turn
    QTest::addColumn<int>("spaced"); // paragraphs spaced by 1000 points above and below
    // 20,000 one-word runs, bold and plain by turns, in a single paragraph.
    QTest::newRow("a paragraph changing its format 20,000 times") << 20000 << 0;
    // Two million points and more: a page of the toolkit's layout is 8,388,607 pixels tall.
    QTest::newRow("paragraphs spaced by 6,000,000 points") << 1 << 3000;
}

// Whatever the editor holds, Save writes, and the file reads back the same: what showing a file
// costs is measured when it is opened, never refused when it is written.
void TestDocumentFile::documentsOfAnyShapeAreWrittenAndReadBack()
{
    QFETCH(int, runs);
    QFETCH(int, spaced);
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // One edit block for all the insertions.
    cursor.beginEditBlock();
    for (int i = 0; i < runs; ++i)
        cursor.insertText(QStringLiteral("x "), i % 2 ? bold : QTextCharFormat());
    QTextBlockFormat spacing;
    spacing.setTopMargin(1000);
    spacing.setBottomMargin(1000);
    for (int i = 0; i < spaced; ++i) {
        cursor.insertBlock(spacing);
        cursor.insertText(QStringLiteral("p"));
    }
    cursor.endEditBlock();
    const QString path = dir->filePath(QStringLiteral("bounds.vmr"));
    FileSaver saver(path);
    // Saved with FileSaver directly.
    QVERIFY(saver.saveDocument(document.get()));
    auto read = load(path);
    QVERIFY(read);
    QCOMPARE(read->textDocument->toPlainText(), document->textDocument->toPlainText());
    int fragments = 0;
    for (QTextBlock::iterator it = read->textDocument->begin().begin(); !it.atEnd(); ++it)
        ++fragments;
    // Neighbouring runs differ in weight, so each run stays a fragment of its own after reading.
    QCOMPARE(fragments, runs);
    // The spaced paragraphs plus the first one.
    QCOMPARE(read->textDocument->blockCount(), spaced + 1);
    // The last paragraph keeps its 1000-point margin; with no spaced paragraphs it is the first
    // block, which has none.
    QCOMPARE(read->textDocument->lastBlock().blockFormat().topMargin(), qreal(spaced ? 1000 : 0));
    // Neither size raises any message box on save.
    QVERIFY(boxes->texts().isEmpty());
}

void TestDocumentFile::moreThan999DistinctFormatsFailToSave()
{
    // The block's empty format and the document's default font take two rows; 997 families more
    // make the last id 998, the highest a file can carry.
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    // 997 distinct families, each on one character.
    for (int i = 1; i <= 997; ++i) {
        QTextCharFormat format;
        format.setFontFamilies(QStringList {QStringLiteral("Family %1").arg(i)});
        cursor.insertText(QStringLiteral("x"), format);
    }
    const QString fits = save(document.get(), QStringLiteral("fits.vmr"));
    QVERIFY(!fits.isEmpty());
    {
        RawFile file(fits);
        // 999 rows in all, with the highest id 998.
        QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM CharFormats")).toInt(), 999);
        QCOMPARE(file.value(QStringLiteral("SELECT max(id) FROM CharFormats")).toInt(), 998);
    }
    auto read = load(fits);
    QVERIFY(read);
    // 997 characters plus the paragraph end that characterCount includes: 998.
    QCOMPARE(read->textDocument->characterCount(), 998);

    QTextCharFormat one = QTextCharFormat();
    one.setFontFamilies(QStringList {QStringLiteral("Family 998")});
    // One family more takes the row count to 1000, above the limit of 999.
    cursor.insertText(QStringLiteral("y"), one);
    const QString path = dir->filePath(QStringLiteral("many.vmr"));
    FileSaver saver(path);
    // This save must fail and report it in a message box.
    QVERIFY(!saver.saveDocument(document.get()));
    // The error text names the path of the file that could not be written.
    QCOMPARE(
        boxes->texts(),
        QStringList {QStringLiteral("An error occurred while writing the file:\n %1\n\nError: the document "
                                    "uses more than 999 different character formats")
                         .arg(path)});
    QCOMPARE(boxes->titles(), QStringList {QStringLiteral("Error")});
    // The failed save leaves neither its file nor anything else in the folder beside the earlier
    // file.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(folderEntries(dir->path()), QStringList {QStringLiteral("fits.vmr")});
}

void TestDocumentFile::wordsAndPassagesOfAnyLengthComeBack_data()
{
    QTest::addColumn<QString>("plain"); // before the rest, unmarked
    QTest::addColumn<QString>("marked"); // then marked, to be encrypted by the save
    QTest::addColumn<int>("placeholder"); // then the placeholder of a passage this long, 0 for none
    QTest::addColumn<int>("paragraphs"); // the marked text as this many paragraphs
    QTest::addColumn<bool>("boldWords"); // each with a marked bold word after it
    // A single 100,000-character word of 'k', cut shorter by some rows.
    const QString token(100000, QLatin1Char('k'));
    QTest::newRow("a token of 100,000 characters") << token << QString() << 0 << 1 << false;
    QTest::newRow("the token in a marked passage") << QStringLiteral("plain ") << token << 0 << 1 << false;
    QTest::newRow("3,000 characters glued to a marked token of 2,500")
        << token.left(3000) << token.left(2500) << 0 << 1 << false;
    // The passage stands in the text as its placeholder: the decrypt puts it next to the word.
    QTest::newRow("a word glued to a placeholder") << token.left(5000) << QString() << 10000 << 1 << false;
    // One five-letter word repeated as 30,000 marked paragraphs.
    QTest::newRow("a marked passage of 30,000 paragraphs")
        << QString() << QStringLiteral("entry") << 0 << 30000 << false;
    QTest::newRow("12,500 lines with a bold word each, marked")
        << QString() << QStringLiteral("entry ") << 0 << 12500 << true;
}

// Whatever the editor holds, Save writes, and the file opens and decrypts to the same text: no
// word or passage is too long for it.
void TestDocumentFile::wordsAndPassagesOfAnyLengthComeBack()
{
    QFETCH(QString, plain);
    QFETCH(QString, marked);
    QFETCH(int, placeholder);
    QFETCH(int, paragraphs);
    QFETCH(bool, boldWords);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    // The text that the forged passage is expected to decrypt to.
    const QString forged = QStringLiteral("passage");
    {
        DocumentBuilder build(document.get());
        build.plain(plain);
        for (int i = 0; i < paragraphs && !marked.isEmpty(); ++i) {
            // Each paragraph after the first starts with a marked paragraph separator, so the
            // paragraphs run on inside the marked text.
            if (i > 0)
                build.marked(QString(QChar::ParagraphSeparator));
            build.marked(marked);
            if (boldWords)
                build.marked(QStringLiteral("bold"), true);
        }
        // The forged passage stands in the document as the given number of asterisks.
        if (placeholder)
            QVERIFY(build.forgedPassage(forged, placeholder));
    }
    QString shown = document->textDocument->toPlainText();
    if (placeholder)
        shown.replace(QString(placeholder, QLatin1Char('*')), forged);
    const QString path = dir->filePath(QStringLiteral("words.vmr"));
    FileSaver saver(path);
    QVERIFY(saver.saveDocument(document.get()));
    auto read = load(path);
    QVERIFY(read);
    QString error;
    QVERIFY2(decryptWithPassword(read.get(), QStringLiteral("secret words"), &error), qPrintable(error));
    QCOMPARE(read->textDocument->toPlainText(), shown);
    // After the decrypt no item stays encrypted.
    QVERIFY(!read->keyStore->hasEncryptedItems());
    QVERIFY(boxes->texts().isEmpty());
}

// Sizes beyond what a page shows would read back as the bound: the file holds them so.
void TestDocumentFile::sizesAreWrittenWithinTheBound()
{
    auto document = newDocument();
    QTextCharFormat huge;
    // 1638 points lies beyond the bound. The file's largest stored size must be
    // LayoutBounds::maxFontSize.
    huge.setFontPointSize(1638);
    QTextCursor(document->textDocument).insertText(QStringLiteral("tall"), huge);
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    RawFile file(path);
    QCOMPARE(file.value(QStringLiteral("SELECT max(size) FROM CharFormats")).toInt(), LayoutBounds::maxFontSize);
}

void TestDocumentFile::formatsOfDeletedTextDoNotCount_data()
{
    QTest::addColumn<bool>("withPassage");
    // In that row the formats are not deleted; they stay on text inside a marked passage, which
    // the save encrypts.
    QTest::addColumn<bool>("formatsMarked"); // the formats stay, on text inside a marked passage
    QTest::newRow("plain text") << false << false;
    QTest::newRow("with a marked passage") << true << false;
    QTest::newRow("formats only inside a marked passage") << false << true;
}

// Formats stay in the text's collection after their text is deleted; only the rows the written
// text uses are stored and count toward the limit.
void TestDocumentFile::formatsOfDeletedTextDoNotCount()
{
    QFETCH(bool, withPassage);
    QFETCH(bool, formatsMarked);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    // 1100 distinct sizes, 1001 to 2100 points, so 1100 distinct formats on 1100 characters.
    for (int i = 1; i <= 1100; ++i) {
        QTextCharFormat format = formatsMarked ? marked() : plain();
        format.setFontPointSize(1000 + i);
        cursor.insertText(QStringLiteral("x"), format);
    }
    if (!formatsMarked) {
        // Deleting the text leaves its formats in the document's collection.
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
    // More than 1100 formats remain, beyond the 999 a file can hold, yet the save must still
    // succeed.
    QVERIFY(document->textDocument->allFormats().size() > 1100);
    cursor.insertText(QStringLiteral("plain text"), plain());
    if (withPassage)
        cursor.insertText(QStringLiteral("marked"), marked());

    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    // No error box is raised, so no limit was hit.
    QVERIFY(boxes->boxes().isEmpty());
    {
        RawFile file(path);
        // Only the rows the written text uses are stored: at most three, not 1100.
        QVERIFY(file.value(QStringLiteral("SELECT count(*) FROM CharFormats")).toInt() <= 3);
    }
    auto read = load(path);
    QVERIFY(read);
    QVERIFY(read->textDocument->toPlainText().contains(QStringLiteral("plain text")));
}

void TestDocumentFile::childFramesAreSkippedWithoutGaps()
{
    auto document = newDocument();
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("before"));
    // The table is a child frame. Its cell text is skipped by the writer.
    cursor.insertTable(1, 2);
    cursor.insertText(QStringLiteral("in table"));
    // Moves past the table back into the root frame.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("after"));
    const QString path = save(document.get());
    QVERIFY(!path.isEmpty());
    RawFile file(path);
    // The blocks around the table are numbered 0 and 1 with no gap where the table's blocks were.
    QCOMPARE(file.rows(QStringLiteral("SELECT id FROM Blocks ORDER BY id")).join(QLatin1Char(',')),
             QStringLiteral("0,1"));
    // "in table" is not stored, and the fragment ids also run on without a gap.
    QCOMPARE(file.rows(QStringLiteral("SELECT id, blockId, text FROM Fragments ORDER BY id")),
             (QStringList {QStringLiteral("0|0|before"), QStringLiteral("1|1|after")}));
}

namespace {

// Encrypted: an encrypted item is handed to the writer. NotEncrypted: the item is handed over but
// never encrypted. ItemGone: it is encrypted, handed over, then removed from the store. NotGiven:
// no passage is handed over. OrphanId: the marked format carries id 42, which no item has.
enum class Passage { Encrypted, NotEncrypted, ItemGone, NotGiven, OrphanId };

} // namespace

Q_DECLARE_METATYPE(Passage)

void TestDocumentFile::writerStoresNoPassageInTheClear_data()
{
    QTest::addColumn<Passage>("passage");
    QTest::addColumn<bool>("written");
    QTest::newRow("encrypted into its item") << Passage::Encrypted << true;
    QTest::newRow("item not encrypted") << Passage::NotEncrypted << false;
    QTest::newRow("item gone from the store") << Passage::ItemGone << false;
    QTest::newRow("marked text not handed over as a passage") << Passage::NotGiven << false;
    QTest::newRow("marked text under an id without an item") << Passage::OrphanId << false;
}

// The writer itself, whatever the file handler checked before it, stores marked text only as the
// placeholder of an encrypted item.
void TestDocumentFile::writerStoresNoPassageInTheClear()
{
    QFETCH(Passage, passage);
    QFETCH(bool, written);
    auto document = newDocument();
    keySet().installIn(document->keyStore);
    QTextCursor cursor(document->textDocument);
    cursor.insertText(QStringLiteral("open "), plain());
    QTextCharFormat secret = marked();
    // Id 42 refers to no item in the store.
    if (passage == Passage::OrphanId)
        secret.setProperty(EncryptItemIdProperty, 42);
    cursor.insertText(QStringLiteral("secret"), secret);
    cursor.insertText(QStringLiteral(" open"), plain());

    DocumentWriter writer;
    KeyStore *store = document->keyStore;
    if (passage != Passage::NotGiven && passage != Passage::OrphanId) {
        // The item holds the passage's HTML and its length of 6.
        EncryptItem *item = store->addItem(QStringLiteral("<p>secret</p>"), 6);
        if (passage != Passage::NotEncrypted)
            QVERIFY(store->encryptItem(item, true));
        // "open " is 5 characters, so the passage spans 5 up to 11, the 6 characters of "secret".
        writer.passages = {SavedPassage {5, 11, item->id}};
        if (passage == Passage::ItemGone)
            store->removeItem(item->id);
    }

    const QString path = dir->filePath(QStringLiteral("doc.vmr"));
    {
        // The writer is run on its own, on the default connection in a transaction opened here,
        // without the checks the file handler makes first.
        QSqlDatabase db = defaultConnection();
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(db.transaction());
        // Only the row with an encrypted item writes; every other row must make write return
        // false.
        QCOMPARE(writer.write(document.get()), written);
        // Committed even when the write failed, so the file holds whatever the writer left in it.
        QVERIFY(db.commit());
        db.close();
    }
    // In every row, "secret" never reaches the file.
    QVERIFY(!fileBytes(path).contains("secret"));
    if (written) {
        RawFile file(path);
        // The passage is stored only as the placeholder of item 1: code 1000 and length 6.
        QCOMPARE(file.rows(QStringLiteral("SELECT charFormat, text FROM Fragments WHERE charFormat >= 1000")),
                 QStringList {QStringLiteral("1000|6")});
    }
}

// Creates the application object and runs each private slot, with its data rows.
QTEST_MAIN(TestDocumentFile)
#include "tst_documentfile.moc"
