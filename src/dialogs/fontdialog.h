#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

class NibEdit;
class QListWidgetItem;
class Ui_FontDialog;

// Format > Font...: family, size, bold, italic, underline and the mark for encryption of the
// editor's selection (or of the text typed next), applied on OK as one undo step. "Set As Default
// Font" stores the chosen values for new documents at once.
class FontDialog : public QDialog
{
    Q_OBJECT

public:
    FontDialog(NibEdit *editor, QWidget *parent);
    ~FontDialog() override;

public slots:
    void accept() override;

private slots:
    void fontChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void sizeChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void boldChanged(int state);
    void italicChanged(int state);
    void underlineChanged(int state);
    void encryptionChanged(int state);
    void setDefault();

private:
    void showFont();
    void showMark();

    Ui_FontDialog *ui;
    NibEdit *editor;
    QFont font;
    QString origFamily;
    int origSize;
    bool origBold;
    bool origItalic;
    bool origUnderline;
    bool origEncryption;
    QString family;
    int size;
    bool bold;
    bool italic;
    bool underline;
    bool encryption;
    QString previewTemplate;
};
