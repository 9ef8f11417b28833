/*
 * Reaches SQLite's C interface beneath a Qt connection: the raw handle comes out of the QSQLITE
 * driver, and SqlStatement prepares once, then binds, executes and resets for each row; a failed
 * bind only sets a flag that the next exec() reports.
 */
#include "sqlstatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    // The QSQLITE driver hands out its connection as "sqlite3*"; any other driver has none.
    const QVariant value = database.driver() ? database.driver()->handle() : QVariant();
    // Any other handle type yields null, which each caller treats as failure.
    if (value.isValid() && qstrcmp(value.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(value.constData());
    return nullptr;
}

} // namespace

bool limitValueLength(const QSqlDatabase &database, int bytes)
{
    sqlite3 *handle = sqliteHandle(database);
    if (!handle)
        return false;
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, bytes);
    return true;
}

SqlStatement::SqlStatement(const QSqlDatabase &database)
    : handle(sqliteHandle(database))
{
}

SqlStatement::~SqlStatement()
{
    if (statement)
        sqlite3_finalize(statement);
}

bool SqlStatement::prepare(const QString &text)
{
    // A second prepare on the same object also fails: the statement is prepared once and reused
    // for every row.
    if (!handle || statement) {
        keepError("no open database");
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    // Text holding no statement, such as only a comment, returns SQLITE_OK with a null statement
    // and is refused here.
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement, nullptr) == SQLITE_OK
        && statement)
        return true;
    keepError("the statement could not be prepared");
    return false;
}

void SqlStatement::keepError(const char *fallback)
{
    // The connection's message is used only when its error code is set; otherwise the fallback
    // names the step.
    const bool reported = handle && sqlite3_errcode(handle) != SQLITE_OK;
    lastError = QString::fromUtf8(reported ? sqlite3_errmsg(handle) : fallback);
}

void SqlStatement::bind(int position, qint64 value)
{
    if (!statement || sqlite3_bind_int64(statement, position + 1, value) != SQLITE_OK)
        bindFailed = true;
}

void SqlStatement::bind(int position, const QString &text)
{
    // A null data pointer would bind NULL; this non-null pointer with length 0 binds an empty
    // text.
    static const char16_t empty[] = u"";
    const void *data
        = text.isEmpty() ? static_cast<const void *>(empty) : static_cast<const void *>(text.utf16());
    // SQLite counts parameters from 1; the length is in bytes, two per UTF-16 unit, and
    // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
    if (!statement
        || sqlite3_bind_text16(statement, position + 1, data, int(text.size() * sizeof(char16_t)),
                               SQLITE_TRANSIENT)
            != SQLITE_OK)
        bindFailed = true;
}

bool SqlStatement::exec()
{
    if (!statement) {
        keepError("no prepared statement");
        return false;
    }
    // A value that could not be bound left its reason on the connection already.
    const bool ok = !bindFailed && sqlite3_step(statement) == SQLITE_DONE;
    if (!ok)
        keepError("the row could not be written");
    // Reset and clearing run after success and failure alike, so the next row starts with no bound
    // values and a fresh bind flag.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    bindFailed = false;
    return ok;
}
