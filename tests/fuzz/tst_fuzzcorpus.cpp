// Replays every file of the fuzzing corpus through the reading road, so that a file that once
// crashed, hung or broke a promise stays a test in every build. The files that came with a fault
// of their own must also end the way the mend decided: hostile ones refused, compatible ones read,
// decrypted, saved and read again, and ones with a bad key text kept closed or kept from saving.

#include "readerroad.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Expected {
    Anything,
    Refused,
    Read, // read, saved and read again with the same text
    Closed, // read; the passages stay encrypted
    Unsaved, // read and decrypted; the save is refused
    Reopened, // read, decrypted, saved and read again with the same text
    PartlyReopened, // the same, with a damaged passage that stays encrypted as it was stored
};

// Files that the fuzzer adds later promise only to take the road without breaking it.
Expected expectedFor(const QString &name)
{
    static const QHash<QString, Expected> known {
        {QStringLiteral("example.vmr"), Expected::Reopened},
        {QStringLiteral("passage-in-list-item.vmr"), Expected::Reopened},
        {QStringLiteral("signed-colour.vmr"), Expected::Reopened},
        {QStringLiteral("split-placeholder.vmr"), Expected::Reopened},
        {QStringLiteral("wal-mode.vmr"), Expected::Reopened},
        // Its layout never ended; its margins are read into bounds now.
        {QStringLiteral("block-margin-4000000.vmr"), Expected::Reopened},
        // Sizes far beyond a page made the layout never end; they read as the largest size now.
        {QStringLiteral("char-size-20000.vmr"), Expected::Reopened},
        // A placeholder of a million asterisks took minutes to lay out.
        {QStringLiteral("placeholder-million.vmr"), Expected::Reopened},
        // Once no passage came back when one was damaged.
        {QStringLiteral("passage-cipher-damaged.vmr"), Expected::PartlyReopened},
        // Their layout took minutes or never ended. The reader takes them whole now: what showing a
        // file costs is measured by the window that opens it.
        {QStringLiteral("paragraph-15001-format-runs.vmr"), Expected::Reopened},
        {QStringLiteral("paragraph-spacing-beyond-2000000.vmr"), Expected::Reopened},
        {QStringLiteral("word-5001-characters.vmr"), Expected::Read},
        // Words the reader once missed, and one it once refused: all read, laid out by the window.
        {QStringLiteral("line-feed-before-a-long-word-in-a-text-row.vmr"), Expected::Read},
        {QStringLiteral("word-of-no-break-spaces.vmr"), Expected::Read},
        // A passage that disagrees with its placeholder left stray asterisks, and every save failed.
        {QStringLiteral("passage-display-longer.vmr"), Expected::Refused},
        {QStringLiteral("passage-display-shorter.vmr"), Expected::Refused},
        {QStringLiteral("passage-without-row.vmr"), Expected::Refused},
        {QStringLiteral("passages-exchanged.vmr"), Expected::Refused},
        {QStringLiteral("endless-view.vmr"), Expected::Refused},
        {QStringLiteral("generated-key-column.vmr"), Expected::Refused},
        {QStringLiteral("generated-selstrings.vmr"), Expected::Refused},
        {QStringLiteral("generated-text-billion.vmr"), Expected::Refused},
        {QStringLiteral("not-a-database.vmr"), Expected::Refused},
        {QStringLiteral("placeholder-display-huge.vmr"), Expected::Refused},
        {QStringLiteral("placeholder-twice.vmr"), Expected::Refused},
        {QStringLiteral("select-tail-statement.vmr"), Expected::Refused},
        {QStringLiteral("truncated.vmr"), Expected::Refused},
        {QStringLiteral("private-key-length-24000.vmr"), Expected::Closed},
        // Passages encrypted under these public keys would be open to anyone, or closed to the owner.
        {QStringLiteral("public-key-512-bits.vmr"), Expected::Unsaved},
        {QStringLiteral("public-key-foreign.vmr"), Expected::Unsaved},
    };
    return known.value(name, Expected::Anything);
}

} // namespace

Q_DECLARE_METATYPE(Expected)

class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void corpusFileTakesTheRoad_data();
    void corpusFileTakesTheRoad();
};

void TestFuzzCorpus::corpusFileTakesTheRoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Expected>("expected");
    const QDir corpus(QStringLiteral(VELMORA_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name) << expectedFor(name);
}

void TestFuzzCorpus::corpusFileTakesTheRoad()
{
    QFETCH(QString, path);
    QFETCH(Expected, expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString problem;
    RoadSteps steps;
    const RoadOutcome outcome = readerRoad(file.readAll(), folder.path(), &problem, &steps);
    QVERIFY2(outcome != RoadOutcome::Broken && outcome != RoadOutcome::Changed, qPrintable(problem));
    switch (expected) {
    case Expected::Anything:
        break;
    case Expected::Refused:
        QVERIFY(outcome == RoadOutcome::Refused);
        break;
    case Expected::Read:
        QVERIFY(outcome == RoadOutcome::Read);
        QVERIFY(steps.saved);
        break;
    case Expected::Closed:
        QVERIFY(outcome == RoadOutcome::Read);
        QVERIFY(!steps.decrypted);
        break;
    case Expected::Unsaved:
        QVERIFY(outcome == RoadOutcome::Read);
        QVERIFY(steps.decrypted);
        QVERIFY(!steps.saved);
        break;
    case Expected::Reopened:
        QVERIFY(outcome == RoadOutcome::Read);
        QVERIFY(steps.decrypted && steps.saved);
        break;
    case Expected::PartlyReopened:
        QVERIFY(outcome == RoadOutcome::Read);
        QVERIFY(steps.partly && steps.saved);
        break;
    }
}

QTEST_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
