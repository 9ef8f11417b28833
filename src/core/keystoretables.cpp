// The key store's two tables of a document file: EncryptKeys (the key set) and EncryptData (the
// encrypted passages). Statements run on the default connection the file handler opened.

#include "documentformat.h"
#include "encryptitem.h"
#include "keystore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// An empty text is stored as "" and never as NULL.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

} // namespace

bool KeyStore::writeTables()
{
    tableError.clear();
    QSqlQuery query;
    if (!query.prepare(QString::fromLatin1(insertStatements[EncryptKeysTable])))
        return failedStatement(query);
    query.bindValue(0, QString::fromLatin1(formatVersion));
    query.bindValue(1, textValue(QString()));
    query.bindValue(2, textValue(publicKey));
    query.bindValue(3, textValue(privateKey));
    query.bindValue(4, textValue(passHash));
    if (!query.exec())
        return failedStatement(query);
    return writeEncryptData();
}

bool KeyStore::writeEncryptData()
{
    if (items.isEmpty())
        return true;
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(insertStatements[EncryptDataTable])))
        return failedStatement(query);
    // Ascending ids: the rows come out the same in every run.
    for (const int id : itemIds()) {
        const EncryptItem *item = items.value(id);
        if (item->saveState == 0)
            continue;
        // Only an encrypted passage may reach the file; anything else would be the HTML in clear.
        if (item->state != Encrypted || item->data.isEmpty()) {
            tableError = QStringLiteral("passage %1 is not encrypted").arg(item->id);
            return false;
        }
        query.bindValue(0, item->id);
        query.bindValue(1, item->display);
        query.bindValue(2, item->data);
        if (!query.exec())
            return failedStatement(query);
    }
    return true;
}

bool KeyStore::failedStatement(const QSqlQuery &query)
{
    tableError = query.lastError().text().trimmed();
    if (tableError.isEmpty())
        tableError = QStringLiteral("the key set and the passages could not be written");
    return false;
}

void KeyStore::itemWritten(EncryptItem *item)
{
    if (!item)
        return;
    if (item->saveState == Marked) {
        // Made for the saved copy only: no placeholder of the edited text refers to it.
        if (items.value(item->id) == item)
            removeItem(item->id);
        return;
    }
    item->saveState = 0;
}

bool KeyStore::readTables()
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT %1 FROM EncryptKeys").arg(QLatin1String(columnLists[EncryptKeysTable])))
        || !query.next())
        return false;
    const QString readPublic = query.value(2).toString();
    const QString readPrivate = query.value(3).toString();
    const QString readHash = query.value(4).toString();
    publicKey = readPublic;
    privateKey = readPrivate;
    passHash = readHash;
    return readEncryptData();
}

bool KeyStore::readEncryptData()
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT %1 FROM EncryptData").arg(QLatin1String(columnLists[EncryptDataTable]))))
        return false;
    while (query.next()) {
        int id = 0;
        int display = 0;
        if (!fileInteger(query.value(0), 1, maxEncryptItemId, id)
            || !fileInteger(query.value(1), 1, maxPlaceholderDisplay, display))
            return false;
        const QString data = query.value(2).toString();
        EncryptItem *item = findItem(id);
        // Every row must belong to a placeholder that the text holds, of the passage's length: a
        // placeholder of another length would leave stray characters behind when it is decrypted,
        // or be written back as a passage that no reader takes.
        if (!item || data.isEmpty() || display != item->display || !item->data.isEmpty())
            return false;
        item->data = data;
        item->state = Encrypted;
    }
    // A damaged page ends the walk early with an error, not with the last row.
    if (query.lastError().isValid())
        return false;
    // Every placeholder must have its stored passage: one without could never be decrypted nor
    // saved again.
    return std::none_of(items.cbegin(), items.cend(), [](const EncryptItem *item) {
        return item->state == Encrypted && item->data.isEmpty();
    });
}
