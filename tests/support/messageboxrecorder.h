#pragma once

#include "messagebox.h"

#include <QList>

// Records every message box shown while it lives and answers each one without blocking: with the
// next queued answer, otherwise with the box's default button (or its first button).
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    void queueAnswer(int button) { m_answers.append(button); }

    const QList<MessageRequest> &boxes() const { return m_boxes; }
    QStringList titles() const;
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    QList<MessageRequest> m_boxes;
    QList<int> m_answers;
    MessageHandler m_previous;
};
