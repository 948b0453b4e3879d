/*
 * Exercises recovery from errors: options that pair a title with an action, the attempter that
 * runs a chosen option by index, and the operator that presents an error and then carries on with
 * the outcome. An action returns a signal, and the first attempt's signal becomes the attempter's
 * results. The forwarding operator shows a failure on the main thread, waits for those results if
 * the error has an attempter, and passes them on in place of the failed signal. Tests that need
 * main-thread work either wait for a condition or drain the event queue.
 */
#include "Quorval.h"

#include "MainThread.h"
#include "QtPrinters.h"
#include "Waiting.h"

#include <QCoreApplication>

#include "SignalRecorder.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace rx;

namespace {

// Used as the error to recover from throughout; comparing against it shows that an error comes
// back unchanged.
const Error failure(QStringLiteral("TestDomain"), 5, {{ErrorLocalizedDescriptionKey, QStringLiteral("It failed.")}});

QRVErrorRecoveryOptionPtr option(const QString &title, QRVErrorRecoveryOption::CatchBlock block)
{
    return std::make_shared<QRVErrorRecoveryOption>(title, std::move(block));
}

// The action ignores the error and hands out the same signal on each call. Passing a
// default-constructed signal makes an option that has no continuation.
QRVErrorRecoveryOptionPtr returning(const QString &title, Signal<QVariant> continuation)
{
    return option(title, [continuation](const Error &) { return continuation; });
}

// Lets queued main-thread work run, for checks that something did not happen.
void drainMainThread()
{
    // Work that runs in one turn may queue more for the next, so the queue gets several turns.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

}  // namespace

TEST(RecoveryOption, EqualsOnlyWithTheSameAction)
{
    const auto block = [](const Error &) { return Signal<QVariant>::empty(); };
    // Both options are made from one lambda, yet each gets an action of its own. Equality goes by
    // the identity of that action together with the title, since two callables cannot be compared
    // by content.
    const auto first = option(QStringLiteral("Try Again"), block);
    const auto second = option(QStringLiteral("Try Again"), block);
    EXPECT_FALSE(*first == *second) << "equal titles, different actions";
    // Equal options must have equal hashes, while unequal ones may share a hash; here the hashes
    // agree although the options differ.
    EXPECT_EQ(first->hash(), second->hash());
    // catchBlock() returns a handle to the action, and building an option from that handle shares
    // the action instead of making a new one.
    const QRVErrorRecoveryOption sharingTheAction(QStringLiteral("Try Again"), first->catchBlock());
    EXPECT_TRUE(*first == sharingTheAction);
    EXPECT_FALSE(QRVErrorRecoveryOption(QStringLiteral("Retry"), first->catchBlock()) == *first);
    EXPECT_TRUE(first->debugDescription().startsWith(QStringLiteral("<QRVErrorRecoveryOption: 0x")));
    EXPECT_TRUE(first->debugDescription().endsWith(QStringLiteral(">{ localizedTitle = Try Again }")));
}

TEST(RecoveryOption, TheSharedCancelOptionFailsWithTheGivenError)
{
    const auto cancel = QRVErrorRecoveryOption::cancelRecoveryOption();
    EXPECT_EQ(cancel, QRVErrorRecoveryOption::cancelRecoveryOption()) << "one option for the process";
    EXPECT_EQ(cancel->localizedTitle(), QStringLiteral("Cancel"));
    SignalRecorder<QVariant> recorder;
    // The handle is dereferenced first and then called with the error. The resulting signal fails
    // with that same error, which is how cancelling ends a recovery.
    recorder.subscribeTo((*cancel->catchBlock())(failure));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], failure);
}

TEST(RecoveryOptionDeathTest, NeedsATitleAndAnAction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The constructor checks for a null title, and a default-constructed QString is null.
    EXPECT_DEATH(QRVErrorRecoveryOption(QString(), [](const Error &) { return Signal<QVariant>(); }),
                 "Invalid parameter not satisfying: !title\\.isNull\\(\\)");
    // The check has two halves, that there is a handle and that it holds something callable; an
    // empty CatchBlock does not pass.
    EXPECT_DEATH(QRVErrorRecoveryOption(QStringLiteral("Go"), QRVErrorRecoveryOption::CatchBlock()),
                 "Invalid parameter not satisfying: block && \\*block");
    EXPECT_DEATH(QRVErrorRecoveryAttempter(QList<QRVErrorRecoveryOptionPtr>{}),
                 "Invalid parameter not satisfying: !options\\.isEmpty\\(\\)");
}

TEST(RecoveryAttempter, ListsItsTitlesInOrder)
{
    QRVErrorRecoveryAttempter attempter({returning(QStringLiteral("Try Again"), Signal<QVariant>::empty()),
                                         QRVErrorRecoveryOption::cancelRecoveryOption()});
    EXPECT_EQ(attempter.localizedRecoveryOptionTitles(),
              (QStringList{QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(attempter.debugDescription().startsWith(QStringLiteral("<QRVErrorRecoveryAttempter: 0x")));
}

TEST(RecoveryAttempter, TheFirstAttemptDecidesTheResults)
{
    // attemptAnswer is the return value of the attempt, while values and fails describe what the
    // results signal delivers.
    struct Case {
        const char *name;
        QRVErrorRecoveryOptionPtr chosen;
        bool attemptAnswer;
        std::vector<QVariant> values;
        bool fails;
    };
    // The answer says whether the option had a continuation, not whether recovery succeeded.
    // Cancel answers true although its signal fails, whereas an option without a continuation
    // answers false and makes the results fail with the original error.
    const Case cases[] = {
        {"an option with a continuation",
         returning(QStringLiteral("Use"), Signal<QVariant>::fromValues({1, 2})),
         true,
         {1, 2},
         false},
        {"an option without a continuation", returning(QStringLiteral("Nothing"), Signal<QVariant>()), false, {}, true},
        {"the cancel option", QRVErrorRecoveryOption::cancelRecoveryOption(), true, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRVErrorRecoveryAttempter attempter({c.chosen});
        SignalRecorder<QVariant> results;
        results.subscribeTo(attempter.recoveryResults());
        EXPECT_EQ(attempter.attemptRecoveryFromError(failure, 0), c.attemptAnswer);
        EXPECT_EQ(results.values, c.values);
        if (c.fails) {
            ASSERT_EQ(results.errors.size(), 1u);
            EXPECT_EQ(results.errors[0], failure);
        } else {
            EXPECT_EQ(results.completions, 1);
        }
    }
}

TEST(RecoveryAttempter, ALaterAttemptRunsItsActionButDecidesNothing)
{
    int secondRuns = 0;
    // defer runs its body on subscription, so secondRuns counts how often the second option's
    // signal is subscribed to, not how often its action is called. A count of 1 shows that the
    // attempter subscribes by itself.
    QRVErrorRecoveryAttempter attempter({returning(QStringLiteral("First"), Signal<QVariant>::just(1)),
                                         option(QStringLiteral("Second"), [&](const Error &) {
                                             return Signal<QVariant>::defer([&] {
                                                 ++secondRuns;
                                                 return Signal<QVariant>::just(2);
                                             });
                                         })});
    SignalRecorder<QVariant> results;
    results.subscribeTo(attempter.recoveryResults());
    EXPECT_TRUE(attempter.attemptRecoveryFromError(failure, 0));
    EXPECT_TRUE(attempter.attemptRecoveryFromError(failure, 1));
    EXPECT_EQ(secondRuns, 1) << "the second option's work starts at once";
    // The 2 from the second option is missing here: the results were settled by the first attempt
    // and had already completed.
    EXPECT_EQ(results.values, std::vector<QVariant>{1});
    EXPECT_EQ(results.completions, 1);
}

TEST(RecoveryAttempter, CompletesEmptyWhenItGoesAwayUnused)
{
    SignalRecorder<QVariant> results;
    {
        // The inner scope ends the attempter's life while the recorder lives on. Its destruction
        // has to complete the results, or a subscriber to an attempter that was never used would
        // wait forever.
        QRVErrorRecoveryAttempter attempter({QRVErrorRecoveryOption::cancelRecoveryOption()});
        results.subscribeTo(attempter.recoveryResults());
        EXPECT_FALSE(results.ended());
    }
    EXPECT_TRUE(results.values.empty());
    EXPECT_EQ(results.completions, 1);
}

TEST(RecoveryAttempter, ReportsASheetAttemptToItsHandlerWithTheContext)
{
    QRVErrorRecoveryAttempter attempter({returning(QStringLiteral("Nothing"), Signal<QVariant>())});
    int context = 0;
    std::vector<std::pair<bool, void *>> reports;
    // This overload answers through a handler instead of a return value and hands the context
    // pointer back untouched, so the test compares addresses. The handler has already run when the
    // call returns.
    attempter.attemptRecoveryFromError(
        failure, 0, [&](bool recovered, void *info) { reports.emplace_back(recovered, info); }, &context);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].first);
    EXPECT_EQ(reports[0].second, &context);
}

TEST(RecoveryAdditions, AttemptsAtOnceAndReportsTheOutcomeToLateSubscribers)
{
    // The flag selects how the attempt is made, and both ways must give the same outcome to the
    // subscriber.
    for (const bool inSheet : {true, false}) {
        SCOPED_TRACE(inSheet ? "in a sheet" : "not in a sheet");
        int runs = 0;
        const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
            QList<QRVErrorRecoveryOptionPtr>{option(QStringLiteral("Go"), [&](const Error &) {
                ++runs;
                return Signal<QVariant>::empty();
            })});
        const Signal<bool> outcome = qrv_attemptRecoveryFromError(attempter, failure, 0, inSheet);
        EXPECT_EQ(runs, 1) << "the attempt happens before anybody subscribes";
        SignalRecorder<bool> late;
        // The attempt is already over, so the signal must have kept its outcome: the late
        // subscriber gets true and the completion at once.
        late.subscribeTo(outcome);
        EXPECT_EQ(late.values, std::vector<bool>{true});
        EXPECT_EQ(late.completions, 1);
        if (inSheet) {
            EXPECT_TRUE(
                outcome.name().startsWith(QStringLiteral("-qrv_attemptRecoveryFromError: Error { domain: TestDomain")));
        }
    }
}

TEST(ForwardRecoveryResults, PassesASuccessfulSignalWithoutPresentingAnything)
{
    int presented = 0;
    SignalRecorder<int> recorder;
    recorder.subscribeTo(qrv_forwardResultsFromErrorRecoveryAttempt<int>(Signal<int>::fromValues({1, 2}),
                                                                         [&](const Error &) { ++presented; }));
    // A presentation would be queued for a later turn, so the queue is drained before the counter
    // is expected to be zero.
    drainMainThread();
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(presented, 0);
}

TEST(ForwardRecoveryResults, PresentsAnErrorWithoutAttempterOnTheMainThreadBeforeFailing)
{
    std::vector<std::string> order;
    std::atomic<bool> presentedOnMain{false};
    SignalRecorder<int> recorder;
    const Signal<int> failing = Signal<int>::error(failure).setName(QStringLiteral("load"));
    // The source's name goes in brackets in front of the operator's, so "load" becomes "[load]
    // -qrv_forwardResultsFromErrorRecoveryAttempt:".
    const Signal<int> forwarded = qrv_forwardResultsFromErrorRecoveryAttempt<int>(failing, [&](const Error &error) {
        EXPECT_EQ(error, failure);
        presentedOnMain = vl::isMainThread();
        order.push_back("presented");
    });
    EXPECT_EQ(forwarded.name(), QStringLiteral("[load] -qrv_forwardResultsFromErrorRecoveryAttempt:"));
    // doError sits behind the forwarding step and records the moment the failure leaves it. Both
    // callbacks append to the same vector, which therefore shows which came first.
    forwarded.doError([&](const Error &) { order.push_back("failed"); })
        .subscribe([](int) {}, [&](const Error &error) { recorder.errors.push_back(error); });
    EXPECT_TRUE(order.empty()) << "the presentation waits for a later turn of the main thread";
    ASSERT_TRUE(waitUntil([&] { return !recorder.errors.empty(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"presented", "failed"}));
    EXPECT_TRUE(presentedOnMain);
    EXPECT_EQ(recorder.errors[0], failure);
}

namespace {

// An operation that fails on its first run with an error offering "Try Again" (which re-runs it) and
// "Cancel", and succeeds on later runs.
struct FlakyOperation {
    // The count is shared because copies of the operation and the closures inside its signals must
    // all see the same number, even after the original object is gone.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    Signal<int> signal() const
    {
        // A copy of the pointer is captured instead of this, so the signal stays usable after the
        // temporary operation that made it has been destroyed.
        auto counter = runs;
        return Signal<int>::defer([counter] {
            // Run 1 fails and run 2 gives 20 and 21, so the values tell which run produced them.
            const int run = ++*counter;
            if (run > 1)
                return Signal<int>::fromValues({run * 10, run * 10 + 1});
            // The retry uses the same counter and therefore runs as number 2. The nested call does
            // not recurse endlessly, since its deferred body is not entered before somebody
            // subscribes.
            const Signal<int> again = FlakyOperation{counter}.signal();
            // Options deal in variants, so the integer signal is converted by qrv_variantSignal;
            // the forwarding operator turns the values back into integers.
            const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(QList<QRVErrorRecoveryOptionPtr>{
                std::make_shared<QRVErrorRecoveryOption>(QStringLiteral("Try Again"),
                                                         [again](const Error &) { return qrv_variantSignal(again); }),
                QRVErrorRecoveryOption::cancelRecoveryOption()});
            return Signal<int>::error(qrv_errorWithDomain(QStringLiteral("TestDomain"), 1, attempter,
                                                          {{ErrorLocalizedDescriptionKey, QStringLiteral("Flaky.")}}));
        });
    }
};

}  // namespace

TEST(ForwardRecoveryResults, ContinuesWithTheChosenOption)
{
    struct Case {
        const char *choice;
        qsizetype index;
        std::vector<int> values;
        bool fails;
    };
    // The index is the option's position in the attempter's list: 0 runs the operation again and
    // yields 20 and 21, and 1 fails without another run.
    const Case cases[] = {{"Try Again", 0, {20, 21}, false}, {"Cancel", 1, {}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        FlakyOperation operation;
        std::vector<Error> presented;
        SignalRecorder<int> recorder;
        recorder.subscribeTo(
            qrv_forwardResultsFromErrorRecoveryAttempt<int>(operation.signal(), [&](const Error &error) {
                presented.push_back(error);
                // What the error sheet does when the user clicks a button.
                const Signal<bool> outcome =
                    qrv_attemptRecoveryFromError(qrv_recoveryAttempter(error), error, c.index, true);
                // Cancel is true here as well, because its option has a continuation even though
                // that continuation fails.
                EXPECT_EQ(outcome.first(), true);
            }));
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].localizedRecoveryOptions(),
                  (QStringList{QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
        EXPECT_EQ(recorder.values, c.values);
        if (c.fails) {
            ASSERT_EQ(recorder.errors.size(), 1u);
            // The cancel option passes on the error it was given, which is the one that was shown
            // and not a new one.
            EXPECT_EQ(recorder.errors[0], presented[0]) << "cancelling fails with the presented error";
            EXPECT_EQ(operation.runs->load(), 1);
        } else {
            EXPECT_EQ(recorder.completions, 1);
            EXPECT_EQ(operation.runs->load(), 2) << "Try Again re-runs the operation once";
        }
    }
}

TEST(ForwardRecoveryResults, DisposingBeforeThePresentationWithdrawsIt)
{
    FlakyOperation operation;
    int presented = 0;
    Disposable subscription = qrv_forwardResultsFromErrorRecoveryAttempt<int>(operation.signal(), [&](const Error &) {
                                  ++presented;
                              }).subscribe();
    // The operation has failed by now, but its presentation still waits for a main-thread turn.
    // Disposing must take it out of the queue, or the user would see an error that nobody is
    // listening for.
    subscription.dispose();
    drainMainThread();
    EXPECT_EQ(presented, 0);
}

TEST(ForwardRecoveryResultsDeathTest, NeedsAnErrorBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block is checked when the forwarding signal is built, so the mistake shows without a
    // subscription.
    EXPECT_DEATH(qrv_forwardResultsFromErrorRecoveryAttempt<int>(Signal<int>::empty(), nullptr),
                 "Invalid parameter not satisfying: errorBlock != nullptr");
}
