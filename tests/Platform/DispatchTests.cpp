/*
 * Exercises the dispatch primitives: serial and concurrent queues, barriers, suspension, delays,
 * groups and scopes for blocking work. The last part combines them into a reader and writer scheme
 * and checks its order. Blocks run on other threads and refer to local variables of the test, so
 * many tests end by flushing the queue with an empty synchronous block before they read results or
 * let those variables go. Orders are read from a locked journal, and short sleeps give a block
 * that should be held back the time to show itself.
 */
#include "Dispatch/BlockingScope.h"
#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"

#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using namespace vl;
using namespace std::chrono_literals;

namespace {

// A thread-safe record of events, for checking orders.
class Journal {
public:
    void add(const std::string &event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can go through it while other threads keep
    // adding.
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    // Returns the position of the first match, or SIZE_MAX when the event has not been recorded.
    // That value is above any real index, so a check that an event came before another fails if it
    // is missing.
    size_t indexOf(const std::string &event) const
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == event)
                return i;
        return SIZE_MAX;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> events;
};

}  // namespace

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("test.serial"));
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < 2000; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and must outlive the blocks.
        queue.async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // block is inside. With two at once, the second sees 1 and counts an overlap.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            // The vector has no lock: it relies on the very property under test, that blocks of a
            // serial queue do not overlap.
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // This empty block queues behind the 2000 others, so they have all finished when it returns
    // and the results can be read.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchQueue, ConcurrentQueueRunsBlocksTogether)
{
    auto queue = DispatchQueue::createConcurrent(QStringLiteral("test.concurrent"));
    // Each block waits until all three have arrived, which only happens if they run at the same
    // time. A queue that ran them one after another would keep the first one waiting, so the blocks
    // also give up once the test has stopped waiting for them; the state outlives the test for them.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        bool over = false;
    };
    auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < 3; ++i) {
        queue.async([meeting] {
            std::unique_lock lock(meeting->mutex);
            ++meeting->arrived;
            meeting->changed.notify_all();
            // Waiting releases the mutex, which lets the other blocks enter and raise the count.
            // The last one to arrive notifies them all.
            meeting->changed.wait(lock, [&] { return meeting->arrived == 3 || meeting->over; });
        });
    }
    const bool together = waitUntil([&] {
        std::lock_guard lock(meeting->mutex);
        return meeting->arrived == 3;
    });
    int arrived = 0;
    {
        std::lock_guard lock(meeting->mutex);
        // Set under the mutex, so a block cannot check the old value and then miss the
        // notification that follows. The arrival count is copied in the same step for the failure
        // message.
        meeting->over = true;
        arrived = meeting->arrived;
    }
    meeting->changed.notify_all();
    EXPECT_TRUE(together) << "only " << arrived << " of the three blocks ran at once";
}

TEST(DispatchQueue, BarrierWaitsForEarlierBlocksRunsAloneAndHoldsBackLaterOnes)
{
    auto queue = DispatchQueue::createConcurrent(QStringLiteral("test.barrier"));
    Journal journal;
    std::atomic<int> running{0};
    std::atomic<bool> overlapDuringBarrier{false};
    for (int i = 0; i < 4; ++i) {
        queue.async([&, i] {
            running.fetch_add(1);
            // The pause makes it likely that these blocks are still running when the barrier is
            // submitted, so that it has something to wait for.
            std::this_thread::sleep_for(20ms);
            journal.add("before" + std::to_string(i));
            running.fetch_sub(1);
        });
    }
    queue.barrierAsync([&] {
        // Checked before and after a pause: the first check catches an earlier block that is still
        // running, the second a later one that was let in too soon.
        if (running.load() != 0)
            overlapDuringBarrier = true;
        journal.add("barrier");
        std::this_thread::sleep_for(20ms);
        if (running.load() != 0)
            overlapDuringBarrier = true;
    });
    for (int i = 0; i < 4; ++i) {
        queue.async([&, i] {
            running.fetch_add(1);
            journal.add("after" + std::to_string(i));
            running.fetch_sub(1);
        });
    }
    // A barrier waits for all the blocks submitted before it, which an ordinary block on a
    // concurrent queue does not. It also keeps the captured local variables alive until those
    // blocks are done.
    queue.barrierSync([] {});
    const size_t barrier = journal.indexOf("barrier");
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(journal.indexOf("before" + std::to_string(i)), barrier);
        EXPECT_GT(journal.indexOf("after" + std::to_string(i)), barrier);
    }
    EXPECT_FALSE(overlapDuringBarrier.load());
}

TEST(DispatchQueue, SuspendedQueueStartsNothingUntilResumed)
{
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "concurrent");
        auto queue = serial ? DispatchQueue::createSerial(QStringLiteral("test.suspend"))
                            : DispatchQueue::createConcurrent(QStringLiteral("test.suspend"));
        std::atomic<int> ran{0};
        queue.suspend();
        // Suspends are counted, so two of them need two resumes. The first resume leaves the count
        // at 1 and the queue still stopped.
        queue.suspend();
        for (int i = 0; i < 5; ++i)
            queue.async([&] { ran.fetch_add(1); });
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(ran.load(), 0);
        queue.resume();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(ran.load(), 0) << "one resume must not undo two suspends";
        queue.resume();
        // Waits for the five released blocks on either kind of queue, so the count is final when
        // it is read.
        queue.barrierSync([] {});
        EXPECT_EQ(ran.load(), 5);
    }
}

TEST(DispatchQueue, SerialQueuesWaitingInABlockingScopeDoNotStarveAnotherQueue)
{
    // More waiting serial queues than the pool has computing threads, as when every repository runs
    // a git program at once: the waits hand their threads over.
    const int blocked = std::min(vl::detail::WorkerPool::shared().computingThreads() * 4 + 8,
                                 vl::detail::WorkerPool::blockingAllowance);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<DispatchQueue> queues;
    // Opens once every block has started. With 4 computing threads that would be 4 * 4 + 8 = 24
    // blocks, or the blocking allowance if that is smaller. With more blocks than computing
    // threads, they can all be under way just because the waiting ones give up their places.
    std::latch started(blocked);
    for (int i = 0; i < blocked; ++i) {
        queues.push_back(DispatchQueue::createSerial(QStringLiteral("test.blocked")));
        queues.back().async([&] {
            started.count_down();
            // Must be created before the wait, since it marks this thread as blocked for as long
            // as it exists. It ends when the block returns.
            BlockingScope waiting;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        });
    }
    started.wait();
    std::atomic<bool> otherRan{false};
    auto other = DispatchQueue::createSerial(QStringLiteral("test.other"));
    // Runs while all the blocked queues are still waiting, as release is not set until afterwards.
    other.sync([&] { otherRan = true; });
    EXPECT_TRUE(otherRan.load());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // The blocks use the mutex, the condition and the flag by reference, so each queue is drained
    // before these go out of scope.
    for (auto &queue : queues)
        queue.sync([] {});
}

TEST(DispatchQueue, AfterRunsTheBlockNoEarlierThanTheDelay)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("test.after"));
    // Taken before the block is submitted, so the measured time includes the whole delay. The
    // check has no upper limit because a busy machine can run the block later.
    const auto start = std::chrono::steady_clock::now();
    std::latch done(1);
    std::chrono::steady_clock::duration elapsed{};
    queue.after(0.05, [&] {
        elapsed = std::chrono::steady_clock::now() - start;
        done.count_down();
    });
    // Besides waiting, the latch makes the value written to elapsed on the other thread visible
    // here.
    done.wait();
    EXPECT_GE(elapsed, 50ms);
}

TEST(DispatchQueue, IsCurrentOnlyInsideItsOwnBlocks)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("test.current"));
    auto other = DispatchQueue::createSerial(QStringLiteral("test.other"));
    // Each flag starts with the opposite of the expected value, so the block has to write both for
    // the test to pass.
    bool inside = false, otherInside = true;
    queue.sync([&] {
        inside = queue.isCurrent();
        otherInside = other.isCurrent();
    });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(otherInside);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchGroup, NotifiesOnceAfterTheLastLeave)
{
    DispatchGroup group;
    auto queue = DispatchQueue::createSerial(QStringLiteral("test.group"));
    std::atomic<int> notified{0};
    group.enter();
    group.enter();
    group.notify(queue, [&] { notified.fetch_add(1); });
    // Two entries are open, so this leave brings the count to 1 and must not notify. The second
    // one brings it to 0.
    group.leave();
    // Flushes the target queue, so a notification submitted too early would have run and been
    // counted by now.
    queue.sync([] {});
    EXPECT_EQ(notified.load(), 0);
    group.leave();
    EXPECT_TRUE(group.wait(5));
    // The notification is a block on this queue, so the queue is flushed again before the count is
    // checked.
    queue.sync([] {});
    EXPECT_EQ(notified.load(), 1);
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsAtOnce)
{
    DispatchGroup group;
    std::latch done(1);
    group.notify(DispatchQueue::global(DispatchPriority::High), [&] { done.count_down(); });
    done.wait();
    // A timeout of 0 does not wait. It succeeds because nothing is in the group.
    EXPECT_TRUE(group.wait(0));
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding)
{
    DispatchGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(0.02));
    // Added while the manual entry is still open, so the group does not become empty between the
    // two. The final wait then covers the 10 ms of work.
    group.async(DispatchQueue::global(), [] { std::this_thread::sleep_for(10ms); });
    group.leave();
    EXPECT_TRUE(group.wait(5));
}

// The admission scheme of a repository's operation queue, written with these primitives: readers
// enter a group on a concurrent queue; a writer's barrier suspends the queue and waits for the group
// to empty before it runs, and resumes the queue when done.
namespace {

// Each operation takes a latch that the test opens, so a reader or writer stays inside its work as
// long as the test wants. The journal gets a start and an end event for each, which is how the
// order is checked.
class AdmissionModel {
public:
    AdmissionModel() : queue(DispatchQueue::createConcurrent(QStringLiteral("test.admission"), DispatchPriority::Low))
    {}

    void read(const std::string &name, std::shared_ptr<std::latch> finish)
    {
        queue.async([this, name, finish] {
            // The entry is made inside the queue's block, before that block ends. A barrier waits
            // for earlier blocks to end, so by then every earlier reader is in the group, and a
            // reader held back behind the barrier has not entered yet.
            group.enter();
            // The work itself runs on a global queue, so the admission block ends quickly and a
            // long reader is tracked by the group and not by the queue.
            DispatchQueue::global(DispatchPriority::Default).async([this, name, finish] {
                journal.add(name + ".start");
                finish->wait();
                journal.add(name + ".end");
                group.leave();
            });
        });
    }

    void write(const std::string &name, std::shared_ptr<std::latch> finish)
    {
        queue.barrierAsync([this, name, finish] {
            // The barrier's own block ends long before the writer does, so the suspension is what
            // holds later blocks back. It comes before the notification, which on an empty group
            // is submitted at once and could otherwise resume the queue first.
            queue.suspend();
            group.notify(DispatchQueue::global(DispatchPriority::High), [this, name, finish] {
                journal.add(name + ".start");
                finish->wait();
                journal.add(name + ".end");
                // Resumed after the end is recorded, so whatever is admitted next has its start
                // later in the journal.
                queue.resume();
            });
        });
    }

    // Public so that the tests can follow the events. It locks itself, as events come from several
    // threads.
    Journal journal;

private:
    DispatchQueue queue;
    DispatchGroup group;
};

// A latch of 1 holds an operation until the test counts it down. It is shared because the test and
// the queued blocks both keep it.
auto gate()
{
    return std::make_shared<std::latch>(1);
}

// Polls up to 2000 times with 1 ms between tries, so it gives up after roughly two seconds or a
// little more, and a stuck scheme fails the test instead of hanging it.
bool waitFor(const Journal &journal, const std::string &event)
{
    for (int i = 0; i < 2000; ++i) {
        if (journal.indexOf(event) != SIZE_MAX)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace

TEST(DispatchAdmission, ReadersRunTogetherWriterAloneAndLaterReadersAfterTheWriter)
{
    AdmissionModel model;
    auto r1 = gate(), r2 = gate(), w = gate(), r3 = gate();
    model.read("R1", r1);
    model.read("R2", r2);
    model.write("W", w);
    // The order of submission matters: R3 stands behind the writer and must stay out, although the
    // readers running at that moment could share with it.
    model.read("R3", r3);

    ASSERT_TRUE(waitFor(model.journal, "R1.start"));
    ASSERT_TRUE(waitFor(model.journal, "R2.start"));  // both readers run at once
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(model.journal.indexOf("W.start"), SIZE_MAX) << "the writer waits for earlier readers";
    EXPECT_EQ(model.journal.indexOf("R3.start"), SIZE_MAX) << "a later reader waits behind the writer";
    // With R1 done the group still holds R2, so the writer must go on waiting. It can start after
    // the second gate opens.
    r1->count_down();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(model.journal.indexOf("W.start"), SIZE_MAX);
    r2->count_down();
    ASSERT_TRUE(waitFor(model.journal, "W.start"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(model.journal.indexOf("R3.start"), SIZE_MAX) << "the later reader waits until the writer ends";
    w->count_down();
    ASSERT_TRUE(waitFor(model.journal, "R3.start"));
    EXPECT_GT(model.journal.indexOf("R3.start"), model.journal.indexOf("W.end"));
    r3->count_down();
    ASSERT_TRUE(waitFor(model.journal, "R3.end"));
}

TEST(DispatchAdmission, WritersNeverOverlapAndRunInOrder)
{
    AdmissionModel model;
    auto w1 = gate(), w2 = gate();
    model.write("W1", w1);
    // W1 suspends the queue from inside its barrier, so the barrier of W2 cannot run until W1
    // resumes it. No reader is involved, so the group is empty and each writer's notification is
    // submitted at once.
    model.write("W2", w2);
    ASSERT_TRUE(waitFor(model.journal, "W1.start"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(model.journal.indexOf("W2.start"), SIZE_MAX);
    w1->count_down();
    ASSERT_TRUE(waitFor(model.journal, "W2.start"));
    EXPECT_GT(model.journal.indexOf("W2.start"), model.journal.indexOf("W1.end"));
    w2->count_down();
    ASSERT_TRUE(waitFor(model.journal, "W2.end"));
}
