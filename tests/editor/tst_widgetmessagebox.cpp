/*
 * Checks where the widget message box stands and which icon its window carries. For each row, show
 * asks for a box through showMessage. A zero-delay timer catches the box once it runs modally,
 * records its parent widget and its window's icon key, and clicks OK so that showMessage returns.
 * The test compares the recorded parent with the dialog it passed, or with the main window when it
 * passed none, or with nothing when no window exists. initTestCase must run first so that
 * showMessage reaches the widget boxes at all.
 */
#include "messagebox.h"
#include "widgetmessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

// The real boxes: where they stand and which icon their window carries.
class TestWidgetMessageBox : public QObject
{
    Q_OBJECT

    struct Seen
    {
        // Stays false when no QMessageBox was the active modal widget as the timer fired; the test
        // then fails on it instead of reading an empty parent.
        bool shown = false;
        // The box's parent as the box was running, compared by pointer with the widget the row
        // expects.
        QWidget *parent = nullptr;
        qint64 icon = 0; // the cache key of the icon the box's own window carries
    };

    // Shows a box asked for with `asked` as parent and answers it with OK once it runs.
    static Seen show(QWidget *asked, int *answer)
    {
        // The lambda below captures this by reference. That holds because the timer can only fire
        // inside showMessage's modal loop, before show returns.
        Seen seen;
        // Zero delay: the callback runs from the first pass of the event loop that the modal box
        // starts, so the box already exists and is the active modal widget.
        QTimer::singleShot(0, [&seen] {
            // A null result, when the active modal widget is missing or is not a QMessageBox,
            // leaves seen unchanged with shown false.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.shown = true;
            seen.parent = box->parentWidget();
            // A box without a native window yet has no handle, and its icon key is recorded as 0.
            seen.icon = box->windowHandle() ? box->windowHandle()->icon().cacheKey() : 0;
            // Clicking OK ends the box's modal loop so that showMessage below returns with OK;
            // without it the test would block on the box.
            box->button(QMessageBox::Ok)->click();
        });
        *answer = showMessage(asked, MessageIcon::Warning, QStringLiteral("Error"), QStringLiteral("Text"),
                              MessageButton::Ok);
        // Returned by value once the lambda has run, so the caller holds a copy of what it saw.
        return seen;
    }

private slots:
    // Runs once before every row, so that every showMessage of this test goes to the widget boxes.
    void initTestCase() { installWidgetMessageBox(); }

    void boxStandsOverTheWindowThatAsked_data()
    {
        // What exists when the box is asked for: "dialog" passes the dialog as parent, "active"
        // shows and activates the main window, "hidden" builds the window without showing it,
        // "none" builds nothing.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected"); // "window", "dialog" or "" for no parent
        // A parent passed explicitly is kept as the box's parent.
        QTest::newRow("a parent given") << "dialog"
                                        << "dialog";
        // With no parent passed, the box stands over the active main window.
        QTest::newRow("no parent, the window active") << "active"
                                                      << "window";
        // The window exists but was never shown, so nothing is active; the box is still expected
        // to stand over it.
        QTest::newRow("no parent, the window not shown yet (start-up)") << "hidden"
                                                                        << "window";
        // Nothing exists to stand over, so the box has no parent.
        QTest::newRow("no parent and no window") << "none"
                                                 << "";
    }

    void boxStandsOverTheWindowThatAsked()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        // Owns the main window for the row; the window is destroyed when the test function
        // returns.
        std::unique_ptr<QMainWindow> window;
        // The dialog is a child of the window and is deleted with it, so a QPointer is used and
        // reads null afterwards.
        QPointer<QDialog> dialog;
        // Every situation except "none" builds the window with an icon of its own and a hidden
        // dialog inside it.
        if (situation != QLatin1String("none")) {
            window = std::make_unique<QMainWindow>();
            // A 32 by 32 dark green picture gives the window an icon whose cache key the box's
            // window is compared with.
            QPixmap picture(32, 32);
            picture.fill(Qt::darkGreen);
            window->setWindowIcon(QIcon(picture));
            // Parented to the window, so the window's destruction deletes it.
            dialog = new QDialog(window.get());
        }
        if (situation == QLatin1String("active")) {
            // Show, activate and wait, so that QApplication::activeWindow returns the window
            // before the box is asked for.
            window->show();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        // Makes sure no window was left active by an earlier row. Otherwise the rows that expect
        // no active window would test something else.
        QVERIFY(situation == QLatin1String("active") || !QApplication::activeWindow());

        int answer = 0;
        // Only the "dialog" row passes a parent; every other row passes nullptr, so the box must
        // find its own parent.
        const Seen seen = show(situation == QLatin1String("dialog") ? dialog.data() : nullptr, &answer);
        QVERIFY(seen.shown);
        // The answer is the button the timer clicked.
        QCOMPARE(answer, int(MessageButton::Ok));
        // Turns the expected string into the widget. An empty string maps to nullptr.
        QWidget *parent = expected == QLatin1String("window") ? window.get()
            : expected == QLatin1String("dialog")             ? static_cast<QWidget *>(dialog.data())
                                                              : nullptr;
        // A pointer comparison with the exact widget that was recorded when the box ran.
        QCOMPARE(seen.parent, parent);
        // The box's window shows the program's icon wherever it has a window to stand over.
        if (window)
            QCOMPARE(seen.icon, window->windowIcon().cacheKey());
    }
};

// Creates the application object the widgets need and runs each private slot, with the data rows
// of the data functions.
QTEST_MAIN(TestWidgetMessageBox)
#include "tst_widgetmessagebox.moc"
