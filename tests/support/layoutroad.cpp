#include "layoutroad.h"

#include "document.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "fileopener.h"
#include "filesaver.h"
#include "fontlook.h"
#include "keyset.h"
#include "keystore.h"
#include "layoutguard.h"
#include "loadwatch.h"
#include "messageboxrecorder.h"
#include "pagedlayout.h"
#include "textencryptor.h"
#include "textrun.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <functional>
#include <numeric>
#include <memory>

namespace {

const QString examplePassword = QStringLiteral("velmora");
const QString passagePassword = QStringLiteral("layout road");
constexpr int maxPassages = 8;

std::unique_ptr<Document> newDocument()
{
    return std::unique_ptr<Document>(Document::create(nullptr, nullptr));
}

// As the editor shows it: laid out at the width of a window and its first screen drawn.
QImage layOut(QTextDocument *text)
{
    // As the editor lays it out.
    PagedLayout::install(text);
    text->setTextWidth(600);
    text->documentLayout()->documentSize();
    QImage screen(600, 400, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    text->drawContents(&painter, QRectF(0, 0, 600, 400));
    return screen;
}

// How many pixels two drawings of one size differ in.
int pixelsApart(const QImage &one, const QImage &other)
{
    int apart = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(one.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(other.constScanLine(y));
        apart += int(std::inner_product(a, a + one.width(), b, 0, std::plus<>(), std::not_equal_to<>()));
    }
    return apart;
}

// Where text stands beyond its characters' looks: each paragraph's place, each line's characters
// and place, and each list item's marker. (A line's width can differ by a pixel where runs of one
// look join.)
QStringList drawnShape(QTextDocument *text)
{
    QStringList shape;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        QString paragraph = QStringLiteral("%1,%2").arg(layout->position().x()).arg(layout->position().y());
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            paragraph += QStringLiteral(" %1+%2@%3,%4")
                             .arg(line.textStart())
                             .arg(line.textLength())
                             .arg(line.x())
                             .arg(line.y());
        }
        if (const QTextList *list = block.textList())
            paragraph += QLatin1Char(' ') + list->itemText(block);
        shape << paragraph;
    }
    return shape;
}

// Whether text draws otherwise after a save than before. A large glyph drawn for the first time in
// a process can come out a shade apart from its later drawings, so the text is drawn anew; and
// where one run of characters ends and the next begins in the same look, which the file joins into
// one run, glyphs can stand a fraction of a pixel apart: a few pixels count only when some
// character's look, a line or a list marker changed.
bool drawsOtherwise(QTextDocument *before, const QImage &drawnBefore, QTextDocument *after,
                    const QImage &drawnAfter)
{
    if (drawnAfter == drawnBefore)
        return false;
    const QImage drawnAgain = layOut(before);
    if (drawnAfter == drawnAgain)
        return false;
    constexpr int fewPixels = 64;
    return pixelsApart(drawnAfter, drawnAgain) > fewPixels
        || fontlook::characters(after) != fontlook::characters(before)
        || drawnShape(after) != drawnShape(before);
}

// How the window takes outside content: laid out first in a copy of the program, and taken only
// when that ends in good time. (The window asks the user about content that is only slow.)
bool shownInGoodTime(const std::function<void()> &work)
{
    return LayoutGuard::measure(work) == LayoutGuard::Verdict::Shown;
}

// How a passage too costly to show ends: it stays encrypted, and the decrypt says so.
const QString tooCostly = QStringLiteral("the passages take too long to show");

// Decrypts every passage as File > Decrypt does once the password was checked: the passages come
// into the text only when laying them out with it ends in good time.
bool decryptAllPassages(Document *document, const QString &password, QString *error)
{
    if (!document->keyStore->hasEncryptedItems())
        return true;
    document->keyStore->password = password;
    bool decrypted = false;
    TextEncryptor encryptor;
    if (encryptor.lockRuns(document)) {
        QTextCursor cursor(document->textDocument);
        TextRun::Decryption pass;
        decrypted = encryptor.runs->decryptPassages(pass, error, Encrypted);
        const auto putBack = [&] { decrypted = encryptor.runs->putBackPassages(cursor, pass, error) && decrypted; };
        if (shownInGoodTime([&] {
                putBack();
                layOut(document->textDocument);
            })) {
            putBack();
        } else {
            TextRun::restorePassages(pass);
            decrypted = false;
            if (error)
                *error = tooCostly;
        }
        encryptor.unlockRuns();
    }
    document->keyStore->clearPassword();
    return decrypted && !document->keyStore->hasEncryptedItems();
}

// Whether every passage that stayed encrypted did so because the text could not show it: the
// clear end such a passage comes to.
bool onlyTooComplex(const QString &error)
{
    const QString reasons = error.section(QStringLiteral("Error message:\n"), 1);
    if (reasons.isEmpty())
        return false;
    const QStringList lines = reasons.split(QLatin1Char('\n'));
    return std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("A passage is too complex to show: "));
    });
}

// What the text must be after passages were decrypted into it; empty when it is.
QString decryptedTextProblem(QTextDocument *text)
{
    if (text->toRawText().contains(QChar::ObjectReplacementCharacter))
        return QStringLiteral("an object replacement character in the text");
    if (!text->rootFrame()->childFrames().isEmpty())
        return QStringLiteral("a frame in the text");
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (!EncryptMark(it.fragment().charFormat().background()).marked)
                return QStringLiteral("an unmarked character at %1").arg(it.fragment().position());
        }
    }
    return {};
}

RoadOutcome fileRoad(const QByteArray &bytes, const QString &folder, QString *problem)
{
    auto document = newDocument();
    const RoadOutcome opened = openBytes(bytes, QDir(folder).filePath(QStringLiteral("layout-input.vmr")),
                                         document.get(), problem);
    if (opened != RoadOutcome::Read)
        return opened;
    if (!shownInGoodTime([&] { layOut(document->textDocument); }))
        return RoadOutcome::Refused;
    layOut(document->textDocument);
    if (decryptAllPassages(document.get(), examplePassword, nullptr))
        layOut(document->textDocument);
    return RoadOutcome::Read;
}

RoadOutcome passageRoad(const QList<QByteArray> &passages, const QString &folder, QString *problem)
{
    MessageBoxRecorder boxes;
    auto document = newDocument();
    sharedKeySet(passagePassword).installIn(document->keyStore);
    {
        DocumentBuilder build(document.get());
        for (const QByteArray &html : passages) {
            if (!build.forgedPassage(QString::fromUtf8(html), 8)) {
                *problem = QStringLiteral("a passage could not be encrypted");
                return RoadOutcome::Broken;
            }
        }
    }
    QTextDocument *text = document->textDocument;
    QString error;
    if (!decryptAllPassages(document.get(), passagePassword, &error)) {
        // Too costly to show: the window would ask, and the passages stay encrypted meanwhile.
        if (error == tooCostly)
            return RoadOutcome::Refused;
        if (!onlyTooComplex(error)) {
            *problem = QStringLiteral("the passages did not decrypt: %1").arg(error);
            return RoadOutcome::Broken;
        }
    }
    if (const QString wrong = decryptedTextProblem(text); !wrong.isEmpty()) {
        *problem = wrong;
        return RoadOutcome::Broken;
    }
    const QImage decryptedScreen = layOut(text);
    const QString decrypted = text->toPlainText();

    const QString saved = QDir(folder).filePath(QStringLiteral("layout-passages.vmr"));
    QFile::remove(saved);
    {
        FileSaver saver(saved);
        if (!saver.saveDocument(document.get())) {
            *problem = QStringLiteral("the save was refused: %1").arg(boxes.texts().join(QLatin1Char(' ')));
            return RoadOutcome::Broken;
        }
    }
    auto reread = newDocument();
    {
        FileOpener opener(saved);
        if (!opener.loadDocument(reread.get())) {
            *problem = QStringLiteral("the saved file could not be read");
            return RoadOutcome::Broken;
        }
    }
    // Every character is decrypted text or the placeholder of a passage too complex to show, so
    // every one must be inside a passage in the file.
    for (QTextBlock block = reread->textDocument->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().intProperty(EncryptItemIdProperty) == 0) {
                *problem = QStringLiteral("text in the clear in the file: \"%1\"")
                               .arg(it.fragment().text().left(40));
                return RoadOutcome::Broken;
            }
        }
    }
    error.clear();
    if (!decryptAllPassages(reread.get(), passagePassword, &error)) {
        // Measured again, the passages may take too long this time: the window would ask.
        if (error == tooCostly)
            return RoadOutcome::Refused;
        if (!onlyTooComplex(error)) {
            *problem = QStringLiteral("the saved passages did not decrypt: %1").arg(error);
            return RoadOutcome::Broken;
        }
    }
    const QImage readScreen = layOut(reread->textDocument);
    const QString read = reread->textDocument->toPlainText();
    if (read != decrypted) {
        qsizetype at = 0;
        while (at < decrypted.size() && at < read.size() && decrypted.at(at) == read.at(at))
            ++at;
        *problem = QStringLiteral("the text changed at %1: \"%2\" came back as \"%3\"")
                       .arg(at)
                       .arg(decrypted.mid(at, 40), read.mid(at, 40));
        return RoadOutcome::Changed;
    }
    if (drawsOtherwise(text, decryptedScreen, reread->textDocument, readScreen)) {
        *problem = QStringLiteral("the text draws otherwise after the save: \"%1\"").arg(read.left(40));
        return RoadOutcome::Changed;
    }
    return RoadOutcome::Read;
}

} // namespace

RoadOutcome layoutRoad(const QByteArray &input, const QString &folder, QString *problem)
{
    struct CurrentFolder
    {
        const QString before = QDir::currentPath();
        ~CurrentFolder() { QDir::setCurrent(before); }
    } restore;
    if (!QDir::setCurrent(layoutResources(folder))) {
        *problem = QStringLiteral("no folder of resources");
        return RoadOutcome::Broken;
    }
    if (input.startsWith('F'))
        return fileRoad(input.mid(1), folder, problem);
    QList<QByteArray> passages = input.mid(1).split('\0');
    while (passages.size() > maxPassages)
        passages.removeLast();
    return passageRoad(passages, folder, problem);
}

QString layoutResources(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("resources"));
}

bool prepareLayoutFolder(const QString &folder)
{
    return LoadWatch::makeResources(layoutResources(folder));
}
