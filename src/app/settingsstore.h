#pragma once

#include <QString>

// Names the settings store and picks its format. Runs before anything constructs a QSettings:
// every access to the program's own settings uses a default-constructed one. A file
// "velmora.ini" in markerFolder (the executable's folder) switches the store to the INI format;
// the file itself is never read or written.
void configureSettingsStore(const QString &markerFolder);

// The folder the open and save dialogs start in: the stored "RecentDirectory" when it is not
// empty (used as it stands), else the documents folder, else the home folder. Never empty, since
// an empty folder would mean the process's working directory.
QString initialRecentDirectory();
