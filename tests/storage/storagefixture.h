#pragma once

// Small helpers shared by the storage tests: documents built in code, raw access to a file's
// tables, and snapshots of files and folders.

#include "document.h"
#include "documentbuilder.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "keyset.h"
#include "keystore.h"

#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>
#include <QtTest>

#include <memory>

namespace fixture {

// The process's default QSQLITE connection, on which the writer, the reader and the key store
// issue their statements; added on first use, as the file handler does, and not opened.
inline QSqlDatabase defaultConnection()
{
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    return QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
}

inline std::unique_ptr<Document> newDocument()
{
    return std::unique_ptr<Document>(Document::create(nullptr, nullptr));
}

inline QTextCharFormat plain()
{
    return DocumentBuilder::unmarkedFormat();
}

inline QTextCharFormat marked()
{
    return DocumentBuilder::markedFormat();
}

inline const KeySet &keySet(const QString &password = QStringLiteral("secret words"))
{
    return sharedKeySet(password);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Raw SQL on a document file through a connection of its own, closed when the object goes.
class RawFile
{
public:
    explicit RawFile(const QString &path)
        : name(QStringLiteral("fixture-%1").arg(++counter()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("fixture: cannot open %s", qPrintable(path));
    }
    ~RawFile()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;

    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.exec(sql)) {
            qWarning("fixture SQL failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }
    // Every row of a select, each row's columns joined with '|'.
    QStringList rows(const QString &sql)
    {
        QStringList out;
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.exec(sql))
            qWarning("fixture SQL failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            out << columns.join(QLatin1Char('|'));
        }
        return out;
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    QString name;
};

} // namespace fixture
