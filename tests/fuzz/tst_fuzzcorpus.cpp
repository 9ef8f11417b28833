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
    QVERIFY2(outcome != RoadOutcome::Broken, qPrintable(problem));
    // Faults that are mended on other branches: drop each line once its mend is in, when the
    // replay reports the file as an unexpected pass.
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String("public-key-512-bits.vmr") || name == QLatin1String("public-key-foreign.vmr"))
        QEXPECT_FAIL("", "new passages are encrypted under a public key the owner cannot open", Continue);
    if (name == QLatin1String("passage-in-list-item.vmr"))
        QEXPECT_FAIL("", "a passage decrypted into a list item comes back as a paragraph of its own", Continue);
    QVERIFY2(outcome != RoadOutcome::Changed, qPrintable(problem));
}

QTEST_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
