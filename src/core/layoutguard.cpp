#include "layoutguard.h"

#include "pagedlayout.h"

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

bool childProcess = false;
int copies = 0;
int sendTo = -1; // inside the copy: the pipe to the window, when it reads one

LayoutGuard::Limits &currentLimits()
{
    static LayoutGuard::Limits limits;
    return limits;
}

// Reads /proc/<pid>/<name> into `text` (of `size` bytes, NUL-terminated); false when it cannot.
template<size_t size>
bool readProcFile(pid_t pid, const char *name, char (&text)[size])
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = ::read(fd, text, size - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    return true;
}

// Field `field` (0: size, 1: resident) of /proc/<pid>/statm, in bytes; -1 when it cannot be read.
qint64 statmBytes(pid_t pid, int field)
{
    char text[128];
    if (!readProcFile(pid, "statm", text))
        return -1;
    const char *at = text;
    char *end = nullptr;
    long long pages = -1;
    for (int i = 0; i <= field; ++i) {
        pages = std::strtoll(at, &end, 10);
        if (end == at)
            return -1;
        at = end;
    }
    return qint64(pages) * qint64(::sysconf(_SC_PAGESIZE));
}

// Every file the copy inherited goes before it works (but the pipe back to the window): the
// display's and the session bus's connections, the documents the window has open. A request the
// copy sent on the window's display connection would put it out of step for good.
void closeInheritedFiles(int keep)
{
#ifdef SYS_close_range
    const bool closed = keep < 0 ? ::syscall(SYS_close_range, 3U, ~0U, 0U) == 0
                                 : (keep == 3 || ::syscall(SYS_close_range, 3U, unsigned(keep) - 1, 0U) == 0)
            && ::syscall(SYS_close_range, unsigned(keep) + 1, ~0U, 0U) == 0;
    if (closed)
        return;
#endif
    // Kernels before 5.9: the files are listed first, as closing them while reading the folder
    // would close the folder's own.
    int fds[4096];
    int count = 0;
    if (DIR *folder = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(folder);
        while (const dirent *entry = ::readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != own && fd != keep && count < int(std::size(fds)))
                fds[count++] = fd;
        }
        ::closedir(folder);
    }
    for (int i = 0; i < count; ++i)
        ::close(fds[i]);
}

[[noreturn]] void runChild(const std::function<void()> &work, qint64 memoryBytes, int pipeOut, pid_t window)
{
    childProcess = true;
    sendTo = pipeOut;
    // The copy holds whatever the window holds, decrypted passages and a password among them:
    // it leaves no core dump, nothing can attach to it, and it goes when the window goes.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != window)
        ::_exit(1); // the window went before the copy could ask to go with it
    // A fault ends the copy, nothing more: the window's handlers (a crash report, a debugger)
    // are the window's.
    for (const int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        ::signal(fault, SIG_DFL);
    closeInheritedFiles(pipeOut);
#ifndef VELMORA_ADDRESS_SANITIZER
    // The window measures the copy's memory as it grows; the limit stops a burst between two
    // looks. (The address sanitizer reserves terabytes of address space up front.)
    const qint64 size = statmBytes(::getpid(), 0);
    if (size > 0) {
        const rlim_t most = rlim_t(size + 2 * memoryBytes);
        const rlimit limit {most, most};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#else
    Q_UNUSED(memoryBytes);
#endif
    work();
    // No destructor, no handler at exit: this copy's state is the window's, and must not act.
    ::_exit(0);
}

using Clock = std::chrono::steady_clock;

// How many copies one measure makes at most, when copies are found stuck.
constexpr int copyAttempts = 3;

// The copy's state letter and the processor time it has used (in clock ticks), from
// /proc/<pid>/stat; false when it cannot be read.
bool lookAt(pid_t pid, char &state, qint64 &ticks)
{
    char text[1024];
    if (!readProcFile(pid, "stat", text))
        return false;
    // The name in parentheses may hold anything: the fields follow its last ')'.
    const char *at = std::strrchr(text, ')');
    if (!at || at[1] != ' ' || !at[2])
        return false;
    state = at[2];
    at += 3;
    // utime and stime: the 12th and 13th fields after the state.
    qint64 used = 0;
    for (int field = 1; field <= 13; ++field) {
        char *end = nullptr;
        const long long value = std::strtoll(at, &end, 10);
        if (end == at)
            return false;
        if (field >= 12)
            used += value;
        at = end;
    }
    ticks = used;
    return true;
}

// Makes one copy that runs `work` and watches it to its end. `stuck`: the copy sat asleep without
// using the processor for `stallMs`, with nothing to hand back: it waits for what will never come.
LayoutGuard::Verdict watchCopy(const std::function<void()> &work, const LayoutGuard::Limits &limits,
                               LayoutGuard::Waiter *waiter, Clock::time_point waitStart, QByteArray *sent,
                               const std::function<void(const QByteArray &)> &arrived, bool &stuck)
{
    using Verdict = LayoutGuard::Verdict;
    stuck = false;
    int pipeFds[2] = {-1, -1};
    if (sent && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Verdict::Failed;
    const pid_t window = ::getpid();
    const qint64 ownSize = statmBytes(window, 1);
    ++copies;
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (const int fd : pipeFds) {
            if (fd >= 0)
                ::close(fd);
        }
        return Verdict::Failed;
    }
    if (pid == 0)
        runChild(work, limits.memoryBytes, pipeFds[1], window);

    int pipeIn = pipeFds[0];
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
        ::fcntl(pipeIn, F_SETFL, O_NONBLOCK);
        // A large piece at a time: the copy waits while the pipe is full.
        ::fcntl(pipeIn, F_SETPIPE_SZ, 1 << 20);
    }
    bool gotBytes = false;
    const auto drain = [&] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = pipeIn >= 0 ? ::read(pipeIn, buffer, sizeof buffer) : 0;
            if (got > 0) {
                sent->append(buffer, got);
                gotBytes = true;
                continue;
            }
            if (got == 0 && pipeIn >= 0) {
                ::close(pipeIn);
                pipeIn = -1;
                // The copy has said all it has to say; the window can work on it meanwhile.
                if (arrived)
                    arrived(*sent);
            }
            return;
        }
    };
    const Clock::time_point start = Clock::now();
    const auto since = [](Clock::time_point from) {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    };
    qint64 grown = 0;
    const auto stop = [&](Verdict verdict) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        if (pipeIn >= 0)
            ::close(pipeIn);
        if (sent)
            sent->clear();
        return verdict;
    };
    qint64 lastTicks = -1;
    int lastProgress = 0;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return stop(Verdict::Failed);
        const int elapsed = since(start);
        const qint64 resident = statmBytes(pid, 1);
        if (resident > 0 && ownSize > 0)
            grown = std::max(grown, resident - ownSize);
        if (grown > limits.memoryBytes || (sent && sent->size() > limits.memoryBytes))
            return stop(Verdict::TooLarge);
        if (elapsed >= limits.deadlineMs)
            return stop(Verdict::Slow);
        // A copy at work runs, or waits for the window to take what it hands back.
        char state = 'R';
        qint64 ticks = 0;
        if (!lookAt(pid, state, ticks) || (state != 'S' && state != 'T' && state != 't') || ticks != lastTicks
            || gotBytes) {
            lastTicks = ticks;
            lastProgress = elapsed;
            gotBytes = false;
        } else if (elapsed - lastProgress >= limits.stallMs) {
            stuck = true;
            return stop(Verdict::Failed);
        }
        const int waited = since(waitStart);
        if (waiter && waited >= limits.momentMs && !waiter->keepWaiting(waited))
            return stop(Verdict::Cancelled);
        // Short looks at first: most copies end within a few milliseconds. What the copy hands
        // back wakes the window at once.
        const int wait = elapsed < 50 ? 1 : 5;
        if (pipeIn >= 0) {
            pollfd readable {pipeIn, POLLIN, 0};
            if (::poll(&readable, 1, wait) > 0)
                drain();
        } else {
            ::usleep(useconds_t(wait) * 1000);
        }
    }
    if (pipeIn >= 0) {
        // The copy has ended: what it wrote is all in the pipe.
        drain();
        if (pipeIn >= 0)
            ::close(pipeIn);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Verdict::Shown;
    if (sent)
        sent->clear();
    // Without memory left the toolkit aborts: a copy that ended so while its memory neared the cap
    // ran out of it.
    if (WIFSIGNALED(status) && grown > limits.memoryBytes / 2)
        return Verdict::TooLarge;
    return Verdict::Failed;
}

} // namespace

bool LayoutGuard::needed(qint64 characters)
{
    return characters >= currentLimits().smallContent;
}

bool LayoutGuard::inChild()
{
    return childProcess;
}

int LayoutGuard::copiesMade()
{
    return copies;
}

LayoutGuard::Limits LayoutGuard::limits()
{
    return currentLimits();
}

LayoutGuard::Limits LayoutGuard::setLimits(const Limits &limits)
{
    const Limits previous = currentLimits();
    currentLimits() = limits;
    return previous;
}

void LayoutGuard::send(const QByteArray &bytes)
{
    if (!childProcess || sendTo < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(sendTo, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += wrote;
    }
    ::close(sendTo);
    sendTo = -1;
}

LayoutGuard::Verdict LayoutGuard::measure(const std::function<void()> &work, Waiter *waiter, QByteArray *sent,
                                          const std::function<void(const QByteArray &)> &arrived)
{
    if (sent)
        sent->clear();
    if (childProcess) {
        work();
        return Verdict::Shown;
    }
    const Limits limits = currentLimits();
    const Clock::time_point waitStart = Clock::now();
    // A copy made while another thread held a lock (the toolkit's, the crypto library's) waits
    // for it for ever: that thread is not in the copy. Such a copy is told by its idleness, and
    // a new one is made, which finds the lock free.
    Verdict verdict = Verdict::Failed;
    for (int attempt = 0; attempt < copyAttempts; ++attempt) {
        if (sent)
            sent->clear();
        bool stuck = false;
        verdict = watchCopy(work, limits, waiter, waitStart, sent, arrived, stuck);
        if (!stuck)
            break;
        verdict = Verdict::Failed;
    }
    if (waiter)
        waiter->finished();
    return verdict;
}

QString LayoutGuard::reason(Verdict verdict, bool several)
{
    const Limits limits = currentLimits();
    switch (verdict) {
    case Verdict::Slow: {
        const QString seconds = QString::number(limits.deadlineMs / 1000.0);
        return (several ? QObject::tr("laying them out takes longer than %1 seconds, and the window does not "
                                      "answer meanwhile")
                        : QObject::tr("laying it out takes longer than %1 seconds, and the window does not "
                                      "answer meanwhile"))
            .arg(seconds);
    }
    case Verdict::TooLarge:
        return (several ? QObject::tr("showing them needs more than %1 MB of memory")
                        : QObject::tr("showing it needs more than %1 MB of memory"))
            .arg(limits.memoryBytes / (1024 * 1024));
    case Verdict::Failed:
        return several ? QObject::tr("laying them out failed") : QObject::tr("laying it out failed");
    case Verdict::Shown:
    case Verdict::Cancelled:
        break;
    }
    return {};
}

void LayoutGuard::detachFromWindow(QTextDocument *document)
{
    if (!document || !childProcess)
        return;
    // The editor follows its document by signals: a moved caret asks the input method, a title
    // changes on the display. The layout hears of edits from the document itself.
    QObject::disconnect(document, nullptr, nullptr, nullptr);
    if (QAbstractTextDocumentLayout *layout = document->documentLayout())
        QObject::disconnect(layout, nullptr, nullptr, nullptr);
}

void LayoutGuard::layOut(QTextDocument *document, qreal width)
{
    if (!document)
        return;
    if (width >= 0) {
        PagedLayout::install(document);
        // As the editor gives its document its width: a page without end, which the editor's
        // layout makes finite.
        document->setPageSize(QSizeF(width, -1));
    }
    (void)document->documentLayout()->documentSize();
}
