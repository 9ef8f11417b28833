#pragma once

#include <QString>

// What this computer remembers of the key sets that its user made or opened with their password:
// for each document file, the fingerprint of the key set's public key. A file's public key can be
// replaced by anyone who can change the file, and encrypting needs no password; a key other than
// the one remembered for the file must therefore not be used without a word.
//
// Kept in the settings, under "KnownKeySets/" and the SHA-256 of the file's canonical path in hex,
// so that every spelling of one file (links, relative paths) finds the same entry.
class KeySetMemory
{
public:
    // The fingerprint of a public key (Crypto::publicKeyFingerprint); empty for a text that holds
    // no public key.
    static QString fingerprint(const QString &publicKeyPem);
    // The fingerprint remembered for the file; empty when the file's key set was never made or
    // opened with its password here.
    static QString remembered(const QString &filePath);
    // Whether the key set is the one remembered for the file, or the file has none remembered.
    static bool knownOrNew(const QString &filePath, const QString &publicKeyPem);
    // Whether the public key is the one remembered for the file.
    static bool isRemembered(const QString &filePath, const QString &publicKeyPem);
    // Remembers the public key for the file; nothing for an empty path or a text that holds no key.
    // False when the settings could not be written, so that nothing is remembered beyond this
    // session.
    [[nodiscard]] static bool remember(const QString &filePath, const QString &publicKeyPem);

    static QString settingsKey(const QString &filePath);
};
