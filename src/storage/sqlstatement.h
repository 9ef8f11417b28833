#pragma once

#include <QString>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on the SQLite handle of a Qt connection, for the rows a save writes by
// the ten thousand: Qt's own binding costs several times what SQLite needs for a row. Values are
// bound by position from 0; after each execution every binding is cleared, so a column that a row
// does not bind is NULL and never the value of the row before.
class SqlStatement
{
public:
    explicit SqlStatement(const QSqlDatabase &database);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    [[nodiscard]] bool prepare(const QString &text);
    void bind(int position, qint64 value);
    // An empty text is bound as "", never as NULL.
    void bind(int position, const QString &text);
    [[nodiscard]] bool exec();
    // Why the last prepare() or exec() failed, in SQLite's words.
    QString error() const { return lastError; }

private:
    void keepError(const char *fallback);

    QString lastError;
    sqlite3 *handle = nullptr;
    sqlite3_stmt *statement = nullptr;
    bool bindFailed = false;
};

// Caps the length in bytes of any single value that the connection reads, computes or writes;
// false when the connection is not an open one of the QSQLITE driver.
[[nodiscard]] bool limitValueLength(const QSqlDatabase &database, int bytes);
