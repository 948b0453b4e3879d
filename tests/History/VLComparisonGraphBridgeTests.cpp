// The graph page bridge against a recorded page, driven by the real view models of a real
// repository (a clone of a bare remote in a temporary folder).

#include "History/VLComparisonGraphBridge.h"
#include "History/VLComparisonGraphSelection.h"
#include "History/VLComparisonGraphViewModel.h"

#include "../OpenRepository/OpenRepositoryTestSupport.h"
#include "StandardErrorCapture.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// What the bridge sent, one line per call: "ComparisonGraph.insertCommits refs/heads/main [sha sha]".
class RecordingPage : public VLComparisonGraphPageSink {
public:
    void callPage(const QString &object, const QString &function, const QJsonArray &arguments) override
    {
        QStringList parts{object + u'.' + function};
        for (const QJsonValue &argument : arguments)
            parts << describe(argument);
        calls << parts.join(u' ');
        raw.push_back(arguments);
    }
    // The calls whose line starts with the text.
    QStringList matching(const QString &start) const
    {
        QStringList found;
        for (const QString &call : calls)
            if (call.startsWith(start))
                found << call;
        return found;
    }
    void clear()
    {
        calls.clear();
        raw.clear();
    }

    QStringList calls;
    std::vector<QJsonArray> raw;

private:
    static QString describe(const QJsonValue &value)
    {
        if (value.isNull())
            return QStringLiteral("null");
        if (value.isString())
            return value.toString();
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.contains(QStringLiteral("sha")))
                return object.value(QStringLiteral("sha")).toString();
            if (object.contains(QStringLiteral("action")))
                return object.value(QStringLiteral("text")).toString();
            return QStringLiteral("lane:") + object.value(QStringLiteral("name")).toString();
        }
        if (value.isArray()) {
            QStringList items;
            for (const QJsonValue &item : value.toArray())
                items << describe(item);
            return u'[' + items.join(u',') + u']';
        }
        return QString::number(value.toDouble());
    }
};

// Lets every event already posted run, twice over (a zero-delay timer posted by one of them included).
void settle()
{
    for (int turn = 0; turn < 2; ++turn) {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        waitUntil([&ran] { return ran; });
    }
}

class ComparisonGraphBridgeTest : public OpenRepositoryTest {
protected:
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
    }

    void TearDown() override
    {
        bridge.reset();
        graphModel.reset();
        branches.reset();
        // The popovers' commits hold the repository: kept, they made the wait below for the
        // repository's last work run out, and the fixture went away while that work still ran.
        popovers.clear();
        choosers.clear();
        OpenRepositoryTest::TearDown();
    }

    // Opens the repository (on a branch "feature" of main when asked, so main is the compare lane),
    // starts the bridge and waits for its first drawing.
    void open(bool onFeatureBranch)
    {
        if (onFeatureBranch) {
            work.git(
                {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
            work.commit(QStringLiteral("Feature"), {{QStringLiteral("feature.txt"), "feature\n"}});
        }
        makeViewModel();
        const QString head = work.head();
        ASSERT_TRUE(waitUntil([this, head, onFeatureBranch] {
            const auto graph = viewModel->comparisonGraph().get();
            return graph && graph->currentBranch()->tipSHA() == head
                && (graph->compareBranch() != nullptr) == onFeatureBranch;
        }));
        branches = VLBranchesListViewModel::create(repository, viewModel->branches().values(),
                                                   viewModel->currentBranchSignal(), nullptr);
        graphModel = std::make_shared<VLComparisonGraphViewModel>(viewModel->comparisonGraphInputs(), branches);
        VLComparisonGraphBridge::Presenter presenter;
        presenter.showCommitPopover = [this](const std::shared_ptr<VLCommitViewModel> &commit, const QRect &anchor) {
            popovers.push_back({commit, anchor});
        };
        presenter.chooseCompareBranch = [this](const QRect &anchor) { choosers.push_back(anchor); };
        bridge = std::make_unique<VLComparisonGraphBridge>(&page, presenter);
        bridge->setViewModel(graphModel);
        bridge->finishInit();
        ASSERT_TRUE(waitUntil([this] { return !page.matching(QStringLiteral("ComparisonGraph.draw")).isEmpty(); }));
        settle();
    }

    QString laneName() const { return viewModel->comparisonGraph().get()->currentBranch()->name(); }
    VLComparisonGraphBranchPtr currentLane() const { return viewModel->comparisonGraph().get()->currentBranch(); }

    void togglePullRequestComposer(bool withCompareLane);

    bool waitForCall(const QString &start)
    {
        return waitUntil([this, start] { return !page.matching(start).isEmpty(); });
    }

    RecordingPage page;
    VLBranchesListViewModelPtr branches;
    std::shared_ptr<VLComparisonGraphViewModel> graphModel;
    std::unique_ptr<VLComparisonGraphBridge> bridge;
    std::vector<std::pair<std::shared_ptr<VLCommitViewModel>, QRect>> popovers;
    std::vector<QRect> choosers;
};

}  // namespace

TEST(ComparisonGraphBridgeAnchors, AreTheSquareBelowTheHoverAndThePixelBelowTheButtonsMiddle)
{
    // In a 200-high view a hover at 100, 50 anchors at 95, 140 from the bottom: 95, 50 from the top.
    EXPECT_EQ(VLComparisonGraphBridge::commitPopoverAnchor(100, 50), QRect(95, 50, 10, 10));
    // A button at 10, 4 of 81 by 20 in a 60-high view anchors at 51, 36 from the bottom: 51, 23 from the top.
    EXPECT_EQ(VLComparisonGraphBridge::chooserAnchor(10, 4, 81, 20), QRect(51, 23, 1, 1));
}

// Opening the pull-request composer and closing it again: a pull request (with no buttons) and back
// with a compare lane, the lane alone both times without one.
void ComparisonGraphBridgeTest::togglePullRequestComposer(bool withCompareLane)
{
    open(withCompareLane);
    const QString drawn = withCompareLane ? QStringLiteral("ComparisonGraph.drawComparison")
                                          : QStringLiteral("ComparisonGraph.drawBranch");
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.draw")), page.matching(drawn));
    page.clear();

    viewModel->creatingPullRequest().set(true);
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.draw")));
    const QStringList opened = page.matching(QStringLiteral("ComparisonGraph.draw"));
    ASSERT_EQ(opened.size(), 1);
    if (withCompareLane)
        EXPECT_TRUE(opened.first().startsWith(QStringLiteral("ComparisonGraph.drawPullRequest "))
                    && opened.first().endsWith(QStringLiteral(" []")))
            << opened.first().toStdString();
    else
        EXPECT_TRUE(opened.first().startsWith(drawn)) << opened.first().toStdString();
    page.clear();

    viewModel->creatingPullRequest().set(false);
    ASSERT_TRUE(waitForCall(drawn));
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.draw")).size(), 1);
}

TEST_F(ComparisonGraphBridgeTest, ThePullRequestComposerRedrawsAsAPullRequestWithACompareLane)
{
    togglePullRequestComposer(true);
}

TEST_F(ComparisonGraphBridgeTest, ThePullRequestComposerRedrawsTheLaneAloneWithoutACompareLane)
{
    togglePullRequestComposer(false);
}

TEST_F(ComparisonGraphBridgeTest, NewCommitsAPushAndAPullReachThePageAsSmallCalls)
{
    open(false);
    const QString lane = laneName();
    page.clear();

    // Three commits: one insert, oldest first.
    const QStringList made = commitMany(3);
    becameActive.sendNext(rx::Unit{});  // what was done outside the program is read again
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.insertCommits"))) << page.calls.join(u'\n').toStdString();
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.insertCommits")),
              QStringList{QStringLiteral("ComparisonGraph.insertCommits %1 [%2]").arg(lane, made.join(u','))});
    EXPECT_TRUE(page.matching(QStringLiteral("ComparisonGraph.draw")).isEmpty())
        << page.calls.join(u'\n').toStdString();
    page.clear();

    // Pushing them moves the synced marker to the tip.
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.setSyncedSHA")));
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.")),
              QStringList{QStringLiteral("ComparisonGraph.setSyncedSHA ") + made.last()});
    page.clear();

    // Commits pulled from the remote: inserted, then synced at the new tip.
    const GitFixture other = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("other")));
    const QString first = other.commit(QStringLiteral("Elsewhere 1"), {{QStringLiteral("a.txt"), "a\n"}});
    const QString second = other.commit(QStringLiteral("Elsewhere 2"), {{QStringLiteral("b.txt"), "b\n"}});
    other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    work.git({QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("--ff-only"), QStringLiteral("origin"),
              QStringLiteral("main")});
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.setSyncedSHA")));
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.")),
              (QStringList{QStringLiteral("ComparisonGraph.insertCommits %1 [%2,%3]").arg(lane, first, second),
                           QStringLiteral("ComparisonGraph.setSyncedSHA ") + second}));
}

TEST_F(ComparisonGraphBridgeTest, AGraphThatOnlyHoldsMoreHistoryMakesNoCall)
{
    commitMany(60);
    open(false);
    page.clear();

    std::optional<VLComparisonGraphCommits> answer;
    bool answered = false;
    bridge->commitsBefore(laneName(), std::nullopt, [&](std::optional<VLComparisonGraphCommits> commits) {
        answer = std::move(commits);
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->empty());
    const size_t loaded = answer->size();
    ASSERT_TRUE(waitUntil([this, loaded] { return currentLane()->commits().size() == loaded; }));
    settle();
    EXPECT_TRUE(page.calls.isEmpty()) << page.calls.join(u'\n').toStdString();
}

TEST_F(ComparisonGraphBridgeTest, SelectionsFromThePageAndTheScreen)
{
    open(true);
    const QString tip = work.head();
    page.clear();

    // The page's missing SHA in any of its forms selects the uncommitted changes, shown as "HEAD".
    for (const std::optional<QString> &missing :
         {std::optional<QString>(QStringLiteral("undefined")), std::optional<QString>(QStringLiteral("null")),
          std::optional<QString>()}) {
        SCOPED_TRACE(missing.value_or(QStringLiteral("(none)")).toStdString());
        bridge->selectCurrentBranch();
        page.clear();
        bridge->selectCommit(laneName(), missing);
        ASSERT_NE(graphModel->selection().get(), nullptr);
        EXPECT_EQ(graphModel->selection().get()->type(), VLComparisonGraphSelectionType::UncommittedChanges);
        EXPECT_EQ(page.calls, QStringList{QStringLiteral("Interaction.selectCommit HEAD null")});
    }

    // A commit, then the same commit again from the screen: one page call.
    bridge->commitsBefore(laneName(), std::nullopt, [](std::optional<VLComparisonGraphCommits>) {});
    ASSERT_TRUE(waitUntil([this] { return !currentLane()->commits().empty(); }));
    page.clear();
    bridge->selectCommit(laneName(), tip);
    bridge->selectCommitWithSHA(tip);
    EXPECT_EQ(page.calls, QStringList{QStringLiteral("Interaction.selectCommit %1 %2").arg(laneName(), tip)});

    // The current lane as a whole: its tip.
    page.clear();
    bridge->selectCurrentBranch();
    EXPECT_EQ(graphModel->selection().get()->type(), VLComparisonGraphSelectionType::Branch);
    EXPECT_EQ(page.calls, QStringList{QStringLiteral("Interaction.selectCommit %1 %2").arg(laneName(), tip)});

    // Misses are logged and change nothing.
    StandardErrorCapture errors;
    page.clear();
    const QString unknown(40, u'e');
    bridge->selectCommitWithSHA(unknown);
    bridge->selectCommit(laneName(), unknown);
    bridge->selectBranch(QStringLiteral("refs/heads/nowhere"));
    bridge->selectRange(laneName(), unknown, tip);
    EXPECT_TRUE(page.calls.isEmpty());
    EXPECT_EQ(graphModel->selection().get()->type(), VLComparisonGraphSelectionType::Branch);
    const QString logged = errors.text();
    for (const QString &expected : {QStringLiteral("Unable to select commit with SHA: ") + unknown,
                                    QStringLiteral("Could not find commit with SHA for selection: ") + unknown,
                                    QStringLiteral("Could not find branch for selection: refs/heads/nowhere"),
                                    QStringLiteral("Could not find commits for selection: %1, %2").arg(unknown, tip)})
        EXPECT_TRUE(logged.contains(expected)) << expected.toStdString();
}

TEST_F(ComparisonGraphBridgeTest, HoversAndButtonsGoToThePopoversAndCommands)
{
    open(true);
    bridge->commitsBefore(laneName(), std::nullopt, [](std::optional<VLComparisonGraphCommits>) {});
    ASSERT_TRUE(waitUntil([this] { return !currentLane()->commits().empty(); }));

    bridge->hover(laneName(), work.head(), 100, 50);
    ASSERT_TRUE(waitUntil([this] { return !popovers.empty(); }));
    EXPECT_EQ(popovers.front().second, QRect(95, 50, 10, 10));
    bridge->hover(laneName(), QString(40, u'e'), 100, 50);
    settle();
    EXPECT_EQ(popovers.size(), 1u) << "a commit the graph does not hold has no popover";

    // Compare (a click on the chooser button, or its action) opens the chooser; an unknown action
    // is logged; view branch drops the compare lane.
    StandardErrorCapture errors;
    bridge->showPopover(QStringLiteral("3"), 10, 4, 81, 20);
    bridge->performAction(3, 10, 4, 81, 20);
    EXPECT_EQ(choosers, (std::vector<QRect>{QRect(51, 23, 1, 1), QRect(51, 23, 1, 1)}));
    bridge->performAction(5, 0, 0, 10, 10);
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Unrecognized action: 5")));
    page.clear();
    bridge->performAction(4, 0, 0, 10, 10);
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.drawBranch")));
    EXPECT_EQ(viewModel->comparisonGraph().get()->compareBranch(), nullptr);
}

TEST_F(ComparisonGraphBridgeTest, ALaneComparedWithItselfIsLoggedAndDrawnAsOneLane)
{
    open(false);
    page.clear();
    StandardErrorCapture errors;
    // A step that sets the current lane as its own compare lane.
    viewModel->saveEarlierCommitOperations().sendNext([](const VLComparisonGraphPtr &graph) {
        return graph ? graph->withCompareBranch(graph->currentBranch()) : graph;
    });
    ASSERT_TRUE(waitForCall(QStringLiteral("ComparisonGraph.draw")));
    EXPECT_EQ(page.matching(QStringLiteral("ComparisonGraph.draw")),
              QStringList{QStringLiteral("ComparisonGraph.drawBranch lane:%1 [Compare,Sync]").arg(laneName())});
    EXPECT_TRUE(
        errors.text().contains(QStringLiteral("We cannot display a comparison of %1 to itself").arg(laneName())));
}
