#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <Qt>

class QComboBox;
class QMainWindow;
class QMenu;
class QPoint;
class QToolBar;
class QWidget;

// Builds a window's menus, tool bars, actions and tool-bar combo boxes, the window's context menu,
// and the recent-file entries of the File menu. Everything it creates is owned by the window; the
// builder itself owns nothing, so a builder on the stack may go as soon as its menu is built.
class ActionHelper
{
public:
    enum Flag : unsigned {
        NoShortcut = 0x1,
        NotInToolBar = 0x2,
        SeparatorAfter = 0x4,
        Disabled = 0x8,
        Checkable = 0x10,
        BoldFont = 0x20,
        ItalicFont = 0x40,
        UnderlineFont = 0x80,
        InContextMenu = 0x100,
    };

    ActionHelper() = default;
    ActionHelper(const ActionHelper &) = delete;
    ActionHelper &operator=(const ActionHelper &) = delete;

    // Starts a menu with its own tool bar; comes first on every builder.
    QMenu *beginMenu(QMainWindow *window, const QString &iconPrefix, const QString &toolBarTitle,
                     const QString &menuTitle);

    // An action on the current menu (and tool bar, and context menu, as the flags say); not
    // connected to anything.
    QAction *addAction(const QString &iconName, const QString &text, const QKeySequence &shortcut,
                       unsigned flags = 0);
    // The same, with triggered() connected to slot of receiver.
    template<typename Receiver, typename Slot>
    QAction *addAction(const QString &iconName, const QString &text, const QKeySequence &shortcut,
                       Receiver *receiver, Slot slot, unsigned flags = 0)
    {
        QAction *action = createAction(iconName, text, shortcut, flags);
        QObject::connect(action, &QAction::triggered, receiver, slot);
        placeAction(action, flags);
        return action;
    }

    QToolBar *addToolBar(const QString &title, Qt::ToolBarAreas areas, bool breakBefore);
    // A QFontComboBox when fontBox is true, else a plain QComboBox, on the current tool bar.
    QComboBox *addComboBox(bool fontBox);

    // The window's context menu (null until an InContextMenu action was added for it), and running
    // it at a global position; nothing happens when the window has none.
    static QMenu *contextMenu(const QWidget *window);
    static void popupContextMenu(const QWidget *window, const QPoint &globalPos);

    static QString strippedName(const QString &path);

    // The platform's key for a standard action; where the platform has none, the conventional key,
    // unless the platform binds that key to another standard action.
    static QKeySequence standardKey(QKeySequence::StandardKey key, const QKeySequence &conventional);

    // maxRecent hidden entries on the current menu, each connected to slot of receiver, with a
    // separator after them when separator is true; they show the stored list at once.
    template<typename Receiver, typename Slot>
    void addRecentFileActions(Receiver *receiver, Slot slot, bool separator)
    {
        createRecentFileActions(separator);
        for (QAction *action : std::as_const(recentActions))
            QObject::connect(action, &QAction::triggered, receiver, slot);
        updateRecentFileActions();
    }
    // The entries show the stored "RecentFileList".
    void updateRecentFileActions();
    // Moves path to the front of the stored list (add) or takes it out, then refreshes the entries.
    void updateRecentFileList(const QString &path, bool add);

    QList<QAction *> recentActions;
    QAction *recentSeparator = nullptr;
    int maxRecent = 5;

private:
    QAction *createAction(const QString &iconName, const QString &text, const QKeySequence &shortcut,
                          unsigned flags);
    void placeAction(QAction *action, unsigned flags);
    void createRecentFileActions(bool separator);

    QMainWindow *window = nullptr;
    QString iconPrefix;
    QToolBar *toolBar = nullptr;
    QMenu *menu = nullptr;
    QObject *actionParent = nullptr;
};
