#pragma once

#include "formattables.h"

#include <QList>
#include <QSet>
#include <QTextFrame>
#include <QVector>

class Document;
class SqlStatement;
class QTextBlock;
class QTextDocument;
class QTextFragment;

// Writes every table of one document into the database the file handler opened, inside the
// transaction it began. The document is the copy made for the save, its marked passages already
// encrypted into placeholders.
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
    [[nodiscard]] bool writeBlock(const QTextBlock &block, SqlStatement &query, int blockId);
    [[nodiscard]] bool writeFragment(const QTextFragment &fragment, SqlStatement &query, int blockId,
                                     int fragmentId);

    QTextDocument *document = nullptr; // not owned

private:
    enum class Kind { Other, Text, Marked, Image, Placeholder };
    // What the writer needs of each entry of the format vector, found once instead of per row.
    struct FormatInfo
    {
        Kind kind = Kind::Other;
        int charId = -1; // CharFormats id, -1 without a row
        int itemId = 0; // placeholder formats
    };

    FormatInfo infoAt(int formatIndex) const;
    // The rest of a placeholder whose first fragment was written already: a placeholder has one row.
    bool continuesPlaceholder(const QTextFragment &fragment) const;

    QVector<FormatInfo> formatInfo; // by position in the format vector
    QVector<int> blockFormatIds; // by position in the format vector, -1 when not a block format
    int defaultCharFormatIndex = -1;
    QSet<int> writtenPlaceholders;
    int lastPlaceholderId = 0;
    int lastPlaceholderEnd = -1;
};
