#pragma once

// Watches a folder of resources for anything that opens its files while it lives, its FIFO
// included: a reader that opens a FIFO waits for a writer, so the watch lends it one (and an end
// of file at once) rather than letting the test hang; it then counts as a load like any other.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

class LoadWatch
{
public:
    explicit LoadWatch(const QString &folder)
        : notify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , fifo(QFile::encodeName(QDir(folder).filePath(QStringLiteral("fifo"))))
    {
        if (notify >= 0)
            inotify_add_watch(notify, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
        writer = std::thread([this] {
            while (!stop) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fifoOpened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~LoadWatch()
    {
        stop = true;
        writer.join();
        if (notify >= 0)
            ::close(notify);
    }
    LoadWatch(const LoadWatch &) = delete;
    LoadWatch &operator=(const LoadWatch &) = delete;

    // The names of the files opened since the watch began; "fifo opened" for a FIFO whose reader
    // the watch let through.
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = notify >= 0 ? ::read(notify, buffer, sizeof buffer) : -1;
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Listing the folder itself loads nothing.
                if (event->len)
                    names << QString::fromLocal8Bit(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (fifoOpened)
            names << QStringLiteral("fifo opened");
        return names;
    }

    // Makes the folder with what HTML under test names: a FIFO "fifo" and a picture
    // "picture.png"; false when it cannot.
    static bool makeResources(const QString &folder)
    {
        const QDir resources(folder);
        if (!QDir().mkpath(resources.path()))
            return false;
        const QByteArray fifo = QFile::encodeName(resources.filePath(QStringLiteral("fifo")));
        if (!QFile::exists(QString::fromLocal8Bit(fifo)) && ::mkfifo(fifo.constData(), 0600) != 0)
            return false;
        QFile picture(resources.filePath(QStringLiteral("picture.png")));
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        return picture.open(QIODevice::WriteOnly) && pixel.save(&picture, "PNG");
    }

private:
    int notify;
    QByteArray fifo;
    std::atomic<bool> stop {false};
    std::atomic<bool> fifoOpened {false};
    std::thread writer;
};
