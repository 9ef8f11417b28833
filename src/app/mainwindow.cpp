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

const QString iconPrefix = QStringLiteral(":/images");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , editor(this)
{
    // The images live in a static library, whose resources do not register themselves.
    Q_INIT_RESOURCE(images);

    qApp->installEventFilter(this);
    setAcceptDrops(true);
    setCentralWidget(&editor);

    buildFileMenu();
    buildEditMenu();
    buildFormatMenu();
    setWindowIcon(QIcon(iconPrefix + QStringLiteral("/niblock32")));

    connect(&editor, &QTextEdit::currentCharFormatChanged, this, &MainWindow::currentCharFormatChanged);
    connect(&editor, &QTextEdit::selectionChanged, &editor, &NibEdit::selChanged);
    connect(&editor, &QTextEdit::cursorPositionChanged, &editor, &NibEdit::cursorPosChanged);

    restoreWindowState();
    recentDirectory = initialRecentDirectory();
    startUp();
    buildHelpMenu();
}

MainWindow::~MainWindow()
{
    // The find dialog goes before the editor it searches.
    delete findDialog;
    findDialog = nullptr;
    qApp->removeEventFilter(this);
    // The editor and its undo stack go after this body has run, and ~QUndoStack still emits
    // canUndoChanged(false): nothing of theirs may reach the half-destroyed window.
    editor.undoStack.disconnect(this);
    editor.disconnect(this);
    QGuiApplication::clipboard()->disconnect(this);
}

void MainWindow::buildFileMenu()
{
    QMenu *menu = actionHelper.beginMenu(this, iconPrefix, tr("File Actions"), tr("&File"));
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::fileMenu);

    actionHelper.addAction(QStringLiteral("/filenew.png"), tr("&New"), QKeySequence::New, this,
                           &MainWindow::fileNew);
    actionHelper.addAction(QStringLiteral("/fileopen.png"), tr("&Open"), QKeySequence::Open, this,
                           &MainWindow::fileOpen, ActionHelper::SeparatorAfter);
    actionDecrypt = actionHelper.addAction(QStringLiteral("/filedecrypt.png"), tr("&Decrypt"),
                                           QKeySequence(Qt::CTRL | Qt::Key_D), this, &MainWindow::fileDecrypt,
                                           ActionHelper::Disabled);
    actionEncrypt = actionHelper.addAction(
        QStringLiteral("/fileencrypt.png"), tr("&Encrypt"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        this, &MainWindow::fileEncrypt, ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter);
    actionSave = actionHelper.addAction(QStringLiteral("/filesave.png"), tr("&Save"), QKeySequence::Save,
                                        this, &MainWindow::fileSave, ActionHelper::Disabled);
    connect(this, &MainWindow::canSaveChanged, actionSave, &QAction::setEnabled);
    connect(this, &MainWindow::canSaveChanged, this, &QWidget::setWindowModified);
    actionSaveAs = actionHelper.addAction(
        QString(), tr("Save &As..."), QKeySequence::SaveAs, this, &MainWindow::fileSaveAs,
        ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter | ActionHelper::Disabled);
    actionHelper.addRecentFileActions(this, &MainWindow::openRecentFile, true);
    actionHelper.addAction(QString(), tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close,
                           ActionHelper::NotInToolBar);
}

void MainWindow::buildEditMenu()
{
    ActionHelper helper;
    helper.beginMenu(this, iconPrefix, tr("Edit Actions"), tr("&Edit"));
    QUndoStack *stack = &editor.undoStack;

    QAction *undo = helper.addAction(QStringLiteral("/editundo.png"), tr("&Undo"), QKeySequence::Undo, stack,
                                     &QUndoStack::undo, ActionHelper::Disabled | ActionHelper::InContextMenu);
    connect(stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(stack, &QUndoStack::canUndoChanged, this, &MainWindow::canUndoChanged);
    QAction *redo = helper.addAction(
        QStringLiteral("/editredo.png"), tr("&Redo"), QKeySequence::Redo, stack, &QUndoStack::redo,
        ActionHelper::Disabled | ActionHelper::SeparatorAfter | ActionHelper::InContextMenu);
    connect(stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);

    QAction *cut = helper.addAction(QStringLiteral("/editcut.png"), tr("Cu&t"), QKeySequence::Cut, &editor,
                                    &NibEdit::editCut, ActionHelper::Disabled | ActionHelper::InContextMenu);
    connect(&editor, &NibEdit::selectionAvailable, cut, &QAction::setEnabled);
    QAction *copy
        = helper.addAction(QStringLiteral("/editcopy.png"), tr("&Copy"), QKeySequence::Copy, &editor,
                           &NibEdit::editCopy, ActionHelper::Disabled | ActionHelper::InContextMenu);
    connect(&editor, &NibEdit::selectionAvailable, copy, &QAction::setEnabled);
    actionPaste = helper.addAction(QStringLiteral("/editpaste.png"), tr("&Paste"), QKeySequence::Paste,
                                   &editor, &NibEdit::editPaste, ActionHelper::InContextMenu);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::clipboardDataChanged);
    clipboardDataChanged();

    helper.addAction(QString(), tr("Select &All"), QKeySequence::SelectAll, &editor, &QTextEdit::selectAll,
                     ActionHelper::NotInToolBar | ActionHelper::SeparatorAfter | ActionHelper::InContextMenu);
    helper.addAction(QString(), tr("&Find"), QKeySequence::Find, this, &MainWindow::editFind,
                     ActionHelper::NotInToolBar);
    helper.addAction(QString(), tr("Find And &Replace"), QKeySequence::Replace, this,
                     &MainWindow::editReplace, ActionHelper::NotInToolBar);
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
    fontCombo = static_cast<QFontComboBox *>(helper.addComboBox(true));
    connect(fontCombo, &QComboBox::textActivated, this, &MainWindow::formatFamily);
    sizeCombo = helper.addComboBox(false);
    for (const int size : standardFontSizes)
        sizeCombo->addItem(QString::number(size));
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
    move(settings.value(QStringLiteral("MainWindow/Pos"), QPoint(200, 100)).toPoint());
    resize(settings.value(QStringLiteral("MainWindow/Size"), QSize(800, 550)).toSize());
    if (settings.value(QStringLiteral("MainWindow/Maximized"), false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    const QByteArray toolBars
        = settings.value(QStringLiteral("MainWindow/Toolbars"), QByteArray()).toByteArray();
    if (!toolBars.isEmpty())
        restoreState(toolBars, 0);
}

void MainWindow::startUp()
{
    setCurrentFile(QString());
    fileNew();
    QSettings settings;
    if (!settings.contains(QStringLiteral("MainWindow/Pos"))
        && !settings.contains(QStringLiteral("MainWindow/Maximized"))) {
        exampleDoc();
        return;
    }
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        openFileChecked(arguments.at(1));
        return;
    }
    if (settings.value(QStringLiteral("Defaults/OpenMostRecent"), false).toBool()) {
        const QStringList recent = settings.value(QStringLiteral("RecentFileList")).toStringList();
        if (!recent.isEmpty())
            openFileChecked(recent.first());
    }
}

// Window state

void MainWindow::setModified(bool m)
{
    modified = m;
    // Clearing makes the stack emit canUndoChanged(false), which reports the new state.
    if (editor.undoStack.count() > 0)
        editor.undoStack.clear();
    else
        emit canSaveChanged(m);
}

void MainWindow::canUndoChanged(bool canUndo)
{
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
    actionSaveAs->setEnabled(!path.isEmpty());
    if (!path.isEmpty())
        actionHelper.updateRecentFileList(path, true);
}

void MainWindow::setRecentDirectory(const QString &path)
{
    recentDirectory = QFileInfo(path).path();
    QSettings().setValue(QStringLiteral("RecentDirectory"), recentDirectory);
}

// Saving and closing

bool MainWindow::maybeSave()
{
    if (!isWindowModified())
        return true;
    const int answer = showMessage(this, MessageIcon::Warning, tr("Velmora"),
                                   tr("The document has been modified.\nDo you want to save your changes?"),
                                   MessageButton::Save | MessageButton::Discard | MessageButton::Cancel);
    if (answer == MessageButton::Save)
        return fileSave();
    return answer == MessageButton::Discard;
}

bool MainWindow::fileSave()
{
    if (curFile.isEmpty())
        return saveAs(false);
    if (!editor.keyStore())
        return false;
    return saveFile(curFile);
}

bool MainWindow::fileSaveAs()
{
    return saveAs(true);
}

bool MainWindow::saveAs(bool asNew)
{
    // A name and a password come from the save dialog; without it nothing is written.
    Q_UNUSED(asNew);
    return false;
}

bool MainWindow::saveFile(const QString &path)
{
    Document *document = editor.documentWrapper;
    if (!document)
        return false;
    // The file gets the marking colours only, never the selection highlight.
    const SelectionRange range = editor.selectionRange();
    const bool selected = range.anchor != range.position;
    if (selected)
        editor.cursorForRange(range);
    FileSaver saver(path);
    const bool ok = saver.saveDocument(document);
    if (selected)
        editor.setSelection(range, false);
    if (ok) {
        editor.document()->setModified(false);
        setWindowModified(false);
        setModified(false);
    }
    return ok;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    QSettings settings;
    const bool maximized = windowState() & Qt::WindowMaximized;
    settings.setValue(QStringLiteral("MainWindow/Maximized"), maximized);
    // A maximised window keeps the place it had before, for the next start to restore it to.
    if (!maximized) {
        settings.setValue(QStringLiteral("MainWindow/Size"), size());
        settings.setValue(QStringLiteral("MainWindow/Pos"), pos());
    }
    settings.setValue(QStringLiteral("MainWindow/Toolbars"), saveState(0));
    event->accept();
}

// Creating and opening

bool MainWindow::fileNew()
{
    if (!maybeSave())
        return false;
    QTextDocument *text = nullptr;
    Document *document = Document::create(&editor, &text);
    if (!text) {
        delete document;
        return false;
    }
    editor.clearDocument();
    setModified(false);

    text->setDocumentMargin(0);
    QTextFrameFormat page;
    page.setTopMargin(28);
    page.setRightMargin(32);
    page.setBottomMargin(32);
    page.setLeftMargin(32);
    text->rootFrame()->setFrameFormat(page);

    QTextCharFormat format = QTextCursor(text).charFormat();
    QSettings settings;
    format.setFontFamilies(
        {settings.value(QStringLiteral("Defaults/FontName"), QStringLiteral("Verdana")).toString()});
    format.setFontPointSize(settings.value(QStringLiteral("Defaults/FontSize"), 11).toInt());
    const int style = settings.value(QStringLiteral("Defaults/FontStyle"), 0).toInt();
    if (style & 1)
        format.setFontWeight(QFont::Bold);
    if (style & 2)
        format.setFontItalic(true);
    if (style & 4)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (style & 8)
        format.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    text->setDefaultFont(format.font());
    currentCharFormatChanged(format);

    editor.setDocumentWrapper(document);
    actionDecrypt->setEnabled(false);
    setCurrentFile(QString());
    return true;
}

void MainWindow::fileOpen()
{
    if (!maybeSave())
        return;
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Open File"), recentDirectory, tr("Velmora Files (*.vmr)"));
    if (!path.isEmpty())
        openFile(path);
}

void MainWindow::openRecentFile()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (!maybeSave())
        return;
    openFileChecked(action->data().toString());
}

void MainWindow::openFileChecked(const QString &path)
{
    if (QFile::exists(path)) {
        openFile(path);
        return;
    }
    showMessage(this, MessageIcon::Warning, tr("Error"), tr("File could not be found: %1").arg(path));
    actionHelper.updateRecentFileList(path, false);
    fileNew();
}

void MainWindow::openFile(const QString &path)
{
    if (path.isEmpty())
        return;
    FileOpener opener(path);
    QTextDocument *text = nullptr;
    Document *document = Document::create(&editor, &text);
    if (!text || !opener.loadDocument(document)) {
        delete document;
        return;
    }
    editor.clearDocument();
    setModified(false);
    editor.setDocumentWrapper(document);
    actionDecrypt->setEnabled(editor.keyStore() && editor.keyStore()->hasEncryptedItems());
    setCurrentFile(path);
    setRecentDirectory(path);
    editor.refreshPlaceholders();
    moveCaretToStart();
}

void MainWindow::exampleDoc()
{
    if (!fileNew())
        return;
    FileOpener opener {QString()};
    QTextDocument *text = nullptr;
    Document *document = Document::create(&editor, &text);
    const bool ok = text && opener.loadDocument(document);
    // The copy was only there to be read.
    QFile::setPermissions(opener.path, QFile::permissions(opener.path) | QFile::WriteOwner);
    QFile::remove(opener.path);
    if (!ok) {
        delete document;
        return;
    }
    editor.clearDocument();
    editor.setDocumentWrapper(document);
    actionDecrypt->setEnabled(true);
    modified = true;
    canUndoChanged(true);
    editor.refreshPlaceholders();
    moveCaretToStart();
}

void MainWindow::moveCaretToStart()
{
    QTextCursor cursor(editor.document());
    cursor.setCharFormat(cursor.charFormat());
    editor.setTextCursor(cursor);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QMainWindow::eventFilter(watched, event);
    if (maybeSave())
        openFile(static_cast<QFileOpenEvent *>(event)->file());
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls() && data->urls().size() == 1
        && data->urls().constFirst().toLocalFile().contains(QLatin1String(".vmr"), Qt::CaseInsensitive))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    if (!maybeSave())
        return;
    openFile(data->urls().constFirst().toLocalFile());
    event->acceptProposedAction();
}

// Encrypt and decrypt

void MainWindow::fileMenu()
{
    actionEncrypt->setEnabled(editor.nibCursor.hasMarkedText());
}

void MainWindow::fileEncrypt()
{
    KeyStore *keys = editor.keyStore();
    // A document without a key set gets one from the set-password dialog first.
    if (!keys || keys->publicKey.isEmpty())
        return;
    editor.encryptMarked();
    actionDecrypt->setEnabled(true);
    setModified(isWindowModified());
}

void MainWindow::fileDecrypt()
{
    // The password dialog comes first; without it there is no password to decrypt with.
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
        findDialog->setMode(replace);
        findDialog->show();
        findDialog->raise();
        findDialog->activateWindow();
        return;
    }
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

void MainWindow::pushFormat(int property, const QVariant &value, bool reset)
{
    auto *format = new QTextCharFormat(editor.currentCharFormat());
    format->setProperty(property, value);
    editor.pushCommand(new CommandCharFormat(&editor, format, reset));
}

void MainWindow::formatEncrypt()
{
    const QColor colour = EncryptMark(actionEncryption->isChecked()).backgroundColour(false);
    pushFormat(QTextFormat::BackgroundBrush, QBrush(colour, Qt::SolidPattern), true);
}

void MainWindow::formatBold()
{
    pushFormat(QTextFormat::FontWeight, int(actionBold->isChecked() ? QFont::Bold : QFont::Normal), false);
}

void MainWindow::formatItalic()
{
    pushFormat(QTextFormat::FontItalic, actionItalic->isChecked(), false);
}

void MainWindow::formatUnderline()
{
    pushFormat(
        QTextFormat::TextUnderlineStyle,
        int(actionUnderline->isChecked() ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline),
        false);
}

void MainWindow::formatFamily(const QString &family)
{
    pushFormat(QTextFormat::FontFamilies, QStringList {family}, false);
    editor.setFocus(Qt::OtherFocusReason);
}

void MainWindow::formatSize(const QString &pointSize)
{
    const float size = pointSize.toFloat();
    if (!(size > 0))
        return;
    pushFormat(QTextFormat::FontPointSize, double(size), false);
    editor.setFocus(Qt::OtherFocusReason);
}

void MainWindow::currentCharFormatChanged(const QTextCharFormat &format)
{
    QTextCharFormat copy(format);
    editor.selectionCharFormat(copy);
    const QFont font = copy.font();
    fontCombo->setCurrentIndex(
        fontCombo->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    sizeCombo->setCurrentIndex(sizeCombo->findText(QString::number(font.pointSize()), Qt::MatchExactly));
    actionEncryption->setChecked(EncryptMark::isEncryptionColour(copy.background()));
    actionBold->setChecked(font.weight() > QFont::Normal);
    actionItalic->setChecked(font.style() != QFont::StyleNormal);
    actionUnderline->setChecked(font.underline());
}

void MainWindow::clipboardDataChanged()
{
    actionPaste->setEnabled(editor.canPaste());
}

// Help

void MainWindow::checkUpdates()
{
    QDesktopServices::openUrl(AppInfo::updateAddress());
}

void MainWindow::about()
{
    const QString host = QString::fromLatin1(AppInfo::webHost);
    const QString site = QUrl(host).host();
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
    if (editor.hasFocus())
        ActionHelper::popupContextMenu(this, event->globalPos());
}
