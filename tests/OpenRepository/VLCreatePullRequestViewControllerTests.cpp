// The pull-request composer's screen over its real model (a clone of a bare remote, the local test
// server as the hosting service), driven offscreen with QTest; and the branch buttons' geometry.
#include "OpenRepository/VLCreatePullRequestViewController.h"

#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLPullRequestBranchButtons.h"
#include "Changes/VLAutocompleteTextView.h"
#include "FakeHostingServer.h"
#include "OpenRepositoryTestSupport.h"
#include "Views/VLErrorPresentation.h"
#include "Waiting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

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
        const auto [destination, source] =
            VLCreatePullRequestViewController::branchButtonWidths(c.available, c.source, c.destination);
        EXPECT_NEAR(destination, c.destinationWidth, 0.01) << c.source << " " << c.destination;
        EXPECT_NEAR(source, c.sourceWidth, 0.01) << c.source << " " << c.destination;
    }
}

TEST(PullRequestBranchButtons, OutlinesPointIntoEachOther)
{
    const QRectF frame(0, 0, 120, 22);
    const QPainterPath source = VLPullRequestSourceButtonCell::outlineForFrame(frame);
    // The point reaches into the 6 points left of the body, at the middle of the height.
    EXPECT_NEAR(source.boundingRect().left(), 0.5, 0.01);
    EXPECT_TRUE(source.contains(QPointF(3, 11)));
    EXPECT_FALSE(source.contains(QPointF(3, 3)));
    const QPainterPath destination = VLPullRequestDestinationButtonCell::outlineForFrame(frame);
    // The notch is cut into the right side's middle, 5 deep.
    EXPECT_FALSE(destination.contains(QPointF(117, 11)));
    EXPECT_TRUE(destination.contains(QPointF(117, 4)));
    EXPECT_NEAR(destination.boundingRect().right(), 119.5, 0.01);
}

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
        ASSERT_NE(users, nullptr);
        auto hosted = std::make_shared<APIRepository>();
        hosted->setServer(server);
        hosted->setObjectID(QStringLiteral("10"));
        hosted->setOwnerLogin(QStringLiteral("octocat"));
        hosted->setName(QStringLiteral("project"));
        repository->setVantrelRepository(hosted);
        const auto errors = presentedErrors;
        vl_setErrorPresenter([errors](QWidget *, const Error &error) { errors->append(error); });

        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("add-docs")});
        work.commit(QStringLiteral("Add the docs\n\nThey explain the tools."),
                    {{QStringLiteral("docs.txt"), "docs\n"}});
        work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                  QStringLiteral("add-docs")});
    }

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

    void showComposer()
    {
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
        window.show();
        composer->viewWillAppear(false);
        composer->viewDidAppear(false);
        closes = 0;
        composer->closeSignal().subscribeNext([this](VLCreatePullRequestViewController *) { ++closes; });
    }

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
    ASSERT_TRUE(waitUntil([&] { return composer->titleField()->text() == QLatin1String("Add the docs"); }));
    EXPECT_EQ(composer->descriptionView()->toPlainText(), QStringLiteral("They explain the tools."));
    EXPECT_EQ(composer->sourceButton()->text(), QStringLiteral("add-docs"));
    EXPECT_EQ(composer->destinationButton()->text(), QStringLiteral("main"));
    ASSERT_TRUE(waitUntil([&] {
        return composer->mergeableLabel()->text() == QLatin1String("This pull request can be automatically merged.");
    }));
    EXPECT_TRUE(composer->willSyncLabel()->isHidden());

    composer->titleField()->selectAll();
    QTest::keyClicks(composer->titleField(), QStringLiteral("Docs for the tools"));
    ASSERT_TRUE(waitUntil([&] { return composer->createButton()->isEnabled(); }));
    QTest::mouseClick(composer->createButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return composer->createdView()->isVisible(); }, 30));
    const auto stored = fake.pullRequests(QStringLiteral("octocat"), QStringLiteral("project"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].title, QStringLiteral("Docs for the tools"));
    EXPECT_EQ(stored[0].body, QStringLiteral("They explain the tools."));
    EXPECT_FALSE(composer->createView()->isVisible());
    EXPECT_FALSE(composer->pullRequestCreatedLabel()->text().contains(QStringLiteral("$HAPPINESS")));
    EXPECT_TRUE(composer->viewPullRequestTextView()->text().contains(QStringLiteral("/pull/1")))
        << composer->viewPullRequestTextView()->text().toStdString();
    EXPECT_TRUE(presentedErrors->isEmpty());
}

TEST_F(CreatePullRequestScreenTest, EscapeClosesOnlyWithAnEmptyTitleAndOnlyWebPagesAreLinked)
{
    showComposer();
    ASSERT_TRUE(waitUntil([&] { return !composer->titleField()->text().isEmpty(); }));
    QTest::keyClick(composer->titleField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 0);
    composer->titleField()->clear();
    QTest::keyClick(composer->titleField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);

    // A page address that is not a web page is shown as text, never as a link.
    auto pullRequest = std::make_shared<APIPullRequest>();
    pullRequest->setHTMLURL(QUrl(QStringLiteral("javascript:alert(1)")));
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

}  // namespace
