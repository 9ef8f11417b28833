#include "documentreader.h"

#include "document.h"
#include "documentformat.h"
#include "encryptitem.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "messagebox.h"
#include "textrun.h"

#include <QBrush>
#include <QColor>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <memory>

namespace {

QString columnList(DocumentTable table)
{
    return QString::fromLatin1(columnLists[table]);
}

// A forward-only select whose failure, including one met while stepping, fails the read.
bool select(QSqlQuery &query, const QString &text)
{
    query.setForwardOnly(true);
    return query.exec(text);
}

bool walkEndedCleanly(const QSqlQuery &query)
{
    return !query.lastError().isValid();
}

// The tail a file may add to a select list: nothing but further plain column names, so that
// nothing in a file can change the statement itself.
bool isColumnTail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\s*,\\s*[A-Za-z_][A-Za-z0-9_]*)*\\s*$"));
    return pattern.match(text).hasMatch();
}

// The format stored under an id; an id without a row gives an empty format of the right type (a
// default-constructed QTextFormat would be of no type, and merges nothing into it would stick).
QTextCharFormat charFormatOf(const QHash<int, QTextFormat> &formats, qint64 id)
{
    const auto it = formats.constFind(int(id));
    return id >= INT32_MIN && id <= INT32_MAX && it != formats.cend() ? it->toCharFormat()
                                                                      : QTextCharFormat();
}

QTextBlockFormat blockFormatOf(const QHash<int, QTextFormat> &formats, int id)
{
    const auto it = formats.constFind(id);
    return it != formats.cend() ? it->toBlockFormat() : QTextBlockFormat();
}

} // namespace

DocumentReader::DocumentReader(Document *document)
{
    if (!document)
        return;
    keyStore = document->keyStore;
    imageStore = document->imageStore;
    textDocument = document->textDocument;
    if (textDocument)
        cursor = QTextCursor(textDocument);
}

bool DocumentReader::read()
{
    if (!keyStore || !imageStore || !textDocument)
        return false;
    if (!tablesArePlain(false) || !pagesAreSound() || !readFormats())
        return false;
    if (selStrings != 0 && !tablesArePlain(true))
        return false;
    if (!readSelStrings() || !readBlockFormats() || !readCharFormats() || !readFileInfo())
        return false;
    // A fresh document: reading is no edit anyone could undo, and one edit block lays it out once.
    const bool undo = textDocument->isUndoRedoEnabled();
    textDocument->setUndoRedoEnabled(false);
    cursor.beginEditBlock();
    const bool blocksRead = readBlocks();
    cursor.endEditBlock();
    textDocument->setUndoRedoEnabled(undo);
    return blocksRead && keyStore->readTables();
}

bool DocumentReader::pagesAreSound() const
{
    // The structural check reads each page of a table once and stops at the first fault, so a
    // crafted chain costs it nothing. It runs on our own tables alone, after their columns were
    // seen to be stored ones: it would compute the generated columns of any table it meets.
    QSqlQuery query;
    if (!query.exec(QStringLiteral("PRAGMA ignore_check_constraints=ON")))
        return false;
    QSet<QString> present;
    if (!select(query, QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table'")))
        return false;
    while (query.next())
        present.insert(query.value(0).toString());
    if (!walkEndedCleanly(query))
        return false;
    for (int table = FormatsTable; table <= EncryptDataTable; ++table) {
        const QString name = QString::fromLatin1(tableNames[table]);
        if (!present.contains(name.toLower()))
            continue;
        if (!select(query, QStringLiteral("PRAGMA quick_check(%1)").arg(name)) || !query.next()
            || query.value(0).toString() != QLatin1String("ok") || query.next())
            return false;
    }
    return true;
}

bool DocumentReader::tablesArePlain(bool withSelStrings) const
{
    QStringList names;
    for (int table = FormatsTable; table <= EncryptDataTable; ++table)
        names << QStringLiteral("'%1'").arg(QString::fromLatin1(tableNames[table]).toLower());
    if (withSelStrings)
        names << QStringLiteral("'selstringsex'");
    const QString ours = names.join(QLatin1Char(','));
    QSqlQuery query;
    if (!select(query,
                QStringLiteral(
                    "SELECT count(*) FROM sqlite_master WHERE lower(name) IN (%1) AND (type <> 'table' "
                    "OR upper(ltrim(sql)) LIKE 'CREATE VIRTUAL%')")
                    .arg(ours))
        || !query.next() || query.value(0).toLongLong() != 0)
        return false;
    // A generated column is computed while it is read, so no file size would bound its values;
    // every column of our tables must be one that the file stores.
    QSqlQuery columns;
    if (!select(columns,
                QStringLiteral("SELECT count(*) FROM sqlite_master AS m, pragma_table_xinfo(m.name) AS c "
                               "WHERE m.type = 'table' AND lower(m.name) IN (%1) AND c.hidden <> 0")
                    .arg(ours))
        || !columns.next())
        return false;
    return columns.value(0).toLongLong() == 0;
}

bool DocumentReader::readFormats()
{
    QSqlQuery query;
    if (!select(query, QStringLiteral("SELECT %1 FROM Formats").arg(columnList(FormatsTable)))
        || !query.next())
        return false;
    const QString version = QString::fromLatin1(formatVersion);
    if (query.value(0).toString() != version || query.value(1).toString() != version) {
        showMessage(
            nullptr, MessageIcon::Warning, QStringLiteral("Incorrect Format"),
            QStringLiteral("The selected document was created by a more recent version of Velmora.\n\n"
                           "Please update to the most recent version, and try again.\n\n"
                           "Select \"Check for Updates\" from the Help menu."),
            MessageButton::Ok);
        return false;
    }
    return fileInt(query.value(3), selStrings);
}

bool DocumentReader::readSelStrings()
{
    QString tails[2];
    if (selStrings != 0) {
        QSqlQuery query;
        if (!select(query, QStringLiteral("SELECT fileInfo, charFormats FROM SelStringsEx")) || !query.next())
            return false;
        tails[0] = query.value(0).toString();
        tails[1] = query.value(1).toString();
    }
    int nextTail = 0;
    for (int i = 0; i < 6; ++i) {
        selectColumns[i] = columnList(DocumentTable(i));
        if (!(selStrings & (1 << i)))
            continue;
        const QString tail = nextTail < 2 ? tails[nextTail] : QString();
        ++nextTail;
        if (!isColumnTail(tail))
            return false;
        selectColumns[i] += QStringLiteral(", extraData") + tail;
    }
    return true;
}

bool DocumentReader::readBlockFormats()
{
    QSqlQuery query;
    if (!select(query, QStringLiteral("SELECT %1 FROM BlockFormats").arg(selectColumns[BlockFormatsTable])))
        return false;
    while (query.next()) {
        int id = 0, top = 0, right = 0, bottom = 0, left = 0, indent = 0, alignment = 0;
        if (!fileInt(query.value(0), id) || !fileInt(query.value(1), top) || !fileInt(query.value(2), right)
            || !fileInt(query.value(3), bottom) || !fileInt(query.value(4), left)
            || !fileInt(query.value(5), indent) || !fileInt(query.value(6), alignment))
            return false;
        QTextBlockFormat format;
        format.setProperty(QTextFormat::BlockAlignment, alignment);
        format.setProperty(QTextFormat::BlockIndent, LayoutBounds::indent(indent));
        format.setProperty(QTextFormat::BlockTopMargin, LayoutBounds::margin(top));
        format.setProperty(QTextFormat::BlockRightMargin, LayoutBounds::margin(right));
        format.setProperty(QTextFormat::BlockBottomMargin, LayoutBounds::margin(bottom));
        format.setProperty(QTextFormat::BlockLeftMargin, LayoutBounds::margin(left));
        blockFormats.insert(id, format);
    }
    return walkEndedCleanly(query);
}

bool DocumentReader::readCharFormats()
{
    QSqlQuery query;
    if (!select(query, QStringLiteral("SELECT %1 FROM CharFormats").arg(selectColumns[CharFormatsTable])))
        return false;
    const bool withColour = selStrings & (1 << CharFormatsTable);
    while (query.next()) {
        int id = 0, size = 0;
        qint64 weight = 0, italic = 0, underline = 0;
        if (!fileInt(query.value(0), id) || !fileInt(query.value(2), size)
            || !fileInteger(query.value(3), INT32_MIN, INT32_MAX, weight)
            || !fileInteger(query.value(4), INT32_MIN, INT32_MAX, italic)
            || !fileInteger(query.value(5), INT32_MIN, INT32_MAX, underline))
            return false;
        QTextCharFormat format;
        const QString font = query.value(1).toString();
        if (font != QLatin1String("Default"))
            format.setFontFamilies(QStringList {font});
        if (size != 0)
            format.setProperty(QTextFormat::FontPointSize, LayoutBounds::fontSize(size));
        format.setProperty(QTextFormat::FontWeight, toolkitWeight(weight));
        format.setProperty(QTextFormat::FontItalic, italic != 0);
        format.setProperty(QTextFormat::TextUnderlineStyle,
                           underline != 0 ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
        if (withColour) {
            qint64 hasColour = 0, rgb = 0;
            if (!fileInteger(query.value(6), INT32_MIN, INT32_MAX, hasColour))
                return false;
            if (hasColour == 1) {
                // Written as a signed or an unsigned 32-bit number: the bit pattern is the colour.
                if (!fileInteger(query.value(7), INT32_MIN, UINT32_MAX, rgb))
                    return false;
                format.setForeground(QBrush(QColor::fromRgb(QRgb(quint32(rgb))), Qt::SolidPattern));
            }
        }
        charFormats.insert(id, format);
    }
    return walkEndedCleanly(query);
}

bool DocumentReader::readFileInfo()
{
    QSqlQuery query;
    if (!select(query, QStringLiteral("SELECT %1 FROM FileInfo").arg(selectColumns[FileInfoTable]))
        || !query.next())
        return false;
    int charFormat = 0, top = 0, right = 0, bottom = 0, left = 0;
    if (!fileInt(query.value(2), charFormat) || !fileInt(query.value(3), top)
        || !fileInt(query.value(4), right) || !fileInt(query.value(5), bottom)
        || !fileInt(query.value(6), left))
        return false;
    textDocument->setMetaInformation(QTextDocument::DocumentTitle, query.value(1).toString());
    textDocument->setDocumentMargin(0);
    QTextFrameFormat frame;
    frame.setProperty(QTextFormat::FrameTopMargin, LayoutBounds::margin(top));
    frame.setProperty(QTextFormat::FrameRightMargin, LayoutBounds::margin(right));
    frame.setProperty(QTextFormat::FrameBottomMargin, LayoutBounds::margin(bottom));
    frame.setProperty(QTextFormat::FrameLeftMargin, LayoutBounds::margin(left));
    textDocument->rootFrame()->setFrameFormat(frame);
    textDocument->setDefaultFont(charFormatOf(charFormats, charFormat).font());
    // Two further columns of a later layout are selected and not used.
    return true;
}

bool DocumentReader::readBlocks()
{
    QSqlQuery blocks;
    if (!select(blocks, QStringLiteral("SELECT %1 FROM Blocks").arg(selectColumns[BlocksTable])))
        return false;
    // All fragments in one walk, in block order, instead of one select per block.
    QSqlQuery fragmentsQuery;
    if (!select(fragmentsQuery,
                QStringLiteral("SELECT blockId, %1 FROM Fragments ORDER BY blockId, id")
                    .arg(selectColumns[FragmentsTable])))
        return false;
    fragments = &fragmentsQuery;
    fragmentPending = false;
    const bool started = nextFragment();

    bool ok = started;
    while (ok && blocks.next()) {
        int listCount = 0;
        if (!readBlock(blocks) || !fileInt(blocks.value(5), listCount)) {
            ok = false;
            break;
        }
        if (listCount != 0) {
            ok = startList(blocks, listCount);
        } else if (!openLists.isEmpty()) {
            openLists.last()->add(cursor.block());
            const int remaining = remainingItems.takeLast();
            if (remaining <= 1)
                openLists.removeLast();
            else
                remainingItems.append(remaining - 1);
        }
    }
    fragments = nullptr;
    return ok && walkEndedCleanly(blocks) && walkEndedCleanly(fragmentsQuery);
}

bool DocumentReader::startList(QSqlQuery &blocksQuery, int listCount)
{
    int style = 0, indent = 0;
    if (!fileInt(blocksQuery.value(3), style) || !fileInt(blocksQuery.value(4), indent))
        return false;
    QTextListFormat format;
    format.setProperty(QTextFormat::ListStyle, style);
    format.setProperty(QTextFormat::ListIndent, indent);
    QTextList *list = cursor.createList(format);
    if (!list)
        return false;
    if (listCount >= 2) {
        openLists.append(list);
        remainingItems.append(listCount - 1);
    }
    return true;
}

bool DocumentReader::readBlock(QSqlQuery &blocksQuery)
{
    int id = 0, charFormat = 0, blockFormat = 0;
    if (!fileInt(blocksQuery.value(0), id) || !fileInt(blocksQuery.value(1), charFormat)
        || !fileInt(blocksQuery.value(2), blockFormat))
        return false;
    const QTextBlockFormat format = blockFormatOf(blockFormats, blockFormat);
    const QTextCharFormat blockCharFormat = charFormatOf(charFormats, charFormat);
    if (firstBlock) {
        firstBlock = false;
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(blockCharFormat);
    } else {
        // Blocks come in ascending id; the fragments walk relies on it.
        if (id <= lastBlockId)
            return false;
        cursor.insertBlock(format, blockCharFormat);
    }
    lastBlockId = id;
    lastPlaceholderId = 0;

    // Fragments of blocks without a row of their own are never read.
    while (fragmentPending && fragmentBlockId < id) {
        if (!nextFragment())
            return false;
    }
    while (fragmentPending && fragmentBlockId == id) {
        if (!readFragment(*fragments) || !nextFragment())
            return false;
    }
    return true;
}

bool DocumentReader::nextFragment()
{
    fragmentPending = false;
    while (fragments->next()) {
        // A block id that is no integer matches no block; the row is passed over.
        if (fileInteger(fragments->value(0), INT64_MIN, INT64_MAX, fragmentBlockId)) {
            fragmentPending = true;
            return true;
        }
    }
    return walkEndedCleanly(*fragments);
}

bool DocumentReader::readFragment(QSqlQuery &fragmentsQuery)
{
    // Column 0 is the block id of the ordered walk; the stored columns follow.
    qint64 code = 0;
    if (!fileInteger(fragmentsQuery.value(1), INT64_MIN, INT64_MAX, code))
        return false;
    const QString text = fragmentsQuery.value(2).toString();
    const int previousPlaceholderId = lastPlaceholderId;
    lastPlaceholderId = 0;

    if (code < 1000) {
        // Negative codes name no row: an empty format, as for a missing row.
        cursor.insertText(text, code >= 0 ? charFormatOf(charFormats, code) : QTextCharFormat());
        return true;
    }
    if (code == 1001)
        return true; // an image: only its name is stored, nothing is restored
    if (code % 1000 != 0 || code / 1000 > maxEncryptItemId)
        return false;

    const int id = int(code / 1000);
    bool isNumber = false;
    const qint64 display = text.toLongLong(&isNumber);
    if (!isNumber || display < 1 || display > maxPlaceholderDisplay)
        return false;
    if (id == previousPlaceholderId) {
        // A writer whose text split one placeholder into several fragments writes a row for each,
        // every one with the item's whole display: the rows after the first add nothing.
        lastPlaceholderId = id;
        const EncryptItem *item = keyStore->findItem(id);
        return item && display == item->display;
    }
    if (placeholderIds.contains(id) || display > placeholderBudget)
        return false;
    placeholderIds.insert(id);
    placeholderBudget -= display;
    lastPlaceholderId = id;

    EncryptItem *item = keyStore->addLoadedItem(id, int(display));
    QTextCharFormat format;
    item->placeholderFormat(format);
    QString stars(int(display), QLatin1Char('*'));
    TextRun::breakLongPlaceholder(stars);
    cursor.insertText(stars, format);
    return true;
}
