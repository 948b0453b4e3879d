/*
 * Tests a throttle that depends on whether a view model is active, using a clock that moves only
 * through advanceBy, so no test sleeps. The fixture connects source through the throttle to
 * received on construction. Values then arrive at once while active, or after one quiet second
 * while inactive. A view model counts as inactive until setActive(true) is called, which several
 * tests rely on.
 */
#include "ViewModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Throttled {
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    rx::Subject<int> source;
    std::unique_ptr<rx::ViewModel> viewModel = std::make_unique<rx::ViewModel>();
    std::vector<int> received;
    bool completed = false;
    rx::Disposable subscription;

    Throttled()
    {
        // The callbacks capture this, so the fixture must not be moved or copied, and its
        // destructor drops the subscription before received goes away.
        subscription =
            viewModel->throttleSignalWhileInactive(source.signal(), 1.0, clock)
                .subscribe([this](const int &value) { received.push_back(value); }, {}, [this] { completed = true; });
    }
    ~Throttled() { subscription.dispose(); }
};

}  // namespace

TEST(ViewModelThrottleTests, ValuesPassAtOnceWhileActive)
{
    Throttled t;
    t.viewModel->setActive(true);
    t.source.sendNext(1);
    t.source.sendNext(2);
    EXPECT_EQ(t.received, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.clock->pendingCount(), 0u);
}

TEST(ViewModelThrottleTests, WhileInactiveOnlyTheLatestComesOnceQuiet)
{
    Throttled t;
    t.source.sendNext(1);
    t.clock->advanceBy(0.5);
    t.source.sendNext(2);
    // The value 2 came at 0.5 and restarted the wait, so it is due at 1.5; the clock now reads
    // 1.4.
    t.clock->advanceBy(0.9);
    EXPECT_TRUE(t.received.empty()) << "still within a second of the last value";
    t.clock->advanceBy(0.1);
    EXPECT_EQ(t.received, (std::vector<int>{2}));
    t.clock->advanceBy(5);
    EXPECT_EQ(t.received, (std::vector<int>{2})) << "nothing is sent twice";
}

TEST(ViewModelThrottleTests, BecomingActiveSendsTheHeldValueAtOnce)
{
    Throttled t;
    t.source.sendNext(1);
    t.source.sendNext(2);
    t.viewModel->setActive(true);
    EXPECT_EQ(t.received, (std::vector<int>{2}));
    t.clock->advanceBy(2);
    EXPECT_EQ(t.received, (std::vector<int>{2})) << "the withdrawn timer sends nothing";
    t.viewModel->setActive(false);
    t.source.sendNext(3);
    t.source.sendCompleted();
    EXPECT_EQ(t.received, (std::vector<int>{2, 3})) << "completion sends the held value first";
    EXPECT_TRUE(t.completed);
}

TEST(ViewModelThrottleTests, TheSignalOutlivesItsViewModel)
{
    Throttled t;
    t.source.sendNext(1);
    // Without its view model the throttle keeps working as if inactive: values still wait one
    // second and are then delivered.
    t.viewModel.reset();
    t.clock->advanceBy(1);
    EXPECT_EQ(t.received, (std::vector<int>{1}));
    t.source.sendNext(2);
    t.clock->advanceBy(1);
    EXPECT_EQ(t.received, (std::vector<int>{1, 2}));
}
