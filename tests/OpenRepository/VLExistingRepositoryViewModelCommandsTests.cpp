// The sync, push, pull, check-out and clean-up commands of the open repository, on real
// repositories with a bare remote.
#include "OpenRepository/VLExistingRepositoryViewModel.h"

#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLPushRepositoryViewModel.h"
#include "FakeHostingServer.h"
#include "GitFixture.h"
#include "OpenRepositoryTestSupport.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "SignalRecorder.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Fixture repositories start on this branch: SetUp pushes it from the seed right after the first
// commit.
const QString Main = QStringLiteral("main");

// Gives each test a temporary folder with a bare "origin.git" and a clone of it in "work". A test
// first shapes the clone with plain git, then calls open(), waits until the model has read the
// state it depends on, and passes a command's signal to run(). Results are then checked in the
// repositories themselves, not only in what the signal reported.
class VLExistingRepositoryViewModelCommandsTest : public ::testing::Test {
protected:
    // Builds the remote first, because the clone takes its branch, its "origin" and its tracking
    // of origin/main from there. Accounts, saved state and usage counts start out empty for each
    // test.
    void SetUp() override
    {
        // The second argument makes it bare. Git by default refuses a push to the checked-out
        // branch of a repository with a working tree, and the tests push to main.
        origin = std::make_unique<GitFixture>(GitFixture::init(temp.filePath(QStringLiteral("origin.git")), true));
        // An empty remote would leave the clone without a commit and without origin/main, so a
        // throwaway repository supplies the first commit. It has no remote of its own and
        // therefore pushes to a path.
        GitFixture seed = GitFixture::init(temp.filePath(QStringLiteral("seed")));
        seed.commit(QStringLiteral("First"), {{QStringLiteral("a.txt"), "one\n"}});
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), origin->path(), QStringLiteral("main")});
        work = std::make_unique<GitFixture>(GitFixture::clone(origin->path(), temp.filePath(QStringLiteral("work"))));
        // The engine's git commits here (rebases, merges) under this identity.
        work->git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Vantrel Tests")});
        work->git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tests@vantrel.invalid")});

        // The stores live in the temporary folder too, so nothing carries over from one test to
        // the next.
        const auto stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        stateManager = stores.stateManager;
        usageTracker = stores.usageTracker;
        // The tests compare exact sync counts, so tracking is switched on here and not left to a
        // default.
        usageTracker->setTracking(true);
        VLUsersController::Environment usersEnvironment;
        usersEnvironment.stateManager = stateManager;
        // In-memory defaults and unsaved credentials keep test accounts away from the settings of
        // whoever runs the tests.
        usersEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        usersEnvironment.saveUserCredentials = false;
        users = VLUsersController::create(usersEnvironment);
    }

    // The model is released first, so that it starts nothing new while the loop runs. The
    // condition is never true, so the wait lasts its full 0.05 and its result is ignored on
    // purpose.
    void TearDown() override
    {
        viewModel.reset();
        // Operations still running hold the repository; let them end inside the temporary folder.
        waitUntil([] { return false; }, 0.05);
    }

    // Creates the repository object and the model over the work clone. Changes made to the clone
    // before this call are part of what the model first reads; changes made later have to be
    // noticed by it, which is why tests wait before relying on them. Both objects are also kept in
    // members, for tests that need the repository and for TearDown.
    VLExistingRepositoryViewModelPtr open()
    {
        repository = VLRepository::create(QUrl::fromLocalFile(work->path()));
        auto environment = VLExistingRepositoryViewModel::standardEnvironment();
        // This signal never fires, so nothing that waits for the app to become active runs in the
        // middle of a test.
        environment.becameActive = rx::Signal<rx::Unit>::never();
        environment.usersController = users;
        // Without a fetch manager there is no background fetch, and remote commits arrive only
        // through the command under test.
        environment.makeFetchManager = [](const VLRepositoryPtr &) {
            return std::shared_ptr<VLBackgroundFetchManager>();
        };
        environment.makeIssuesCache = [](const VLClientPtr &, const QString &) {
            return std::shared_ptr<VLIssuesCache>();
        };
        environment.revealFile = [](const QString &) { return true; };
        viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment);
        return viewModel;
    }

    // Runs the signal to its end on the main thread's loop.
    template <class T>
    SignalRecorder<T> run(const rx::Signal<T> &signal, double timeout = 30)
    {
        // Held by shared pointer because the waiting lambda keeps its own reference; the caller
        // gets a copy of what was recorded.
        auto recorder = std::make_shared<SignalRecorder<T>>();
        recorder->subscribeTo(signal);
        // A non-fatal check, since the fatal kind works only in functions that return void. After
        // a timeout the test is marked as failed but continues with whatever was recorded, so
        // callers check the size of errors before they index it.
        EXPECT_TRUE(waitUntil([recorder] { return recorder->ended(); }, timeout));
        return *recorder;
    }

    // Starts at 0 in each test, because SetUp makes a new tracker over a new folder.
    quint64 syncCount() const { return usageTracker->usageCounts().count(VLUsageCounts::Sync); }

    // A commit on the remote, made in a second clone.
    void commitOnRemote(const QString &file, const QByteArray &contents, const QString &branch = Main)
    {
        // The counter gives each clone a folder of its own ("other-1", then "other-2"), as git
        // does not clone into a folder that already has content.
        GitFixture other =
            GitFixture::clone(origin->path(), temp.filePath(QStringLiteral("other-%1").arg(++otherClones)));
        // For a branch that so far exists only as origin/<branch>, git creates the local one here;
        // for main this changes nothing.
        other.git({QStringLiteral("checkout"), QStringLiteral("-q"), branch});
        other.commit(QStringLiteral("Remote change"), {{file, contents}});
        // The work clone is not touched. Its origin/main stays at the old commit until something
        // fetches.
        other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), branch});
    }

    // Declared first and so destroyed last: the members below that work inside the folder are gone
    // before it is.
    TempDir temp;
    std::unique_ptr<GitFixture> origin;
    std::unique_ptr<GitFixture> work;
    int otherClones = 0;
    // The same state manager serves the users controller and the view model, so accounts added
    // through one are visible to the other.
    VLPersistentStateManagerPtr stateManager;
    std::shared_ptr<VLUsageTracker> usageTracker;
    std::shared_ptr<VLUsersController> users;
    // Null until open() is called.
    VLRepositoryPtr repository;
    VLExistingRepositoryViewModelPtr viewModel;
};

}  // namespace

// Sync and push need a branch and refuse with the view model's own error; pull is not refused that
// way.
TEST_F(VLExistingRepositoryViewModelCommandsTest, DetachedHEADStopsSyncAndPushButNotPull)
{
    // HEAD stays on the same commit but no longer names a branch.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const auto model = open();
    // Both are loaded asynchronously. Without a known remote the sync would go the way of
    // publishing, and without the detached state it would not be refused, so the test waits for
    // the two together.
    ASSERT_TRUE(waitUntil([&] { return model->detachedHEAD().get() && model->remote().get().has_value(); }));

    const auto sync = run(model->syncCommand().execute());
    ASSERT_EQ(sync.errors.size(), 1u);
    EXPECT_EQ(sync.errors[0].domain(), VLExistingRepositoryViewModelErrorDomain);
    EXPECT_EQ(sync.errors[0].code(), VLExistingRepositoryViewModelErrorDetachedHEAD);
    EXPECT_EQ(sync.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(), QStringLiteral("Cannot Sync"));
    EXPECT_EQ(sync.errors[0].userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString(),
              QStringLiteral("You currently aren't on any branch. Switch to a branch to sync."));
    // The refusal comes before the counting; a sync that starts and then fails is counted, as the
    // merge conflict test shows.
    EXPECT_EQ(syncCount(), 0u);

    const auto push = run(model->pushCommand().execute());
    ASSERT_EQ(push.errors.size(), 1u);
    EXPECT_EQ(push.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(), QStringLiteral("Cannot Push"));

    const auto pull = run(model->pullCommand().execute());
    // Git may or may not fail here, and either is accepted. Only an error from the view model's
    // own domain would mean that the pull had been refused up front.
    for (const Error &error : pull.errors)
        EXPECT_NE(error.domain(), VLExistingRepositoryViewModelErrorDomain);
}

// A conflict while syncing is reported under a sync title with advice to resolve it, and without
// an offer to retry.
TEST_F(VLExistingRepositoryViewModelCommandsTest, MergeConflictsBecomeSyncConflicts)
{
    // Both sides replace the single line "one" of the shared first commit, one with "theirs" and
    // the other with "ours", so git cannot combine them.
    commitOnRemote(QStringLiteral("a.txt"), "theirs\n");
    work->commit(QStringLiteral("Local change"), {{QStringLiteral("a.txt"), "ours\n"}});
    const auto model = open();
    ASSERT_TRUE(
        waitUntil([&] { return model->remote().get().has_value() && model->trackingBranch().get().has_value(); }));

    const auto sync = run(model->syncCommand().execute());
    ASSERT_EQ(sync.errors.size(), 1u);
    const Error error = sync.errors[0];
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), 278);
    EXPECT_EQ(error.userInfo().value(ErrorLocalizedDescriptionKey).toString(), QStringLiteral("Sync Conflicts"));
    EXPECT_EQ(error.userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString(),
              QStringLiteral("Please resolve all conflicted files, commit, then try syncing again."));
    // Exactly the description and the suggestion: entries of the underlying error, such as
    // recovery options, must not be carried over.
    EXPECT_EQ(error.userInfo().size(), 2);
    // Trying again at once would not help, because the files have to be resolved and committed
    // first.
    EXPECT_EQ(qrv_recoveryAttempter(error), nullptr);
    EXPECT_EQ(syncCount(), 1u);
}

// A failure other than a conflict comes with a recovery attempter whose first option runs the sync
// again as a full sync, count included.
TEST_F(VLExistingRepositoryViewModelCommandsTest, OtherSyncFailuresOfferTryAgainWhichCountsAgain)
{
    const auto model = open();
    ASSERT_TRUE(
        waitUntil([&] { return model->remote().get().has_value() && model->trackingBranch().get().has_value(); }));
    work->commit(QStringLiteral("Local change"), {{QStringLiteral("b.txt"), "new\n"}});
    // The remote goes away: the fetch fails.
    ASSERT_TRUE(QDir(origin->path()).removeRecursively());

    const auto sync = run(model->syncCommand().execute());
    ASSERT_EQ(sync.errors.size(), 1u);
    // The cast gives null both when the error has no attempter and when it has one of another
    // type; the next check stops the test in either case.
    const auto attempter = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(qrv_recoveryAttempter(sync.errors[0]));
    ASSERT_NE(attempter, nullptr);
    // The order matters: the index passed to attemptRecoveryFromError below refers to this list,
    // so 0 means "Try Again".
    EXPECT_EQ(attempter->localizedRecoveryOptionTitles(),
              QStringList({QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
    EXPECT_EQ(syncCount(), 1u);

    SignalRecorder<QVariant> retry;
    // Subscribed before the attempt, so that a result that comes quickly is not missed.
    retry.subscribeTo(attempter->recoveryResults());
    // The error can arrive while the command is still finishing, and a disabled command would not
    // run the retry.
    ASSERT_TRUE(waitUntil([&] { return model->syncCommand().isEnabled(); }));
    attempter->attemptRecoveryFromError(sync.errors[0], 0);
    // The remote is still gone, so the retry cannot succeed. Only its end and the second count are
    // checked, not its outcome.
    ASSERT_TRUE(waitUntil([&] { return retry.ended(); }, 30));
    EXPECT_EQ(syncCount(), 2u);
}

// Checks a pull request out into a "pr/<number>" branch, then does so again with that branch
// checked out and outdated, and finally tries an argument that is not a number.
TEST_F(VLExistingRepositoryViewModelCommandsTest, PullRequestCheckedOutTwice)
{
    // The remote holds the pull request's head.
    GitFixture contributor = GitFixture::clone(origin->path(), temp.filePath(QStringLiteral("contributor")));
    contributor.commit(QStringLiteral("Contribution"), {{QStringLiteral("c.txt"), "c\n"}});
    // The commit goes only to refs/pull/7/head and to no branch. A clone's default fetch takes
    // refs/heads alone, so the command has to ask for this ref itself.
    contributor.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                     QStringLiteral("HEAD:refs/pull/7/head")});
    const auto model = open();

    const auto first = run(model->checkOutLatestPullRequestCommand().execute(QStringLiteral("7")));
    EXPECT_TRUE(first.errors.empty()) << (first.errors.empty() ? "" : qrv_description(first.errors[0]).toStdString());
    EXPECT_EQ(work->currentBranch(), QStringLiteral("pr/7"));
    EXPECT_EQ(work->head(), contributor.head());

    // Again while on pr/7, after the pull request moved on.
    contributor.commit(QStringLiteral("More"), {{QStringLiteral("d.txt"), "d\n"}});
    contributor.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("origin"),
                     QStringLiteral("HEAD:refs/pull/7/head")});
    // A command is disabled while it runs; executing it too early would give an error of its own
    // and hide the one under test.
    ASSERT_TRUE(waitUntil([&] { return model->checkOutLatestPullRequestCommand().isEnabled(); }));
    // Now pr/7 is the current branch, and git refuses to fetch straight into a checked-out branch.
    // The update must still reach both the branch and HEAD.
    const auto second = run(model->checkOutLatestPullRequestCommand().execute(QStringLiteral("7")));
    EXPECT_TRUE(second.errors.empty()) << (second.errors.empty() ? ""
                                                                 : qrv_description(second.errors[0]).toStdString());
    EXPECT_EQ(work->currentBranch(), QStringLiteral("pr/7"));
    EXPECT_EQ(work->head(), contributor.head());

    // A number that is not digits is refused before git runs.
    ASSERT_TRUE(waitUntil([&] { return model->checkOutLatestPullRequestCommand().isEnabled(); }));
    // In a refspec the part after the colon names the ref to write, so text like this could
    // redirect the fetch to main.
    const auto refused = run(model->checkOutLatestPullRequestCommand().execute(QStringLiteral("7:refs/heads/main")));
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(work->currentBranch(), QStringLiteral("pr/7"));
}

// Covers the two ways to a branch's latest state: fetching one that is new here, and rebasing one
// that exists locally. Names that git could misread are refused.
TEST_F(VLExistingRepositoryViewModelCommandsTest, UnknownBranchIsFetchedKnownBranchIsRebased)
{
    // "topic" exists only on the remote and is unknown here.
    {
        // The work clone was made in SetUp, before this push, so it has neither a local "topic"
        // nor an origin/topic.
        GitFixture other = GitFixture::clone(origin->path(), temp.filePath(QStringLiteral("topic-maker")));
        other.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
        other.commit(QStringLiteral("Topic"), {{QStringLiteral("t.txt"), "t\n"}});
        other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("topic")});
    }
    const auto model = open();
    const auto fetched = run(model->checkOutLatestBranchCommand().execute(QStringLiteral("topic")));
    EXPECT_TRUE(fetched.errors.empty()) << (fetched.errors.empty() ? ""
                                                                   : qrv_description(fetched.errors[0]).toStdString());
    EXPECT_EQ(work->currentBranch(), QStringLiteral("topic"));

    // "main" is known: checking it out brings in the remote's new commit on top of a local one.
    commitOnRemote(QStringLiteral("r.txt"), "remote\n");
    // After this, main and origin's main each have one commit the other lacks. Going back to
    // "topic" makes the command do the checkout as well as the rebase.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), Main});
    const QString local = work->commit(QStringLiteral("Local"), {{QStringLiteral("l.txt"), "local\n"}});
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("topic")});
    ASSERT_TRUE(waitUntil([&] { return model->checkOutLatestBranchCommand().isEnabled(); }));
    const auto rebased = run(model->checkOutLatestBranchCommand().execute(Main));
    EXPECT_TRUE(rebased.errors.empty()) << (rebased.errors.empty() ? ""
                                                                   : qrv_description(rebased.errors[0]).toStdString());
    EXPECT_EQ(work->currentBranch(), Main);
    // Commits that main has beyond origin/main: just the local one. A merge instead of a rebase
    // would give 2 here, the local commit and the merge commit.
    EXPECT_EQ(
        work->git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("origin/main..main")}).text(),
        QStringLiteral("1"));
    // The opposite direction: 0 means that the remote's commit has arrived in main.
    EXPECT_EQ(
        work->git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("main..origin/main")}).text(),
        QStringLiteral("0"));
    EXPECT_EQ(
        work->git({QStringLiteral("rev-list"), QStringLiteral("--merges"), QStringLiteral("--count"), Main}).text(),
        QStringLiteral("0"));
    // A replayed commit has a new parent and therefore a new hash. The old hash would mean that
    // nothing was rebased.
    EXPECT_NE(work->head(), local);

    // The first two would be taken by git as options, "a..b" reads as a range of commits, and a
    // space is not allowed in a ref name.
    const struct {
        const char *name;
    } refusedNames[] = {{"-b"}, {"--upload-pack=x"}, {"a..b"}, {"with space"}};
    for (const auto &testCase : refusedNames) {
        ASSERT_TRUE(waitUntil([&] { return model->checkOutLatestBranchCommand().isEnabled(); }));
        const auto refused = run(model->checkOutLatestBranchCommand().execute(QString::fromUtf8(testCase.name)));
        EXPECT_EQ(refused.errors.size(), 1u) << testCase.name;
    }
    // None of the refused names moved the clone off main.
    EXPECT_EQ(work->currentBranch(), Main);
}

// With no remote there is nothing to fetch or rebase onto, so a local branch is checked out as it
// is.
TEST_F(VLExistingRepositoryViewModelCommandsTest, ABranchOfARepositoryWithoutARemoteIsOnlyCheckedOut)
{
    // What a link's "?branch=" meets in a repository that was never published.
    work->git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
    // Creates the branch without switching to it, which leaves the checkout to the command.
    work->git({QStringLiteral("branch"), QStringLiteral("topic")});
    const auto model = open();
    const auto checkedOut = run(model->checkOutLatestBranchCommand().execute(QStringLiteral("topic")));
    EXPECT_TRUE(checkedOut.errors.empty())
        << (checkedOut.errors.empty() ? "" : qrv_description(checkedOut.errors[0]).toStdString());
    EXPECT_EQ(work->currentBranch(), QStringLiteral("topic"));
    // One that is not here cannot be fetched either: that still fails, and says so.
    ASSERT_TRUE(waitUntil([&] { return model->checkOutLatestBranchCommand().isEnabled(); }));
    const auto unknown = run(model->checkOutLatestBranchCommand().execute(QStringLiteral("elsewhere")));
    EXPECT_EQ(unknown.errors.size(), 1u);
    EXPECT_EQ(work->currentBranch(), QStringLiteral("topic"));
}

// Sets up one branch for each reason to keep or delete, runs the clean-up once and compares the
// outcome with a table.
TEST_F(VLExistingRepositoryViewModelCommandsTest, CleanUpDeletesOnlyBranchesWithoutCommitsOfTheirOwn)
{
    // Uses "git branch" and not a checkout, so HEAD's reflog gets no entry and the branch does not
    // count as recently checked out.
    auto branchAt = [&](const QString &name, const QString &start) {
        work->git({QStringLiteral("branch"), name, start});
    };
    // Taken before the second commit, so a branch started here ends up one commit behind main.
    const QString first = work->head();
    // Merged: behind main with nothing of its own.
    branchAt(QStringLiteral("behind"), first);
    work->commit(QStringLiteral("Second"), {{QStringLiteral("b.txt"), "b\n"}});
    // HEAD is main at this point, so this branch sits exactly on main's tip.
    branchAt(QStringLiteral("merged"), QStringLiteral("HEAD"));
    // One commit of its own.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("ahead")});
    work->commit(QStringLiteral("Own work"), {{QStringLiteral("own.txt"), "own\n"}});
    // Merged, but recently checked out.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("recent"), Main});
    // Merged, but with an automatic stash recorded.
    branchAt(QStringLiteral("stashed"), Main);
    // Back on main, so that none of the branches up for deletion is the current one.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), Main});
    const auto model = open();
    {
        // The stash is recorded through the repository's own connection, which is why open() comes
        // first. Waiting for completion makes sure the clean-up can see the record.
        const auto stored = repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
            return connection->storeStashSHA(QStringLiteral("0123456789012345678901234567890123456789"),
                                             QStringLiteral("stashed"));
        });
        ASSERT_TRUE(stored.waitUntilCompleted());
    }
    // The default branch's name is found asynchronously, and the clean-up is started only once it
    // is known.
    ASSERT_TRUE(waitUntil([&] { return !repository->defaultBranchName().isEmpty(); }));

    const auto deleted = run(model->deleteMergedBranches());
    EXPECT_TRUE(deleted.errors.empty()) << (deleted.errors.empty() ? ""
                                                                   : qrv_description(deleted.errors[0]).toStdString());
    // One short name per line. Splitting into a list compares whole names, so one name inside
    // another cannot count as a match.
    const QString left = work->git({QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).text();
    const QStringList branches = left.split(QLatin1Char('\n'));
    const struct {
        const char *name;
        bool kept;
    } expected[] = {{"main", true},  {"behind", false}, {"merged", false},
                    {"ahead", true}, {"recent", true},  {"stashed", true}};
    // One comparison covers both directions: a kept branch that is gone fails, and so does a
    // deleted one that is still there.
    for (const auto &branch : expected)
        EXPECT_EQ(branches.contains(QString::fromUtf8(branch.name)), branch.kept)
            << branch.name << " in " << left.toStdString();
}

// The clean-up is tied to the end of a sync, not to its success. A detached HEAD makes the sync
// fail without any git work.
TEST_F(VLExistingRepositoryViewModelCommandsTest, CleanUpRunsAfterEverySyncEvenOneThatFailedAtOnce)
{
    // Sits on main's tip and was never checked out, so it qualifies for deletion.
    work->git({QStringLiteral("branch"), QStringLiteral("done"), Main});
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const auto model = open();
    // The detached state is needed for the expected error, the default branch's name for the
    // clean-up.
    ASSERT_TRUE(waitUntil([&] { return model->detachedHEAD().get() && !repository->defaultBranchName().isEmpty(); }));
    const auto sync = run(model->syncCommand().execute());
    ASSERT_EQ(sync.errors.size(), 1u);
    EXPECT_EQ(sync.errors[0].code(), VLExistingRepositoryViewModelErrorDetachedHEAD);
    // The sync's signal does not wait for the clean-up, so the branch may still exist when run()
    // returns. With --list, git prints nothing and still succeeds once the branch is gone.
    EXPECT_TRUE(waitUntil([&] {
        return work->git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("done")}).text().isEmpty();
    }));
}

// This fixture has no account, so publishing stops at a request to log in. That is a message and
// not an error, and it does not count as a sync.
TEST_F(VLExistingRepositoryViewModelCommandsTest, WithoutRemoteSyncPromptsToPublishAndCountsNothing)
{
    work->git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
    const auto model = open();
    ASSERT_TRUE(waitUntil([&] { return model->syncTitle().get() == QStringLiteral("Publish"); }));
    EXPECT_EQ(model->syncStatus().get(), QStringLiteral("Publishing"));
    SignalRecorder<QString> messages;
    // Subscribed before the command runs, since the message is sent while it executes.
    messages.subscribeTo(model->loginRequiredMessages());
    const auto sync = run(model->syncCommand().execute());
    EXPECT_TRUE(sync.errors.empty());
    EXPECT_EQ(messages.values, std::vector<QString>({QStringLiteral("Please log in before pushing to Vantrel")}));
    EXPECT_EQ(syncCount(), 0u);
}

// Publishes a new branch of a repository that already has a remote, then takes it off the remote
// again while the local branch stays.
TEST_F(VLExistingRepositoryViewModelCommandsTest, PublishingAndUnpublishingTheCurrentBranch)
{
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    const QString tip = work->commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    const auto model = open();
    // The remote exists but "feature" tracks nothing yet, which is enough for the title to offer
    // publishing.
    ASSERT_TRUE(waitUntil([&] { return model->syncTitle().get() == QStringLiteral("Publish"); }));

    const auto published = run(model->publishCurrentBranch());
    EXPECT_TRUE(published.errors.empty())
        << (published.errors.empty() ? "" : qrv_description(published.errors[0]).toStdString());
    EXPECT_EQ(origin->git({QStringLiteral("rev-parse"), QStringLiteral("feature")}).text(), tip);
    // The title follows once the model has noticed the new tracking branch, which can be after the
    // publish has ended.
    EXPECT_TRUE(waitUntil([&] { return model->syncTitle().get() == QStringLiteral("Sync"); }));

    const auto unpublished = run(model->unpublishCurrentBranch());
    EXPECT_TRUE(unpublished.errors.empty())
        << (unpublished.errors.empty() ? "" : qrv_description(unpublished.errors[0]).toStdString());
    // Git is expected to fail here because the name no longer resolves; the trailing true allows
    // that, and ok() reports it.
    EXPECT_FALSE(
        origin->git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("feature")}, true).ok());
    EXPECT_EQ(work->git({QStringLiteral("rev-parse"), QStringLiteral("feature")}).text(), tip);
}

// Unpublishing goes by the tracked branch and not by the local name. Going by name would delete
// another branch here.
TEST_F(VLExistingRepositoryViewModelCommandsTest, UnpublishingDeletesTheTrackedBranchAndRefusesWithoutOne)
{
    // The full refs/heads/ path matches a branch of exactly this name, so neither a tag nor a
    // longer name can answer for it.
    const auto onRemote = [this](const QString &branch) {
        return origin
            ->git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                   QStringLiteral("refs/heads/") + branch},
                  true)
            .ok();
    };
    // Local "feature" tracks "feature-v2"; the remote's "feature" is someone else's.
    work->git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    const QString tip = work->commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    // Pushed without -u, so the remote gets a "feature" that the local one does not track.
    work->git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("feature")});
    // The -u applies to this refspec: local "feature" now tracks origin/feature-v2.
    work->git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
               QStringLiteral("feature:feature-v2")});
    const auto model = open();
    ASSERT_TRUE(waitUntil([&] {
        const auto tracking = model->trackingBranch().get();
        return tracking && tracking->name() == QStringLiteral("origin/feature-v2");
    }));

    const auto unpublished = run(model->unpublishCurrentBranch());
    EXPECT_TRUE(unpublished.errors.empty())
        << (unpublished.errors.empty() ? "" : qrv_description(unpublished.errors[0]).toStdString());
    EXPECT_FALSE(onRemote(QStringLiteral("feature-v2"))) << "the tracked branch is gone";
    EXPECT_TRUE(onRemote(QStringLiteral("feature"))) << "the branch of the same name stays";
    EXPECT_EQ(work->git({QStringLiteral("rev-parse"), QStringLiteral("feature")}).text(), tip);

    // Nothing tracked any more: nothing to remove, and the remote's "feature" stays.
    ASSERT_TRUE(waitUntil([&] { return !model->trackingBranch().get().has_value(); }));
    // Without a tracked branch the command must report an error and not fall back to the remote
    // branch with the local name.
    const auto again = run(model->unpublishCurrentBranch());
    ASSERT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(again.errors[0].domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(again.errors[0].code(), VLRepositoryErrorInvalidBranch);
    EXPECT_EQ(again.errors[0].localizedRecoverySuggestion(),
              QStringLiteral("The branch “feature” tracks no remote branch."));
    EXPECT_TRUE(onRemote(QStringLiteral("feature")));
}

// No account has been added, so there is no one to look up the parent with. The answer is a single
// empty value, not an error, and the remotes stay as they were.
TEST_F(VLExistingRepositoryViewModelCommandsTest, UpstreamRemoteNeedsAnAccountOnTheParentsServer)
{
    const auto model = open();
    auto parent = std::make_shared<APIRepository>();
    parent->setName(QStringLiteral("project"));
    parent->setOwnerLogin(QStringLiteral("upstream-owner"));
    const auto answer = run(model->findAndAddUpstreamRemote(parent));
    ASSERT_EQ(answer.values.size(), 1u);
    EXPECT_FALSE(answer.values[0].has_value());
    EXPECT_EQ(work->git({QStringLiteral("remote")}).text(), QStringLiteral("origin"));
}

// Publishing creates the repository on the local test server, links it as "origin" and pushes the
// branch; git's URL rewriting sends that push to a bare repository of the test's own.
class PublishingRepositoryTest : public VLExistingRepositoryViewModelCommandsTest {
protected:
    // Adds to the base setup a signed-in user, a clone without a remote, and an empty bare
    // repository to receive the pushes.
    void SetUp() override
    {
        VLExistingRepositoryViewModelCommandsTest::SetUp();
        fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = QStringLiteral("token-of-octocat")});
        const APIServer server = APIServer::serverWithBaseURL(QUrl(fake.baseURL()));
        const VLClientPtr client = APIClient::authenticatedClient<VLClient>(
            APIUser::userWithRawLogin(QStringLiteral("octocat"), server), QStringLiteral("token-of-octocat"));
        // Waits for the account to be fetched from the test server; an empty result means that it
        // was not added, and the setup stops before using it.
        ASSERT_FALSE(users->fetchAndAddUserWithClient(client, false).toVector().empty());
        // Takes the user as the controller now holds it, not the one built above from a bare
        // login.
        user = users->clientsByServer().value(server)->user();
        work->git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
        hosted = std::make_unique<GitFixture>(GitFixture::init(temp.filePath(QStringLiteral("hosted.git")), true));
    }

    // Pushes to the repository the server makes for the name go to the bare "hosted.git".
    void routePushesOf(const QString &name)
    {
        // Git swaps this prefix only when it connects. The remote's configured URL stays the
        // server's, so tests can check both the link and the pushed commits.
        work->git({QStringLiteral("config"), QStringLiteral("url.%1.insteadOf").arg(hosted->path()),
                   QStringLiteral("%1/octocat/%2.git").arg(fake.baseURL(), name)});
    }

    FakeHostingServer fake;
    // The account the tests publish as.
    APIUserPtr user;
    std::unique_ptr<GitFixture> hosted;
};

// The straight path: the repository is created on the server, "origin" is linked to it and main is
// pushed.
TEST_F(PublishingRepositoryTest, PublishingCreatesLinksAndPushesTheCurrentBranch)
{
    routePushesOf(QStringLiteral("tools"));
    const auto model = open();
    const auto published =
        run(model->publishRepository(QStringLiteral("tools"), QStringLiteral("Our tools"), user, nullptr, true));
    // The message is built only when the check fails, which is exactly when there is a first error
    // to read.
    ASSERT_TRUE(published.errors.empty()) << qrv_description(published.errors[0]).toStdString();
    const auto created = fake.repository(QStringLiteral("octocat"), QStringLiteral("tools"));
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->isPrivate);
    // Reads the stored URL, which is the server's address and not the folder the push was sent to.
    EXPECT_EQ(work->git({QStringLiteral("config"), QStringLiteral("remote.origin.url")}).text(),
              QStringLiteral("%1/octocat/tools.git").arg(fake.baseURL()));
    EXPECT_EQ(hosted->git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), work->head());
    EXPECT_TRUE(waitUntil([&] { return model->syncTitle().get() == QStringLiteral("Sync"); }));
}

// Without a remote, a sync opens the publish prompt. The test makes the choices a user would make
// there, an organization and a new name, and hands the prompt's model to the publish command.
TEST_F(PublishingRepositoryTest, SyncWithoutARemoteAsksWhereToPublishAndPublishesTheChoice)
{
    fake.addOrganization({.login = QStringLiteral("octo-org"), .id = 2001, .members = {QStringLiteral("octocat")}});
    fake.addTeam(QStringLiteral("octo-org"),
                 {.id = 77, .name = QStringLiteral("Owners"), .slug = QStringLiteral("owners")});
    const APIServer server = user->server();
    // The same organization and team as on the fake server, with matching ids, but as the app's
    // saved state holds them; the prompt takes its choices from that state.
    auto organization = std::make_shared<APIOrganization>();
    organization->setServer(server);
    organization->setObjectID(QStringLiteral("2001"));
    organization->setLogin(QStringLiteral("octo-org"));
    auto team = std::make_shared<APITeam>();
    team->setObjectID(QStringLiteral("77"));
    team->setName(QStringLiteral("Owners"));
    organization->setTeams({team});
    const auto store = stateManager;
    // The change is made inside modifyState, and the empty signal ends it at once. Waiting makes
    // sure the organization is stored before the model is opened.
    ASSERT_TRUE(store
                    ->modifyState<rx::Unit>([store, server, organization] {
                        store->setOrganizationsNow(server, {organization});
                        return rx::Signal<rx::Unit>::empty();
                    })
                    .waitUntilCompleted());
    work->git({QStringLiteral("config"), QStringLiteral("url.%1.insteadOf").arg(hosted->path()),
               QStringLiteral("%1/octo-org/tools.git").arg(fake.baseURL())});
    const auto model = open();
    ASSERT_TRUE(waitUntil([&] { return model->syncTitle().get() == QStringLiteral("Publish"); }));

    // Filled in by the subscription below, which has to exist before the sync, because the sync is
    // what runs the prompt command.
    std::shared_ptr<VLPushRepositoryViewModel> sheet;
    const auto prompts = model->promptToPublishCommand().executionSignals().flatten().subscribeNext(
        [&](const std::shared_ptr<VLPushRepositoryViewModel> &prompted) { sheet = prompted; });
    const auto synced = run(model->syncCommand().execute());
    EXPECT_TRUE(synced.errors.empty());
    ASSERT_TRUE(waitUntil([&] { return sheet != nullptr; })) << "the sync asks where to publish";
    // The lambda writes to a local variable, so the subscription ends as soon as it has done its
    // work.
    prompts.dispose();
    // The suggested name is that of the repository's folder.
    EXPECT_EQ(sheet->name().get(), QStringLiteral("work"));
    const auto &options = *sheet->optionsViewModel();
    // One entry is the user and the other the organization, which comes second and is therefore
    // index 1.
    ASSERT_TRUE(waitUntil([&] { return options.entitiesByServer().get().value(server).size() == 2; }));
    options.selectedEntity().set(options.entitiesByServer().get().value(server).at(1));
    // Choosing the organization also selects its team, without a separate step.
    EXPECT_EQ(options.selectedTeam().get(), team);
    options.isPrivate().set(false);
    sheet->name().set(QStringLiteral("tools"));
    sheet->repoDescription().set(QStringLiteral("Our tools"));

    // The command reads the name, description, owner and visibility from the sheet at this point,
    // so they must be set before it.
    const auto published = run(model->publishCommand().execute(sheet));
    ASSERT_TRUE(published.errors.empty()) << qrv_description(published.errors[0]).toStdString();
    const auto created = fake.repository(QStringLiteral("octo-org"), QStringLiteral("tools"));
    ASSERT_TRUE(created.has_value());
    EXPECT_FALSE(created->isPrivate);
    // The team's id is the text "77" in the app and has to reach the server as a number.
    EXPECT_EQ(created->teamID, 77);
    EXPECT_EQ(created->description, QStringLiteral("Our tools"));
    EXPECT_EQ(hosted->git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), work->head());
}

// The owner is checked first, so a refused publish leaves neither a remote here nor a repository
// on the server.
TEST_F(PublishingRepositoryTest, APublishWithoutAnOwnerFailsBeforeAnythingIsCreated)
{
    const auto model = open();
    // Made directly and with nothing selected, so it has no owner.
    const auto sheet = VLPushRepositoryViewModel::create(repository, stateManager);
    const auto published = run(model->publishCommand().execute(sheet));
    ASSERT_EQ(published.errors.size(), 1u);
    EXPECT_EQ(published.errors[0].code(), VLExistingRepositoryViewModelErrorNoPublishOwner);
    EXPECT_EQ(work->git({QStringLiteral("remote")}).text(), QString());
    // Reading requests are acceptable; a POST would mean that something was being created.
    for (const auto &request : fake.requests())
        EXPECT_NE(request.method, QStringLiteral("POST")) << request.path.toStdString();
}

// Publishing has several steps, and a retry must continue after those that already succeeded.
TEST_F(PublishingRepositoryTest, AFailedPushReadsAsAFailedPublishAndOffersTryAgain)
{
    // Nothing routes the push: the server's URL serves no git, so the push fails after the creation.
    const auto model = open();
    const auto published = run(model->publishRepository(QStringLiteral("tools"), QString(), user, nullptr, false));
    ASSERT_EQ(published.errors.size(), 1u);
    EXPECT_EQ(published.errors[0].localizedDescription(), QStringLiteral("Error Publishing Repository"));
    const auto attempter =
        std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(qrv_recoveryAttempter(published.errors[0]));
    ASSERT_NE(attempter, nullptr);
    EXPECT_EQ(attempter->localizedRecoveryOptionTitles(),
              QStringList({QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
    // The creation did succeed, so the failure lies in the push alone.
    EXPECT_TRUE(fake.repository(QStringLiteral("octocat"), QStringLiteral("tools")).has_value());

    // Trying again once the push can go through only pushes: the repository and its remote exist.
    routePushesOf(QStringLiteral("tools"));
    SignalRecorder<QVariant> retry;
    retry.subscribeTo(attempter->recoveryResults());
    // Index 0 is "Try Again", the first of the titles checked above.
    attempter->attemptRecoveryFromError(published.errors[0], 0);
    ASSERT_TRUE(waitUntil([&] { return retry.ended(); }, 30));
    EXPECT_TRUE(retry.errors.empty()) << qrv_description(retry.errors[0]).toStdString();
    EXPECT_EQ(hosted->git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), work->head());
    // Counts the creation requests of both attempts together. A retry that started from the
    // beginning would make it 2.
    size_t creations = 0;
    for (const auto &request : fake.requests())
        creations += request.method == QLatin1String("POST") && request.path.endsWith(QLatin1String("/repos"));
    EXPECT_EQ(creations, 1u);
}
