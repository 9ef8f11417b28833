#pragma once

#include "keystore.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

// A document's key set as its file stores it.
struct KeySet
{
    QString privateKey;
    QString publicKey;
    QString passHash;

    // A new key set under `password`, as the first save of a document makes it; empty when none
    // could be made.
    static KeySet make(const QString &password)
    {
        KeyStore store;
        if (!store.setPassword(password, false, false))
            return {};
        store.finishPasswordChange(true, false);
        return {store.privateKey, store.publicKey, store.passHash};
    }

    void installIn(KeyStore *store) const
    {
        store->privateKey = privateKey;
        store->publicKey = publicKey;
        store->passHash = passHash;
    }
};

// One key set per password and test program: making keys is the slow part of every test that
// encrypts.
inline const KeySet &sharedKeySet(const QString &password)
{
    static QHash<QString, KeySet> made;
    auto keys = made.find(password);
    if (keys == made.end()) {
        keys = made.insert(password, KeySet::make(password));
        if (keys->publicKey.isEmpty())
            qFatal("could not make a key set");
    }
    return *keys;
}
