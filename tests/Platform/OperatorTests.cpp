/*
 * Pins down what the reactive operators send, and when they complete, fail or let go of their
 * sources. Signals that send everything during subscription cover the plain transformations in one
 * table. Subjects driven by hand cover the operators whose result depends on how several sources
 * interleave. Events arrive synchronously here, so an expectation can directly follow the send it
 * depends on. Counters in deferred sources and disposal hooks show how many subscriptions were
 * made and when they ended.
 */
#include "Reactive/Reactive.h"

#include "SignalRecorder.h"

#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

using namespace rx;

namespace {

// The tests compare received errors with this one by value, which shows that an operator passed it
// on unchanged.
const Error failure(QStringLiteral("test"), 9);

// Sends the list to each subscriber and completes before the subscribing call returns, so no test
// has to wait for it.
Signal<int> values(std::vector<int> list)
{
    return Signal<int>::fromValues(std::move(list));
}

}  // namespace

TEST(Operators, TransformSynchronousValues)
{
    // One row of the table. Each row must end in exactly one completion and no error, so an
    // operator that is expected to fail needs a test of its own.
    struct Case {
        const char *name;
        Signal<int> signal;
        std::vector<int> expected;
    };
    // Some rows need a closer look. distinctUntilChanged compares neighbours, so 1 is sent again
    // after 2; with the parity comparator 3 is dropped after 1 and 4 after 2. scan sends every
    // running sum (1, 3, 6), while aggregate sends just the last, 10 + 1 + 2 + 3 = 16.
    // combinePrevious starts from 0 and gives 1 - 0, 4 - 1 and 9 - 4. skipWhile stops testing once
    // a value has failed, so the final 1 gets through. take(0) and repeat(0) send nothing but
    // still complete.
    const std::vector<Case> cases = {
        {"map", values({1, 2, 3}).map([](int v) { return v * 2; }), {2, 4, 6}},
        {"filter", values({1, 2, 3, 4}).filter([](int v) { return v % 2 == 0; }), {2, 4}},
        {"take", values({1, 2, 3}).take(2), {1, 2}},
        {"take zero", values({1, 2, 3}).take(0), {}},
        {"skip", values({1, 2, 3}).skip(2), {3}},
        {"takeLast", values({1, 2, 3, 4}).takeLast(2), {3, 4}},
        {"takeWhile", values({1, 2, 5, 1}).takeWhile([](int v) { return v < 3; }), {1, 2}},
        {"distinctUntilChanged", values({1, 1, 2, 2, 1, 3, 3}).distinctUntilChanged(), {1, 2, 1, 3}},
        {"startWith", values({2, 3}).startWith(1), {1, 2, 3}},
        {"concat", values({1}).concat(values({2, 3})), {1, 2, 3}},
        {"scan", values({1, 2, 3}).scan(0, [](int sum, int v) { return sum + v; }), {1, 3, 6}},
        {"aggregate", values({1, 2, 3}).aggregate(10, [](int sum, int v) { return sum + v; }), {16}},
        {"ignoreValues", values({1, 2}).ignoreValues(), {}},
        {"catchTo", Signal<int>::error(failure).catchTo(values({8})), {8}},
        {"then", values({1, 2}).then([] { return values({7}); }), {7}},
        {"flattenMap",
         values({1, 2}).flattenMap([](int v) {
             return values({v, v * 10});
         }),
         {1, 10, 2, 20}},
        {"merge", merge(std::vector<Signal<int>>{values({1}), values({2})}), {1, 2}},
        {"concat list", concat(std::vector<Signal<int>>{values({1}), values({2})}), {1, 2}},
        {"distinctUntilChanged with a comparator",
         values({1, 3, 2, 4, 7}).distinctUntilChanged([](int a, int b) { return a % 2 == b % 2; }),
         {1, 2, 7}},
        {"combinePrevious",
         values({1, 4, 9}).combinePrevious(0, [](int previous, int v) { return v - previous; }),
         {1, 3, 5}},
        {"skipWhile", values({1, 2, 5, 1}).skipWhile([](int v) { return v < 3; }), {5, 1}},
        {"switchMap",
         values({1, 2}).switchMap([](int v) {
             // Each inner signal finishes while its outer value is being sent, so switching finds
             // nothing left to cut off and the result equals that of flattenMap.
             return values({v, v * 10});
         }),
         {1, 10, 2, 20}},
        {"concatMap",
         values({1, 2}).concatMap([](int v) {
             return values({v, v * 10});
         }),
         {1, 10, 2, 20}},
        {"repeat", values({1, 2}).repeat(3), {1, 2, 1, 2, 1, 2}},
        {"repeat none", values({1, 2}).repeat(0), {}},
        {"share of a finished source starts it anew", values({1, 2}).share(), {1, 2}},
    };
    for (const Case &c : cases) {
        // Adds the row's name to a failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        SignalRecorder<int> recorder;
        recorder.subscribeTo(c.signal);
        EXPECT_EQ(recorder.values, c.expected);
        EXPECT_EQ(recorder.completions, 1);
        EXPECT_TRUE(recorder.errors.empty());
    }
}

TEST(Operators, CollectGathersEveryValue)
{
    // collect() sends a single value, the whole list in order of arrival, and first() takes it.
    EXPECT_EQ(values({3, 1, 2}).collect().first(), (std::vector<int>{3, 1, 2}));
}

// A walk to the root of a long history is collected: a fold that copied what it had gathered at each
// value made that quadratic (End over 50,000 commits took twenty seconds).
TEST(Operators, CollectCopiesEachValueOnce)
{
    // All instances share one counter: copying raises it and moving does not. A moved-from
    // instance is left with a null counter, so it must not be copied afterwards.
    struct Counted {
        std::shared_ptr<size_t> copies;
        explicit Counted(std::shared_ptr<size_t> copies) : copies(std::move(copies)) {}
        Counted(const Counted &other) : copies(other.copies) { ++*copies; }
        // noexcept matters: a growing std::vector moves its elements only if that cannot throw,
        // and would otherwise copy them and spoil the count.
        Counted(Counted &&) noexcept = default;
        Counted &operator=(const Counted &other)
        {
            copies = other.copies;
            ++*copies;
            return *this;
        }
        Counted &operator=(Counted &&) noexcept = default;
    };
    constexpr size_t count = 2000;
    auto copies = std::make_shared<size_t>(0);
    // Everything is sent inside the subscribe function, so there is nothing to cancel and an empty
    // Disposable is returned.
    const Signal<Counted> many = Signal<Counted>::create([copies](const SubscriberPtr<Counted> &subscriber) {
        for (size_t index = 0; index < count; ++index)
            subscriber->sendNext(Counted(copies));
        subscriber->sendCompleted();
        return Disposable();
    });
    std::optional<std::vector<Counted>> all = many.collect().first();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), count);
    // One copy into the list per value and a few copies of the finished list on its way out; a copy
    // of the list at each value would be two million.
    EXPECT_LE(*copies, 10 * count);
}

TEST(Operators, ErrorsPassThroughTransformations)
{
    SignalRecorder<int> recorder;
    recorder.subscribeTo(
        values({1}).concat(Signal<int>::error(failure)).map([](int v) { return v + 1; }).filter([](int) {
            return true;
        }));
    // The 1 sent before the failure still goes through map and comes out as 2. The error then
    // takes the place of the completion, so completions stays at 0.
    EXPECT_EQ(recorder.values, std::vector<int>{2});
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], failure);
    EXPECT_EQ(recorder.completions, 0);
}

TEST(Operators, FlattenCompletesWhenOuterAndEveryInnerHaveCompleted)
{
    Subject<Signal<int>> outer;
    Subject<int> a, b;
    SignalRecorder<int> recorder;
    recorder.subscribeTo(outer.signal().flatten());
    // Both inner signals are subscribed to as they arrive, so values from a and b come out in the
    // order they are sent.
    outer.sendNext(a);
    outer.sendNext(b);
    a.sendNext(1);
    b.sendNext(2);
    // From here no further inner signals can come, but two are still open, so the completion has
    // to wait for both.
    outer.sendCompleted();
    a.sendCompleted();
    EXPECT_EQ(recorder.completions, 0) << "b is still running";
    b.sendNext(3);
    b.sendCompleted();
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recorder.completions, 1);
}

TEST(Operators, ConcatOfSignalsSubscribesOneAtATime)
{
    Subject<Signal<int>> outer;
    Subject<int> a, b;
    int bSubscriptions = 0;
    // defer() runs its function at each subscription, so the counter shows exactly when concat()
    // turns to the second signal.
    auto countedB = Signal<int>::defer([&] {
        ++bSubscriptions;
        return b.signal();
    });
    SignalRecorder<int> recorder;
    recorder.subscribeTo(outer.signal().concat());
    outer.sendNext(a);
    outer.sendNext(countedB);
    a.sendNext(1);
    EXPECT_EQ(bSubscriptions, 0) << "the second waits for the first to complete";
    // The completion starts the next signal within the same call. A Subject does not keep values
    // for later subscribers, so b may send only once this has happened.
    a.sendCompleted();
    EXPECT_EQ(bSubscriptions, 1);
    b.sendNext(2);
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2}));
}

TEST(Operators, SwitchToLatestDropsTheOlderInnerSignal)
{
    Subject<Signal<int>> outer;
    bool firstDisposed = false;
    Subject<int> first, second;
    SignalRecorder<int> recorder;
    recorder.subscribeTo(outer.signal().switchToLatest());
    // The hook sits on the inner signal, so it tells when switchToLatest() lets go of it, not when
    // the recorder's own subscription ends.
    outer.sendNext(first.signal().doDisposed([&] { firstDisposed = true; }));
    first.sendNext(1);
    // The older subscription is disposed during this send, which is why the 2 that first sends
    // next reaches nobody.
    outer.sendNext(second);
    EXPECT_TRUE(firstDisposed);
    first.sendNext(2);
    second.sendNext(3);
    // The end of the outer signal means there will be no more switching; the current inner signal
    // keeps sending until it completes.
    outer.sendCompleted();
    EXPECT_EQ(recorder.completions, 0) << "the latest inner signal is still running";
    second.sendCompleted();
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 3}));
    EXPECT_EQ(recorder.completions, 1);
}

TEST(Operators, CombineLatestWaitsForEveryInputAndCompletesWhenAllHave)
{
    Subject<int> numbers;
    Subject<QString> names;
    std::vector<std::tuple<int, QString>> seen;
    int completions = 0;
    combineLatest(numbers.signal(), names.signal())
        .subscribe([&](const std::tuple<int, QString> &value) { seen.push_back(value); }, {}, [&] { ++completions; });
    numbers.sendNext(1);
    // Just the latest value of each input is kept: 2 replaces 1 before names has sent, so the
    // first row is (2, "a") and 1 never appears. After that each send from either side makes one
    // row.
    numbers.sendNext(2);
    EXPECT_TRUE(seen.empty()) << "nothing is sent until every input has sent";
    names.sendNext(QStringLiteral("a"));
    numbers.sendNext(3);
    names.sendNext(QStringLiteral("b"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(2, QStringLiteral("a")));
    EXPECT_EQ(seen[1], std::make_tuple(3, QStringLiteral("a")));
    EXPECT_EQ(seen[2], std::make_tuple(3, QStringLiteral("b")));
    // One finished input is not the end, because the other can still make new rows with its last
    // value.
    numbers.sendCompleted();
    EXPECT_EQ(completions, 0);
    names.sendCompleted();
    EXPECT_EQ(completions, 1);
}

TEST(Operators, CombineLatestOfAListAndItsErrors)
{
    Subject<int> a, b;
    SignalRecorder<std::vector<int>> recorder;
    recorder.subscribeTo(combineLatest(std::vector<Signal<int>>{a, b}));
    a.sendNext(1);
    b.sendNext(2);
    a.sendNext(3);
    // An error from one input ends the whole combination at once. The rows are {1, 2} when b first
    // sends and {3, 2} after a's second value; the 4 comes too late.
    b.sendError(failure);
    a.sendNext(4);
    EXPECT_EQ(recorder.values, (std::vector<std::vector<int>>{{1, 2}, {3, 2}}));
    EXPECT_EQ(recorder.errors.size(), 1u);

    SignalRecorder<std::vector<int>> none;
    // With no inputs there is nothing that could later send or complete, so the result has to
    // complete on subscription.
    none.subscribeTo(combineLatest(std::vector<Signal<int>>{}));
    EXPECT_EQ(none.completions, 1);
}

TEST(Operators, ZipPairsValuesInOrderAndEndsWithTheShorterInput)
{
    Subject<int> a;
    Subject<char> b;
    std::vector<std::tuple<int, char>> seen;
    int completions = 0;
    zip(a.signal(), b.signal()).subscribe([&](const auto &row) { seen.push_back(row); }, {}, [&] { ++completions; });
    a.sendNext(1);
    // This value waits in a queue until b has a second one. Unlike combineLatest, zip uses each
    // value once and pairs by position.
    a.sendNext(2);
    b.sendNext('x');
    a.sendCompleted();
    EXPECT_EQ(completions, 0) << "a's second value can still be paired";
    // Pairs with the waiting 2. Now a is finished and has nothing queued, so no further pair is
    // possible and zip completes, although b has not.
    b.sendNext('y');
    EXPECT_EQ(seen, (std::vector<std::tuple<int, char>>{{1, 'x'}, {2, 'y'}}));
    EXPECT_EQ(completions, 1);
}

TEST(Operators, TakeUntilEndsOnTheTriggersValueOrCompletion)
{
    for (bool completeTrigger : {false, true}) {
        SCOPED_TRACE(completeTrigger ? "trigger completes" : "trigger sends");
        Subject<int> source;
        Subject<Unit> trigger;
        SignalRecorder<int> recorder;
        bool sourceDisposed = false;
        // The hook comes before takeUntil() in the chain, so it shows that the source itself is
        // released when the trigger fires, and not merely that its values are ignored.
        recorder.subscribeTo(source.signal().doDisposed([&] { sourceDisposed = true; }).takeUntil(trigger.signal()));
        source.sendNext(1);
        if (completeTrigger)
            trigger.sendCompleted();
        else
            trigger.sendNext(Unit{});
        // Sent after the trigger in both rounds, so it must not be recorded.
        source.sendNext(2);
        EXPECT_EQ(recorder.values, std::vector<int>{1});
        EXPECT_EQ(recorder.completions, 1);
        EXPECT_TRUE(sourceDisposed);
    }
}

TEST(Operators, CatchErrorContinuesWithTheReplacementForThatError)
{
    Error caught;
    // The value sent before the error is kept. The handler is given the error and its signal takes
    // over from there, which makes 1, 2.
    auto signal = values({1}).concat(Signal<int>::error(failure)).catchError([&](const Error &error) {
        caught = error;
        return values({2});
    });
    EXPECT_EQ(signal.toVector(), (std::vector<int>{1, 2}));
    EXPECT_EQ(caught, failure);
}

TEST(Operators, RetryResubscribesUpToTheLimit)
{
    struct Case {
        int failuresBeforeSuccess;
        int limit;
        bool succeeds;
        int subscriptions;
    };
    // The limit counts retries after the first attempt, so 2 allows three subscriptions: two
    // failures are survived, three are not. In the last row -1 sets no limit, and the sixth
    // attempt succeeds after five failures.
    for (const Case &c : std::vector<Case>{{0, 2, true, 1}, {2, 2, true, 3}, {3, 2, false, 3}, {5, -1, true, 6}}) {
        int subscriptions = 0;
        auto flaky = Signal<int>::defer([&] {
            // The counter is raised before the comparison, so with two failures to come, attempts
            // 1 and 2 fail and attempt 3 sends a value.
            return ++subscriptions <= c.failuresBeforeSuccess ? Signal<int>::error(failure) : Signal<int>::just(1);
        });
        bool success = false;
        // first() returns a value either way; the flag is what tells a sent value from a failure.
        flaky.retry(c.limit).first(&success);
        EXPECT_EQ(success, c.succeeds) << "limit " << c.limit << ", failures " << c.failuresBeforeSuccess;
        EXPECT_EQ(subscriptions, c.subscriptions);
    }
}

TEST(Operators, ReplaySharesOneSubscriptionAmongSubscribers)
{
    int eagerRuns = 0, lazyRuns = 0;
    // The signal keeps a reference to the caller's counter, which therefore has to outlive every
    // subscription to it.
    auto counted = [](int &runs) {
        return Signal<int>::defer([&runs] {
            ++runs;
            return Signal<int>::fromValues({1, 2, 3});
        });
    };
    auto eager = counted(eagerRuns).replay();
    EXPECT_EQ(eagerRuns, 1) << "replay subscribes at once";
    auto lazy = counted(lazyRuns).replayLazily();
    EXPECT_EQ(lazyRuns, 0) << "replayLazily waits for the first subscriber";
    // Asking twice shows that stored values are replayed to each subscriber; the run counts below
    // stay at 1.
    EXPECT_EQ(eager.toVector(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(eager.toVector(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lazy.toVector(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lazy.toVector(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(eagerRuns, 1);
    EXPECT_EQ(lazyRuns, 1);
    // Placed after the check of eagerRuns because it subscribes to the counted source again and
    // raises that counter.
    EXPECT_EQ(counted(eagerRuns).replayLast().toVector(), std::vector<int>{3});
}

TEST(Operators, SideEffectsRunInOrderWithTheEvents)
{
    std::vector<std::string> journal;
    auto signal = values({1})
                      .doNext([&](int) { journal.push_back("next"); })
                      .doCompleted([&] { journal.push_back("completed"); })
                      .doDisposed([&] { journal.push_back("disposed"); });
    // Each hook runs before the subscriber's own handler for the same event. Disposal comes last,
    // after the completion has been delivered.
    signal.subscribe([&](int) { journal.push_back("received"); }, {}, [&] { journal.push_back("finished"); });
    EXPECT_EQ(journal, (std::vector<std::string>{"next", "received", "completed", "finished", "disposed"}));

    bool errorSeen = false;
    // Subscribing without handlers is enough to make the hook run.
    Signal<int>::error(failure).doError([&](const Error &error) { errorSeen = error == failure; }).subscribe();
    EXPECT_TRUE(errorSeen);
}

TEST(Operators, TimedReportsOncePerSubscriptionThatEnds)
{
    int reports = 0;
    auto timed = values({1}).timed([&](double seconds) {
        EXPECT_GE(seconds, 0.0);
        ++reports;
    });
    timed.subscribe();
    timed.subscribe();
    // Ending with an error counts as well: two completed subscriptions and this one make three
    // reports.
    Signal<int>::error(failure).timed([&](double) { ++reports; }).subscribe();
    EXPECT_EQ(reports, 3);
    Subject<int> unfinished;
    unfinished.signal().timed([&](double) { ++reports; }).subscribe().dispose();
    EXPECT_EQ(reports, 3) << "a subscription disposed before the end reports nothing";
}

TEST(Operators, SwitchMapFollowsOnlyTheLatestInnerSignal)
{
    Subject<int> selection;
    std::map<int, Subject<QString>> diffs;
    // Indexing the map creates a subject for each key before anything subscribes.
    for (int file : {1, 2})
        diffs[file];
    SignalRecorder<QString> shown;
    shown.subscribeTo(selection.signal().switchMap([&](int file) { return diffs[file].signal(); }));
    selection.sendNext(1);
    // Choosing file 2 drops the subscription to file 1, so a late result for the old selection
    // cannot replace the current one.
    selection.sendNext(2);
    diffs[1].sendNext(QStringLiteral("diff of 1"));  // arrives after the selection moved on
    diffs[2].sendNext(QStringLiteral("diff of 2"));
    EXPECT_EQ(shown.values, (std::vector<QString>{QStringLiteral("diff of 2")}));
}

TEST(Operators, WithLatestFromPairsEachValueWithTheOthersLatest)
{
    Subject<int> clicks;
    Subject<QString> names;
    SignalRecorder<std::tuple<int, QString>> recorder;
    recorder.subscribeTo(clicks.signal().withLatestFrom(names.signal()));
    clicks.sendNext(1);  // nothing to pair with yet
    names.sendNext(QStringLiteral("a"));
    names.sendNext(QStringLiteral("b"));
    // A click alone sends a pair. The names just replace one another in the meantime, so this
    // click meets "b" and "a" is never sent.
    clicks.sendNext(2);
    // The last name stays usable after its signal has completed, so click 3 is paired with "b"
    // too.
    names.sendCompleted();
    clicks.sendNext(3);
    EXPECT_EQ(recorder.values,
              (std::vector<std::tuple<int, QString>>{{2, QStringLiteral("b")}, {3, QStringLiteral("b")}}));
    EXPECT_EQ(recorder.completions, 0) << "it ends with its own source";
    clicks.sendCompleted();
    EXPECT_EQ(recorder.completions, 1);
}

TEST(Operators, SkipUntilLetsValuesThroughFromTheTriggersFirstValue)
{
    Subject<int> source;
    Subject<Unit> trigger;
    SignalRecorder<int> recorder;
    recorder.subscribeTo(source.signal().skipUntil(trigger.signal()));
    source.sendNext(1);
    // The trigger opens the gate without being sent itself. The 1 that came earlier is dropped,
    // not held back.
    trigger.sendNext(Unit{});
    source.sendNext(2);
    trigger.sendError(failure);  // the trigger is no longer followed
    source.sendNext(3);
    EXPECT_EQ(recorder.values, (std::vector<int>{2, 3}));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST(Operators, ShareRunsOneSubscriptionWhileAnyoneListens)
{
    int starts = 0, stops = 0;
    Subject<int> hot;
    // Both counters sit before share(), so they count subscriptions to the source and not the
    // recorders that listen.
    auto shared = Signal<int>::defer([&] {
                      ++starts;
                      return hot.signal();
                  }).doDisposed([&] {
                        ++stops;
                    }).share();
    SignalRecorder<int> first, second;
    Disposable a = first.subscribeTo(shared);
    Disposable b = second.subscribeTo(shared);
    // Two recorders are listening, but the source was started once and both receive this value.
    hot.sendNext(1);
    EXPECT_EQ(starts, 1);
    a.dispose();
    hot.sendNext(2);
    EXPECT_EQ(stops, 0) << "one subscriber is still listening";
    b.dispose();
    EXPECT_EQ(stops, 1) << "the last one to leave ends the shared subscription";
    // The earlier values 1 and 2 are not replayed to a newcomer, so it records just the 3.
    SignalRecorder<int> third;
    Disposable c = third.subscribeTo(shared);
    EXPECT_EQ(starts, 2) << "a later subscriber starts it anew";
    hot.sendNext(3);
    EXPECT_EQ(first.values, std::vector<int>{1});
    EXPECT_EQ(second.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(third.values, std::vector<int>{3});
    c.dispose();
}

TEST(Operators, EnabledStatesCombineWithAllAnyAndNegate)
{
    Subject<bool> hasChanges, isBusy;
    SignalRecorder<bool> canCommit, anything, idle;
    // Nothing is sent until both inputs have a value, so four sends give three results. With
    // (changes, busy) as (false, false), (true, false) and (true, true), this gives false, true,
    // false.
    canCommit.subscribeTo(allOf({hasChanges.signal(), isBusy.signal().negate()}));
    anything.subscribeTo(anyOf({hasChanges.signal(), isBusy.signal()}));
    idle.subscribeTo(isBusy.signal().negate());
    hasChanges.sendNext(false);
    isBusy.sendNext(false);
    hasChanges.sendNext(true);
    isBusy.sendNext(true);
    EXPECT_EQ(canCommit.values, (std::vector<bool>{false, true, false}));
    // The repeated true shows that equal results in a row are not merged.
    EXPECT_EQ(anything.values, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(idle.values, (std::vector<bool>{true, false}));
}

TEST(Operators, TakeUntilAnObjectEndsWhenTheObjectIsDestroyed)
{
    Subject<int> source;
    SignalRecorder<int> recorder;
    auto owner = std::make_unique<QObject>();
    recorder.subscribeTo(source.signal().takeUntil(owner.get()));
    source.sendNext(1);
    // Destroying the object completes the signal and drops the source's subscriber before the next
    // value is sent.
    owner.reset();
    source.sendNext(2);
    EXPECT_EQ(recorder.values, std::vector<int>{1});
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_FALSE(source.hasSubscribers());

    SignalRecorder<int> late;
    QObject *gone = new QObject;
    // The signal is made while the object is alive but subscribed to after its deletion, so
    // subscribing has to notice that it is gone without touching it.
    auto signal = source.signal().takeUntil(gone);
    delete gone;
    late.subscribeTo(signal);
    EXPECT_EQ(late.completions, 1) << "an object already gone ends the signal at once";
}
