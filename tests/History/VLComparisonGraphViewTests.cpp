// The comparison graph view with the real page offscreen, on a real repository: the page pages in the
// lane's commits through the view model, and a click on a commit selects it in the view model.

#include "History/VLComparisonGraphView.h"
#include "History/VLComparisonGraphSelection.h"
#include "History/VLComparisonGraphViewModel.h"
#include "History/VLComparisonGraphWebPage.h"

#include "../OpenRepository/OpenRepositoryTestSupport.h"
#include "GraphPageTestSupport.h"
#include "Waiting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class ComparisonGraphViewTest : public OpenRepositoryTest {
protected:
    void TearDown() override
    {
        view.reset();
        graphModel.reset();
        branches.reset();
        OpenRepositoryTest::TearDown();
    }

    std::unique_ptr<VLComparisonGraphView> view;
    VLBranchesListViewModelPtr branches;
    std::shared_ptr<VLComparisonGraphViewModel> graphModel;
};

}  // namespace

TEST_F(ComparisonGraphViewTest, ThePageLoadsTheLaneAndAClickSelectsACommit)
{
    makeRepositories();
    const QStringList made = commitMany(70);
    makeViewModel();
    ASSERT_TRUE(waitForCurrentTip(made.last()));
    branches = VLBranchesListViewModel::create(repository, viewModel->branches().values(),
                                               viewModel->currentBranchSignal(), nullptr);
    graphModel = std::make_shared<VLComparisonGraphViewModel>(viewModel->comparisonGraphInputs(), branches);
    view = std::make_unique<VLComparisonGraphView>();
    view->setViewModel(graphModel);
    view->resize(900, 100);
    view->show();

    EXPECT_EQ(view->webView()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(view->webView()->acceptDrops());
    ASSERT_NE(view->commitPopoverViewController(), nullptr);
    EXPECT_EQ(view->branchesPopoverViewController(), nullptr);

    // The lane starts without commits; the page asks, the model loads a page of 50, then the page asks
    // for more while the strip is not filled.
    const QString lane = viewModel->comparisonGraph().get()->currentBranch()->name();
    const auto shown = [this] {
        return evaluateOnPage(
                   view->page(),
                   QStringLiteral("window.ComparisonGraphStats ? ComparisonGraphStats().laneCommitCounts[0] || 0 : 0"))
            .toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return shown() >= 50; }, 60)) << shown();
    EXPECT_GE(viewModel->comparisonGraph().get()->currentBranch()->commits().size(), 50u);

    const QString target = made[made.size() - 3];
    const QVariantList centre =
        evaluateOnPage(
            view->page(),
            QStringLiteral("ComparisonGraphCommitCentre.apply(null, %1)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{lane, target}).toJson(QJsonDocument::Compact))))
            .toList();
    ASSERT_EQ(centre.size(), 2);
    QTest::mouseClick(view->webView()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
    ASSERT_TRUE(waitUntil([&] {
        const auto selection = graphModel->selection().get();
        return selection && selection->type() == VLComparisonGraphSelectionType::Commit
            && selection->commits()->front()->sha() == target;
    }));
    EXPECT_EQ(graphModel->selection().get()->branch()->name(), lane);
}
