/*
 * Checks that chooseDirectory and chooseOpenFile return an empty string when nothing handles them.
 * While a FileChooserRecorder lives, it records each request with its kind, caption, folder and
 * filter, and it answers from a queue of prepared answers. Recorders nest: an inner one takes
 * over, and once it is destroyed the outer one handles requests again.
 */
#include "filechooser.h"
#include "filechooserrecorder.h"

#include <QtTest>

class TestFileChooser : public QObject
{
    Q_OBJECT

private slots:
    void withoutHandlerEveryChooserIsCancelled()
    {
        QVERIFY(chooseDirectory(nullptr, "Folder", "/tmp").isEmpty());
        QVERIFY(chooseOpenFile(nullptr, "Open", "/tmp", "*.vmr").isEmpty());
    }

    void recorderHandsOverBothKindsAndAnswersInOrder()
    {
        FileChooserRecorder recorder;
        recorder.queueAnswer("/chosen");
        QCOMPARE(chooseDirectory(nullptr, "Save In Folder...", "/start"), QStringLiteral("/chosen"));
        // The one queued answer has been used, so this second request gets an empty answer but is
        // still recorded.
        QVERIFY(chooseOpenFile(nullptr, "Open", "/docs", "Velmora files (*.vmr)").isEmpty());
        QCOMPARE(recorder.requests().size(), 2);
        const FileChooserRequest &folder = recorder.requests().at(0);
        QCOMPARE(folder.kind, FileChooserKind::Directory);
        QCOMPARE(folder.caption, QStringLiteral("Save In Folder..."));
        QCOMPARE(folder.dir, QStringLiteral("/start"));
        const FileChooserRequest &open = recorder.requests().at(1);
        QCOMPARE(open.kind, FileChooserKind::OpenFile);
        QCOMPARE(open.dir, QStringLiteral("/docs"));
        QCOMPARE(open.filter, QStringLiteral("Velmora files (*.vmr)"));
    }

    void recordersNestAndRestore()
    {
        FileChooserRecorder outer;
        {
            FileChooserRecorder inner;
            inner.queueAnswer("/inner");
            QCOMPARE(chooseDirectory(nullptr, "inner", "/"), QStringLiteral("/inner"));
        }
        outer.queueAnswer("/outer");
        QCOMPARE(chooseDirectory(nullptr, "outer", "/"), QStringLiteral("/outer"));
        // The outer recorder saw only its own request, because the inner recorder handled the
        // earlier one.
        QCOMPARE(outer.requests().size(), 1);
    }
};

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
