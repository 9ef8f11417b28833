#include "settingsstore.h"

#include "appinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

void configureSettingsStore(const QString &markerFolder)
{
    const bool ini = QFileInfo::exists(QDir(markerFolder).filePath(QStringLiteral("velmora.ini")));
    QSettings::setDefaultFormat(ini ? QSettings::IniFormat : QSettings::NativeFormat);
    QCoreApplication::setOrganizationName(QStringLiteral("Brantwick"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(AppInfo::organisationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
}

QString initialRecentDirectory()
{
    const QString stored = QSettings().value(QStringLiteral("RecentDirectory"), QString()).toString();
    if (!stored.isEmpty())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
#ifdef Q_OS_WIN
    const QString home = QDir::homePath();
    if (QDir(home).exists())
        return home;
    QSettings registry(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Microsoft"),
                       QStringLiteral("Windows"));
    registry.beginGroup(QStringLiteral("CurrentVersion/Explorer/Shell Folders"));
    const QString personal = registry.value(QStringLiteral("Personal")).toString();
    if (!personal.isEmpty())
        return personal;
#endif
    return QDir::homePath();
}
