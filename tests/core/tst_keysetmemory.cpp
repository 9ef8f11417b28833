#include "derkey.h"
#include "keysetmemory.h"
#include "keystore.h"
#include "settingsat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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
        // Named as the program names them: settings without an organisation report an error.
        QCoreApplication::setOrganizationName(QStringLiteral("Brantwick"));
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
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
        QVERIFY(KeySetMemory::remember(path, publicKey));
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
        QVERIFY(KeySetMemory::remember(link, otherKey));
        QVERIFY(KeySetMemory::isRemembered(path, otherKey));
        QCOMPARE(QSettings().allKeys().size(), 1);
    }

    void nothingIsRememberedWithoutAFileOrAKey()
    {
        // Nothing to keep is no failure.
        QVERIFY(KeySetMemory::remember(QString(), publicKey));
        QVERIFY(KeySetMemory::remember(folder.filePath(QStringLiteral("doc.vmr")), QStringLiteral("no key")));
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
        QVERIFY(KeySetMemory::remember(folder.filePath(QStringLiteral("doc.vmr")), publicKey));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
        QVERIFY(KeySetMemory::isRemembered(folder.filePath(QStringLiteral("doc.vmr")), publicKey));
    }

    void rememberFailsWhenTheSettingsCannotBeWritten_data()
    {
        QTest::addColumn<QString>("place"); // what the settings folder is
        QTest::newRow("a file stands where the settings folder goes") << "file";
        QTest::newRow("the settings folder is read-only") << "read-only folder";
        QTest::newRow("the settings file and its folder are read-only") << "read-only file";
    }

    void rememberFailsWhenTheSettingsCannotBeWritten()
    {
        QFETCH(QString, place);
        if (place != QLatin1String("file") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir root;
        const QString settingsFolder = root.filePath(QStringLiteral("settings"));
        if (place == QLatin1String("file")) {
            QFile blocker(settingsFolder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(settingsFolder));
        }
        const QString path = folder.filePath(QStringLiteral("doc.vmr"));
        {
            SettingsAt settings(settingsFolder);
            if (place == QLatin1String("read-only file")) {
                QSettings written;
                written.setValue(QStringLiteral("MainWindow/Maximized"), true);
                written.sync();
                QCOMPARE(written.status(), QSettings::NoError);
                QVERIFY(QFile::setPermissions(written.fileName(), QFileDevice::ReadOwner));
            }
            if (place != QLatin1String("file"))
                lockTree(settingsFolder, true);
            QVERIFY(!KeySetMemory::remember(path, publicKey));
            if (place != QLatin1String("file"))
                lockTree(settingsFolder, false);
        }
        // Nothing is on disk for the next session.
        const QString settingsFile = QDir(settingsFolder).filePath(QStringLiteral("Brantwick/Velmora.conf"));
        const QString key = KeySetMemory::settingsKey(path).section(QLatin1Char('/'), 1);
        QVERIFY(!fileContents(settingsFile).contains(key.toLatin1()));
    }

private:
    // Takes write permission from every folder under `folder` (and the folder), or gives it back.
    static void lockTree(const QString &folder, bool locked)
    {
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList folders {folder};
        while (it.hasNext())
            folders << it.next();
        const QFileDevice::Permissions open
            = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        for (const QString &each : folders)
            QFile::setPermissions(each, locked ? open & ~QFileDevice::WriteOwner : open);
    }

    static QByteArray fileContents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(TestKeySetMemory)
#include "tst_keysetmemory.moc"
