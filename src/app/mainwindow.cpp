/*
 * Sets up the main window and its menus, and keeps the title, modified mark and recent folder in
 * step with the document. The constructor builds the File, Edit and Format menus through
 * ActionHelper, wires the editor's format, selection and caret signals, restores the stored
 * geometry, then starts up and adds Help last. The Save action and the title's "*" both follow
 * canSaveChanged, which setModified and canUndoChanged emit from the modified flag and the undo
 * stack. The destructor cuts the editor, undo stack and clipboard off from the window before its
 * members are destroyed.
 */
#include "mainwindow.h"

#include "appinfo.h"
#include "commandcharformat.h"
#include "document.h"
#include "encryptmark.h"
#include "fileopener.h"
#include "filesaver.h"
#include "finddialog.h"
#include "fontdialog.h"
#include "fontsizes.h"
#include "keystore.h"
#include "messagebox.h"
#include "settingsstore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFontComboBox>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUrl>

namespace {

// The resource prefix every icon name is appended to, so "/filenew.png" becomes
// ":/images/filenew.png".
const QString iconPrefix = QStringLiteral(":/images");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , editor(this)
    , openInBrowser(&QDesktopServices::openUrl)
{
    // The images live in a static library, whose resources do not register themselves.
    Q_INIT_RESOURCE(images);

    // Watching the whole application lets eventFilter catch QFileOpenEvent, which is delivered to
    // the application object rather than to a window.
    qApp->installEventFilter(this);
    // dragEnterEvent accepts only a single URL naming a .vmr file, which dropEvent then opens.
    setAcceptDrops(true);
    setCentralWidget(&editor);

    buildFileMenu();
    buildEditMenu();
    buildFormatMenu();
    setWindowIcon(QIcon(iconPrefix + QStringLiteral("/niblock32")));

    // Keeps the font and size boxes and the Bold, Italic, Underline and Encryption checks showing
    // the format at the caret.
    connect(&editor, &QTextEdit::currentCharFormatChanged, this, &MainWindow::currentCharFormatChanged);
    // The editor reports the caret's format before its selection has its new ends, so a selection
    // made backwards is looked at again once it stands.
    connect(&editor, &NibEdit::selectionAvailable, this,
            [this] { currentCharFormatChanged(editor.currentCharFormat()); });
    connect(&editor, &QTextEdit::selectionChanged, &editor, &NibEdit::selChanged);
    connect(&editor, &QTextEdit::cursorPositionChanged, &editor, &NibEdit::cursorPosChanged);

    // Runs after the menus have made their tool bars, so restoreState has tool bars to place.
    restoreWindowState();
    recentDirectory = initialRecentDirectory();
    // startUp may open the example or a file, which reaches actionSaveAs, actionEncrypt and the
    // combo boxes, so every menu must exist first.
    startUp();
    buildHelpMenu();
}

MainWindow::~MainWindow()
{
    // The find dialog goes before the editor it searches.
    delete findDialog;
    findDialog = nullptr;
    // Without this, a FileOpen event arriving during teardown would reach the filter of a
    // half-destroyed window.
    qApp->removeEventFilter(this);
    // The editor and its undo stack go after this body has run, and ~QUndoStack still emits
    // canUndoChanged(false): nothing of theirs may reach the half-destroyed window.
    editor.undoStack.disconnect(this);
    editor.disconnect(this);
    QGuiApplication::clipboard()->disconnect(this);
}

void MainWindow::buildFileMenu()
{
    // The member helper, not a stack one, because its recent-file entries are updated later by
    // setCurrentFile and openFileChecked.
    QMenu *menu = actionHelper.beginMenu(this, iconPrefix, tr("File Actions"), tr("&File"));
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::fileMenu);

    actionHelper.addAction(QStringLiteral("/filenew.png"), tr("&New"), QKeySequence::New, this,
                           &MainWindow::fileNew);
    actionHelper.addAction(QStringLiteral("/fileopen.png"), tr("&Open"), QKeySequence::Open, this,
                           &MainWindow::fileOpen, ActionHelper::SeparatorAfter);
    // Starts disabled; followTextPassages enables it while the text shows a placeholder of an
    // encrypted passage.
    actionDecrypt = actionHelper.addAction(QStringLiteral("/filedecrypt.png"), tr("&Decrypt"),
                                           QKeySequence(Qt::CTRL | Qt::Key_D), this, &MainWindow::fileDecrypt,
                                           ActionHelper::Disabled);
    actionEncrypt = actionHelper.addAction(
        QStringLiteral("/fileencrypt.png"), tr("&Encrypt"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        this, &MainWindow::fileEncrypt, ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter);
    // Disabled until canSaveChanged(true), which setModified and canUndoChanged emit.
    actionSave = actionHelper.addAction(QStringLiteral("/filesave.png"), tr("&Save"), QKeySequence::Save,
                                        this, &MainWindow::fileSave, ActionHelper::Disabled);
    connect(this, &MainWindow::canSaveChanged, actionSave, &QAction::setEnabled);
    connect(this, &MainWindow::canSaveChanged, this, &QWidget::setWindowModified);
    // Ctrl+Shift+S is used only where the platform has no Save As key and binds that key to no
    // other standard action; setCurrentFile enables the entry once the document has a path.
    actionSaveAs = actionHelper.addAction(
        QString(), tr("Save &As..."),
        ActionHelper::standardKey(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)), this,
        &MainWindow::fileSaveAs,
        ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter | ActionHelper::Disabled);
    // maxRecent entries, 5 unless changed, each calling openRecentFile, which takes the path from
    // the action's data.
    actionHelper.addRecentFileActions(this, &MainWindow::openRecentFile, true);
    actionHelper.addAction(QString(), tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close,
                           ActionHelper::NotInToolBar);
}

void MainWindow::buildEditMenu()
{
    // Built on the stack: everything it creates belongs to the window, so it may go when this
    // method returns.
    ActionHelper helper;
    helper.beginMenu(this, iconPrefix, tr("Edit Actions"), tr("&Edit"));
    QUndoStack *stack = &editor.undoStack;

    QAction *undo = helper.addAction(QStringLiteral("/editundo.png"), tr("&Undo"), QKeySequence::Undo, stack,
                                     &QUndoStack::undo, ActionHelper::Disabled | ActionHelper::InContextMenu);
    // canUndoChanged feeds both the Undo action and the Save state, so undoing every edit clears
    // the "*" unless modified is set.
    connect(stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(stack, &QUndoStack::canUndoChanged, this, &MainWindow::canUndoChanged);
    QAction *redo = helper.addAction(
        QStringLiteral("/editredo.png"), tr("&Redo"), QKeySequence::Redo, stack, &QUndoStack::redo,
        ActionHelper::Disabled | ActionHelper::SeparatorAfter | ActionHelper::InContextMenu);
    connect(stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    // Each move of the stack, by edit, undo or redo, re-checks whether Encrypt and Decrypt apply.
    connect(stack, &QUndoStack::indexChanged, this, &MainWindow::undoStackMoved);

    QAction *cut = helper.addAction(QStringLiteral("/editcut.png"), tr("Cu&t"), QKeySequence::Cut, &editor,
                                    &NibEdit::editCut, ActionHelper::Disabled | ActionHelper::InContextMenu);
    // Cut and Copy are enabled only while the editor has a selection.
    connect(&editor, &NibEdit::selectionAvailable, cut, &QAction::setEnabled);
    QAction *copy
        = helper.addAction(QStringLiteral("/editcopy.png"), tr("&Copy"), QKeySequence::Copy, &editor,
                           &NibEdit::editCopy, ActionHelper::Disabled | ActionHelper::InContextMenu);
    connect(&editor, &NibEdit::selectionAvailable, copy, &QAction::setEnabled);
    actionPaste = helper.addAction(QStringLiteral("/editpaste.png"), tr("&Paste"), QKeySequence::Paste,
                                   &editor, &NibEdit::editPaste, ActionHelper::InContextMenu);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::clipboardDataChanged);
    // Called once so Paste starts right for whatever the clipboard already holds.
    clipboardDataChanged();

    helper.addAction(QString(), tr("Select &All"), QKeySequence::SelectAll, &editor, &QTextEdit::selectAll,
                     ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter | ActionHelper::InContextMenu);
    helper.addAction(QString(), tr("&Find"), QKeySequence::Find, this, &MainWindow::editFind,
                     ActionHelper::NotInToolBar);
    helper.addAction(QString(), tr("Find And &Replace"),
                     ActionHelper::standardKey(QKeySequence::Replace, QKeySequence(Qt::CTRL | Qt::Key_H)),
                     this, &MainWindow::editReplace, ActionHelper::NotInToolBar);
}

void MainWindow::buildFormatMenu()
{
    ActionHelper helper;
    helper.beginMenu(this, iconPrefix, tr("Format Actions"), tr("F&ormat"));
    helper.addAction(QString(), tr("&Font..."), QKeySequence(Qt::CTRL | Qt::Key_T), this,
                     &MainWindow::formatFont, ActionHelper::NotInToolBar);
    actionEncryption = helper.addAction(QStringLiteral("/formatencrypt.png"), tr("&Encryption"),
                                        QKeySequence(Qt::CTRL | Qt::Key_E), this, &MainWindow::formatEncrypt,
                                        ActionHelper::Checkable);
    actionBold = helper.addAction(QStringLiteral("/textbold.png"), tr("&Bold"), QKeySequence::Bold, this,
                                  &MainWindow::formatBold, ActionHelper::Checkable | ActionHelper::BoldFont);
    actionItalic
        = helper.addAction(QStringLiteral("/textitalic.png"), tr("&Italic"), QKeySequence::Italic, this,
                           &MainWindow::formatItalic, ActionHelper::Checkable | ActionHelper::ItalicFont);
    actionUnderline = helper.addAction(QStringLiteral("/textunder.png"), tr("&Underline"),
                                       QKeySequence::Underline, this, &MainWindow::formatUnderline,
                                       ActionHelper::Checkable | ActionHelper::UnderlineFont
                                           | ActionHelper::SeparatorAfter);

    helper.addToolBar(tr("Font Format"), Qt::TopToolBarArea | Qt::BottomToolBarArea, true);
    // The cast holds because addComboBox(true) makes a QFontComboBox.
    fontCombo = static_cast<QFontComboBox *>(helper.addComboBox(true));
    connect(fontCombo, &QComboBox::textActivated, this, &MainWindow::formatFamily);
    sizeCombo = helper.addComboBox(false);
    for (const int size : standardFontSizes)
        sizeCombo->addItem(QString::number(size));
    // Selects the application font's point size; a size missing from standardFontSizes gives
    // findText -1, and the box then shows no selection.
    sizeCombo->setCurrentIndex(
        sizeCombo->findText(QString::number(QApplication::font().pointSize()), Qt::MatchExactly));
    connect(sizeCombo, &QComboBox::textActivated, this, &MainWindow::formatSize);
}

void MainWindow::buildHelpMenu()
{
    auto *help = new QMenu(tr("Help"), this);
    menuBar()->addMenu(help);
    connect(help->addAction(tr("Example Document")), &QAction::triggered, this, &MainWindow::exampleDoc);
    connect(help->addAction(tr("Check for Updates")), &QAction::triggered, this, &MainWindow::checkUpdates);
    connect(help->addAction(tr("About")), &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::restoreWindowState()
{
    QSettings settings;
    // The defaults, 200,100 and 800 by 550, apply when nothing is stored yet.
    move(settings.value(QStringLiteral("MainWindow/Pos"), QPoint(200, 100)).toPoint());
    resize(settings.value(QStringLiteral("MainWindow/Size"), QSize(800, 550)).toSize());
    if (settings.value(QStringLiteral("MainWindow/Maximized"), false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    const QByteArray toolBars
        = settings.value(QStringLiteral("MainWindow/Toolbars"), QByteArray()).toByteArray();
    // Version 0 matches saveState(0) in closeEvent; with nothing stored the tool bars stay where
    // the menus put them.
    if (!toolBars.isEmpty())
        restoreState(toolBars, 0);
}

// Window state

void MainWindow::setModified(bool m)
{
    // Holds what the undo stack cannot, such as the example document that counts as modified
    // without any edit.
    modified = m;
    // Clearing makes the stack emit canUndoChanged(false), which reports the new state.
    if (editor.undoStack.count() > 0)
        editor.undoStack.clear();
    else
        emit canSaveChanged(m);
}

void MainWindow::canUndoChanged(bool canUndo)
{
    // After setModified(false) and one edit canUndo is true, so Save enables; undoing that edit
    // emits canUndoChanged(false) and Save disables again.
    emit canSaveChanged(modified || canUndo);
}

void MainWindow::setCurrentFile(const QString &path)
{
    curFile = path;
    const QString shown = path.isEmpty() ? tr("Untitled") : QFileInfo(path).fileName();
    editor.document()->setModified(false);
    setWindowModified(false);
    // One arg() call: a "%2" in the file name stays as it is.
    setWindowTitle(tr("%1[*] - %2").arg(shown, tr("Velmora")));
    // Disabled for an untitled document, whose Save already asks for a path through saveAs(false).
    actionSaveAs->setEnabled(!path.isEmpty());
    if (!path.isEmpty())
        actionHelper.updateRecentFileList(path, true);
}

void MainWindow::setRecentDirectory(const QString &path)
{
    // Keeps the folder only, so "docs/b.vmr" stores "docs".
    recentDirectory = QFileInfo(path).path();
    QSettings().setValue(QStringLiteral("RecentDirectory"), recentDirectory);
}

// Edit and Format

void MainWindow::editFind()
{
    showFindDialog(false);
}

void MainWindow::editReplace()
{
    showFindDialog(true);
}

void MainWindow::showFindDialog(bool replace)
{
    // One modeless dialog serves both entries; closing it only hides it.
    if (findDialog) {
        // setMode switches the existing dialog between find and replace before it comes to the
        // front.
        findDialog->setMode(replace);
        findDialog->show();
        findDialog->raise();
        findDialog->activateWindow();
        return;
    }
    // Made once and kept until the window's destructor deletes it.
    findDialog = new FindDialog(&editor, replace, this);
    findDialog->show();
}

void MainWindow::insertImage()
{
}

void MainWindow::formatFont()
{
    // The dialog pushes its own command; its result needs nothing more.
    FontDialog dialog(&editor, this);
    dialog.exec();
}

void MainWindow::clipboardDataChanged()
{
    // The editor decides whether the clipboard holds content it can paste.
    actionPaste->setEnabled(editor.canPaste());
}

// Help

void MainWindow::checkUpdates()
{
    const QUrl address = AppInfo::updateAddress();
    // openInBrowser is QDesktopServices::openUrl unless a test replaced it; true means a browser
    // took the address.
    if (openInBrowser(address))
        return;
    // Without a browser the user can still open the page by its address.
    showMessage(this, MessageIcon::Warning, tr("Check for Updates"),
                tr("No web browser could be opened for the update page. Its address is:\n%1")
                    .arg(address.toString()),
                MessageButton::Ok);
}

void MainWindow::about()
{
    const QString host = QString::fromLatin1(AppInfo::webHost);
    // The bare host name used as link text, "velmora.example" for the web host above.
    const QString site = QUrl(host).host();
    // Translated in the QMessageBox context; %1 is the version, %2 the full host the links go to
    // and %3 the bare host they show.
    const QString text
        = QCoreApplication::translate(
              "QMessageBox",
              "<center>Velmora Duvori Duvuzuzizu<br><a href=\"%2/\">%3</a></center>"
              "<center>Version %1</center>"
              "<center>Support and enquiries:<br><a href=\"%2/support/\">%3/support</a></center>")
              .arg(QString::fromLatin1(AppInfo::version), host, site);
    showMessage(this, MessageIcon::About, tr("About"), text);
}

void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // The context menu holds the actions added with InContextMenu and opens only while the editor
    // has focus; a right click anywhere else shows nothing.
    if (editor.hasFocus())
        ActionHelper::popupContextMenu(this, event->globalPos());
}
