/*
 * Drives the engine's repository object against real git repositories in a temporary directory and
 * checks the outcome with git itself. A test shapes the history in one or both clones, lets the
 * engine work in one of them, then compares hashes, files and configuration on both sides. The
 * engine is reached in two ways: through the repository's commands, or through operations that get
 * a connection and call it directly. Announcements are counted by subscriptions that must exist
 * before the work starts, and checks on a repository's own announcements wait for the counts to
 * arrive.
 */
#include "GitEngine/VLRepository.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <utime.h>

namespace {

// Executes the command once it has ended its previous execution (an execution's signal ends just
// before the command counts it as done).
template <class In, class Out>
rx::Signal<Out> run(const rx::Command<In, Out> &command, const In &input)
{
    // The expectation is not fatal: if the wait runs out, the command is executed anyway, and the
    // caller then also sees what a busy command answers.
    EXPECT_TRUE(waitUntil([&] { return command.isEnabled(); }, 10)) << "the command stays busy";
    return command.execute(input);
}
template <class Out>
rx::Signal<Out> run(const rx::Command<rx::Unit, Out> &command)
{
    // Commands without input still take an rx::Unit. Passing it here lets callers leave the
    // argument out and keeps the waiting in one place.
    return run(command, rx::Unit());
}

// How often one operation's connection announced each kind of change.
struct Announcements {
    // Indexed by the enum's integer value, so VLGitConnectionUpdateCount has to stay greater than
    // the value of each kind. The braces start the counts at zero, and atomics let an announcement
    // on another thread add while the test reads.
    std::array<std::atomic<int>, VLGitConnectionUpdateCount> counts{};
    int of(VLGitConnectionUpdate kind) const { return counts[size_t(kind)].load(); }
};

// How often a repository announced one kind of change.
struct RepositoryCounter {
    // The lambda captures a copy of the shared pointer, not `this`, so a late announcement still
    // has a live count to add to. The copy is taken from the member, which must therefore be
    // initialized before the subscription.
    RepositoryCounter(const VLRepositoryPtr &repository, VLGitConnectionUpdate kind)
        : subscription(
            repository->updateSignal(kind).subscribeNext([count = count](const VLRepositoryPtr &) { ++*count; }))
    {}
    int value() const { return count->load(); }
    // Must stay declared above `subscription`: members are initialized in declaration order, and
    // the subscription's lambda copies this pointer.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    rx::ScopedDisposable subscription;
};

// A bare repository on disk is the remote "origin"; "mine" and "theirs" are two clones of it, both
// on "main" with one shared commit of "a.txt". The engine works in "mine".
class SyncTest : public ::testing::Test {
protected:
    // The order of these members is the order of the setup. The remote needs the directory, "mine"
    // pushes the first commit to the remote, "theirs" clones that commit, and the engine opens a
    // finished "mine". Destruction runs the other way, so the directory outlives the repository
    // working in it.
    TempDir temp;
    GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    GitFixture mine = makeFirstClone();
    GitFixture theirs = makeClone(QStringLiteral("theirs"));
    VLRepositoryPtr repository = repositoryFor(mine);

    // Built with init and "remote add" instead of a clone, because the remote is still empty at
    // this point. The push creates "main" there, and --set-upstream gives the local "main" its
    // tracking branch.
    GitFixture makeFirstClone()
    {
        GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("mine")));
        setIdentity(fixture);
        // Three lines, so that tests can change the middle one on both sides and get a conflict
        // git cannot resolve by itself.
        fixture.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "one\ntwo\nthree\n"}});
        fixture.git(args({"remote", "add", "origin", "--"}) << remote.path());
        fixture.git(args({"push", "--quiet", "--set-upstream", "origin", "main"}));
        return fixture;
    }
    // Needs "main" on the remote already, so it can run only after makeFirstClone().
    GitFixture makeClone(const QString &name)
    {
        GitFixture fixture = GitFixture::clone(remote.path(), temp.filePath(name));
        setIdentity(fixture);
        return fixture;
    }
    // The engine's own git runs (merges, rebases) need an identity of the repository's own.
    static void setIdentity(const GitFixture &fixture)
    {
        fixture.git(args({"config", "user.name", "Engine"}));
        fixture.git(args({"config", "user.email", "engine@example.com"}));
    }

    QString sha(const GitFixture &fixture, const char *revision) const
    {
        // A revision that does not resolve gives an empty string, which tests use to show that a
        // reference is gone. With --verify and --quiet git prints neither the unresolved name nor
        // an error.
        return fixture.git(args({"rev-parse", "--verify", "--quiet", revision}), true).text();
    }
    QString theirsPushes(const QString &file, const QByteArray &contents)
    {
        // The push has to be a fast-forward, so "theirs" must hold the remote branch's latest
        // commit before this is called. A test that let "mine" push in between pulls in "theirs"
        // first.
        const QString commit = theirs.commit(QStringLiteral("theirs: %1").arg(file), {{file, contents}});
        theirs.git(args({"push", "--quiet", "origin", "HEAD"}));
        return commit;
    }

    // The sync command's work for the current branch, on one exclusive connection whose
    // announcements are counted.
    rx::Signal<double> syncCounting(const std::shared_ptr<Announcements> &announced) const
    {
        // The subscriptions are made before the first step of the work, so the announcements of
        // the whole chain are counted. The lambdas share ownership of `announced`, which keeps it
        // alive for as long as the operation may use it.
        return repository->createExclusiveOperation([announced](const VLExclusiveGitConnectionPtr &connection) {
            for (int kind = 0; kind < VLGitConnectionUpdateCount; ++kind) {
                connection->updateSignal(VLGitConnectionUpdate(kind))
                    .subscribeNext(
                        [announced, kind](const VLGitConnectionRef &) { ++announced->counts[size_t(kind)]; });
            }
            // Looks up the current branch, then its tracking branch, and hands both to the sync.
            // The dereference of `branch` requires a checked-out branch, so tests must not use
            // this with a detached HEAD; `tracking` is passed on as an optional.
            return connection->currentBranch().flattenMap([connection](const std::optional<VLGitBranch> &branch) {
                return connection->trackingBranchForBranch(branch).flattenMap(
                    [connection, branch](const std::optional<VLGitBranch> &tracking) {
                        return connection->syncWithBranch(*branch, tracking);
                    });
            });
        });
    }
};

}  // namespace

// ---- The engine's sync of a branch with its tracking branch

TEST_F(SyncTest, LocalCommitsAloneArePushedWithTheFetchAndPushEachHalfOfTheProgress)
{
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    const auto announced = std::make_shared<Announcements>();
    const auto progress = valuesOf(syncCounting(announced));

    EXPECT_EQ(sha(remote, "main"), mine.head());
    bool pushing = false;
    for (double value : progress) {
        EXPECT_TRUE(value >= 0.0 && value <= 1.0) << "progress " << value;
        // Values up to and including 0.5 belong to the fetch and larger ones to the push. 0.2,
        // 0.5, 0.8 passes; 0.2, 0.8, 0.4 fails at 0.4, because `pushing` is never reset.
        if (value > 0.5)
            pushing = true;
        else if (pushing)
            ADD_FAILURE() << "a fetch value " << value << " after the push began";
    }
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::PullCompleted), 0) << "nothing was brought in";
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::PushCompleted), 1);
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::HEAD), 1);
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::WorkingDirectory), 1);
}

TEST_F(SyncTest, RemoteCommitsAreRebasedUnderLinearLocalCommitsAndMergedUnderAMergeCommit)
{
    // Linear local history: rebased onto the remote commit, then pushed.
    const QString remoteCommit = theirsPushes(QStringLiteral("t.txt"), "t\n");
    // A different file than the remote commit's, so the rebase meets no conflict.
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    auto announced = std::make_shared<Announcements>();
    valuesOf(syncCounting(announced));
    EXPECT_EQ(sha(mine, "HEAD^"), remoteCommit) << "the local commit sits on the remote one";
    // A merge would have left one merge commit in the history; zero shows that the commits were
    // rebased.
    EXPECT_EQ(mine.git(args({"rev-list", "--merges", "--count", "HEAD"})).text(), QStringLiteral("0"));
    EXPECT_EQ(sha(remote, "main"), mine.head());
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::PullCompleted), 1);

    // A local merge commit: the remote commits are merged in, so the merge is not flattened.
    theirs.git(args({"pull", "--quiet", "--ff-only"}));
    // The pull just before brought in the rebased commit that the first sync pushed. Without it
    // this push would be rejected as not a fast-forward.
    const QString secondRemote = theirsPushes(QStringLiteral("u.txt"), "u\n");
    mine.git(args({"checkout", "--quiet", "-b", "side"}));
    mine.commit(QStringLiteral("side"), {{QStringLiteral("s.txt"), "s\n"}});
    mine.git(args({"checkout", "--quiet", "main"}));
    // Together with the commit on "side" this makes the two branches diverge, and no step touches
    // a file that another one changes, so both merges run without conflicts.
    mine.commit(QStringLiteral("main"), {{QStringLiteral("n.txt"), "n\n"}});
    mine.git(args({"merge", "--quiet", "--no-ff", "-m", "local merge", "side"}));
    const QString localMerge = mine.head();
    announced = std::make_shared<Announcements>();
    valuesOf(syncCounting(announced));
    // The local merge keeps its hash as first parent. A rebase would have rewritten the commits
    // and put nothing but new hashes here.
    EXPECT_EQ(sha(mine, "HEAD^1"), localMerge);
    EXPECT_EQ(sha(mine, "HEAD^2"), secondRemote);
    EXPECT_EQ(sha(remote, "main"), mine.head());
}

TEST_F(SyncTest, ConflictingCommitsEndInAConflictedMergeAndNothingIsPushed)
{
    const QString remoteCommit = theirsPushes(QStringLiteral("a.txt"), "one\ntheirs\nthree\n");
    // Both sides replace line two of the same base, so neither the rebase nor the merge that
    // follows can be resolved automatically.
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("a.txt"), "one\nmine\nthree\n"}});
    const auto announced = std::make_shared<Announcements>();

    const Error error = errorOf(syncCounting(announced));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorMergeConflicts) << qrv_description(error).toStdString();
    // The rebase was aborted and the merge left for the user.
    EXPECT_FALSE(QFileInfo::exists(mine.filePath(QStringLiteral(".git/rebase-merge"))));
    // Git keeps the state of an unfinished rebase in one of these two directories, depending on
    // the backend it uses, so both have to be absent.
    EXPECT_FALSE(QFileInfo::exists(mine.filePath(QStringLiteral(".git/rebase-apply"))));
    EXPECT_EQ(sha(mine, "MERGE_HEAD"), remoteCommit);
    // "UU" marks a file changed on both sides and still unmerged. As the only entry it also shows
    // that nothing else was left behind in the working directory.
    EXPECT_EQ(mine.git(args({"status", "--porcelain"})).text(), QStringLiteral("UU a.txt"));
    EXPECT_EQ(sha(remote, "main"), remoteCommit);
    // The aborted rebase announces its own changes as well.
    EXPECT_GE(announced->of(VLGitConnectionUpdate::HEAD), 1);
    EXPECT_GE(announced->of(VLGitConnectionUpdate::WorkingDirectory), 1);
}

TEST_F(SyncTest, LocalAndRemoteCommitsWithUnstagedChangesAreRefused)
{
    const QString remoteCommit = theirsPushes(QStringLiteral("t.txt"), "t\n");
    const QString localCommit = mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    // Left uncommitted on purpose: with commits on both sides this is what makes the sync refuse,
    // where the same history with a clean tree is rebased.
    mine.writeFile(QStringLiteral("a.txt"), "changed, not committed\n");
    const auto announced = std::make_shared<Announcements>();

    const Error error = errorOf(syncCounting(announced));
    EXPECT_EQ(error.code(), VLRepositoryErrorSyncFailed);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Sync Failed"));
    EXPECT_EQ(
        error.localizedRecoverySuggestion(),
        QStringLiteral("There are both local and remote commits. Please commit all your changes and then sync again."));
    // The tracking reference has moved although the sync failed, so the refusal comes after the
    // fetch and leaves the fetched commits available.
    EXPECT_EQ(sha(mine, "origin/main"), remoteCommit) << "the fetch ran";
    EXPECT_EQ(mine.head(), localCommit);
    EXPECT_EQ(sha(remote, "main"), remoteCommit) << "nothing is pushed";
    EXPECT_EQ(mine.readFile(QStringLiteral("a.txt")), QByteArray("changed, not committed\n"));
    // A refused sync still announces these two kinds, once each, although HEAD and the files are
    // as before.
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::HEAD), 1);
    EXPECT_EQ(announced->of(VLGitConnectionUpdate::WorkingDirectory), 1);
}

TEST_F(SyncTest, WithoutLocalCommitsUnstagedChangesAreStashedForThePullAndComeBack)
{
    const QString remoteCommit = theirsPushes(QStringLiteral("t.txt"), "t\n");
    // The remote commit only adds "t.txt", so the stashed change to this file applies again
    // without a conflict.
    mine.writeFile(QStringLiteral("a.txt"), "one\ntwo\nthree\nfour, not committed\n");
    mine.writeFile(QStringLiteral("new.txt"), "untracked\n");

    valuesOf(run(repository->syncCommand()));
    // Equal hashes mean that the branch was fast-forwarded; a merge or a commit of the local
    // changes would have given HEAD a hash of its own.
    EXPECT_EQ(mine.head(), remoteCommit);
    EXPECT_EQ(mine.readFile(QStringLiteral("a.txt")), QByteArray("one\ntwo\nthree\nfour, not committed\n"));
    EXPECT_EQ(mine.readFile(QStringLiteral("new.txt")), QByteArray("untracked\n"));
    EXPECT_EQ(mine.git(args({"stash", "list"})).text(), QString()) << "the stash is popped";
}

TEST_F(SyncTest, WithoutLocalCommitsAndAFailingPullTheStashIsStillPopped)
{
    mine.writeFile(QStringLiteral("a.txt"), "one\ntwo\nthree\nfour, not committed\n");
    // Points at a path where no repository exists, so contacting the remote fails while the branch
    // keeps its upstream and the sync still takes the route with the stash.
    mine.git(args({"remote", "set-url", "origin", "--"}) << temp.filePath(QStringLiteral("gone.git")));

    errorOf(run(repository->syncCommand()));
    EXPECT_EQ(mine.readFile(QStringLiteral("a.txt")), QByteArray("one\ntwo\nthree\nfour, not committed\n"));
    EXPECT_EQ(mine.git(args({"stash", "list"})).text(), QString());
}

// ---- The repository's sync command chooses the work

TEST_F(SyncTest, SyncCommandChoosesSyncPushOrPull)
{
    // Nothing on either side: nothing changes, and the last-synced date is updated.
    const QString first = mine.head();
    const QString fetchHead = mine.filePath(QStringLiteral(".git/FETCH_HEAD"));
    // Creates FETCH_HEAD, so that the file exists when its time is set back below.
    mine.git(args({"fetch", "--quiet"}));
    struct utimbuf old {};
    // A time far in the past makes the update visible: a file time just before the sync could
    // equal the new one when compared in whole seconds.
    old.actime = old.modtime = 1000000000;
    ASSERT_EQ(::utime(QFile::encodeName(fetchHead).constData(), &old), 0);
    valuesOf(run(repository->syncCommand()));
    EXPECT_EQ(mine.head(), first);
    EXPECT_GT(QFileInfo(fetchHead).lastModified().toSecsSinceEpoch(), 1000000000) << "FETCH_HEAD is touched";

    // A branch without upstream is pushed and gets one.
    mine.git(args({"checkout", "--quiet", "-b", "topic"}));
    const QString topic = mine.commit(QStringLiteral("topic"), {{QStringLiteral("t.txt"), "t\n"}});
    valuesOf(run(repository->syncCommand()));
    EXPECT_EQ(sha(remote, "topic"), topic);
    // The push alone would put the branch on the remote; this setting shows that the upstream was
    // recorded as well.
    EXPECT_EQ(mine.git(args({"config", "branch.topic.remote"})).text(), QStringLiteral("origin"));

    // A detached HEAD pulls by merging FETCH_HEAD, which names no branch to merge there: the
    // fetch fast-forwards the branches and HEAD stays where it was.
    const QString remoteCommit = theirsPushes(QStringLiteral("u.txt"), "u\n");
    // The local "main" still points at `first`, one commit behind the remote. That lets the checks
    // below tell a moved branch from an unmoved HEAD.
    mine.git(args({"checkout", "--quiet", "--detach", "main"}));
    valuesOf(run(repository->syncCommand()));
    EXPECT_EQ(mine.head(), first);
    EXPECT_EQ(sha(mine, "main"), remoteCommit);
    // Git prints the word HEAD itself when no branch is checked out, so the sync has not switched
    // to one.
    EXPECT_EQ(mine.git(args({"rev-parse", "--abbrev-ref", "HEAD"})).text(), QStringLiteral("HEAD"));
}

TEST_F(SyncTest, SyncWithoutAnyRemoteFailsWithThePushsNoRemoteError)
{
    // Removing a remote also removes the upstream settings of its branches. The sync therefore
    // meets a branch without upstream and takes the push route, whose error is expected below.
    mine.git(args({"remote", "remove", "origin"}));
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    const Error error = errorOf(run(repository->syncCommand()));
    EXPECT_EQ(error.code(), VLRepositoryErrorNoRemote);
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The repository has no remote. Publish it to Vantrel before pushing."));
}

TEST_F(SyncTest, ACommitSyncedFromOneCloneReachesTheOther)
{
    const QString commit = mine.commit(QStringLiteral("shared work"), {{QStringLiteral("w.txt"), "work\n"}});
    // Both counters have to exist before the command runs, or early announcements would be missed.
    RepositoryCounter pushed(repository, VLGitConnectionUpdate::PushCompleted);
    RepositoryCounter heads(repository, VLGitConnectionUpdate::HEAD);
    valuesOf(run(repository->syncCommand()));
    // The command's signal may end before the repository's announcements arrive, hence the wait.
    // It asks for exactly one of each, so a count that has already gone past one does not satisfy
    // it.
    EXPECT_TRUE(waitUntil([&] { return pushed.value() == 1 && heads.value() == 1; }, 10))
        << "pushCompleted " << pushed.value() << ", HEADUpdated " << heads.value();

    const VLRepositoryPtr other = repositoryFor(theirs);
    RepositoryCounter pulled(other, VLGitConnectionUpdate::PullCompleted);
    RepositoryCounter fetched(other, VLGitConnectionUpdate::FetchCompleted);
    valuesOf(run(other->syncCommand()));
    // "theirs" had no commits of its own, so the sync fast-forwards it to the very commit made in
    // "mine".
    EXPECT_EQ(theirs.head(), commit);
    EXPECT_EQ(theirs.readFile(QStringLiteral("w.txt")), QByteArray("work\n"));
    EXPECT_TRUE(waitUntil([&] { return pulled.value() == 1 && fetched.value() == 1; }, 10));
}

// ---- Push, pull, merge and delete-branch commands

TEST_F(SyncTest, PushCommandFailsWhenTheRemoteRejectsThePush)
{
    theirsPushes(QStringLiteral("t.txt"), "t\n");
    // Now each side has a commit the other lacks, which makes the push a non-fast-forward that the
    // remote refuses. The push command does not fetch or rebase first, as a sync would.
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    RepositoryCounter pushed(repository, VLGitConnectionUpdate::PushCompleted);
    const Error error = errorOf(run(repository->pushCommand()));
    EXPECT_EQ(error.code(), VLRepositoryErrorPushRejected) << qrv_description(error).toStdString();
    EXPECT_TRUE(waitUntil([&] { return pushed.value() == 1; }, 10)) << "a failed push is announced too";
}

TEST_F(SyncTest, PullCommandMergesTheTrackingBranch)
{
    const QString remoteCommit = theirsPushes(QStringLiteral("t.txt"), "t\n");
    const QString localCommit = mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    valuesOf(run(repository->pullCommand()));
    // The first parent is the local commit and the second the remote one. A sync would have
    // rebased this same history; the pull command merges it.
    EXPECT_EQ(sha(mine, "HEAD^1"), localCommit);
    EXPECT_EQ(sha(mine, "HEAD^2"), remoteCommit);
    EXPECT_EQ(sha(remote, "main"), remoteCommit) << "a pull pushes nothing";
}

TEST_F(SyncTest, MergeCommandReportsConflictsAsAnAnswer)
{
    mine.git(args({"checkout", "--quiet", "-b", "clean"}));
    mine.commit(QStringLiteral("clean"), {{QStringLiteral("c.txt"), "c\n"}});
    mine.git(args({"checkout", "--quiet", "-b", "clashing", "main"}));
    mine.commit(QStringLiteral("clashing"), {{QStringLiteral("a.txt"), "one\nclash\nthree\n"}});
    mine.git(args({"checkout", "--quiet", "main"}));
    // Changes the same line as "clashing" but leaves "c.txt" alone, so one of the two merges below
    // succeeds and the other conflicts.
    mine.commit(QStringLiteral("main"), {{QStringLiteral("a.txt"), "one\nmain\nthree\n"}});

    EXPECT_EQ(firstValueOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("clean")))), false);
    EXPECT_EQ(mine.git(args({"rev-list", "--count", "--merges", "HEAD"})).text(), QStringLiteral("1"))
        << "a merge commit, even where a fast-forward would do";
    // The answer is whether there were conflicts, so a conflicted merge yields true and not an
    // error. It has to come after the clean merge, because it leaves a merge in progress that
    // would block another one.
    EXPECT_EQ(firstValueOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("clashing")))), true);
    EXPECT_FALSE(sha(mine, "MERGE_HEAD").isEmpty()) << "the conflicted merge stays for the user";

    // Inputs that name no branch end with an error.
    EXPECT_EQ(errorOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("")))).code(),
              VLRepositoryErrorInvalidBranch);
    // A null branch gets the same error as an empty name, so callers have one case to handle.
    EXPECT_EQ(errorOf(run(repository->mergeCommand(), VLBranchPtr())).code(), VLRepositoryErrorInvalidBranch);
}

TEST_F(SyncTest, DeleteBranchCommandLeavesTheCurrentBranchAndDeletesItsRemoteBranch)
{
    const auto hosted = std::make_shared<APIRepository>();
    hosted->setDefaultBranch(QStringLiteral("main"));
    repository->setVantrelRepository(hosted);
    // Waits until the default branch name is known, and stops the test otherwise: the checks below
    // expect the command to end on that branch after leaving "topic".
    ASSERT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("main"); }, 10));

    mine.git(args({"checkout", "--quiet", "-b", "topic"}));
    mine.commit(QStringLiteral("topic"), {{QStringLiteral("t.txt"), "t\n"}});
    mine.git(args({"push", "--quiet", "--set-upstream", "origin", "topic"}));
    // "a.txt" is the same in both branches, so git can carry this change across the checkout
    // instead of refusing it.
    mine.writeFile(QStringLiteral("a.txt"), "one\ntwo\nthree\nuncommitted\n");

    valuesOf(run(repository->deleteBranchCommand(), VLBranch::create(QStringLiteral("topic"))));
    EXPECT_EQ(mine.currentBranch(), QStringLiteral("main"));
    EXPECT_TRUE(sha(mine, "refs/heads/topic").isEmpty());
    EXPECT_TRUE(sha(remote, "refs/heads/topic").isEmpty()) << "the remote branch goes too";
    EXPECT_EQ(mine.readFile(QStringLiteral("a.txt")), QByteArray("one\ntwo\nthree\nuncommitted\n"))
        << "uncommitted changes go along";

    // An upstream whose remote is gone from the configuration: only the local branch goes.
    GitFixture second = GitFixture::init(temp.filePath(QStringLiteral("second.git")), true);
    mine.git(args({"remote", "add", "second", "--"}) << second.path());
    // Pushes the local "main" under the name "kept", which gives the second remote a branch to
    // track without another commit.
    mine.git(args({"push", "--quiet", "second", "main:kept"}));
    mine.git(args({"branch", "--quiet", "--track", "kept", "second/kept"}));
    // Removes only the remote's own section. Unlike "remote remove", it leaves the upstream
    // settings of "kept" in place, so they now name a remote that git no longer knows.
    mine.git(args({"config", "--remove-section", "remote.second"}));
    valuesOf(run(repository->deleteBranchCommand(), VLBranch::create(QStringLiteral("kept"))));
    EXPECT_TRUE(sha(mine, "refs/heads/kept").isEmpty());
    EXPECT_FALSE(sha(second, "refs/heads/kept").isEmpty());
}

TEST_F(SyncTest, DeleteBranchCommandChecksEveryNameBeforeItChangesAnything)
{
    // A branch whose upstream's name git would read as an option on the push's command line. git
    // never makes such a name, but references and configuration can hold one.
    const QString name = QStringLiteral("--upload-pack=x");
    mine.git(args({"update-ref", "--", "refs/heads/--upload-pack=x", "HEAD"}));
    mine.git(args({"update-ref", "--", "refs/remotes/origin/--upload-pack=x", "HEAD"}));
    mine.git(args({"config", "branch.--upload-pack=x.remote", "origin"}));
    // Written straight into the configuration along with the line above, because these two
    // settings are what makes the odd name the upstream of the branch.
    mine.git(args({"config", "branch.--upload-pack=x.merge", "refs/heads/--upload-pack=x"}));

    const Error error = errorOf(run(repository->deleteBranchCommand(), VLBranch::create(name)));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(qrv_description(error).contains(name)) << qrv_description(error).toStdString();
    // The full reference path is needed, since the bare name would be read as an option here too.
    // The branch still being there shows that the name was refused before the first deletion.
    EXPECT_FALSE(sha(mine, "refs/heads/--upload-pack=x").isEmpty())
        << "the local branch was deleted before the command failed";
}

TEST_F(SyncTest, CommandsAreBusyWhileTheyRunAndReportTheirErrors)
{
    mine.git(args({"remote", "remove", "origin"}));
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    const auto sync = repository->syncCommand();
    EXPECT_TRUE(sync.isEnabled());
    auto errors = std::make_shared<std::vector<Error>>();
    rx::ScopedDisposable errorSubscription(
        sync.errors().subscribeNext([errors](const Error &error) { errors->push_back(error); }));

    // An exclusive operation that ends only when told holds the sync back in the queue.
    rx::Subject<rx::Unit> release;
    // Has to be subscribed before the sync is executed, so that it is first in the queue. It ends
    // only with release.sendCompleted(), which gives the checks in between a sync that cannot
    // finish.
    rx::ScopedDisposable holding(
        repository
            ->createExclusiveOperation([release](const VLExclusiveGitConnectionPtr &) { return release.signal(); })
            .subscribe());
    const auto running = sync.execute();
    // The command counts as executing from the call on, even while its work is still waiting for
    // the exclusive operation.
    EXPECT_TRUE(sync.isExecuting());
    const Error refused = errorOf(sync.execute());
    EXPECT_EQ(refused.domain(), rx::CommandErrorDomain) << "a second execution while the first runs";
    EXPECT_TRUE(repository->pushCommand().isEnabled()) << "the other commands are separate";
    release.sendCompleted();

    EXPECT_EQ(errorOf(running).code(), VLRepositoryErrorNoRemote);
    EXPECT_TRUE(waitUntil([&] { return !errors->empty(); }, 10));
    // The refused second execution failed earlier than this one, yet the first error reported here
    // is the missing remote.
    EXPECT_EQ(errors->front().code(), VLRepositoryErrorNoRemote);
    EXPECT_TRUE(waitUntil([&] { return sync.isEnabled() && !sync.isExecuting(); }, 10));
}

TEST_F(SyncTest, MergingOneBranchIntoAnotherReturnsToTheBranchOfBefore)
{
    mine.git(args({"checkout", "--quiet", "-b", "source"}));
    const QString source = mine.commit(QStringLiteral("source"), {{QStringLiteral("s.txt"), "s\n"}});
    // Starts from "main" and is checked out during the merge, so neither the source nor the target
    // is the current branch.
    mine.git(args({"checkout", "--quiet", "-b", "elsewhere", "main"}));
    const auto conflicts =
        firstValueOf(repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
            // Waits until both branches have been found. take(1) then lets only the first pair
            // through, so the merge is started once even if a lookup sends another value.
            return rx::combineLatest(connection->branchWithName(QStringLiteral("source")),
                                     connection->branchWithName(QStringLiteral("main")))
                .take(1)
                .flattenMap([connection](const std::tuple<VLGitBranch, VLGitBranch> &branches) {
                    return connection->mergeBranch(std::get<0>(branches), std::get<1>(branches));
                });
        }));
    EXPECT_EQ(conflicts, false);
    EXPECT_EQ(mine.currentBranch(), QStringLiteral("elsewhere"));
    // "main" is an ancestor of "source" and could simply have moved forward. A second parent shows
    // that a merge commit was made all the same.
    EXPECT_EQ(sha(mine, "main^2"), source);
}

TEST_F(SyncTest, ABringInWithNothingToBringInCountsAsDoneAndStillUpdatesTheSubmodules)
{
    // A tracking branch whose reference is gone: git has nothing to merge (263) or to rebase onto (264).
    const auto tracking = firstValueOf(repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
        return connection->branches().filter(
            [](const VLGitBranch &branch) { return branch.name() == QStringLiteral("origin/main"); });
    }));
    ASSERT_TRUE(tracking.has_value());
    // `tracking` was looked up before this, so it still describes the branch while its reference
    // no longer exists. After the deletion the lookup would find nothing.
    mine.git(args({"update-ref", "-d", "refs/remotes/origin/main"}));
    const QString before = mine.head();
    for (const bool rebasing : {false, true}) {
        auto updates = std::make_shared<std::atomic<int>>(0);
        valuesOf(repository->createExclusiveOperation(
            [updates, rebasing, tracking](const VLExclusiveGitConnectionPtr &connection) {
                // Replaces the submodule work with a counter, so the test needs no real
                // submodules. It must be set before the changes are brought in.
                connection->setSubmoduleUpdater(
                    [updates](const VLExclusiveGitConnectionPtr &, const std::vector<VLGitSubmoduleHandle> &) {
                        ++*updates;
                        // An empty signal completes without a value, which is enough for the
                        // update to count as finished.
                        return rx::Signal<rx::Unit>::empty();
                    });
                return connection->bringInChangesFromTrackingBranch(tracking, rebasing);
            }));
        // A fresh counter in each round means one call per mode, not one for both together.
        EXPECT_EQ(updates->load(), 1) << (rebasing ? "rebase" : "merge");
        EXPECT_EQ(mine.head(), before);
    }
}
