#include "SavedState/VLRunLoopWatchdog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <gtest/gtest.h>

// The watchdog on the main thread's real event loop, timed by a virtual clock that only the work of
// the test's own events moves, so the durations are exact and nothing sleeps.

class VLRunLoopWatchdogTest : public ::testing::Test {
protected:
    QAbstractEventDispatcher *mainLoop() const
    {
        return QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    }

    // Runs a block on the loop that "works" for the given seconds, and waits until the loop has gone
    // to sleep after it.
    void runPassWorking(double seconds)
    {
        QEventLoop loop;
        bool ran = false;
        const auto connection = QObject::connect(mainLoop(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (ran)
                loop.quit();
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&, seconds] {
                now += seconds;
                ran = true;
            },
            Qt::QueuedConnection);
        // A bound, should the loop never go to sleep.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        EXPECT_EQ(loop.exec(), 0) << "the loop did not go to sleep after the work";
        QObject::disconnect(connection);
    }

    double now = 1000;
    std::vector<double> stalls;
};

TEST_F(VLRunLoopWatchdogTest, ReportsAPassOfTheEventLoopLongerThanTheThreshold)
{
    VLRunLoopWatchdog watchdog(mainLoop(), VLRunLoopWatchdog::defaultThreshold, [this] { return now; });
    watchdog.setDidStallWithDuration([this](double duration) { stalls.push_back(duration); });
    watchdog.startWatching();

    runPassWorking(0.15);
    EXPECT_TRUE(stalls.empty()) << "a pass of 0.15 s is no stall";
    runPassWorking(0.25);
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_NEAR(stalls.front(), 0.25, 1e-9);

    watchdog.stopWatching();
    runPassWorking(0.5);
    EXPECT_EQ(stalls.size(), 1u) << "nothing is measured once stopped";
}

TEST_F(VLRunLoopWatchdogTest, TimesFromTheFirstWakeUpToTheNextSleep)
{
    // Binary fractions, so that the sums are exact.
    VLRunLoopWatchdog watchdog(mainLoop(), 0.25, [this] { return now; });
    watchdog.setDidStallWithDuration([this](double duration) { stalls.push_back(duration); });

    watchdog.passWillEnd();  // nothing timed: nothing happens
    EXPECT_TRUE(stalls.empty());

    watchdog.passDidBegin();
    now += 0.125;
    watchdog.passDidBegin();  // a second wake-up in the pass does not restart it
    EXPECT_EQ(watchdog.startTime(), 1000);
    now += 0.25;
    watchdog.passWillEnd();
    EXPECT_EQ(stalls, std::vector<double>{0.375});
    EXPECT_EQ(watchdog.startTime(), 0);

    watchdog.passDidBegin();
    now += 0.25;  // exactly the threshold
    watchdog.passWillEnd();
    EXPECT_EQ(stalls.size(), 1u);
}

TEST_F(VLRunLoopWatchdogTest, WithoutAHandlerALongPassIsOnlyMeasured)
{
    VLRunLoopWatchdog watchdog(mainLoop(), 0.2, [this] { return now; });
    watchdog.passDidBegin();
    now += 1;
    watchdog.passWillEnd();
    EXPECT_EQ(watchdog.startTime(), 0);
}
