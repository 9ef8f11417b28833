// Replays every file of the fuzzing corpus through the reading road, so that a file that once
// crashed, hung or broke a promise stays a test in every build.

#include "readerroad.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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
    const QDir corpus(QStringLiteral(VELMORA_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void TestFuzzCorpus::corpusFileTakesTheRoad()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString problem;
    const RoadOutcome outcome = readerRoad(file.readAll(), folder.path(), &problem);
    QVERIFY2(outcome != RoadOutcome::Broken && outcome != RoadOutcome::Changed, qPrintable(problem));
}

QTEST_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
