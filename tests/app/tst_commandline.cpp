/*
 * Starts the window from a simulated shell command line. main builds the QApplication with two
 * relative document names, while Qt Test sees only the program name. initTestCase makes a
 * temporary folder the working directory and writes both documents into it, so each MainWindow
 * built afterwards resolves the first name against that folder. Whether the document is opened
 * depends on the settings: with a stored window setting the window opens it, and with cleared
 * settings the example of a first run is shown instead.
 */
#include "apptestutil.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QTemporaryDir>

#include <vector>

using namespace apptest;

// The program is started with a relative document path and a second argument, as a shell would
// pass them (see main below).
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    // Lives for the whole run, because the working directory and both documents stay in it.
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
        // Must come before any window is built, or the relative names in argv would not resolve to
        // these files.
        QVERIFY(QDir::setCurrent(folder.path()));
        QVERIFY(writeDocument(folder.filePath(QStringLiteral("cmdline.vmr")), QStringLiteral("From "),
                              QStringLiteral("the"), QStringLiteral(" shell"), QStringLiteral("pass words")));
        QVERIFY(writeDocument(folder.filePath(QStringLiteral("other.vmr")), QStringLiteral("Second"),
                              QString(), QString(), QStringLiteral("pass words")));
    }

    void init()
    {
        QSettings().clear();
        boxes->clear();
    }

    void firstArgumentOpensWithItsFullPath()
    {
        // Marks this as a later start. With settings cleared, the window shows the example
        // instead, as the next test shows.
        QSettings().setValue(QStringLiteral("MainWindow/Maximized"), false);
        MainWindow window;
        const QString full = folder.filePath(QStringLiteral("cmdline.vmr"));
        QCOMPARE(window.curFile, full);
        QCOMPARE(window.editor.toPlainText(), QStringLiteral("From *** shell"));
        // Only the first argument is recorded, as an absolute path.
        QCOMPARE(QSettings().value(QStringLiteral("RecentFileList")).toStringList(), QStringList {full});
        QCOMPARE(window.recentDirectory, folder.path());
        QVERIFY(boxes->boxes().isEmpty());
    }

    void firstRunShowsTheExampleInstead()
    {
        MainWindow window;
        QVERIFY(window.curFile.isEmpty());
        QVERIFY(window.editor.toPlainText().contains(QStringLiteral("Velmora")));
        QVERIFY(QSettings().value(QStringLiteral("RecentFileList")).toStringList().isEmpty());
    }
};

// QApplication keeps a reference to the count and a pointer to the array, so both, and the byte
// arrays behind them, live until main returns. The array ends in nullptr, as argv does.
int main(int, char **argv)
{
    QByteArray first("cmdline.vmr");
    QByteArray second("other.vmr");
    std::vector<char *> arguments {argv[0], first.data(), second.data(), nullptr};
    int count = 3;
    QApplication app(count, arguments.data());
    TestCommandLine test;
    // Qt Test itself sees only the program name.
    return QTest::qExec(&test, 1, argv);
}

#include "tst_commandline.moc"
