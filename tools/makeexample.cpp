// Writes the example document that the program opens on its first run:
//   makeexample <output.vmr>
// The document is built here and saved with the program's own writer, so the example is always a
// file of the current format. Its two marked passages are encrypted under a key set made from the
// password that the text itself tells.

#include "document.h"
#include "encryptmark.h"
#include "fileopener.h"
#include "filesaver.h"
#include "keystore.h"

#include <QBrush>
#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cstdio>
#include <memory>

namespace {

// The same value becomes the key set's password, is checked again after the read-back in main, and
// is written in bold into the last paragraph, so the text always tells the password that actually
// opens the file.
const QString examplePassword = QStringLiteral("velmora");

// The background is set explicitly to EncryptMark's colour for an unmarked passage, so every run
// carries a background. With the defaults a run is regular, upright, not underlined, 11-point
// Verdana.
QTextCharFormat textFormat(bool bold = false, bool italic = false, bool underline = false, int size = 11)
{
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("Verdana")});
    format.setFontPointSize(size);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    format.setBackground(QBrush(EncryptMark(false).backgroundColour(false), Qt::SolidPattern));
    return format;
}

// Differs from the default textFormat() only in its background, which is EncryptMark's colour for
// a marked passage; the two runs built with it are the example's two marked passages.
QTextCharFormat markedFormat()
{
    QTextCharFormat format = textFormat();
    format.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    return format;
}

// Gives each paragraph a bottom margin of 8. A new text document already holds one empty block, so
// the first call must pass first=true and format that block; inserting instead would leave an
// empty paragraph above the heading.
void paragraph(QTextCursor &cursor, bool first = false)
{
    QTextBlockFormat block;
    block.setBottomMargin(8);
    if (first)
        cursor.setBlockFormat(block);
    else
        cursor.insertBlock(block, textFormat());
}

void build(QTextDocument *text)
{
    text->setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Welcome to Velmora"));
    // The page of a new document, so that the example's text sits where typed text would.
    Document::setNewPage(text);
    // Same family and size as textFormat(), so anything without an explicit character format looks
    // like the rest of the text.
    text->setDefaultFont(QFont(QStringLiteral("Verdana"), 11));
    QTextCursor cursor(text);

    paragraph(cursor, true);
    cursor.insertText(QStringLiteral("Welcome to Velmora"), textFormat(true, false, false, 18));

    paragraph(cursor);
    cursor.insertText(QStringLiteral("Velmora is a rich-text editor that keeps chosen passages of a document "
                                     "encrypted. You write and format text as in any editor: "),
                      textFormat());
    cursor.insertText(QStringLiteral("bold"), textFormat(true));
    cursor.insertText(QStringLiteral(", "), textFormat());
    cursor.insertText(QStringLiteral("italic"), textFormat(false, true));
    cursor.insertText(QStringLiteral(", "), textFormat());
    cursor.insertText(QStringLiteral("underlined"), textFormat(false, false, true));
    cursor.insertText(QStringLiteral(", in any font and size."), textFormat());

    paragraph(cursor);
    cursor.insertText(QStringLiteral("Marking"), textFormat(true, false, false, 13));
    paragraph(cursor);
    cursor.insertText(
        QStringLiteral("Select a passage and choose Format > Encryption to mark it. Marked text is "
                       "shown on a yellow background, like this: "),
        textFormat());
    // The first of the two marked runs; main's read-back check expects exactly two items in the
    // key store.
    cursor.insertText(QStringLiteral("this sentence is marked for encryption"), markedFormat());
    cursor.insertText(QStringLiteral("."), textFormat());

    paragraph(cursor);
    cursor.insertText(QStringLiteral("Encrypting and saving"), textFormat(true, false, false, 13));
    paragraph(cursor);
    cursor.insertText(QStringLiteral("File > Encrypt replaces every marked passage with a row of asterisks; "
                                     "from then on the passage is stored only in encrypted form. When you "
                                     "save, marked passages are always encrypted in the file, while the "
                                     "editor keeps showing them as marked text. The passages of this "
                                     "example were encrypted when it was saved:"),
                      textFormat());

    const QStringList steps = {
        QStringLiteral("Each document has its own keys, protected by the document's password."),
        QStringLiteral("Encrypting needs no password; decrypting does."),
        QStringLiteral("The rest of the text stays readable for anyone."),
    };
    // paragraph() inserts each block with a fresh block format that belongs to no list. So
    // createList turns the first step's block into the list, and each later block joins only
    // through add(). The block after the loop stays outside the list for the same reason.
    QTextList *list = nullptr;
    for (const QString &step : steps) {
        paragraph(cursor);
        if (!list) {
            QTextListFormat format;
            format.setStyle(QTextListFormat::ListDisc);
            format.setIndent(1);
            list = cursor.createList(format);
        } else {
            list->add(cursor.block());
        }
        cursor.insertText(step, textFormat());
    }

    paragraph(cursor);
    cursor.insertText(QStringLiteral("A secret: "), textFormat());
    // The second marked run.
    cursor.insertText(QStringLiteral("the treasure is buried under the old oak tree"), markedFormat());
    cursor.insertText(QStringLiteral("."), textFormat());

    paragraph(cursor);
    cursor.insertText(QStringLiteral("Decrypting"), textFormat(true, false, false, 13));
    paragraph(cursor);
    cursor.insertText(
        QStringLiteral("Choose File > Decrypt and type the document's password to put the plain "
                       "passages back. The password of this example is "),
        textFormat());
    // Bold, so a reader finds the password in the text itself.
    cursor.insertText(examplePassword, textFormat(true));
    cursor.insertText(QStringLiteral("."), textFormat());
}

} // namespace

int main(int argc, char *argv[])
{
    // A tool without windows: it runs without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and text formats need a GUI application object; the offscreen platform set above lets
    // it start without a display. Wrong usage ends with 2, every other failure with 1.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeexample <output.vmr>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    if (!document)
        return 1;
    build(document->textDocument);
    // The password is set before saving, and finishPasswordChange is called with the save's result
    // whether it succeeded or not, before a failure ends the program.
    if (!document->keyStore->setPassword(examplePassword, false, false))
        return 1;
    FileSaver saver(output);
    const bool saved = saver.saveDocument(document.get());
    document->keyStore->finishPasswordChange(saved, false);
    if (!saved)
        return 1;

    // Read it back and decrypt it, so that a broken example never reaches the repository.
    std::unique_ptr<Document> check(Document::create(nullptr, nullptr));
    FileOpener opener(output);
    if (!check || !opener.loadDocument(check.get()))
        return 1;
    QString error;
    // Short-circuits in order: exactly two items, a fitting password, then decryptAll. Only
    // decryptAll fills `error`, so the first two failures print an empty reason.
    if (check->keyStore->itemIds().size() != 2 || !check->keyStore->checkPassword(examplePassword)
        || !check->keyStore->decryptAll(&error, 2)) {
        std::fprintf(stderr, "the example does not decrypt: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
