// Save and open times of a large document, next to Qt's own HTML round trip of the same document
// measured in the same run. The first figures hold no cryptography: the passages are encrypted
// before the timed saves. The ordinary save, whose passages are still marked text in the editor,
// is set against toHtml + write of the same document plus the bare encryption of its passages.
// Whole documents marked (80,000 paragraphs, or 40,000 items of one list) are saved against the
// same document unmarked plus the encryption of the passage; building the list alone takes the
// toolkit a while, as each item it adds to a list costs it that list's length.

#include "benchutil.h"

#include "crypto.h"
#include "document.h"
#include "encryptmark.h"
#include "fileopener.h"
#include "filesaver.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "messagebox.h"
#include "passagedocument.h"
#include "textencryptor.h"

#include <QBrush>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextOption>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString password = QStringLiteral("bench password");

struct Formats
{
    QTextCharFormat plain, bold, italic, marked;
    Formats()
    {
        plain.setBackground(QBrush(EncryptMark(false).backgroundColour(false), Qt::SolidPattern));
        plain.setFontPointSize(11);
        bold = plain;
        bold.setFontWeight(QFont::Bold);
        italic = plain;
        italic.setFontItalic(true);
        marked = plain;
        marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    }
};

// Five fragments a paragraph; every twentieth paragraph carries a marked passage.
std::unique_ptr<Document> buildDocument(int paragraphs, const KeyStore &keys, bool encryptInEditor)
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    document->keyStore->publicKey = keys.publicKey;
    document->keyStore->privateKey = keys.privateKey;
    document->keyStore->passHash = keys.passHash;
    const Formats f;
    QTextCursor cursor(document->textDocument);
    cursor.beginEditBlock();
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("Paragraph %1 begins with some ordinary words, ").arg(i), f.plain);
        cursor.insertText(QStringLiteral("then a bold stretch"), f.bold);
        cursor.insertText(QStringLiteral(", more plain text in the middle, "), f.plain);
        if (i % 20 == 0)
            cursor.insertText(QStringLiteral("a passage that is marked for encryption"), f.marked);
        else
            cursor.insertText(QStringLiteral("an italic aside"), f.italic);
        cursor.insertText(QStringLiteral(" and a plain ending of the paragraph."), f.plain);
    }
    cursor.endEditBlock();
    if (encryptInEditor) {
        TextEncryptor encryptor;
        if (!encryptor.encryptMarked(document.get(), false))
            std::fprintf(stderr, "encrypting the passages failed\n");
    }
    return document;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The HTML of every marked passage, as a save encrypts it.
QStringList passageHtml(Document *document)
{
    QStringList out;
    QTextCursor cursor(document->textDocument);
    for (QTextBlock block = document->textDocument->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!EncryptMark(fragment.charFormat().background()).marked)
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            out << cursor.selection().toHtml();
        }
    }
    return out;
}

// The cryptographic work alone: each passage encrypted under the public key, opened once.
double bareCryptoMs(const QStringList &passages, const KeyStore &keys, int runs)
{
    Crypto crypto;
    std::shared_ptr<const PublicKeyHandle> key;
    if (!crypto.openPublicKey(keys.publicKey, key))
        std::fprintf(stderr, "opening the public key failed\n");
    return medianMs(runs, [&] {
        for (const QString &html : passages) {
            QString out;
            if (!key || !crypto.encryptWith(*key, html, out))
                std::fprintf(stderr, "encrypting failed\n");
        }
    });
}

struct Times
{
    double save = 0, open = 0, htmlSave = 0, htmlOpen = 0;
    QStringList passages; // the HTML of the marked passages an ordinary save encrypts
    QString path; // the file the saves wrote
};

void openFile(const QString &path)
{
    std::unique_ptr<Document> read(Document::create(nullptr, nullptr));
    FileOpener opener(path);
    if (!opener.loadDocument(read.get()))
        std::fprintf(stderr, "open failed\n");
}

// Median open times of two files opened in turn, so that neither alone pays for the memory that
// the process claims at its first large open.
std::pair<double, double> openInTurn(const QString &first, const QString &second, int runs)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(medianMs(1, [&] { openFile(first); }));
        b.push_back(medianMs(1, [&] { openFile(second); }));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

// Encrypted: the passages were encrypted in the editor before the timed saves. Otherwise they are
// marked text that every save encrypts: the ordinary save. The HTML round trip is timed on request.
Times measure(int paragraphs, const KeyStore &keys, const QString &folder, int runs, bool encrypted,
              bool htmlOpen)
{
    auto document = buildDocument(paragraphs, keys, encrypted);
    const QString name = folder + QStringLiteral("/bench%1%2").arg(paragraphs).arg(encrypted ? "e" : "m");
    const QString vmr = name + QStringLiteral(".vmr");
    const QString html = name + QStringLiteral(".html");
    Times t;
    t.path = vmr;
    if (!encrypted)
        t.passages = passageHtml(document.get());
    t.save = medianMs(runs, [&] {
        FileSaver saver(vmr);
        if (!saver.saveDocument(document.get()))
            std::fprintf(stderr, "save failed\n");
    });
    t.htmlSave = medianMs(runs, [&] { writeFile(html, document->textDocument->toHtml().toUtf8()); });
    // Opened as a program starts to: without the large document that wrote the file in memory.
    document.reset();
    t.open = medianMs(runs, [&] { openFile(vmr); });
    if (htmlOpen) {
        t.htmlOpen = medianMs(runs, [&] {
            QTextDocument read;
            read.setHtml(QString::fromUtf8(readFile(html)));
        });
    }
    return t;
}

// One paragraph of one-letter words, bold and plain in turn: 15,000 runs, far more than real text
// holds in a paragraph.
const int paragraphRuns = 15000;

std::unique_ptr<Document> runLimitDocument()
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    QTextCursor cursor(document->textDocument);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.beginEditBlock();
    for (int i = 0; i < paragraphRuns; ++i)
        cursor.insertText(QStringLiteral("x "), i % 2 ? bold : QTextCharFormat());
    cursor.endEditBlock();
    return document;
}

// Laid out as the editor lays it out: wrapped at the editor's width, anywhere in a long word.
double layoutHeight(QTextDocument *document)
{
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setTextWidth(760);
    return document->size().height();
}

// Opening and laying out the paragraph at the limit, against building and laying out the same
// paragraph in a bare text document: the layout's own cost. An editor window lays it out more
// than once as its scroll bar comes and goes, and opens it in about a second.
std::pair<double, double> runLimitOpen(const QString &folder, int runs)
{
    const QString path = folder + QStringLiteral("/runlimit.vmr");
    {
        auto document = runLimitDocument();
        FileSaver saver(path);
        if (!saver.saveDocument(document.get()))
            std::fprintf(stderr, "save failed\n");
    }
    return pairedMedianMs(
        runs,
        [&] {
            std::unique_ptr<Document> read(Document::create(nullptr, nullptr));
            FileOpener opener(path);
            if (!opener.loadDocument(read.get()) || layoutHeight(read->textDocument) <= 0)
                std::fprintf(stderr, "open failed\n");
        },
        [] {
            auto bare = runLimitDocument();
            if (layoutHeight(bare->textDocument) <= 0)
                std::fprintf(stderr, "layout failed\n");
        });
}

// A document of `paragraphs` paragraphs with a bold word each, or as many items of one list, the
// whole of it unmarked.
std::unique_ptr<Document> wholeDocument(int paragraphs, bool listed, const KeyStore &keys)
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    document->keyStore->publicKey = keys.publicKey;
    document->keyStore->privateKey = keys.privateKey;
    document->keyStore->passHash = keys.passHash;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCursor cursor(document->textDocument);
    cursor.beginEditBlock();
    QTextList *list = nullptr;
    for (int i = 0; i < paragraphs; ++i) {
        if (i > 0)
            cursor.insertBlock();
        if (listed && list)
            list->add(cursor.block());
        else if (listed)
            list = cursor.createList(QTextListFormat::ListDecimal);
        cursor.insertText(QStringLiteral("Paragraph %1 holds a ").arg(i), QTextCharFormat());
        cursor.insertText(QStringLiteral("bold"), bold);
        cursor.insertText(QStringLiteral(" word and a plain ending."), QTextCharFormat());
    }
    cursor.endEditBlock();
    return document;
}

// Marks the whole text, as Format > Encryption over everything does.
void markAll(QTextDocument *document)
{
    QTextCharFormat marked;
    marked.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(marked);
}

struct MarkedSave
{
    double marked = 0, unmarked = 0, crypto = 0;
};

// The same document saved unmarked, then marked whole: one passage of all its text (or several
// side by side, each at most a placeholder's length), whose HTML the save makes and encrypts.
MarkedSave markedSave(int paragraphs, bool listed, const KeyStore &keys, const QString &folder, int runs)
{
    auto document = wholeDocument(paragraphs, listed, keys);
    const QString path = folder + QStringLiteral("/whole%1%2.vmr").arg(paragraphs).arg(listed ? "l" : "p");
    const auto save = [&] {
        FileSaver saver(path);
        if (!saver.saveDocument(document.get()))
            std::fprintf(stderr, "save failed\n");
    };
    MarkedSave t;
    t.unmarked = medianMs(runs, save);
    markAll(document->textDocument);
    t.marked = medianMs(runs, save);
    // The crypto alone, on the HTML of the whole marked text.
    QTextCursor all(document->textDocument);
    all.select(QTextCursor::Document);
    const QString html = PassageDocument(all).html();
    Crypto crypto;
    std::shared_ptr<const PublicKeyHandle> key;
    if (!crypto.openPublicKey(keys.publicKey, key))
        std::fprintf(stderr, "opening the public key failed\n");
    t.crypto = medianMs(runs, [&] {
        QString out;
        if (!key || !crypto.encryptWith(*key, html, out))
            std::fprintf(stderr, "encrypting failed\n");
    });
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setMessageHandler([](const MessageRequest &request) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.title), qUtf8Printable(request.text));
        return int(MessageButton::Ok);
    });

    KeyStore keys;
    if (!keys.setPassword(password, false, false))
        return 1;
    QTemporaryDir folder;
    const int runs = 3;

    std::printf("20,000 paragraphs, 100,000 fragments, 1,000 encrypted passages (encrypted before saving)\n");
    const Times half = measure(10000, keys, folder.path(), runs, true, true);
    const Times large = measure(20000, keys, folder.path(), runs, true, true);
    printFigure("save 20000 vs toHtml + write", large.save, large.htmlSave);
    printFigure("open 20000 vs read + setHtml", large.open, large.htmlOpen);
    printFigure("open 10000 vs read + setHtml", half.open, half.htmlOpen);
    printFigure("open 20000 vs open 10000 (linear: 2.0)", large.open, half.open);

    std::printf("\nThe ordinary save: 1,000 marked passages shown as text, encrypted by the save\n");
    const Times ordinary = measure(20000, keys, folder.path(), runs, false, false);
    const double crypto = bareCryptoMs(ordinary.passages, keys, runs);
    printFigure("ordinary save 20000 vs plain save", ordinary.save, large.save);
    printFigure("ordinary save 20000 vs toHtml + write", ordinary.save, ordinary.htmlSave);
    printFigure("ordinary save 20000 vs bare crypto", ordinary.save, crypto);
    printFigure("ordinary save vs toHtml+write+crypto (<2)", ordinary.save, ordinary.htmlSave + crypto);

    const Times medium = measure(40000, keys, folder.path(), runs, false, false);
    const Times huge = measure(80000, keys, folder.path(), runs, false, false);
    printFigure("ordinary save 80000 vs 40000 (linear 2.0)", huge.save, medium.save);
    const auto [open40, open80] = openInTurn(medium.path, huge.path, 5);
    printFigure("open 80000 vs open 40000 (linear 2.0)", open80, open40);
    printFigure("ordinary save 80000 vs toHtml + write", huge.save, huge.htmlSave);

    std::printf("\nWhole documents marked: one passage of all their text, saved against the same document "
                "unmarked and the crypto of the passage\n");
    const MarkedSave paragraphs = markedSave(80000, false, keys, folder.path(), runs);
    printFigure("marked 80000 paragraphs vs unmarked+crypto (<2)", paragraphs.marked,
                paragraphs.unmarked + paragraphs.crypto);
    const MarkedSave halfList = markedSave(20000, true, keys, folder.path(), runs);
    const MarkedSave list = markedSave(40000, true, keys, folder.path(), runs);
    printFigure("marked 40000 list items vs unmarked+crypto (<2)", list.marked, list.unmarked + list.crypto);
    printFigure("marked 40000 vs 20000 list items (linear 2.0)", list.marked, halfList.marked);

    std::printf("\nA paragraph of %d format runs: open and lay out\n", paragraphRuns);
    const auto [limitOpen, bareLayout] = runLimitOpen(folder.path(), runs);
    printFigure("open + layout vs bare build + layout", limitOpen, bareLayout);
    return 0;
}
