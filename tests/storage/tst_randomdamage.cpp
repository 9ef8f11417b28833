// Randomly damaged copies of a genuine document: every one is either refused with a message or
// read into a document that can be decrypted, saved and read again. Run under the sanitizers this
// is what shows a crash, an overflow or a leak on hostile input.
#include "fileopener.h"
#include "messageboxrecorder.h"
#include "readerroad.h"
#include "storagefixture.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace fixture;

// Makes many damaged copies of a genuine example document and requires the reader either to refuse
// each one or to read it whole. damagedCopy copies the file, opens it on its own SQLite connection
// and applies one to three random row deletions, row duplications or column overwrites. The test
// passes each copy's bytes to readerRoad and counts both outcomes. One seeded generator drives
// every round, so a run repeats exactly with the same seed and round count.
class TestRandomDamage : public QObject
{
    Q_OBJECT

private slots:
    void damagedFilesAreRefusedOrReadWhole();

private:
    QString damagedCopy(const QString &genuine, int round, QRandomGenerator &random);
};

namespace {

// Each entry is spliced into the UPDATE as SQL text, so the quoted ones are strings; the last is
// 10000 asterisks, because hex of 5000 zero bytes is 10000 '0' digits.
const QStringList values = {
    QStringLiteral("0"),
    QStringLiteral("-1"),
    QStringLiteral("1"),
    QStringLiteral("999"),
    QStringLiteral("1000"),
    QStringLiteral("1001"),
    QStringLiteral("2000"),
    QStringLiteral("3000"),
    QStringLiteral("1000000"),
    QStringLiteral("1000001"),
    QStringLiteral("2147483647"),
    QStringLiteral("-2147483648"),
    QStringLiteral("9223372036854775807"),
    QStringLiteral("1e300"),
    QStringLiteral("0.5"),
    QStringLiteral("NULL"),
    QStringLiteral("''"),
    QStringLiteral("'%1 %2'"),
    QStringLiteral("'1.2'"),
    QStringLiteral("'Default'"),
    QStringLiteral("X'00FF'"),
    QStringLiteral("', x'"),
    QStringLiteral("'AAAA\nBBBB\n'"),
    QStringLiteral("replace(hex(zeroblob(5000)), '0', '*')"),
};

} // namespace

QString TestRandomDamage::damagedCopy(const QString &genuine, int round, QRandomGenerator &random)
{
    const QString path = QDir(QFileInfo(genuine).path()).filePath(QStringLiteral("damaged%1.vmr").arg(round));
    QFile::remove(path);
    if (!QFile::copy(genuine, path))
        return QString();
    // The copy gets owner read and write so the damaging statements can change it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        // A named connection leaves the default one alone; it lives in this scope so no
        // QSqlDatabase object holds it when removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(path);
        if (!db.open())
            return QString();
        const auto column0 = [&db](const QString &sql) {
            QStringList out;
            QSqlQuery query(db);
            query.exec(sql);
            while (query.next())
                out << query.value(0).toString();
            return out;
        };
        // A damage that the file's own constraints refuse is simply not made.
        const auto damage = [&db](const QString &sql) { QSqlQuery(db).exec(sql); };

        // Ordering by name and rowid makes each draw land on the same table and row for a given
        // seed.
        const QStringList tables
            = column0(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        // bounded(3) yields 0 to 2, so one to three damages; a table with no rows skips that
        // damage rather than drawing again.
        const int damages = 1 + int(random.bounded(3));
        for (int i = 0; i < damages; ++i) {
            const QString table = tables.at(int(random.bounded(tables.size())));
            const QStringList rowids
                = column0(QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(table));
            if (rowids.isEmpty())
                continue;
            const QString rowid = rowids.at(int(random.bounded(rowids.size())));
            const QStringList columns
                = column0(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
            // Values 2 to 5 all overwrite a column, so an update is drawn four times in six.
            switch (random.bounded(6)) {
            case 0:
                damage(QStringLiteral("DELETE FROM %1 WHERE rowid = %2").arg(table, rowid));
                break;
            case 1:
                damage(QStringLiteral("INSERT INTO %1 SELECT * FROM %1 WHERE rowid = %2").arg(table, rowid));
                break;
            default: {
                const QString column = columns.at(int(random.bounded(columns.size())));
                const QString value = values.at(int(random.bounded(values.size())));
                // The multi-argument arg fills all four placeholders in one pass, so a value such
                // as '%1 %2' reaches the SQL unchanged.
                damage(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE rowid = %4")
                           .arg(table, column, value, rowid));
                break;
            }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    return path;
}

void TestRandomDamage::damagedFilesAreRefusedOrReadWhole()
{
    QTemporaryDir dir;
    QTemporaryDir road;
    QVERIFY(dir.isValid() && road.isValid());
    MessageBoxRecorder boxes;
    QString genuine;
    {
        // The example document: a key set, two encrypted passages, formats and a list.
        std::unique_ptr<Document> example(Document::create(nullptr, nullptr));
        FileOpener opener {QString()};
        genuine = dir.filePath(QStringLiteral("genuine.vmr"));
        QVERIFY(QFile::copy(opener.path, genuine));
        QFile::setPermissions(opener.path, QFile::permissions(opener.path) | QFile::WriteOwner);
        QFile::remove(opener.path);
    }

    // A longer hunt by hand: VELMORA_DAMAGE_ROUNDS=5000 VELMORA_DAMAGE_SEED=n.
    const int rounds = qEnvironmentVariableIsSet("VELMORA_DAMAGE_ROUNDS")
        ? qEnvironmentVariableIntValue("VELMORA_DAMAGE_ROUNDS")
        : 300;
    // An unparsable variable reads as 0; zero rounds run nothing and fail both counts at the end.
    QRandomGenerator random(qEnvironmentVariableIsSet("VELMORA_DAMAGE_SEED")
                                ? quint32(qEnvironmentVariableIntValue("VELMORA_DAMAGE_SEED"))
                                : 20261212u);
    int read = 0;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString path = damagedCopy(genuine, round, random);
        QVERIFY(!path.isEmpty());
        // Opened, decrypted, saved and opened again with the same text, or refused with a message.
        QString problem;
        const RoadOutcome outcome = readerRoad(fileBytes(path), road.path(), &problem);
        // To repeat a failing round, the rounds before it must run too, since every round draws
        // from the one generator.
        QVERIFY2(outcome == RoadOutcome::Read || outcome == RoadOutcome::Refused,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
        ++(outcome == RoadOutcome::Refused ? refused : read);
        // Removing each copy keeps at most one damaged file in the directory.
        QFile::remove(path);
    }
    // Both outcomes occur, so the damage reaches the reader's checks.
    QVERIFY(read > 0);
    QVERIFY(refused > 0);
}

QTEST_MAIN(TestRandomDamage)
#include "tst_randomdamage.moc"
