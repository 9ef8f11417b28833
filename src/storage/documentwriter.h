#pragma once

#include "formattables.h"
#include "layoutbounds.h"
#include "textrun.h"

#include <QList>
#include <QSet>
#include <QTextFrame>
#include <QVector>

class Document;
class EncryptItem;
class QSqlQuery;
class QTextList;
class SqlStatement;
class QTextBlock;
class QTextDocument;
class QTextFragment;

// Writes every table of one document into the database the file handler opened, inside the
// transaction it began. The text is written as it stands, except that each of `passages` (marked
// text the save has encrypted into an item) is written as that item's placeholder: one row in
// place of the passage, the paragraphs it spans joined around it, as if the placeholder stood in
// the text. Only the formats that the written rows use are stored.
class DocumentWriter : public FormatTables
{
public:
    // More distinct character formats would give ids that read back as placeholder codes.
    static constexpr int maxCharFormatRows = 999;

    [[nodiscard]] bool write(Document *document);
    [[nodiscard]] bool createTables();
    [[nodiscard]] bool writeCharFormats(const QVector<QTextFormat> &formats, QList<int> &blockFormatIndexes);
    [[nodiscard]] bool writeBlockFormats(const QVector<QTextFormat> &formats,
                                         const QList<int> &blockFormatIndexes);
    [[nodiscard]] bool writeFormats();
    [[nodiscard]] bool writeFileInfo(const QTextFormat &defaultCharFormat);
    [[nodiscard]] bool writeBlocks(QTextFrame::iterator start);
    // The block's row, carrying the block character format at charFormatIndex (a paragraph joined
    // to a later one by a passage keeps its own).
    [[nodiscard]] bool writeBlock(const QTextBlock &block, SqlStatement &query, int blockId,
                                  int charFormatIndex);
    // The row of the stretch [from, to) of a fragment that starts at fragmentStart.
    [[nodiscard]] bool writeFragment(const QTextFragment &fragment, SqlStatement &query, int blockId,
                                     int fragmentId, int fragmentStart, int from, int to);

    QTextDocument *document = nullptr; // not owned
    QVector<SavedPassage> passages; // ascending, not overlapping
    // Why write() failed: the database's words, or what in the document cannot be stored.
    QString error;

private:
    enum class Kind { Other, Text, Marked, Image, Placeholder };
    // What the writer needs of each entry of the format vector, found once instead of per row.
    struct FormatInfo
    {
        Kind kind = Kind::Other;
        int charId = -1; // CharFormats id, -1 without a row
        int itemId = 0; // placeholder formats
    };

    // How a list is written when passages swallow some of its items.
    struct ListShape
    {
        int firstBlock = -1; // block number of the first item written
        int swallowed = 0; // items inside passages
    };

    FormatInfo infoAt(int formatIndex) const;
    // The rest of a placeholder whose first fragment was written already: a placeholder has one row.
    bool continuesPlaceholder(int position, int formatIndex) const;
    // Walks the root frame's blocks from start as they are written: block(block, joined, charFormatIndex)
    // for each block (joined: its break lies inside a passage, so it has no Blocks row of its
    // own; charFormatIndex: the block character format its row carries),
    // text(fragment, fragmentStart, from, to) for each stretch of a fragment outside the passages, and
    // passage(index) where a passage is written; false from a callback stops the walk.
    template<typename BlockFn, typename TextFn, typename PassageFn>
    bool walk(QTextFrame::iterator start, BlockFn block, TextFn text, PassageFn passage) const;
    // The formats the written rows use, and the lists that lose items to passages.
    void survey(int formatCount);
    [[nodiscard]] bool writePassage(int index, SqlStatement &query, int blockId, int fragmentId);
    // Code and text of the placeholder row of an item; false when its passage cannot be stored.
    bool placeholderRow(const EncryptItem *item, int &code, QString &value);
    // Keeps the first reason of a failure in error; always false.
    bool fail(const QString &reason);
    bool failedQuery(const QSqlQuery &query);
    // What a row that the fault hook stops is told: what a failing disk would say.
    static QString writeFaultText();

    QVector<FormatInfo> formatInfo; // by position in the format vector
    QVector<int> blockFormatIds; // by position in the format vector, -1 when not a block format
    int defaultCharFormatIndex = -1;
    QVector<bool> usedFormats; // by position in the format vector
    QHash<const QTextList *, ListShape> listShapes; // only lists that lose items
    QSet<int> writtenPlaceholders;
    int lastPlaceholderId = 0;
    int lastPlaceholderEnd = -1;
};
