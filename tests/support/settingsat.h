#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Settings kept under `folder` while it lives (every default-constructed QSettings made meanwhile),
// then under the test's own settings folder again.
struct SettingsAt
{
    explicit SettingsAt(const QString &folder) { point(folder); }
    ~SettingsAt() { point(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)); }
    SettingsAt(const SettingsAt &) = delete;
    SettingsAt &operator=(const SettingsAt &) = delete;

    static void point(const QString &folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
};
