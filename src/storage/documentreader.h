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

    // What the layout can show. Beyond these a file is no text anyone wrote, and the toolkit's
    // layout of it would take minutes or never end:
    // - a margin (a paragraph's or the page's) is read as at most 1000 points either way, more
    //   than a page is tall; a paragraph's spacing of 1500 points kept the layout from ending;
    static constexpr int maxMargin = 1000;
    // - an indent is read as at most 100 levels (4000 pixels) either way;
    static constexpr int maxIndent = 100;
    // - the spacing of all paragraphs together stays under 2,000,000 points (250,000 paragraphs
    //   spaced as the example's): a layout taller than the toolkit's page of 8,388,607 pixels
    //   could loop for ever where a large spacing crossed its end;
    static constexpr qint64 maxTotalSpacing = 2000000;
    // - a paragraph holds at most 15,000 runs of differently formatted text, which lay out in about
    //   a second here; the layout's cost grows with their square (30,000 took 3.5 s, 200,000 over a
    //   minute), and real text changes its format a few hundred times a paragraph at most.
    static constexpr int maxParagraphRuns = 15000;
    // Why a readable database was refused, when the user can be told more than that it was.
    QString error;

private:
    // Every page is used once: an overflow chain that loops, or that many rows share, would let
    // a small file hand out far more text than it holds.
    bool pagesAreSound() const;
    // Only plain tables are read: a view could produce rows without end.
    bool tablesArePlain(bool withSelStrings) const;
    bool nextFragment();
    // The layout bounds above: margins and indents read into them, and the file refused (with the
    // reason in error) where the spacing or a paragraph's formatting outgrows them.
    static qreal boundedMargin(int value);
    bool spacingFits(const QTextBlockFormat &format);
    bool paragraphFits(const QSqlQuery &fragmentRow);

    QTextDocument *textDocument = nullptr;
    QSet<int> placeholderIds;
    bool firstBlock = true;
    int lastBlockId = 0;
    // The item of the placeholder row just read in the current block; 0 after any other row.
    int lastPlaceholderId = 0;
    qint64 totalSpacing = 0;
    int paragraphRuns = 0; // in the current block
    qint64 lastRunCode = 0;
    // The one ordered walk over all fragments, positioned at the first row not yet read.
    QSqlQuery *fragments = nullptr;
    bool fragmentPending = false;
    qint64 fragmentBlockId = 0;
};
