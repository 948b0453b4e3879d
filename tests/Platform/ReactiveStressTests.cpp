// Stress programs for the reactive layer's promises across threads: each test drives one way the
// layer used to fail (a deadlock, a stack overflow, unbounded delivery, a late value, a lost value,
// memory that never came back, a nested delivery) hard enough to show it, and is bounded in time.
#include "Dispatch/BlockingScope.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"
#include "Reactive/Reactive.h"

#include "SignalRecorder.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <latch>
#include <thread>

using namespace rx;

namespace {

const Error failure(QStringLiteral("test"), 5);

// Runs the work on its own thread and waits for it. A deadlock cannot be undone, so a run that
// does not end in time ends the whole program as a failure instead of hanging it.
void expectFinishesWithin(double seconds, const char *what, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done] {
        work();
        done->store(true);
    }).detach();
    if (!waitUntil([&] { return done->load(); }, seconds)) {
        std::fprintf(stderr, "FAILED: %s did not finish within %.0f s (deadlocked)\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// ---- Delivery never holds a lock while the subscriber runs

TEST(Serialisation, AMergeSubscriberMaySendToItsSourceFromAnotherQueueAndWait)
{
    expectFinishesWithin(20, "a merge subscriber waiting on another queue that sends to its source", [] {
        Subject<int> a, b;
        auto other = vl::DispatchQueue::createSerial(QStringLiteral("test.other"));
        std::vector<int> received;
        merge(std::vector<Signal<int>>{a.signal(), b.signal()}).subscribeNext([&](int value) {
            received.push_back(value);
            if (value == 1)
                other.sync([&] { b.sendNext(2); });
        });
        a.sendNext(1);
        EXPECT_EQ(received, (std::vector<int>{1, 2})) << "the value sent meanwhile follows the current one";
    });
}

TEST(Serialisation, TwoPipelinesFeedingEachOtherFromTwoThreadsNeverStop)
{
    constexpr int perThread = 20000;
    auto counts = std::make_shared<std::array<std::atomic<int>, 2>>();
    expectFinishesWithin(60, "two merged pipelines feeding each other", [counts] {
        Subject<int> feedA, feedB, toA, toB;
        // Each pipeline counts what it receives and passes every value of its own feed on to the other.
        Disposable first =
            merge(std::vector<Signal<int>>{feedA.signal(), toA.signal()}).subscribeNext([&, counts](int value) {
                (*counts)[0].fetch_add(1);
                if (value >= 0)
                    toB.sendNext(-1);
            });
        Disposable second =
            merge(std::vector<Signal<int>>{feedB.signal(), toB.signal()}).subscribeNext([&, counts](int value) {
                (*counts)[1].fetch_add(1);
                if (value >= 0)
                    toA.sendNext(-1);
            });
        std::thread senderA([&] {
            for (int i = 0; i < perThread; ++i)
                feedA.sendNext(i);
        });
        std::thread senderB([&] {
            for (int i = 0; i < perThread; ++i)
                feedB.sendNext(i);
        });
        senderA.join();
        senderB.join();
        EXPECT_TRUE(waitUntil([&] {
            return (*counts)[0].load() == 2 * perThread && (*counts)[1].load() == 2 * perThread;
        })) << "received "
            << (*counts)[0].load() << " and " << (*counts)[1].load() << " of " << 2 * perThread << " each";
        first.dispose();
        second.dispose();
    });
}

// ---- Constant stack for long synchronous chains

TEST(StackDepth, LongSynchronousChainsDoNotRecurse)
{
    // Concatenating signals that complete at once, behind one that is still running.
    {
        Subject<int> running;
        std::vector<Signal<int>> signals{running.signal()};
        for (int i = 0; i < 100000; ++i)
            signals.push_back(Signal<int>::just(i));
        SignalRecorder<int> recorder;
        recorder.subscribeTo(concat(signals));
        running.sendCompleted();
        EXPECT_EQ(recorder.values.size(), 100000u);
        EXPECT_EQ(recorder.completions, 1);
    }
    // Retrying a source that fails at once.
    {
        int subscriptions = 0;
        auto failing = Signal<int>::defer([&] {
            ++subscriptions;
            return Signal<int>::error(failure);
        });
        SignalRecorder<int> recorder;
        recorder.subscribeTo(failing.retry(20000));
        EXPECT_EQ(subscriptions, 20001);
        EXPECT_EQ(recorder.errors.size(), 1u);
    }
    // Prefixing a value ten thousand times.
    {
        Signal<int> signal = Signal<int>::empty();
        for (int i = 0; i < 10000; ++i)
            signal = signal.startWith(i);
        SignalRecorder<int> recorder;
        recorder.subscribeTo(signal);
        ASSERT_EQ(recorder.values.size(), 10000u);
        EXPECT_EQ(recorder.values.front(), 9999);
        EXPECT_EQ(recorder.values.back(), 0);
        EXPECT_EQ(recorder.completions, 1);
    }
}

// ---- A sender delivers a bounded number of other senders' values

TEST(Fairness, ASenderDoesNotDeliverAnotherThreadsFloodOfValues)
{
    constexpr int flood = 100000;
    Subject<int> subject;
    std::atomic<int> onMain{0}, total{0};
    std::atomic<bool> mainInside{false}, floodSent{false};
    subject.signal().subscribeNext([&](int value) {
        total.fetch_add(1);
        if (!onMainThread())
            return;
        onMain.fetch_add(1);
        if (value == -1) {
            // While the main thread delivers its own value, another thread sends a flood.
            mainInside = true;
            waitUntil([&] { return floodSent.load(); }, 30);
        }
    });
    std::thread flooder([&] {
        waitUntil([&] { return mainInside.load(); }, 30);
        for (int i = 0; i < flood; ++i)
            subject.sendNext(i);
        floodSent = true;
    });
    subject.sendNext(-1);
    const int deliveredByMain = onMain.load();
    flooder.join();
    EXPECT_LE(deliveredByMain, 1000) << "the main thread's one send delivered " << deliveredByMain
                                     << " values of another thread";
    EXPECT_TRUE(waitUntil([&] { return total.load() == flood + 1; }))
        << "delivered " << total.load() << " of " << flood + 1;
}

// ---- Switching drops every value of an older inner signal once a newer one is selected

TEST(Ordering, SwitchToLatestNeverDeliversAnOlderInnersValueAfterANewerOnes)
{
    constexpr int switches = 3000;
    Subject<Signal<int>> outer;
    std::vector<Subject<int>> inners(switches + 1);
    std::atomic<int> current{0};
    // A flood of another thread's values is handed to a worker to deliver, which can still be at
    // it when this test returns: what it writes to must outlive the test, or a later test (or the
    // next repeat, whose locals take the same addresses) would receive this one's values.
    struct Received {
        std::mutex mutex;
        std::vector<int> ids;
    };
    auto received = std::make_shared<Received>();
    ScopedDisposable subscription(outer.signal().switchToLatest().subscribeNext([received](int id) {
        std::lock_guard lock(received->mutex);
        received->ids.push_back(id);
    }));
    outer.sendNext(inners[0].signal());
    std::atomic<bool> stop{false};
    // Another thread keeps sending on whatever inner signal it believes is current.
    std::thread sender([&] {
        while (!stop.load()) {
            const int id = current.load();
            inners[size_t(id)].sendNext(id);
        }
    });
    for (int id = 1; id <= switches; ++id) {
        outer.sendNext(inners[size_t(id)].signal());
        current = id;
        inners[size_t(id)].sendNext(id);
    }
    stop = true;
    sender.join();
    std::lock_guard lock(received->mutex);
    const std::vector<int> &ids = received->ids;
    for (size_t i = 1; i < ids.size(); ++i)
        ASSERT_LE(ids[i - 1], ids[i]) << "a value of inner " << ids[i] << " came after one of inner " << ids[i - 1];
}

// ---- Debouncing: no re-entrant lock, no lost pending value

TEST(Debounce, RunsOnTheImmediateSchedulerAndNeverLosesThePendingValue)
{
    expectFinishesWithin(20, "a debounce on the immediate scheduler", [] {
        Subject<int> subject;
        std::vector<int> seen;
        subject.signal().debounce(0, Scheduler::immediate()).subscribeNext([&](int v) { seen.push_back(v); });
        subject.sendNext(1);
        subject.sendNext(2);
        EXPECT_EQ(seen, (std::vector<int>{1, 2})) << "without a delay every value is due at once";
    });

    // A value sent just before completion is delivered before it, whichever thread's timer wins.
    auto scheduler = Scheduler::create(vl::DispatchPriority::High, QStringLiteral("test.debounce"));
    int lost = 0;
    for (int round = 0; round < 3000; ++round) {
        Subject<int> subject;
        auto values = std::make_shared<std::atomic<int>>(0);
        auto done = std::make_shared<std::atomic<bool>>(false);
        subject.signal()
            .debounce(0, scheduler)
            .subscribe([values](int) { values->fetch_add(1); }, {}, [done] { done->store(true); });
        subject.sendNext(round);
        subject.sendCompleted();
        ASSERT_TRUE(waitUntil([&] { return done->load(); }));
        if (values->load() != 1)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds that completed without their pending value";
}

// ---- Memory: finished timers and attempts are released

namespace {

// A virtual-time scheduler that counts the timer handles still alive.
class CountingScheduler final : public Scheduler {
public:
    CountingScheduler() : Scheduler(QStringLiteral("test.counting")) {}
    Disposable schedule(std::function<void()> block) override { return after(0, std::move(block)); }
    Disposable after(double seconds, std::function<void()> block) override
    {
        auto token = std::make_shared<int>(0);
        {
            std::lock_guard lock(mutex);
            tokens.push_back(token);
        }
        Disposable inner = clock->after(seconds, std::move(block));
        return Disposable::create([inner, token] { inner.dispose(); });
    }
    double now() const override { return clock->now(); }
    size_t liveHandles()
    {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(tokens.begin(), tokens.end(), [](const auto &weak) { return !weak.expired(); }));
    }
    const std::shared_ptr<TestScheduler> clock = std::make_shared<TestScheduler>();

private:
    std::mutex mutex;
    std::vector<std::weak_ptr<int>> tokens;
};

}  // namespace

TEST(Memory, FinishedTimersAttemptsAndSubscriptionsAreReleased)
{
    // delay: a handle per value that was already delivered.
    {
        auto scheduler = std::make_shared<CountingScheduler>();
        Subject<int> subject;
        int delivered = 0;
        Disposable subscription = subject.signal().delay(1, scheduler).subscribeNext([&](int) { ++delivered; });
        for (int i = 0; i < 1000; ++i)
            subject.sendNext(i);
        scheduler->clock->advanceBy(2);
        EXPECT_EQ(delivered, 1000);
        EXPECT_LE(scheduler->liveHandles(), 1u) << "timers of delivered values are still held";
        subscription.dispose();
    }
    // timeout: the timer of a subscription that ended long before it.
    {
        auto subscriber = makeSubscriber<int>([](int) {});
        std::weak_ptr<Subscriber<int>> weak = subscriber;
        Signal<int>::just(1).timeout(3600, Scheduler::create()).subscribe(subscriber);
        subscriber.reset();
        EXPECT_TRUE(weak.expired()) << "an hour's timer keeps a finished subscription alive";
    }
    // retry: one record per failed attempt.
    {
        int attempts = 0;
        auto flaky =
            Signal<int>::defer([&] { return ++attempts <= 1000 ? Signal<int>::error(failure) : Signal<int>::never(); });
        auto subscriber = makeSubscriber<int>([](int) {});
        flaky.retry().subscribe(subscriber);
        EXPECT_EQ(attempts, 1001);
        EXPECT_LE(subscriber->disposable().count(), 4u) << "failed attempts are still held by the subscription";
        subscriber->disposable().dispose();
    }
}

TEST(Memory, AnAbandonedSubscriptionWhoseSourceLetItGoIsReleased)
{
    // Sources that let their subscriber go without ending it (as work dropped at shutdown does):
    // once the caller lets go too, nothing may keep the subscription alive, least of all itself.
    struct Case {
        const char *name;
        std::function<Signal<int>()> signal;
    };
    const std::vector<Case> cases = {
        {"share", [] { return Signal<int>::never().share(); }},
        // The subject's sender holds the share's forwarder while the share held the subject.
        {"share of a subject dropped without ending",
         [] {
             Subject<int> subject;
             return subject.signal().share();
         }},
        {"share of a mapped subject dropped without ending",
         [] {
             Subject<int> subject;
             return subject.signal().map([](int value) { return value + 1; }).share();
         }},
        {"retryWhen whose trigger never fires",
         [] {
             return Signal<int>::error(failure).retryWhen([](const Error &, int) { return Signal<Unit>::never(); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto subscriber = makeSubscriber<int>([](int) {});
        std::weak_ptr<Subscriber<int>> weak = subscriber;
        c.signal().subscribe(subscriber);
        subscriber.reset();
        EXPECT_TRUE(weak.expired()) << "the subscription keeps itself alive through a cycle";
    }
}

// ---- A nested event loop inside a callback does not deliver the next value inside it

TEST(NestedEventLoop, TheNextValueWaitsUntilTheCallbackReturns)
{
    Subject<int> subject;
    std::vector<std::string> journal;
    bool nestedRan = false;
    subject.signal().deliverOn(Scheduler::mainThread()).subscribeNext([&](int value) {
        journal.push_back("begin " + std::to_string(value));
        if (value == 1) {
            // A modal dialog or a wait turns the event loop here.
            QEventLoop loop;
            Scheduler::mainThread()->schedule([&] {
                nestedRan = true;
                loop.quit();
            });
            loop.exec();
        }
        journal.push_back("end " + std::to_string(value));
    });
    subject.sendNext(1);
    subject.sendNext(2);
    ASSERT_TRUE(waitUntil([&] { return journal.size() == 4; }));
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(journal, (std::vector<std::string>{"begin 1", "end 1", "begin 2", "end 2"}));
}

// ---- Virtual time

TEST(VirtualTime, TimeAddsUpExactlyAndARepeatingTimerOutlivesItsHandle)
{
    auto scheduler = std::make_shared<TestScheduler>();
    bool fired = false;
    scheduler->after(1.0, [&] { fired = true; });
    for (int i = 0; i < 10; ++i)
        scheduler->advanceBy(0.1);
    EXPECT_TRUE(fired) << "ten tenths of a second make a second";

    int ticks = 0;
    {
        Disposable dropped = scheduler->afterRepeating(1, 1, [&] { ++ticks; });
    }
    scheduler->advanceBy(3);
    EXPECT_EQ(ticks, 3) << "a repeating timer runs until disposed, like every other disposable";
}

// ---- The worker pool: bounded threads, priorities served first, waits within an allowance

namespace {

int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int poolThreadBound()
{
    auto &pool = vl::detail::WorkerPool::shared();
    return pool.computingThreads() + 2 + vl::detail::WorkerPool::blockingAllowance;
}

// A gate that blocks wait at until it opens.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// However a test ends (a failed assertion included), opens its gates and waits until the pool has
// run everything, so that no block outlives what it refers to.
struct OpenGatesAtTheEnd {
    std::vector<Gate *> gates;
    ~OpenGatesAtTheEnd()
    {
        for (Gate *gate : gates)
            gate->release();
        vl::detail::WorkerPool::shared().waitUntilQuiet(std::chrono::seconds(30));
    }
};

// The pool's counts start from a quiet pool: the previous test's blocks may still be leaving their
// blocking scopes after the test saw them finish.
class WorkerPoolStress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vl::detail::WorkerPool::shared().waitUntilQuiet(std::chrono::seconds(30))); }
};

}  // namespace

TEST_F(WorkerPoolStress, ThreadsStayBoundedWhileAThousandBlocksWait)
{
    constexpr int blocks = 1000;
    Gate gate;
    std::atomic<int> finished{0};
    OpenGatesAtTheEnd cleanup{{&gate}};
    std::vector<vl::DispatchQueue> queues;
    for (int i = 0; i < blocks; ++i) {
        queues.push_back(vl::DispatchQueue::createSerial(QStringLiteral("test.waiting")));
        queues.back().async([&] {
            vl::BlockingScope waiting;
            gate.wait();
            finished.fetch_add(1);
        });
    }
    // Every thread the pool may have is busy or waiting now.
    ASSERT_TRUE(waitUntil([] {
        return vl::detail::WorkerPool::shared().statistics().blocking == vl::detail::WorkerPool::blockingAllowance;
    }));
    const int threads = processThreads();
    EXPECT_LE(vl::detail::WorkerPool::shared().statistics().threads, poolThreadBound());
    EXPECT_LT(threads, poolThreadBound() + 16) << "a thousand waiting blocks made " << threads << " threads";

    // High-priority work still finds a thread.
    std::atomic<bool> ran{false};
    vl::DispatchQueue::global(vl::DispatchPriority::High).async([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));

    gate.release();
    EXPECT_TRUE(waitUntil([&] { return finished.load() == blocks; }, 30))
        << finished.load() << " of " << blocks << " finished";
}

TEST_F(WorkerPoolStress, ComputingWorkRunsWhileBlocksWaitWithinTheAllowance)
{
    Gate gate;
    std::atomic<int> finished{0};
    OpenGatesAtTheEnd cleanup{{&gate}};
    for (int i = 0; i < vl::detail::WorkerPool::blockingAllowance; ++i) {
        vl::DispatchQueue::global().async([&] {
            vl::BlockingScope waiting;
            gate.wait();
            finished.fetch_add(1);
        });
    }
    ASSERT_TRUE(waitUntil([] {
        return vl::detail::WorkerPool::shared().statistics().blocking == vl::detail::WorkerPool::blockingAllowance;
    }));
    for (auto priority : {vl::DispatchPriority::Default, vl::DispatchPriority::Low, vl::DispatchPriority::Background}) {
        std::atomic<bool> ran{false};
        vl::DispatchQueue::createSerial(QStringLiteral("test.computing"), priority).async([&] { ran = true; });
        EXPECT_TRUE(waitUntil([&] { return ran.load(); })) << "priority " << int(priority);
    }
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return finished.load() == vl::detail::WorkerPool::blockingAllowance; }));
}

TEST_F(WorkerPoolStress, AHighPriorityBlockRunsBesideSixtyFourBusyBackgroundBlocks)
{
    constexpr int busy = 64;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0}, peakRunning{0}, finished{0};
    std::atomic<bool> highRan{false};
    struct StopAtTheEnd {
        std::atomic<bool> &stop;
        ~StopAtTheEnd()
        {
            stop = true;
            vl::detail::WorkerPool::shared().waitUntilQuiet(std::chrono::seconds(30));
        }
    } cleanup{stop};
    for (int i = 0; i < busy; ++i) {
        vl::DispatchQueue::global(vl::DispatchPriority::Background).async([&] {
            const int now = running.fetch_add(1) + 1;
            for (int peak = peakRunning.load(); now > peak && !peakRunning.compare_exchange_weak(peak, now);) {}
            while (!stop.load())  // computing, as long as the test wants
                std::this_thread::yield();
            running.fetch_sub(1);
            finished.fetch_add(1);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return running.load() > 0; }));
    vl::DispatchQueue::global(vl::DispatchPriority::High).async([&] { highRan = true; });
    EXPECT_TRUE(waitUntil([&] { return highRan.load(); })) << "the high-priority block waited behind background work";
    EXPECT_EQ(finished.load(), 0) << "it ran while every background block was still busy";
    EXPECT_LE(peakRunning.load(), std::max(1, vl::detail::WorkerPool::shared().computingThreads() / 4))
        << "background work took " << peakRunning.load() << " threads";
    stop = true;
    EXPECT_TRUE(waitUntil([&] { return finished.load() == busy; }, 30));
}

TEST_F(WorkerPoolStress, WaitingBlocksStartInOrderOfPriority)
{
    auto &pool = vl::detail::WorkerPool::shared();
    const int slots = pool.computingThreads() + 2;
    // Fill every slot, high-priority ones included, with blocks that each wait for their own gate.
    std::vector<std::unique_ptr<Gate>> gates;
    std::atomic<int> holding{0};
    for (int i = 0; i < slots; ++i) {
        gates.push_back(std::make_unique<Gate>());
        Gate *gate = gates.back().get();
        vl::DispatchQueue::global(vl::DispatchPriority::High).async([gate, &holding] {
            holding.fetch_add(1);
            gate->wait();
            holding.fetch_sub(1);
        });
    }
    const bool allHolding = waitUntil([&] { return holding.load() == slots; });
    std::mutex orderMutex;
    std::vector<std::string> order;
    OpenGatesAtTheEnd cleanup;
    for (const auto &gate : gates)
        cleanup.gates.push_back(gate.get());
    ASSERT_TRUE(allHolding);
    auto record = [&](const char *name) {
        return [&, name] {
            std::lock_guard lock(orderMutex);
            order.emplace_back(name);
        };
    };
    vl::DispatchQueue::global(vl::DispatchPriority::Background).async(record("background"));
    vl::DispatchQueue::global(vl::DispatchPriority::Low).async(record("low"));
    vl::DispatchQueue::global(vl::DispatchPriority::Default).async(record("default"));
    vl::DispatchQueue::global(vl::DispatchPriority::High).async(record("high"));
    // Free the slots one at a time; each freed slot goes to the highest priority that may use it
    // (lower priorities may use fewer slots), and the block that gets it runs to its end before the
    // next slot is freed.
    for (int freed = 1; freed <= slots; ++freed) {
        gates[size_t(freed - 1)]->release();
        ASSERT_TRUE(
            waitUntil([&] { return holding.load() == slots - freed && pool.statistics().computing == slots - freed; }));
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(orderMutex);
        return order.size() == 4;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"high", "default", "low", "background"}));
}

TEST_F(WorkerPoolStress, AHighPriorityBlockReleasesAThousandWaitingBlocks)
{
    constexpr int blocks = 1030;
    Gate gate;
    std::atomic<int> finished{0};
    OpenGatesAtTheEnd cleanup{{&gate}};
    for (int i = 0; i < blocks - 1; ++i) {
        vl::DispatchQueue::global().async([&] {
            gate.wait();
            finished.fetch_add(1);
        });
    }
    vl::DispatchQueue::global(vl::DispatchPriority::High).async([&] { gate.release(); });
    EXPECT_TRUE(waitUntil([&] { return finished.load() == blocks - 1; }, 60))
        << finished.load() << " of " << blocks - 1 << " finished";
}

// ---- Sharing: one connection of the source at a time

TEST(Sharing, ASubscriberArrivingWhileTheConnectionIsTornDownWaitsForTheTeardown)
{
    // The first connection's teardown blocks until the test lets it go, and a subscriber arrives
    // meanwhile; the connection ends either way it can.
    struct Case {
        const char *name;
        bool sourceEnds;  // else its last subscriber leaves
    };
    for (const Case &c : {Case{"the last subscriber leaves", false}, Case{"the source ends", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> live{0}, peak{0}, connections{0};
        std::atomic<bool> tearingDown{false};
        Gate teardown;
        std::mutex latestMutex;
        SubscriberPtr<int> latest;
        auto shared = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
                          const int now = live.fetch_add(1) + 1;
                          for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {}
                          const bool first = connections.fetch_add(1) == 0;
                          {
                              std::lock_guard lock(latestMutex);
                              latest = subscriber;
                          }
                          return Disposable::create([&, first] {
                              if (first) {
                                  tearingDown = true;
                                  teardown.wait();
                              }
                              live.fetch_sub(1);
                          });
                      }).share();
        Disposable firstSubscription = shared.subscribe();
        std::thread ender([&] {
            if (c.sourceEnds) {
                SubscriberPtr<int> source;
                {
                    std::lock_guard lock(latestMutex);
                    source = latest;
                }
                source->sendCompleted();
            } else {
                firstSubscription.dispose();
            }
        });
        struct Finish {
            Gate &teardown;
            std::thread &ender;
            void now()
            {
                teardown.release();
                if (ender.joinable())
                    ender.join();
            }
            ~Finish() { now(); }
        } finish{teardown, ender};
        ASSERT_TRUE(waitUntil([&] { return tearingDown.load(); }));

        Disposable second = shared.subscribe();
        EXPECT_EQ(connections.load(), 1) << "a second connection started while the first one was torn down";
        finish.now();
        EXPECT_EQ(connections.load(), 2) << "the waiting subscriber was not connected after the teardown";
        EXPECT_EQ(peak.load(), 1) << "two connections of the source at once";
        second.dispose();
        EXPECT_EQ(live.load(), 0);
    }
}

// ---- Shutdown: work that outlives the application object is dropped, not run into a dead object

namespace {

struct ProbeRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs a scenario of PlatformShutdownProbe in a process of its own (shutdown is for the whole
// process); one that has not ended within the bound is killed.
ProbeRun runShutdownProbe(const char *scenario)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/PlatformShutdownProbe");
    QProcess process;
    process.start(probe, {QString::fromUtf8(scenario)});
    ProbeRun run;
    run.finished = process.waitForFinished(60000);
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

}  // namespace

TEST(Shutdown, WorkAroundTheEndOfTheApplicationObjectEndsCleanly)
{
    struct Case {
        const char *scenario;
        const char *logged;  // a line the program must have logged, if any
    };
    const std::vector<Case> cases = {
        {"work-after-application", "dropped"},
        {"command-without-application", "no application object"},
        {"pending-timers", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const ProbeRun run = runShutdownProbe(c.scenario);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.errors.toStdString();
        EXPECT_EQ(run.code, 0) << run.errors.toStdString();
        EXPECT_FALSE(run.output.contains("ran without an application")) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("fired")) << run.output.toStdString();
        if (c.logged) {
            EXPECT_TRUE(run.errors.contains(c.logged)) << run.errors.toStdString();
        }
    }
}

// ---- Waits for dropped work end (after the dispatch shutdown, or for the main thread without an
// application object): each probe scenario checks how its waits ended, and exits with 0 once they did.

namespace {

void expectTheWaitsEnd(const char *scenario, const char *logged)
{
    const ProbeRun run = runShutdownProbe(scenario);
    ASSERT_TRUE(run.finished) << "a wait never ended";
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.errors.toStdString();
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.output.contains("dropped block ran")) << run.output.toStdString();
    EXPECT_TRUE(run.errors.contains(logged)) << run.errors.toStdString();
}

}  // namespace

TEST(ShutdownWaits, SyncRunsADroppedBlockOnTheCallersThread)
{
    expectTheWaitsEnd("sync-after-shutdown", "ran on its caller's thread");
}

TEST(ShutdownWaits, AGroupWaitFailsWhenTheGroupsBlocksWereDropped)
{
    expectTheWaitsEnd("group-wait-after-shutdown", "the wait for it failed");
}

TEST(ShutdownWaits, FirstOfWorkOnADispatchSchedulerFails)
{
    expectTheWaitsEnd("first-of-work-after-shutdown", "background work has shut down");
}

TEST(ShutdownWaits, FirstOfATimeoutOnADispatchSchedulerFails)
{
    expectTheWaitsEnd("first-of-timeout-after-shutdown", "background work has shut down");
}

TEST(MainThreadWithoutApplication, FirstOfWorkForTheMainThreadFails)
{
    expectTheWaitsEnd("first-on-main-thread-without-application",
                      "no application object to run work on the main thread");
}
