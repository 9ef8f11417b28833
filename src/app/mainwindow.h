#pragma once

#include "actionhelper.h"
#include "filehandler.h"
#include "nibedit.h"

#include <QMainWindow>
#include <QString>
#include <QTextCharFormat>

#include <functional>

class Document;
class FindDialog;
class KeyStore;
class QAction;
class QComboBox;
class QFontComboBox;
class QUrl;

// The program's one window: the editor as its central widget, the File, Edit, Format and Help
// menus with their tool bars, the window state (title, modified mark, recent files and folder) and
// the document commands.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The modified state is `modified` or the editor being able to undo; both halves reach the Save
    // action and the title's "*" through canSaveChanged(). Clears the undo and redo history.
    void setModified(bool modified);
    // Title, Save As and the recent-file list follow the current file; an empty path is untitled.
    void setCurrentFile(const QString &path);
    // The folder of path becomes the recent directory, stored at once.
    void setRecentDirectory(const QString &path);

    // Asks to save a modified document; false when the caller must not replace or close it.
    bool maybeSave();
    bool saveAs(bool asNew);
    bool saveFile(const QString &path);
    // Opens path, or says it is gone, drops it from the recent files and starts a new document.
    void openFileChecked(const QString &path);
    void openFile(const QString &path);

    QAction *actionBold = nullptr;
    QAction *actionUnderline = nullptr;
    QAction *actionItalic = nullptr;
    QAction *actionEncryption = nullptr;
    QAction *actionPaste = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionSaveAs = nullptr;
    QAction *actionEncrypt = nullptr;
    QAction *actionDecrypt = nullptr;
    QFontComboBox *fontCombo = nullptr;
    QComboBox *sizeCombo = nullptr;
    QString curFile;
    NibEdit editor;
    FindDialog *findDialog = nullptr; // a child of the window, made on first use
    ActionHelper actionHelper;
    QString recentDirectory;
    bool modified = false;
    // The file Help > Example Document reads a copy of; replaceable so that a test can offer a
    // damaged one.
    QString exampleSource = FileHandler::exampleResource();
    // Hands an address to the desktop's web browser, true when one took it; replaceable so that a
    // test can offer no browser.
    std::function<bool(const QUrl &)> openInBrowser;

signals:
    void canSaveChanged(bool canSave);

public slots:
    bool fileNew();
    void fileOpen();
    bool fileSave();
    void fileMenu();
    void fileEncrypt();
    void fileDecrypt();
    bool fileSaveAs();
    void editFind();
    void editReplace();
    void insertImage();
    void formatFont();
    void formatEncrypt();
    void formatBold();
    void formatItalic();
    void formatUnderline();
    void formatFamily(const QString &family);
    void formatSize(const QString &pointSize);
    void clipboardDataChanged();
    void currentCharFormatChanged(const QTextCharFormat &format);
    void canUndoChanged(bool canUndo);
    void undoStackMoved();
    void openRecentFile();
    void exampleDoc();
    void checkUpdates();
    void about();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildFormatMenu();
    void buildHelpMenu();
    void restoreWindowState();
    void startUp();
    // Replaces the editor's document by one read from path (empty: a copy of the example document,
    // removed again once read); false when it could not be read, and then nothing changed.
    bool loadIntoEditor(const QString &path);
    // Whether the file (or the document already read from it) lays out in good time at the
    // editor's width, measured in a copy of the program; asks or says so when not.
    bool openedFileFits(const QString &path, Document *read);
    void moveCaretToStart();
    // Makes the find dialog once, or switches its mode and brings it to the front.
    void showFindDialog(bool replace);
    // A format command over the selection: the current format with one property set.
    void pushFormat(int property, const QVariant &value, bool reset);
    // Encrypt is enabled exactly while the text holds marked text, Decrypt while it shows a
    // placeholder of an encrypted passage.
    void followTextPassages();
    // File > New without the save question, for callers that have asked it already.
    bool newDocument();
    // A new Document read through the handler, or null when it could not be read (the handler
    // has said why).
    Document *readDocument(FileHandler &handler);

    // The example's key set is published with it: true, after saying why nothing can be saved
    // (saving) or encrypted now, while the text still shows passages encrypted under it.
    bool exampleKeysInUse(KeyStore *keyStore, bool saving);
    // The document has a key set of the user's own instead of the example's.
    void leaveExample(KeyStore *keyStore);
    // Whether marked text may be encrypted under the document's public key now: a key set other
    // than the one remembered for this file is used only once the document's password opens it.
    // A save that may not go on says so.
    bool keySetMayEncrypt(bool saving);
    // Remembers the key set for the file (KeySetMemory); settings that cannot keep it are told
    // once a session, since they fail every document alike.
    void rememberKeySet(const QString &path, const QString &publicKey);

    // The document came from the example, whose text prints the password of its key set: nothing
    // may be encrypted or saved under that key set.
    bool fromExample = false;
    // The user has been told that this computer cannot remember key sets.
    bool keySetMemoryFailureTold = false;
};
