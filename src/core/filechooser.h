#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every file and folder chooser of the program goes through these functions, so that the widget
// layer can put up a real QFileDialog and tests can record the request and answer it without
// blocking. An empty result means the user cancelled.
enum class FileChooserKind { Directory, OpenFile };

struct FileChooserRequest
{
    QWidget *parent = nullptr;
    FileChooserKind kind = FileChooserKind::Directory;
    QString caption;
    QString dir;
    QString filter; // OpenFile only
};

using FileChooserHandler = std::function<QString(const FileChooserRequest &)>;

// A folder, as QFileDialog::getExistingDirectory with ShowDirsOnly would give it.
QString chooseDirectory(QWidget *parent, const QString &caption, const QString &dir);
// An existing file to open, as QFileDialog::getOpenFileName would give it.
QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);

// Installs the handler that shows choosers and returns the one it replaces. Without a handler a
// chooser is written to standard error and answered as cancelled.
FileChooserHandler setFileChooserHandler(FileChooserHandler handler);
