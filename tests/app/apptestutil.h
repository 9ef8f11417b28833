#pragma once

// The main window on private settings, driven as a user would: typing, selecting, and answering
// its modal dialogs through queued steps, its boxes and choosers through the recorders.

#include "document.h"
#include "encryptmark.h"
#include "filechooserrecorder.h"
#include "filesaver.h"
#include "keystore.h"
#include "layoutguard.h"
#include "mainwindow.h"
#include "messageboxrecorder.h"
#include "nibedit.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace apptest {

// Empty settings and fresh recorders before each test function: an answer that one road did not
// take must never reach the next. The old recorders go first, each putting back what it replaced.
inline void renewSeams(std::unique_ptr<MessageBoxRecorder> &boxes,
                       std::unique_ptr<FileChooserRecorder> &choosers)
{
    // Content a test means to come in whole is not stopped by the guard's deadline, however slowly
    // a sanitizer build lays it out; a test of the guard itself sets the limits it means.
    LayoutGuard::Limits limits;
    limits.deadlineMs = 120000;
    LayoutGuard::setLimits(limits);
    QSettings().clear();
    boxes.reset();
    choosers.reset();
    boxes = std::make_unique<MessageBoxRecorder>();
    choosers = std::make_unique<FileChooserRecorder>();
}

// A window as the settings make it start, shown.
inline std::unique_ptr<MainWindow> shownWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    return window;
}

// A window on a store that has seen a close before: no example, a new empty document.
inline std::unique_ptr<MainWindow> laterStart()
{
    QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(200, 100));
    return shownWindow();
}

inline void typeText(MainWindow &window, const QString &text)
{
    QTest::keyClicks(&window.editor, text);
}

// A key pressed as an X session sends it: with Ctrl a letter's text is its control character, not
// the letter that QTest would give it (and the editor would type).
inline void pressKey(QWidget *target, const QKeySequence &sequence)
{
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString text;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        text = modifiers.testFlag(Qt::ControlModifier)
            ? QString(QChar(key - Qt::Key_A + 1))
            : QString(QChar(modifiers.testFlag(Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a'));
    }
    QTest::sendKeyEvent(QTest::Click, target, combination.key(), text, modifiers);
}

// Drops data onto the editor at the place of p, as text dragged from another window.
inline void dropOn(NibEdit &editor, int p, const QMimeData *data)
{
    QTextCursor at(editor.document());
    at.setPosition(p);
    const QPoint point = editor.cursorRect(at).center();
    QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
}

inline void select(MainWindow &window, int anchor, int position)
{
    window.editor.setSelection({anchor, position}, true);
}

inline void caret(MainWindow &window, int p)
{
    if (!window.editor.nibCursor.setAnchor(p))
        window.editor.setSelection({p, p}, true);
}

// What one queued answer saw of the dialog it answered.
struct DialogAnswer
{
    bool ran = false;
    QString title;
    QString className;
    QPointer<QTimer> timer; // stop it when no dialog came
};

// Answers the next modal dialog that opens with steps; whatever the steps leave open is rejected,
// so no test can block. The answer is filled in once the dialog has been answered.
inline std::shared_ptr<DialogAnswer> answerDialog(std::function<void(QDialog *)> steps)
{
    auto answer = std::make_shared<DialogAnswer>();
    auto *timer = new QTimer;
    answer->timer = timer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, steps] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        answer->ran = true;
        answer->title = dialog->windowTitle();
        answer->className = QString::fromLatin1(dialog->metaObject()->className());
        QPointer<QDialog> alive(dialog);
        steps(dialog);
        if (alive && alive->isVisible())
            alive->reject();
    });
    timer->start();
    return answer;
}

// The answers one test function queued: answer(steps) queues one, and drop() (in cleanup())
// stops those that no dialog took, so that none reaches the next test function's dialogs.
class PendingAnswers
{
public:
    std::shared_ptr<DialogAnswer> operator()(std::function<void(QDialog *)> steps)
    {
        answers << answerDialog(std::move(steps));
        return answers.last();
    }
    void drop()
    {
        for (const std::shared_ptr<DialogAnswer> &pending : std::as_const(answers))
            delete pending->timer;
        answers.clear();
    }

private:
    QList<std::shared_ptr<DialogAnswer>> answers;
};

template<typename T> T *child(QObject *root, const char *name)
{
    T *found = root->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

inline void press(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    if (auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
        box->button(which)->click();
}

// The save dialog: a name in a folder and, when the password part is shown, a password twice.
inline std::function<void(QDialog *)> saveDialogSteps(const QString &folder, const QString &name,
                                                      const QString &password = QString())
{
    return [=](QDialog *dialog) {
        child<QLineEdit>(dialog, "edFolder")->setText(folder);
        child<QLineEdit>(dialog, "edFileName")->setText(name);
        if (!password.isNull()) {
            child<QLineEdit>(dialog, "edPassword")->setText(password);
            child<QLineEdit>(dialog, "edConfirm")->setText(password);
        }
        press(dialog, QDialogButtonBox::Ok);
    };
}

// The set-password dialog: a password twice.
inline std::function<void(QDialog *)> setPasswordSteps(const QString &password)
{
    return [=](QDialog *dialog) {
        child<QLineEdit>(dialog, "edPassword")->setText(password);
        child<QLineEdit>(dialog, "edConfirm")->setText(password);
        press(dialog, QDialogButtonBox::Ok);
    };
}

// The password dialog of File > Decrypt.
inline std::function<void(QDialog *)> passwordSteps(const QString &password)
{
    return [=](QDialog *dialog) {
        child<QLineEdit>(dialog, "edPassword")->setText(password);
        press(dialog, QDialogButtonBox::Ok);
    };
}

inline std::function<void(QDialog *)> cancelSteps()
{
    return [](QDialog *dialog) { press(dialog, QDialogButtonBox::Cancel); };
}

// One letter per character for its marking: 'Y' marked, '-' not, '|' between paragraphs.
inline QString markings(const QTextDocument *document)
{
    QString result;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            result += QLatin1Char('|');
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QColor colour = fragment.charFormat().background().color();
            const bool marked = fragment.charFormat().background().style() != Qt::NoBrush
                && ((colour.rgb() & 0xffffff) == 0xffe490 || (colour.rgb() & 0xffffff) == 0x808080);
            result += QString(fragment.length(), marked ? QLatin1Char('Y') : QLatin1Char('-'));
        }
    }
    return result;
}

// Writes a document file whose middle part is marked, so that the file holds it encrypted under
// a key set made from password.
inline bool writeDocument(const QString &path, const QString &before, const QString &marked,
                          const QString &after, const QString &password)
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    QTextCursor cursor(document->textDocument);
    cursor.insertText(before, QTextCharFormat());
    QTextCharFormat marking;
    marking.setBackground(QBrush(EncryptMark(true).backgroundColour(false), Qt::SolidPattern));
    cursor.insertText(marked, marking);
    cursor.insertText(after, QTextCharFormat());
    if (!document->keyStore->setPassword(password, false, false))
        return false;
    document->keyStore->finishPasswordChange(true, false);
    FileSaver saver(path);
    return saver.saveDocument(document.get());
}

// Statements on a document file, past the program's own code (a file the program would write
// otherwise, or not at all).
inline bool executeOn(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

// The recent-file entry of the File menu that opens path, or null.
inline QAction *recentEntry(MainWindow &window, const QString &path)
{
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->isVisible() && action->data().toString() == path)
            return action;
    }
    return nullptr;
}

} // namespace apptest
