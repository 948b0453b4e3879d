/*
 * Checks the reactive layer's schedulers and time-based operators. The operator tests run on a
 * TestScheduler, whose clock moves only when the test drives it, so an hour or a millisecond costs
 * nothing and due times can be compared as numbers. The Schedulers tests use the real main-thread
 * and background schedulers and therefore have to wait: with waitUntil for work on the main
 * thread, or by completing a signal subscribed on the same serial scheduler, which ends only after
 * the blocks queued before it. Blocks capture the test's locals by reference, so these waits also
 * keep the locals alive long enough.
 */
#include "Reactive/Reactive.h"

#include "MainThread.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace rx;

TEST(TestScheduler, RunsBlocksInOrderOfDueTimeOnlyWhenAdvanced)
{
    auto scheduler = std::make_shared<TestScheduler>();
    std::vector<std::string> order;
    // Scheduled out of order on purpose: due time decides the order, and the two blocks due at 1
    // keep the order in which they were scheduled.
    scheduler->after(2, [&] { order.push_back("at 2"); });
    scheduler->after(1, [&] { order.push_back("at 1"); });
    scheduler->schedule([&] { order.push_back("now"); });
    scheduler->after(1, [&] { order.push_back("at 1 again"); });
    // Due at 1.5, inside the later advance from 1 to 6, so the final count of 4 shows that
    // disposing removed it.
    Disposable withdrawn = scheduler->after(1.5, [&] { order.push_back("withdrawn"); });
    withdrawn.dispose();
    EXPECT_TRUE(order.empty());
    scheduler->advanceBy(1);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "at 1", "at 1 again"}));
    EXPECT_DOUBLE_EQ(scheduler->now(), 1);
    // The clock ends on the requested time, 1 + 5 = 6, not on 2, when the last block was due.
    scheduler->advanceBy(5);
    EXPECT_EQ(order.back(), "at 2");
    EXPECT_EQ(order.size(), 4u);
    EXPECT_DOUBLE_EQ(scheduler->now(), 6);
}

TEST(TestScheduler, RepeatingTimerFiresEveryInterval)
{
    auto scheduler = std::make_shared<TestScheduler>();
    std::vector<double> firings;
    // The block reads the clock while it fires and must see its own due time (30, 60, 90), not the
    // 100 being advanced to.
    Disposable timer = scheduler->afterRepeating(30, 30, [&] { firings.push_back(scheduler->now()); });
    scheduler->advanceTo(100);
    EXPECT_EQ(firings, (std::vector<double>{30, 60, 90}));
    timer.dispose();
    // Without the dispose, the next firing at 120 would fall within this advance.
    scheduler->advanceTo(1000);
    EXPECT_EQ(firings.size(), 3u);
}

TEST(TimeOperators, DebounceSendsAValueOnlyAfterAQuietInterval)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> subject;
    std::vector<std::pair<double, int>> seen;
    int completions = 0;
    subject.signal()
        .debounce(0.3, scheduler)
        .subscribe([&](int v) { seen.emplace_back(scheduler->now(), v); }, {}, [&] { ++completions; });
    // The value 1 would be due at 0.3. The value 2 arrives at 0.2 and restarts the wait, so
    // nothing is out at 0.4 and 2 goes out at 0.5.
    subject.sendNext(1);
    scheduler->advanceBy(0.2);
    subject.sendNext(2);  // replaces 1 before it was due
    scheduler->advanceBy(0.2);
    EXPECT_TRUE(seen.empty());
    scheduler->advanceBy(0.1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_DOUBLE_EQ(seen[0].first, 0.5);
    EXPECT_EQ(seen[0].second, 2);
    subject.sendNext(3);
    subject.sendCompleted();  // a pending value goes out at once with the completion
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second, 3);
    EXPECT_EQ(completions, 1);
}

TEST(TimeOperators, ZeroIntervalDebounceCoalescesABurst)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> subject;
    std::vector<int> seen;
    subject.signal().debounce(0, scheduler).subscribeNext([&](int v) { seen.push_back(v); });
    for (int i = 0; i < 10; ++i)
        subject.sendNext(i);
    // Advancing by zero still runs what is due now. Each value replaced the pending one before it,
    // which leaves only 9.
    scheduler->advanceBy(0);
    EXPECT_EQ(seen, std::vector<int>{9});
}

TEST(TimeOperators, DelayShiftsValuesAndCompletionButNotErrors)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> subject;
    std::vector<double> times;
    int completions = 0;
    subject.signal()
        .delay(0.08, scheduler)
        .subscribe([&](int) { times.push_back(scheduler->now()); }, {}, [&] { ++completions; });
    subject.sendNext(1);
    subject.sendCompleted();
    scheduler->advanceBy(0.05);
    EXPECT_TRUE(times.empty());
    // The clock moves from 0.05 to 0.1, but the value is stamped 0.08, its exact due time.
    scheduler->advanceBy(0.05);
    EXPECT_EQ(times, std::vector<double>{0.08});
    EXPECT_EQ(completions, 1);

    int errors = 0;
    // The clock is not advanced after this subscription, so the error can only be counted if it
    // skips the delay of 10.
    Signal<int>::error(Error(QStringLiteral("t"), 1)).delay(10, scheduler).subscribeError([&](const Error &) {
        ++errors;
    });
    EXPECT_EQ(errors, 1);
}

TEST(TimeOperators, TimeoutFailsOnlyWhenTheSignalOutlivesTheInterval)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> slow;
    Error error;
    slow.signal().timeout(60, scheduler).subscribeError([&](const Error &e) { error = e; });
    // One second short of the limit nothing has failed yet; the error arrives when the clock
    // reaches 60 exactly.
    scheduler->advanceBy(59);
    EXPECT_TRUE(error.isNull());
    scheduler->advanceBy(1);
    EXPECT_EQ(error.domain(), SignalErrorDomain);
    EXPECT_EQ(error.code(), SignalErrorTimedOut);

    Subject<int> fast;
    Error none;
    int completions = 0;
    fast.signal()
        .timeout(60, scheduler)
        .subscribe(
            {}, [&](const Error &e) { none = e; }, [&] { ++completions; });
    // Completing has to cancel the timeout: the advance to 120 past its start would otherwise
    // deliver a late error.
    fast.sendCompleted();
    scheduler->advanceBy(120);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(completions, 1);
}

TEST(Schedulers, DeliverOnMainThreadLandsOnTheQtThreadInOrder)
{
    // These locals need no lock because only the main thread touches them; the sender thread does
    // no more than send.
    std::vector<int> seen;
    std::vector<bool> onMain;
    bool completed = false;
    Subject<int> subject;
    subject.signal()
        .deliverOn(Scheduler::mainThread())
        .subscribe(
            [&](int v) {
                seen.push_back(v);
                onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            },
            {}, [&] { completed = true; });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i)
            subject.sendNext(i);
        subject.sendCompleted();
    });
    // The join blocks the main thread, so sending must not wait for delivery there, or this would
    // deadlock. The values arrive once waitUntil lets the main thread run them.
    sender.join();
    // The completion is sent last and delivered in order, so seeing it means that all 100 values
    // have been delivered.
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
}

TEST(Schedulers, MainThreadSchedulerAfterRunsOnTheEventLoop)
{
    bool ran = false;
    bool onMain = false;
    Scheduler::mainThread()->after(0.01, [&] {
        ran = true;
        onMain = vl::isMainThread();
    });
    // Nothing has turned the event loop since the call, so the block cannot have run, even if 0.01
    // s has already passed.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

TEST(Schedulers, SubscribeOnRunsTheSubscriptionOnTheSchedulerWhichIsThenCurrent)
{
    auto scheduler = Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("test.subscribeOn"));
    // The defer block runs at subscription, so it reads the current scheduler wherever subscribeOn
    // makes that happen.
    auto signal = Signal<bool>::defer([scheduler] { return Signal<bool>::just(Scheduler::current() == scheduler); });
    EXPECT_EQ(signal.subscribeOn(scheduler).first(), true);
    EXPECT_EQ(Scheduler::current(), Scheduler::mainThread()) << "the test itself runs on the main thread";
}

TEST(Schedulers, DisposingAScheduledBlockWithdrawsIt)
{
    auto scheduler = Scheduler::create();
    std::latch gate(1);
    std::atomic<bool> ran{false};
    // Holds the serial scheduler so that the next block is certainly still queued when it is
    // disposed; otherwise it might already have run.
    scheduler->schedule([&] { gate.wait(); });
    Disposable withdrawn = scheduler->schedule([&] { ran = true; });
    withdrawn.dispose();
    gate.count_down();
    // Acts as a barrier: this subscription is queued behind the withdrawn block's place, so once
    // it completes, that block would have run if it were going to.
    Signal<Unit>::just(Unit{}).subscribeOn(scheduler).waitUntilCompleted();
    EXPECT_FALSE(ran.load());
}

TEST(Schedulers, SerialSchedulerRunsBlocksOneAfterAnother)
{
    auto scheduler = Scheduler::create();
    std::vector<int> order;
    for (int i = 0; i < 500; ++i)
        scheduler->schedule([&order, i] { order.push_back(i); });
    Signal<Unit>::just(Unit{}).subscribeOn(scheduler).waitUntilCompleted();
    ASSERT_EQ(order.size(), 500u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(TimeOperators, ThrottleSendsTheFirstValueAndStaysQuietForTheInterval)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> subject;
    std::vector<std::pair<double, int>> seen;
    subject.signal().throttle(1, scheduler).subscribeNext([&](int v) { seen.emplace_back(scheduler->now(), v); });
    subject.sendNext(1);  // at once
    scheduler->advanceBy(0.5);
    subject.sendNext(2);  // within the quiet interval: dropped
    scheduler->advanceBy(0.5);
    // Sent at exactly 1, when the interval opened at 0 ends, so the boundary counts as over. It
    // opens a new interval, into which the 4 sent at 1.2 falls.
    subject.sendNext(3);  // the interval is over
    scheduler->advanceBy(0.2);
    subject.sendNext(4);
    EXPECT_EQ(seen, (std::vector<std::pair<double, int>>{{0, 1}, {1, 3}}));
}

TEST(TimeOperators, BufferWithTimeGathersEachIntervalsValues)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> subject;
    SignalRecorder<std::vector<int>> recorder;
    recorder.subscribeTo(subject.signal().bufferWithTime(1, scheduler));
    subject.sendNext(1);
    scheduler->advanceBy(0.5);
    subject.sendNext(2);
    scheduler->advanceBy(0.5);  // the interval that began with 1 ends
    scheduler->advanceBy(5);    // nothing gathered, nothing sent
    // At time 6 this opens an interval that would end at 7. The completion sends {3} early, so its
    // timer must not stay pending.
    subject.sendNext(3);
    subject.sendCompleted();  // what is gathered goes out before the completion
    EXPECT_EQ(recorder.values, (std::vector<std::vector<int>>{{1, 2}, {3}}));
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "the open interval's timer is withdrawn";
}

TEST(TimeOperators, IntervalAndTimerTickOnTheClock)
{
    auto scheduler = std::make_shared<TestScheduler>();
    std::vector<std::pair<double, long>> ticks;
    Disposable ticking =
        interval(0.25, scheduler).subscribeNext([&](long n) { ticks.emplace_back(scheduler->now(), n); });
    SignalRecorder<Unit> once;
    once.subscribeTo(timer(0.6, scheduler));
    scheduler->advanceBy(1);
    // Quarters are exact in binary, so the times can be compared for equality. The first tick
    // comes after one whole interval, and the tick due at the end of the advance is included.
    EXPECT_EQ(ticks, (std::vector<std::pair<double, long>>{{0.25, 0}, {0.5, 1}, {0.75, 2}, {1, 3}}));
    EXPECT_EQ(once.values.size(), 1u);
    EXPECT_EQ(once.completions, 1);
    ticking.dispose();
    scheduler->advanceBy(1);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST(TimeOperators, RetryWhenBacksOffBeforeEachAttemptAndGivesUp)
{
    auto scheduler = std::make_shared<TestScheduler>();
    const Error failure(QStringLiteral("test"), 4);
    std::vector<double> attempts;
    // Each retry subscribes again and so runs this block again. The first three attempts fail and
    // the fourth gives 42.
    auto flaky = Signal<int>::defer([&] {
        attempts.push_back(scheduler->now());
        return attempts.size() < 4 ? Signal<int>::error(failure) : Signal<int>::just(42);
    });
    // One second, then two, then four; after three failures the error stands.
    auto backOff = [scheduler](int maximum) {
        return [scheduler, maximum](const Error &error, int failures) {
            // An error from the returned signal ends the retrying, while a value from the timer
            // starts the next attempt.
            if (failures > maximum)
                return Signal<Unit>::error(error);
            // The failure count starts at 1, which keeps the shift from going negative: 1 << 0, 1
            // << 1 and 1 << 2 give waits of 1, 2 and 4, hence attempts at 0, 1, 3 and 7.
            return timer(double(1 << (failures - 1)), scheduler);
        };
    };
    SignalRecorder<int> recorder;
    recorder.subscribeTo(flaky.retryWhen(backOff(3)));
    scheduler->advanceBy(10);
    EXPECT_EQ(attempts, (std::vector<double>{0, 1, 3, 7}));
    EXPECT_EQ(recorder.values, std::vector<int>{42});
    EXPECT_EQ(recorder.completions, 1);

    // The clock already stands at 10, so this part checks the number of attempts, not their times:
    // they come at 10, 11 and 13, and the third failure exceeds the maximum of 2.
    attempts.clear();
    SignalRecorder<int> givingUp;
    givingUp.subscribeTo(Signal<int>::defer([&] {
                             attempts.push_back(scheduler->now());
                             return Signal<int>::error(failure);
                         }).retryWhen(backOff(2)));
    scheduler->advanceBy(10);
    EXPECT_EQ(attempts.size(), 3u);
    ASSERT_EQ(givingUp.errors.size(), 1u);
    EXPECT_EQ(givingUp.errors[0], failure);
}

TEST(TimeOperators, DeliverLatestOnSendsOnlyTheNewestPendingValueThenTheEnd)
{
    auto scheduler = std::make_shared<TestScheduler>();
    Subject<int> progress;
    SignalRecorder<int> shown;
    shown.subscribeTo(progress.signal().deliverLatestOn(scheduler));
    for (int percent = 1; percent <= 50; ++percent)
        progress.sendNext(percent);
    EXPECT_EQ(scheduler->pendingCount(), 1u) << "one delivery waits, however many values came";
    scheduler->run();
    progress.sendNext(99);
    progress.sendNext(100);
    // The completion does not overtake the pending value: 100, which replaced 99, is delivered
    // first when the scheduler runs.
    progress.sendCompleted();
    scheduler->run();
    EXPECT_EQ(shown.values, (std::vector<int>{50, 100}));
    EXPECT_EQ(shown.completions, 1);
}
