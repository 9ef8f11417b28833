// The copy of the program that measures what showing content costs: how each end is told, what
// it hands back, and that it reaches nothing of the window's but the pipe back.

#include "layoutguard.h"
#include "messagebox.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int boxesShown = 0;

LayoutGuard::Limits limitsOf(int deadlineMs, qint64 memoryBytes)
{
    LayoutGuard::Limits limits;
    limits.deadlineMs = deadlineMs;
    limits.memoryBytes = memoryBytes;
    return limits;
}

} // namespace

Q_DECLARE_METATYPE(LayoutGuard::Verdict)

class TestLayoutGuard : public QObject
{
    Q_OBJECT

    LayoutGuard::Limits defaults;

private slots:
    void initTestCase() { defaults = LayoutGuard::limits(); }
    void cleanup() { LayoutGuard::setLimits(defaults); }

    void eachEndIsTold_data()
    {
        QTest::addColumn<int>("work");
        QTest::addColumn<LayoutGuard::Verdict>("verdict");
        QTest::newRow("ends at once") << 0 << LayoutGuard::Verdict::Shown;
        QTest::newRow("runs past the deadline") << 1 << LayoutGuard::Verdict::Slow;
        QTest::newRow("grows past the memory cap") << 2 << LayoutGuard::Verdict::TooLarge;
        QTest::newRow("crashes") << 3 << LayoutGuard::Verdict::Failed;
    }

    void eachEndIsTold()
    {
        QFETCH(int, work);
        QFETCH(LayoutGuard::Verdict, verdict);
        LayoutGuard::setLimits(limitsOf(500, qint64(64) << 20));
        QElapsedTimer clock;
        clock.start();
        const LayoutGuard::Verdict ended = LayoutGuard::measure([work] {
            if (work == 1)
                ::sleep(60);
            if (work == 2) {
                // Touched page by page, as a layout grows.
                std::vector<char *> blocks;
                for (int i = 0; i < 1024; ++i) {
                    blocks.push_back(static_cast<char *>(std::malloc(1 << 20)));
                    if (blocks.back())
                        std::memset(blocks.back(), 1, 1 << 20);
                    ::usleep(1000);
                }
            }
            if (work == 3)
                std::abort();
        });
        QCOMPARE(ended, verdict);
        // Killed at the deadline, past the cap at once: the window waits a moment, never minutes.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // A copy made while another thread held a lock that the work takes waits for ever: that thread
    // is not in the copy. The guard tells it by its idleness and makes another copy, which finds
    // the lock free; a lock that stays held ends the measure as failed, long before its deadline.
    void aCopyStuckOnALockIsMadeAgain_data()
    {
        QTest::addColumn<bool>("released");
        QTest::addColumn<LayoutGuard::Verdict>("verdict");
        QTest::addColumn<int>("copies");
        QTest::newRow("released meanwhile") << true << LayoutGuard::Verdict::Shown << 2;
        QTest::newRow("held throughout") << false << LayoutGuard::Verdict::Failed << 3;
    }

    void aCopyStuckOnALockIsMadeAgain()
    {
        QFETCH(bool, released);
        QFETCH(LayoutGuard::Verdict, verdict);
        QFETCH(int, copies);
        LayoutGuard::Limits limits = limitsOf(60000, defaults.memoryBytes);
        limits.stallMs = 500;
        LayoutGuard::setLimits(limits);
        std::mutex lock;
        std::promise<void> holding;
        std::thread holder([&] {
            const std::lock_guard<std::mutex> held(lock);
            holding.set_value();
            // Long enough for the first copy to be made while it holds the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(released ? 100 : 4000));
        });
        holding.get_future().wait();
        const int before = LayoutGuard::copiesMade();
        const LayoutGuard::Verdict ended
            = LayoutGuard::measure([&lock] { const std::lock_guard<std::mutex> taken(lock); });
        holder.join();
        QCOMPARE(ended, verdict);
        QCOMPARE(LayoutGuard::copiesMade() - before, copies);
    }

    // What the copy hands back arrives whole, however large; on any other end, nothing does.
    void whatTheCopyHandsBackArrivesWhole()
    {
        QByteArray bytes(5 * 1024 * 1024 + 17, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7919);
        QByteArray sent;
        QCOMPARE(LayoutGuard::measure([&bytes] { LayoutGuard::send(bytes); }, nullptr, &sent),
                 LayoutGuard::Verdict::Shown);
        QCOMPARE(sent, bytes);
        LayoutGuard::setLimits(limitsOf(300, defaults.memoryBytes));
        QCOMPARE(LayoutGuard::measure(
                     [] {
                         LayoutGuard::send("part");
                         ::sleep(60);
                     },
                     nullptr, &sent),
                 LayoutGuard::Verdict::Slow);
        QVERIFY(sent.isEmpty());
    }

    // The copy reaches no file of the window's (the display's connection is one) and shows no
    // box; inside it, measuring runs the work at once.
    void theCopyReachesNothingOfTheWindows()
    {
        int window[2];
        QCOMPARE(::pipe2(window, O_NONBLOCK | O_CLOEXEC), 0);
        const MessageHandler before = setMessageHandler([](const MessageRequest &) {
            ++boxesShown;
            return int(MessageButton::Ok);
        });
        QByteArray sent;
        const LayoutGuard::Verdict ended = LayoutGuard::measure(
            [&window] {
                const bool wrote = ::write(window[1], "x", 1) == 1;
                showMessage(nullptr, MessageIcon::Warning, QStringLiteral("Title"), QStringLiteral("Text"));
                bool nestedRan = false;
                const bool nested = LayoutGuard::measure([&nestedRan] { nestedRan = true; })
                        == LayoutGuard::Verdict::Shown
                    && nestedRan;
                LayoutGuard::send(QByteArray::number(wrote) + QByteArray::number(boxesShown)
                                  + QByteArray::number(nested) + QByteArray::number(LayoutGuard::inChild()));
            },
            nullptr, &sent);
        setMessageHandler(before);
        QCOMPARE(ended, LayoutGuard::Verdict::Shown);
        // Not written, no box, the nested measure ran in place, inside the copy.
        QCOMPARE(sent, QByteArray("0011"));
        char got = 0;
        QCOMPARE(::read(window[0], &got, 1), ssize_t(-1));
        ::close(window[0]);
        ::close(window[1]);
        QVERIFY(!LayoutGuard::inChild());
    }

    void smallContentIsNotMeasured()
    {
        const qint64 small = LayoutGuard::limits().smallContent;
        QVERIFY(!LayoutGuard::needed(small - 1));
        QVERIFY(LayoutGuard::needed(small));
    }
};

QTEST_MAIN(TestLayoutGuard)
#include "tst_layoutguard.moc"
