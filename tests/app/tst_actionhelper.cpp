/*
 * Checks ActionHelper, which builds a main window's menu, toolbar and context menu. beginMenu on a
 * QMainWindow comes first, and each later addAction or addRecentFileActions call puts its action
 * where its flags say. The recent file list is kept in QSettings under RecentFileList, so init
 * clears the settings before each test and the tests read the list back from there. standardKey is
 * a static choice between two key sequences, tested without a window.
 */
#include "actionhelper.h"
#include "settingsstore.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QToolBar>
#include <QtTest>

class TestActionHelper : public QObject
{
    Q_OBJECT

    static QStringList storedList() { return QSettings().value("RecentFileList").toStringList(); }

    // Turns a menu's actions into comparable text: hidden actions, such as unused recent file
    // slots, are left out, and each visible separator becomes "-".
    static QStringList visibleTexts(const QList<QAction *> &actions)
    {
        QStringList texts;
        for (const QAction *action : actions) {
            if (action->isVisible())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    }

private slots:
    // Runs once, before any test touches QSettings.
    void initTestCase() { configureSettingsStore(QDir::tempPath()); }
    // Every test starts from empty settings; the recent list tests rely on an empty stored list.
    void init() { QSettings().clear(); }

    // Only one style takes effect, the first of bold, italic and underline that is set: bold with
    // italic gives bold alone, and italic with underline gives italic alone.
    void fontFlagsTakeEffectInOrder_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::newRow("bold and italic")
            << unsigned(ActionHelper::BoldFont | ActionHelper::ItalicFont) << true << false << false;
        QTest::newRow("italic and underline")
            << unsigned(ActionHelper::ItalicFont | ActionHelper::UnderlineFont) << false << true << false;
        QTest::newRow("underline") << unsigned(ActionHelper::UnderlineFont) << false << false << true;
    }

    void fontFlagsTakeEffectInOrder()
    {
        QFETCH(unsigned, flags);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QMainWindow window;
        ActionHelper helper;
        helper.beginMenu(&window, QString(), "Bar", "Menu");
        QAction *action = helper.addAction(QString(), "Text", QKeySequence(), flags);
        // Compares the weight with QFont::Bold exactly, so any other heavier or lighter weight
        // counts as not bold.
        QCOMPARE(action->font().weight() == QFont::Bold, bold);
        QCOMPARE(action->font().italic(), italic);
        QCOMPARE(action->font().underline(), underline);
    }

    // The platform's key for the standard action wins when it has one. Otherwise the conventional
    // key is used, unless that key is already the platform's Undo, in which case the result is
    // empty.
    void standardKeyOrTheConventionalOne_data()
    {
        using K = QKeySequence;
        QTest::addColumn<int>("standard");
        QTest::addColumn<QKeySequence>("conventional");
        QTest::addColumn<QKeySequence>("expected");
        // Open has a key on every platform; UnknownKey has none on any.
        QTest::newRow("the platform's key is kept")
            << int(K::Open) << K(Qt::CTRL | Qt::SHIFT | Qt::Key_O) << K(K::Open);
        QTest::newRow("no platform key: the conventional one")
            << int(K::UnknownKey) << K(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
            << K(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QTest::newRow("conventional key already the platform's Undo")
            << int(K::UnknownKey) << K(K::Undo) << K();
    }

    void standardKeyOrTheConventionalOne()
    {
        QFETCH(int, standard);
        QFETCH(QKeySequence, conventional);
        QFETCH(QKeySequence, expected);
        QCOMPARE(ActionHelper::standardKey(QKeySequence::StandardKey(standard), conventional), expected);
    }

    // One action per group of flags. SeparatorAfter puts a separator after the action in the menu,
    // InContextMenu also puts it in the window's context menu, NotInToolBar keeps it off the
    // toolbar, and NoShortcut drops the key it was given.
    void flagsPlaceTheAction()
    {
        QMainWindow window;
        ActionHelper helper;
        QMenu *menu = helper.beginMenu(&window, QString(), "Bar", "Menu");
        // No action has asked for the context menu yet, so the window has none, and popping it up
        // must be a no-op.
        QVERIFY(!ActionHelper::contextMenu(&window));
        ActionHelper::popupContextMenu(&window, QPoint()); // nothing to show, nothing happens

        QAction *plain = helper.addAction(QString(), "Plain", QKeySequence(Qt::CTRL | Qt::Key_P),
                                          ActionHelper::SeparatorAfter);
        QAction *both = helper.addAction(QString(), "Both", QKeySequence(),
                                         ActionHelper::SeparatorAfter | ActionHelper::InContextMenu);
        QAction *menuOnly = helper.addAction(QString(), "MenuOnly", QKeySequence(Qt::CTRL | Qt::Key_M),
                                             ActionHelper::NotInToolBar | ActionHelper::NoShortcut
                                                 | ActionHelper::Disabled | ActionHelper::Checkable);
        QCOMPARE(visibleTexts(menu->actions()), (QStringList {"Plain", "-", "Both", "-", "MenuOnly"}));
        // The separator follows "Both" in the context menu too, since SeparatorAfter applies there
        // as well.
        QCOMPARE(visibleTexts(ActionHelper::contextMenu(&window)->actions()), (QStringList {"Both", "-"}));
        // The toolbar takes its object name from the third argument of beginMenu.
        QToolBar *bar = window.findChild<QToolBar *>("Bar");
        QCOMPARE(bar->actions(), (QList<QAction *> {plain, both}));
        QCOMPARE(plain->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QVERIFY(menuOnly->shortcut().isEmpty());
        QVERIFY(!menuOnly->isEnabled());
        QVERIFY(menuOnly->isCheckable());
        QVERIFY(!menuOnly->isChecked());
        // The empty first argument of addAction leaves the action without an icon.
        QVERIFY(plain->icon().isNull());
    }

    // The receiver and member overload connects the action's trigger to that slot. The window is
    // shown first so that hiding it can be seen.
    void actionsReachTheirSlot()
    {
        QMainWindow window;
        ActionHelper helper;
        helper.beginMenu(&window, QString(), "Bar", "Menu");
        QAction *hide = helper.addAction(QString(), "Hide", QKeySequence(), &window, &QWidget::hide);
        window.show();
        hide->trigger();
        QVERIFY(window.isHidden());
    }

    // With true, updateRecentFileList puts the path first and trims the list to five entries. A
    // path already in the list moves to the front instead of appearing twice.
    void recentListKeepsFiveNewestFirst()
    {
        QMainWindow window;
        ActionHelper helper;
        QMenu *menu = helper.beginMenu(&window, QString(), "Bar", "Menu");
        helper.addRecentFileActions(&window, &QWidget::hide, true);
        // Before any file is recorded, every recent slot stays hidden.
        QVERIFY(visibleTexts(menu->actions()).isEmpty());

        // After six additions the oldest, A, has been dropped: F E D C B.
        for (const char *path : {"/d/A.vmr", "/d/B.vmr", "/d/C.vmr", "/d/D.vmr", "/d/E.vmr", "/d/F.vmr"})
            helper.updateRecentFileList(QString::fromLatin1(path), true);
        QCOMPARE(storedList(), (QStringList {"/d/F.vmr", "/d/E.vmr", "/d/D.vmr", "/d/C.vmr", "/d/B.vmr"}));
        helper.updateRecentFileList("/d/C.vmr", true);
        QCOMPARE(storedList(), (QStringList {"/d/C.vmr", "/d/F.vmr", "/d/E.vmr", "/d/D.vmr", "/d/B.vmr"}));
        // Differs from "/d/C.vmr" only in case and gets its own entry, so paths are compared
        // case-sensitively; B drops out to keep five.
        helper.updateRecentFileList("/D/c.vmr", true);
        QCOMPARE(storedList().mid(0, 2), (QStringList {"/D/c.vmr", "/d/C.vmr"}));
        // Each entry shows its place as a mnemonic and the file name without its directory, and a
        // separator follows the five entries.
        QCOMPARE(visibleTexts(menu->actions()),
                 (QStringList {"&1 c.vmr", "&2 C.vmr", "&3 F.vmr", "&4 E.vmr", "&5 D.vmr", "-"}));
    }

    // A stored list longer than five shows only five entries. Removing an entry does not trim the
    // list; only the next addition does.
    void longerStoredListShowsFiveAndRemovalKeepsTheRest()
    {
        const QStringList seven {"/1.vmr", "/2.vmr", "/3.vmr", "/4.vmr", "/5.vmr", "/6.vmr", "/7.vmr"};
        QSettings().setValue("RecentFileList", seven);
        QMainWindow window;
        ActionHelper helper;
        QMenu *menu = helper.beginMenu(&window, QString(), "Bar", "Menu");
        helper.addRecentFileActions(&window, &QWidget::hide, false);
        QCOMPARE(visibleTexts(menu->actions()).size(), 5);
        // With false, a path that is not in the list leaves the stored list unchanged.
        helper.updateRecentFileList("/9.vmr", false);
        QCOMPARE(storedList(), seven);
        // With false, a path in the list is removed, and the other six stay: nothing is trimmed.
        helper.updateRecentFileList("/2.vmr", false);
        QCOMPARE(storedList().size(), 6);
        // The addition trims to five: /8 first, then the four newest left of the six.
        helper.updateRecentFileList("/8.vmr", true);
        QCOMPARE(storedList(), (QStringList {"/8.vmr", "/1.vmr", "/3.vmr", "/4.vmr", "/5.vmr"}));
    }
};

QTEST_MAIN(TestActionHelper)
#include "tst_actionhelper.moc"
