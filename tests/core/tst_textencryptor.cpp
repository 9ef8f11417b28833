/*
 * Tests for TextEncryptor. lockRuns builds or reuses a list of text runs for a document under a
 * counted read lock, and unlockRuns releases it. encryptMarked turns each marked run into a
 * placeholder of asterisks and stores an encrypted item for it in the document's KeyStore, keyed
 * by an item id carried in the placeholder's character format. decryptRuns on a list built fresh
 * by another encryptor puts the passages back once the store's password is set. Every document
 * takes its keys from one store set up in initTestCase, and saving runs encryptMarked on a clone
 * and then KeyStore::endSave.
 */
#include "document.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "fontlook.h"
#include "keystore.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include <memory>

namespace {

// Sets the test key store's password in initTestCase, and is put into each document's
// store->password before a decrypt; tests that expect a failed decrypt use "wrong" instead.
const QString passphrase = QStringLiteral("tight lips");

// An encryptor bound to an editor's document, as the editor's cursor is.
class BoundEncryptor : public TextEncryptor
{
public:
    // Null until a test sets it, so lockRuns() with no document fails until then.
    Document *shown = nullptr;

protected:
    // The fallback that lockRuns() and encryptMarked(nullptr, …) use when no document is named.
    Document *editorDocument() const override { return shown; }
};

// A cursor's charFormat is the format of the character before it, so the cursor goes to position +
// 1 to read the character at position itself; at position 17 the cursor sits at 18.
QBrush backgroundAt(QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    cursor.setPosition(position + 1);
    return cursor.charFormat().background();
}

// Each paragraph's text, "- " before a list item, "| " between paragraphs of one list.
QString outline(QTextDocument *document)
{
    // Example: "intro", then a list holding "a" and "b", gives "intro\n- a\n| b"; a second list
    // right after it would start with "- " again.
    QStringList out;
    const QTextList *previousList = nullptr;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        out << (list ? (list == previousList ? QStringLiteral("| ") : QStringLiteral("- ")) : QString())
                + block.text();
        previousList = list;
    }
    return out.join(QLatin1Char('\n'));
}

// Uses the same + 1 step as backgroundAt. intProperty gives 0 when the property is missing, so 0
// means no item sits at that character.
int itemIdAt(QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    cursor.setPosition(position + 1);
    return cursor.charFormat().intProperty(EncryptItemIdProperty);
}

} // namespace

// Each test builds a Document with DocumentBuilder, runs an encrypt or a decrypt, and checks the
// text, the marks, the item ids and the store's items.
class TestTextEncryptor : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before every other slot.
    void initTestCase();

    void documentsWithoutRootTextHaveNoList_data();
    void documentsWithoutRootTextHaveNoList();
    void listServesWhateverDocumentIsNamed();
    void editorDocumentIsUsedWhenNoneIsGiven();
    void encryptingMarkedTextLeavesPlaceholders();
    void tableBetweenMarkedParagraphsIsEncryptedWithThem();
    void markedTextInsideATableStaysPlain();
    void decryptingPutsThePassagesBackMarked();
    void placeholdersIgnoreTheDefaultFontAndPassagesComeBackAsTheyLooked();
    void passagesInListsComeBackWhereTheyWere_data();
    void passagesInListsComeBackWhereTheyWere();
    void decryptPutsBackEveryPassageThatDecrypts_data();
    void decryptPutsBackEveryPassageThatDecrypts();
    void markedTextAfterAMillionPlainCharactersIsEncrypted();
    void markedTextLongerThanAPlaceholderBecomesPassagesSideBySide_data();
    void markedTextLongerThanAPlaceholderBecomesPassagesSideBySide();
    void saveEncryptsTheCopyOnly();
    void savingKeepsAPlaceholderWhoseItemWasDecrypted();
    void dropRunsNeverWaitsOnItsOwnReadLock();

private:
    // Copied into every document's key store, so all documents share one key pair and the single
    // passphrase decrypts any of them.
    QString privateKey;
    QString publicKey;

    // The caller owns the document; the null arguments leave it with no editor or parent. Its
    // keyStore takes the keys made in initTestCase.
    std::unique_ptr<Document> newDocument()
    {
        std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
        document->keyStore->privateKey = privateKey;
        document->keyStore->publicKey = publicKey;
        return document;
    }
};

void TestTextEncryptor::initTestCase()
{
    // setPassword must succeed before the keys are read back from the store.
    KeyStore store;
    QVERIFY(store.setPassword(passphrase, false, false));
    privateKey = store.privateKey;
    publicKey = store.publicKey;
}

void TestTextEncryptor::documentsWithoutRootTextHaveNoList_data()
{
    // Whether the document holds only a table; without it the document stays empty.
    QTest::addColumn<bool>("table");
    QTest::newRow("empty") << false;
    QTest::newRow("only a table") << true;
}

// A document whose root frame holds no text of its own gives no run list, even when a table cell
// holds text. Each refusal must leave runs null and release the read lock again.
void TestTextEncryptor::documentsWithoutRootTextHaveNoList()
{
    QFETCH(bool, table);
    auto document = newDocument();
    if (table) {
        QTextCursor cursor(document->textDocument);
        cursor.insertTable(1, 2);
        cursor.insertText(QStringLiteral("cell"));
        // Proves the table really added text, so the refusal rests on where the text is.
        QVERIFY(!document->textDocument->isEmpty());
    }
    TextEncryptor encryptor;
    QVERIFY(!encryptor.lockRuns(document.get()));
    QVERIFY(!encryptor.encryptMarked(document.get(), false));
    QCOMPARE(encryptor.runs, nullptr);
    QCOMPARE(encryptor.readLockDepth(), 0);
    QVERIFY(!encryptor.lockRuns(nullptr)); // no editor either
}

// A second lockRuns while the lock is held only deepens it; it does not rebuild the list for the
// other document.
void TestTextEncryptor::listServesWhateverDocumentIsNamed()
{
    auto first = newDocument();
    auto second = newDocument();
    DocumentBuilder(first.get()).plain(QStringLiteral("one"));
    DocumentBuilder(second.get()).plain(QStringLiteral("other text"));
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(first.get()));
    TextRun *runs = encryptor.runs;
    QVERIFY(encryptor.lockRuns(second.get())); // recursive, and the list is reused
    QCOMPARE(encryptor.runs, runs);
    // 3 is the length of "one"; the list still describes the first document, not the ten
    // characters of "other text".
    QCOMPARE(encryptor.runs->end, 3);
    QCOMPARE(encryptor.readLockDepth(), 2);
    encryptor.unlockRuns();
    encryptor.unlockRuns();
    // The current key store stays the one taken by the first lock.
    QCOMPARE(currentKeyStore, first->keyStore);
}

// With no document given, encryptMarked works on editorDocument().
void TestTextEncryptor::editorDocumentIsUsedWhenNoneIsGiven()
{
    auto document = newDocument();
    DocumentBuilder(document.get()).marked(QStringLiteral("shown"));
    BoundEncryptor encryptor;
    QVERIFY(!encryptor.lockRuns());
    encryptor.shown = document.get();
    QVERIFY(encryptor.encryptMarked(nullptr, false));
    // The five characters of "shown" become five asterisks.
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("*****"));
}

void TestTextEncryptor::encryptingMarkedTextLeavesPlaceholders()
{
    auto document = newDocument();
    // Positions: "open " 0-4, "hid" and the bold "den" 5-10, " text " 11-16, "end of" 17-22, the
    // paragraph separator 23, "para" 24-27.
    DocumentBuilder(document.get())
        .plain(QStringLiteral("open "))
        .marked(QStringLiteral("hid"))
        .marked(QStringLiteral("den"), true)
        .plain(QStringLiteral(" text "))
        .marked(QStringLiteral("end of"))
        .paragraph()
        .marked(QStringLiteral("para"));
    TextEncryptor encryptor;
    QVERIFY(encryptor.encryptMarked(document.get(), false));
    // One placeholder per marked run; the one across the paragraph joins the two paragraphs.
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("open ****** text ***********"));
    // The separator became part of the 11-character placeholder, so one block is left.
    QCOMPARE(document->textDocument->blockCount(), 1);
    KeyStore *store = document->keyStore;
    QCOMPARE(store->itemIds(), (QList<int> {1, 2}));
    // Reverse order: the last run gets the first id.
    QCOMPARE(store->findItem(1)->display, 11);
    QCOMPARE(store->findItem(2)->display, 6);
    for (int id : {1, 2}) {
        // A plain encrypt, not a save, leaves saveState at 0.
        QCOMPARE(store->findItem(id)->state, int(Encrypted));
        QCOMPARE(store->findItem(id)->saveState, 0);
    }
    // 5 and 10 are the first and last characters of the 6-character placeholder; 11 is the plain
    // space after it.
    QCOMPARE(itemIdAt(document->textDocument, 5), 2);
    QCOMPARE(itemIdAt(document->textDocument, 10), 2);
    QCOMPARE(itemIdAt(document->textDocument, 11), 0);
    QCOMPARE(itemIdAt(document->textDocument, 17), 1);
    // The placeholder keeps the marked background, so it still reads as marked text.
    QVERIFY(EncryptMark(backgroundAt(document->textDocument, 17)).marked);
    QCOMPARE(encryptor.readLockDepth(), 0);
}

void TestTextEncryptor::tableBetweenMarkedParagraphsIsEncryptedWithThem()
{
    auto document = newDocument();
    DocumentBuilder build(document.get());
    // "a " 0-1, then "before" 2-7, then the table holding "cell", then "after" and " z" at the
    // end.
    build.plain(QStringLiteral("a ")).marked(QStringLiteral("before"));
    build.cursor.insertTable(1, 1);
    build.cursor.insertText(QStringLiteral("cell"));
    build.cursor.movePosition(QTextCursor::End);
    build.marked(QStringLiteral("after")).plain(QStringLiteral(" z"));
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(document.get()));
    // The list holds three runs; the table does not split the marked text into a run before it and
    // a run after it.
    QCOMPARE(describeRuns(encryptor.runs).size(), 3);
    encryptor.unlockRuns();
    QVERIFY(encryptor.encryptMarked(document.get(), false));
    QVERIFY(!document->textDocument->toPlainText().contains(QLatin1String("cell")));
    QCOMPARE(document->textDocument->rootFrame()->childFrames().size(), 0);
    KeyStore *store = document->keyStore;
    QCOMPARE(store->items.size(), 1);
    // The placeholder stands for everything from "before" to "after", the table included.
    const int display = store->findItem(1)->display;
    // "before" and "after" make 11 characters, so a larger display shows that the table's
    // characters count too.
    QVERIFY(display > 11);
    QCOMPARE(document->textDocument->toPlainText(),
             QStringLiteral("a ") + QString(display, QLatin1Char('*')) + QStringLiteral(" z"));

    // A new encryptor builds its list from the encrypted text, as a reopened file would.
    store->password = passphrase;
    TextEncryptor again;
    QVERIFY(again.lockRuns(document.get()));
    QTextCursor cursor(document->textDocument);
    // No error string is asked for here; the null pointer is passed.
    QVERIFY(again.runs->decryptRuns(cursor, nullptr, Encrypted));
    again.unlockRuns();
    // The table comes back as paragraphs, its text marked with the rest: the file keeps no table.
    QCOMPARE(document->textDocument->rootFrame()->childFrames().size(), 0);
    const QTextCursor cell = document->textDocument->find(QStringLiteral("cell"));
    QVERIFY(!cell.isNull());
    QVERIFY(EncryptMark(cell.charFormat().background()).marked);
    // An item that decrypted is removed from the store.
    QVERIFY(store->items.isEmpty());
}

// A marked run inside a table cell is not encrypted; encryptMarked still succeeds and makes no
// item.
void TestTextEncryptor::markedTextInsideATableStaysPlain()
{
    auto document = newDocument();
    DocumentBuilder build(document.get());
    build.plain(QStringLiteral("plain"));
    build.cursor.insertTable(1, 1);
    build.marked(QStringLiteral("cell"));
    build.cursor.movePosition(QTextCursor::End);
    build.plain(QStringLiteral("more"));
    TextEncryptor encryptor;
    QVERIFY(encryptor.encryptMarked(document.get(), false));
    QVERIFY(document->textDocument->toPlainText().contains(QLatin1String("cell")));
    QVERIFY(document->keyStore->items.isEmpty());
}

void TestTextEncryptor::decryptingPutsThePassagesBackMarked()
{
    auto document = newDocument();
    // Positions: "x " 0-1, "alpha " 2-7, bold "bold" 8-11, " y " 12-14, "über 中" 15-20, then a
    // separator and "z".
    DocumentBuilder(document.get())
        .plain(QStringLiteral("x "))
        .marked(QStringLiteral("alpha "))
        .marked(QStringLiteral("bold"), true)
        .plain(QStringLiteral(" y "))
        .marked(QStringLiteral("\u00fcber \u4e2d"))
        .paragraph()
        .plain(QStringLiteral("z"));
    const QString before = document->textDocument->toPlainText();
    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    QVERIFY(!document->textDocument->toPlainText().contains(QLatin1String("alpha")));
    document->keyStore->password = passphrase;
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(document.get()));
    QTextCursor cursor(document->textDocument);
    QString error;
    QVERIFY(encryptor.runs->decryptRuns(cursor, &error, Encrypted));
    encryptor.unlockRuns();
    QCOMPARE(document->textDocument->toPlainText(), before);
    QVERIFY(document->keyStore->items.isEmpty());
    // 2, 8 and 15 are the first characters of the three marked pieces.
    for (int p : {2, 8, 15})
        QVERIFY(EncryptMark(backgroundAt(document->textDocument, p)).marked);
    QCOMPARE(itemIdAt(document->textDocument, 2), 0);
    QTextCursor bold(document->textDocument);
    // The cursor at 10 reads the character at 9, which lies inside "bold".
    bold.setPosition(10);
    QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
    int flags = 0;
    // collectFlags ORs every run's state into flags; no Encrypted bit is left once all passages
    // decrypt.
    encryptor.runs->collectFlags(flags);
    QCOMPARE(flags, int(Unmarked | Marked));
}

void TestTextEncryptor::placeholdersIgnoreTheDefaultFontAndPassagesComeBackAsTheyLooked()
{
    auto document = newDocument();
    // A default font that differs from the text's default font.
    document->textDocument->setDefaultFont(fontlook::defaultFont(true, true, true));
    QTextCharFormat normal;
    normal.setFontWeight(QFont::Normal);
    normal.setFontItalic(false);
    normal.setUnderlineStyle(QTextCharFormat::NoUnderline);
    DocumentBuilder(document.get())
        .plain(QStringLiteral("typed "))
        .marked(QStringLiteral("styled "))
        .marked(QStringLiteral("normal"), normal)
        .plain(QStringLiteral(" end"));
    const QStringList before = fontlook::characters(document->textDocument);
    // "typed " takes positions 0-5; "styled " and "normal" make the 13 characters after it, which
    // become one 13-character placeholder.
    const auto placeholderLooks
        = [&document] { return fontlook::characters(document->textDocument).mid(6, 13); };
    // Every placeholder character must look the same, whatever the default font or the look of the
    // marked text.
    const QStringList placeholder(13, QStringLiteral("*: Courier New|12|400|upright|plain"));

    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    QCOMPARE(placeholderLooks(), placeholder);
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(document.get()));
    QTextCursor cursor(document->textDocument);
    // Refreshing the placeholders must not change their look.
    encryptor.runs->refreshPlaceholders(cursor);
    QCOMPARE(placeholderLooks(), placeholder);

    document->keyStore->password = passphrase;
    QString error;
    QVERIFY2(encryptor.runs->decryptRuns(cursor, &error, Encrypted), qPrintable(error));
    encryptor.unlockRuns();
    // Every character looks as it did before encrypting, including the run given an explicit
    // normal format.
    QCOMPARE(fontlook::characters(document->textDocument), before);
}

void TestTextEncryptor::passagesInListsComeBackWhereTheyWere_data()
{
    // "intro" (0-5), a list "item marked item" (6-22), "second item" (23-34), then "outro" (35).
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Rows of true keep the passage within one paragraph.
    QTest::addColumn<bool>("sameLists"); // a passage within one paragraph changes nothing else
    // 11-16 is "marked"; 2-9 covers "tro", the separator and "item"; 29-37 covers " item", the
    // separator and "out".
    QTest::newRow("word inside a list item") << 11 << 17 << true;
    QTest::newRow("whole list item") << 6 << 22 << true;
    QTest::newRow("start of a list item") << 6 << 10 << true;
    QTest::newRow("word in a plain paragraph") << 1 << 3 << true;
    QTest::newRow("across two list items") << 11 << 29 << false;
    QTest::newRow("from a paragraph into a list item") << 2 << 10 << false;
    QTest::newRow("from a list item into a paragraph") << 29 << 38 << false;
}

void TestTextEncryptor::passagesInListsComeBackWhereTheyWere()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, sameLists);
    auto document = newDocument();
    DocumentBuilder build(document.get());
    build.plain(QStringLiteral("intro")).paragraph();
    QTextListFormat listFormat;
    listFormat.setStyle(QTextListFormat::ListDecimal);
    build.cursor.createList(listFormat);
    build.plain(QStringLiteral("item marked item")).paragraph().plain(QStringLiteral("second item"));
    build.cursor.insertBlock(QTextBlockFormat());
    build.plain(QStringLiteral("outro"));
    // Marks [from, to) by painting the marked background over it.
    TextRun::paintBackground(build.cursor, EncryptMark(true).backgroundColour(false), from, to);
    const QString before = outline(document->textDocument);
    const QString text = document->textDocument->toPlainText();

    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    QCOMPARE(document->keyStore->items.size(), 1);
    document->keyStore->password = passphrase;
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(document.get()));
    QTextCursor cursor(document->textDocument);
    QString error;
    QVERIFY2(encryptor.runs->decryptRuns(cursor, &error, Encrypted), qPrintable(error));
    encryptor.unlockRuns();

    QCOMPARE(document->textDocument->toPlainText(), text);
    // A passage across paragraphs is only held to the same text; its paragraphs may come back in
    // other lists.
    if (sameLists)
        QCOMPARE(outline(document->textDocument), before);
    // Separators are skipped; only the characters in the range are checked for the mark.
    for (int p = from; p < to; ++p) {
        if (document->textDocument->characterAt(p) != QChar::ParagraphSeparator)
            QVERIFY(EncryptMark(backgroundAt(document->textDocument, p)).marked);
    }
}

void TestTextEncryptor::decryptPutsBackEveryPassageThatDecrypts_data()
{
    QTest::addColumn<QStringList>("passages"); // marked words, separated by plain spaces
    // Words whose stored data is spoiled before the decrypt.
    QTest::addColumn<QStringList>("damaged");
    // With a wrong password nothing is damaged and every passage must stay encrypted.
    QTest::addColumn<bool>("wrongPassword");
    const QStringList three {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    QTest::newRow("first damaged") << three << QStringList {QStringLiteral("one")} << false;
    QTest::newRow("middle damaged") << three << QStringList {QStringLiteral("two")} << false;
    QTest::newRow("last damaged") << three << QStringList {QStringLiteral("three")} << false;
    QTest::newRow("the only passage damaged")
        << QStringList {QStringLiteral("one")} << QStringList {QStringLiteral("one")} << false;
    QTest::newRow("all damaged") << three << three << false;
    QTest::newRow("wrong password") << three << QStringList() << true;
}

void TestTextEncryptor::decryptPutsBackEveryPassageThatDecrypts()
{
    QFETCH(QStringList, passages);
    QFETCH(QStringList, damaged);
    QFETCH(bool, wrongPassword);
    auto document = newDocument();
    DocumentBuilder build(document.get());
    // Builds "one two three" with plain single spaces, so each placeholder starts where its word
    // did.
    for (const QString &word : passages) {
        if (word != passages.first())
            build.plain(QStringLiteral(" "));
        build.marked(word);
    }
    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    KeyStore *store = document->keyStore;
    // Each word's item, found at its placeholder, and the text expected after the decrypt.
    QHash<QString, int> ids;
    QHash<int, QString> stored;
    QString expected;
    // Follows the placeholders: for three words "one" is at 0, "two" at 4 and "three" at 8, each
    // placeholder as long as its word.
    int at = 0;
    for (const QString &word : passages) {
        if (word != passages.first()) {
            expected += QLatin1Char(' ');
            ++at;
        }
        const int id = itemIdAt(document->textDocument, at);
        QVERIFY(store->findItem(id));
        ids.insert(word, id);
        if (damaged.contains(word))
            store->findItem(id)->data.replace(0, 4, QStringLiteral("AAAA"));
        // Taken after any damage, to show later that a failed item is left exactly as stored.
        stored.insert(id, store->findItem(id)->data);
        const bool stays = wrongPassword || damaged.contains(word);
        expected += stays ? QString(word.size(), QLatin1Char('*')) : word;
        at += word.size();
    }
    store->password = wrongPassword ? QStringLiteral("wrong") : passphrase;
    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.lockRuns(document.get()));
        QTextCursor cursor(document->textDocument);
        QString error;
        // One failure makes decryptRuns return false, yet the passages that do decrypt are still
        // put back.
        QVERIFY(!encryptor.runs->decryptRuns(cursor, &error, Encrypted));
        QVERIFY2(error.startsWith(QLatin1String("Failed to Decrypt.")), qPrintable(error));
        if (!wrongPassword)
            QVERIFY(error.contains(QStringLiteral(" %1 of %2 ").arg(damaged.size()).arg(passages.size())));
        encryptor.unlockRuns();
    }
    QCOMPARE(document->textDocument->toPlainText(), expected);

    // What stays is a placeholder over its stored item; what came back is marked text.
    at = 0;
    for (const QString &word : passages) {
        if (word != passages.first())
            ++at;
        const int id = ids.value(word);
        if (wrongPassword || damaged.contains(word)) {
            QCOMPARE(itemIdAt(document->textDocument, at), id);
            QCOMPARE(store->findItem(id)->state, int(Encrypted));
            QCOMPARE(store->findItem(id)->data, stored.value(id));
        } else {
            QCOMPARE(itemIdAt(document->textDocument, at), 0);
            QVERIFY(EncryptMark(backgroundAt(document->textDocument, at)).marked);
            QVERIFY(!store->findItem(id));
        }
        at += word.size();
    }
    TextEncryptor rebuilt;
    QVERIFY(rebuilt.lockRuns(document.get()));
    int flags = 0;
    rebuilt.runs->collectFlags(flags);
    rebuilt.unlockRuns();
    // Every row leaves at least one placeholder, so Encrypted is always set; Marked only when some
    // passage came back.
    const bool anyBack = !wrongPassword && damaged.size() < passages.size();
    QCOMPARE(flags & Marked, anyBack ? int(Marked) : 0);
    QCOMPARE(flags & Encrypted, int(Encrypted));
}

void TestTextEncryptor::markedTextAfterAMillionPlainCharactersIsEncrypted()
{
    auto document = newDocument();
    // Three characters more than noItemLength of plain text, then "secret", then "tail".
    DocumentBuilder(document.get())
        .plain(QString(TextRun::noItemLength + 3, QLatin1Char('p')))
        .marked(QStringLiteral("secret"))
        .plain(QStringLiteral("tail"));
    TextEncryptor encryptor;
    QVERIFY(encryptor.lockRuns(document.get()));
    // The plain text is split at noItemLength into two runs, one of noItemLength characters and
    // one of 3, before the marked run.
    QCOMPARE(describeRuns(encryptor.runs),
             (QStringList {QStringLiteral("0-1000000:1"), QStringLiteral("1000000-1000003:1"),
                           QStringLiteral("1000003-1000009:4"), QStringLiteral("1000009-1000013:1")}));
    encryptor.unlockRuns();
    QVERIFY(encryptor.encryptMarked(document.get(), true));
    const QString text = document->textDocument->toPlainText();
    QVERIFY(!text.contains(QLatin1String("secret")));
    // Starting two before noItemLength: five 'p's (the run ends at noItemLength + 3), the six
    // asterisks for "secret", then "tail", 15 characters in all.
    QCOMPARE(text.mid(TextRun::noItemLength - 2, 15), QStringLiteral("ppppp******tail"));
    QCOMPARE(document->keyStore->items.size(), 1);
}

void TestTextEncryptor::markedTextLongerThanAPlaceholderBecomesPassagesSideBySide_data()
{
    QTest::addColumn<bool>("textAfter");
    QTest::newRow("at the end") << false;
    QTest::newRow("text after it") << true;
}

// A file holds no placeholder of more than a million characters: File > Encrypt makes passages
// side by side instead, which decrypt to the same text.
void TestTextEncryptor::markedTextLongerThanAPlaceholderBecomesPassagesSideBySide()
{
    QFETCH(bool, textAfter);
    // One and a half times noItemLength, too long for a single placeholder.
    const int length = TextRun::noItemLength + TextRun::noItemLength / 2;
    QString words;
    words.reserve(length);
    while (words.size() < length)
        words += QStringLiteral("secret ");
    // Repeated "secret " cut to exactly length characters, so the word may end part-way.
    words.truncate(length);
    auto document = newDocument();
    DocumentBuilder build(document.get());
    build.plain(QStringLiteral("head ")).marked(words);
    if (textAfter)
        build.plain(QStringLiteral(" tail"));
    const QString before = document->textDocument->toPlainText();

    TextEncryptor encryptor;
    QVERIFY(encryptor.encryptMarked(document.get(), false));
    KeyStore *store = document->keyStore;
    QCOMPARE(store->items.size(), 2);
    // "head " takes 5 characters, so the first placeholder starts at 5 and the second right after
    // it.
    const EncryptItem *first = store->findItem(itemIdAt(document->textDocument, 5));
    QVERIFY(first);
    const EncryptItem *second = store->findItem(itemIdAt(document->textDocument, 5 + first->display));
    QVERIFY(second && second != first);
    QVERIFY(first->display <= TextRun::noItemLength && second->display <= TextRun::noItemLength);
    // The two placeholders together stand for exactly the marked text.
    QCOMPARE(first->display + second->display, length);
    QVERIFY(!document->textDocument->toPlainText().contains(QLatin1String("secret")));

    store->password = passphrase;
    TextEncryptor again;
    QVERIFY(again.lockRuns(document.get()));
    QTextCursor cursor(document->textDocument);
    QString error;
    QVERIFY2(again.runs->decryptRuns(cursor, &error, Encrypted), qPrintable(error));
    again.unlockRuns();
    QCOMPARE(document->textDocument->toPlainText(), before);
    QVERIFY(store->items.isEmpty());
}

void TestTextEncryptor::saveEncryptsTheCopyOnly()
{
    auto document = newDocument();
    DocumentBuilder(document.get())
        .plain(QStringLiteral("a "))
        .marked(QStringLiteral("new"))
        .plain(QStringLiteral(" "));
    {
        TextEncryptor encryptor;
        QVERIFY(encryptor.encryptMarked(document.get(), false));
    }
    // "fresh" is marked after the encrypt, so it has no item before the save.
    DocumentBuilder(document.get()).marked(QStringLiteral("fresh"));
    const QString html = document->textDocument->toHtml();
    KeyStore *store = document->keyStore;

    // The clone shares the original's key store, so the items the save makes land in store.
    std::unique_ptr<Document> copy(document->clone());
    TextEncryptor saver;
    QVERIFY(saver.encryptMarked(copy.get(), true));
    // The save leaves the original's key store current.
    QCOMPARE(currentKeyStore, store);
    // The edited document is untouched; only the copy gets placeholders.
    QCOMPARE(document->textDocument->toHtml(), html);
    QCOMPARE(copy->textDocument->toPlainText(), QStringLiteral("a *** *****"));
    QCOMPARE(store->itemIds(), (QList<int> {1, 2}));
    // Item 1 was already encrypted and is kept for the file; item 2 was made by this save from
    // marked text.
    QCOMPARE(store->findItem(1)->saveState, int(Encrypted));
    QCOMPARE(store->findItem(2)->saveState, int(Marked));
    QCOMPARE(store->findItem(2)->state, int(Encrypted));
    copy.reset();
    // Once the copy is gone, endSave drops item 2 and clears item 1's saveState, leaving the store
    // as it was before the save.
    store->endSave();
    QCOMPARE(store->itemIds(), QList<int> {1});
    QCOMPARE(store->findItem(1)->saveState, 0);
}

void TestTextEncryptor::savingKeepsAPlaceholderWhoseItemWasDecrypted()
{
    // A placeholder deleted, the document decrypted, the placeholder brought back by undo: its
    // item is decrypted but the edited text still shows the placeholder.
    auto document = newDocument();
    // "ab", then a 4-character placeholder for item 7, then "cd", all marked.
    DocumentBuilder(document.get())
        .marked(QStringLiteral("ab"))
        .placeholder(7, 4, 4, Marked)
        .marked(QStringLiteral("cd"));
    KeyStore *store = document->keyStore;
    // The data of item 7 is set directly here, with no encryption step.
    store->findItem(7)->data = QStringLiteral("<p>back</p>");
    std::unique_ptr<Document> copy(document->clone());
    TextEncryptor saver;
    QVERIFY(saver.encryptMarked(copy.get(), true));
    // The copy turns into 8 asterisks: two characters each for "ab" and "cd" plus the 4 of the
    // placeholder.
    QCOMPARE(copy->textDocument->toPlainText(), QStringLiteral("********"));
    EncryptItem *kept = store->findItem(7);
    QCOMPARE(kept->state, int(Encrypted));
    QCOMPARE(kept->saveState, int(Encrypted)); // the writer keeps items of this state
    store->endSave();
    // endSave keeps the same object for item 7 and leaves it as the only item.
    QCOMPARE(store->findItem(7), kept);
    QCOMPARE(store->items.size(), 1);
}

// dropRuns deletes the run list only when no read lock is held. While this encryptor holds one it
// refuses at once instead of waiting for a write lock.
void TestTextEncryptor::dropRunsNeverWaitsOnItsOwnReadLock()
{
    auto document = newDocument();
    DocumentBuilder(document.get()).plain(QStringLiteral("text"));
    TextEncryptor encryptor;
    // With no list, dropRuns succeeds and does nothing.
    QVERIFY(encryptor.dropRuns()); // no list: nothing to do
    QVERIFY(encryptor.lockRuns(document.get()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!encryptor.dropRuns());
    QVERIFY(timer.elapsed() < 900); // refused at once, not after the write lock's timeout
    QVERIFY(encryptor.runs);
    encryptor.unlockRuns();
    // Once the lock is released the list is deleted and runs is null.
    QVERIFY(encryptor.dropRuns());
    QCOMPARE(encryptor.runs, nullptr);
    QVERIFY(encryptor.lockRuns(document.get())); // a new list; the destructor deletes it
    encryptor.unlockRuns();
}

QTEST_MAIN(TestTextEncryptor)
#include "tst_textencryptor.moc"
