/*
 * Exercises helpers that build signals from other signals: delivery on the main thread, combining
 * named values, continuing after an empty signal, dropping repeats, splitting bytes into lines and
 * timing. Most tests drive a Subject by hand or use ready-made signals, so the order of events is
 * known, and SignalRecorder collects values, errors and completions for comparison. Timing tests
 * replace VLClock's source, which the whole process shares, with a clock they move themselves.
 */
#include "Extensions/VLClock.h"
#include "Extensions/VLSignalExtensions.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QCoreApplication>

#include "SignalRecorder.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace rx;

namespace {

const Error failure(QStringLiteral("TestDomain"), 3);

// A clock that stands still until the test moves it.
struct FixedClock {
    // The source lambda holds its own share of the time value, so it never reads a destroyed
    // object even if it is called after this one is gone. Only one FixedClock should exist at a
    // time, since any destructor removes the current source.
    explicit FixedClock(double start) : now(std::make_shared<std::atomic<double>>(start))
    {
        VLClock::setSource([now = now] { return now->load(); });
    }
    ~FixedClock() { VLClock::setSource(nullptr); }
    // Loads and stores in two steps, so calls must come from one thread at a time.
    void advance(double seconds) { now->store(now->load() + seconds); }
    std::shared_ptr<std::atomic<double>> now;
};

}  // namespace

TEST(EnsureDeliveryOnMainThread, DeliversMainThreadEventsAtOnceAndQueuesOthers)
{
    Subject<int> subject;
    std::vector<int> received;
    bool allOnMain = true;
    int completions = 0;
    vl_ensureDeliveryOnMainThread(subject.signal())
        .subscribe(
            [&](int value) {
                allOnMain = allOnMain && vl::isMainThread();
                received.push_back(value);
            },
            {}, [&] { ++completions; });

    // Joining guarantees that the event has been sent before the check. It stays queued because
    // the main thread has not run its event loop since.
    std::thread([&] { subject.sendNext(1); }).join();
    EXPECT_TRUE(received.empty()) << "an event from another thread waits for the main thread's event loop";
    subject.sendNext(2);
    EXPECT_EQ(received, std::vector<int>{2}) << "an event on the main thread is delivered before sendNext returns";
    // The completion is sent from another thread too, so it queues behind value 1. Waiting for it
    // therefore also waits for that value, giving {2, 1}.
    std::thread([&] { subject.sendCompleted(); }).join();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(received, (std::vector<int>{2, 1})) << "the main-thread event overtook the queued one";
    EXPECT_TRUE(allOnMain);
}

TEST(EnsureDeliveryOnMainThread, StopsDeliveringAfterDisposal)
{
    Subject<int> subject;
    std::vector<int> received;
    Disposable subscription =
        vl_ensureDeliveryOnMainThread(subject.signal()).subscribeNext([&](int value) { received.push_back(value); });
    // The value is queued before the subscription is disposed of, so the test covers a delivery
    // already on its way, not just later events.
    std::thread([&] { subject.sendNext(1); }).join();
    subscription.dispose();
    // Disposal must reach through the helper to the source, not merely silence the outer
    // subscriber.
    EXPECT_FALSE(subject.hasSubscribers());
    // Turning the event loop gives the queued delivery its chance to run; without this the list
    // would be empty whatever the helper did.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty()) << "a queued delivery reaches no disposed subscriber";
}

TEST(CombineSignalsInDictionary, SendsTheLatestValueOfEachName)
{
    Subject<QVariant> branch;
    Subject<QVariant> count;
    SignalRecorder<QVariantMap> recorder;
    recorder.subscribeTo(vl_combineSignalsInDictionary(
        {{QStringLiteral("branch"), branch.signal()}, {QStringLiteral("count"), count.signal()}}));
    // An assertion, not an expectation, because the next line reads the first element.
    ASSERT_EQ(recorder.values.size(), 1u) << "a first dictionary comes before any member has sent";
    EXPECT_TRUE(recorder.values[0].isEmpty());

    // Four events yield only three dictionaries after the initial one: branch alone, branch with
    // count 3, and branch alone again once the invalid QVariant removes count.
    branch.sendNext(QStringLiteral("main"));
    count.sendNext(3);
    branch.sendNext(QStringLiteral("main"));  // repeated: no new dictionary
    count.sendNext(QVariant());               // nothing: the name goes
    const QVariantMap expected[] = {
        {},
        {{QStringLiteral("branch"), QStringLiteral("main")}},
        {{QStringLiteral("branch"), QStringLiteral("main")}, {QStringLiteral("count"), 3}},
        {{QStringLiteral("branch"), QStringLiteral("main")}},
    };
    // Must stop the test on a mismatch, as the loop indexes the received list by the expected
    // size.
    ASSERT_EQ(recorder.values.size(), std::size(expected));
    for (size_t index = 0; index < std::size(expected); ++index)
        EXPECT_EQ(recorder.values[index], expected[index]) << "dictionary " << index;

    branch.sendCompleted();
    EXPECT_EQ(recorder.completions, 0) << "completes only when every member has";
    count.sendCompleted();
    EXPECT_EQ(recorder.completions, 1);
}

TEST(CombineSignalsInDictionary, FailsWithTheFirstError)
{
    SignalRecorder<QVariantMap> recorder;
    // The first member never sends or ends, so the error of the second has to get through without
    // waiting for it.
    recorder.subscribeTo(vl_combineSignalsInDictionary(
        {{QStringLiteral("a"), Signal<QVariant>::never()}, {QStringLiteral("b"), Signal<QVariant>::error(failure)}}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], failure);
}

TEST(IfEmptyConcat, ContinuesOnlyWhenNothingWasSent)
{
    int continuations = 0;
    // defer runs its function at each subscription, so the counter shows whether the continuation
    // was really subscribed to, not just passed in.
    const Signal<int> otherwise = Signal<int>::defer([&] {
        ++continuations;
        return Signal<int>::just(99);
    });
    struct Case {
        const char *name;
        Signal<int> receiver;
        std::vector<int> values;
        int continuations;
        bool fails;
    };
    // A failure is not emptiness: the third case passes the error on and never reaches 99.
    const Case cases[] = {
        {"empty", Signal<int>::empty(), {99}, 1, false},
        {"one value", Signal<int>::just(1), {1}, 0, false},
        {"failing without values", Signal<int>::error(failure), {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        continuations = 0;
        SignalRecorder<int> recorder;
        recorder.subscribeTo(vl_ifEmptyConcat(c.receiver, otherwise));
        EXPECT_EQ(recorder.values, c.values);
        EXPECT_EQ(continuations, c.continuations);
        EXPECT_EQ(recorder.errors.size(), c.fails ? 1u : 0u);
        EXPECT_EQ(recorder.completions, c.fails ? 0 : 1);
    }
}

TEST(IfEmptyConcat, SharesItsFlagAcrossSubscriptions)
{
    int run = 0;
    // The first subscription gets the value 1 and later ones find nothing. Both go through the
    // single combined signal, whose flag is set by the first; a flag per subscription would give
    // the second one 99.
    const Signal<int> firstTimeOneValue =
        Signal<int>::defer([&] { return ++run == 1 ? Signal<int>::just(1) : Signal<int>::empty(); });
    const Signal<int> combined = vl_ifEmptyConcat(firstTimeOneValue, Signal<int>::just(99));
    SignalRecorder<int> first;
    first.subscribeTo(combined);
    SignalRecorder<int> second;
    second.subscribeTo(combined);
    EXPECT_EQ(first.values, std::vector<int>{1});
    EXPECT_TRUE(second.values.empty()) << "the first subscription saw a value, so the second does not continue";
    EXPECT_EQ(second.completions, 1);
}

TEST(UniqueValues, DropsValuesAlreadySeenInTheSubscription)
{
    const Signal<QString> letters =
        Signal<QString>::fromValues(
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")})
            .setName(QStringLiteral("letters"));
    const Signal<QString> unique = vl_uniqueValues(letters);
    // The result's name wraps the source's name in brackets and appends the helper's own.
    EXPECT_EQ(unique.name(), QStringLiteral("[letters] -vl_uniqueValues"));
    const std::vector<QString> expected{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(unique.toVector(), expected);
    // Were the set of seen values kept across subscriptions, this second run would return an empty
    // list.
    EXPECT_EQ(unique.toVector(), expected) << "a second subscription starts with nothing seen";
}

TEST(NonEmptyLinesFromData, SendsTheLinesOfEachPieceInOrder)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> pieces;
        std::vector<QString> lines;
    };
    // Each piece is split on its own with nothing carried over, so "first\nsec" followed by
    // "ond\nthird" gives "sec" and "ond" as separate lines. Empty lines are dropped, which also
    // absorbs the gap inside "\r\n". The separator bytes are the UTF-8 forms of U+2028 and U+2029.
    // Bytes that are not valid UTF-8 are read one character each, so 0xe9 becomes U+00E9.
    const Case cases[] = {
        {"mixed line ends",
         {QByteArray("a\n\nb\r\nc")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"carriage returns alone",
         {QByteArray("progress 10%\rprogress 20%\r")},
         {QStringLiteral("progress 10%"), QStringLiteral("progress 20%")}},
        {"Unicode separators",
         {QByteArray("one\xe2\x80\xa8two\xe2\x80\xa9three")},
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"a line split across pieces",
         {QByteArray("first\nsec"), QByteArray("ond\nthird")},
         {QStringLiteral("first"), QStringLiteral("sec"), QStringLiteral("ond"), QStringLiteral("third")}},
        {"only line ends", {QByteArray("\n\r\n\r\r")}, {}},
        {"empty pieces", {QByteArray(), QByteArray("")}, {}},
        {"bytes that are not UTF-8",
         {QByteArray("caf\xe9\nna\xefve")},
         {QStringLiteral("caf\u00e9"), QStringLiteral("na\u00efve")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vl_nonEmptyLinesFromData(Signal<QByteArray>::fromValues(c.pieces)).toVector(), c.lines);
    }
}

TEST(NonEmptyLinesFromData, PassesErrorsAfterTheLinesBeforeThem)
{
    SignalRecorder<QString> recorder;
    // The last line has no line end, yet "b" must be sent before the error rather than held back
    // for more data.
    recorder.subscribeTo(vl_nonEmptyLinesFromData(
        Signal<QByteArray>::just(QByteArray("a\nb")).concat(Signal<QByteArray>::error(failure))));
    EXPECT_EQ(recorder.values, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], failure);
}

TEST(Benchmark, ReportsTheSecondsOfEachSubscriptionWhenItEnds)
{
    FixedClock clock(1000);
    std::vector<double> reports;
    Subject<int> trigger;
    // take(1) lets a single value end every running subscription, so both reports come from one
    // sendNext.
    const Signal<int> timed =
        vl_benchmark<int>(trigger.signal().take(1), [&](double seconds) { reports.push_back(seconds); });

    // The first subscription starts at 1000 and the second at 1001.5; both end at 1003.75, giving
    // 3.75 and 2.25. These steps are exact in binary, so the doubles can be compared for equality.
    timed.subscribe();
    clock.advance(1.5);
    timed.subscribe();
    clock.advance(2.25);
    trigger.sendNext(1);  // ends both subscriptions
    EXPECT_EQ(reports, (std::vector<double>{3.75, 2.25})) << "each subscription counts from its own start";

    reports.clear();
    // The clock moves while the source is being subscribed to. A report of 0.5 shows that the
    // start time is read before that; read afterwards, it would give 0.
    vl_benchmark<int>(Signal<int>::defer([&] {
                          clock.advance(0.5);
                          return Signal<int>::error(failure);
                      }),
                      [&](double seconds) { reports.push_back(seconds); })
        .subscribe();
    EXPECT_EQ(reports, std::vector<double>{0.5}) << "a failure reports once too";

    reports.clear();
    // Completing the trigger after disposal would end the subscription if it were still attached,
    // so an empty list shows it is not.
    Disposable abandoned = timed.subscribe();
    abandoned.dispose();
    trigger.sendCompleted();
    EXPECT_TRUE(reports.empty()) << "a subscription disposed before the end reports nothing";
}

TEST(BenchmarkDeathTest, NeedsATerminationBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing subscribes here: the null block must be rejected by the call that builds the signal.
    EXPECT_DEATH(vl_benchmark<int>(Signal<int>::empty(), nullptr),
                 "Invalid parameter not satisfying: terminationBlock != nullptr");
}
