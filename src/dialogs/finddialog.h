#pragma once

#include <QDialog>

class NibEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// The modeless Find / Find and Replace dialog. The main window makes one and reuses it for both
// menu entries. It searches through the editor and replaces through undo commands, one undo step
// per replacement; it never touches the document itself.
class FindDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window: the dialog's place is stored relative to it.
    FindDialog(NibEdit *editor, bool replace, QWidget *parent);

    // Takes the editor's selection (up to its first paragraph break) as the find text and shows
    // or hides the replace widgets.
    void setMode(bool replace);

    // Where the next search starts; -1: at the editor's selection, wrapping once.
    static int searchFrom;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void find();
    void saveAndClose();
    void replace();
    void replaceAll();
    void textEdited(const QString &text);

private:
    void findNext();
    void updateButtons();

    NibEdit *editor;
    QLabel *replaceLabel;
    QLineEdit *findEdit;
    QLineEdit *replaceEdit;
    QPushButton *findButton;
    QPushButton *replaceButton;
    QPushButton *replaceAllButton;
    QPushButton *closeButton;
    QCheckBox *matchCase;
    QCheckBox *searchBackward;
    bool replaceMode = true;
    bool found = false;
};
