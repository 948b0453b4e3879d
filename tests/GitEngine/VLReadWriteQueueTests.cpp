/*
 * Pins down in which order a read-write queue admits work: concurrent signals may overlap, an
 * exclusive one runs alone, and each waits behind what was subscribed earlier. The tests wrap
 * GatedWork signals with the queue and subscribe through an Outcome. A run then stays open until
 * the test calls finish(), so each test decides when a slot becomes free. Starts and ends go to
 * one Tracker per test, whose event list and peak count show order and overlap. Admission is
 * asynchronous, so a test waits for a start before it ends that run or draws conclusions about the
 * works behind it.
 */
#include "GitEngine/VLReadWriteQueue.h"

#include "Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A work signal whose runs the test ends by hand. It records when each run starts and ends, and how
// many runs are under way at once across all works that share the tracker.
class Tracker {
public:
    // The event, the count and the peak change under one lock, so runs that start on different
    // threads cannot lose a step. With R1 and R2 open the count goes 1, 2 and the peak stays at 2
    // after both have ended.
    void started(const std::string &name)
    {
        std::lock_guard lock(mutex);
        events.push_back("start " + name);
        ++running;
        maximumRunning = std::max(maximumRunning, running);
    }
    void ended(const std::string &name)
    {
        std::lock_guard lock(mutex);
        events.push_back("end " + name);
        --running;
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool contains(const std::string &event) const
    {
        const auto list = all();
        return std::find(list.begin(), list.end(), event) != list.end();
    }
    int maximumConcurrency() const
    {
        std::lock_guard lock(mutex);
        return maximumRunning;
    }

private:
    // Mutable because the const readers lock it too; they return copies, so a test can compare the
    // list while runs still add to it.
    mutable std::mutex mutex;
    std::vector<std::string> events;
    int running = 0;
    int maximumRunning = 0;
};

// Work that starts on subscription and ends when the test says so. The state sits behind a shared
// pointer because the signal's closure uses it as well, while the tracker is held by reference and
// has to outlive the runs.
class GatedWork {
public:
    GatedWork(std::string name, Tracker &tracker) : state(std::make_shared<State>(std::move(name), tracker)) {}

    rx::Signal<int> signal() const
    {
        // The closure captures this copy and not the GatedWork itself, so a subscription that
        // comes late still finds its state.
        auto shared = state;
        return rx::Signal<int>::create([shared](const rx::SubscriberPtr<int> &subscriber) {
            // Recorded before the run is stored: once isRunning() turns true, the start event is
            // already in the tracker's list. It also keeps the tracker's lock from being taken
            // inside this one.
            shared->tracker.started(shared->name);
            std::lock_guard lock(shared->mutex);
            shared->runs.push_back(subscriber);
            // Nothing happens here on disposal. A run whose subscriber has gone stays in the list
            // until finish() ends it, which is what the test of disposal after the start relies
            // on.
            return rx::Disposable();
        });
    }

    // Counts open runs, not runs ever started, because finish() takes one out. Zero proves that a
    // work never started only where the test has not called finish() on it.
    int runCount() const
    {
        std::lock_guard lock(state->mutex);
        return int(state->runs.size());
    }
    bool isRunning() const { return runCount() > 0; }

    // Ends the oldest run: one value, then completion (or an error).
    void finish(bool failing = false) const
    {
        // Taken out under the lock but signalled after it is released. Completion can let the
        // queue start another run of the same work, and that start locks the same mutex.
        rx::SubscriberPtr<int> run;
        {
            std::lock_guard lock(state->mutex);
            // A fatal assertion leaves just this function, so the test itself goes on after the
            // failure is recorded.
            ASSERT_FALSE(state->runs.empty()) << state->name << " was asked to finish but never started";
            run = state->runs.front();
            state->runs.erase(state->runs.begin());
        }
        // Has to come before the events below. They may free the slot at once, and the next start
        // would then be listed ahead of this end and counted as an overlap.
        state->tracker.ended(state->name);
        if (failing) {
            run->sendError(Error(QStringLiteral("test"), 7));
        } else {
            run->sendNext(1);
            run->sendCompleted();
        }
    }

private:
    struct State {
        State(std::string name, Tracker &tracker) : name(std::move(name)), tracker(tracker) {}
        const std::string name;
        Tracker &tracker;
        mutable std::mutex mutex;
        std::vector<rx::SubscriberPtr<int>> runs;
    };
    std::shared_ptr<State> state;
};

// What reached one subscriber of an operation.
struct Outcome {
    // Atomic because events can arrive on another thread while the test reads the counters.
    std::atomic<int> values{0};
    std::atomic<int> completions{0};
    std::atomic<int> errors{0};
    // The handlers keep a plain pointer to this Outcome, so it must still exist when events
    // arrive. Most tests drop the returned Disposable and still expect their values, so dropping
    // it is not the same as disposing it.
    rx::Disposable subscribe(const rx::Signal<int> &signal)
    {
        return signal.subscribe([this](const int &) { ++values; }, [this](const Error &) { ++errors; },
                                [this] { ++completions; });
    }
};

class ReadWriteQueueTest : public ::testing::Test {
protected:
    VLReadWriteQueue queue{QStringLiteral("test.queue")};
    Tracker tracker;

    // Lets asynchronous admission go as far as it will, before checking that something did not happen.
    static void settle()
    {
        // The condition is never true, so the wait runs to its full limit of 0.05. A longer limit
        // makes the checks after it stricter and each such test slower.
        waitUntil([] { return false; }, 0.05);
    }

    // Waits until a run of the work has started (admission is asynchronous).
    static void expectStarts(const GatedWork &work, const char *what)
    {
        EXPECT_TRUE(waitUntil([&] { return work.isRunning(); })) << what << " should have started and did not";
    }
};

}  // namespace

TEST_F(ReadWriteQueueTest, ReadersRunTogetherAWriterWaitsForThemAndHoldsBackLaterReaders)
{
    GatedWork r1("R1", tracker), r2("R2", tracker), w("W", tracker), r3("R3", tracker);
    Outcome o1, o2, ow, o3;
    o1.subscribe(queue.addConcurrentSignal(r1.signal()));
    o2.subscribe(queue.addConcurrentSignal(r2.signal()));
    ow.subscribe(queue.addExclusiveSignal(w.signal()));
    o3.subscribe(queue.addConcurrentSignal(r3.signal()));

    expectStarts(r1, "R1");
    expectStarts(r2, "R2");
    // Both readers are known to run by now, so the writer has had its chance to start wrongly.
    EXPECT_FALSE(w.isRunning()) << "the writer started while two earlier readers were running";
    EXPECT_FALSE(r3.isRunning()) << "a reader subscribed after a waiting writer overtook it";

    r1.finish();
    EXPECT_FALSE(w.isRunning()) << "the writer started while R2 was still running";
    r2.finish();
    expectStarts(w, "the writer, once both readers ended,");
    EXPECT_FALSE(r3.isRunning()) << "R3 started while the writer was running";

    w.finish();
    expectStarts(r3, "R3, after the writer ended,");
    r3.finish();
    EXPECT_TRUE(waitUntil([&] { return o3.completions == 1; }));

    // R1 and R2 may start in either order, so the comparison covers the last five of the eight
    // events, from the end of R2 on.
    const std::vector<std::string> expectedTail = {"end R2", "start W", "end W", "start R3", "end R3"};
    const auto events = tracker.all();
    // Fatal, because with fewer than five events the iterator below would point before the
    // beginning of the list.
    ASSERT_GE(events.size(), expectedTail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - long(expectedTail.size()), events.end()), expectedTail);
    EXPECT_EQ(tracker.maximumConcurrency(), 2) << "R1 and R2 should have run together, and nothing else overlapped";
    for (Outcome *outcome : {&o1, &o2, &ow, &o3}) {
        EXPECT_EQ(outcome->values, 1);
        EXPECT_EQ(outcome->completions, 1);
    }
}

TEST_F(ReadWriteQueueTest, WritersRunAloneInSubscriptionOrder)
{
    GatedWork w1("W1", tracker), w2("W2", tracker), r("R", tracker);
    Outcome o1, o2, o3;
    o1.subscribe(queue.addExclusiveSignal(w1.signal()));
    o2.subscribe(queue.addExclusiveSignal(w2.signal()));
    o3.subscribe(queue.addConcurrentSignal(r.signal()));
    expectStarts(w1, "W1");
    EXPECT_FALSE(w2.isRunning()) << "W2 overlapped W1";
    w1.finish();
    expectStarts(w2, "W2");
    EXPECT_FALSE(r.isRunning()) << "R overlapped W2";
    w2.finish();
    expectStarts(r, "R");
    r.finish();
    // The whole list can be compared here, since no two of these works may overlap and the order
    // is therefore fixed.
    EXPECT_EQ(tracker.all(),
              (std::vector<std::string>{"start W1", "end W1", "start W2", "end W2", "start R", "end R"}));
}

TEST_F(ReadWriteQueueTest, DisposalBeforeAdmissionWithdrawsTheWork)
{
    // A running writer holds the scheduling queue, so the later subscriptions wait unadmitted.
    GatedWork blocker("blocker", tracker), reader("reader", tracker), writer("writer", tracker),
        sentinel("sentinel", tracker);
    Outcome ob, orr, ow, os;
    ob.subscribe(queue.addExclusiveSignal(blocker.signal()));
    expectStarts(blocker, "the blocking writer");
    // Disposed while the blocker still runs, so neither this reader nor the writer below can have
    // been admitted.
    orr.subscribe(queue.addConcurrentSignal(reader.signal())).dispose();
    ow.subscribe(queue.addExclusiveSignal(writer.signal())).dispose();
    // Comes last in the queue. Once it starts, the queue has passed the two withdrawn operations,
    // and their run counts of zero mean something.
    os.subscribe(queue.addConcurrentSignal(sentinel.signal()));

    blocker.finish();
    expectStarts(sentinel, "the operation subscribed after the withdrawn ones");
    EXPECT_EQ(reader.runCount(), 0) << "a concurrent operation disposed before admission ran anyway";
    EXPECT_EQ(writer.runCount(), 0) << "an exclusive operation disposed before admission ran anyway";
    sentinel.finish();
    EXPECT_TRUE(waitUntil([&] { return os.completions == 1; }));
    // The counters never go down, so a sum of zero means that each of the four is zero.
    EXPECT_EQ(orr.values + orr.completions + ow.values + ow.completions, 0);
}

TEST_F(ReadWriteQueueTest, AWriterDisposedWhileWaitingForReadersNeverRunsAndReleasesTheQueue)
{
    GatedWork reader("reader", tracker), writer("writer", tracker), later("later", tracker);
    Outcome o1, o2, o3;
    o1.subscribe(queue.addConcurrentSignal(reader.signal()));
    expectStarts(reader, "the reader");
    rx::Disposable waiting = o2.subscribe(queue.addExclusiveSignal(writer.signal()));
    o3.subscribe(queue.addConcurrentSignal(later.signal()));
    // Gives the writer's admission block the chance to suspend the queue before it is disposed.
    settle();
    // Just a reader is running, which alone would not stop another reader. What holds this one
    // back is the writer waiting ahead of it.
    EXPECT_FALSE(later.isRunning());
    // The first reader is still open at this point, so the writer is withdrawn in the middle of
    // its wait and not before it or after it.
    waiting.dispose();

    reader.finish();
    expectStarts(later, "the reader behind the withdrawn writer");
    EXPECT_EQ(writer.runCount(), 0) << "the withdrawn writer ran";
    later.finish();
}

TEST_F(ReadWriteQueueTest, DisposalAfterTheStartOnlyStopsDeliveryAndTheSlotIsFreedAtTheEnd)
{
    GatedWork reader("reader", tracker), writer("writer", tracker);
    Outcome o1, o2;
    rx::Disposable readerSubscription = o1.subscribe(queue.addConcurrentSignal(reader.signal()));
    expectStarts(reader, "the reader");
    readerSubscription.dispose();
    o2.subscribe(queue.addExclusiveSignal(writer.signal()));
    settle();
    EXPECT_FALSE(writer.isRunning()) << "disposing the reader's subscription freed its slot before its work ended";

    reader.finish();
    expectStarts(writer, "the writer after the disposed reader's work ended");
    // finish() did send a value and a completion into the stored run; the counters show that
    // neither got past the disposed subscription.
    EXPECT_EQ(o1.values + o1.completions, 0) << "events reached a disposed subscriber";
    writer.finish();
}

TEST_F(ReadWriteQueueTest, AnErrorFreesTheSlotLikeCompletion)
{
    // Fails as soon as it is subscribed and leaves no trace in the tracker. The start of the
    // writer behind it is the proof that both slots were given back.
    const rx::Signal<int> failsAtOnce = rx::Signal<int>::error(Error(QStringLiteral("test"), 1));
    GatedWork writer("writer", tracker), reader("reader", tracker);
    Outcome failedReader, failedWriter, ow, orr;
    failedReader.subscribe(queue.addConcurrentSignal(failsAtOnce));
    failedWriter.subscribe(queue.addExclusiveSignal(failsAtOnce));
    ow.subscribe(queue.addExclusiveSignal(writer.signal()));
    expectStarts(writer, "the writer behind two failed operations");
    writer.finish(true);
    orr.subscribe(queue.addConcurrentSignal(reader.signal()));
    expectStarts(reader, "the reader behind a writer that failed");
    reader.finish();
    EXPECT_TRUE(waitUntil([&] { return failedReader.errors == 1 && failedWriter.errors == 1 && ow.errors == 1; }));
}

TEST_F(ReadWriteQueueTest, EverySubscriptionAdmitsAndRunsTheWorkAnew)
{
    GatedWork work("work", tracker);
    // One signal for both subscriptions: the work has to be queued and run once for each of them,
    // not shared between them.
    const rx::Signal<int> operation = queue.addExclusiveSignal(work.signal());
    Outcome first, second;
    first.subscribe(operation);
    second.subscribe(operation);
    expectStarts(work, "the first run");
    EXPECT_EQ(work.runCount(), 1) << "two exclusive runs overlapped";
    work.finish();
    // The first finish() brought the count down to 0, so a count of 1 here is the second run.
    // Waiting for it matters, because finish() fails when no run is open.
    EXPECT_TRUE(waitUntil([&] { return work.runCount() == 1 && first.completions == 1; }));
    work.finish();
    EXPECT_TRUE(waitUntil([&] { return second.completions == 1; }));
    EXPECT_EQ(tracker.all(), (std::vector<std::string>{"start work", "end work", "start work", "end work"}));
}
