/*
 * Keeps, for each document file, the fingerprint of its public key in the application settings,
 * keyed by a hash of the file's canonical path. fingerprint() goes through Crypto, remembered()
 * reads the setting, and knownOrNew() and isRemembered() compare the two. remember() writes only a
 * new fingerprint, handing the settings file to its owner before and after the write.
 */
#include "keysetmemory.h"

#include "crypto.h"
#include "ownerfile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

namespace {

QString canonicalPath(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QString canonical = info.canonicalFilePath();
    // A file that does not exist yet has no canonical path, so its absolute path is used and a new
    // file still gets a stable key.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

QString KeySetMemory::fingerprint(const QString &publicKeyPem)
{
    if (publicKeyPem.isEmpty())
        return QString();
    Crypto crypto;
    QString out;
    return crypto.publicKeyFingerprint(publicKeyPem, out) ? out : QString();
}

QString KeySetMemory::settingsKey(const QString &filePath)
{
    const QByteArray hash
        = QCryptographicHash::hash(canonicalPath(filePath).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("KnownKeySets/") + QString::fromLatin1(hash.toHex());
}

QString KeySetMemory::remembered(const QString &filePath)
{
    if (filePath.isEmpty())
        return QString();
    return QSettings().value(settingsKey(filePath), QString()).toString();
}

bool KeySetMemory::isRemembered(const QString &filePath, const QString &publicKeyPem)
{
    const QString known = remembered(filePath);
    // An empty remembered value never matches, even when the key also yields no fingerprint.
    return !known.isEmpty() && known == fingerprint(publicKeyPem);
}

bool KeySetMemory::knownOrNew(const QString &filePath, const QString &publicKeyPem)
{
    return remembered(filePath).isEmpty() || isRemembered(filePath, publicKeyPem);
}

bool KeySetMemory::remember(const QString &filePath, const QString &publicKeyPem)
{
    if (filePath.isEmpty())
        return true;
    const QString print = fingerprint(publicKeyPem);
    if (print.isEmpty() || print == remembered(filePath))
        return true;
    QSettings settings;
    // Which files the user keeps and which keys protect them is the owner's business alone.
    leaveToOwner(settings.fileName());
    settings.setValue(settingsKey(filePath), print);
    settings.sync();
    const bool written = settings.status() == QSettings::NoError;
    leaveToOwner(settings.fileName());
    return written;
}
