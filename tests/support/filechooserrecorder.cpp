/*
 * Installs a chooser handler for the recorder's lifetime, logging requests and popping queued
 * answers, then reinstates the previous one.
 */
#include "filechooserrecorder.h"

FileChooserRecorder::FileChooserRecorder()
{
    m_previous = setFileChooserHandler([this](const FileChooserRequest &request) {
        m_requests.append(request);
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    });
}

FileChooserRecorder::~FileChooserRecorder()
{
    setFileChooserHandler(std::move(m_previous));
}
