#include "apptestutil.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>

using namespace apptest;

// The example document replaced by a damaged one, built here with the resource compiler and put
// in place of the program's own resource.
class TestDamagedExample : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    QTemporaryDir resources;
    QString rccFile;

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
        QFile damaged(resources.filePath(QStringLiteral("damaged.vmr")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("SQLite format 3\0 and then nothing that a reader could use", 58);
        damaged.close();
        QFile list(resources.filePath(QStringLiteral("damaged.qrc")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(
            "<RCC><qresource prefix=\"/\"><file alias=\"example.vmr\">damaged.vmr</file></qresource></RCC>");
        list.close();
        rccFile = resources.filePath(QStringLiteral("damaged.rcc"));
        QProcess rcc;
        rcc.setWorkingDirectory(resources.path());
        rcc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
                  {QStringLiteral("-binary"), QStringLiteral("-o"), rccFile, QStringLiteral("damaged.qrc")});
        QVERIFY(rcc.waitForFinished());
        QCOMPARE(rcc.exitCode(), 0);

        // The program's example leaves; the damaged one is found first from now on, also after
        // the storage layer registers its own resource again.
        Q_CLEANUP_RESOURCE(storage);
        QVERIFY(QResource::registerResource(rccFile));
    }

    void cleanupTestCase() { QResource::unregisterResource(rccFile); }

    void unreadableExampleLeavesNoCopy()
    {
        QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(200, 100));
        auto window = std::make_unique<MainWindow>();
        typeText(*window, QStringLiteral("draft"));
        const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
        boxes->queueAnswer(MessageButton::Discard);
        window->exampleDoc();
        QCOMPARE(boxes->titles(), (QStringList {QStringLiteral("Velmora"), QStringLiteral("Error")}));
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files), before);
        // The new empty document of File > New stays.
        QCOMPARE(window->editor.toPlainText(), QString());
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->actionDecrypt->isEnabled());
    }
};

QTEST_MAIN(TestDamagedExample)
#include "tst_damagedexample.moc"
