/*
 * Creates the file empty, with its folder, when it is absent, then limits its permissions to owner
 * read and write.
 */
#include "ownerfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void leaveToOwner(const QString &fileName)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(fileName);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            file.close();
    }
    // Also applied when the file already existed or creation failed.
    file.setPermissions(ownerOnly);
}
