#pragma once

#include <QMetaType>
#include <QVariant>

#include <cmath>
#include <cstdint>

// The tables of a document file. The value indexes the statement tables below and, for the first
// six tables, is the bit number of the table in Formats.selStrings.
enum DocumentTable : int {
    FormatsTable = 0,
    FileInfoTable = 1,
    BlockFormatsTable = 2,
    CharFormatsTable = 3,
    BlocksTable = 4,
    FragmentsTable = 5,
    EncryptKeysTable = 6,
    EncryptDataTable = 7,
    SelStringsExTable = 8,
};

inline constexpr int documentTableCount = 9;

// The one version this program writes and reads.
inline constexpr char formatVersion[] = "1.2";

inline constexpr const char *tableNames[documentTableCount] = {
    "Formats",   "FileInfo",    "BlockFormats", "CharFormats",  "Blocks",
    "Fragments", "EncryptKeys", "EncryptData",  "SelStringsEx",
};

inline constexpr const char *createStatements[documentTableCount] = {
    "CREATE TABLE Formats (textFormat TEXT, encryptFormat TEXT, tables INTEGER, selStrings INTEGER, flags "
    "INTEGER)",
    "CREATE TABLE FileInfo (format TEXT, title TEXT, charFormat INTEGER, top INTEGER, right INTEGER, bottom "
    "INTEGER, left INTEGER)",
    "CREATE TABLE BlockFormats (id INTEGER PRIMARY KEY, top INTEGER, right INTEGER, bottom INTEGER, left "
    "INTEGER, "
    "indent INTEGER, alignment INTEGER)",
    "CREATE TABLE CharFormats (id INTEGER PRIMARY KEY, font TEXT, size INTEGER, weight INTEGER, italic "
    "INTEGER, "
    "underline INTEGER)",
    "CREATE TABLE Blocks (id INTEGER PRIMARY KEY, charFormat INTEGER, blockFormat INTEGER, listStyle "
    "INTEGER, "
    "listIndent INTEGER, listCount INTEGER)",
    "CREATE TABLE Fragments (id INTEGER PRIMARY KEY, charFormat INTEGER, blockId INTEGER, text TEXT)",
    "CREATE TABLE EncryptKeys (schema TEXT, initData TEXT, publicKey TEXT, privateKey TEXT, passHash TEXT)",
    "CREATE TABLE EncryptData (id INTEGER PRIMARY KEY, display INTEGER, data TEXT)",
    "CREATE TABLE SelStringsEx (fileInfo TEXT, charFormats TEXT)",
};

inline constexpr const char *insertStatements[documentTableCount] = {
    "INSERT INTO Formats (textFormat, encryptFormat, tables, selStrings, flags) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO FileInfo (format, title, charFormat, top, right, bottom, left) VALUES (?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO BlockFormats (id, top, right, bottom, left, indent, alignment) VALUES (?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO CharFormats (id, font, size, weight, italic, underline) VALUES (?, ?, ?, ?, ?, ?)",
    "INSERT INTO Blocks (id, charFormat, blockFormat, listStyle, listIndent, listCount) VALUES (?, ?, ?, ?, "
    "?, ?)",
    "INSERT INTO Fragments (id, charFormat, blockId, text) VALUES (?, ?, ?, ?)",
    "INSERT INTO EncryptKeys (schema, initData, publicKey, privateKey, passHash) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO EncryptData (id, display, data) VALUES (?, ?, ?)",
    "INSERT INTO SelStringsEx (fileInfo, charFormats) VALUES (?, ?)",
};

// What a reader selects from each table; Fragments gives only the code and the text.
inline constexpr const char *columnLists[documentTableCount] = {
    "textFormat, encryptFormat, tables, selStrings, flags",
    "format, title, charFormat, top, right, bottom, left",
    "id, top, right, bottom, left, indent, alignment",
    "id, font, size, weight, italic, underline",
    "id, charFormat, blockFormat, listStyle, listIndent, listCount",
    "charFormat, text",
    "schema, initData, publicKey, privateKey, passHash",
    "id, display, data",
    "fileInfo, charFormats",
};

// Limits of what a readable file may hold.
inline constexpr int maxPlaceholderDisplay = 1000000; // the longest run a placeholder stands for
inline constexpr int maxEncryptItemId = 2000000;

// An integer read from a file. Every value is taken as 64 bits, reals are truncated, NULL is 0;
// false when the value is no number or lies outside [minimum, maximum].
inline bool fileInteger(const QVariant &value, qint64 minimum, qint64 maximum, qint64 &out)
{
    qint64 result = 0;
    if (value.isNull()) {
        result = 0;
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double real = value.toDouble();
        if (!std::isfinite(real) || real < double(minimum) || real > double(maximum))
            return false;
        result = qint64(real);
    } else {
        bool ok = false;
        result = value.toLongLong(&ok);
        if (!ok)
            return false;
    }
    if (result < minimum || result > maximum)
        return false;
    out = result;
    return true;
}

inline bool fileInteger(const QVariant &value, qint64 minimum, qint64 maximum, int &out)
{
    qint64 wide = 0;
    if (minimum < INT32_MIN || maximum > INT32_MAX || !fileInteger(value, minimum, maximum, wide))
        return false;
    out = int(wide);
    return true;
}

// Any int; the bounds of the int type.
inline bool fileInt(const QVariant &value, int &out)
{
    return fileInteger(value, INT32_MIN, INT32_MAX, out);
}

// A real truncated toward zero, as the file stores sizes and margins; kept inside the int range.
inline qint64 truncatedForFile(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    if (t > double(INT32_MAX))
        return INT32_MAX;
    if (t < double(INT32_MIN))
        return INT32_MIN;
    return qint64(t);
}
