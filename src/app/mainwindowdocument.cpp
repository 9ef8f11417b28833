// The document roads of the main window: saving, the save question and closing; creating and
// opening documents; File > Encrypt and File > Decrypt; the format commands.

#include "mainwindow.h"

#include "commandchar.h"
#include "commandcharformat.h"
#include "document.h"
#include "encryptitem.h"
#include "encryptmark.h"
#include "filechooser.h"
#include "fileopener.h"
#include "filesaver.h"
#include "guardwait.h"
#include "keysetmemory.h"
#include "keystore.h"
#include "layoutbounds.h"
#include "layoutguard.h"
#include "messagebox.h"
#include "nibsavedialog.h"
#include "passworddialog.h"
#include "passwordwidget.h"
#include "setpassdialog.h"

#include <QBrush>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFontComboBox>
#include <QFontInfo>
#include <QLayout>
#include <QMimeData>
#include <QSet>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

const char *const defaultFontName = "Verdana";
const int defaultFontSize = 11;
// Larger point sizes make the text layout misbehave; a stored value outside this range is damage.
const int largestFontSize = LayoutBounds::maxFontSize;

enum FontStyleBit { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleMarked = 8 };

QBrush markingBrush(bool marked)
{
    return QBrush(EncryptMark(marked).backgroundColour(false), Qt::SolidPattern);
}

// The font of a new document as the settings give it.
QTextCharFormat defaultCharFormat(QTextCharFormat format, int *styleOut)
{
    const QSettings settings;
    QString name = settings.value(QStringLiteral("Defaults/FontName"), QString::fromLatin1(defaultFontName))
                       .toString();
    if (name.isEmpty())
        name = QString::fromLatin1(defaultFontName);
    bool isNumber = false;
    int size = settings.value(QStringLiteral("Defaults/FontSize"), defaultFontSize).toInt(&isNumber);
    if (!isNumber || size < 1 || size > largestFontSize)
        size = defaultFontSize;
    const int style = settings.value(QStringLiteral("Defaults/FontStyle"), 0).toInt();

    format.setFontFamilies(QStringList {name});
    format.setFontPointSize(double(size));
    if (style & StyleBold)
        format.setFontWeight(QFont::Bold);
    if (style & StyleItalic)
        format.setFontItalic(true);
    if (style & StyleUnderline)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (style & StyleMarked)
        format.setBackground(markingBrush(true));
    *styleOut = style;
    return format;
}

// What the text holds for encryption.
struct TextPassages
{
    bool toEncrypt = false; // marked text, or a placeholder whose passage is decrypted
    bool encrypted = false; // a placeholder whose passage is encrypted
    QSet<int> placeholders; // the ids of all placeholders
};

TextPassages textPassages(const QTextDocument *text, const KeyStore *keyStore)
{
    TextPassages found;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const int id = format.intProperty(EncryptItemIdProperty);
            if (id == 0) {
                found.toEncrypt = found.toEncrypt || EncryptMark::isEncryptionColour(format.background());
                continue;
            }
            found.placeholders.insert(id);
            if (const EncryptItem *item = keyStore->findItem(id)) {
                found.encrypted = found.encrypted || item->state == Encrypted;
                found.toEncrypt = found.toEncrypt || item->state == Marked;
            }
        }
    }
    return found;
}

} // namespace

// ---- Saving ----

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
    KeyStore *keyStore = editor.keyStore();
    if (!keyStore)
        return false;
    if (exampleKeysInUse(keyStore, true))
        return false;
    NibSaveDialog dialog(this, recentDirectory, keyStore, asNew, curFile);
    if (fromExample)
        dialog.requireNewPassword();
    if (dialog.exec() == QDialog::Rejected) {
        // A key set that the dialog replaced, or failed to replace, comes back.
        keyStore->finishPasswordChange(false, false);
        return false;
    }
    const QString path = dialog.filePath();
    setRecentDirectory(path);
    const bool ok = saveFile(path);
    if (ok)
        setCurrentFile(path);
    keyStore->finishPasswordChange(ok, dialog.passwordWidget && dialog.passwordWidget->saveDefault);
    if (ok && fromExample)
        leaveExample(keyStore);
    return ok;
}

bool MainWindow::exampleKeysInUse(KeyStore *keyStore, bool saving)
{
    // Passages deleted from the text are no longer the example's concern: only undo could bring
    // them back, and a key set of the user's own drops that history.
    if (!fromExample || !textPassages(editor.document(), keyStore).encrypted)
        return false;
    const QString text = saving
        ? tr("This document still holds passages encrypted under the example document's keys, whose "
             "password is printed in the example itself.\nDecrypt them first (File > Decrypt); saving "
             "then asks for a password of your own.")
        : tr("This document still holds passages encrypted under the example document's keys, whose "
             "password is printed in the example itself.\nDecrypt them first (File > Decrypt); "
             "encrypting then asks for a password of your own.");
    showMessage(this, MessageIcon::Information, tr("Velmora"), text, MessageButton::Ok);
    return true;
}

void MainWindow::leaveExample(KeyStore *keyStore)
{
    fromExample = false;
    // Undo could bring back a placeholder of the example whose passage no password of the
    // document opens any more: the history goes, and with it every way back to the passages
    // still encrypted under the example's keys that the text no longer shows.
    setModified(isWindowModified());
    const TextPassages inText = textPassages(editor.document(), keyStore);
    for (const int id : keyStore->itemIds()) {
        if (keyStore->findItem(id)->state == Encrypted && !inText.placeholders.contains(id))
            keyStore->removeItem(id);
    }
    followTextPassages();
}

bool MainWindow::keySetMayEncrypt(bool saving)
{
    KeyStore *keyStore = editor.keyStore();
    // Encrypting needs no password, so whoever can change the file can put a key of their own in
    // it. Once the user has vouched for a file's key set here, another one is not used silently.
    if (!keyStore || keyStore->publicKey.isEmpty() || keyStore->keySetConfirmed()
        || KeySetMemory::knownOrNew(curFile, keyStore->publicKey)
        || !textPassages(editor.document(), keyStore).toEncrypt)
        return true;
    const int answer = showMessage(
        this, MessageIcon::Warning, tr("Key Set Changed"),
        tr("The key set of this document has changed since its password was last entered on this "
           "computer. Whoever changed it may be able to read what is encrypted under it.\nEnter the "
           "document's password to encrypt under this key set."),
        MessageButton::Ok | MessageButton::Cancel, MessageButton::Ok);
    bool accepted = false;
    if (answer == MessageButton::Ok) {
        PasswordDialog dialog(this, keyStore);
        dialog.setWindowTitle(tr("Confirm Key Set"));
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // A right password whose key set holds a foreign public key has been refused and said so.
    const bool confirmed = accepted && keyStore->keySetConfirmed();
    const bool refused = keyStore->keyPairRefused();
    keyStore->clearPassword();
    if (confirmed) {
        rememberKeySet(curFile, keyStore->publicKey);
        return true;
    }
    if (accepted && !refused)
        showMessage(this, MessageIcon::Warning, tr("Error"),
                    tr("The document's private key does not open with its password, so its key set "
                       "cannot be confirmed."),
                    MessageButton::Ok);
    if (saving)
        showMessage(this, MessageIcon::Information, tr("Velmora"),
                    tr("The document was not saved: its changed key set was not confirmed.\nThe file "
                       "on disk is unchanged."),
                    MessageButton::Ok);
    return false;
}

void MainWindow::rememberKeySet(const QString &path, const QString &publicKey)
{
    if (KeySetMemory::remember(path, publicKey) || keySetMemoryFailureTold)
        return;
    keySetMemoryFailureTold = true;
    showMessage(this, MessageIcon::Warning, tr("Velmora"),
                tr("This computer cannot remember the key set of this document: the settings file "
                   "\"%1\" cannot be written.\nShould someone replace the key set in the file, that "
                   "would go unnoticed here. The same holds for every other document until the settings "
                   "can be written; this is not said again while Velmora runs.")
                    .arg(QDir::toNativeSeparators(QSettings().fileName())),
                MessageButton::Ok);
}

bool MainWindow::saveFile(const QString &path)
{
    Document *document = editor.documentWrapper;
    if (!document || !keySetMayEncrypt(true))
        return false;
    const KeyStore *keyStore = document->keyStore;
    // A key set the user vouched for, now or when this file was last saved or unlocked here, is
    // remembered for the file it goes into.
    const bool vouched
        = keyStore->keySetConfirmed() || KeySetMemory::isRemembered(curFile, keyStore->publicKey);
    const SelectionRange range = editor.selectionRange();
    const bool selected = range.anchor != range.position;
    // The file gets the marking colours only, never the selection highlight.
    if (selected)
        editor.cursorForRange(range);
    bool ok = false;
    {
        FileSaver saver(path);
        ok = saver.saveDocument(document);
    }
    if (selected)
        editor.setSelection(range, false);
    if (ok) {
        editor.document()->setModified(false);
        setWindowModified(false);
        setModified(false);
        if (vouched)
            rememberKeySet(path, keyStore->publicKey);
    }
    return ok;
}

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

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    QSettings settings;
    const bool maximized = windowState().testFlag(Qt::WindowMaximized);
    settings.setValue(QStringLiteral("MainWindow/Maximized"), maximized);
    if (!maximized) {
        settings.setValue(QStringLiteral("MainWindow/Size"), size());
        settings.setValue(QStringLiteral("MainWindow/Pos"), pos());
    }
    settings.setValue(QStringLiteral("MainWindow/Toolbars"), saveState(0));
    event->accept();
}

// ---- Creating and opening ----

bool MainWindow::fileNew()
{
    if (!maybeSave())
        return false;
    return newDocument();
}

bool MainWindow::newDocument()
{
    QTextDocument *text = nullptr;
    Document *document = Document::create(&editor, &text);
    if (!document || !text) {
        delete document;
        return false;
    }
    editor.clearDocument();
    setModified(false);

    Document::setNewPage(text);

    int style = 0;
    const QTextCharFormat format = defaultCharFormat(QTextCursor(text).charFormat(), &style);
    text->setDefaultFont(format.font());
    currentCharFormatChanged(format);
    editor.setDocumentWrapper(document);
    if (style & StyleMarked) {
        // The marking is no part of the font: typed text is marked only through the current
        // format, and the Encryption action must not claim a marking that typing would not give.
        QTextCharFormat marking;
        marking.setBackground(markingBrush(true));
        editor.mergeCurrentCharFormat(marking);
    }
    fromExample = false;
    followTextPassages();
    setCurrentFile(QString());
    return true;
}

void MainWindow::fileOpen()
{
    if (!maybeSave())
        return;
    const QString path = chooseOpenFile(this, tr("Open File"), recentDirectory, tr("Velmora Files (*.vmr)"));
    if (!path.isEmpty())
        openFile(path);
}

Document *MainWindow::readDocument(FileHandler &opener)
{
    QTextDocument *text = nullptr;
    Document *document = Document::create(&editor, &text);
    if (!document || !text) {
        delete document;
        return nullptr;
    }
    if (!opener.loadDocument(document)) {
        delete document;
        return nullptr;
    }
    return document;
}

bool MainWindow::openedFileFits(const QString &path, Document *read)
{
    const QString name = QFileInfo(path).fileName();
    // A file named at start-up comes before the window first shows: its editor takes the size the
    // window will show it at now.
    if (!isVisible() && layout())
        layout()->activate();
    const int width = editor.viewport()->width();
    const LayoutGuard::Verdict verdict = GuardWait::measure(this, tr("Laying out %1...").arg(name), [&] {
        if (read) {
            LayoutGuard::layOut(read->textDocument, width);
            return;
        }
        QTextDocument *text = nullptr;
        Document *document = Document::create(nullptr, &text);
        FileOpener opener(path);
        if (document && text && opener.loadDocument(document))
            LayoutGuard::layOut(text, width);
    });
    switch (verdict) {
    case LayoutGuard::Verdict::Shown:
        return true;
    case LayoutGuard::Verdict::Slow:
        // Only slow: the user may wait for it; the file is never locked away.
        return showMessage(this, MessageIcon::Question, tr("Open"),
                           tr("%1 takes long to show: %2.\nShow it anyway?").arg(name, LayoutGuard::reason(verdict)),
                           MessageButton::Yes | MessageButton::No, MessageButton::No)
            == MessageButton::Yes;
    case LayoutGuard::Verdict::TooLarge:
    case LayoutGuard::Verdict::Failed:
        showMessage(this, MessageIcon::Warning, tr("Error"),
                    tr("%1 cannot be shown: %2.").arg(name, LayoutGuard::reason(verdict)), MessageButton::Ok);
        return false;
    case LayoutGuard::Verdict::Cancelled:
        break;
    }
    return false;
}

bool MainWindow::loadIntoEditor(const QString &path)
{
    // A file is outside content. A large one is read and laid out in a copy of the program first,
    // where a runaway can be stopped; a small one is read here (what it holds is bounded by its
    // size), and laid out there first when its placeholders make it long.
    const bool readFirst = !path.isEmpty() && LayoutGuard::needed(QFileInfo(path).size());
    if (readFirst && !openedFileFits(path, nullptr))
        return false;
    FileOpener opener(path, exampleSource);
    Document *document = readDocument(opener);
    if (document && !path.isEmpty() && !readFirst
        && LayoutGuard::needed(document->textDocument->characterCount()) && !openedFileFits(path, document)) {
        delete document;
        document = nullptr;
    }
    // The example's copy is ours alone and of no use once read, whether or not it could be read.
    if (path.isEmpty() && !opener.path.isEmpty()) {
        QFile::setPermissions(opener.path, QFile::permissions(opener.path) | QFile::WriteOwner);
        QFile::remove(opener.path);
    }
    if (!document)
        return false;
    editor.clearDocument();
    setModified(false);
    editor.setDocumentWrapper(document);
    fromExample = path.isEmpty();
    editor.refreshPlaceholders();
    moveCaretToStart();
    followTextPassages();
    return true;
}

void MainWindow::openFile(const QString &path)
{
    if (path.isEmpty() || !loadIntoEditor(path))
        return;
    setCurrentFile(path);
    setRecentDirectory(path);
}

void MainWindow::openFileChecked(const QString &path)
{
    if (QFile::exists(path)) {
        openFile(path);
        return;
    }
    showMessage(this, MessageIcon::Warning, tr("Error"), tr("File could not be found: %1").arg(path),
                MessageButton::Ok);
    actionHelper.updateRecentFileList(path, false);
    // Every caller has asked about unsaved changes already; a second question would be noise.
    newDocument();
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

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return;
    if (urls.first().toLocalFile().indexOf(QStringLiteral(".vmr"), 0, Qt::CaseInsensitive) < 0)
        return;
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    if (!maybeSave())
        return;
    openFile(data->urls().first().toLocalFile());
    event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QMainWindow::eventFilter(watched, event);
    if (maybeSave())
        openFile(static_cast<QFileOpenEvent *>(event)->file());
    return true;
}

void MainWindow::exampleDoc()
{
    if (!fileNew() || !loadIntoEditor(QString()))
        return;
    // Never saved: the example stays an untitled, modified document.
    modified = true;
    canUndoChanged(true);
}

void MainWindow::moveCaretToStart()
{
    QTextCursor cursor(editor.document());
    cursor.setCharFormat(cursor.charFormat());
    editor.setTextCursor(cursor);
}

void MainWindow::startUp()
{
    setCurrentFile(QString());
    fileNew();
    bool firstRun = false;
    bool openMostRecent = false;
    QStringList recentFiles;
    {
        const QSettings settings;
        firstRun = !settings.contains(QStringLiteral("MainWindow/Pos"))
            && !settings.contains(QStringLiteral("MainWindow/Maximized"));
        openMostRecent = settings.value(QStringLiteral("Defaults/OpenMostRecent"), false).toBool();
        recentFiles = settings.value(QStringLiteral("RecentFileList")).toStringList();
    }
    if (firstRun) {
        exampleDoc();
        return;
    }
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        // The recent-file list and the title need the full path, whatever the shell passed.
        openFileChecked(QFileInfo(arguments.at(1)).absoluteFilePath());
        return;
    }
    if (openMostRecent && !recentFiles.isEmpty())
        openFileChecked(recentFiles.first());
}

// ---- Encrypt and decrypt ----

void MainWindow::fileMenu()
{
    followTextPassages();
}

void MainWindow::followTextPassages()
{
    // The run list is kept in step with every edit, so asking it after each one costs no walk over
    // the text: the keys of both actions always do what the menu shows.
    const int states = editor.nibCursor.textStates();
    actionEncrypt->setEnabled(states & Marked);
    actionDecrypt->setEnabled(states & Encrypted);
}

void MainWindow::fileEncrypt()
{
    KeyStore *keyStore = editor.keyStore();
    if (!keyStore || exampleKeysInUse(keyStore, false))
        return;
    // The example's key set is published with it: the user's passages get a key set of their own.
    if (fromExample || keyStore->publicKey.isEmpty()) {
        SetPassDialog dialog(this, keyStore);
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (fromExample)
            leaveExample(keyStore);
    } else if (!keySetMayEncrypt(false)) {
        return;
    }
    const QSet<int> shownBefore = textPassages(editor.document(), keyStore).placeholders;
    QString reason;
    const bool ok = editor.encryptMarked(&reason);
    if (!ok) {
        // The passage that failed already stands as a placeholder of an item still holding its
        // text. Such passages come back as marked text through the decrypt that needs no password:
        // it never opens the key set, and passes over every placeholder of an encrypted passage
        // (which is why it reports failure when there is one).
        QString ignored;
        (void)editor.nibCursor.decrypt(&ignored, Marked);
        // The undo history fits the text only while it shows the placeholders it showed before;
        // a passage encrypted before the failure changed the text behind the history's back.
        const QSet<int> shownAfter = textPassages(editor.document(), keyStore).placeholders;
        const bool someEncrypted = !(shownAfter - shownBefore).isEmpty();
        if (shownAfter != shownBefore)
            setModified(isWindowModified());
        followTextPassages();
        // The sentence below ends the reason.
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        const QString text = someEncrypted
            ? tr("The marked text could not be encrypted: %1.\nThe passages encrypted before the "
                 "failure are shown as placeholders; the rest of the text is still marked and not "
                 "encrypted.")
            : tr("The marked text could not be encrypted: %1.\nThe text is still marked and not "
                 "encrypted.");
        showMessage(this, MessageIcon::Warning, tr("Error"), text.arg(reason), MessageButton::Ok);
        return;
    }
    setModified(isWindowModified());
    followTextPassages();
}

void MainWindow::fileDecrypt()
{
    KeyStore *keyStore = editor.keyStore();
    // Without a placeholder in the text there is nothing to decrypt, and nothing to say.
    if (!keyStore || !(editor.nibCursor.textStates() & Encrypted))
        return;
    PasswordDialog dialog(this, keyStore);
    if (dialog.exec() != QDialog::Accepted) {
        keyStore->clearPassword();
        return;
    }
    // The password opened the key set: from now on it is the one this file is known by here.
    if (keyStore->keySetConfirmed())
        rememberKeySet(curFile, keyStore->publicKey);
    QString error = QStringLiteral("Unable to decrypt content.");
    const bool wasModified = isWindowModified();
    const bool ok = editor.decrypt(&error, Encrypted);
    // A decrypt the user chose not to wait for says nothing more.
    if (!ok && !error.isEmpty())
        showMessage(this, MessageIcon::Warning, tr("Error"), error, MessageButton::Ok);
    keyStore->clearPassword();
    // A decrypt that changed the text drops the undo history; the edits it held are still unsaved.
    if (isWindowModified() != wasModified)
        setModified(wasModified);
    followTextPassages();
}

// Every edit, undo and redo moves the stack: marked text and placeholders may have come or gone.
// A placeholder deleted keeps its passage in the key store, so undo or redo can show it again,
// and Decrypt comes back with it.
void MainWindow::undoStackMoved()
{
    if (actionEncrypt && actionDecrypt)
        followTextPassages();
}

// ---- Format commands ----

void MainWindow::pushFormat(int property, const QVariant &value, bool reset)
{
    const int steps = editor.undoStack.index();
    editor.pushCommand(CommandCharFormat::changing(&editor, {{property, value}}, reset));
    // Refused over a placeholder, the change left the text as it was: the controls show its format
    // again instead of the click.
    if (editor.undoStack.index() == steps)
        currentCharFormatChanged(editor.currentCharFormat());
}

void MainWindow::formatEncrypt()
{
    // The reset makes the command mark the selection whichever way it was made.
    pushFormat(QTextFormat::BackgroundBrush, markingBrush(actionEncryption->isChecked()), true);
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
    // A larger size typed into the box takes the largest a document holds.
    pushFormat(QTextFormat::FontPointSize, std::min(double(size), double(LayoutBounds::maxFontSize)), false);
    editor.setFocus(Qt::OtherFocusReason);
}

void MainWindow::currentCharFormatChanged(const QTextCharFormat &format)
{
    QTextCharFormat corrected = format;
    editor.selectionCharFormat(corrected);
    const SelectionRange range = editor.selectionRange();
    if (range.anchor == range.position && corrected.hasProperty(EncryptItemIdProperty)) {
        // The caret follows a placeholder, whose marking and font typed text never takes: the
        // controls show what typing would give, or the Encryption action would claim a marking
        // that the typed text does not get.
        corrected = CommandChar::formatAfterPlaceholder(editor.document(), range.position);
        if (!corrected.hasProperty(QTextFormat::FontFamilies))
            corrected.setFont(editor.document()->defaultFont());
    }
    const QFont font = corrected.font();
    fontCombo->setCurrentIndex(fontCombo->findText(QFontInfo(font).family()));
    sizeCombo->setCurrentIndex(sizeCombo->findText(QString::number(font.pointSize())));
    actionEncryption->setChecked(EncryptMark::isEncryptionColour(corrected.background()));
    actionBold->setChecked(font.weight() > QFont::Normal);
    actionItalic->setChecked(font.style() != QFont::StyleNormal);
    actionUnderline->setChecked(font.underline());
}
