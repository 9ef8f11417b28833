#pragma once

#include "encryptmark.h"
#include "keystore.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class EncryptItem;
class QColor;
class QTextCursor;
class QTextDocument;
class QTextFragment;

// A marked passage that a save encrypted while leaving the text as it is: where the passage lies
// and the id of the item made for it, which the writer stores in its place.
struct SavedPassage
{
    int start = 0;
    int end = 0;
    int itemId = 0;
};

// The key store of the document whose runs are walked; set by TextEncryptor::buildRuns().
extern KeyStore *currentKeyStore;

// One run of a run list: a stretch of the text that is unmarked, marked or one encrypted
// placeholder. The list is a snapshot of the document, never updated in place.
class TextRun
{
public:
    // Runs without an item are split beyond this length.
    static constexpr int noItemLength = 1000000;

    explicit TextRun(const QTextFragment &fragment);
    // Unmarked text over [start, end): paragraph separators without text between them.
    TextRun(int start, int end);
    // The remainder of source split at splitPosition.
    TextRun(const TextRun *source, int splitPosition);
    // Deletes every run after this one too.
    ~TextRun();
    TextRun(const TextRun &) = delete;
    TextRun &operator=(const TextRun &) = delete;

    // Links or merges the following run; returns the run that is now last.
    TextRun *append(TextRun *following);
    // Puts a position strictly inside an encrypted run on one of its edges (true) and pulls one
    // outside the run onto its nearer end (false).
    bool clampPosition(int &position, int previous, bool noSkip) const;
    // Replaces the cursor's selection, which is this run, by the item's placeholder.
    // measureWrap false: all asterisks, for a caller that lays the placeholders out afterwards.
    void replaceWithPlaceholder(QTextCursor &cursor, EncryptItem *item, bool measureWrap = true);

    // Whole-list operations, called on the first run.
    void setAnchor(int &position, int previousAnchor);
    void extendHighlight(QTextCursor &cursor, int &position, int previousPosition, bool noSkip);
    void paintHighlight(QTextCursor &cursor, bool highlighted);
    void collectFlags(int &flags) const;
    void selectEncryptedAt(QTextCursor &cursor, int position) const;
    // These three replace text and work from the last run to the first. Given keptText,
    // encryptMarked leaves the text as it is and lists each new item's passage there instead, in
    // document order.
    [[nodiscard]] bool encryptMarked(QTextCursor &cursor, bool recordSaveState, bool measureWraps = true,
                                     QVector<SavedPassage> *keptText = nullptr);
    // Puts back every passage that decrypts; false when any placeholder stays (error says why).
    [[nodiscard]] bool decryptRuns(QTextCursor &cursor, QString *error, int state);
    // decryptRuns() in two halves, so that what showing the passages costs can be measured between
    // them: the first decrypts the stored passages, the second puts them in the text.
    struct Decryption
    {
        QHash<int, QString> stored; // the stored text of each item this pass decrypts
        KeyStore::DecryptTally tally;
    };
    [[nodiscard]] bool decryptPassages(Decryption &pass, QString *error, int state);
    [[nodiscard]] bool putBackPassages(QTextCursor &cursor, Decryption &pass, QString *error);
    // Undoes the first half: the passages it decrypted are encrypted as stored again.
    static void restorePassages(const Decryption &pass);
    void refreshPlaceholders(QTextCursor &cursor);

    // The trial text of a placeholder of n characters: a space every five characters. positions
    // gets the places whose columns show where its line broke, the last character's included.
    static QString wrapTrial(int n, std::vector<int> &positions);
    // The space to keep: the place before the first one whose column (columnAt takes an offset
    // from the placeholder's start) is smaller than the column before it; -1 where no line broke.
    static int wrapFromColumns(const std::vector<int> &positions, const std::function<int(int)> &columnAt);
    // A placeholder's text, its wrap space (the first space it holds, if any) already in place,
    // given a space after every LayoutBounds::maxPlaceholderRun asterisks from there on: a
    // placeholder stands for a passage of any length, and a word that long would cost its layout
    // the square of its length. Placeholders of a line or so keep their one space.
    static void breakLongPlaceholder(QString &text);

    // Merges a solid background of the colour into [from, to].
    static void paintBackground(QTextCursor &cursor, const QColor &colour, int from, int to);
    // Marks every character of [from, to): where a paragraph holds a character without a marking
    // colour, its part of the range takes the marking colour. The paragraph separators keep their
    // formats, except that an empty paragraph within the range takes the marking colour as its own
    // character format, which text typed on it takes.
    static void markText(QTextDocument *document, int from, int to);

    TextRun *next = nullptr; // owned
    int start = 0;
    int end = 0;
    int highlightAnchor = -1;
    int highlightEnd = -1;
    EncryptMark mark {false};
    int itemId = 0;
    int state = 1; // EncryptState
    int itemLength = noItemLength;
};
