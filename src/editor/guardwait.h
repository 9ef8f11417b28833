#pragma once

#include "layoutguard.h"

#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

// The window's side of a wait for LayoutGuard: once the wait outlasts a moment, a box over the
// window says what it is doing and offers Cancel, and the window keeps answering meanwhile.
class GuardWait : public LayoutGuard::Waiter
{
public:
    GuardWait(QWidget *window, const QString &label);
    ~GuardWait() override;
    GuardWait(const GuardWait &) = delete;
    GuardWait &operator=(const GuardWait &) = delete;

    bool keepWaiting(int elapsedMs) override;
    void finished() override;

    // Measures `work` (see LayoutGuard::measure) with this wait shown over `window`.
    static LayoutGuard::Verdict measure(QWidget *window, const QString &label, const std::function<void()> &work,
                                        QByteArray *sent = nullptr,
                                        const std::function<void(const QByteArray &)> &arrived = {});

    // The object name of the box, for tests.
    static constexpr const char *boxName = "layoutWait";

private:
    QPointer<QWidget> window;
    QString label;
    QPointer<QProgressDialog> box;
};
