/*
 * Exercises signals built from lambdas, the ready-made constructors and the blocking calls that
 * wait for a result. Most tests subscribe a SignalRecorder and then compare the values, errors and
 * completions it collected. A synchronous source has sent everything by the time the subscribe
 * call returns, so the expectations can follow it directly. Where events must come later or from
 * other threads, the lambda stores its subscriber in a local of the test, which sends through it
 * afterwards. The lambdas capture those locals by reference, so they have to outlive the sending.
 */
#include "Reactive/Reactive.h"

#include "SignalRecorder.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rx;

namespace {

const Error failure(QStringLiteral("test"), 7);

}  // namespace

TEST(Signal, IsColdAndRunsItsWorkOncePerSubscription)
{
    int runs = 0;
    auto signal = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
        ++runs;
        subscriber->sendNext(runs);
        subscriber->sendCompleted();
        return Disposable();
    });
    EXPECT_EQ(runs, 0) << "nothing runs before a subscription";
    SignalRecorder<int> first, second;
    first.subscribeTo(signal);
    second.subscribeTo(signal);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(first.values, std::vector<int>{1});
    // The value is the run counter itself, so 2 shows that the second recorder got a run of its
    // own and not a replay of the first one's 1.
    EXPECT_EQ(second.values, std::vector<int>{2});
}

TEST(Signal, DeliversExactlyOneTerminalEventAndNothingAfterIt)
{
    struct Case {
        const char *name;
        // A script only sends; the signal built in the loop supplies the disposable that a
        // subscription has to return.
        std::function<void(const SubscriberPtr<int> &)> send;
        std::vector<int> values;
        int errors;
        int completions;
    };
    const std::vector<Case> cases = {
        {"value after completion is dropped",
         [](auto s) {
             s->sendNext(1);
             s->sendCompleted();
             s->sendNext(2);
         },
         {1},
         0,
         1},
        {"error stops the stream",
         [](auto s) {
             s->sendNext(1);
             s->sendError(failure);
             s->sendNext(2);
             s->sendCompleted();
         },
         {1},
         1,
         0},
        {"second completion is dropped",
         [](auto s) {
             s->sendCompleted();
             s->sendCompleted();
             // After a completion the other kind of terminal event is dropped as well, so the
             // expected error count stays 0.
             s->sendError(failure);
         },
         {},
         0,
         1},
        {"second error is dropped",
         [](auto s) {
             s->sendError(failure);
             s->sendError(failure);
         },
         {},
         1,
         0},
    };
    for (const Case &c : cases) {
        // Adds the case's name to failures reported in this iteration, as the expectations are
        // shared by the whole table.
        SCOPED_TRACE(c.name);
        auto signal = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
            c.send(subscriber);
            return Disposable();
        });
        SignalRecorder<int> recorder;
        recorder.subscribeTo(signal);
        EXPECT_EQ(recorder.values, c.values);
        EXPECT_EQ(int(recorder.errors.size()), c.errors);
        EXPECT_EQ(recorder.completions, c.completions);
    }
}

TEST(Signal, DisposalStopsDeliveryAndDisposesTheUpstream)
{
    SubscriberPtr<int> captured;
    bool upstreamDisposed = false;
    auto signal = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
        captured = subscriber;
        return Disposable::create([&] { upstreamDisposed = true; });
    });
    SignalRecorder<int> recorder;
    // The 1 sent below leaves map as 10 and the filter lets it pass. The filter is there to give
    // the disposal another stage to travel through on its way to the source.
    Disposable subscription =
        recorder.subscribeTo(signal.map([](int v) { return v * 10; }).filter([](int) { return true; }));
    captured->sendNext(1);
    subscription.dispose();
    EXPECT_TRUE(upstreamDisposed) << "disposing the end of a chain disposes its source";
    captured->sendNext(2);
    captured->sendCompleted();
    EXPECT_EQ(recorder.values, std::vector<int>{10});
    // Disposal is silent: the recorder sees neither a completion nor an error for it.
    EXPECT_EQ(recorder.terminals(), 0);
}

TEST(Signal, TerminalEventDisposesTheSubscriptionResources)
{
    bool disposed = false;
    auto signal = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
        // The completion comes before the lambda has returned its disposable, so the subscription
        // must remember that it is over and dispose what it is handed afterwards.
        subscriber->sendCompleted();
        return Disposable::create([&] { disposed = true; });
    });
    signal.subscribe();
    EXPECT_TRUE(disposed) << "a disposable returned after a synchronous completion is disposed at once";
}

TEST(Signal, TakeStopsAnEndlessSynchronousSource)
{
    int sent = 0;
    auto endless = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
        // The loop ends only when the disposal by take(3) has come up through map by the time the
        // third sendNext returns. If it came later, sent would pass 3; if it never came, the test
        // would hang.
        while (!subscriber->isDisposed())
            subscriber->sendNext(++sent);
        return Disposable();
    });
    SignalRecorder<int> recorder;
    recorder.subscribeTo(endless.map([](int v) { return v; }).take(3));
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(sent, 3) << "the source learns of the disposal while still inside its subscription";
}

TEST(Signal, EventsOfOneSubscriptionNeverOverlapEvenWhenSentFromManyThreads)
{
    SubscriberPtr<int> captured;
    auto signal = Signal<int>::create([&](const SubscriberPtr<int> &subscriber) {
        captured = subscriber;
        return Disposable();
    });
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> received{0};
    signal.subscribe([&](const int &) {
        // fetch_add returns the count from before the call, so anything but 0 means that another
        // thread is inside this callback at the same moment.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        // Giving up the processor while inside makes an overlap more likely to show, if delivery
        // were not serialized.
        std::this_thread::yield();
        received.fetch_add(1);
        inside.fetch_sub(1);
    });
    std::vector<std::thread> senders;
    // Eight threads with 2000 values each make the 16000 that are waited for below.
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                captured->sendNext(i);
        });
    for (auto &thread : senders)
        thread.join();
    // A send that finds another delivery under way leaves its value to it.
    EXPECT_TRUE(waitUntil([&] { return received.load() == 16000; })) << "received " << received.load() << " of 16000";
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(Signal, BasicConstructors)
{
    SignalRecorder<int> just, values, empty, error, never;
    just.subscribeTo(Signal<int>::just(4));
    values.subscribeTo(Signal<int>::fromValues({1, 2, 3}));
    empty.subscribeTo(Signal<int>::empty());
    error.subscribeTo(Signal<int>::error(failure));
    // A signal that never ends still lets subscribeTo return; only the absence of terminal events
    // can be checked.
    never.subscribeTo(Signal<int>::never());
    EXPECT_EQ(just.values, std::vector<int>{4});
    EXPECT_EQ(just.completions, 1);
    EXPECT_EQ(values.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(empty.values.size(), 0u);
    EXPECT_EQ(empty.completions, 1);
    // A fatal check, because errors[0] on the next line would be out of bounds if no error had
    // arrived.
    ASSERT_EQ(error.errors.size(), 1u);
    EXPECT_EQ(error.errors[0], failure);
    EXPECT_EQ(never.terminals(), 0);
}

TEST(Signal, DeferCallsItsFactoryPerSubscription)
{
    int calls = 0;
    // The factory counts its own calls, so the 1 and 2 read by the two first() calls below prove
    // one call per subscription.
    auto signal = Signal<int>::defer([&] { return Signal<int>::just(++calls); });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(signal.first(), 1);
    EXPECT_EQ(signal.first(), 2);
}

TEST(Signal, FirstReportsErrorsAndEmptyCompletion)
{
    // Starts as true so that the false expected below must have been written by first().
    bool success = true;
    Error error;
    EXPECT_FALSE(Signal<int>::error(failure).first(&success, &error).has_value());
    EXPECT_FALSE(success);
    EXPECT_EQ(error, failure);
    // No value comes back here either, just as for the error above, so success is what tells the
    // two endings apart. It is still false from the previous call and must be set to true.
    EXPECT_FALSE(Signal<int>::empty().first(&success).has_value());
    EXPECT_TRUE(success);
    EXPECT_TRUE(Signal<int>::fromValues({1, 2}).waitUntilCompleted());
    EXPECT_EQ(Signal<int>::fromValues({1, 2}).toVector(), (std::vector<int>{1, 2}));
}

TEST(Signal, FirstWaitsForWorkDeliveredOnTheMainThread)
{
    // The value is made on a background scheduler and then has to pass through the main thread.
    // When the test itself runs there, first() must keep executing main-thread work while it
    // waits, or the two would block each other.
    auto signal = Signal<int>::just(5).subscribeOn(Scheduler::create()).deliverOn(Scheduler::mainThread());
    EXPECT_EQ(signal.first(), 5);
}

TEST(Signal, NamesAreKeptAndCopiedOnRename)
{
    auto signal = Signal<int>::just(1);
    auto named = signal.setName(QStringLiteral("answers"));
    EXPECT_EQ(named.name(), QStringLiteral("answers"));
    // setName leaves the signal it is called on unnamed, so a caller has to use the returned one.
    EXPECT_TRUE(signal.name().isEmpty());
    EXPECT_EQ(named.first(), 1);
}
