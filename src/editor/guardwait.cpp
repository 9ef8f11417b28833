/*
 * Shows a modal, cancellable busy box over the window when LayoutGuard asks to keep waiting, and
 * runs events for a moment on each ask. The box is deleted when the wait finishes or is destroyed;
 * measure wraps LayoutGuard::measure with such a wait.
 */
#include "guardwait.h"

#include <QApplication>
#include <QProgressDialog>

GuardWait::GuardWait(QWidget *window, const QString &label)
    : window(window)
    , label(label)
{
}

GuardWait::~GuardWait()
{
    // The box goes with the wait even if finished was never called.
    finished();
}

bool GuardWait::keepWaiting(int)
{
    if (!box) {
        // A range of 0 to 0 draws a busy indicator rather than a percentage.
        box = new QProgressDialog(label, QApplication::translate("GuardWait", "Cancel"), 0, 0,
                                  window ? window->window() : nullptr);
        box->setObjectName(QLatin1String(boxName));
        box->setWindowTitle(QApplication::translate("GuardWait", "Velmora"));
        // The window answers while the layout is measured, but takes no edit meanwhile.
        box->setWindowModality(Qt::ApplicationModal);
        box->setMinimumDuration(0);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->show();
    }
    // At most 5 ms of events per ask, so the box repaints and Cancel can be clicked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A box destroyed elsewhere leaves the QPointer null, which ends the wait.
    return box && !box->wasCanceled();
}

void GuardWait::finished()
{
    // Deleting through a null QPointer does nothing, so a second call is harmless.
    delete box.data();
}

LayoutGuard::Verdict GuardWait::measure(QWidget *window, const QString &label, const std::function<void()> &work,
                                        QByteArray *sent, const std::function<void(const QByteArray &)> &arrived)
{
    GuardWait wait(window, label);
    return LayoutGuard::measure(work, &wait, sent, arrived);
}
