#include "apptestutil.h"
#include "filechooserrecorder.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace apptest;

namespace {

const QString question = QStringLiteral("The document has been modified.\nDo you want to save your changes?");

// Rows of one table of a document file, read past the program's own code.
int rowCount(const QString &path, const QString &table)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return count;
}

} // namespace

// The whole job of a user, through the real window and its dialogs.
class TestDocumentRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<FileChooserRecorder> choosers;

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        QSettings().clear();
        boxes = std::make_unique<MessageBoxRecorder>();
        choosers = std::make_unique<FileChooserRecorder>();
    }

    void writeMarkSaveReopenDecrypt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("road.vmr"));
        const QString password = QStringLiteral("my own words");

        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The first run shows the example; File > New asks about it first.
        QVERIFY(window->editor.toPlainText().contains(QStringLiteral("Velmora")));
        boxes->queueAnswer(MessageButton::Discard);
        QVERIFY(window->fileNew());
        QCOMPARE(boxes->texts(), QStringList {question});
        boxes->clear();

        typeText(*window, QStringLiteral("Hello secret world"));
        select(*window, 6, 12);
        window->actionEncryption->trigger();
        caret(*window, 18);
        QVERIFY(window->actionSave->isEnabled());
        auto save = answerDialog(saveDialogSteps(folder.path(), QStringLiteral("road"), password));
        window->actionSave->trigger();
        QVERIFY(save->ran);
        QCOMPARE(save->title, QStringLiteral("Save"));
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(window->windowTitle(), QStringLiteral("road.vmr[*] - Velmora"));
        QVERIFY(!window->isWindowModified());
        // The editor still shows the passage as marked text; only the file holds it encrypted.
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QVERIFY(bytes.contains("Hello "));
        QVERIFY(!bytes.contains("secret"));
        QCOMPARE(rowCount(path, QStringLiteral("EncryptData")), 1);

        QVERIFY(window->close());
        QVERIFY(boxes->boxes().isEmpty());
        window.reset();

        // The next start is no first run: a new document, and the file in the recent list.
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->editor.toPlainText(), QString());
        QAction *entry = recentEntry(*window, path);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello ****** world"));
        QVERIFY(window->actionDecrypt->isEnabled());

        auto decrypt = answerDialog(passwordSteps(QStringLiteral("  my  own   words ")));
        window->actionDecrypt->trigger();
        QVERIFY(decrypt->ran);
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world"));
        QCOMPARE(markings(window->editor.document()), QStringLiteral("------YYYYYY------"));
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->actionDecrypt->isEnabled());

        // An edit, and the close asks before it is lost; Cancel keeps the window.
        caret(*window, 18);
        typeText(*window, QStringLiteral("!"));
        QVERIFY(window->isWindowModified());
        boxes->queueAnswer(MessageButton::Cancel);
        QVERIFY(!window->close());
        QCOMPARE(boxes->texts(), QStringList {question});
        QVERIFY(window->isVisible());
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("Hello secret world!"));
    }
};

QTEST_MAIN(TestDocumentRoad)
#include "tst_documentroad.moc"
