/*
 * Builds the Find / Find and Replace dialog and runs searches through the editor. Each search
 * hands the shared static searchFrom to NibEdit::findText, and found records whether the last
 * search matched; found enables Replace and Replace All. find() resets searchFrom to -1 before
 * searching, while replaceAll() sets it itself and moves it past each match. The dialog's position
 * is stored relative to its parent window.
 */
#include "finddialog.h"

#include "commandedit.h"
#include "messagebox.h"
#include "nibedit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

int FindDialog::searchFrom = -1;

FindDialog::FindDialog(NibEdit *editor, bool replace, QWidget *parent)
    : QDialog(parent)
    , editor(editor)
{
    setWindowTitle(tr("Find and Replace"));

    auto *findLabel = new QLabel(tr("Find text:"), this);
    findEdit = new QLineEdit(this);
    findLabel->setBuddy(findEdit);
    replaceLabel = new QLabel(tr("Replace with:"), this);
    replaceEdit = new QLineEdit(this);
    replaceLabel->setBuddy(replaceEdit);
    matchCase = new QCheckBox(tr("Match Case"), this);
    searchBackward = new QCheckBox(tr("Search Backward"), this);

    auto *buttons = new QDialogButtonBox(this);
    replaceButton = buttons->addButton(tr("&Replace"), QDialogButtonBox::ActionRole);
    replaceAllButton = buttons->addButton(tr("Replace &All"), QDialogButtonBox::ActionRole);
    findButton = buttons->addButton(tr("&Find"), QDialogButtonBox::ActionRole);
    closeButton = buttons->addButton(QDialogButtonBox::Close);

    auto *grid = new QGridLayout;
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(findEdit, 0, 1);
    grid->addWidget(replaceLabel, 1, 0);
    grid->addWidget(replaceEdit, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(matchCase);
    layout->addWidget(searchBackward);
    layout->addWidget(buttons);

    connect(findEdit, &QLineEdit::textEdited, this, &FindDialog::textEdited);
    connect(replaceEdit, &QLineEdit::textEdited, this, &FindDialog::textEdited);
    connect(findButton, &QPushButton::clicked, this, &FindDialog::find);
    connect(replaceButton, &QPushButton::clicked, this, &FindDialog::replace);
    connect(replaceAllButton, &QPushButton::clicked, this, &FindDialog::replaceAll);
    connect(closeButton, &QPushButton::clicked, this, &FindDialog::saveAndClose);
    findButton->setDefault(true);

    // replaceMode starts true, so a dialog made for Find alone hides the replace widgets here,
    // while one made for Find and Replace keeps them and the title set above.
    setMode(replace);
}

void FindDialog::setMode(bool replace)
{
    QString selected;
    editor->selectionRange(nullptr, &selected);
    if (!selected.isEmpty()) {
        // Without a paragraph separator indexOf gives -1, and left(-1) returns the whole
        // selection; otherwise only the text before the first break is taken.
        findEdit->setText(selected.left(selected.indexOf(QChar::ParagraphSeparator)));
        // A selection counts as a match, so Replace can act on it at once.
        found = true;
    }
    if (replace != replaceMode) {
        setWindowTitle(replace ? tr("Find and Replace") : tr("Find"));
        replaceLabel->setVisible(replace);
        replaceEdit->setVisible(replace);
        replaceButton->setVisible(replace);
        replaceAllButton->setVisible(replace);
        replaceMode = replace;
    }
    updateButtons();
}

// The main window's position, to which the dialog's place is relative.
static QPoint windowPosition(const QWidget *dialog)
{
    return dialog->parentWidget() ? dialog->parentWidget()->pos() : QPoint();
}

void FindDialog::showEvent(QShowEvent *event)
{
    QSettings settings;
    const QPoint offset = settings.value(QStringLiteral("FindDialog/Pos"), QPoint(200, 200)).toPoint();
    move(windowPosition(this) + offset);
    QSize size = settings.value(QStringLiteral("FindDialog/Size"), QSize(0, 0)).toSize();
    // With no stored size (the 0x0 default), the size comes from the children: twice their width
    // when the replace row is hidden, and 10 pixels taller.
    if (size.width() < 1 || size.height() < 1) {
        const QRect children = childrenRect();
        size = QSize(children.width() * (replaceMode ? 1 : 2), children.height() + 10);
    }
    resize(size);
    QDialog::showEvent(event);
    // Selected, so typing replaces the previous find text.
    findEdit->setFocus(Qt::OtherFocusReason);
    findEdit->selectAll();
}

void FindDialog::find()
{
    // -1 makes findText start at the editor's selection rather than where a Replace All stopped.
    searchFrom = -1;
    findNext();
    updateButtons();
}

void FindDialog::saveAndClose()
{
    QSettings settings;
    settings.setValue(QStringLiteral("FindDialog/Pos"), pos() - windowPosition(this));
    settings.setValue(QStringLiteral("FindDialog/Size"), size());
    // Cleared so that, after reopening, Replace stays disabled until a new match or a selection.
    found = false;
    reject();
}

void FindDialog::replace()
{
    // A match on a placeholder's '*' can hold the whole placeholder; replacing it would delete
    // the passage without the question that Cut asks.
    if (editor->nibCursor.selectionHasEncrypted()) {
        showMessage(this, MessageIcon::Information, tr("Information"),
                    tr("It is not possible to replace text while it is encrypted."), MessageButton::Ok);
        return;
    }
    editor->pushCommand(new CommandEdit(editor, CommandEdit::Replace, replaceEdit->text()));
    // Searches again from the replaced text, moving on to the next match and updating the buttons.
    find();
}

void FindDialog::replaceAll()
{
    // Backwards the pass runs from the end of the document towards its start.
    const bool backward = searchBackward->isChecked();
    searchFrom = backward ? editor->document()->characterCount() : 0;
    // What is left to search, which every step must shrink: the pass always ends, whatever a
    // replacement did to the text.
    const auto leftToSearch = [this, backward] {
        return backward ? searchFrom : editor->document()->characterCount() - searchFrom;
    };
    // Each turn records searchFrom and what is left, searches, then moves searchFrom in one of
    // three ways.
    for (;;) {
        const int from = searchFrom;
        const int left = leftToSearch();
        findNext();
        if (!found)
            break;
        const SelectionRange match = editor->selectionRange();
        const int start = std::min(match.anchor, match.position);
        const int end = std::max(match.anchor, match.position);
        if (backward && end > from) {
            // The match reaches into text that a replacement inserted: that is never searched.
            searchFrom = start;
        } else if (editor->nibCursor.selectionHasEncrypted()) {
            // An encrypted passage is never replaced: the pass goes on behind the match.
            searchFrom = backward ? start : end;
        } else {
            editor->pushCommand(new CommandEdit(editor, CommandEdit::Replace, replaceEdit->text()));
            // Behind the inserted text; never back before the match.
            searchFrom = backward ? start : std::max(start, editor->textCursor().position());
        }
        // For example, going forward in 100 characters from 40 leaves 60; replacing "ab" at 50
        // with "xyz" gives 101 characters and a cursor at 53, so 48 is left and the pass goes on.
        // A step that leaves as much or more ends the pass.
        if (leftToSearch() >= left) {
            found = false;
            break;
        }
    }
    updateButtons();
}

void FindDialog::textEdited(const QString &)
{
    updateButtons();
}

void FindDialog::findNext()
{
    QTextDocument::FindFlags flags;
    if (searchBackward->isChecked())
        flags |= QTextDocument::FindBackward;
    if (matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // The returned match state is what updateButtons() and replaceAll() read.
    found = editor->findText(findEdit->text(), flags, searchFrom);
}

void FindDialog::updateButtons()
{
    // Find needs non-empty find text; the replace buttons follow only found, so the replacement
    // text may be empty.
    findButton->setEnabled(!findEdit->text().isEmpty());
    if (replaceMode) {
        replaceButton->setEnabled(found);
        replaceAllButton->setEnabled(found);
    }
}
