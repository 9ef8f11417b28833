/*
 * Qt Test cases drive a MainWindow through its menus, tool bars, keys, clipboard, drag events and
 * settings store, and assert what a user would see. The helpers at the top find menus and entries
 * by their displayed text, & marker included, so each test looks an action up the way the menu
 * shows it. Before each test, init clears the QSettings store and empties the message box
 * recorder. Most tests build their window through laterStart, so it opens as a later start with an
 * empty document. Message box requests go to the recorder, which tests read back and answer with
 * queued buttons.
 */
#include "actionhelper.h"
#include "apptestutil.h"
#include "mainwindow.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileOpenEvent>
#include <QFontComboBox>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Looks only at top-level menu bar entries and compares the full text with its & marker, so
// "&File" matches and "File" does not. The first match wins, and null comes back when no menu has
// that title.
QMenu *menuNamed(MainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// What the user sees of a menu or tool bar: its visible entries, "-" for a separator.
QStringList visibleEntries(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        // Hidden actions, such as recent-file slots not yet filled, are left out so the list
        // matches what is drawn.
        if (action->isVisible())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Returns the first action of the named menu whose text equals text exactly. Returns null when
// either the menu or the entry is missing; submenus are not searched.
QAction *entry(MainWindow &window, const QString &menu, const QString &text)
{
    if (QMenu *found = menuNamed(window, menu)) {
        for (QAction *action : found->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// Catches the address the desktop would open in a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every address handed to open, in the order received; the tests expect exactly one per
    // trigger.
    QList<QUrl> urls;

public slots:
    // Must stay a slot, because QDesktopServices::setUrlHandler calls it by the name "open"
    // through the meta-object system.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// The member recorder is created once in initTestCase and emptied by init before each test, so
// each test sees only its own boxes.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;

    // A window on a store that has seen a close before: no example document, a new empty one.
    static std::unique_ptr<MainWindow> laterStart()
    {
        // Any stored position marks the store as used before. The value equals the default place a
        // first start picks, so the geometry is the same either way.
        QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(200, 100));
        // Written before construction, since the tests below see the effect of the stored key as
        // soon as the constructor returns.
        return std::make_unique<MainWindow>();
    }

private slots:
    void initTestCase()
    {
        // Points the store at the temp folder once for the whole run; configureSettingsStore picks
        // its format from that folder, as iniMarkerSwitchesTheStoreToIni shows.
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
    }

    void init()
    {
        // Each test starts on an empty store, so a bare MainWindow is a first start and no key
        // from an earlier test leaks in.
        QSettings().clear();
        boxes->clear();
    }

    // With the store empty after init, this is a first start: the window opens at its default
    // place and size with the example document. That document counts as modified, so Decrypt and
    // Save are live, and no box is raised.
    void firstStartShowsTheExampleAtTheDefaultPlace()
    {
        MainWindow window;
        QCOMPARE(window.pos(), QPoint(200, 100));
        QCOMPARE(window.size(), QSize(800, 550));
        QVERIFY(window.editor.toPlainText().contains(QStringLiteral("Velmora")));
        QVERIFY(window.isWindowModified());
        QVERIFY(window.actionDecrypt->isEnabled());
        QVERIFY(window.actionSave->isEnabled());
        QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*] - Velmora"));
        QVERIFY(boxes->boxes().isEmpty());
    }

    void maximizedWithoutPosOpensMaximized()
    {
        // Only the maximized flag is stored, with no position; that alone is enough to make this a
        // later start.
        QSettings().setValue(QStringLiteral("MainWindow/Maximized"), true);
        MainWindow window;
        window.show();
        // Maximizing takes effect once the window is mapped, so the check waits for exposure
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isMaximized());
        // Not a first run: a new empty document, not the example.
        QVERIFY(window.editor.toPlainText().isEmpty());
        QVERIFY(!window.actionDecrypt->isEnabled());
    }

    // An empty file with the marker name in the given folder switches the store to an INI file.
    // The INI file itself lies outside that folder, so the marker is never written to and keeps
    // size zero.
    void iniMarkerSwitchesTheStoreToIni()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        configureSettingsStore(folder.path());
        // Without the marker, the platform's native store is used.
        QCOMPARE(QSettings().format(), QSettings::NativeFormat);

        QFile marker(folder.filePath(QStringLiteral("velmora.ini")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        // Called again after the marker exists; QSettings objects built from then on use the INI
        // format.
        configureSettingsStore(folder.path());
        {
            QSettings settings;
            QCOMPARE(settings.format(), QSettings::IniFormat);
            QVERIFY(settings.fileName().endsWith(QStringLiteral("/Brantwick/Velmora.ini")));
            QVERIFY(!settings.fileName().startsWith(folder.path()));
            // Writing a key and syncing proves the INI file can be written without error.
            settings.setValue(QStringLiteral("RecentDirectory"), QStringLiteral("/x"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        // The marker stays empty, so it only signals the format and never holds settings.
        QCOMPARE(QFileInfo(marker.fileName()).size(), 0);
        // Restores the native store for the tests that follow, which share the process-wide
        // QSettings defaults.
        configureSettingsStore(QDir::tempPath());
        QCOMPARE(QSettings().format(), QSettings::NativeFormat);
    }

    // The rows cover the fallback order for the starting folder. A stored non-empty value wins
    // even if that folder no longer exists. An absent or empty value falls back to the Documents
    // folder, and with no Documents folder to the home folder.
    void recentDirectoryChain_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("documentsExist");
        QTest::addColumn<QString>("expected");
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QTest::newRow("absent, documents folder") << QVariant() << true << documents;
        QTest::newRow("empty, documents folder") << QVariant(QString()) << true << documents;
        QTest::newRow("empty, no documents folder") << QVariant(QString()) << false << QDir::homePath();
        QTest::newRow("folder that is gone") << QVariant(QStringLiteral("/no/such/velmora/folder")) << true
                                             << QStringLiteral("/no/such/velmora/folder");
    }

    void recentDirectoryChain()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, documentsExist);
        QFETCH(QString, expected);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The third row deletes the Documents folder from disk; the fourth row creates it again
        // with mkpath.
        if (documentsExist)
            QVERIFY(QDir().mkpath(documents));
        else
            QDir(documents).removeRecursively();
        // The "absent" row writes no key at all, unlike the empty rows, which store an empty
        // string.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("RecentDirectory"), stored);
        auto window = laterStart();
        QCOMPARE(window->recentDirectory, expected);
        // Whatever the chain yields, the folder is never empty.
        QVERIFY(!window->recentDirectory.isEmpty());
    }

    // Separators appear as "-". Hidden recent-file slots are absent from the File list, and the
    // Format list ends with a separator.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("File") << "&File"
                              << QStringList {"&New", "&Open", "-",           "&Decrypt", "&Encrypt",
                                              "-",    "&Save", "Save &As...", "-",        "&Quit"};
        QTest::newRow("Edit") << "&Edit"
                              << QStringList {"&Undo",  "&Redo",       "-", "Cu&t",  "&Copy",
                                              "&Paste", "Select &All", "-", "&Find", "Find And &Replace"};
        QTest::newRow("Format") << "F&ormat" << QStringList {"&Font...", "&Encryption", "&Bold",
                                                             "&Italic",  "&Underline",  "-"};
        QTest::newRow("Help") << "Help" << QStringList {"Example Document", "Check for Updates", "About"};
    }

    void menuEntries()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        auto window = laterStart();
        QMenu *found = menuNamed(*window, menu);
        QVERIFY(found);
        QCOMPARE(visibleEntries(found->actions()), entries);
    }

    // Help is the only top-level title without a mnemonic.
    void menuBarOrder()
    {
        auto window = laterStart();
        QCOMPARE(visibleEntries(window->menuBar()->actions()),
                 (QStringList {"&File", "&Edit", "F&ormat", "Help"}));
    }

    // Each row names an entry by menu and text, then gives its shortcut, whether an icon is set,
    // and whether it is checkable. It also gives whether the entry is enabled in a later start's
    // empty, unmodified document.
    void entryDetails_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkable");
        using K = QKeySequence;
        // The row tag joins menu and text, e.g. "&File &New". checkable defaults to false, so only
        // the Format toggles pass it.
        const auto row = [](const char *menu, const char *text, const QKeySequence &key, bool icon,
                            bool enabled, bool checkable = false) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(menu, text)))
                << QString::fromUtf8(menu) << QString::fromUtf8(text) << key << icon << enabled << checkable;
        };
        row("&File", "&New", K(K::New), true, true);
        row("&File", "&Open", K(K::Open), true, true);
        row("&File", "&Decrypt", K(Qt::CTRL | Qt::Key_D), true, false);
        // Nothing is marked in the new document.
        row("&File", "&Encrypt", K(Qt::CTRL | Qt::SHIFT | Qt::Key_E), true, false);
        // Save waits for a modification and Save As for a file name, as title_data shows.
        row("&File", "&Save", K(K::Save), true, false);
        // Where the platform has no key (offscreen and X11 have none for Save As, X11 none for
        // Replace), the one users know from other programs.
        row("&File", "Save &As...", K::keyBindings(K::SaveAs).value(0, K(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
            false, false);
        row("&File", "&Quit", K(Qt::CTRL | Qt::Key_Q), false, true);
        // Undo, Redo, Cut and Copy start disabled: there is nothing to undo or redo and nothing
        // selected.
        row("&Edit", "&Undo", K(K::Undo), true, false);
        row("&Edit", "&Redo", K(K::Redo), true, false);
        row("&Edit", "Cu&t", K(K::Cut), true, false);
        row("&Edit", "&Copy", K(K::Copy), true, false);
        row("&Edit", "Select &All", K(K::SelectAll), false, true);
        row("&Edit", "&Find", K(K::Find), false, true);
        row("&Edit", "Find And &Replace", K::keyBindings(K::Replace).value(0, K(Qt::CTRL | Qt::Key_H)), false,
            true);
        row("F&ormat", "&Font...", K(Qt::CTRL | Qt::Key_T), false, true);
        row("F&ormat", "&Encryption", K(Qt::CTRL | Qt::Key_E), true, true, true);
        row("F&ormat", "&Bold", K(K::Bold), true, true, true);
        row("F&ormat", "&Italic", K(K::Italic), true, true, true);
        row("F&ormat", "&Underline", K(K::Underline), true, true, true);
        // The Help entries have no key, which is an empty QKeySequence.
        row("Help", "Example Document", K(), false, true);
        row("Help", "Check for Updates", K(), false, true);
        row("Help", "About", K(), false, true);
    }

    void entryDetails()
    {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(bool, icon);
        QFETCH(bool, enabled);
        QFETCH(bool, checkable);
        // The clipboard is emptied first, so every row starts from the same clipboard state.
        QGuiApplication::clipboard()->clear();
        auto window = laterStart();
        QAction *action = entry(*window, menu, text);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), shortcut);
        // Only whether an icon is set is compared, not which icon.
        QCOMPARE(!action->icon().isNull(), icon);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isCheckable(), checkable);
    }

    // No key starts two things: every key of the window's actions is one action's, and the keys
    // given where the platform has none are none of the platform's keys for another action (which
    // the editor obeys when the window's action is disabled).
    void everyKeyBelongsToOneAction()
    {
        auto window = laterStart();
        QHash<QKeySequence, QString> owner;
        // findChildren reaches every QAction under the window, including those in no menu or bar.
        for (QAction *action : window->findChildren<QAction *>()) {
            for (const QKeySequence &key : action->shortcuts()) {
                // A duplicate fails with a message naming the key and the texts of both owners.
                QVERIFY2(!owner.contains(key),
                         qPrintable(key.toString() + QLatin1String(": ") + owner.value(key)
                                    + QLatin1String(", ") + action->text()));
                owner.insert(key, action->text());
            }
        }
        // Enumerates every StandardKey value so each one's platform bindings can be checked.
        const QMetaEnum standard = QMetaEnum::fromType<QKeySequence::StandardKey>();
        for (const auto &[text, own] : {std::pair {"Save &As...", QKeySequence::SaveAs},
                                        std::pair {"Find And &Replace", QKeySequence::Replace}}) {
            // QHash::key searches the values for the text and gives an empty sequence when none
            // match, which the next check catches. If the action has several keys, whichever one
            // the search meets first is taken.
            const QKeySequence key = owner.key(QString::fromLatin1(text));
            QVERIFY2(!key.isEmpty(), text);
            for (int i = 0; i < standard.keyCount(); ++i) {
                const auto other = QKeySequence::StandardKey(standard.value(i));
                // The entry's own standard key is skipped, since its platform binding, when
                // present, is the key itself.
                if (other != own)
                    QVERIFY2(!QKeySequence::keyBindings(other).contains(key), standard.key(i));
            }
        }
    }

    // Each format entry's font previews its effect: Bold is heavy but not slanted, Italic is
    // slanted, Underline is underlined.
    void formatEntriesShowTheirStyle()
    {
        auto window = laterStart();
        QCOMPARE(window->actionBold->font().weight(), QFont::Bold);
        QVERIFY(!window->actionBold->font().italic());
        QVERIFY(window->actionItalic->font().italic());
        QVERIFY(window->actionUnderline->font().underline());
    }

    void toolBars()
    {
        auto window = laterStart();
        // findChildren returns the bars in child order, which the name list and the at() indexes
        // below rely on.
        const QList<QToolBar *> bars = window->findChildren<QToolBar *>();
        QStringList names;
        for (QToolBar *bar : bars)
            names << bar->objectName();
        QCOMPARE(names, (QStringList {"File Actions", "Edit Actions", "Format Actions", "Font Format"}));
        // Only some File actions sit on the bar; Encrypt, Save As and Quit are menu-only.
        QCOMPARE(visibleEntries(bars.at(0)->actions()), (QStringList {"&New", "&Open", "&Decrypt", "&Save"}));
        QCOMPARE(visibleEntries(bars.at(1)->actions()),
                 (QStringList {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste"}));
        QCOMPARE(visibleEntries(bars.at(2)->actions()),
                 (QStringList {"&Encryption", "&Bold", "&Italic", "&Underline"}));
        // The font bar may dock only at top or bottom, and toolBarBreak puts it on a row of its
        // own.
        QCOMPARE(bars.at(3)->allowedAreas(), Qt::TopToolBarArea | Qt::BottomToolBarArea);
        QVERIFY(window->toolBarBreak(bars.at(3)));
        QCOMPARE(window->fontCombo->parent(), bars.at(3));
        QCOMPARE(window->sizeCombo->parent(), bars.at(3));
        // 23 sizes, from 6 at index 0 to 72 at index 22.
        QCOMPARE(window->sizeCombo->count(), 23);
        QCOMPARE(window->sizeCombo->itemText(0), QStringLiteral("6"));
        QCOMPARE(window->sizeCombo->itemText(22), QStringLiteral("72"));
        // The new document's default size, 11 points.
        QCOMPARE(window->sizeCombo->currentText(), QStringLiteral("11"));
    }

    void checkForUpdatesOpensThePlatformsPage()
    {
        UrlCatcher catcher;
        // Every https address that QDesktopServices::openUrl receives goes to catcher.open instead
        // of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto window = laterStart();
        entry(*window, "Help", "Check for Updates")->trigger();
        // Removed right after the trigger and before any check can end the test, so the handler
        // never outlives the catcher on the stack.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls.size(), 1);
        const QUrl url = catcher.urls.first();
        // Only the path and query are checked. A browser that did open gives no box.
        QCOMPARE(url.path(), QStringLiteral("/update/"));
        QCOMPARE(url.query(), QStringLiteral("os=linux&version=1.0.5.2"));
        QCOMPARE(boxes->boxes().size(), 0);
    }

    void checkForUpdatesWithoutABrowserGivesTheAddress()
    {
        auto window = laterStart();
        QList<QUrl> offered;
        // openInBrowser is a replaceable function member. Returning false makes the window act as
        // if no browser could be opened, while offered records the address it tried.
        window->openInBrowser = [&offered](const QUrl &url) {
            offered << url;
            return false;
        };
        entry(*window, "Help", "Check for Updates")->trigger();
        QCOMPARE(offered.size(), 1);
        // The failure leads to exactly one warning, parented to the window, that shows the
        // address.
        QCOMPARE(boxes->boxes().size(), 1);
        const MessageRequest box = boxes->boxes().first();
        QCOMPARE(box.parent, window.get());
        QCOMPARE(box.icon, MessageIcon::Warning);
        QCOMPARE(box.title, QStringLiteral("Check for Updates"));
        QCOMPARE(box.text, QStringLiteral("No web browser could be opened for the update page. Its address "
                                          "is:\nhttps://velmora.example/update/?os=linux&version=1.0.5.2"));
        // The box ends with the same address that was offered, so the user sees exactly what the
        // window tried to open.
        QVERIFY(box.text.endsWith(offered.first().toString()));
    }

    void aboutBoxText()
    {
        auto window = laterStart();
        entry(*window, "Help", "About")->trigger();
        QCOMPARE(boxes->boxes().size(), 1);
        const MessageRequest box = boxes->boxes().first();
        QCOMPARE(box.icon, MessageIcon::About);
        QCOMPARE(box.title, QStringLiteral("About"));
        QCOMPARE(box.parent, window.get());
        // Three centred blocks and exactly two links to the same site.
        QCOMPARE(box.text.count(QStringLiteral("<center>")), 3);
        QVERIFY(box.text.contains(QStringLiteral("<center>Velmora Duvori Duvuzuzizu<br><a href=")));
        QVERIFY(box.text.contains(QStringLiteral("<center>Version 1.0.5.2</center>")));
        QVERIFY(box.text.contains(QStringLiteral("<center>Support and enquiries:<br><a href=")));
        QCOMPARE(box.text.count(QStringLiteral("href=\"https://velmora.example/")), 2);
    }

    void contextMenuEntries()
    {
        auto window = laterStart();
        // ActionHelper::contextMenu looks up the menu belonging to this window.
        QMenu *context = ActionHelper::contextMenu(window.get());
        QVERIFY(context);
        // Eight actions in all, counting the trailing separator, the same count
        // twoWindowsInOneProcess expects.
        QCOMPARE(visibleEntries(context->actions()),
                 (QStringList {"&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "Select &All", "-"}));
    }

    void rightClickShowsTheContextMenuOnlyWithTheEditorFocused()
    {
        auto window = laterStart();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QMenu *context = ActionHelper::contextMenu(window.get());
        bool shown = false;
        // The zero-delay timer fires once the event loop runs again, whether inside a popup's own
        // loop or in processEvents. It records whether the active popup is this window's context
        // menu and closes it so the test can go on; with no popup it does nothing.
        const auto closePopup = [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                shown = popup == context;
                popup->close();
            }
        };

        window->sizeCombo->setFocus();
        // Focus moves through the event loop, so the check retries until it holds.
        QTRY_VERIFY(window->sizeCombo->hasFocus());
        QTimer::singleShot(0, closePopup);
        // The event goes to the window, not to the focused widget, so the window itself decides by
        // focus whether to show the menu.
        QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window.get(), &outside);
        // Lets the pending timer run before the check, so no timer from this half is left queued
        // for the second half.
        QCoreApplication::processEvents();
        QVERIFY(!shown);

        // Same event, but with the editor focused it must open the context menu.
        window->editor.setFocus();
        QTRY_VERIFY(window->editor.hasFocus());
        QTimer::singleShot(0, closePopup);
        QContextMenuEvent inside(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window.get(), &inside);
        QVERIFY(shown);
    }

    void pasteFollowsTheClipboard()
    {
        // Starts from an empty clipboard so Paste is disabled at construction.
        QGuiApplication::clipboard()->clear();
        auto window = laterStart();
        QVERIFY(!window->actionPaste->isEnabled());
        QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        // A clipboard change can reach the window later through the event loop, hence the retrying
        // checks.
        QTRY_VERIFY(window->actionPaste->isEnabled());
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(!window->actionPaste->isEnabled());
    }

    // Each row runs space-separated steps on a later start's empty document. The expected string
    // has one place each for Undo, Redo, Cut and Copy, showing the entry's letter when enabled and
    // "-" when not. For example, typing and then undoing gives "-R--".
    void editActionsFollowTheUndoStackAndTheSelection_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("enabled"); // Undo, Redo, Cut, Copy: their letter when enabled
        QTest::newRow("typed") << "type"
                               << "U---";
        QTest::newRow("typed, undone") << "type undo"
                                       << "-R--";
        QTest::newRow("typed, undone, redone") << "type undo redo"
                                               << "U---";
        QTest::newRow("undone, then typed again") << "type undo type"
                                                  << "U---";
        QTest::newRow("selected") << "type select"
                                  << "U-XC";
        QTest::newRow("copied: the selection stays") << "type select copy"
                                                     << "U-XC";
        // Cut removes the selected text, so nothing is left to cut or copy, though Undo stays
        // enabled.
        QTest::newRow("cut: nothing left selected") << "type select cut"
                                                    << "U---";
        QTest::newRow("selection given up by a click") << "type select caret"
                                                       << "U---";
        // New replaces the edited document with an empty one, so all four entries go dark.
        QTest::newRow("selected, then File > New") << "type select new"
                                                   << "----";
    }

    // The entries follow the editor's own undo stack and selection through a user's edits, not only
    // their state at start.
    void editActionsFollowTheUndoStackAndTheSelection()
    {
        QFETCH(QString, steps);
        QFETCH(QString, enabled);
        auto window = laterStart();
        QAction *undo = entry(*window, QStringLiteral("&Edit"), QStringLiteral("&Undo"));
        QAction *redo = entry(*window, QStringLiteral("&Edit"), QStringLiteral("&Redo"));
        QAction *cut = entry(*window, QStringLiteral("&Edit"), QStringLiteral("Cu&t"));
        QAction *copy = entry(*window, QStringLiteral("&Edit"), QStringLiteral("&Copy"));
        // Builds the four-letter string; with only Undo enabled it gives "U---".
        const auto state = [&] {
            QString shown;
            for (const auto &[action, letter] :
                 {std::pair {undo, 'U'}, std::pair {redo, 'R'}, std::pair {cut, 'X'}, std::pair {copy, 'C'}})
                shown += QLatin1Char(action->isEnabled() ? letter : '-');
            return shown;
        };
        // Before any step, all four are disabled.
        QCOMPARE(state(), QStringLiteral("----"));
        // Maps the step words undo, redo, cut and copy to their Edit entries; the other words are
        // handled by the branches above the final else.
        const QHash<QString, QString> editEntries {{QStringLiteral("undo"), QStringLiteral("&Undo")},
                                                   {QStringLiteral("redo"), QStringLiteral("&Redo")},
                                                   {QStringLiteral("cut"), QStringLiteral("Cu&t")},
                                                   {QStringLiteral("copy"), QStringLiteral("&Copy")}};
        // A recorder local to this test. Discard is queued as the answer to a box raised during
        // the steps, so New on the edited document goes ahead.
        MessageBoxRecorder boxes;
        boxes.queueAnswer(MessageButton::Discard);
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("type"))
                QTest::keyClicks(&window->editor, QStringLiteral("words")); // one undo step
            else if (step == QLatin1String("select"))
                window->editor.setSelection({0, 4}, true);
            else if (step == QLatin1String("caret"))
                QTest::mouseClick(window->editor.viewport(), Qt::LeftButton, {},
                                  window->editor.cursorRect(QTextCursor(window->editor.document())).center());
            else if (step == QLatin1String("new"))
                entry(*window, QStringLiteral("&File"), QStringLiteral("&New"))->trigger();
            else
                entry(*window, QStringLiteral("&Edit"), editEntries.value(step))->trigger();
        }
        QCOMPARE(state(), enabled);
    }

    // The title keeps the [*] marker for Qt to show or hide with the modified flag, so the title
    // text is the same whether or not the document is modified. Save follows the modified flag;
    // Save As needs a file name.
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("untitled") << QString() << false << "Untitled[*] - Velmora" << false;
        QTest::newRow("untitled, modified") << QString() << true << "Untitled[*] - Velmora" << false;
        QTest::newRow("named") << "/docs/report.vmr" << false << "report.vmr[*] - Velmora" << true;
        QTest::newRow("named, modified") << "/docs/report.vmr" << true << "report.vmr[*] - Velmora" << true;
        // Placeholders such as %1 and %2 in a file name must come out literally, not be replaced
        // by other parts of the title.
        QTest::newRow("placeholder in the name")
            << "/docs/a%2b%1.vmr" << false << "a%2b%1.vmr[*] - Velmora" << true;
    }

    void title()
    {
        QFETCH(QString, path);
        QFETCH(bool, modified);
        QFETCH(QString, title);
        QFETCH(bool, saveAs);
        auto window = laterStart();
        window->setCurrentFile(path);
        window->setModified(modified);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->isWindowModified(), modified);
        QCOMPARE(window->actionSave->isEnabled(), modified);
        QCOMPARE(window->actionSaveAs->isEnabled(), saveAs);
        // curFile keeps the full path, while the title shows only the file name.
        QCOMPARE(window->curFile, path);
    }

    void everyPasteIsAnUndoStepThatMakesTheDocumentSavable_data()
    {
        QTest::addColumn<QString>("road");
        // Each row is one way clipboard text gets into the editor: the menu entry, the two paste
        // keys, a drop of mime data, or the middle button for the selection clipboard.
        QTest::newRow("Edit > Paste") << "menu";
        QTest::newRow("Ctrl+V") << "ctrl+v";
        QTest::newRow("Shift+Insert") << "shift+insert";
        QTest::newRow("a drop") << "drop";
        QTest::newRow("a middle click") << "middle";
    }

    void everyPasteIsAnUndoStepThatMakesTheDocumentSavable()
    {
        QFETCH(QString, road);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // The middle button pastes the selection clipboard, which not every platform has, so that
        // row is skipped there.
        if (road == QLatin1String("middle") && !clipboard->supportsSelection())
            QSKIP("this platform has no selection to paste with the middle button");
        clipboard->setText(QStringLiteral("CLIP"));
        // Both clipboards hold the same text, so every road inserts "CLIP".
        if (clipboard->supportsSelection())
            clipboard->setText(QStringLiteral("CLIP"), QClipboard::Selection);
        auto window = laterStart();
        window->show();
        // Key and mouse events need an active window with focus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        NibEdit &editor = window->editor;
        editor.setFocus();
        QTest::keyClicks(&editor, QStringLiteral("ab"));
        // Marks the typed "ab" as the clean state, so undoing the paste must return the window to
        // unmodified.
        window->setModified(false);
        QVERIFY(!window->actionSave->isEnabled());
        // An empty range at 1 puts the caret between a and b, where every road's paste lands,
        // giving "aCLIPb".
        editor.setSelection({1, 1}, true);
        QTextCursor at(editor.document());
        at.setPosition(1);
        // The middle click aims at the centre of the caret rectangle at position 1; the drop is
        // given position 1 directly.
        const QPoint point = editor.cursorRect(at).center();

        if (road == QLatin1String("menu")) {
            window->actionPaste->trigger();
        } else if (road == QLatin1String("ctrl+v")) {
            apptest::pressKey(&editor, QKeySequence(Qt::CTRL | Qt::Key_V));
        } else if (road == QLatin1String("shift+insert")) {
            apptest::pressKey(&editor, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
        } else if (road == QLatin1String("drop")) {
            QMimeData data;
            data.setText(QStringLiteral("CLIP"));
            apptest::dropOn(editor, 1, &data);
        } else {
            QTest::mouseClick(editor.viewport(), Qt::MiddleButton, {}, point);
        }
        QCOMPARE(editor.toPlainText(), QStringLiteral("aCLIPb"));
        // Each road leaves an undo step; undoing it restores "ab" and the clean flag.
        QVERIFY(editor.undoStack.canUndo());
        QVERIFY(window->isWindowModified());
        QVERIFY(window->actionSave->isEnabled());
        editor.undoStack.undo();
        QCOMPARE(editor.toPlainText(), QStringLiteral("ab"));
        QVERIFY(!window->isWindowModified());
    }

    void typingMakesTheWindowModifiedAndUndoingItClean()
    {
        auto window = laterStart();
        window->editor.setFocus();
        QTest::keyClicks(&window->editor, QStringLiteral("x"));
        QVERIFY(window->isWindowModified());
        QVERIFY(window->actionSave->isEnabled());
        window->editor.undoStack.undo();
        QVERIFY(!window->isWindowModified());
        // After undoing back to the clean state, marking the document unmodified must leave no
        // redo step behind.
        window->setModified(false);
        QVERIFY(!window->editor.undoStack.canRedo());
    }

    void recentFiles()
    {
        auto window = laterStart();
        // Each setCurrentFile puts its path at the front of the stored list. Six paths leave only
        // the five newest, f first, with a dropped.
        for (const char *name : {"a", "b", "c", "d", "e", "f"})
            window->setCurrentFile(QStringLiteral("/docs/%1.vmr").arg(QLatin1String(name)));
        QCOMPARE(QSettings().value("RecentFileList").toStringList(),
                 (QStringList {"/docs/f.vmr", "/docs/e.vmr", "/docs/d.vmr", "/docs/c.vmr", "/docs/b.vmr"}));
        QMenu *file = menuNamed(*window, "&File");
        // The visible recent slots sit between a separator after Save As and a separator before
        // Quit. Each reads "&N name", with N counting from 1 and only the file name shown.
        QCOMPARE(visibleEntries(file->actions()),
                 (QStringList {"&New", "&Open", "-", "&Decrypt", "&Encrypt", "-", "&Save", "Save &As...", "-",
                               "&1 f.vmr", "&2 e.vmr", "&3 d.vmr", "&4 c.vmr", "&5 b.vmr", "-", "&Quit"}));
        // Index 2 is the third slot, d.vmr, whose data holds the full path.
        QCOMPARE(window->actionHelper.recentActions.at(2)->data().toString(), QStringLiteral("/docs/d.vmr"));

        // Called with false, it removes the path from the list; the others keep their order.
        window->actionHelper.updateRecentFileList(QStringLiteral("/docs/e.vmr"), false);
        QCOMPARE(QSettings().value("RecentFileList").toStringList(),
                 (QStringList {"/docs/f.vmr", "/docs/d.vmr", "/docs/c.vmr", "/docs/b.vmr"}));

        // A "&" in a name is shown, not taken as a second mnemonic.
        window->setCurrentFile(QStringLiteral("/docs/R&D notes.vmr"));
        QAction *first = window->actionHelper.recentActions.first();
        // The & is doubled in the display text so it shows literally. The data keeps the real
        // path, and the mnemonic stays Alt+1.
        QCOMPARE(first->text(), QStringLiteral("&1 R&&D notes.vmr"));
        QCOMPARE(first->data().toString(), QStringLiteral("/docs/R&D notes.vmr"));
        QCOMPARE(QKeySequence::mnemonic(first->text()), QKeySequence(Qt::ALT | Qt::Key_1));
    }

    // Triggering the slot of a file that is not on disk shows one Error box, removes the path from
    // the stored list, hides the slot and leaves no current file.
    void recentEntryOfAMissingFileIsDropped()
    {
        auto window = laterStart();
        window->setCurrentFile(QStringLiteral("/no/such/file.vmr"));
        window->actionHelper.recentActions.first()->trigger();
        QCOMPARE(boxes->titles(), QStringList {"Error"});
        QCOMPARE(boxes->texts(), QStringList {"File could not be found: /no/such/file.vmr"});
        QVERIFY(QSettings().value("RecentFileList").toStringList().isEmpty());
        QVERIFY(!window->actionHelper.recentActions.first()->isVisible());
        QVERIFY(window->curFile.isEmpty());
    }

    // Closing the window writes the tool bar state, the maximized flag and the size to the store.
    // A new window built from that store shows the Edit bar hidden and the File bar shown.
    void toolBarStateSavedAndRestored()
    {
        {
            // This window is destroyed at the end of the scope, before the second one is built.
            auto window = laterStart();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->findChild<QToolBar *>(QStringLiteral("Edit Actions"))->hide();
            QVERIFY(window->close());
        }
        QSettings settings;
        QVERIFY(settings.contains("MainWindow/Toolbars"));
        QCOMPARE(settings.value("MainWindow/Maximized").toBool(), false);
        QVERIFY(settings.contains("MainWindow/Size"));
        MainWindow again;
        QVERIFY(again.findChild<QToolBar *>(QStringLiteral("Edit Actions"))->isHidden());
        QVERIFY(!again.findChild<QToolBar *>(QStringLiteral("File Actions"))->isHidden());
    }

    // The unsaved-changes prompt is answered with Cancel, so close() returns false. No window
    // state is written, as the missing Toolbars key shows.
    void closingAModifiedDocumentCanBeCancelled()
    {
        auto window = laterStart();
        window->setModified(true);
        boxes->queueAnswer(MessageButton::Cancel);
        QVERIFY(!window->close());
        QCOMPARE(boxes->titles(), QStringList {"Velmora"});
        QVERIFY(!QSettings().contains("MainWindow/Toolbars"));
    }

    void twoWindowsInOneProcess()
    {
        // The first window is built and destroyed at once. The second must still get its own
        // context menu, parented to it with the full eight entries, and show it on a right-click.
        laterStart().reset();
        auto second = laterStart();
        QMenu *context = ActionHelper::contextMenu(second.get());
        QVERIFY(context);
        QCOMPARE(context->parent(), second.get());
        QCOMPARE(context->actions().size(), 8);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        second->editor.setFocus();
        QTRY_VERIFY(second->editor.hasFocus());
        bool shown = false;
        // As in rightClickShowsTheContextMenuOnlyWithTheEditorFocused, the timer records whether
        // the active popup is the second window's menu and closes it.
        QTimer::singleShot(0, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                shown = popup == context;
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), second->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(second.get(), &event);
        QVERIFY(shown);
    }

    void destroyingAWindowSignalsNothingIntoIt()
    {
        auto window = laterStart();
        QTest::keyClicks(&window->editor, QStringLiteral("abc"));
        QVERIFY(window->editor.undoStack.canUndo());
        // The spy is connected before the reset, so any canSaveChanged emitted while the window
        // and its editor are torn down would be counted, even with a non-empty undo stack.
        QSignalSpy spy(window.get(), &MainWindow::canSaveChanged);
        window.reset();
        QCOMPARE(spy.count(), 0);
    }

    // Saving clears both the modified flag and the undo stack. A fresh window then opens the file
    // and shows its name in the title. The path becomes the current file and the only recent file,
    // and its folder the recent directory, both in memory and in the store.
    void savedFileOpensWithTitleRecentFileAndFolder()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.vmr"));
        {
            auto window = laterStart();
            QTest::keyClicks(&window->editor, QStringLiteral("plain words"));
            QVERIFY(window->saveFile(path));
            QVERIFY(!window->isWindowModified());
            QVERIFY(!window->editor.undoStack.canUndo());
        }
        // The saving window is gone by now, so this one starts from the store alone.
        auto window = laterStart();
        window->openFile(path);
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("plain words"));
        QCOMPARE(window->windowTitle(), QStringLiteral("notes.vmr[*] - Velmora"));
        QCOMPARE(window->curFile, path);
        QCOMPARE(window->recentDirectory, folder.path());
        QCOMPARE(QSettings().value("RecentDirectory").toString(), folder.path());
        QCOMPARE(QSettings().value("RecentFileList").toStringList(), QStringList {path});
        QVERIFY(!window->actionDecrypt->isEnabled());
        QVERIFY(!window->isWindowModified());
    }

    // The file holds bytes the loader cannot read. Opening it shows one Error box and changes
    // nothing: the typed text, the missing current file and the modified flag all stay.
    void unreadableFileLeavesTheWindowAsItWas()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("broken.vmr"));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a database");
        broken.close();
        auto window = laterStart();
        QTest::keyClicks(&window->editor, QStringLiteral("kept"));
        window->openFile(path);
        QCOMPARE(boxes->titles(), QStringList {"Error"});
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("kept"));
        QVERIFY(window->curFile.isEmpty());
        QVERIFY(window->isWindowModified());
    }

    void fileOpenEventIsConsumed()
    {
        auto window = laterStart();
        window->setModified(true);
        boxes->queueAnswer(MessageButton::Cancel);
        QFileOpenEvent event(QStringLiteral("/no/such/file.vmr"));
        // The event goes to the application object. The modified document raises the prompt,
        // answered with Cancel, and the document stays modified.
        QVERIFY(QCoreApplication::sendEvent(qApp, &event)); // consumed, also when nothing opened
        QCOMPARE(boxes->titles(), QStringList {"Velmora"});
        QVERIFY(window->isWindowModified());
    }

    // A drag is accepted only for exactly one local-file URL whose path contains .vmr in any case,
    // even in a folder name. Two documents, a remote URL and another extension are refused.
    void dragsOfOneDocumentAreAccepted_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        const QUrl report = QUrl::fromLocalFile(QStringLiteral("/docs/report.VMR"));
        QTest::newRow("one document, upper case") << QList<QUrl> {report} << true;
        QTest::newRow(".vmr in a folder name")
            << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/old.vmr/notes.txt"))} << true;
        QTest::newRow("two documents") << QList<QUrl> {report, report} << false;
        QTest::newRow("no local path")
            << QList<QUrl> {QUrl(QStringLiteral("https://x.example/a.vmr"))} << false;
        QTest::newRow("another file")
            << QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/docs/a.txt"))} << false;
    }

    void dragsOfOneDocumentAreAccepted()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        auto window = laterStart();
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts from not accepted, so isAccepted afterwards reflects only the window's handler.
        event.ignore();
        QCoreApplication::sendEvent(window.get(), &event);
        QCOMPARE(event.isAccepted(), accepted);
    }

    // Bold on the selection adds exactly one undo step. A second trigger sets the text back to
    // normal weight.
    void boldButtonFormatsTheSelectionAsOneStep()
    {
        auto window = laterStart();
        QTest::keyClicks(&window->editor, QStringLiteral("word"));
        window->editor.setSelection({0, 4}, true);
        const int steps = window->editor.undoStack.count();
        window->actionBold->trigger();
        QCOMPARE(window->editor.undoStack.count(), steps + 1);
        QTextCursor cursor(window->editor.document());
        cursor.setPosition(2);
        // A cursor's charFormat is the format of the character before its position, here the
        // second letter inside the word.
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        window->actionBold->trigger();
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
    }

    // The combo shows the point size rounded to a whole number when that number is one of its
    // items, e.g. 12.5 becomes "13". A size such as 17 that is not listed gives empty text.
    void controlsFollowTheFormatAtTheCaret_data()
    {
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<QString>("sizeShown");
        QTest::newRow("in the list") << 12.0 << "12";
        QTest::newRow("rounded") << 12.5 << "13";
        QTest::newRow("not in the list") << 17.0 << "";
    }

    void controlsFollowTheFormatAtTheCaret()
    {
        QFETCH(double, pointSize);
        QFETCH(QString, sizeShown);
        auto window = laterStart();
        QTextCharFormat format;
        format.setFontPointSize(pointSize);
        format.setFontItalic(true);
        format.setBackground(QBrush(QColor(0xff, 0xe4, 0x90)));
        // Called directly with a built format. Italic is on and bold off, and the background brush
        // makes Encryption checked.
        window->currentCharFormatChanged(format);
        QCOMPARE(window->sizeCombo->currentText(), sizeShown);
        QVERIFY(window->actionItalic->isChecked());
        QVERIFY(!window->actionBold->isChecked());
        QVERIFY(window->actionEncryption->isChecked());
    }

    // Text that is not a number, or is zero, adds no undo step. "14" adds one and sets the caret's
    // format to 14 points.
    void sizeTextThatIsNoPositiveNumberIsIgnored()
    {
        auto window = laterStart();
        const int steps = window->editor.undoStack.count();
        window->formatSize(QStringLiteral("abc"));
        window->formatSize(QStringLiteral("0"));
        QCOMPARE(window->editor.undoStack.count(), steps);
        window->formatSize(QStringLiteral("14"));
        QCOMPARE(window->editor.undoStack.count(), steps + 1);
        QCOMPARE(window->editor.currentCharFormat().fontPointSize(), 14.0);
    }

    // Keys the window binds itself; each must leave the editor's text alone when its action is
    // disabled.
    void windowShortcutKeysNeverEditText_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Ctrl+D") << QKeySequence(Qt::CTRL | Qt::Key_D);
        QTest::newRow("Ctrl+E") << QKeySequence(Qt::CTRL | Qt::Key_E);
        QTest::newRow("Ctrl+T") << QKeySequence(Qt::CTRL | Qt::Key_T);
        QTest::newRow("Ctrl+Shift+E") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        QTest::newRow("Ctrl+Q") << QKeySequence(Qt::CTRL | Qt::Key_Q);
        // The keys given where the platform has none (Save As is disabled for an untitled document).
        QTest::newRow("Ctrl+Shift+S") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QTest::newRow("Ctrl+H") << QKeySequence(Qt::CTRL | Qt::Key_H);
    }

    void windowShortcutKeysNeverEditText()
    {
        QFETCH(QKeySequence, key);
        auto window = laterStart();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The action is disabled, so the key reaches the editor.
        for (QAction *action : window->findChildren<QAction *>()) {
            if (action->shortcut() == key)
                action->setEnabled(false);
        }
        window->editor.setFocus();
        QTest::keyClicks(&window->editor, QStringLiteral("abc"));
        // Home puts the caret at the start, so any character the key inserted would change the
        // text.
        QTest::keyClick(&window->editor, Qt::Key_Home);
        const int steps = window->editor.undoStack.count();
        // Afterwards the text and undo count are unchanged, and the window is still open, even
        // after Ctrl+Q.
        QTest::keySequence(&window->editor, key);
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("abc"));
        QCOMPARE(window->editor.undoStack.count(), steps);
        QVERIFY(window->isVisible());
    }
};

// QTEST_MAIN builds the QApplication the widgets need and runs the private slots in order. The moc
// include supplies the meta-object code for the Q_OBJECT classes defined here.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
