/*
 * Checks that deferred blocks run later and on the right thread, and that timers fire once
 * started. The blocks write to locals by reference, so each test waits with waitUntil for the
 * results before it returns.
 */
#include "Extensions/VLDeferredBlocks.h"
#include "Extensions/VLTimerExtensions.h"

#include "MainThread.h"
#include "Waiting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(DeferredBlocks, RunLaterUnlessCancelled)
{
    std::vector<std::string> ran;
    performBlock([&] { ran.push_back("kept"); }, 0);
    const VLBlockIdentifier cancelled = performBlock([&] { ran.push_back("cancelled"); }, 0);
    cancelPreviousPerformBlockRequestsWithId(cancelled);
    EXPECT_TRUE(ran.empty()) << "a delayed block never runs inside the call";
    // Also acts as a marker: once it has run, the cancelled block, queued earlier with the same
    // delay, would have had its turn.
    performBlock([&] { ran.push_back("last"); }, 0);
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"kept", "last"}));
}

TEST(DeferredBlocks, RunOnTheMainThreadOrInTheBackground)
{
    // 0 means not yet run, 1 the expected thread and -1 the wrong one. Atomics are needed because
    // the background block writes from another thread.
    std::atomic<int> onMain{0};
    std::atomic<int> inBackground{0};
    std::thread([&] { performBlockOnMainThread([&] { onMain = vl::isMainThread() ? 1 : -1; }); }).join();
    performBlockInBackground([&] { inBackground = vl::isMainThread() ? -1 : 1; });
    ASSERT_TRUE(waitUntil([&] { return onMain != 0 && inBackground != 0; }));
    EXPECT_EQ(onMain, 1);
    EXPECT_EQ(inBackground, 1);
}

TEST(TimerExtensions, FireTheirBlockOnceStarted)
{
    int fired = 0;
    const auto waiting = vl_timerWithTimeInterval(0, false, [&] { ++fired; });
    EXPECT_FALSE(waiting->isActive()) << "not started";
    // Only this timer can raise the count, as the first was never started.
    const auto scheduled = vl_scheduledTimerWithTimeInterval(0, true, [&] { ++fired; });
    EXPECT_TRUE(scheduled->isActive());
    ASSERT_TRUE(waitUntil([&] { return fired >= 2; })) << "a repeating timer keeps firing";
}
