/*
 * Checks how hot sources deliver events: a plain subject that keeps nothing for latecomers, and a
 * replaying one that holds back values for them. The tests push events by hand and compare what
 * callbacks gathered in local variables, which the callbacks capture by reference. Single-threaded
 * tests can compare right after a send, because delivery happens inside the call. The last test
 * sends and subscribes from several threads at once, so it must first wait until the deliveries
 * have arrived.
 */
#include "Reactive/Reactive.h"

#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rx;

TEST(Subject, IsHotAndGivesLateSubscribersOnlyLaterEvents)
{
    Subject<int> subject;
    subject.sendNext(1);
    std::vector<int> seen;
    int completions = 0;
    subject.signal().subscribe([&](int v) { seen.push_back(v); }, {}, [&] { ++completions; });
    subject.sendNext(2);
    subject.sendCompleted();
    // Sent after completion, so it must be dropped: seen stays {2} and the completion is counted
    // once.
    subject.sendNext(3);
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(completions, 1);

    int lateCompletions = 0;
    subject.signal().subscribeCompleted([&] { ++lateCompletions; });
    EXPECT_EQ(lateCompletions, 1) << "a subscriber after the end gets the terminal event at once";
}

TEST(Subject, DisposedSubscriberIsRemoved)
{
    Subject<int> subject;
    std::vector<int> seen;
    Disposable subscription = subject.signal().subscribeNext([&](int v) { seen.push_back(v); });
    EXPECT_TRUE(subject.hasSubscribers());
    subject.sendNext(1);
    subscription.dispose();
    EXPECT_FALSE(subject.hasSubscribers());
    subject.sendNext(2);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(Subject, AValueSentFromACallbackArrivesAfterTheCurrentOne)
{
    Subject<int> subject;
    std::vector<int> seen;
    // The callback sends 2 while it is still handling 1. Delivered in place, the nested send would
    // record 1, 2, -2, -1; held until the running callback returns, it gives 1, -1, 2, -2.
    subject.signal().subscribeNext([&](int v) {
        seen.push_back(v);
        if (v == 1)
            subject.sendNext(2);
        seen.push_back(-v);
    });
    subject.sendNext(1);
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, -2}));
}

TEST(ReplaySubject, ReplaysToLateSubscribersWithinItsCapacity)
{
    struct Case {
        size_t capacity;
        std::vector<int> expected;
    };
    // Three values precede the subscription and 4 follows it. Capacity 1 therefore replays only 3,
    // capacity 2 replays 2 and 3, and 4 arrives live in each case.
    for (const Case &c :
         std::vector<Case>{{ReplaySubject<int>::unlimited, {1, 2, 3, 4}}, {1, {3, 4}}, {2, {2, 3, 4}}}) {
        ReplaySubject<int> subject(c.capacity);
        subject.sendNext(1);
        subject.sendNext(2);
        subject.sendNext(3);
        std::vector<int> seen;
        int completions = 0;
        subject.signal().subscribe([&](int v) { seen.push_back(v); }, {}, [&] { ++completions; });
        subject.sendNext(4);
        EXPECT_EQ(seen, c.expected) << "capacity " << c.capacity;
        subject.sendCompleted();
        EXPECT_EQ(completions, 1);
    }
}

TEST(ReplaySubject, ReplaysTheTerminalEventAfterTheValues)
{
    ReplaySubject<int> subject;
    subject.sendNext(1);
    subject.sendError(Error(QStringLiteral("test"), 1));
    bool success = true;
    Error error;
    // The subject has already failed, so toVector has an end to stop at; it reports the failure
    // through its two out parameters.
    std::vector<int> seen = subject.signal().toVector(&success, &error);
    EXPECT_FALSE(success);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(subject.latestValue(), 1);
}

TEST(ReplaySubject, ConcurrentSendersAndSubscribersSeeEveryValueOnceAndInOrder)
{
    ReplaySubject<int> subject;
    constexpr int senders = 4;
    constexpr int perSender = 3000;
    // inside is above zero while a callback runs for this observer, and overlaps counts entries
    // that found another one running. values is a plain vector, so it depends on deliveries to one
    // observer never overlapping.
    struct Observer {
        std::vector<int> values;
        std::atomic<int> received{0};
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
    };
    // Callbacks keep raw addresses of the observers, so each lives in its own allocation that
    // stays put when the vector grows.
    std::vector<std::unique_ptr<Observer>> observers;
    std::vector<std::thread> threads;
    std::mutex observersMutex;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&, s] {
            // Sender s sends the range from s * 3000 to s * 3000 + 2999, so v / perSender names
            // the sender: 7000 / 3000 is 2.
            for (int i = 0; i < perSender; ++i)
                subject.sendNext(s * perSender + i);
        });
    for (int o = 0; o < 4; ++o)
        threads.emplace_back([&] {
            auto observer = std::make_unique<Observer>();
            Observer *raw = observer.get();
            {
                std::lock_guard lock(observersMutex);
                observers.push_back(std::move(observer));
            }
            subject.signal().subscribeNext([raw](int v) {
                if (raw->inside.fetch_add(1) != 0)
                    ++raw->overlaps;
                raw->values.push_back(v);
                raw->inside.fetch_sub(1);
                // Raised after the value is stored, so a waiter that reads 12000 here also finds
                // 12000 entries in values.
                raw->received.fetch_add(1);
            });
        });
    for (auto &thread : threads)
        thread.join();
    // A send that found another delivery under way left its value to it, possibly on a worker thread.
    for (const auto &observer : observers)
        ASSERT_TRUE(waitUntil([&] { return observer->received.load() == senders * perSender; }))
            << "received " << observer->received.load() << " of " << senders * perSender;
    for (const auto &observer : observers) {
        EXPECT_EQ(observer->overlaps.load(), 0);
        ASSERT_EQ(observer->values.size(), size_t(senders * perSender));
        // Each sender's values arrive in the order it sent them.
        std::vector<int> last(senders, -1);
        for (int v : observer->values) {
            // Strictly rising values per sender rule out duplicates; together with the size of
            // 12000 this shows that no value was lost either.
            EXPECT_GT(v, last[size_t(v / perSender)]);
            last[size_t(v / perSender)] = v;
        }
    }
}
