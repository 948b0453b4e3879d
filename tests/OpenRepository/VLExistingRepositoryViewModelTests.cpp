/*
 * These tests run a repository view model against real git repositories on disk and check the
 * state it publishes: branch names, the compare branch, the commit graph, pull requests, path
 * checks and background fetching. A typical test makes repositories through the fixture, changes
 * them with git commands, creates the view model and then waits for its properties to reach a
 * value. Git commands run behind the view model's back, so later changes are followed by a value
 * on becameActive, which has it read the repository again. EarlierCommitsTest adds helpers that
 * load older commits into the graph and compare a lane with git's own log. Signals that end are
 * gathered with collect and collectToEnd.
 */
#include "OpenRepositoryTestSupport.h"

#include "APIPullRequest.h"
#include "APIRepository.h"
#include "APIUser.h"
#include "Accounts/VLIssuesCache.h"
#include "Accounts/VLUsersController.h"
#include "Changes/VLChangesViewModel.h"
#include "FakeHostingServer.h"
#include "Tracking/VLBackgroundFetchManager.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Values a signal sends on the main thread, collected until it ends.
template <class T>
struct Collected {
    // The three results sit behind shared pointers because the signal's handlers hold them too. A
    // Collected can therefore be returned by value and still fill up afterwards.
    std::shared_ptr<std::vector<T>> values = std::make_shared<std::vector<T>>();
    std::shared_ptr<std::optional<Error>> error = std::make_shared<std::optional<Error>>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

// Returns at once, possibly before anything has arrived. The handlers capture copies of the
// pointers, not the local struct, so values sent after the return still reach the caller's copy.
// An error and a normal completion both set ended; only the error also fills error.
template <class T>
Collected<T> collect(const rx::Signal<T> &signal)
{
    Collected<T> collected;
    signal.subscribe([values = collected.values](const T &value) { values->push_back(value); },
                     [error = collected.error, ended = collected.ended](const Error &failure) {
                         *error = failure;
                         *ended = true;
                     },
                     [ended = collected.ended] { *ended = true; });
    return collected;
}

// Waits for either kind of ending, so a caller has to look at error to tell failure from success.
// A timeout is recorded as a non-fatal failure and whatever came so far is returned, which is why
// callers check the number of values before they use front().
template <class T>
Collected<T> collectToEnd(const rx::Signal<T> &signal)
{
    Collected<T> collected = collect(signal);
    EXPECT_TRUE(waitUntil([ended = collected.ended] { return *ended; }));
    return collected;
}

// Keeps the order of the list it is given, which for a lane is newest commit first.
QStringList shasOf(const VLComparisonGraphCommits &commits)
{
    QStringList shas;
    for (const auto &commit : commits)
        shas.append(commit->sha());
    return shas;
}

// Places the repository on the public server by default. Tests that need a local server replace it
// with setServer before they hand the repository to the view model.
APIRepositoryPtr hostedRepository(const QString &id, const QString &owner, const QString &name)
{
    auto made = std::make_shared<APIRepository>();
    made->setObjectID(id);
    made->setServer(APIServer::dotComServer());
    made->setOwnerLogin(owner);
    made->setName(name);
    made->setDefaultBranch(QStringLiteral("main"));
    return made;
}

}  // namespace

// Checks the base view model on its own, without a repository: its properties have defaults that
// can be read at once, and its sync command refuses to run.
TEST(VLRepositoryViewModelTests, NeutralValuesForRepositoriesThatCannotSync)
{
    VLRepositoryViewModel viewModel;
    EXPECT_EQ(viewModel.syncTitle().get(), QStringLiteral("Sync"));
    EXPECT_FALSE(viewModel.canCreatePullRequests().get());
    EXPECT_EQ(viewModel.pullRequestForCurrentBranch().get(), nullptr);

    // Subscribes twice because a second subscriber must get the same answer as the first: one
    // empty date, then completion without an error.
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        const auto dates = collectToEnd(viewModel.lastSyncedDate());
        ASSERT_EQ(dates.values->size(), 1u);
        EXPECT_FALSE(dates.values->front().has_value());
        EXPECT_FALSE(dates.error->has_value());
    }

    // Executing a disabled command must end with an error. A signal that stayed silent would leave
    // its caller waiting, and here collectToEnd would time out.
    EXPECT_FALSE(viewModel.syncCommand().isEnabled());
    const auto execution = collectToEnd(viewModel.syncCommand().execute());
    ASSERT_TRUE(execution.error->has_value());
    EXPECT_EQ(execution.error->value().code(), rx::CommandErrorNotEnabled);
}

// The properties are filled in by separate reads, so each one is waited for before it is checked.
// Reading them all after the first wait would make the test depend on which read finishes first.
TEST_F(OpenRepositoryTest, BranchStateOfTheDefaultBranch)
{
    makeRepositories();
    makeViewModel();
    const QString head = work.head();

    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("main"); }));
    // Both optionals must hold a value before the next lines dereference them.
    ASSERT_TRUE(waitUntil(
        [this] { return viewModel->trackingBranch().get().has_value() && viewModel->remote().get().has_value(); }));
    EXPECT_EQ(viewModel->trackingBranch().get()->name(), QStringLiteral("origin/main"));
    EXPECT_EQ(viewModel->remote().get()->name(), QStringLiteral("origin"));
    ASSERT_TRUE(waitUntil([this] { return viewModel->onDefaultBranch().get(); }));
    EXPECT_FALSE(viewModel->detachedHEAD().get());
    EXPECT_FALSE(viewModel->switchingBranches().get());

    ASSERT_TRUE(waitUntil([this] { return viewModel->compareBranch().get() != nullptr; }));
    // Compares by content, since the view model's branch object is a different one from the branch
    // created here.
    EXPECT_TRUE(viewModel->compareBranch().get()->isEqual(*VLBranch::create(QStringLiteral("main"))));

    // The compare branch is the current one: the graph shows one lane, synced at its tip.
    ASSERT_TRUE(waitUntil([this, head] {
        // A null graph means that none has been built yet, so it is tested before the lane is
        // read. The synced SHA equals the tip because the branch has nothing that its remote
        // lacks.
        const auto graph = viewModel->comparisonGraph().get();
        return graph && graph->currentBranch()->tipSHA() == head && graph->currentBranch()->syncedSHA() == head;
    }));
    const auto graph = viewModel->comparisonGraph().get();
    // The lane's name is the full ref, while displayName is the short form shown to people.
    EXPECT_EQ(graph->currentBranch()->name(), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(graph->currentBranch()->displayName(), QStringLiteral("main"));
    EXPECT_EQ(graph->compareBranch(), nullptr);
}

// With a detached HEAD the name property still reads HEAD, but currentBranch has no value. Code
// that needs a real branch must test the optional and not the name.
TEST_F(OpenRepositoryTest, DetachedHEADHasNoBranchAndALaneNamedHEAD)
{
    makeRepositories();
    // Detaches before the view model exists, so its first read already finds no branch.
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    makeViewModel();

    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("HEAD"); }));
    ASSERT_TRUE(waitUntil([this] { return viewModel->detachedHEAD().get(); }));
    EXPECT_FALSE(viewModel->currentBranch().get().has_value());
    ASSERT_TRUE(waitForCurrentTip(work.head()));
    const auto lane = viewModel->comparisonGraph().get()->currentBranch();
    EXPECT_EQ(lane->name(), QStringLiteral("HEAD"));
    EXPECT_EQ(lane->displayName(), QStringLiteral("HEAD"));
    // main is the compare lane now: it is not the current branch.
    ASSERT_NE(viewModel->comparisonGraph().get()->compareBranch(), nullptr);
    EXPECT_EQ(viewModel->comparisonGraph().get()->compareBranch()->displayName(), QStringLiteral("main"));
}

// Walks through the order of precedence for the compare branch: a manual choice wins over a pull
// request's base, which wins over the default branch. The manual choice lasts only until the
// current branch name changes.
TEST_F(OpenRepositoryTest, CompareBranchFollowsPullRequestsAndKeepsAManualChoiceUntilTheBranchChanges)
{
    makeRepositories();
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    work.git({QStringLiteral("branch"), QStringLiteral("develop"), QStringLiteral("main")});
    work.git({QStringLiteral("branch"), QStringLiteral("manual"), QStringLiteral("main")});
    makeViewModel();
    // Waits for the compare branch to equal the given one and returns false on a timeout, so
    // callers can assert on it. Without a remote name it describes a local branch. The strings are
    // captured by value in the inner lambda.
    const auto compareIs = [this](const QString &shortName, const QString &remoteName = QString()) {
        return waitUntil([this, shortName, remoteName] {
            const VLBranchPtr branch = viewModel->compareBranch().get();
            return branch && branch->isEqual(*VLBranch::create(shortName, remoteName));
        });
    };
    // The branch feature has no pull request yet, so the default branch is the candidate.
    ASSERT_TRUE(compareIs(QStringLiteral("main")));

    // A manual choice replaces the candidate.
    collectToEnd(viewModel->selectCompareBranchCommand().execute(VLBranch::create(QStringLiteral("manual"))));
    ASSERT_TRUE(compareIs(QStringLiteral("manual")));
    // The graph follows the choice in a later step, so its compare lane is waited for separately.
    ASSERT_TRUE(waitUntil([this] {
        const auto graph = viewModel->comparisonGraph().get();
        return graph && graph->compareBranch() && graph->compareBranch()->displayName() == QStringLiteral("manual");
    }));

    // A pull request opened for the branch alone does not replace the choice.
    const APIRepositoryPtr counterpart =
        hostedRepository(QStringLiteral("1"), QStringLiteral("octocat"), QStringLiteral("work"));
    // Head and base are in the same repository, so the base branch develop can stand for the local
    // branch of that name. The head branch carries its owner's login in front, and it still has to
    // match the local branch feature.
    auto pullRequest = std::make_shared<APIPullRequest>();
    pullRequest->setObjectID(QStringLiteral("70"));
    pullRequest->setServer(APIServer::dotComServer());
    pullRequest->setHeadRepository(counterpart);
    pullRequest->setHeadBranch(QStringLiteral("octocat:feature"));
    pullRequest->setBaseRepository(counterpart);
    pullRequest->setBaseBranch(QStringLiteral("develop"));
    repository->setOpenPullRequests({pullRequest});
    repository->setVantrelRepository(counterpart);
    ASSERT_TRUE(
        waitUntil([this, pullRequest] { return viewModel->pullRequestForCurrentBranch().get() == pullRequest; }));
    // The wait above matters: once the view model has matched the pull request to the branch,
    // develop is available as a candidate, and the manual choice must still stand.
    EXPECT_TRUE(compareIs(QStringLiteral("manual")));

    // A new branch name brings the rules back: main has no pull request, feature has one whose base
    // is in this repository's own counterpart.
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    // The checkout was made by git directly, so this is what makes the view model notice the new
    // branch.
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("main"); }));
    ASSERT_TRUE(compareIs(QStringLiteral("main")));
    EXPECT_TRUE(waitUntil([this] { return viewModel->pullRequestForCurrentBranch().get() == nullptr; }));
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
    becameActive.sendNext(rx::Unit{});
    // The earlier manual choice is not restored on returning to feature. The base of its pull
    // request is used instead.
    ASSERT_TRUE(compareIs(QStringLiteral("develop")));
}

// Sets up names whose expected order differs from plain text order, and a remote that repeats
// origin's branch under another name.
TEST_F(OpenRepositoryTest, BranchListLeavesOutAThirdRemoteAndPutsTheCurrentBranchFirst)
{
    makeRepositories();
    for (const char *name : {"b10", "b9", "zeta"})
        work.git({QStringLiteral("branch"), QString::fromLatin1(name)});
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("zeta")});
    // The third remote points at the same repository as origin, so after the fetch there is a
    // third/main beside origin/main. Only the latter may be listed.
    work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("third"), remote.path()});
    work.git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("third")});
    // Deletes the symbolic ref origin/HEAD, so the expected list does not depend on whether it was
    // created.
    work.git({QStringLiteral("remote"), QStringLiteral("set-head"), QStringLiteral("origin"), QStringLiteral("-d")});
    makeViewModel();

    ASSERT_TRUE(waitUntil([this] {
        const auto branches = viewModel->branches().get();
        return !branches.empty() && branches.front().shortName() == QStringLiteral("zeta");
    }));
    QStringList names;
    for (const VLGitBranch &branch : viewModel->branches().get())
        names.append(branch.name());
    // The current branch comes first although zeta would sort last among the local names. The rest
    // compares digits as numbers: b9 stands before b10, where a comparison by characters would put
    // b10 first.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("zeta"), QStringLiteral("b9"), QStringLiteral("b10"), QStringLiteral("main"),
                           QStringLiteral("origin/main")}));
}

// A lane grows in steps. Each time the tip moves forward, the commits between the old tip and the
// new one are put on top of those already shown.
TEST_F(OpenRepositoryTest, GraphAppendsOnlyTheCommitsATipGained)
{
    makeRepositories();
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(work.head()));
    EXPECT_TRUE(viewModel->comparisonGraph().get()->currentBranch()->commits().empty())
        << "a new lane starts without commits";

    const QStringList first = commitMany(3, QStringLiteral("first"));
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCurrentTip(first.last()));
    // The helper commitMany returns its commits oldest first, so the lane is the reverse of it.
    // The comparison is exact: the commit that was the tip before must not be listed, since the
    // walk ends there.
    EXPECT_EQ(shasOf(viewModel->comparisonGraph().get()->currentBranch()->commits()),
              (QStringList{first[2], first[1], first[0]}))
        << "the first step after the opening graph walks what the tip gained";

    const QStringList second = commitMany(2, QStringLiteral("second"));
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCurrentTip(second.last()));
    const QStringList shown = shasOf(viewModel->comparisonGraph().get()->currentBranch()->commits());
    // Only the top two entries are pinned down here; the commits below them are left open.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.mid(0, 2), (QStringList{second[1], second[0]})) << "the gained commits on top, newest first";
}

// Appending is right only while the new tip descends from the old one. These two resets break that
// in different ways: the first replaces the history above a commit, the second moves the tip back
// to an ancestor.
TEST_F(OpenRepositoryTest, GraphRebuildsALaneWhoseTipIsNoLongerADescendant)
{
    makeRepositories();
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(work.head()));
    // Remembered before the commits are made, as the point to which the branch is later reset.
    const QString base = work.head();
    const QStringList old = commitMany(3, QStringLiteral("old"));
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCurrentTip(old.last()));

    // Rewritten history, as after a force-push: the old commits are unreachable.
    work.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), base});
    const QStringList rewritten = commitMany(2, QStringLiteral("rewritten"));
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCurrentTip(rewritten.last()));
    const QStringList shown = shasOf(viewModel->comparisonGraph().get()->currentBranch()->commits());
    // Had the lane been extended instead of rebuilt, the three old commits would still be below
    // the two new ones.
    for (const QString &sha : old)
        EXPECT_FALSE(shown.contains(sha)) << "unreachable commit " << sha.toStdString() << " carried over";

    // Back to an older commit of the rewritten history: nothing above it stays.
    work.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), rewritten[0]});
    // The new tip is already part of the lane here, so a check for known commits alone would find
    // nothing to do and leave rewritten[1] above it.
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCurrentTip(rewritten[0]));
    EXPECT_FALSE(shasOf(viewModel->comparisonGraph().get()->currentBranch()->commits()).contains(rewritten[1]));
}

// A repository without a commit has a branch name but no ref for it. The graph must still come up
// with a lane, so that readers do not have to treat a missing graph as a special case.
TEST_F(OpenRepositoryTest, UnbornBranchShowsOneEmptyLane)
{
    const GitFixture empty = GitFixture::init(temp.filePath(QStringLiteral("empty")));
    // Replaces the repository before the view model is created, because the view model is given it
    // at creation.
    repository = VLRepository::create(QUrl::fromLocalFile(empty.path()));
    viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment());
    ASSERT_TRUE(waitUntil([this] {
        const auto graph = viewModel->comparisonGraph().get();
        // The lane has the short name here, unlike a branch with commits, whose lane name starts
        // with refs/heads/.
        return graph && graph->currentBranch()->name() == QStringLiteral("main");
    }));
    const auto lane = viewModel->comparisonGraph().get()->currentBranch();
    EXPECT_EQ(lane->displayName(), QStringLiteral("main"));
    // There is no commit to point at, yet the tip is a fixed SHA and not an empty string. Code
    // that takes a tip for a commit has to allow for this.
    EXPECT_EQ(lane->tipSHA(), QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904"));
    EXPECT_TRUE(lane->commits().empty());
}

// Adds what the paging tests share: a loader that checks each load against the graph, a history
// full of merges, and two ways to print a first-parent history in one format so that they can be
// compared as text.
class EarlierCommitsTest : public OpenRepositoryTest {
protected:
    // Loads the next batch of the current lane and waits until the graph holds it.
    VLComparisonGraphCommits loadBatch(bool all = false)
    {
        // The lane and the graph passed to the load come from the same snapshot. The length is
        // noted first because a load publishes a new graph, and the difference between the lengths
        // is what was loaded.
        const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
        const size_t before = graph->currentBranch()->commits().size();
        const auto batch = collectToEnd(viewModel->loadEarlierCommitsForBranch(graph->currentBranch(), graph, all));
        EXPECT_FALSE(batch.error->has_value());
        if (all) {
            // The rest of a lane is sent as no value: the graph holds it when the load completes.
            EXPECT_TRUE(batch.values->empty());
            const VLComparisonGraphCommits &lane = viewModel->comparisonGraph().get()->currentBranch()->commits();
            // Returns the part of the lane that was not there before: with 50 commits before and
            // 120 after, the last 70. The length is tested first because an iterator past the end
            // of a shorter lane would be invalid.
            return before <= lane.size() ? VLComparisonGraphCommits(lane.begin() + before, lane.end())
                                         : VLComparisonGraphCommits();
        }
        // A page is one value even when nothing older remains; the value is then an empty list.
        EXPECT_EQ(batch.values->size(), 1u);
        // The expectation above does not stop the function, so front() needs its own guard against
        // an empty vector.
        if (batch.values->empty())
            return {};
        const VLComparisonGraphCommits commits = batch.values->front();
        // The graph step was queued before the batch was delivered.
        EXPECT_EQ(viewModel->comparisonGraph().get()->currentBranch()->commits().size(), before + commits.size());
        return commits;
    }

    // Gives "main" of the work repository merges of every kind, then 60 commits above them, and
    // pushes it: a branch merged in (forked from main), a branch forked from that branch's first
    // commit and dated before it, an octopus merge of a branch that holds a merge itself, and a
    // commit dated before its parent. The first commit ("First") is dated now, after all of them.
    void makeHistoryWithMerges()
    {
        // The history is written as one stream for git fast-import, which allows chosen dates and
        // parents and avoids one git process per commit.
        QByteArray stream;
        int time = 1700000000;
        // Appends one commit to the stream. The argument from is the first parent and merged holds
        // the others in order, so the first-parent line is decided by from alone. A later commit
        // refers to this one as a colon and its mark.
        const auto add = [&stream, &time](const QByteArray &branch, int mark, const QByteArray &from,
                                          const QByteArrayList &merged = {}, int when = 0) {
            // Serves as both the commit message and the file's content. The mark makes it
            // different for each commit, so each one changes its file.
            const QByteArray message = branch + ' ' + QByteArray::number(mark);
            stream += "commit refs/heads/" + branch + "\nmark :" + QByteArray::number(mark) + "\n";
            // A zero date means one second after the last automatic one. An explicit date leaves
            // the counter alone: mark 6 gets 1700000006, mark 7 its own date, and mark 8 then gets
            // 1700000007.
            stream += "committer Test <test@example.com> " + QByteArray::number(when ? when : ++time) + " +0000\n";
            // The count is in bytes and must match exactly, since git reads that many bytes before
            // it looks for the next command.
            stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
            if (!from.isEmpty())
                stream += "from " + from + "\n";
            for (const QByteArray &parent : merged)
                stream += "merge " + parent + "\n";
            stream += "M 100644 inline " + branch + ".txt\ndata " + QByteArray::number(message.size()) + "\n" + message
                + "\n\n";
        };
        // Starts from the existing tip, so the new commits continue the repository's history
        // instead of beginning a second root.
        add("main", 1, work.head().toUtf8());
        add("main", 2, ":1");
        add("feature", 3, ":1");
        add("feature", 4, ":3");
        add("main", 5, ":2");
        add("main", 6, ":5", {":4"});
        add("old", 7, ":3", {}, 1600000000);
        add("main", 8, ":6", {":7"});
        add("side", 9, ":1");
        add("side", 10, ":9", {":4"});
        // The octopus merge has three parents. Its last one, mark 3, is also reachable through
        // mark 10 by way of mark 4, so a walk that follows all parents meets it more than once.
        add("main", 11, ":8", {":10", ":3"});
        add("main", 12, ":11", {}, 1650000000);
        // Makes marks 13 to 72, each on top of the one before. These 60 commits are more than a
        // page of fifty, so the first page is a straight line and the merges are met only when the
        // rest is loaded.
        for (int mark = 13; mark < 73; ++mark)
            add("main", mark, ":" + QByteArray::number(mark - 1));
        work.gitWithInput({QStringLiteral("fast-import"), QStringLiteral("--quiet"), QStringLiteral("--force")},
                          stream);
        // The import moves the branch but leaves the index and the work tree as they were. A
        // forced checkout brings both to the new tip, so the repository does not appear full of
        // changes.
        work.git(
            {QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--force"), QStringLiteral("main")});
        // Makes the lane synced at its tip, and gives the remote the history that the shallow test
        // clones.
        work.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
    }

    // The current lane's whole history loaded as the list loads it (a page, then the rest), each
    // commit with its parents: "SHA parent…", as "git log --format='%H %P'" writes them.
    QStringList wholeLane()
    {
        // Loads in two steps on purpose: the place where the page ends and the rest begins is
        // where a commit could be lost or listed twice.
        loadBatch();
        loadBatch(true);
        const VLComparisonGraphBranchPtr lane = viewModel->comparisonGraph().get()->currentBranch();
        EXPECT_TRUE(lane->hasLoadedAllCommits());
        QStringList lines;
        // Writes the SHA and then its parents, separated by spaces. A commit without parents gives
        // the bare SHA with no space after it, which is why git's lines are trimmed.
        for (const VLComparisonGraphCommitPtr &commit : lane->commits())
            lines << (QStringList{commit->sha()} + commit->parentSHAs()).join(u' ');
        return lines;
    }
    // git writes a root's line with the space before its (no) parents; the lines are compared trimmed.
    QStringList firstParentLogByGit() const
    {
        // The option limits which commits are walked, not which parents are printed. A merge's
        // line therefore lists its other parents too, and the lane must know them as well.
        QStringList lines = work.git({QStringLiteral("log"), QStringLiteral("--first-parent"),
                                      QStringLiteral("--format=%H %P"), QStringLiteral("main")})
                                .text()
                                .split(u'\n');
        for (QString &line : lines)
            line = line.trimmed();
        return lines;
    }
};

// The lane's history is git's first-parent history: every commit of it, in its order, with the
// same parents, and a shallow clone's boundary a root.
TEST_F(EarlierCommitsTest, TheWholeLaneIsGitsFirstParentHistory)
{
    makeRepositories();
    makeHistoryWithMerges();
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(work.head()));
    const QStringList byGit = firstParentLogByGit();
    // From the tip the line runs through marks 72 to 13, then 12, 11, 8, 6, 5, 2, 1 and the first
    // commit: 60 and 8 make 68. The commits on feature, old and side are not on it.
    ASSERT_EQ(byGit.size(), 68) << "60 commits, then the first-parent line down to the first commit";
    // Joined into one text, so that a failure shows which lines differ.
    EXPECT_EQ(wholeLane().join(u'\n').toStdString(), byGit.join(u'\n').toStdString());
}

TEST_F(EarlierCommitsTest, AShallowLaneIsGitsFirstParentHistoryToItsBoundary)
{
    makeRepositories();
    makeHistoryWithMerges();
    // A clone of depth 63 ends at the merge below the octopus merge (62 commits below the tip), and
    // at the octopus merge's other parents.
    const QString shallowPath = temp.filePath(QStringLiteral("shallow"));
    // The remote is named by a file URL because git ignores the depth when it clones from a plain
    // local path.
    remote.git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--depth"), QStringLiteral("63"),
                QUrl::fromLocalFile(remote.path()).toString(), shallowPath});
    // From here on work is the clone, so the tip and git's log are read from the same repository
    // that the view model shows.
    work = GitFixture(shallowPath);
    repository = VLRepository::create(QUrl::fromLocalFile(shallowPath));
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(work.head()));
    const QStringList byGit = firstParentLogByGit();
    // Marks 72 to 13 are 60 commits, and 12, 11 and 8 complete the 63. Mark 8 is a merge, so at
    // the boundary two parents have to disappear and not just one.
    ASSERT_EQ(byGit.size(), 63);
    ASSERT_EQ(byGit.last().split(u' ').size(), 1) << "git shows the boundary as a root";
    EXPECT_EQ(wholeLane().join(u'\n').toStdString(), byGit.join(u'\n').toStdString());
}

// The lane has 120 commits, the 119 made here and the first one, so pages of fifty give 50, 50 and
// 20.
TEST_F(EarlierCommitsTest, BatchesOfFiftyThenTheRest)
{
    makeRepositories();
    const QStringList made = commitMany(119);
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    makeViewModel();
    // Waits for the synced SHA as well as the tip. It affects where a page ends and which commits
    // count as local, so loading before it is known could give other numbers.
    ASSERT_TRUE(waitUntil([this, made] {
        const auto graph = viewModel->comparisonGraph().get();
        return graph && graph->currentBranch()->tipSHA() == made.last()
            && graph->currentBranch()->syncedSHA() == made.last();
    }));

    // Each batch makes a new graph; its lane's local commits (none: the lane is pushed) did not
    // change, so no new list of them is made and sent.
    int localLists = 0;
    // A new subscriber is sent the current list at once, so the count is 1 before anything is
    // loaded. Any increase after that would come from a load.
    const rx::Disposable counting = viewModel->localCommitsSignal().subscribeNext(
        [&localLists](const VLSharedComparisonGraphCommits &) { ++localLists; });

    EXPECT_EQ(loadBatch().size(), 50u);
    EXPECT_FALSE(viewModel->comparisonGraph().get()->currentBranch()->hasLoadedAllCommits());
    EXPECT_EQ(loadBatch().size(), 50u);
    EXPECT_EQ(loadBatch().size(), 20u) << "119 commits and the first one";
    EXPECT_TRUE(viewModel->comparisonGraph().get()->currentBranch()->hasLoadedAllCommits());
    // A lane that is loaded completely has no SHA to continue from; both signs of the end must
    // agree.
    EXPECT_FALSE(viewModel->comparisonGraph().get()->currentBranch()->nextSHA().has_value());
    EXPECT_TRUE(loadBatch().empty()) << "nothing older remains";
    // Lets queued deliveries arrive before the count is read. Without it, an unwanted list still
    // waiting in the event queue would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(localLists, 1) << "the list the signal had when it was subscribed to";
    // The handler refers to a local variable, so the subscription must not outlive the test.
    counting.dispose();
}

TEST_F(EarlierCommitsTest, AnUnpushedLanesLocalCommitsAreHandedOnAsTheLanesOwnList)
{
    // Nothing pushed after the first commit: every later commit is local, a whole history in a large
    // repository. Readers get the lane's own list, not a copy each.
    makeRepositories();
    const QStringList made = commitMany(30);
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(made.last()));
    // The page holds fewer than fifty because the history ends. It also goes on below the last
    // local commit: 30 are unpushed and the first commit is already on the remote.
    ASSERT_EQ(loadBatch().size(), 31u) << "30 commits and the first one";
    VLSharedComparisonGraphCommits delivered;
    const rx::Disposable watching = viewModel->localCommitsSignal().subscribeNext(
        [&delivered](const VLSharedComparisonGraphCommits &commits) { delivered = commits; });
    // The pointer is null until something is delivered, and an empty list may come before the real
    // one, so both are ruled out.
    ASSERT_TRUE(waitUntil([&delivered] { return delivered && !delivered->empty(); }))
        << "the first page of the lane is local";
    const auto lane = viewModel->comparisonGraph().get()->currentBranch();
    // Compares addresses, not contents: an equal copy would fail. This keeps the cost of handing
    // on a long list independent of its length.
    EXPECT_EQ(delivered.get(), &lane->localCommits());
    EXPECT_EQ(delivered->size(), size_t(made.size()));
    EXPECT_EQ(delivered->front()->sha(), made.last());
    watching.dispose();
}

// Loading all does not go page by page: after the first fifty, a single load brings the remaining
// 70 commits.
TEST_F(EarlierCommitsTest, TheRestLoadsInOneWalk)
{
    makeRepositories();
    const QStringList made = commitMany(119);
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    makeViewModel();
    ASSERT_TRUE(waitUntil([this, made] {
        const auto graph = viewModel->comparisonGraph().get();
        return graph && graph->currentBranch()->tipSHA() == made.last()
            && graph->currentBranch()->syncedSHA() == made.last();
    }));

    EXPECT_EQ(loadBatch().size(), 50u);
    const VLComparisonGraphCommits rest = loadBatch(true);
    EXPECT_EQ(rest.size(), 70u) << "119 commits and the first one, less the page loaded before";
    const auto lane = viewModel->comparisonGraph().get()->currentBranch();
    EXPECT_TRUE(lane->hasLoadedAllCommits());
    EXPECT_FALSE(lane->nextSHA().has_value());
    ASSERT_EQ(lane->commits().size(), 120u);
    // The tip made[118] is at index 0, so index 1 is made[117]. Together with the total of 120
    // this shows that the second load neither repeated nor reordered the first page.
    EXPECT_EQ(lane->commits()[1]->sha(), made[117]) << "newest first, nothing twice";
    EXPECT_TRUE(loadBatch(true).empty()) << "nothing older remains";
}

// A page is extended past fifty when more commits than that are unsynced, so the local commits
// arrive in one piece. With fewer unsynced commits the page simply fills up with synced ones.
TEST_F(EarlierCommitsTest, UnsyncedCommitsLoadTogether)
{
    makeRepositories();
    const QStringList made = commitMany(120);  // made[119] is the tip
    // The remote has the commit 59 below the tip: it is the 60th of the walk.
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
              made[60] + QStringLiteral(":refs/heads/main")});
    work.git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
    makeViewModel();
    ASSERT_TRUE(waitUntil([this, made] {
        const auto graph = viewModel->comparisonGraph().get();
        // The synced SHA is the newest commit that the remote has, here 59 below the tip, and no
        // longer the tip itself.
        return graph && graph->currentBranch()->tipSHA() == made.last()
            && graph->currentBranch()->syncedSHA() == made[60];
    }));

    const VLComparisonGraphCommits first = loadBatch();
    // From made[119] down to made[61] there are 59 commits. The synced commit made[60] is not
    // among them.
    ASSERT_EQ(first.size(), 59u) << "the walk stops at the synced commit";
    EXPECT_EQ(first.back()->sha(), made[61]);
    // The next page begins with the synced commit and has the usual length again: made[60] down to
    // made[11].
    const VLComparisonGraphCommits second = loadBatch();
    ASSERT_EQ(second.size(), 50u);
    EXPECT_EQ(second.front()->sha(), made[60]);
}

// The boundary commit still names a parent in its own data, but the clone does not have that
// parent. Following it would ask git for a missing object, so the lane must end there.
TEST_F(EarlierCommitsTest, AShallowCloneEndsAtItsBoundaryCommit)
{
    makeRepositories();
    const QStringList made = commitMany(5);
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    // The repository shown is a clone of depth 3: the last three commits, the oldest of them the
    // boundary, whose parent the clone lacks.
    const QString shallowPath = temp.filePath(QStringLiteral("shallow"));
    remote.git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--depth"), QStringLiteral("3"),
                QUrl::fromLocalFile(remote.path()).toString(), shallowPath});
    work = GitFixture(shallowPath);
    // Git records the boundary commits in this file. Checking it first shows that the clone really
    // is shallow and ends at the third commit from the top.
    ASSERT_EQ(work.readFile(QStringLiteral(".git/shallow")).trimmed(), made[2].toUtf8());
    repository = VLRepository::create(QUrl::fromLocalFile(shallowPath));
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(made[4]));

    const VLComparisonGraphCommits batch = loadBatch();
    EXPECT_EQ(shasOf(batch), (QStringList{made[4], made[3], made[2]}));
    ASSERT_FALSE(batch.empty());
    // The graph draws a line to each parent, so a parent left in this list would lead to a commit
    // that can never be loaded.
    EXPECT_TRUE(batch.back()->parentSHAs().isEmpty())
        << "the boundary is a root, as git shows it: no line leads below it";
    const VLComparisonGraphBranchPtr lane = viewModel->comparisonGraph().get()->currentBranch();
    EXPECT_TRUE(lane->hasLoadedAllCommits());
    EXPECT_FALSE(lane->nextSHA().has_value());
    EXPECT_TRUE(loadBatch().empty()) << "nothing older is asked for";
}

// A relative path is resolved first and judged by where it ends up, not by how it is written. Two
// dots are allowed if the result is inside, and a link is refused if it leads out.
TEST_F(OpenRepositoryTest, PathsOutsideTheFolderAreRefused)
{
    makeRepositories();
    // The expected paths are built on the canonical root because validation returns resolved
    // paths, and the temporary directory may itself be reached through a link.
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    QDir().mkpath(work.filePath(QStringLiteral("dir")));
    work.writeFile(QStringLiteral("dir/file.txt"), "x\n");
    // Siblings that a text comparison would mistake for the folder.
    QDir().mkpath(temp.filePath(QStringLiteral("WORK")));
    QDir().mkpath(temp.filePath(QStringLiteral("work2")));
    // One link leads out of the repository to its parent directory and the other to a folder
    // inside, so following links has to work in both directions.
    QFile::link(temp.path(), work.filePath(QStringLiteral("out")));
    QFile::link(work.filePath(QStringLiteral("dir")), work.filePath(QStringLiteral("in")));
    makeViewModel();

    // Some accepted cases are less obvious: missing.txt does not exist, as only the location is
    // judged here, and ../work/dir/file.txt leaves the folder and comes back. The case out/work2
    // looks harmless as text but resolves to the sibling folder.
    const struct {
        QString path;
        QString inside;  // the resolved path, or null when refused
    } cases[] = {
        {QStringLiteral("dir/file.txt"), root + QStringLiteral("/dir/file.txt")},
        {QString(""), root},
        {QStringLiteral("dir/../dir/missing.txt"), root + QStringLiteral("/dir/missing.txt")},
        {QStringLiteral("in/file.txt"), root + QStringLiteral("/dir/file.txt")},
        {QStringLiteral("../work/dir/file.txt"), root + QStringLiteral("/dir/file.txt")},
        {QStringLiteral("../x"), QString()},
        {QStringLiteral("../WORK/x"), QString()},
        {QStringLiteral("../work2/x"), QString()},
        {QStringLiteral("out/work2"), QString()},
        {QStringLiteral("dir/../../../x"), QString()},
    };
    for (const auto &entry : cases) {
        // Names the path in a failure message, since the checks below are the same for each case.
        SCOPED_TRACE(entry.path.toStdString());
        const auto result = collectToEnd(viewModel->validatedURLForRelativePath(entry.path));
        if (entry.inside.isNull()) {
            ASSERT_TRUE(result.error->has_value());
            EXPECT_EQ(result.error->value().domain(), VLExistingRepositoryViewModelErrorDomain);
            EXPECT_EQ(result.error->value().code(), VLExistingRepositoryViewModelErrorFileOutsideOfRepository);
            EXPECT_EQ(result.error->value().localizedDescription(),
                      QStringLiteral("File is outside of the repository"));
            // Only the beginning is compared: the message must name an absolute path, whose
            // temporary part differs from run to run.
            EXPECT_TRUE(
                result.error->value().localizedRecoverySuggestion().startsWith(QStringLiteral("The file at /")));
        } else {
            ASSERT_FALSE(result.error->has_value())
                << result.error->value().localizedRecoverySuggestion().toStdString();
            ASSERT_EQ(result.values->size(), 1u);
            EXPECT_EQ(result.values->front().toLocalFile(), entry.inside);
        }
    }
}

// Opening a file goes through the same location check and then also needs the file to exist. The
// two refusals have different error codes, so a caller can tell a forbidden path from a missing
// file.
TEST_F(OpenRepositoryTest, OpenFileRevealsOnlyExistingFilesInsideTheFolder)
{
    makeRepositories();
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    makeViewModel();

    EXPECT_FALSE(collectToEnd(viewModel->openFileCommand().execute(QStringLiteral("README"))).error->has_value());
    // The path handed on is absolute and resolved, although the command was given a relative one.
    EXPECT_EQ(*revealedPaths, QStringList{root + QStringLiteral("/README")});

    const auto outside = collectToEnd(viewModel->openFileCommand().execute(QStringLiteral("../remote.git/HEAD")));
    ASSERT_TRUE(outside.error->has_value());
    EXPECT_EQ(outside.error->value().code(), VLExistingRepositoryViewModelErrorFileOutsideOfRepository);
    // The one entry is README from above. Checking the error alone would not show that the file
    // manager was left untouched.
    EXPECT_EQ(revealedPaths->size(), 1) << "nothing outside is revealed";

    const auto missing = collectToEnd(viewModel->openFileCommand().execute(QStringLiteral("gone.txt")));
    ASSERT_TRUE(missing.error->has_value());
    EXPECT_EQ(missing.error->value().code(), VLExistingRepositoryViewModelErrorOpeningURL);
    EXPECT_EQ(missing.error->value().localizedDescription(), QStringLiteral("Could not reveal file"));
    EXPECT_EQ(missing.error->value().localizedRecoverySuggestion(),
              QStringLiteral("The file at %1/gone.txt may have been moved or deleted.").arg(root));
    EXPECT_EQ(revealedPaths->size(), 1) << "a file that is not there is not handed to the desktop";
}

namespace {

// Stands in for the desktop's file manager: the folders the program asks it to open.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    // Keeps the requests in order, with repeats, so a test can also see a folder that was opened
    // twice.
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot with this name: QDesktopServices finds the handler by name through Qt's
    // meta-object system, which is also why the class needs Q_OBJECT and the generated moc code.
    void open(const QUrl &url) { opened.append(url); }
};

}  // namespace

// Covers the step after validation, the real function that asks the desktop to show a file, and
// then the error message for a desktop that cannot.
TEST_F(OpenRepositoryTest, RevealingShowsOnlyWhatIsInsideTheFolderAndSaysWhatFailed)
{
    makeRepositories();
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    QDir().mkpath(work.filePath(QStringLiteral("src")));
    work.writeFile(QStringLiteral("src/main.c"), "int main;\n");

    makeViewModel();
    // The desktop's file manager, as the program asks it: the folders it is asked to open.
    FolderOpener opener;
    // Sends file URLs to the local object for the whole process, so no real window opens while the
    // test runs.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    // A file opens the folder that holds it, while a folder is opened itself.
    const struct {
        QString path;
        QString openedFolder;
    } cases[] = {
        {QStringLiteral("src/main.c"), root + QStringLiteral("/src")},
        {QStringLiteral("README"), root},
        {QStringLiteral("src"), root + QStringLiteral("/src")},
        // The repository's own folder shows what is in it, never the folder above it.
        {QStringLiteral("."), root},
        {QString(""), root},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared for each case, so that the count of one below refers to this case alone.
        opener.opened.clear();
        const auto validated = collectToEnd(viewModel->validatedURLForRelativePath(c.path));
        ASSERT_EQ(validated.values->size(), 1u);
        EXPECT_TRUE(vl_revealFileInFileManager(validated.values->front().toLocalFile()));
        ASSERT_EQ(opener.opened.size(), 1);
        EXPECT_EQ(opener.opened.first().toLocalFile(), c.openedFolder);
    }
    // The registration is global to the process, so it is removed as soon as the cases are done
    // and other tests get Qt's normal behaviour.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // With no file manager to show it, an existing file is not called moved or deleted.
    VLExistingRepositoryViewModel::Environment noOpener = environment();
    // Reports that nothing could be started, whatever the path. The file itself exists, so only
    // this step can fail.
    noOpener.revealFile = [](const QString &) { return false; };
    const auto withoutOpener = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, noOpener);
    const auto failed = collectToEnd(withoutOpener->openFileCommand().execute(QStringLiteral("src/main.c")));
    ASSERT_TRUE(failed.error->has_value());
    EXPECT_EQ(failed.error->value().code(), VLExistingRepositoryViewModelErrorOpeningURL);
    EXPECT_EQ(failed.error->value().localizedDescription(), QStringLiteral("Could not reveal file"));
    // Code and title are the same as for a missing file; only the suggestion tells the two apart,
    // so its text is part of what callers rely on.
    EXPECT_EQ(failed.error->value().localizedRecoverySuggestion(),
              QStringLiteral("No file manager could be started to show %1/src/main.c.").arg(root));
}

// Creating the view model must not start any fetching by itself. Only setActive(true) starts the
// loop, so repositories that are not on screen cause no traffic.
TEST_F(OpenRepositoryTest, BackgroundFetchRunsOnlyWhileActive)
{
    makeRepositories();
    auto fetchEnvironment = VLBackgroundFetchManager::Environment();
    fetchEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
    // Answers with a null client, as for a server on which nobody is signed in.
    fetchEnvironment.clientForServer = [](const APIServer &) { return rx::Signal<VLClientPtr>::just(VLClientPtr()); };
    // A test scheduler's clock moves only when a test advances it. The wait between fetches
    // therefore never ends here, and the number of fetches stays exact.
    fetchEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
    // A counterpart on a server that answers nothing: the loop fetches, then waits on the virtual clock.
    const APIRepositoryPtr counterpart =
        hostedRepository(QStringLiteral("1"), QStringLiteral("octocat"), QStringLiteral("work"));
    counterpart->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("http://127.0.0.1:9"))));
    repository->setVantrelRepository(counterpart);
    // Shared with the handler so that it outlives the test body if a fetch finishes late, and
    // atomic so that it may be counted on another thread.
    auto fetches = std::make_shared<std::atomic<int>>(0);
    repository->fetchCompleted().subscribeNext([fetches](const VLRepositoryPtr &) { ++*fetches; });

    auto made = environment();
    // Builds the manager with the test's environment for whichever repository the view model
    // passes in.
    made.makeFetchManager = [fetchEnvironment](const VLRepositoryPtr &shown) {
        return VLBackgroundFetchManager::create(shown, fetchEnvironment);
    };
    EXPECT_TRUE(waitUntil([this] { return !repository->defaultBranchName().isEmpty(); }));
    viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, made);
    ASSERT_NE(viewModel->fetchManager(), nullptr);
    // Let the reads of the start settle; nothing fetches while the view is not shown.
    ASSERT_TRUE(waitUntil([this] { return viewModel->comparisonGraph().get() != nullptr; }));
    // Checked after the first graph has arrived, when the view model has had time to do its
    // starting work.
    EXPECT_EQ(fetches->load(), 0);

    viewModel->setActive(true);
    // Waiting for exactly one is reliable because the loop then stands still on the virtual clock
    // and cannot run on to two.
    EXPECT_TRUE(waitUntil([fetches] { return fetches->load() == 1; }));
}

// The issues cache and the permission to create pull requests both depend on a signed-in user of
// the counterpart's server. They must appear on sign-in and go away on sign-out, without a new
// view model.
TEST_F(OpenRepositoryTest, SigningInToTheCounterpartsServerMakesTheIssuesCacheAndAllowsPullRequests)
{
    const QString token = QStringLiteral("token-octocat");
    FakeHostingServer fake;
    // The fake server knows the user by the same token that the client presents below; with
    // another one the sign-in would not be accepted.
    fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = token});
    VLUsersController::Environment usersEnvironment;
    usersEnvironment.stateManager = stateManager;
    usersEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
    // Keeps the made-up credentials from being saved beyond this test.
    usersEnvironment.saveUserCredentials = false;
    const auto controller = VLUsersController::create(usersEnvironment);
    const APIServer server = APIServer::serverWithBaseURL(QUrl(fake.baseURL()));

    makeRepositories();
    const APIRepositoryPtr counterpart =
        hostedRepository(QStringLiteral("1"), QStringLiteral("octocat"), QStringLiteral("work"));
    // The counterpart and the user must be on the same server, or signing in would have no effect
    // on this repository.
    counterpart->setServer(server);
    repository->setVantrelRepository(counterpart);
    auto made = environment();
    made.usersController = controller;
    made.makeIssuesCache = [](const VLClientPtr &client, const QString &name) {
        return std::make_shared<VLIssuesCache>(client, name, true);
    };
    EXPECT_TRUE(waitUntil([this] { return !repository->defaultBranchName().isEmpty(); }));
    viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, made);
    ASSERT_TRUE(waitUntil([this] { return viewModel->comparisonGraph().get() != nullptr; }));
    // The state before signing in is checked first, so that the later wait proves a change and not
    // a value that was there from the start.
    EXPECT_EQ(viewModel->issuesCache().get(), nullptr);
    EXPECT_FALSE(viewModel->canCreatePullRequests().get());

    const VLClientPtr client =
        APIClient::authenticatedClient<VLClient>(APIUser::userWithRawLogin(QStringLiteral("octocat"), server), token);
    // The request has to finish before the test goes on, and its one value is the user that is
    // signed out again below.
    const auto users = controller->fetchAndAddUserWithClient(client, false).toVector();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(waitUntil(
        [this] { return viewModel->issuesCache().get() != nullptr && viewModel->canCreatePullRequests().get(); }));

    // Waits for the sign-out to complete; the view model reacts to it separately, so its
    // properties are waited for again.
    ASSERT_TRUE(controller->logOutUser(users[0]).waitUntilCompleted());
    EXPECT_TRUE(waitUntil(
        [this] { return viewModel->issuesCache().get() == nullptr && !viewModel->canCreatePullRequests().get(); }));
}

// The changes view model belongs to the repository view model and works on the same repository
// object, so a refresh of one reaches the other.
TEST_F(OpenRepositoryTest, TheChangesPaneListsTheWorkTreesChanges)
{
    makeRepositories();
    makeViewModel();
    const std::shared_ptr<VLChangesViewModel> changes = viewModel->changesViewModel();
    ASSERT_NE(changes, nullptr);
    ASSERT_EQ(changes->repository(), repository);

    work.writeFile(QStringLiteral("notes.txt"), "new\n");
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil([&] {
        const QStringList keys = changes->sortedChangedFileKeys().get();
        // Only the start of the key is compared, because a key holds more than the path or may do
        // so. The size of one shows that nothing else in the work tree counts as changed.
        return keys.size() == 1 && keys.front().startsWith(QStringLiteral("notes.txt"));
    }));
}

#include "VLExistingRepositoryViewModelTests.moc"
