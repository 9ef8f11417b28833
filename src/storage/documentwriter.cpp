/*
 * Writes one document into the tables of an open database, in a fixed order: create the tables,
 * survey which formats the written rows use, then write the character formats, block formats,
 * formats row, file info, the key store's tables, and finally blocks and fragments. survey and
 * writeBlocks run the same walk with different callbacks, so both see the same joined blocks and
 * passages. Formats are looked up by their position in the document's format vector, with the
 * default character format appended at its end. Every failure goes through fail, which keeps only
 * the first reason in error.
 */
#include "documentwriter.h"

#include "document.h"
#include "documentformat.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "imagestore.h"
#include "keystore.h"
#include "savefault.h"
#include "sqlstatement.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

QString statement(const char *const table[], DocumentTable index)
{
    // The table must hold an entry at index; the SQL text is taken as Latin-1.
    return QString::fromLatin1(table[index]);
}

QString familyOf(const QTextFormat &format)
{
    // Only the first family of the list is stored; a format with no family gives "Default", which
    // is how an unset family is written.
    const QString family = format.toCharFormat().fontFamilies().toStringList().value(0);
    return family.isEmpty() ? QStringLiteral("Default") : family;
}

// The stored columns of a character format; formats that agree here share one row.
QString rowKey(const QString &font, qint64 size, int weight, int italic, int underline)
{
    // Joining with the unit separator keeps fields apart, so "Arial", 12, 400, 1, 0 gives a key
    // distinct from any other tuple of these values. The key only decides which formats share a
    // row in rowIds.
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5")
        .arg(font)
        .arg(size)
        .arg(weight)
        .arg(italic)
        .arg(underline);
}

} // namespace

bool DocumentWriter::write(Document *source)
{
    // Cleared first so that fail records the first reason of this call, not one left from an
    // earlier call.
    error.clear();
    if (!source || !source->textDocument)
        return fail(QObject::tr("the document has no text"));
    document = source->textDocument;
    if (!createTables())
        return false;

    QTextCharFormat defaultCharFormat;
    defaultCharFormat.setFont(document->defaultFont());
    QVector<QTextFormat> formats = document->allFormats();
    // The default format goes after every document format: with 5 formats its index is 5 and the
    // vector grows to 6, so no existing index moves.
    defaultCharFormatIndex = formats.size();
    formats.append(defaultCharFormat);
    // Must run before writeCharFormats, which skips every format that survey did not mark as used.
    survey(formats.size());

    QList<int> blockFormatIndexes;
    // Order matters: writeFileInfo binds the row id that writeCharFormats gave the default format.
    if (!writeCharFormats(formats, blockFormatIndexes) || !writeBlockFormats(formats, blockFormatIndexes)
        || !writeFormats() || !writeFileInfo(defaultCharFormat))
        return false;

    keyStore = source->keyStore;
    if (!keyStore)
        return fail(QObject::tr("the document has no key store"));
    if (!keyStore->writeTables())
        return fail(keyStore->tableError);
    imageStore = source->imageStore;
    if (imageStore)
        imageStore->setReferenced(-1);
    // Blocks go last, after the key store's tables exist, since placeholder rows refer to items
    // the key store writes.
    return writeBlocks(document->rootFrame()->begin());
}

bool DocumentWriter::createTables()
{
    QSqlQuery query;
    // Tables are created in enum order, FormatsTable through EncryptDataTable; the first statement
    // that fails stops the loop with the database's reason.
    for (int table = FormatsTable; table <= EncryptDataTable; ++table) {
        if (!query.exec(statement(createStatements, DocumentTable(table))))
            return failedQuery(query);
    }
    return true;
}

bool DocumentWriter::writeCharFormats(const QVector<QTextFormat> &formats, QList<int> &blockFormatIndexes)
{
    SqlStatement query(QSqlDatabase::database());
    if (!query.prepare(statement(insertStatements, CharFormatsTable)))
        return fail(query.error());

    // Entries that are not character formats keep Kind::Other and charId -1.
    formatInfo = QVector<FormatInfo>(formats.size());
    // With no document the defaults come from a default-constructed QFont.
    const QFont defaultFont = document ? document->defaultFont() : QFont();
    QHash<QString, int> rowIds;
    int nextId = 0;
    for (int i = 0; i < formats.size(); ++i) {
        const QTextFormat &format = formats.at(i);
        if (format.type() == QTextFormat::BlockFormat) {
            blockFormatIndexes.append(i);
            continue;
        }
        if (format.type() != QTextFormat::CharFormat)
            continue;
        FormatInfo &info = formatInfo[i];
        const QTextCharFormat charFormat = format.toCharFormat();
        info.itemId = charFormat.intProperty(EncryptItemIdProperty);
        // A nonzero item id makes the format a placeholder, which gets no row; this test comes
        // before the image test.
        if (info.itemId != 0) {
            info.kind = Kind::Placeholder;
            continue;
        }
        if (charFormat.isImageFormat()) {
            info.kind = Kind::Image;
            continue;
        }
        // Every character format is classified, used or not, so that writeFragment can refuse
        // marked text whatever format it carries.
        info.kind = EncryptMark::isEncryptionColour(charFormat.background()) ? Kind::Marked : Kind::Text;
        // Formats of deleted text stay in the collection; only those the rows use are stored.
        if (!usedFormats.value(i))
            continue;

        // The reader sets weight, italic and underline on every format, so a row holds what the
        // character shows: what its format leaves to the default font is taken from that font.
        // An unset family or size stays unset ("Default", 0): the reader leaves those to the
        // default font it reads back, which is stored whole.
        const QString font = familyOf(charFormat);
        // Sizes beyond the bound read back as the bound: the file holds them so.
        const qint64 size = qint64(
            LayoutBounds::fontSize(truncatedForFile(charFormat.doubleProperty(QTextFormat::FontPointSize))));
        const int weight = fileWeight(charFormat.hasProperty(QTextFormat::FontWeight)
                                          ? charFormat.intProperty(QTextFormat::FontWeight)
                                          : defaultFont.weight());
        const bool shownItalic = charFormat.hasProperty(QTextFormat::FontItalic) ? charFormat.fontItalic()
                                                                                 : defaultFont.italic();
        const bool shownUnderline = charFormat.hasProperty(QTextFormat::TextUnderlineStyle)
                || charFormat.hasProperty(QTextFormat::FontUnderline)
            ? charFormat.fontUnderline()
            : defaultFont.underline();
        const int italic = shownItalic ? 1 : 0;
        const int underline = shownUnderline ? 1 : 0;
        // Formats that differ only in columns not stored here, such as colour, give the same key
        // and share one row id.
        const QString key = rowKey(font, size, weight, italic, underline);
        const auto known = rowIds.constFind(key);
        if (known != rowIds.cend()) {
            info.charId = known.value();
            continue;
        }
        // Ids run from 0 to 998: the 1000th distinct look is refused before it is written.
        if (nextId >= maxCharFormatRows)
            return fail(QObject::tr("the document uses more than %1 different character formats")
                            .arg(maxCharFormatRows));
        // Every column of every row is bound again: a prepared query keeps stale bindings.
        query.bind(0, nextId);
        query.bind(1, font);
        query.bind(2, size);
        query.bind(3, weight);
        query.bind(4, italic);
        query.bind(5, underline);
        if (!query.exec())
            return fail(query.error());
        // Records the format under its row id, as the row stands.
        charFormats.insert(nextId, charFormat);
        rowIds.insert(key, nextId);
        info.charId = nextId++;
    }
    return true;
}

bool DocumentWriter::writeBlockFormats(const QVector<QTextFormat> &formats,
                                       const QList<int> &blockFormatIndexes)
{
    SqlStatement query(QSqlDatabase::database());
    if (!query.prepare(statement(insertStatements, BlockFormatsTable)))
        return fail(query.error());
    // Row ids are positions in blockFormatIndexes, so they run densely from 0 in format-vector
    // order; blockFormatIds maps each vector position back to its id.
    blockFormatIds = QVector<int>(formats.size(), -1);
    for (int k = 0; k < blockFormatIndexes.size(); ++k) {
        // Unlike character formats, every block format is written, used or not.
        const QTextBlockFormat format = formats.at(blockFormatIndexes.at(k)).toBlockFormat();
        int alignment = format.intProperty(QTextFormat::BlockAlignment);
        // An unset alignment reads as 0 and is stored as AlignLeft.
        if (alignment == 0)
            alignment = Qt::AlignLeft;
        query.bind(0, k);
        query.bind(1, truncatedForFile(format.doubleProperty(QTextFormat::BlockTopMargin)));
        query.bind(2, truncatedForFile(format.doubleProperty(QTextFormat::BlockRightMargin)));
        query.bind(3, truncatedForFile(format.doubleProperty(QTextFormat::BlockBottomMargin)));
        query.bind(4, truncatedForFile(format.doubleProperty(QTextFormat::BlockLeftMargin)));
        query.bind(5, format.intProperty(QTextFormat::BlockIndent));
        query.bind(6, alignment);
        if (!query.exec())
            return fail(query.error());
        blockFormats.insert(k, format);
        blockFormatIds[blockFormatIndexes.at(k)] = k;
    }
    return true;
}

bool DocumentWriter::writeFormats()
{
    QSqlQuery query;
    if (!query.prepare(statement(insertStatements, FormatsTable)))
        return failedQuery(query);
    query.bindValue(0, QString::fromLatin1(formatVersion));
    query.bindValue(1, QString::fromLatin1(formatVersion));
    query.bindValue(2, 255);
    query.bindValue(3, 0);
    query.bindValue(4, 0);
    // Yields true on success; on failure failedQuery records the reason and yields false.
    return query.exec() || failedQuery(query);
}

bool DocumentWriter::writeFileInfo(const QTextFormat &)
{
    QString title = document->metaInformation(QTextDocument::DocumentTitle);
    // An empty title is stored as "Untitled".
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    const QTextFrameFormat frame = document->rootFrame()->frameFormat();
    QSqlQuery query;
    if (!query.prepare(statement(insertStatements, FileInfoTable)))
        return failedQuery(query);
    query.bindValue(0, QString::fromLatin1(formatVersion));
    query.bindValue(1, title);
    // The default format always has a row, because survey marks defaultCharFormatIndex as used.
    query.bindValue(2, infoAt(defaultCharFormatIndex).charId);
    query.bindValue(3, truncatedForFile(frame.topMargin()));
    query.bindValue(4, truncatedForFile(frame.rightMargin()));
    query.bindValue(5, truncatedForFile(frame.bottomMargin()));
    query.bindValue(6, truncatedForFile(frame.leftMargin()));
    return query.exec() || failedQuery(query);
}

template<typename BlockFn, typename TextFn, typename PassageFn>
bool DocumentWriter::walk(QTextFrame::iterator start, BlockFn onBlock, TextFn onText,
                          PassageFn onPassage) const
{
    const int count = passages.size();
    int next = 0; // the first passage that does not end before the walk's position
    int entered = -1; // the last passage handed to onPassage
    int reported = -1; // a block handed to onBlock ahead of its turn, by position
    for (QTextFrame::iterator it = start; !it.atEnd(); ++it) {
        // A child frame (a table) has no place in the file; the iterator steps over it whole.
        if (it.currentFrame())
            continue;
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        const int blockStart = block.position();
        // A passage that ends exactly at blockStart still counts: its end is exclusive, so it
        // covers the break at blockStart - 1. Passage [3, 10) and a block starting at 10 give
        // joined.
        while (next < count && passages.at(next).end < blockStart)
            ++next;
        // A block whose break lies inside a passage is joined to the block the passage began in.
        const bool joined = next < count && passages.at(next).start < blockStart;
        if (blockStart == reported) {
            // Its row was written already, in place of the block the passage began in.
        } else if (!joined && next < count && passages.at(next).start == blockStart
                   && passages.at(next).end >= blockStart + block.length()) {
            // Text replaced from the very start of a paragraph into a later one leaves the later
            // paragraph's format and list on the joined paragraph, which keeps its own character
            // format: the later block's row stands here.
            const QTextBlock last = document->findBlock(passages.at(next).end);
            // Remembered so that, when the walk reaches that later block, it is not handed to
            // onBlock a second time.
            reported = last.position();
            if (!onBlock(block, true, block.charFormatIndex())
                || !onBlock(last, false, block.charFormatIndex()))
                return false;
        } else if (!onBlock(block, joined, block.charFormatIndex())) {
            return false;
        }
        // A block's fragments follow one another from its first character; counting their
        // lengths spares asking each fragment for its position, which searches the whole text.
        int fragmentEnd = blockStart;
        for (QTextBlock::iterator part = block.begin(); !part.atEnd(); ++part) {
            const QTextFragment fragment = part.fragment();
            if (!fragment.isValid())
                continue;
            const int fragmentStart = fragmentEnd;
            Q_ASSERT(fragmentStart == fragment.position());
            fragmentEnd = fragmentStart + fragment.length();
            int at = fragmentStart;
            // Example: fragment [10, 20) and passage [14, 30) give text [10, 14), then the
            // passage, then at = 20; a next fragment [20, 25) lies inside the same passage, and
            // entered == next, so no second passage row is made.
            while (at < fragmentEnd) {
                while (next < count && passages.at(next).end <= at)
                    ++next;
                if (next < count && passages.at(next).start <= at) {
                    // entered makes each passage reach onPassage once, however many fragments or
                    // blocks it spans.
                    if (entered != next) {
                        entered = next;
                        if (!onPassage(next))
                            return false;
                    }
                    at = std::min(fragmentEnd, passages.at(next).end);
                    continue;
                }
                // Text runs up to the start of the next passage, or to the fragment's end when
                // none follows inside it.
                const int to = next < count ? std::min(fragmentEnd, passages.at(next).start) : fragmentEnd;
                if (!onText(fragment, fragmentStart, at, to))
                    return false;
                at = to;
            }
        }
    }
    return true;
}

void DocumentWriter::survey(int formatCount)
{
    // Sized to the whole format vector; out-of-range indexes are ignored by use.
    usedFormats = QVector<bool>(formatCount, false);
    const auto use = [this](int index) {
        if (index >= 0 && index < usedFormats.size())
            usedFormats[index] = true;
    };
    use(defaultCharFormatIndex);
    QHash<const QTextList *, ListShape> shapes;
    (void)walk(
        document->rootFrame()->begin(),
        [&](const QTextBlock &block, bool joined, int charFormatIndex) {
            const QTextList *list = block.textList();
            // A joined block has no row of its own, so its block character format is not marked; a
            // list item it holds is counted as swallowed.
            if (joined) {
                if (list)
                    ++shapes[list].swallowed;
                return true;
            }
            use(charFormatIndex);
            if (list && shapes.value(list).firstBlock < 0)
                shapes[list].firstBlock = block.position();
            return true;
        },
        [&](const QTextFragment &fragment, int, int, int) {
            // Only text outside passages marks formats; passages become placeholder rows, which
            // need no character row.
            use(fragment.charFormatIndex());
            return true;
        },
        [](int) { return true; });
    listShapes.clear();
    for (auto it = shapes.cbegin(); it != shapes.cend(); ++it) {
        // Only lists that lose items are kept, so writeBlock can tell them apart from all other
        // lists by a lookup.
        if (it.value().swallowed > 0)
            listShapes.insert(it.key(), it.value());
    }
}

bool DocumentWriter::writeBlocks(QTextFrame::iterator start)
{
    SqlStatement blocks(QSqlDatabase::database());
    SqlStatement fragments(QSqlDatabase::database());
    if (!blocks.prepare(statement(insertStatements, BlocksTable)))
        return fail(blocks.error());
    if (!fragments.prepare(statement(insertStatements, FragmentsTable)))
        return fail(fragments.error());

    // Pre-incremented for each block row, so the first row is 0; fragments and passages take the
    // current id, so text after a joined break lands in the row of the block the passage began in.
    int blockId = -1;
    // Counts every fragment and passage row across the whole document, not per block.
    int fragmentId = 0;
    return walk(
        start,
        [&](const QTextBlock &block, bool joined, int charFormatIndex) {
            return joined || writeBlock(block, blocks, ++blockId, charFormatIndex);
        },
        [&](const QTextFragment &fragment, int fragmentStart, int from, int to) {
            // Further fragments of a placeholder already written produce no row.
            if (continuesPlaceholder(from, fragment.charFormatIndex()))
                return true;
            if (!writeFragment(fragment, fragments, blockId, fragmentId, fragmentStart, from, to))
                return false;
            ++fragmentId;
            return true;
        },
        [&](int index) {
            if (!writePassage(index, fragments, blockId, fragmentId))
                return false;
            ++fragmentId;
            return true;
        });
}

bool DocumentWriter::writeBlock(const QTextBlock &block, SqlStatement &query, int blockId,
                                int charFormatIndex)
{
    if (saveFaultAt(SaveStep::Write))
        return fail(writeFaultText());
    const int blockFormatIndex = block.blockFormatIndex();
    int listStyle = 0;
    int listIndent = 0;
    int listCount = 0;
    // Only the first written item of a list carries style, indent and count; every other block
    // writes zeros.
    if (QTextList *list = block.textList()) {
        // A list that lost items to passages begins at its first item written.
        const auto shape = listShapes.constFind(list);
        const bool joined = shape != listShapes.cend();
        if (joined ? shape->firstBlock == block.position() : list->item(0) == block) {
            listStyle = list->format().intProperty(QTextFormat::ListStyle);
            listIndent = list->format().intProperty(QTextFormat::ListIndent);
            // Example: a list of 5 items with 2 inside passages is written with count 3.
            listCount = list->count() - (joined ? shape->swallowed : 0);
        }
    }
    // -1 when the block's format index is out of range or does not name a block format.
    const int blockFormatId = blockFormatIndex >= 0 && blockFormatIndex < blockFormatIds.size()
        ? blockFormatIds.at(blockFormatIndex)
        : -1;
    query.bind(0, blockId);
    query.bind(1, infoAt(charFormatIndex).charId);
    query.bind(2, blockFormatId);
    query.bind(3, listStyle);
    query.bind(4, listIndent);
    query.bind(5, listCount);
    return query.exec() || fail(query.error());
}

bool DocumentWriter::writeFragment(const QTextFragment &fragment, SqlStatement &query, int blockId,
                                   int fragmentId, int fragmentStart, int from, int to)
{
    if (saveFaultAt(SaveStep::Write))
        return fail(writeFaultText());
    const FormatInfo info = infoAt(fragment.charFormatIndex());
    int code = info.charId;
    QString value = fragment.text();
    // Cuts the stretch out of the fragment's text: fragment at 10 with "abcdefghij", from 12, to
    // 15 gives mid(2, 3) = "cde".
    if (from != fragmentStart || to != fragmentStart + value.size())
        value = value.mid(from - fragmentStart, to - from);
    EncryptItem *written = nullptr;

    switch (info.kind) {
    case Kind::Image: {
        // Image rows take code 1001, which is not a multiple of 1000, so it differs from every
        // placeholder code, and is above any character row id.
        code = 1001;
        value = fragment.charFormat().toImageFormat().name();
        bool isNumber = false;
        const int imageId = value.toInt(&isNumber);
        // A name that is not a number reports image 0.
        if (imageStore)
            imageStore->setReferenced(isNumber ? imageId : 0);
        break;
    }
    case Kind::Placeholder: {
        EncryptItem *item = keyStore ? keyStore->findItem(info.itemId) : nullptr;
        // Marked text under an id without an item is a passage in the clear.
        if (!item && EncryptMark::isEncryptionColour(fragment.charFormat().background()))
            return fail(QObject::tr("marked text refers to a passage the document no longer holds, and "
                                    "would be written in the clear"));
        if (!item || writtenPlaceholders.contains(info.itemId)) {
            // No passage left to store (or stored at its first copy): keep the asterisks as text.
            code = -1;
            break;
        }
        if (!placeholderRow(item, code, value))
            return false;
        writtenPlaceholders.insert(item->id);
        lastPlaceholderId = item->id;
        // Example: from 40 and display 8 give 48; fragments of the same item that start before 48
        // are skipped by continuesPlaceholder.
        lastPlaceholderEnd = from + item->display;
        written = item;
        break;
    }
    case Kind::Marked:
        // A marked passage that was not encrypted must never reach the file in clear.
        return fail(QObject::tr("a marked passage is not encrypted"));
    case Kind::Text:
    case Kind::Other:
        break;
    }

    query.bind(0, fragmentId);
    query.bind(1, code);
    query.bind(2, blockId);
    query.bind(3, value);
    if (written)
        keyStore->itemWritten(written); // may destroy the item: nothing of it is used after this
    return query.exec() || fail(query.error());
}

bool DocumentWriter::writePassage(int index, SqlStatement &query, int blockId, int fragmentId)
{
    if (saveFaultAt(SaveStep::Write))
        return fail(writeFaultText());
    // Each passage becomes one row at its place in the walk, in the block the passage began in.
    EncryptItem *item = keyStore ? keyStore->findItem(passages.at(index).itemId) : nullptr;
    int code = 0;
    QString value;
    // Without its encrypted item the passage cannot be written at all: it would be in the clear.
    if (!item)
        return fail(QObject::tr("a marked passage has no encrypted passage to write in its place"));
    if (!placeholderRow(item, code, value))
        return false;
    query.bind(0, fragmentId);
    query.bind(1, code);
    query.bind(2, blockId);
    query.bind(3, value);
    keyStore->itemWritten(item); // made for this save: leaves the store
    return query.exec() || fail(query.error());
}

bool DocumentWriter::placeholderRow(const EncryptItem *item, int &code, QString &value)
{
    // Only a passage whose encrypted text went into EncryptData may have its placeholder here.
    if (item->state != Encrypted || item->data.isEmpty() || item->saveState == 0)
        return fail(QObject::tr("passage %1 is not encrypted").arg(item->id));
    if (item->id > maxEncryptItemId)
        return fail(QObject::tr("the document holds more than %1 encrypted passages").arg(maxEncryptItemId));
    if (item->display < 1 || item->display > maxPlaceholderDisplay)
        return fail(
            QObject::tr("passage %1 is longer than %2 characters").arg(item->id).arg(maxPlaceholderDisplay));
    // Example: item 7 with display 12 gives code 7000 and value "12".
    code = item->id * 1000;
    value = QString::number(item->display);
    return true;
}

bool DocumentWriter::fail(const QString &reason)
{
    // Later failures do not overwrite the first reason; an empty reason leaves error as it is.
    if (error.isEmpty())
        error = reason;
    return false;
}

bool DocumentWriter::failedQuery(const QSqlQuery &query)
{
    const QString reason = query.lastError().text().trimmed();
    // The database's own words when it has any, otherwise a generic reason.
    return fail(reason.isEmpty() ? QObject::tr("a table could not be written") : reason);
}

QString DocumentWriter::writeFaultText()
{
    // The C library's message for an input/output error.
    return QString::fromLocal8Bit(std::strerror(EIO));
}

DocumentWriter::FormatInfo DocumentWriter::infoAt(int formatIndex) const
{
    // A negative or out-of-range index, such as a block with no character format, gives
    // Kind::Other and charId -1.
    if (formatIndex < 0 || formatIndex >= formatInfo.size())
        return FormatInfo();
    return formatInfo.at(formatIndex);
}

bool DocumentWriter::continuesPlaceholder(int position, int formatIndex) const
{
    const FormatInfo info = infoAt(formatIndex);
    // True only for the same item as the last placeholder row and a position before the end that
    // row recorded.
    return info.kind == Kind::Placeholder && info.itemId == lastPlaceholderId
        && position < lastPlaceholderEnd;
}
