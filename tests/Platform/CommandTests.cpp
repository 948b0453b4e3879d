/*
 * Exercises the command type without any widgets: starting executions, refusing them, reporting
 * enabled and executing state, routing errors and cancelling. Each execute call returns a signal
 * for that run, which starts at once and replays its outcome to later subscribers. State travels
 * separately through a scheduler. Most tests pass the immediate one and can check state right
 * after a call, while others use a test scheduler or the main-thread default to show what happens
 * when delivery lags behind the work.
 */
#include "Reactive/Reactive.h"

#include "SignalRecorder.h"
#include "Waiting.h"

#include <gtest/gtest.h>

using namespace rx;

namespace {

// Commands deliver their state on a scheduler; the immediate one keeps these tests synchronous.
SchedulerPtr now()
{
    return Scheduler::immediate();
}

}  // namespace

TEST(Command, ExecutesTheBlockAndReportsExecutingAroundIt)
{
    Subject<int> work;
    // The input is added to each value, so sending 1 to an execution started with 100 gives 101.
    // The subject keeps the execution open until the test completes it.
    Command<int, int> command([&](const int &input) { return work.signal().map([input](int v) { return v + input; }); },
                              now());
    std::vector<bool> executing;
    command.executing().subscribeNext([&](bool value) { executing.push_back(value); });
    std::vector<int> results;
    command.execute(100).subscribeNext([&](int v) { results.push_back(v); });
    EXPECT_TRUE(command.isExecuting());
    work.sendNext(1);
    work.sendCompleted();
    EXPECT_FALSE(command.isExecuting());
    EXPECT_EQ(results, std::vector<int>{101});
    // The leading false is the current state sent on subscription, and the other two values
    // surround the run.
    EXPECT_EQ(executing, (std::vector<bool>{false, true, false}));
}

TEST(Command, TheExecutionStartsAtOnceAndReplaysToLateSubscribers)
{
    int runs = 0;
    Command<Unit, int> command(
        [&](const Unit &) {
            ++runs;
            return Signal<int>::fromValues({1, 2});
        },
        now());
    Signal<int> execution = command.execute();
    // The block has already run although nobody has subscribed to the execution.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(execution.toVector(), (std::vector<int>{1, 2}));
    // Collecting the values a second time reads the replay. Running the block again would raise
    // runs to 2.
    EXPECT_EQ(execution.toVector(), (std::vector<int>{1, 2}));
    EXPECT_EQ(runs, 1);
}

TEST(Command, ADisabledCommandRefusesAndSaysSo)
{
    // A subject sends nothing on subscription, so the command counts as enabled until the first
    // value arrives. That is the first true in the list checked below.
    Subject<bool> enabledSignal;
    int runs = 0;
    Command<Unit, int> command(
        enabledSignal.signal(),
        [&](const Unit &) {
            ++runs;
            return Signal<int>::just(1);
        },
        now());
    std::vector<bool> enabled;
    command.enabled().subscribeNext([&](bool value) { enabled.push_back(value); });
    enabledSignal.sendNext(false);
    // Starts true so that the refusal has to overwrite it. The refusal arrives as an error on the
    // returned signal, and the block is not called.
    bool success = true;
    Error error;
    command.execute().first(&success, &error);
    EXPECT_FALSE(success);
    EXPECT_EQ(error.domain(), CommandErrorDomain);
    EXPECT_EQ(error.code(), CommandErrorNotEnabled);
    EXPECT_EQ(runs, 0);
    enabledSignal.sendNext(true);
    EXPECT_EQ(command.execute().first(), 1);
    // Enabled, disabled by the signal, enabled again, and disabled while the execution ran.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, true}));
}

TEST(Command, AnEnabledSignalThatStartsFalseDisablesFromTheStart)
{
    Command<Unit, int> command(
        Signal<bool>::just(false), [](const Unit &) { return Signal<int>::just(1); }, now());
    // The signal sends false at once, so the command is already disabled when its constructor
    // returns.
    EXPECT_FALSE(command.isEnabled());
    EXPECT_EQ(command.enabled().first(), false);
}

TEST(Command, RefusesASecondExecutionWhileOneRunsUnlessAllowed)
{
    Subject<int> work;
    Command<Unit, int> command([&](const Unit &) { return work.signal(); }, now());
    // The returned signal is dropped, yet the execution goes on and blocks the next one.
    command.execute();
    EXPECT_FALSE(command.isEnabled());
    bool success = true;
    command.execute().first(&success);
    EXPECT_FALSE(success);

    // Takes effect on the running command at once: enabled becomes true although the first
    // execution has not ended.
    command.setAllowsConcurrentExecution(true);
    EXPECT_TRUE(command.isEnabled());
    Signal<int> second = command.execute();
    // Both executions listen to the same subject, so this one value reaches both and the
    // completion ends both. Executing turns false only because neither is left.
    work.sendNext(5);
    work.sendCompleted();
    EXPECT_EQ(second.first(), 5);
    EXPECT_FALSE(command.isExecuting());
}

TEST(Command, ErrorsGoToTheErrorsSignalAndExecutionSignalsCarryEachRun)
{
    const Error failure(QStringLiteral("test"), 3);
    Command<bool, int> command(
        [&](const bool &fail) { return fail ? Signal<int>::error(failure) : Signal<int>::just(2); }, now());
    std::vector<Error> errors;
    std::vector<int> fromExecutions;
    int executionErrors = 0;
    command.errors().subscribeNext([&](const Error &e) { errors.push_back(e); });
    // Each element is itself the signal of one run, so the inner subscription is needed to see
    // values. The first run contributes 2, and the failing one contributes nothing here but adds
    // one entry to errors.
    command.executionSignals().subscribeNext([&](const Signal<int> &execution) {
        execution.subscribe([&](int v) { fromExecutions.push_back(v); }, [&](const Error &) { ++executionErrors; });
    });
    command.execute(false);
    command.execute(true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], failure);
    EXPECT_EQ(fromExecutions, std::vector<int>{2});
    EXPECT_EQ(executionErrors, 0) << "execution signals carry runs without their errors";
}

TEST(Command, AnExecutionThatEndsBeforeItsStateIsDeliveredStillShowsExecuting)
{
    // This scheduler holds its work until run() is called, so the whole execution is over before
    // any state is delivered. If delivery just read the state at that moment, the true between the
    // two false values would be lost.
    auto delivery = std::make_shared<TestScheduler>();
    Command<Unit, int> command([](const Unit &) { return Signal<int>::just(1); }, delivery);
    std::vector<bool> executing;
    command.executing().subscribeNext([&](bool value) { executing.push_back(value); });
    command.execute();  // starts and ends before the delivery scheduler runs anything
    delivery->run();
    EXPECT_EQ(executing, (std::vector<bool>{false, true, false}));
}

TEST(Command, StateIsDeliveredOnTheMainThreadByDefault)
{
    // No scheduler is given, so the default applies, and the work is subscribed on a scheduler of
    // its own.
    Command<Unit, int> command([](const Unit &) { return Signal<int>::just(1).subscribeOn(Scheduler::create()); });
    std::vector<bool> executing;
    command.executing().subscribeNext([&](bool value) { executing.push_back(value); });
    command.execute().waitUntilCompleted();
    // The end of the execution does not mean that its state has been delivered, so the test waits
    // until all three values are in.
    ASSERT_TRUE(waitUntil([&] { return executing.size() == 3; }));
    EXPECT_EQ(executing, (std::vector<bool>{false, true, false}));
}

TEST(Command, CancelEndsTheRunningExecutionsWorkAndReportsNoError)
{
    bool workDisposed = false;
    int runs = 0;
    Command<Unit, int> command(
        [&](const Unit &) {
            ++runs;
            // A signal that never ends by itself can be ended here just by disposal, which sets
            // the flag.
            return Signal<int>::never().doDisposed([&] { workDisposed = true; });
        },
        now());
    std::vector<Error> errors;
    command.errors().subscribeNext([&](const Error &error) { errors.push_back(error); });
    std::vector<bool> executing;
    command.executing().subscribeNext([&](bool value) { executing.push_back(value); });
    SignalRecorder<int> execution;
    // The recorder has to subscribe before the cancellation to see it arrive as an error on this
    // run's own signal. The command's errors signal stays silent.
    execution.subscribeTo(command.execute());
    EXPECT_TRUE(command.isExecuting());
    command.cancel();
    EXPECT_TRUE(workDisposed) << "the execution's work (a clone, a fetch) is disposed";
    ASSERT_EQ(execution.errors.size(), 1u);
    EXPECT_EQ(execution.errors[0].domain(), CommandErrorDomain);
    EXPECT_EQ(execution.errors[0].code(), CommandErrorCancelled);
    EXPECT_TRUE(errors.empty()) << "a cancellation is not a failure to present";
    EXPECT_FALSE(command.isExecuting());
    EXPECT_TRUE(command.isEnabled());
    EXPECT_EQ(executing, (std::vector<bool>{false, true, false}));
    command.cancel();  // nothing left to cancel
    command.execute();
    EXPECT_EQ(runs, 2) << "the command runs again afterwards";
    // Ends the second run, which would not finish by itself, while the variables its disposal
    // callback writes to still exist.
    command.cancel();
}
