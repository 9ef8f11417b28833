#pragma once

#include "formattables.h"

#include <QSet>
#include <QString>
#include <QTextCursor>
#include <QVector>

class Document;
class QSqlQuery;
class QTextDocument;
class QTextBlockFormat;
class QTextList;

// Reads a document file into a new, empty Document once the file handler has opened it. Every
// value of the file is checked before it is used: a damaged or hostile file is refused, never
// allowed to crash, hang or grow memory without bound.
class DocumentReader : public FormatTables
{
public:
    explicit DocumentReader(Document *document);

    [[nodiscard]] bool read();
    [[nodiscard]] bool readFormats();
    [[nodiscard]] bool readSelStrings();
    [[nodiscard]] bool readBlockFormats();
    [[nodiscard]] bool readCharFormats();
    [[nodiscard]] bool readFileInfo();
    [[nodiscard]] bool readBlocks();
    [[nodiscard]] bool readBlock(QSqlQuery &blocksQuery);
    [[nodiscard]] bool readFragment(QSqlQuery &fragmentsQuery);
    [[nodiscard]] bool startList(QSqlQuery &blocksQuery, int listCount);

    QTextCursor cursor;
    QVector<QTextList *> openLists; // innermost last; owned by the text document
    QVector<int> remainingItems;
    int selStrings = 0;
    QString selectColumns[6];

    // The most placeholder characters one file may make; a genuine file stores at least one byte
    // of encrypted text per character, so its size is a safe bound (see FileHandler).
    qint64 placeholderBudget = 16 * 1024 * 1024;
    // Why a readable database was refused, when the user can be told more than that it was.
    QString error;

private:
    // Every page is used once: an overflow chain that loops, or that many rows share, would let
    // a small file hand out far more text than it holds.
    bool pagesAreSound() const;
    // Only plain tables are read: a view could produce rows without end.
    bool tablesArePlain(bool withSelStrings) const;
    bool nextFragment();

    QTextDocument *textDocument = nullptr;
    QSet<int> placeholderIds;
    bool firstBlock = true;
    int lastBlockId = 0;
    // The item of the placeholder row just read in the current block; 0 after any other row.
    int lastPlaceholderId = 0;
    // The one ordered walk over all fragments, positioned at the first row not yet read.
    QSqlQuery *fragments = nullptr;
    bool fragmentPending = false;
    qint64 fragmentBlockId = 0;
};
