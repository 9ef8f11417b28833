/*
 * Installs a message handler for the recorder's lifetime that logs each box and answers it,
 * handing the previous handler back on destruction.
 */
#include "messageboxrecorder.h"

#include <QStringList>

MessageBoxRecorder::MessageBoxRecorder()
{
    m_previous = setMessageHandler([this](const MessageRequest &request) {
        m_boxes.append(request);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        if (request.defaultButton != MessageButton::NoButton)
            return request.defaultButton;
        // With no default button, the lowest set bit of the buttons mask answers; for example,
        // buttons 0x6 returns 2, and an empty mask falls through to NoButton.
        for (int bit = 0; bit < 31; ++bit) {
            if (request.buttons & (1 << bit))
                return 1 << bit;
        }
        return int(MessageButton::NoButton);
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageHandler(std::move(m_previous));
}

QStringList MessageBoxRecorder::titles() const
{
    QStringList result;
    for (const MessageRequest &box : m_boxes)
        result << box.title;
    return result;
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList result;
    for (const MessageRequest &box : m_boxes)
        result << box.text;
    return result;
}
