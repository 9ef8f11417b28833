/*
 * Finds menu entries by their texts and triggers them as a user would, then checks the dialogs
 * against the editor: one find dialog reused and retitled between Find and Find And Replace,
 * replacements landing on the editor's undo stack, and a font dialog run modally and answered from
 * a zero-delay timer. init clears the settings and the message box recorder before each test, and
 * windowWithText seeds a stored position before each window is built.
 */
#include "finddialog.h"
#include "fontdialog.h"
#include "mainwindow.h"
#include "messageboxrecorder.h"
#include "settingsstore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Texts must match exactly, mnemonic ampersands included; the first match wins, nullptr when none
// does.
QAction *entry(MainWindow &window, const QString &menu, const QString &text)
{
    for (QAction *item : window.menuBar()->actions()) {
        if (!item->menu() || item->text() != menu)
            continue;
        for (QAction *action : item->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

} // namespace

// The Edit menu's find entries and Format > Font... open the dialogs on the window's editor.
class TestWindowDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;

    // A window on a store that has seen a close before: a new empty document, shown, holding text.
    static std::unique_ptr<MainWindow> windowWithText(const QString &text)
    {
        // Position 200,100 is written before the window is built, so construction can read it.
        QSettings().setValue(QStringLiteral("MainWindow/Pos"), QPoint(200, 100));
        auto window = std::make_unique<MainWindow>();
        window->show();
        // A window never exposed gives nullptr, which each test checks with QVERIFY before use.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        QTest::keyClicks(&window->editor, text);
        return window;
    }

private slots:
    void initTestCase()
    {
        configureSettingsStore(QDir::tempPath());
        boxes = std::make_unique<MessageBoxRecorder>();
    }

    void init()
    {
        QSettings().clear();
        boxes->clear();
    }

    void findThenReplaceShowOneDialogSwitched()
    {
        auto window = windowWithText(QStringLiteral("one two one"));
        QVERIFY(window);
        QVERIFY(!window->findDialog);
        // Characters 4 to 7 of "one two one" are two.
        window->editor.setSelection({4, 7}, true);
        entry(*window, QStringLiteral("&Edit"), QStringLiteral("&Find"))->trigger();
        QPointer<FindDialog> dialog = window->findDialog;
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), window.get());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Find"));
        // The selection became the find text.
        QCOMPARE(dialog->findChildren<QLineEdit *>().value(0)->text(), QStringLiteral("two"));

        // Hidden, not closed, so the next entry must show the very same object again.
        dialog->hide();
        entry(*window, QStringLiteral("&Edit"), QStringLiteral("Find And &Replace"))->trigger();
        QCOMPARE(window->findDialog, dialog.data());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Find and Replace"));

        entry(*window, QStringLiteral("&Edit"), QStringLiteral("&Find"))->trigger();
        QCOMPARE(window->findDialog, dialog.data());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Find"));

        // It goes with the window, also while it is shown.
        window.reset();
        QVERIFY(!dialog);
    }

    void findDialogReplacesThroughTheEditorsUndoStack()
    {
        auto window = windowWithText(QStringLiteral("a a"));
        QVERIFY(window);
        const int typed = window->editor.undoStack.count();
        window->editor.setSelection({0, 1}, true);
        window->editReplace();
        FindDialog *dialog = window->findDialog;
        // The second line edit takes the replacement; "a a" becomes "aa aa".
        QTest::keyClicks(dialog->findChildren<QLineEdit *>().value(1), QStringLiteral("aa"));
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Replace &All"))
                button->click();
        }
        QCOMPARE(window->editor.toPlainText(), QStringLiteral("aa aa"));
        // Two entries more than typing left, one for each replaced a.
        QCOMPARE(window->editor.undoStack.count(), typed + 2);
        QVERIFY(window->isWindowModified());
    }

    void formatFontRunsTheDialogModally_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK applies") << true;
        QTest::newRow("Cancel changes nothing") << false;
    }

    void formatFontRunsTheDialogModally()
    {
        QFETCH(bool, ok);
        auto window = windowWithText(QStringLiteral("some text"));
        QVERIFY(window);
        const int typed = window->editor.undoStack.count();
        window->editor.setSelection({0, 4}, true);
        bool seen = false;
        // The zero-delay timer fires inside the modal loop the Font entry starts, where the dialog
        // is the active modal widget; seen shows it actually ran.
        QTimer::singleShot(0, [&seen, ok] {
            auto *dialog = qobject_cast<FontDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            dialog->findChild<QCheckBox *>(QStringLiteral("chkBold"))->setChecked(true);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        entry(*window, QStringLiteral("F&ormat"), QStringLiteral("&Font..."))->trigger();
        QVERIFY(seen);
        // OK adds one undo entry and bolds the selection; Cancel adds none.
        QCOMPARE(window->editor.undoStack.count(), typed + (ok ? 1 : 0));
        QTextCursor c(window->editor.document());
        // Position 1 lies inside the selected word some.
        c.setPosition(1);
        QCOMPARE(c.charFormat().fontWeight() == QFont::Bold, ok);
        // One modal run: the dialog is gone afterwards.
        QVERIFY(window->findChildren<FontDialog *>().isEmpty());
        QVERIFY(boxes->boxes().isEmpty());
    }
};

QTEST_MAIN(TestWindowDialogs)
#include "tst_windowdialogs.moc"
