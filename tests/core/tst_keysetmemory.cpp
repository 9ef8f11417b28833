#include "derkey.h"
#include "keysetmemory.h"
#include "keystore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString newPublicKey(const QString &password)
{
    KeyStore store;
    if (!store.setPassword(password, false, false))
        return QString();
    store.finishPasswordChange(true, false);
    return store.publicKey;
}

} // namespace

class TestKeySetMemory : public QObject
{
    Q_OBJECT

    QString publicKey;
    QString otherKey;
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        publicKey = newPublicKey(QStringLiteral("first words"));
        otherKey = newPublicKey(QStringLiteral("other words"));
        QVERIFY(!publicKey.isEmpty() && !otherKey.isEmpty());
    }

    void init() { QSettings().clear(); }

    void fingerprintIsTheSha256OfTheKeysDer()
    {
        const QString print = KeySetMemory::fingerprint(publicKey);
        QCOMPARE(print,
                 QString::fromLatin1(
                     QCryptographicHash::hash(derkey::fromPem(publicKey), QCryptographicHash::Sha256).toHex()));
        // One key, one fingerprint, however its PEM is laid out.
        QString relaid = publicKey;
        relaid.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        QCOMPARE(KeySetMemory::fingerprint(relaid), print);
        QVERIFY(KeySetMemory::fingerprint(otherKey) != print);
        QVERIFY(KeySetMemory::fingerprint(QStringLiteral("no key")).isEmpty());
        QVERIFY(KeySetMemory::fingerprint(QString()).isEmpty());
    }

    void rememberedPerFileWhateverItsSpelling()
    {
        const QString path = folder.filePath(QStringLiteral("doc.vmr"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString link = folder.filePath(QStringLiteral("link.vmr"));
        QVERIFY(QFile::link(path, link));
        const QString other = folder.filePath(QStringLiteral("other.vmr"));

        QVERIFY(KeySetMemory::knownOrNew(path, otherKey));
        KeySetMemory::remember(path, publicKey);
        const QString print = KeySetMemory::fingerprint(publicKey);
        for (const QString &spelling :
             {path, link, folder.path() + QStringLiteral("/./sub/../doc.vmr"), QDir::current().relativeFilePath(path)}) {
            QCOMPARE(KeySetMemory::remembered(spelling), print);
            QVERIFY(KeySetMemory::isRemembered(spelling, publicKey));
            QVERIFY(!KeySetMemory::knownOrNew(spelling, otherKey));
        }
        QVERIFY(KeySetMemory::remembered(other).isEmpty());
        QVERIFY(KeySetMemory::knownOrNew(other, otherKey));

        // Its own group, one key per file: the file's path itself is not written.
        QSettings settings;
        QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("KnownKeySets")});
        QCOMPARE(settings.allKeys(), QStringList {KeySetMemory::settingsKey(path)});
        QVERIFY(!fileContents(settings.fileName()).contains("doc.vmr"));

        // A new key set for the file replaces the old one.
        KeySetMemory::remember(link, otherKey);
        QVERIFY(KeySetMemory::isRemembered(path, otherKey));
        QCOMPARE(QSettings().allKeys().size(), 1);
    }

    void nothingIsRememberedWithoutAFileOrAKey()
    {
        KeySetMemory::remember(QString(), publicKey);
        KeySetMemory::remember(folder.filePath(QStringLiteral("doc.vmr")), QStringLiteral("no key"));
        QVERIFY(QSettings().allKeys().isEmpty());
        QVERIFY(KeySetMemory::remembered(QString()).isEmpty());
    }

    void rememberLeavesTheSettingsFileToItsOwner()
    {
        QString fileName;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("MainWindow/Maximized"), true);
            settings.sync();
            fileName = settings.fileName();
        }
        QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        KeySetMemory::remember(folder.filePath(QStringLiteral("doc.vmr")), publicKey);
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
        QVERIFY(KeySetMemory::isRemembered(folder.filePath(QStringLiteral("doc.vmr")), publicKey));
    }

private:
    static QByteArray fileContents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(TestKeySetMemory)
#include "tst_keysetmemory.moc"
