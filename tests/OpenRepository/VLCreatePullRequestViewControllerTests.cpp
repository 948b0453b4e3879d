// The pull-request composer's screen over its real model (a clone of a bare remote, the local test
// server as the hosting service), driven offscreen with QTest; and the branch buttons' geometry.
#include "OpenRepository/VLCreatePullRequestViewController.h"

#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLBranchSearchField.h"
#include "Branches/VLBranchViewModel.h"
#include "Branches/VLBranchesListTableView.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Branches/VLPullRequestBranchButtons.h"
#include "Changes/VLAutocompleteTextView.h"
#include "FakeHostingServer.h"
#include "OpenRepositoryTestSupport.h"
#include "QRVErrorExtensions.h"
#include "SignalRecorder.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Each case gives the room, the width each name wants and the widths expected. When both fit, the
// spare room is halved: 300 less 50 and 70 leaves 180, so the buttons get 140 and 160. When they
// don't fit, a name over half the room takes 0.66 of it, 198 of 300, if the other is under half.
// With 160 and 160 both are over half, so each gets 150.
TEST(PullRequestBranchButtons, WidthsShareTheSpareRoomOrGiveALongNameTwoThirds)
{
    struct Case {
        double available, source, destination, destinationWidth, sourceWidth;
    };
    // clang-format off
    const Case cases[] = {
        {300, 100, 250, 198, 102},
        {300, 100, 100, 150, 150},
        {300, 250, 100, 102, 198},
        {300, 160, 160, 150, 150},
        {300,  50,  70, 160, 140},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The order flips here: the source width is passed before the destination width, but the
        // destination comes first in the result. Both are doubles, so the compiler would not
        // notice a swap.
        const auto [destination, source] =
            VLCreatePullRequestViewController::branchButtonWidths(c.available, c.source, c.destination);
        EXPECT_NEAR(destination, c.destinationWidth, 0.01) << c.source << " " << c.destination;
        EXPECT_NEAR(source, c.sourceWidth, 0.01) << c.source << " " << c.destination;
    }
}

// The two outlines are tested with points on either side of an edge. In a frame 22 high the middle
// is at y 11, where the source's point sticks out and the destination's notch cuts in.
TEST(PullRequestBranchButtons, OutlinesPointIntoEachOther)
{
    const QRectF frame(0, 0, 120, 22);
    const QPainterPath source = VLPullRequestSourceButtonCell::outlineForFrame(frame);
    // The point reaches into the 6 points left of the body, at the middle of the height.
    EXPECT_NEAR(source.boundingRect().left(), 0.5, 0.01);
    // At x 3 the outline is filled only near the middle: y 11 lies inside the point, while y 3 is
    // above its slanted edge.
    EXPECT_TRUE(source.contains(QPointF(3, 11)));
    EXPECT_FALSE(source.contains(QPointF(3, 3)));
    const QPainterPath destination = VLPullRequestDestinationButtonCell::outlineForFrame(frame);
    // The notch is cut into the right side's middle, 5 deep.
    EXPECT_FALSE(destination.contains(QPointF(117, 11)));
    // At x 117 the notch has removed y 11 but not y 4, so the body still reaches the right side
    // above the notch.
    EXPECT_TRUE(destination.contains(QPointF(117, 4)));
    EXPECT_NEAR(destination.boundingRect().right(), 119.5, 0.01);
}

// Gives each test a hosted repository with one branch, add-docs, a single commit ahead of main and
// already pushed. The local server and the local repository must agree on owner, name and id,
// since the composer reads commits from one and opens the pull request on the other.
class CreatePullRequestScreenTest : public OpenRepositoryTest {
protected:
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
        work.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Vantrel Tests")});
        work.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tests@vantrel.invalid")});
        fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = QStringLiteral("token-of-octocat")});
        fake.addRepository({.owner = QStringLiteral("octocat"), .name = QStringLiteral("project"), .id = 10});
        const APIServer server = APIServer::serverWithBaseURL(QUrl(fake.baseURL()));
        users = signedInUsers(fake.baseURL(), QStringLiteral("octocat"), QStringLiteral("token-of-octocat"));
        // A failed assertion here leaves SetUp early. GoogleTest then skips the test body but
        // still runs TearDown, which must therefore cope with a composer and branch list that were
        // never made.
        ASSERT_NE(users, nullptr);
        auto hosted = std::make_shared<APIRepository>();
        hosted->setServer(server);
        // The id, owner and name repeat those given to the local server above; change them
        // together.
        hosted->setObjectID(QStringLiteral("10"));
        hosted->setOwnerLogin(QStringLiteral("octocat"));
        hosted->setName(QStringLiteral("project"));
        repository->setVantrelRepository(hosted);
        // The lambda captures a copy of the shared pointer and not the fixture, so the list lives
        // as long as the presenter that appends to it.
        const auto errors = presentedErrors;
        vl_setErrorPresenter([errors](QWidget *, const Error &error) { errors->append(error); });

        // The commit is made on the new branch, so main stays one commit behind. Its subject line
        // becomes the proposed title and the paragraph after the blank line the proposed
        // description, which the tests compare word for word.
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("add-docs")});
        work.commit(QStringLiteral("Add the docs\n\nThey explain the tools."),
                    {{QStringLiteral("docs.txt"), "docs\n"}});
        // The push also creates origin/add-docs, which the chooser test picks as a destination
        // without unique commits. With the branch on the remote, the first test expects the sync
        // label to be hidden.
        work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                  QStringLiteral("add-docs")});
    }

    // The order matters: the composer goes first, then the views it left in the window, then the
    // branch list, and only then the base class, which waits for the repository's work to end.
    void TearDown() override
    {
        vl_setErrorPresenter({});
        composer.reset();
        // The composer's views and the branch list hold the repository: kept, they made the wait
        // for the repository's last work run out, and the fixture went away while that work ran.
        for (QWidget *child : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        branches.reset();
        OpenRepositoryTest::TearDown();
    }

    // Call this once per test. It puts a layout on the shared window, and Qt does not install a
    // second layout on a widget that already has one.
    void showComposer()
    {
        // The environment is completed with the signed-in users before the repository's screen
        // model is created from it, so that the model and the composer share one users controller.
        auto made = environment();
        made.usersController = users;
        viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, made);
        branches = VLBranchesListViewModel::create(repository, viewModel->branches().values(),
                                                   viewModel->currentBranchSignal(), usageTracker);
        composer = std::make_shared<VLCreatePullRequestViewController>(
            VLCreatePullRequestViewModel::create(
                {.repositoryViewModel = viewModel, .usersController = users, .usageTracker = usageTracker}),
            branches);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(composer->view());
        window.resize(340, 620);
        // The window has to be shown, even offscreen, because isVisible is true only when every
        // ancestor is shown, and the tests use it to tell the create and created views apart.
        window.show();
        // No parent controller drives the composer here, so the appearance calls are made by hand,
        // in their usual order.
        composer->viewWillAppear(false);
        composer->viewDidAppear(false);
        // The count is cleared before subscribing, so it covers exactly what this composer sends.
        closes = 0;
        composer->closeSignal().subscribeNext([this](VLCreatePullRequestViewController *) { ++closes; });
    }

    // The shown chooser's row of the branch ("main", "origin/main"); -1 when it lists none.
    int chooserRowOf(const QString &name) const
    {
        // The controller exists only while a chooser is open. It is fetched anew on each call,
        // because a pointer kept from an earlier opening would dangle or be stale.
        VLBranchesPopoverViewController *chooser = composer->branchesPopoverController();
        if (!chooser)
            return -1;
        VLBranchesListTableView *table = chooser->tableView();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            // The table also holds rows that are not branches, so row numbers can't be used as
            // branch positions.
            if (!table->isBranchRow(row))
                continue;
            const auto branch =
                std::dynamic_pointer_cast<VLBranchViewModel>(table->viewModelForIndexPath(table->indexPathForRow(row)));
            // The whole name is compared, so a search for main does not stop at origin/main.
            if (branch && branch->model().name() == name)
                return row;
        }
        return -1;
    }

    // Opens the destination chooser with a click on the destination button.
    bool openChooser()
    {
        QTest::mouseClick(composer->destinationButton(), Qt::LeftButton);
        // The click only starts the opening. Each poll checks the controller, then its popover,
        // then whether it is shown, and the result is false if that never happens in time.
        return waitUntil([this] {
            VLBranchesPopoverViewController *chooser = composer->branchesPopoverController();
            return chooser && chooser->popover() && chooser->popover()->isShown();
        });
    }

    // Clicks the chooser's row of the branch.
    bool chooseWithAClick(const QString &name)
    {
        int row = -1;
        // The rows may be filled in after the popover appears, so the search is repeated. The
        // lambda stores the row it found; 0 is a valid row, hence the comparison with 0 and not a
        // test for truth.
        if (!waitUntil([&] { return (row = chooserRowOf(name)) >= 0; }))
            return false;
        VLBranchesListTableView *table = composer->branchesPopoverController()->tableView();
        // Scrolling comes before the rectangle is read, so that the click lands on the row where
        // it is now shown.
        table->selectAndScrollToRow(row);
        QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
        // True means only that the click was sent. Callers wait for the chooser to close and the
        // destination to change.
        return true;
    }

    // Members are destroyed in reverse order, so the server outlasts the users and the composer
    // that talk to it, and the composer goes before the window.
    FakeHostingServer fake;
    VLUsersControllerPtr users;
    VLBranchesListViewModelPtr branches;
    QWidget window;
    std::shared_ptr<VLCreatePullRequestViewController> composer;
    std::shared_ptr<QList<Error>> presentedErrors = std::make_shared<QList<Error>>();
    int closes = 0;
};

TEST_F(CreatePullRequestScreenTest, TypingAndClickingCreateOpensThePullRequestOnTheServer)
{
    showComposer();
    // The proposal is worked out asynchronously from the branch's commits, so its arrival is
    // awaited before the rest is compared.
    ASSERT_TRUE(waitUntil([&] { return composer->titleField()->text() == QLatin1String("Add the docs"); }));
    EXPECT_EQ(composer->descriptionView()->toPlainText(), QStringLiteral("They explain the tools."));
    EXPECT_EQ(composer->sourceButton()->text(), QStringLiteral("add-docs"));
    EXPECT_EQ(composer->destinationButton()->text(), QStringLiteral("main"));
    ASSERT_TRUE(waitUntil([&] {
        return composer->mergeableLabel()->text() == QLatin1String("This pull request can be automatically merged.");
    }));
    EXPECT_TRUE(composer->willSyncLabel()->isHidden());

    // With everything selected, the first key replaces the proposed title; otherwise the typed
    // text would be added to it.
    composer->titleField()->selectAll();
    QTest::keyClicks(composer->titleField(), QStringLiteral("Docs for the tools"));
    // A click on a disabled button does nothing, so the button's state is awaited first.
    ASSERT_TRUE(waitUntil([&] { return composer->createButton()->isEnabled(); }));
    QTest::mouseClick(composer->createButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return composer->createdView()->isVisible(); }, 30));
    // The result is read on the server's side, which proves that the request arrived with the
    // typed title and the untouched description.
    const auto stored = fake.pullRequests(QStringLiteral("octocat"), QStringLiteral("project"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].title, QStringLiteral("Docs for the tools"));
    EXPECT_EQ(stored[0].body, QStringLiteral("They explain the tools."));
    EXPECT_FALSE(composer->createView()->isVisible());
    // The label's text carries a placeholder that must have been replaced by a phrase by the time
    // it is shown.
    EXPECT_FALSE(composer->pullRequestCreatedLabel()->text().contains(QStringLiteral("$HAPPINESS")));
    EXPECT_TRUE(composer->viewPullRequestTextView()->text().contains(QStringLiteral("/pull/1")))
        << composer->viewPullRequestTextView()->text().toStdString();
    EXPECT_TRUE(presentedErrors->isEmpty());
}

TEST_F(CreatePullRequestScreenTest, EscapeClosesOnlyWithAnEmptyTitleAndOnlyWebPagesAreLinked)
{
    showComposer();
    ASSERT_TRUE(waitUntil([&] { return !composer->titleField()->text().isEmpty(); }));
    // A proposed title is in the field at this point, so Escape must not send a close.
    QTest::keyClick(composer->titleField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 0);
    composer->titleField()->clear();
    QTest::keyClick(composer->titleField(), Qt::Key_Escape);
    // There is no wait here: the close has to be sent while the key press is being handled.
    EXPECT_EQ(closes, 1);

    // A page address that is not a web page is shown as text, never as a link.
    auto pullRequest = std::make_shared<APIPullRequest>();
    pullRequest->setHTMLURL(QUrl(QStringLiteral("javascript:alert(1)")));
    // The view is filled directly, without the server, which lets the test supply an address of
    // its own choosing.
    composer->showCreatedPullRequest(pullRequest);
    EXPECT_FALSE(composer->viewPullRequestTextView()->text().contains(QStringLiteral("<a")));
    const QString label = composer->pullRequestCreatedLabel()->text();
    // A second call changes nothing: the phrase is in place already.
    auto other = std::make_shared<APIPullRequest>();
    other->setHTMLURL(QUrl(QStringLiteral("https://example.com/o/r/pull/9")));
    composer->showCreatedPullRequest(other);
    EXPECT_EQ(composer->pullRequestCreatedLabel()->text(), label);
    EXPECT_FALSE(composer->viewPullRequestTextView()->text().contains(QStringLiteral("pull/9")));
}

TEST_F(CreatePullRequestScreenTest, TheDestinationChooserClosesOnAChoiceAndOnEscape)
{
    showComposer();
    ASSERT_TRUE(waitUntil([&] { return composer->titleField()->text() == QLatin1String("Add the docs"); }));
    const QString mergeable = QStringLiteral("This pull request can be automatically merged.");
    ASSERT_TRUE(waitUntil([&] { return composer->mergeableLabel()->text() == mergeable; }));

    // A click on a branch closes the chooser and makes that branch the destination: the remote's
    // add-docs holds every commit of the local one, so there is nothing left to ask for.
    ASSERT_TRUE(openChooser());
    ASSERT_TRUE(chooseWithAClick(QStringLiteral("origin/add-docs")));
    // The composer drops its controller once the chooser has closed, so null is the sign to wait
    // for.
    EXPECT_TRUE(waitUntil([&] { return composer->branchesPopoverController() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return composer->destinationButton()->text() == QLatin1String("origin/add-docs"); }));
    EXPECT_TRUE(waitUntil([&] {
        return composer->mergeableLabel()->text() == QLatin1String("There aren't any commits to merge.");
    })) << composer->mergeableLabel()->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !composer->createButton()->isEnabled(); }));

    // Escape closes it and leaves the destination as it was.
    ASSERT_TRUE(openChooser());
    // The key goes to the chooser's filter field, not to the composer, whose title field has its
    // own Escape rule.
    QTest::keyClick(composer->branchesPopoverController()->filterField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return composer->branchesPopoverController() == nullptr; }));
    EXPECT_EQ(composer->destinationButton()->text(), QStringLiteral("origin/add-docs"));

    // Back to main: the proposal follows again.
    ASSERT_TRUE(openChooser());
    ASSERT_TRUE(chooseWithAClick(QStringLiteral("main")));
    EXPECT_TRUE(waitUntil([&] { return composer->branchesPopoverController() == nullptr; }));
    // The label said there was nothing to merge just before, so this text can only come from the
    // new comparison with main.
    EXPECT_TRUE(waitUntil([&] { return composer->mergeableLabel()->text() == mergeable; }));
    EXPECT_EQ(composer->destinationButton()->text(), QStringLiteral("main"));
    EXPECT_EQ(composer->titleField()->text(), QStringLiteral("Add the docs"));
    EXPECT_TRUE(waitUntil([&] { return composer->createButton()->isEnabled(); }));
    EXPECT_TRUE(presentedErrors->isEmpty());
}

TEST_F(CreatePullRequestScreenTest, AFetchKeepsTheTypedTitleAndDescription)
{
    showComposer();
    // Both proposals must have arrived before typing starts, or a late first proposal could be
    // mistaken for one brought by the fetch.
    ASSERT_TRUE(waitUntil([&] { return composer->titleField()->text() == QLatin1String("Add the docs"); }));
    ASSERT_TRUE(waitUntil(
        [&] { return composer->descriptionView()->toPlainText() == QLatin1String("They explain the tools."); }));
    composer->titleField()->selectAll();
    QTest::keyClicks(composer->titleField(), QStringLiteral("Docs for every tool"));
    composer->descriptionView()->selectAll();
    QTest::keyClicks(composer->descriptionView(), QStringLiteral("Written after the review"));
    // The typed text has to be in the view model too; otherwise the comparisons after the fetch
    // would prove nothing about it.
    ASSERT_EQ(composer->viewModel()->title().get(), QStringLiteral("Docs for every tool"));
    ASSERT_EQ(composer->viewModel()->body().get(), QStringLiteral("Written after the review"));

    // Someone else adds a commit to main; the fetch brings it and the walk runs again.
    const GitFixture other = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("other")));
    other.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Someone Else")});
    other.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("else@vantrel.invalid")});
    other.commit(QStringLiteral("Meanwhile on main"), {{QStringLiteral("other.txt"), "other\n"}});
    other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    SignalRecorder<bool> unique;
    // The recording starts before the fetch so that no change is lost. The wait below needs the
    // last two values to be false and then true: true, false, true passes, while a lone true does
    // not.
    unique.subscribeTo(composer->viewModel()->hasUniqueCommits().changes());
    SignalRecorder<double> fetched;
    fetched.subscribeTo(repository->createExclusiveOperation(
        [](const VLExclusiveGitConnectionPtr &connection) { return connection->fetchFromDefaultRemoteAndUpstream(); }));
    ASSERT_TRUE(waitUntil([&] { return fetched.ended(); }, 30));
    ASSERT_TRUE(fetched.errors.empty()) << qrv_description(fetched.errors[0]).toStdString();
    // The walk started again (no unique commits while it runs) and has finished.
    ASSERT_TRUE(waitUntil(
        [&] { return unique.values.size() >= 2 && !unique.values[unique.values.size() - 2] && unique.values.back(); }));

    EXPECT_EQ(composer->titleField()->text(), QStringLiteral("Docs for every tool"));
    EXPECT_EQ(composer->descriptionView()->toPlainText(), QStringLiteral("Written after the review"));
    EXPECT_EQ(composer->viewModel()->title().get(), QStringLiteral("Docs for every tool"));
    EXPECT_EQ(composer->viewModel()->body().get(), QStringLiteral("Written after the review"));
}

TEST_F(CreatePullRequestScreenTest, TheOpenViewStaysUntilTheBranchHasAnotherPullRequest)
{
    showComposer();
    ASSERT_TRUE(waitUntil([&] { return composer->createButton()->isEnabled(); }));
    QTest::mouseClick(composer->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return composer->createdView()->isVisible(); }, 30));
    const APIPullRequestPtr created = viewModel->pullRequestForCurrentBranch().get();
    ASSERT_NE(created, nullptr);

    // The same pull request set again: the window becomes active, the set is read anew, a refresh
    // brings a copy of it.
    SignalRecorder<APIPullRequestPtr> sets;
    // The recording ends with the test; the repository's screen model outlives it.
    const rx::Disposable recording = sets.subscribeTo(viewModel->pullRequestForCurrentBranch().changes());
    // A scope guard: a shared pointer runs its deleter even when it holds null. It also covers an
    // early return from a failed assertion, and being declared last it disposes of the
    // subscription before the recorder is destroyed.
    const std::shared_ptr<void> ending(nullptr, [&](void *) { recording.dispose(); });
    becameActive.sendNext(rx::Unit{});
    repository->setOpenPullRequests(repository->openPullRequests());
    // The copy has equal contents but its own address. The wait below compares pointers, so it
    // ends only once the copy itself has become the current pull request.
    auto copy = std::make_shared<APIPullRequest>(*created);
    repository->setOpenPullRequests({copy});
    ASSERT_TRUE(waitUntil([&] {
        return sets.values.size() >= 2 && viewModel->pullRequestForCurrentBranch().get() == copy;
    })) << sets.values.size();
    // Each of them reached the composer as it was set.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(composer->createdView()->isVisible());

    // Another branch checked out: it has no pull request, and the composer asks to close.
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    becameActive.sendNext(rx::Unit{});
    EXPECT_TRUE(waitUntil([&] { return closes == 1; }, 30));
}

}  // namespace
