/*
 * Runs the open repository's screen against a real clone and checks what it selects, shows, counts
 * and reports. A typical test changes the clone with git, signals the view model to read it again,
 * waits for the graph to reach the new tip, loads the lanes' commits and then looks at the
 * selection; the steps depend on each other in that order. The history pane, the graph view and
 * the error display are replaced through process-wide hooks, which record into state shared with
 * the test and are put back afterwards. The publishing tests add a signed-in account, a local
 * hosting service and a second bare repository, and work the publish sheet with real key presses
 * and clicks.
 */
#include "OpenRepository/VLExistingRepositoryViewController.h"

#include "Branches/VLBranchViewModel.h"
#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Branches/VLPushRepositoryOptionsView.h"
#include "Branches/VLPushRepositorySheetController.h"
#include "Branches/VLPushRepositoryView.h"
#include "FakeHostingServer.h"
#include "VLInMemoryUserDefaults.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLChangesViewModel.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Changes/VLChangesetViewController.h"
#include "History/VLComparisonGraphBranch.h"
#include "MainWindow/VLErrorSheetContent.h"
#include "OpenRepositoryTestSupport.h"
#include "QtPrinters.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The open repository's screen over the real view models of a clone ("work" on "main", one pushed
// commit) in a window of its own, with a plain graph strip: the test loads the lanes' commits as the
// page would. The history source is a plain controller that counts how often it was asked to focus
// its commit list.
class ExistingRepositoryScreenTest : public OpenRepositoryTest {
protected:
    // The three hooks are process-wide, so they are set before a test creates its screen; a screen
    // made earlier could have picked up the usual history or graph view.
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
        usageTracker->setTracking(true);
        // The hooks capture copies of the shared pointers, not the fixture. A hook or a queued
        // callback that outlives the test then still writes into memory that exists.
        const auto inputs = historyInputs;
        const auto focused = historyFocusCount;
        // Keeps what the screen hands to its history pane, so that a test can run those commands
        // itself, and returns an empty pane whose focus request does no more than count.
        VLExistingRepositoryViewController::setHistorySourceFactory([inputs, focused](const auto &given) {
            *inputs = given;
            VLExistingRepositoryViewController::HistorySource source =
                VLExistingRepositoryViewController::emptyHistorySource(given);
            source.focusCommitList = [focused] { ++*focused; };
            return source;
        });
        // The screen's own logic is tested here; the graph page has tests of its own.
        VLExistingRepositoryViewController::setComparisonGraphViewFactory(
            &VLExistingRepositoryViewController::plainComparisonGraphView);
        // Errors are collected in a list instead of being shown over the window, where nobody
        // would close them.
        const auto errors = presentedErrors;
        vl_setErrorPresenter([errors](QWidget *, const Error &error) { errors->append(error); });
    }

    // The screen is first told that it disappears, in the same order as in the application, and
    // then released. A test that already dropped its screen skips this part.
    void TearDown() override
    {
        if (screen) {
            screen->viewWillDisappear(false);
            screen->viewDidDisappear(false);
            screen.reset();
        }
        // The screen's views and the history's inputs hold the repository: kept, they made the wait
        // for the repository's last work run out, and the fixture went away while that work ran.
        // So do the controllers of closed sheets, which go with deleteLater: a test's waits process
        // events outside any event loop, where Qt never sends deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window is a member and outlives this function, so its child widgets have to be
        // deleted by hand. The list is a copy, which is why deleting during the loop does not
        // disturb it.
        for (QWidget *child : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        *historyInputs = {};
        // Empty values take the hooks out again; left in place, they would reach the next test in
        // the same process.
        vl_setErrorPresenter({});
        VLExistingRepositoryViewController::setHistorySourceFactory({});
        VLExistingRepositoryViewController::setComparisonGraphViewFactory({});
        OpenRepositoryTest::TearDown();
    }

    // Installs a layout on the window, and a widget takes only one. A test that shows a second
    // screen in the same window has to delete the old layout first, as the test of first
    // selections does.
    void showScreen()
    {
        makeViewModel();
        screen = std::make_shared<VLExistingRepositoryViewController>(viewModel);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen->view());
        window.resize(1000, 700);
        window.show();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
    }

    VLComparisonGraphSelectionPtr selection() const { return screen->comparisonGraphViewModel()->selection().get(); }
    // Compares the controllers themselves, not their contents: the changeset pane shows the
    // changes when its source is the very controller that the screen keeps for them.
    bool showsChanges() const
    {
        return screen->changesetViewController()->sourceViewController() == screen->changesViewController().get();
    }
    bool showsHistory() const
    {
        return screen->changesetViewController()->sourceViewController() == screen->historyViewController().get();
    }
    // Whether the graph selects exactly the commit.
    bool selectsCommit(const QString &sha) const
    {
        // The selection may be null before the first one is made, and a range also has commits.
        // The type, the count of one and the id are therefore all checked, in an order that does
        // not read through a null pointer.
        const VLComparisonGraphSelectionPtr selected = selection();
        return selected && selected->type() == VLComparisonGraphSelectionType::Commit && selected->commits()
            && selected->commits()->size() == 1 && selected->commits()->front()->sha() == sha;
    }
    bool selectsUncommittedChanges() const
    {
        return selection() && selection()->type() == VLComparisonGraphSelectionType::UncommittedChanges;
    }
    // Tells the view model to read the repository again, as the application becoming active does.
    void refresh() { becameActive.sendNext(rx::Unit{}); }
    // Loads the first commits of the graph's lanes, as the graph page asks for them when it shows.
    void loadLanes()
    {
        // Loads the lanes one after the other and waits for each. A missing lane is skipped, and
        // so is one that was already tried, so a second call loads nothing again. A failed
        // assertion leaves this function but not the test that called it.
        const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
        ASSERT_NE(graph, nullptr);
        for (const VLComparisonGraphBranchPtr &lane : {graph->currentBranch(), graph->compareBranch()})
            if (lane && !lane->hasTriedLoadingCommits())
                viewModel->loadEarlierCommitsForBranch(lane, graph).waitUntilCompleted();
    }
    // The current lane's tip is the SHA; then its first commits are loaded.
    void showBranchTip(const QString &sha)
    {
        // The order is fixed: the lanes belong to the graph of the moment, so loading them before
        // the new tip has arrived would fill the old graph. The callers check the selection
        // themselves, since a failure in here does not end their test.
        refresh();
        ASSERT_TRUE(waitForCurrentTip(sha));
        loadLanes();
    }
    quint64 count(VLUsageCounts::Counter counter) const { return usageTracker->usageCounts().count(counter); }

    QWidget window;
    std::shared_ptr<VLExistingRepositoryViewController> screen;
    std::shared_ptr<VLExistingRepositoryViewController::HistoryInputs> historyInputs =
        std::make_shared<VLExistingRepositoryViewController::HistoryInputs>();
    std::shared_ptr<int> historyFocusCount = std::make_shared<int>(0);
    std::shared_ptr<QList<Error>> presentedErrors = std::make_shared<QList<Error>>();
};

TEST_F(ExistingRepositoryScreenTest, TheGraphSelectionChoosesTheSourceAndMovesTheFocusToTheCommitList)
{
    // The ids come back with the newest last, so the last one is the tip that the graph has to
    // reach.
    const QStringList shas = commitMany(2);
    showScreen();
    showBranchTip(shas.last());
    // The screen makes a first selection on its own. It is awaited here so that it cannot arrive
    // later and replace one that the loop below has made.
    ASSERT_TRUE(waitUntil([&] { return selectsCommit(shas.last()); })) << "no first selection was made";
    const VLComparisonGraphPtr loaded = viewModel->comparisonGraph().get();
    const auto changesController = screen->changesViewController();

    // Selections about commits, whether one, a lane or a range, belong to the history, while the
    // uncommitted changes and no selection at all show the changes pane.
    const struct {
        const char *name;
        VLComparisonGraphSelectionPtr selection;
        bool changesShown;
    } cases[] = {
        {"a commit", loaded->selectionWithCommit(shas.last()), false},
        {"the uncommitted changes", VLComparisonGraphSelection::uncommittedChanges(), true},
        {"a lane", loaded->selectionWithBranch(loaded->currentBranch()->name()), false},
        {"nothing", nullptr, true},
        {"a range of commits", loaded->selectionFromCommit(shas.first(), shas.last()), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The graph answers null when it cannot find a commit or lane. That would look like the
        // row "nothing" and test the wrong thing, so null is accepted in that row alone.
        if (c.selection == nullptr && std::string(c.name) != "nothing")
            FAIL() << "the graph could not make the selection";
        const int focusBefore = *historyFocusCount;
        screen->comparisonGraphViewModel()->setSelection(c.selection);
        ASSERT_TRUE(waitUntil([&] { return c.changesShown ? showsChanges() : showsHistory(); }));
        // Checks the widgets as well as the controllers: the chosen pane's view must really sit
        // inside the source area. The cast gives both choices the same pointer type.
        EXPECT_EQ(screen->changesetViewController()->sourceView()->isAncestorOf(
                      (c.changesShown ? std::static_pointer_cast<VLViewController>(changesController)
                                      : screen->historyViewController())
                          ->view()),
                  true);
        // Showing the history asks for the focus exactly once, and showing the changes never does.
        // The first row expects this too, although it selects the commit that was already
        // selected.
        EXPECT_EQ(*historyFocusCount - focusBefore, c.changesShown ? 0 : 1);
    }
    EXPECT_EQ(screen->changesViewController(), changesController) << "the changes pane is made once";

    // The history's commands: selecting a commit selects it in the graph; loading pages the
    // selected lane.
    ASSERT_NE(historyInputs->selectCommit, nullptr);
    // Runs the command the screen handed to its history pane, as a click in the commit list would,
    // and expects the graph to follow.
    historyInputs->selectCommit->execute(shas.first()).waitUntilCompleted();
    EXPECT_TRUE(selectsCommit(shas.first()));
    screen->switchToCommitsTab();
    EXPECT_EQ(selection()->type(), VLComparisonGraphSelectionType::Branch);
    // Needs the lane selected by the tab switch above, because the command loads older commits for
    // the selected lane. An empty result means that it failed or ended without a value.
    const auto loadedCommits = historyInputs->loadCommits->execute(rx::Unit()).first();
    EXPECT_TRUE(loadedCommits.has_value()) << "the selected lane's older commits did not load";
    screen->switchToChangesTab();
    EXPECT_TRUE(selectsUncommittedChanges());
}

TEST_F(ExistingRepositoryScreenTest, EachNewBranchGetsItsFirstSelection)
{
    const struct {
        const char *name;
        bool dirty;
    } cases[] = {
        {"a clean work tree selects the newest commit", false},
        {"changes select the uncommitted changes", true},
    };
    // Both rows start in the same clone with the same tip, so the state of the work tree alone
    // decides between the newest commit and the uncommitted changes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dirty)
            work.writeFile(QStringLiteral("README"), "changed\n");
        showScreen();
        if (c.dirty) {
            EXPECT_TRUE(waitUntil([&] { return selectsUncommittedChanges(); }));
        } else {
            // No graph page asks for the lanes' first commits here: the screen loads them itself,
            // rather than leaving the newest commit to wait for the page to start.
            refresh();
            // The tip has to be in the graph before the selection can name it; waiting for the two
            // separately shows which step failed.
            ASSERT_TRUE(waitForCurrentTip(work.head()));
            EXPECT_TRUE(waitUntil([&] { return selectsCommit(work.head()); }));
        }
        // Takes the screen down by hand in the order of the fixture. The layout is deleted because
        // the next screen installs its own, and the view model goes last because the screen was
        // built on it.
        screen->viewWillDisappear(false);
        screen->viewDidDisappear(false);
        screen.reset();
        delete window.layout();
        viewModel.reset();
    }

    // Another branch checked out: its own newest commit is selected.
    work.git({QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("README")});
    // The README was put back just above, so the work tree is clean again and the newest commit is
    // expected, not the uncommitted changes left by the second row.
    showScreen();
    showBranchTip(work.head());
    ASSERT_TRUE(waitUntil([&] { return selectsCommit(work.head()); }));
    work.git({QStringLiteral("checkout"), QStringLiteral("-b"), QStringLiteral("topic")});
    // The commit gives the new branch a tip of its own. Without it both branches would end in the
    // same commit and the old selection would pass for the new one.
    const QString topicTip = work.commit(QStringLiteral("On topic"), {{QStringLiteral("topic.txt"), "topic\n"}});
    showBranchTip(topicTip);
    EXPECT_TRUE(waitUntil([&] { return selectsCommit(topicTip); }));
}

TEST_F(ExistingRepositoryScreenTest, ANewerBranchCancelsAFirstSelectionStillWaiting)
{
    // The pieces are put together here instead of through the usual helper, because that helper
    // also tells the screen that it has appeared, which would load the lanes at once.
    makeViewModel();
    screen = std::make_shared<VLExistingRepositoryViewController>(viewModel);
    screen->loadView();
    // Nothing appears yet, so the lanes' first commits are not loaded and the first branch's decision
    // waits.
    ASSERT_TRUE(waitUntil(
        [&] { return viewModel->comparisonGraph().get() && viewModel->comparisonGraph().get()->currentBranch(); }));
    const QString mainTip = work.head();
    // Each pass delivers the events that are queued by then. Several passes are needed because one
    // delivery may queue the next; no real time is waited for.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    ASSERT_EQ(selection(), nullptr) << "the decision for main should still wait";
    auto selected = std::make_shared<QStringList>();
    // Records the selections from here on and not just the final one, because a late choice for
    // main could be replaced quickly and leave no trace in the end state. Null selections carry no
    // commit and are left out.
    const rx::Disposable recording = screen->comparisonGraphViewModel()->selection().values().subscribeNext(
        [selected](const VLComparisonGraphSelectionPtr &selection) {
            if (selection && selection->commits())
                selected->append(selection->commits()->front()->sha());
        });
    work.git({QStringLiteral("checkout"), QStringLiteral("-b"), QStringLiteral("topic")});
    const QString topicTip = work.commit(QStringLiteral("On topic"), {{QStringLiteral("topic.txt"), "topic\n"}});
    refresh();
    // The graph must already be on the new branch before the screen appears and starts loading;
    // otherwise main's decision could finish normally and nothing would have been cancelled.
    ASSERT_TRUE(waitForCurrentTip(topicTip));

    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(screen->view());
    window.show();
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    // The screen on view loads the lanes' first commits itself.
    ASSERT_TRUE(waitUntil([&] { return selectsCommit(topicTip); }));
    // A decision that was not cancelled is queued by now and would arrive within these passes.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    // Exactly one entry is expected. Had the decision for main survived, its tip would appear in
    // the list as well, before or after the topic's.
    EXPECT_EQ(*selected, QStringList{topicTip}) << "main's tip " << mainTip.toStdString();
    recording.dispose();
}

TEST_F(ExistingRepositoryScreenTest, MergesAreCountedAndAConflictShowsTheChanges)
{
    // A merge commit is made by git in the repository, under its configured name.
    work.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
    work.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
    showScreen();
    // The two contents are used by the conflicting row alone, where both branches rewrite the
    // README. In the clean row the branch adds a file of its own and main gets no new commit.
    const struct {
        const char *name;
        QByteArray onFeature;
        QByteArray onMain;
        bool conflicted;
    } cases[] = {
        {"a clean merge", "", "", false},
        {"a merge with conflicts", "feature\n", "main\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag becomes part of the name, giving "feature-0" and "feature-1", since both
        // branches live in the same clone and "-b" refuses a name that is taken.
        const QString feature = QStringLiteral("feature-%1").arg(c.conflicted);
        work.git({QStringLiteral("checkout"), QStringLiteral("-b"), feature});
        work.commit(QStringLiteral("Feature"),
                    {{c.conflicted ? QStringLiteral("README") : QStringLiteral("feature.txt"),
                      c.conflicted ? c.onFeature : QByteArray("feature\n")}});
        work.git({QStringLiteral("checkout"), QStringLiteral("main")});
        if (c.conflicted)
            work.commit(QStringLiteral("Main"), {{QStringLiteral("README"), c.onMain}});
        refresh();
        ASSERT_TRUE(waitForCurrentTip(work.head()));
        // Selects the lane first, so the two outcomes can be told apart: a clean merge has to
        // leave this selection alone, and a conflict has to move it to the uncommitted changes.
        screen->switchToCommitsTab();
        ASSERT_TRUE(waitUntil([&] { return viewModel->mergeCommand().isEnabled(); }));
        const quint64 merges = count(VLUsageCounts::MergeCommit);
        const quint64 conflicts = count(VLUsageCounts::MergeConflict);

        bool merged = false;
        Error failure;
        // There are two separate answers here. The flag says whether the command delivered a
        // result at all, and the returned value says whether the merge ended in conflicts. A
        // conflict is a result, not a failure.
        const std::optional<bool> conflicted =
            viewModel->mergeCommand().execute(VLBranch::create(feature)).first(&merged, &failure);
        ASSERT_TRUE(merged) << failure.localizedDescription().toStdString() << ": "
                            << failure.localizedRecoverySuggestion().toStdString();
        EXPECT_EQ(conflicted, std::optional<bool>(c.conflicted));
        // The merge is counted in both rows, so a conflicting one raises this counter as well as
        // the one for conflicts.
        ASSERT_TRUE(waitUntil([&] { return count(VLUsageCounts::MergeCommit) == merges + 1; }));
        if (c.conflicted)
            EXPECT_TRUE(waitUntil(
                [&] { return count(VLUsageCounts::MergeConflict) == conflicts + 1 && selectsUncommittedChanges(); }));
        else
            EXPECT_EQ(selection()->type(), VLComparisonGraphSelectionType::Branch)
                << "a clean merge stays where it was";
        // Covers the clean row, where nothing above looked at the conflict counter: it must still
        // stand where it was before the merge.
        EXPECT_EQ(count(VLUsageCounts::MergeConflict), conflicts + (c.conflicted ? 1 : 0));
    }
}

TEST_F(ExistingRepositoryScreenTest, AFailedCheckoutFromTheChooserIsShownAndLaterChoicesStillCheckOut)
{
    work.git({QStringLiteral("branch"), QStringLiteral("doomed")});
    work.git({QStringLiteral("branch"), QStringLiteral("other")});
    showScreen();
    ASSERT_TRUE(waitUntil([&] { return viewModel->branches().get().size() >= 3; }));
    // Makes a chooser row for a branch in the loaded list. The row's other inputs are signals that
    // never send, so it carries no more than the branch; an unknown name gives null.
    const auto rowFor = [&](const QString &name) -> VLBranchViewModelPtr {
        for (const VLGitBranch &branch : viewModel->branches().get()) {
            if (branch.shortName() == name) {
                const auto never = rx::Signal<std::optional<VLGitBranch>>::never();
                return VLBranchViewModel::create(branch, rx::Signal<QDateTime>::never(), never, never,
                                                 rx::Signal<APIRepositoryPtr>::never());
            }
        }
        return nullptr;
    };
    const VLBranchViewModelPtr doomed = rowFor(QStringLiteral("doomed"));
    const VLBranchViewModelPtr other = rowFor(QStringLiteral("other"));
    ASSERT_NE(doomed, nullptr);
    ASSERT_NE(other, nullptr);
    // The branch is deleted after its row was made. The row now names a branch that git can no
    // longer find, which is how the checkout is made to fail.
    work.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("doomed")});
    const quint64 switches = count(VLUsageCounts::BranchSwitch);

    const auto &chooser = screen->branchesPopoverViewController();
    chooser->selectBranchViewModel(doomed);
    ASSERT_TRUE(waitUntil([&] { return !presentedErrors->isEmpty(); })) << "the failed checkout was not shown";
    EXPECT_EQ(presentedErrors->first().localizedDescription(), QStringLiteral("Unable to checkout branch"));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_EQ(count(VLUsageCounts::BranchSwitch), switches) << "a failed checkout is no switch";

    // This is the real point of the test: an error must not end the chain from the chooser to the
    // checkout, so the next choice has to get through and count as a switch.
    chooser->selectBranchViewModel(other);
    EXPECT_TRUE(waitUntil([&] { return work.currentBranch() == QLatin1String("other"); }))
        << "the chooser stopped after the failure";
    EXPECT_TRUE(waitUntil([&] { return count(VLUsageCounts::BranchSwitch) == switches + 1; }));
    // Still just the first failure: the successful checkout reported nothing.
    EXPECT_EQ(presentedErrors->size(), 1);
}

TEST_F(ExistingRepositoryScreenTest, UndoIsOfferedForALocalCommitAndShowsTheChanges)
{
    showScreen();
    showBranchTip(work.head());
    ASSERT_TRUE(
        waitUntil([&] { return viewModel->comparisonGraph().get()->currentBranch()->hasTriedLoadingCommits(); }));
    // The action is expected to stay unavailable, and that cannot be waited for. Delivering the
    // queued events first gives a late change the chance to show.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    EXPECT_FALSE(screen->validateAction(QStringLiteral("undoMostRecentCommit"), nullptr))
        << "the only commit is pushed";

    const QString pushed = work.head();
    const QString local = work.commit(QStringLiteral("Local"), {{QStringLiteral("local.txt"), "local\n"}});
    showBranchTip(local);
    // Once a commit exists that is not on the remote, the action becomes available. The wait is
    // needed because this is worked out from the lane's commits after they load.
    ASSERT_TRUE(waitUntil([&] { return screen->validateAction(QStringLiteral("undoMostRecentCommit"), nullptr); }));
    // Starts from the commits, so that the move to the changes can be noticed at all.
    screen->switchToCommitsTab();
    screen->undoMostRecentCommit();
    // Checked at once and without waiting, because the switch happens during the call, while the
    // commit itself disappears later.
    EXPECT_TRUE(selectsUncommittedChanges()) << "undoing switches to the changes first";
    EXPECT_TRUE(waitUntil([&] { return work.head() == pushed; }))
        << "the local commit " << local.toStdString() << " stayed";
    EXPECT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("local.txt")))) << "its changes stay in the work tree";
}

TEST_F(ExistingRepositoryScreenTest, CommandErrorsGoToTheWindowsErrorPresenter)
{
    showScreen();
    // A pull request number that is not digits is refused before git runs.
    viewModel->checkOutLatestPullRequestCommand().execute(QStringLiteral("12; rm")).waitUntilCompleted();
    // The error is looked for where the window would show it, not in the command's own result, and
    // there has to be exactly one.
    EXPECT_TRUE(waitUntil([&] { return presentedErrors->size() == 1; }));
}

// Publishing from the screen: Sync in a repository without a remote opens the publish sheet, and
// Push in it creates the repository on the local test server, links it and pushes the branch to a
// bare repository that git's URL rewriting puts behind the server's address.
class PublishFromScreenTest : public ExistingRepositoryScreenTest {
protected:
    // Builds on a complete screen fixture and then removes "origin", since it is the missing
    // remote that turns Sync into Publish. The hosted repository must exist before the rewriting
    // rule can name its path.
    void SetUp() override
    {
        ExistingRepositoryScreenTest::SetUp();
        fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = QStringLiteral("token-of-octocat")});
        users = signedInUsers(fake.baseURL(), QStringLiteral("octocat"), QStringLiteral("token-of-octocat"));
        ASSERT_NE(users, nullptr);
        work.git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
        hosted = GitFixture::init(temp.filePath(QStringLiteral("hosted.git")), true);
        // Git replaces an address that begins with the given text by the path of the bare
        // repository. The rule covers the name "tools" under octocat, so a test that expects its
        // push to arrive has to publish under that name.
        work.git({QStringLiteral("config"), QStringLiteral("url.%1.insteadOf").arg(hosted.path()),
                  QStringLiteral("%1/octocat/tools.git").arg(fake.baseURL())});
    }

    // Differs from the usual way to show the screen in the view model, which gets the signed-in
    // users through its environment; the publish sheet needs an account to offer.
    void showPublishingScreen()
    {
        auto made = environment();
        made.usersController = users;
        viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, made);
        screen = std::make_shared<VLExistingRepositoryViewController>(viewModel);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen->view());
        window.resize(1000, 700);
        window.show();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
    }

    // The publish sheet's content once Sync has opened the sheet.
    VLPushRepositoryView *openSheet()
    {
        // The title shows that the missing remote has been noticed. Running the command earlier
        // could start an ordinary sync instead of opening the sheet.
        EXPECT_TRUE(waitUntil([&] { return viewModel->syncTitle().get() == QStringLiteral("Publish"); }));
        viewModel->syncCommand().execute();
        VLPushRepositoryView *found = nullptr;
        waitUntil([&] {
            // The screen gives no access to its sheet, so it is looked up among the application's
            // windows by object name. The visibility check passes over a sheet that was closed but
            // not yet deleted. A null result means that none opened in time, which the callers
            // check.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QLatin1String("VLPushRepositorySheetController") && top->isVisible())
                    found = top->findChild<VLPushRepositoryView *>();
            }
            return found != nullptr;
        });
        return found;
    }

    FakeHostingServer fake;
    VLUsersControllerPtr users;
    // Starts as an empty placeholder; the set-up replaces it once the temporary folder is
    // available.
    GitFixture hosted{QString()};
};

TEST_F(PublishFromScreenTest, SyncOpensThePublishSheetAndPushPublishesToTheServer)
{
    showPublishingScreen();
    VLPushRepositoryView *content = openSheet();
    ASSERT_NE(content, nullptr) << "Sync without a remote opens the publish sheet";
    // The sheet must belong to the window that holds the screen and not float on its own.
    EXPECT_EQ(content->window()->parentWidget(), &window);
    ASSERT_TRUE(
        waitUntil([&] { return content->optionsView()->accountPopUpButton()->text() == QLatin1String("octocat"); }));
    // Typing goes in at the cursor, so the proposed name is selected first and the typed one
    // replaces it.
    content->nameTextField()->selectAll();
    QTest::keyClicks(content->nameTextField(), QStringLiteral("tools"));
    QTest::keyClicks(content->descriptionTextField(), QStringLiteral("Our tools"));
    // Publishing as private is switched off here, and the repository that the service stored is
    // checked for it below.
    content->optionsView()->keepPrivateButton()->setChecked(false);
    ASSERT_TRUE(waitUntil([&] { return content->pushRepositoryButton()->isEnabled(); }));
    QTest::mouseClick(content->pushRepositoryButton(), Qt::LeftButton);

    // The branch arrives as the last step, after the repository was created and linked, so this
    // one wait covers the whole chain. Until then rev-parse fails, as expected.
    ASSERT_TRUE(waitUntil(
        [&] {
            return hosted
                .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                      QStringLiteral("main")},
                     true)
                .ok();
        },
        30));
    EXPECT_EQ(hosted.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), work.head());
    const auto created = fake.repository(QStringLiteral("octocat"), QStringLiteral("tools"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->description, QStringLiteral("Our tools"));
    EXPECT_FALSE(created->isPrivate);
    // Back to "Sync", because the repository now has a remote.
    EXPECT_TRUE(waitUntil([&] { return viewModel->syncTitle().get() == QStringLiteral("Sync"); }));
    EXPECT_TRUE(presentedErrors->isEmpty());
}

TEST_F(PublishFromScreenTest, ANameTakenOnTheServerIsShownWithTheServicesReason)
{
    // The name is taken before the sheet opens, so the refusal comes from the service when the
    // repository is created, not from a check in the sheet.
    fake.addRepository({.owner = QStringLiteral("octocat"), .name = QStringLiteral("tools"), .id = 501});
    showPublishingScreen();
    VLPushRepositoryView *content = openSheet();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return content->optionsView()->accountPopUpButton()->text() == QLatin1String("octocat"); }));
    content->nameTextField()->selectAll();
    QTest::keyClicks(content->nameTextField(), QStringLiteral("tools"));
    ASSERT_TRUE(waitUntil([&] { return content->pushRepositoryButton()->isEnabled(); }));
    QTest::mouseClick(content->pushRepositoryButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return presentedErrors->size() == 1; }, 30));
    // What the window's error sheet shows for it: our title, the service's reason below.
    const VLErrorSheetContent shown = VLErrorSheetContent::forError(presentedErrors->first());
    EXPECT_EQ(shown.title, QStringLiteral("Error Publishing Repository"));
    EXPECT_EQ(shown.message, QStringLiteral("Repository creation failed.\nname already exists on this account"));
    EXPECT_EQ(shown.buttonTitles, QStringList({QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
    // The remote is not added when the creation is refused, so the person can try again with
    // another name from the same starting point.
    EXPECT_EQ(work.git({QStringLiteral("remote")}).text(), QString()) << "nothing was linked";
}

TEST_F(PublishFromScreenTest, CancelCreatesNothing)
{
    showPublishingScreen();
    // The guarded pointer becomes null when the closing sheet deletes its content, which may
    // happen during the wait below.
    const QPointer<VLPushRepositoryView> content = openSheet();
    ASSERT_NE(content, nullptr);
    QWidget *sheet = content->window();
    QTest::mouseClick(content->cancelButton(), Qt::LeftButton);
    // The order of the two conditions matters: the plain pointer to the sheet may be used only
    // while the content, and with it the sheet, still exists.
    EXPECT_TRUE(waitUntil([&] { return !content || !sheet->isVisible(); }));
    // Lets 0.2 seconds pass, so that a repository created in spite of the cancel would have
    // reached the service before the check. No name was typed, so the one looked for is the
    // clone's own, "work".
    waitUntil([] { return false; }, 0.2);
    EXPECT_FALSE(fake.repository(QStringLiteral("octocat"), QStringLiteral("work")).has_value());
    EXPECT_EQ(work.git({QStringLiteral("remote")}).text(), QString());
}

}  // namespace
