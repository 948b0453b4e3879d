/*
 * Exercises the comparison graph's view model in three ways. The action title is built from
 * commands that the test starts and ends by hand, on a clock that moves when told to, and the SHA
 * clean-up is called as a plain function. The remaining tests use a real repository whose "main"
 * is pushed: the fixture waits until the repository's view model shows the pushed tip, then builds
 * the branches list and the graph model on it. Requests for commits are recorded in a shared
 * answer, so a test can tell a reply from memory from one that follows a load.
 */
#include "History/VLComparisonGraphViewModel.h"

#include "../OpenRepository/OpenRepositoryTestSupport.h"
#include "SignalRecorder.h"
#include "StandardErrorCapture.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Title = std::optional<QString>;

// A command whose executions run until the test ends them.
template <class Out>
struct ControlledCommand {
    // Shared with the command's lambda, so that const start(), finish() and fail() reach the same
    // list of runs. It has to stand before the command, whose initializer captures it.
    std::shared_ptr<std::vector<rx::Subject<Out>>> runs = std::make_shared<std::vector<rx::Subject<Out>>>();
    // An execution appends a subject and returns its signal, so the run stays open until the test
    // completes or fails that subject.
    rx::Command<rx::Unit, Out> command{[runs = runs](const rx::Unit &) {
                                           runs->emplace_back();
                                           return runs->back().signal();
                                       },
                                       rx::Scheduler::immediate()};

    void start() const
    {
        // Lets a script start the command again while an earlier run of it is still open.
        command.setAllowsConcurrentExecution(true);
        command.execute().subscribe();
    }
    // Ends the newest run. A start() must have come first, because back() on an empty list is
    // undefined; the same holds for fail().
    void finish() const { runs->back().sendCompleted(); }
    void fail() const { runs->back().sendError(Error(QStringLiteral("Test"), 1)); }
};

// One instruction of a scripted case. Wait reads the seconds, Status takes the command field as
// the new status text, and the other kinds take it as the name of the command to act on.
struct TitleStep {
    enum Kind { Start, Finish, Fail, Status, Wait } kind;
    QString command;  // "update", "sync", "push", "pull"; the status text for Status
    double seconds = 0;
};

TitleStep start(const QString &command)
{
    return {TitleStep::Start, command};
}
TitleStep finish(const QString &command)
{
    return {TitleStep::Finish, command};
}
TitleStep fail(const QString &command)
{
    return {TitleStep::Fail, command};
}
TitleStep status(const QString &text)
{
    return {TitleStep::Status, text};
}
TitleStep wait(double seconds)
{
    return {TitleStep::Wait, QString(), seconds};
}

struct TitleCase {
    const char *name;
    std::vector<TitleStep> steps;
    // Every title the property would have been given, in order.
    std::vector<Title> titles;
};

// Makes a failed comparison readable: a title followed by none prints as "Pushing, (absent)".
QString describe(const std::vector<Title> &titles)
{
    QStringList parts;
    for (const Title &title : titles)
        parts << title.value_or(QStringLiteral("(absent)"));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Runs each script on virtual time and compares the full list of titles, so a surplus or repeated
// title fails as well as a missing one. Scripts set up their first title before any wait; that is
// why no case expects a leading absent title from the idle state at subscription. A wait of 0.2 s
// is long enough for a title to settle, one of 0.05 s is not.
TEST(ComparisonGraphActionTitle, FollowsTheLatestRunAndShowsOnlySettledTitles)
{
    // Two cases need a closer look. With a push during a pull, the end of the push gives the
    // absent title, and the later end of the pull adds nothing, so the list closes with a single
    // absent entry. With the short update, "Updating" is replaced after 0.05 s, before its 0.1 s
    // are over, and what settles in the following 0.2 s is the absent title alone.
    const std::vector<TitleCase> cases{
        {"a push shows its title after 0.1 s and clears it when it ends",
         {start("push"), wait(0.2), finish("push"), wait(0.2)},
         {QStringLiteral("Pushing"), std::nullopt}},
        {"a push during a pull takes over, and its end clears the title though the pull runs on",
         {start("pull"), wait(0.2), start("push"), wait(0.2), finish("push"), wait(0.2), finish("pull"), wait(0.2)},
         {QStringLiteral("Pulling"), QStringLiteral("Pushing"), std::nullopt}},
        {"a title replaced within 0.1 s is never shown",
         {start("update"), wait(0.05), finish("update"), wait(0.2)},
         {std::nullopt}},
        {"an update that fails ends its title",
         {start("update"), wait(0.2), fail("update"), wait(0.2)},
         {QStringLiteral("Updating"), std::nullopt}},
        {"a sync shows the sync status while it runs, and only then",
         {status(QStringLiteral("Publishing")), start("sync"), wait(0.2), status(QStringLiteral("Syncing")), wait(0.2),
          finish("sync"), wait(0.2), status(QStringLiteral("Publishing")), wait(0.2)},
         {QStringLiteral("Publishing"), QStringLiteral("Syncing"), std::nullopt}},
    };
    for (const TitleCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Commands, status, clock and recorder are made anew per case, so a run left open or time
        // already passed cannot reach the next one.
        const ControlledCommand<bool> update;
        const ControlledCommand<double> sync;
        const ControlledCommand<double> push;
        const ControlledCommand<double> pull;
        // The sync case changes this to "Publishing" before it starts the sync, so its first title
        // shows that the status is read when the run begins.
        const rx::Property<QString> syncStatus(QStringLiteral("Syncing"));
        // Time passes in advanceBy() alone, which makes the 0.1 s limit exact without sleeping.
        auto clock = std::make_shared<rx::TestScheduler>();
        SignalRecorder<Title> titles;
        // Declared after the recorder and therefore destroyed before it, so the subscription is
        // gone by the time the recorder is.
        const rx::ScopedDisposable subscription(titles.subscribeTo(VLComparisonGraphViewModel::actionTitleSignal(
            {update.command, sync.command, syncStatus.values(), push.command, pull.command}, clock)));

        for (const TitleStep &step : testCase.steps) {
            // Generic because update yields bool and the others double. It is called from the
            // default branch below, where the kind can be Start, Finish or Fail, so the last else
            // means Fail.
            const auto act = [&](const auto &command) {
                if (step.kind == TitleStep::Start)
                    command.start();
                else if (step.kind == TitleStep::Finish)
                    command.finish();
                else
                    command.fail();
            };
            switch (step.kind) {
            case TitleStep::Wait:
                clock->advanceBy(step.seconds);
                break;
            case TitleStep::Status:
                syncStatus.set(step.command);
                break;
            default:
                // A name other than the first three acts on pull, so a misspelt command in a
                // script would not be reported.
                if (step.command == QLatin1String("update"))
                    act(update);
                else if (step.command == QLatin1String("sync"))
                    act(sync);
                else if (step.command == QLatin1String("push"))
                    act(push);
                else
                    act(pull);
            }
        }
        EXPECT_EQ(titles.values, testCase.titles) << describe(titles.values).toStdString();
        // The failing update must end its title without ending the title signal in an error.
        EXPECT_TRUE(titles.errors.empty());
    }
}

// JavaScript turns a missing value into the text "null" or "undefined", and both have to count as
// no SHA. The match is case-sensitive: "Null" passes through unchanged.
TEST(ComparisonGraphSanitizedSHA, TheScriptsEmptyValuesAreAbsent)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {QStringLiteral("null"), std::nullopt},
        {QStringLiteral("undefined"), std::nullopt},
        {QStringLiteral("Null"), QStringLiteral("Null")},
        {QString(), std::nullopt},
        {QStringLiteral("abc123"), QStringLiteral("abc123")},
    };
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(VLSanitizedGraphSHA(given), expected) << given.value_or(QStringLiteral("(absent)")).toStdString();
}

// The real open repository's view model of a clone whose "main" has 120 commits on the remote.
class ComparisonGraphViewModelTest : public OpenRepositoryTest {
protected:
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
        // 120 commits make two full pages of 50 and a rest of 20, so loading a second page still
        // leaves history unread. The list holds the 119 made here, without the clone's first
        // commit.
        made = commitMany(119);  // with the clone's first commit, 120
        // Pushed before the view model exists, so that the wait below can ask for a synced SHA
        // equal to the local tip.
        work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        makeViewModel();
        ASSERT_TRUE(waitUntil([this] {
            const auto graph = viewModel->comparisonGraph().get();
            return graph && graph->currentBranch()->tipSHA() == made.last()
                && graph->currentBranch()->syncedSHA() == made.last();
        }));
        branches = VLBranchesListViewModel::create(repository, viewModel->branches().values(),
                                                   viewModel->currentBranchSignal(), nullptr);
        graphModel = std::make_shared<VLComparisonGraphViewModel>(viewModel->comparisonGraphInputs(), branches);
    }

    // The graph model was given the branches list, and both were built from the view model that
    // the base class owns, so they are released in the reverse order of their creation.
    void TearDown() override
    {
        graphModel.reset();
        branches.reset();
        OpenRepositoryTest::TearDown();
    }

    // Looks the lane up anew on each call, because a load or a refresh replaces the graph and a
    // kept pointer would go on showing the old commits. It needs a graph to be present, which
    // SetUp waits for.
    VLComparisonGraphBranchPtr currentLane() const { return viewModel->comparisonGraph().get()->currentBranch(); }

    // What one request answered: whether the callback came, how often, and its last argument.
    struct Answer {
        int calls = 0;
        // Absent both before the callback and after an answer without a list; the call count tells
        // the two apart.
        std::optional<VLComparisonGraphCommits> commits;
    };
    // The callback shares ownership of the answer, so one that comes after the test has stopped
    // waiting still writes to live memory. A count of 1 right after the return means that the
    // request was answered synchronously.
    std::shared_ptr<Answer> request(const QString &lane, const std::optional<QString> &sha) const
    {
        auto answer = std::make_shared<Answer>();
        graphModel->commitsOnBranchWithName(lane, sha, [answer](std::optional<VLComparisonGraphCommits> commits) {
            ++answer->calls;
            answer->commits = std::move(commits);
        });
        return answer;
    }
    // Waits for the answer of a request that loads.
    static bool answered(const std::shared_ptr<Answer> &answer)
    {
        return waitUntil([answer] { return answer->calls > 0; });
    }
    // The lane's commits after the first page load through the page's request.
    void loadFirstPage()
    {
        // The page sends the text "null" when it has no SHA to continue from.
        const auto answer = request(mainLane, QStringLiteral("null"));
        ASSERT_TRUE(answered(answer));
        // The answer and the merge into the graph are waited for separately, since the tests that
        // follow read the lane itself. A failed assertion here leaves this helper but not the
        // calling test.
        ASSERT_TRUE(waitUntil([this] { return currentLane()->commits().size() == 50; }));
    }

    const QString mainLane = QStringLiteral("refs/heads/main");
    QStringList made;  // oldest first; made.last() is the tip
    VLBranchesListViewModelPtr branches;
    std::shared_ptr<VLComparisonGraphViewModel> graphModel;
};

TEST_F(ComparisonGraphViewModelTest, FollowsTheRepositoryViewModel)
{
    EXPECT_EQ(graphModel->repository(), repository);
    ASSERT_NE(graphModel->comparisonGraph(), nullptr);
    EXPECT_EQ(graphModel->comparisonGraph(), viewModel->comparisonGraph().get());
    EXPECT_EQ(graphModel->branchesListViewModel(), branches);
    EXPECT_FALSE(graphModel->actionTitle().get().has_value());
    EXPECT_EQ(graphModel->selection().get(), nullptr);

    EXPECT_FALSE(graphModel->creatingPullRequest().get());
    // Set on the repository's view model and read through the graph model, which shows that the
    // value is passed on and not held separately.
    viewModel->creatingPullRequest().set(true);
    EXPECT_TRUE(graphModel->creatingPullRequest().get());

    ASSERT_TRUE(waitUntil([this] { return graphModel->currentBranch().get().has_value(); }));
    EXPECT_EQ(graphModel->currentBranch().get()->shortName(), QStringLiteral("main"));
}

// Per case, selects something on the present graph, adds a commit so that the graph is replaced,
// and checks whether the selection was carried over to the new lane object or left alone.
TEST_F(ComparisonGraphViewModelTest, SelectionMovesToTheNewLaneWhenTheGraphIsReplaced)
{
    loadFirstPage();
    struct Case {
        const char *name;
        // A function of the graph, not a ready selection, because the previous case has already
        // replaced the graph that an earlier selection would have belonged to.
        std::function<VLComparisonGraphSelectionPtr(const VLComparisonGraphPtr &)> select;
        bool rebound;
    };
    const std::vector<Case> cases{
        {"the tip commit",
         [this](const VLComparisonGraphPtr &graph) { return graph->selectionWithCommit(made.last()); }, true},
        {"a run of commits",
         [this](const VLComparisonGraphPtr &graph) {
             // Three commits, from the third newest of the list to its last.
             return graph->selectionFromCommit(made[made.size() - 3], made.last());
         },
         true},
        {"the whole lane", [this](const VLComparisonGraphPtr &graph) { return graph->selectionWithBranch(mainLane); },
         true},
        {"the uncommitted changes",
         [](const VLComparisonGraphPtr &) { return VLComparisonGraphSelection::uncommittedChanges(); }, false},
        {"a lane the new graph does not hold",
         [](const VLComparisonGraphPtr &graph) {
             // Uses a real commit's OID under a name that the graph does not hold, so what keeps
             // it from being carried over is the lane's name.
             const VLComparisonGraphBranchPtr gone = VLComparisonGraphBranch::make(
                 QStringLiteral("gone"), QStringLiteral("gone"), graph->currentBranch()->OID(), std::nullopt, {});
             return VLComparisonGraphSelection::withBranch(gone, nullptr);
         },
         false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const VLComparisonGraphSelectionPtr selection = testCase.select(viewModel->comparisonGraph().get());
        ASSERT_NE(selection, nullptr);
        graphModel->setSelection(selection);
        // The fixture's own list is not extended, so from the second case on its last entry is an
        // older commit and no longer the tip.
        const QString tip = commitMany(1, QStringLiteral("another")).last();
        // The commit was made outside the view model; the activation signal is what prompts it to
        // read the repository again.
        becameActive.sendNext(rx::Unit{});
        ASSERT_TRUE(waitForCurrentTip(tip));

        const VLComparisonGraphSelectionPtr after = graphModel->selection().get();
        ASSERT_NE(after, nullptr);
        // Lane selections are left out because their lane has a newer tip by now and need not
        // stand for the same commits.
        if (selection->type() != VLComparisonGraphSelectionType::Branch) {
            EXPECT_TRUE(VLComparisonGraphSelection::isEqual(after, selection)) << "the same commits";
        }
        if (testCase.rebound) {
            // Compares the pointers, not the contents: an equal selection that still held the old
            // lane would fail here.
            EXPECT_NE(after, selection) << "a new selection";
            EXPECT_EQ(after->branch(), currentLane()) << "on the new graph's very lane object";
            EXPECT_EQ(after->type(), selection->type());
        } else {
            EXPECT_EQ(after, selection) << "left as it was";
        }
    }
}

TEST_F(ComparisonGraphViewModelTest, CommitViewModelsForTheHoverPopover)
{
    struct Case {
        std::optional<QString> sha;
        bool found;
    };
    const std::vector<Case> cases{
        {made.last(), true},
        {QStringLiteral("null"), false},
        {QStringLiteral("undefined"), false},
        {std::nullopt, false},
        {QStringLiteral("0123456789012345678901234567890123456789"), false},
    };
    // Puts the tip in memory, where the lookups below can find it.
    loadFirstPage();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.sha.value_or(QStringLiteral("(absent)")).toStdString());
        SignalRecorder<VLCommitViewModelPtr> models;
        models.subscribeTo(graphModel->viewModelForCommitWithSHA(testCase.sha));
        // Checked straight after subscribing, without a wait, so the lookup has to finish
        // synchronously. An unknown or missing SHA completes without a value.
        EXPECT_EQ(models.completions, 1);
        ASSERT_EQ(models.values.size(), testCase.found ? 1u : 0u);
        if (testCase.found) {
            EXPECT_EQ(models.values.front()->commit()->sha(), *testCase.sha);
            EXPECT_EQ(models.values.front()->repository(), repository);
        }
    }
}

TEST_F(ComparisonGraphViewModelTest, CommitsBeforeASHAComeFromMemoryOrFromOneLoad)
{
    // Starts before the requests so that it catches the message for the unknown SHA, which is
    // checked at the end.
    const StandardErrorCapture log;
    // Nothing loaded yet: no SHA loads the first page from the tip.
    ASSERT_TRUE(currentLane()->commits().empty());
    const auto firstPage = request(mainLane, QStringLiteral("undefined"));
    EXPECT_EQ(firstPage->calls, 0) << "a load answers later";
    ASSERT_TRUE(answered(firstPage));
    EXPECT_EQ(firstPage->calls, 1);
    ASSERT_TRUE(firstPage->commits.has_value());
    ASSERT_EQ(firstPage->commits->size(), 50u);
    EXPECT_EQ(firstPage->commits->front()->sha(), made.last());
    ASSERT_TRUE(waitUntil([this] { return currentLane()->commits().size() == 50; }));
    // Copied before the next page arrives, so the indices below refer to the first 50 commits,
    // newest first.
    const VLComparisonGraphCommits loaded = currentLane()->commits();

    struct Case {
        const char *name;
        QString lane;
        std::optional<QString> sha;
        // True when the callback must have run before the request returns.
        bool atOnce;
        std::optional<size_t> count;  // absent: answered with no list
        QString first;                // SHA of the first commit answered
    };
    // The answer begins after the given SHA: index 10 of 50 leaves 50 - 11 = 39 commits, from
    // index 11. The first page covers made[118] down to made[69], so the next one starts at
    // made[68], which is size 119 minus 51. That loading case has to come last, because it grows
    // the lane to 100 and would change the counts of the others.
    const std::vector<Case> cases{
        {"a SHA in the middle answers from memory", mainLane, loaded[10]->sha(), true, 39, loaded[11]->sha()},
        {"no SHA answers every loaded commit", mainLane, QStringLiteral("null"), true, 50, loaded[0]->sha()},
        {"a lane the graph does not hold answers nothing", QStringLiteral("nope"), made.last(), true, std::nullopt,
         QString()},
        {"a SHA that is neither loaded nor where loading continues answers nothing", mainLane,
         QStringLiteral("0123456789012345678901234567890123456789"), true, std::nullopt, QString()},
        {"the oldest loaded SHA loads the next page", mainLane, loaded.back()->sha(), false, 50,
         made[made.size() - 51]},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto answer = request(testCase.lane, testCase.sha);
        if (testCase.atOnce)
            EXPECT_EQ(answer->calls, 1);
        else
            ASSERT_TRUE(answered(answer));
        // Checked again after the wait, so a loading request that answers twice fails too.
        EXPECT_EQ(answer->calls, 1);
        ASSERT_EQ(answer->commits.has_value(), testCase.count.has_value());
        if (testCase.count) {
            ASSERT_EQ(answer->commits->size(), *testCase.count);
            EXPECT_EQ(answer->commits->front()->sha(), testCase.first);
        }
    }
    EXPECT_TRUE(waitUntil([this] { return currentLane()->commits().size() == 100; }))
        << "one load, merged into the graph";
    EXPECT_TRUE(
        log.text().contains(QStringLiteral("Unable to load commits from 0123456789012345678901234567890123456789")))
        << log.text().toStdString();
}

TEST_F(ComparisonGraphViewModelTest, AFailedLoadIsLoggedAndStillAnswered)
{
    // A lane whose tip is not in the repository: walking it fails.
    const QString missing = QStringLiteral("1111111111111111111111111111111111111111");
    // Sends a function that the view model applies to its graph, which puts the lane there without
    // a real branch behind it.
    viewModel->saveEarlierCommitOperations().sendNext([missing](const VLComparisonGraphPtr &graph) {
        return graph->withCompareBranch(VLComparisonGraphBranch::make(QStringLiteral("ghost"), QStringLiteral("ghost"),
                                                                      *VLGitOID::fromSHA(missing), std::nullopt, {}));
    });
    ASSERT_TRUE(waitUntil([this] { return viewModel->comparisonGraph().get()->compareBranch() != nullptr; }));

    const StandardErrorCapture log;
    // The SHA is the empty lane's own tip, the point where its loading would start, so the request
    // gets as far as a load. The expected message differs accordingly from the one for a SHA that
    // is refused beforehand.
    const auto answer = request(QStringLiteral("ghost"), missing);
    ASSERT_TRUE(answered(answer)) << "the page is not left waiting";
    EXPECT_EQ(answer->calls, 1);
    EXPECT_FALSE(answer->commits.has_value());
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error loading commits on ghost before %1").arg(missing)))
        << log.text().toStdString();
}

TEST_F(ComparisonGraphViewModelTest, UpdateMergesTheCompareBranchOfTheMomentItRuns)
{
    // The merge makes a commit in the user's name.
    work.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
    work.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
    // Two branches off main, each a commit ahead.
    QMap<QString, QString> tips;
    // Both start from main explicitly. If "second" grew out of "first", merging it would bring in
    // both commits and the last check could not tell them apart. Separate files keep the branches
    // free of conflicts.
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        work.git(
            {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), name, QStringLiteral("main")});
        tips[name] = work.commit(QStringLiteral("On %1").arg(name), {{name + QStringLiteral(".txt"), name.toUtf8()}});
    }
    // The update merges into the branch that is checked out, so main has to be current again
    // before the refresh.
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    becameActive.sendNext(rx::Unit{});

    // Chooses "first" and then "second", waiting each time until the view model reports the
    // choice. An update command tied to the earlier choice would merge the wrong branch.
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        SignalRecorder<VLBranchPtr> chosen;
        chosen.subscribeTo(graphModel->selectCompareBranchCommand().execute(VLBranch::create(name)));
        ASSERT_TRUE(waitUntil([&chosen] { return chosen.ended(); }));
        ASSERT_TRUE(waitUntil([this, name] {
            const VLBranchPtr branch = viewModel->compareBranch().get();
            return branch && branch->isEqual(*VLBranch::create(name));
        }));
    }
    ASSERT_TRUE(waitUntil([this] { return graphModel->updateCommand().isEnabled(); }));

    SignalRecorder<bool> update;
    update.subscribeTo(graphModel->updateCommand().execute());
    ASSERT_TRUE(waitUntil([&update] { return update.ended(); }));
    ASSERT_TRUE(update.errors.empty()) << update.errors.front().localizedDescription().toStdString();
    // Git's exit status gives the answer: zero if the commit is an ancestor of main, non-zero if
    // not.
    const auto contains = [this](const QString &sha) {
        return work
            .git({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), sha, QStringLiteral("main")}, true)
            .ok();
    };
    EXPECT_TRUE(contains(tips[QStringLiteral("second")])) << "the branch chosen last is merged";
    EXPECT_FALSE(contains(tips[QStringLiteral("first")]));
}
