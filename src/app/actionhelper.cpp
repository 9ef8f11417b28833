/*
 * Builds a main window's toolbars, menus, per-window context menu and recent-file entries from
 * icon names, texts, shortcuts and flag bits. beginMenu must run first: it sets the window, the
 * action parent, the icon prefix and the recent limit, and it creates the current toolbar and
 * menu. addAction, addComboBox and createRecentFileActions fill that toolbar and menu, and
 * addToolBar replaces the current toolbar with a new one. The recent files live in QSettings under
 * RecentFileList, and updateRecentFileList rewrites that list and then refreshes the entries that
 * createRecentFileActions made.
 */
#include "actionhelper.h"

#include <QAction>
#include <QFileInfo>
#include <QFont>
#include <QFontComboBox>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QSettings>
#include <QToolBar>

namespace {

// Object name the per-window context menu is created with, and by which contextMenu finds it
// again.
const QString contextMenuName = QStringLiteral("contextMenu");

// The freedesktop standard icon name of each bundled icon, so that the running desktop's theme
// is used where it has the icon; the bundled image is the fallback.
QString themeName(const QString &iconName)
{
    static const struct
    {
        const char *bundled;
        const char *theme;
    } names[] = {
        {"/filenew.png", "document-new"},
        {"/fileopen.png", "document-open"},
        {"/filesave.png", "document-save"},
        {"/editundo.png", "edit-undo"},
        {"/editredo.png", "edit-redo"},
        {"/editcut.png", "edit-cut"},
        {"/editcopy.png", "edit-copy"},
        {"/editpaste.png", "edit-paste"},
        {"/textbold.png", "format-text-bold"},
        {"/textitalic.png", "format-text-italic"},
        {"/textunder.png", "format-text-underline"},
    };
    // A linear search of the table; for example "/textbold.png" gives "format-text-bold", and a
    // name not listed gives an empty string, so createAction uses the bundled image alone.
    for (const auto &name : names) {
        if (iconName == QLatin1String(name.bundled))
            return QString::fromLatin1(name.theme);
    }
    return QString();
}

} // namespace

QMenu *ActionHelper::beginMenu(QMainWindow *mainWindow, const QString &prefix, const QString &toolBarTitle,
                               const QString &menuTitle)
{
    window = mainWindow;
    actionParent = mainWindow;
    iconPrefix = prefix;
    // Caps both the number of recent entries created and the length of the stored recent list.
    maxRecent = 5;

    toolBar = new QToolBar(toolBarTitle, window);
    toolBar->setObjectName(toolBarTitle);
    window->addToolBar(toolBar);

    menu = new QMenu(menuTitle, window);
    window->menuBar()->addMenu(menu);
    return menu;
}

QAction *ActionHelper::addAction(const QString &iconName, const QString &text, const QKeySequence &shortcut,
                                 unsigned flags)
{
    QAction *action = createAction(iconName, text, shortcut, flags);
    placeAction(action, flags);
    return action;
}

QAction *ActionHelper::createAction(const QString &iconName, const QString &text,
                                    const QKeySequence &shortcut, unsigned flags)
{
    auto *action = new QAction(text, actionParent);
    if (!(flags & NoShortcut))
        action->setShortcut(shortcut);
    if (!iconName.isEmpty()) {
        // The bundled path is the prefix followed by the name, such as the prefix plus
        // "/filenew.png".
        const QIcon bundled(iconPrefix + iconName);
        const QString theme = themeName(iconName);
        action->setIcon(theme.isEmpty() ? bundled : QIcon::fromTheme(theme, bundled));
    }
    return action;
}

void ActionHelper::placeAction(QAction *action, unsigned flags)
{
    if (!(flags & NotInToolBar))
        toolBar->addAction(action);
    menu->addAction(action);
    if (flags & InContextMenu) {
        // One context menu per window, owned by it: it goes with its window, and a second window
        // gets its own.
        QMenu *context = contextMenu(window);
        // The first InContextMenu action in a window creates the menu as a direct child of that
        // window; later actions find it by its object name.
        if (!context) {
            context = new QMenu(window);
            context->setObjectName(contextMenuName);
        }
        context->addAction(action);
        if (flags & SeparatorAfter)
            context->addSeparator();
    }
    if (flags & Disabled)
        action->setEnabled(false);
    if (flags & Checkable)
        action->setCheckable(true);
    if (flags & SeparatorAfter)
        menu->addSeparator();
    // Only one style is applied: bold wins over italic, and italic wins over underline, so
    // BoldFont|ItalicFont gives bold text only.
    if (flags & (BoldFont | ItalicFont | UnderlineFont)) {
        QFont font;
        if (flags & BoldFont)
            font.setWeight(QFont::Bold);
        else if (flags & ItalicFont)
            font.setItalic(true);
        else
            font.setUnderline(true);
        action->setFont(font);
    }
}

QToolBar *ActionHelper::addToolBar(const QString &title, Qt::ToolBarAreas areas, bool breakBefore)
{
    toolBar = new QToolBar(title, window);
    toolBar->setObjectName(title);
    toolBar->setAllowedAreas(areas);
    // The break always goes into the top area, whatever areas the new toolbar allows.
    if (breakBefore)
        window->addToolBarBreak(Qt::TopToolBarArea);
    window->addToolBar(toolBar);
    return toolBar;
}

QComboBox *ActionHelper::addComboBox(bool fontBox)
{
    QComboBox *box = fontBox ? new QFontComboBox(toolBar) : new QComboBox(toolBar);
    toolBar->addWidget(box);
    return box;
}

QMenu *ActionHelper::contextMenu(const QWidget *window)
{
    if (!window)
        return nullptr;
    // Direct children only, so a same-named menu inside a nested widget is not returned.
    return window->findChild<QMenu *>(contextMenuName, Qt::FindDirectChildrenOnly);
}

void ActionHelper::popupContextMenu(const QWidget *window, const QPoint &globalPos)
{
    if (QMenu *context = contextMenu(window))
        context->exec(globalPos);
}

QString ActionHelper::strippedName(const QString &path)
{
    return QFileInfo(path).fileName();
}

void ActionHelper::createRecentFileActions(bool separator)
{
    recentActions.clear();
    for (int i = 0; i < maxRecent; ++i) {
        auto *action = new QAction(actionParent);
        action->setVisible(false);
        recentActions.append(action);
    }
    for (QAction *action : std::as_const(recentActions))
        menu->addAction(action);
    if (separator)
        recentSeparator = menu->addSeparator();
}

void ActionHelper::updateRecentFileActions()
{
    const QStringList files = QSettings().value(QStringLiteral("RecentFileList")).toStringList();
    // Takes the shorter of the two lengths: with 3 stored files and 5 entries, entries 1 to 3 are
    // filled and 4 and 5 are hidden; files beyond the entry count are not shown.
    const int shown = std::min(int(files.size()), int(recentActions.size()));
    for (int i = 0; i < shown; ++i) {
        // A "&" in a file name would otherwise turn the next letter into the entry's mnemonic.
        QString name = strippedName(files.at(i));
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The number comes first with "&", so the digit becomes the entry's mnemonic, for example
        // "&2 notes.vmr".
        recentActions.at(i)->setText(QObject::tr("&%1 %2").arg(QString::number(i + 1), name));
        recentActions.at(i)->setData(files.at(i));
        recentActions.at(i)->setVisible(true);
    }
    for (int i = shown; i < recentActions.size(); ++i)
        recentActions.at(i)->setVisible(false);
    if (recentSeparator)
        recentSeparator->setVisible(shown > 0);
}

void ActionHelper::updateRecentFileList(const QString &path, bool add)
{
    QSettings settings;
    QStringList files = settings.value(QStringLiteral("RecentFileList")).toStringList();
    // Removing the path before prepending it moves an existing path to the front instead of
    // listing it twice; when add is false, the path is only removed.
    files.removeAll(path);
    if (add) {
        files.prepend(path);
        while (files.size() > maxRecent)
            files.removeLast();
    }
    settings.setValue(QStringLiteral("RecentFileList"), files);
    updateRecentFileActions();
}

QKeySequence ActionHelper::standardKey(QKeySequence::StandardKey key, const QKeySequence &conventional)
{
    // When the platform binds the standard key, that binding is used.
    if (!QKeySequence::keyBindings(key).isEmpty())
        return QKeySequence(key);
    const QMetaEnum keys = QMetaEnum::fromType<QKeySequence::StandardKey>();
    // If the conventional sequence is already bound to any standard key on this platform, an empty
    // sequence is returned, so the action gets no shortcut instead of one that clashes; otherwise
    // the conventional sequence is returned.
    for (int i = 0; i < keys.keyCount(); ++i) {
        if (QKeySequence::keyBindings(QKeySequence::StandardKey(keys.value(i))).contains(conventional))
            return QKeySequence();
    }
    return conventional;
}
