/*
 * Checks that an example document that cannot be read leaves nothing behind. initTestCase writes a
 * file that starts like an SQLite database but holds nothing usable, and the test points the
 * window's exampleSource at it before calling exampleDoc. After the draft is discarded, the window
 * reports an Error, adds no file to the temporary directory and keeps the empty new document,
 * unmodified, with nothing to decrypt.
 */
#include "apptestutil.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QTemporaryDir>

using namespace apptest;

// The example document replaced by a damaged one, written here and handed to the window in place
// of the program's own.
class TestDamagedExample : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    QTemporaryDir folder;
    QString damagedPath;

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
        damagedPath = folder.filePath(QStringLiteral("damaged.vmr"));
        QFile damaged(damagedPath);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Passes an explicit length because the text contains a NUL, which would otherwise end the
        // write early.
        damaged.write("SQLite format 3\0 and then nothing that a reader could use", 58);
        damaged.close();
    }

    void unreadableExampleLeavesNoCopy()
    {
        // A stored setting, so the window starts as a later start rather than a first run.
        QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(200, 100));
        auto window = std::make_unique<MainWindow>();
        window->exampleSource = damagedPath;
        typeText(*window, QStringLiteral("draft"));
        // A copy of the example left in the temporary directory would show up as an extra entry
        // here.
        const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
        // Answers the question about the typed draft, the "Velmora" box that comes before the
        // error.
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
