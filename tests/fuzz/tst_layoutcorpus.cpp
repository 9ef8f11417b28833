// Replays every input of the layout fuzzing corpus (layoutroad.h), so that an input that once
// crashed, hung, loaded a file or broke a promise stays a test in every build.

#include "layoutroad.h"
#include "loadwatch.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Replays each file of the layout corpus as a data row, named by its file name. Each row runs
// layoutRoad in a folder prepared once, while a LoadWatch on the resources records what the road
// opened.
class TestLayoutCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputTakesTheRoad_data();
    void inputTakesTheRoad();

private:
    // One temporary folder for the whole class, prepared in initTestCase and shared by every row.
    QTemporaryDir folder;
    QString resources;
};

void TestLayoutCorpus::initTestCase()
{
    QVERIFY(folder.isValid());
    // The folder must be prepared before layoutResources names the resources in it.
    QVERIFY(prepareLayoutFolder(folder.path()));
    // Kept for each row's LoadWatch, which watches what lies under this path.
    resources = layoutResources(folder.path());
}

void TestLayoutCorpus::inputTakesTheRoad_data()
{
    QTest::addColumn<QString>("path");
    // The corpus folder's path comes from the build as VELMORA_LAYOUT_CORPUS.
    const QDir corpus(QStringLiteral(VELMORA_LAYOUT_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // An empty or missing corpus fails here, instead of passing with no rows.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void TestLayoutCorpus::inputTakesTheRoad()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString problem;
    QStringList opened;
    RoadOutcome outcome;
    {
        LoadWatch watch(resources);
        outcome = layoutRoad(file.readAll(), folder.path(), &problem);
        opened = watch.opened();
    }
    // The row is named by its corpus file name. With Continue, the load check below still runs for
    // that row, and if the road comes out whole the check is reported as an unexpected pass.
    QEXPECT_FAIL("passage-preformatted-lines-beyond-the-tags-of-a-save",
                 "a decrypt does not yet take back a passage of more tags than outside HTML keeps", Continue);
    QVERIFY2(outcome != RoadOutcome::Broken && outcome != RoadOutcome::Changed, qPrintable(problem));
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(','))));
}

QTEST_MAIN(TestLayoutCorpus)
#include "tst_layoutcorpus.moc"
