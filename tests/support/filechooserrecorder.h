#pragma once

#include "filechooser.h"

#include <QList>
#include <QStringList>

// Records every file or folder chooser shown while it lives and answers each one without
// blocking: with the next queued answer, otherwise as cancelled (an empty string).
class FileChooserRecorder
{
public:
    FileChooserRecorder();
    ~FileChooserRecorder();
    FileChooserRecorder(const FileChooserRecorder &) = delete;
    FileChooserRecorder &operator=(const FileChooserRecorder &) = delete;

    void queueAnswer(const QString &path) { m_answers.append(path); }

    const QList<FileChooserRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    QList<FileChooserRequest> m_requests;
    QStringList m_answers;
    FileChooserHandler m_previous;
};
