/*
 * Checks KeySetMemory, which stores in the user's settings, for each file, the SHA-256 fingerprint
 * of a public key's DER form. The tests cover how fingerprints are made, that every spelling of
 * the same file finds the same entry, that nothing is stored for an empty path or for text that is
 * not a key, that remember leaves the settings file closed to group and others, and that remember
 * reports failure when the settings cannot be written. Real keys are made once in initTestCase
 * through KeyStore. Each test starts from cleared settings, and SettingsAt redirects the settings
 * to a temporary folder when a test must make writing fail.
 */
#include "derkey.h"
#include "keysetmemory.h"
#include "keystore.h"
#include "settingsat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace {

// Makes a throwaway key store, sets a password and completes the change so the store holds a
// public key. It returns an empty string if the password is refused.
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
    // A second key, so the tests can tell one remembered key from another.
    QString otherKey;
    // Holds the document and link files, and is shared by all tests of this object.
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

    // Runs before each test, so nothing remembered carries over from one test to the next.
    void init() { QSettings().clear(); }

    void fingerprintIsTheSha256OfTheKeysDer()
    {
        const QString print = KeySetMemory::fingerprint(publicKey);
        // The expected value is built independently: the PEM is converted to DER, hashed with
        // SHA-256 and written as lowercase hex.
        QCOMPARE(print,
                 QString::fromLatin1(
                     QCryptographicHash::hash(derkey::fromPem(publicKey), QCryptographicHash::Sha256).toHex()));
        // One key, one fingerprint, however its PEM is laid out.
        QString relaid = publicKey;
        relaid.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        QCOMPARE(KeySetMemory::fingerprint(relaid), print);
        QVERIFY(KeySetMemory::fingerprint(otherKey) != print);
        // Text that is not a key gives an empty fingerprint, not a hash of the text.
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
        // A symbolic link to the same file, one more spelling that must reach the same entry.
        QVERIFY(QFile::link(path, link));
        // Never created, so it stands for a file with nothing remembered.
        const QString other = folder.filePath(QStringLiteral("other.vmr"));

        // Before anything is remembered for the file, knownOrNew accepts any key.
        QVERIFY(KeySetMemory::knownOrNew(path, otherKey));
        QVERIFY(KeySetMemory::remember(path, publicKey));
        const QString print = KeySetMemory::fingerprint(publicKey);
        // The absolute path, the link, a path through a folder named sub that was never created
        // plus . and .., and a path relative to the working folder must all map to one entry.
        for (const QString &spelling :
             {path, link, folder.path() + QStringLiteral("/./sub/../doc.vmr"), QDir::current().relativeFilePath(path)}) {
            QCOMPARE(KeySetMemory::remembered(spelling), print);
            QVERIFY(KeySetMemory::isRemembered(spelling, publicKey));
            // Once a key is remembered, a different key is no longer accepted for the file.
            QVERIFY(!KeySetMemory::knownOrNew(spelling, otherKey));
        }
        QVERIFY(KeySetMemory::remembered(other).isEmpty());
        QVERIFY(KeySetMemory::knownOrNew(other, otherKey));

        // Its own group, one key per file: the file's path itself is not written.
        QSettings settings;
        QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("KnownKeySets")});
        // The only setting is the one settingsKey gives for the file.
        QCOMPARE(settings.allKeys(), QStringList {KeySetMemory::settingsKey(path)});
        QVERIFY(!fileContents(settings.fileName()).contains("doc.vmr"));

        // A new key set for the file replaces the old one.
        QVERIFY(KeySetMemory::remember(link, otherKey));
        QVERIFY(KeySetMemory::isRemembered(path, otherKey));
        // Still a single entry: remembering through the link overwrote the one stored under the
        // plain path.
        QCOMPARE(QSettings().allKeys().size(), 1);
    }

    void nothingIsRememberedWithoutAFileOrAKey()
    {
        // Nothing to keep is no failure.
        QVERIFY(KeySetMemory::remember(QString(), publicKey));
        // A string that is not a key has no fingerprint, so nothing is stored, and this also
        // counts as success.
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
        // Group and others are given read access first, so the check below shows that remember
        // took it away.
        QVERIFY(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(KeySetMemory::remember(folder.filePath(QStringLiteral("doc.vmr")), publicKey));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Once the owner bits are masked out, no group or other permission may remain.
        QCOMPARE(QFile::permissions(fileName) & others, QFileDevice::Permissions());
        QVERIFY(KeySetMemory::isRemembered(folder.filePath(QStringLiteral("doc.vmr")), publicKey));
    }

    void rememberFailsWhenTheSettingsCannotBeWritten_data()
    {
        // Permissions hold root back from nothing, and the tests run as root too: only obstacles
        // that no one can write through will do.
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a file stands where the settings folder goes") << "settings folder is a file";
        QTest::newRow("a file stands where the program's own folder goes") << "own folder is a file";
        QTest::newRow("the settings file was written and the disk takes no more") << "disk full";
    }

    void rememberFailsWhenTheSettingsCannotBeWritten()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir root;
        const QString settingsFolder = root.filePath(QStringLiteral("settings"));
        // The organisation's folder inside the settings folder, where the settings file is read
        // back from below.
        const QString ownFolder = QDir(settingsFolder).filePath(QStringLiteral("Brantwick"));
        if (obstacle == QLatin1String("settings folder is a file")) {
            // With a plain file where a folder is needed, no folder can be made there, whoever
            // runs the test.
            QVERIFY(makeFile(settingsFolder));
        } else {
            QVERIFY(QDir().mkpath(settingsFolder));
            if (obstacle == QLatin1String("own folder is a file"))
                QVERIFY(makeFile(ownFolder));
        }
        const QString path = folder.filePath(QStringLiteral("doc.vmr"));
        QByteArray before;
        {
            // Redirects the settings to settingsFolder while it lives, which the read-back under
            // ownFolder relies on.
            SettingsAt settings(settingsFolder);
            // Stays empty except in the disk-full case. It is destroyed at the end of this scope,
            // lifting the limit, before the files are read back.
            std::optional<FileSizeLimit> full;
            if (obstacle == QLatin1String("disk full")) {
                QSettings written;
                written.setValue(QStringLiteral("MainWindow/Maximized"), true);
                written.sync();
                QCOMPARE(written.status(), QSettings::NoError);
                // Kept to show that the failed write leaves the existing file whole.
                before = fileContents(written.fileName());
                QVERIFY(!before.isEmpty());
                // With a limit of 0 bytes, no written file may grow past empty.
                full.emplace(0);
                // If the limit could not be applied, this case would prove nothing, so it must be
                // in place.
                QVERIFY(full->set);
            }
            QVERIFY(!KeySetMemory::remember(path, publicKey));
        }
        // Nothing is on disk for the next session, and what was there is kept whole.
        const QString settingsFile = QDir(ownFolder).filePath(QStringLiteral("Velmora.conf"));
        // Keeps everything after the first '/', which is the key without its group prefix, the
        // form the key takes inside the file.
        const QString key = KeySetMemory::settingsKey(path).section(QLatin1Char('/'), 1);
        QVERIFY(!fileContents(settingsFile).contains(key.toLatin1()));
        // In the other two cases nothing was written before, so both sides are empty.
        QCOMPARE(fileContents(settingsFile), before);
    }

private:
    // While it lives, no file this process writes grows beyond `bytes`, as on a full disk: a write
    // beyond fails (instead of the signal ending the process), for root as for anyone.
    struct FileSizeLimit
    {
        // SIGXFSZ is ignored before the limit is applied, and the old handler is kept so the
        // destructor can put it back.
        explicit FileSizeLimit(rlim_t bytes)
        {
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            // If the current limits cannot be read, set stays false and the destructor only
            // restores the signal handler.
            if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
                return;
            rlimit limited = saved;
            // Only the soft limit is lowered and the hard limit is kept, so the destructor can
            // raise the soft limit back.
            limited.rlim_cur = bytes;
            set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
        ~FileSizeLimit()
        {
            if (set)
                ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        }
        // Not copyable, because a copy would restore the limit and the handler a second time.
        FileSizeLimit(const FileSizeLimit &) = delete;
        FileSizeLimit &operator=(const FileSizeLimit &) = delete;

        rlimit saved {};
        void (*previousHandler)(int) = SIG_DFL;
        // True only when the limit was applied, and only then does the destructor restore the
        // saved limits.
        bool set = false;
    };

    static bool makeFile(const QString &path)
    {
        QFile file(path);
        // Creates an empty file, and returns false if the path cannot be opened for writing.
        return file.open(QIODevice::WriteOnly);
    }

    static QByteArray fileContents(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file reads as empty, which the checks treat as nothing on disk.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(TestKeySetMemory)
#include "tst_keysetmemory.moc"
