/*
 * Puts the commit list's controller and outline on screen, feeds them lists of commits and checks
 * the rows, selection, scrolling, file reading and focus that result. The fixture's makeController
 * builds the view model first and the screen on top of it; show then sends a list through the
 * commits subject, from where it becomes tree nodes in the view model and rows in the item model.
 * Rows arrive with a delay, so the tests wait on conditions instead of reading straight away. File
 * reads hang on a test clock that moves when a test advances it. The last test builds a whole
 * history tab of its own and leaves the fixture's controller unmade.
 */
#include "CommitRowTestSupport.h"

#include "History/VLCommitCellView.h"
#include "History/VLComparisonGraphBranch.h"
#include "History/VLCommitListItemModel.h"
#include "History/VLCommitListViewController.h"
#include "History/VLCommitOutlineView.h"
#include "History/VLHistoryViewController.h"
#include "Views/VLPlaceholderView.h"

#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Commits = VLCommitListViewModel::Commits;
using Rows = VLCommitListViewModel::Rows;

// The number is written in hex and padded on the left with the letter a to the 40 characters of a
// SHA: 12 becomes 39 times a, then c. No repository holds such a commit, so it suits tests that
// look at rows and not at files.
VLComparisonGraphCommitPtr madeUpCommit(int number)
{
    const QString sha = QStringLiteral("%1").arg(number, 40, 16, QLatin1Char('a'));
    return VLComparisonGraphCommit::make(sha, {}, QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC),
                                         QStringLiteral("Commit %1").arg(number));
}

// The range is half open and the lowest number comes first, standing for the newest commit:
// madeUpCommits(10, 20) gives ten rows with Commit 10 on top. Lowering `from` therefore adds newer
// commits, raising `to` adds older ones.
Commits madeUpCommits(int from, int to)
{
    VLComparisonGraphCommits list;
    for (int i = from; i < to; ++i)
        list.push_back(madeUpCommit(i));
    return list;
}

// The model, controller and subject live in the fixture, so they outlast the locals of a test
// body. A test that hands them a delegate or a callback using its locals has to take it back
// before it ends.
class VLCommitListViewControllerTest : public CommitRowTest {
protected:
    // Replays the latest list to a late subscriber, so a list sent before something subscribes is
    // not lost.
    rx::ReplaySubject<Commits> commits{1};
    VLCommitListViewModelPtr list;
    std::shared_ptr<VLCommitListViewController> controller;
    // The clock the rows on screen wait on before reading their files.
    std::shared_ptr<rx::TestScheduler> rest = std::make_shared<rx::TestScheduler>();

    // `beforeTheOutline` runs between making the model and the screen: what it subscribes to the model
    // hears the model's changes before the outline does.
    void makeController(const VLCommitListViewModel::LoadCommand &loadRemaining = nullptr,
                        const std::function<void()> &beforeTheOutline = nullptr)
    {
        // The dates clock comes from the base fixture. With fileReads set to the test clock, the
        // wait before a read cannot run out by itself, however slow the machine is.
        VLCommitListSchedulers schedulers;
        schedulers.dates = dates;
        schedulers.fileReads = rest;
        list = VLCommitListViewModel::create(
            repo(), commits.signal(), rx::Signal<VLSharedComparisonGraphCommits>::never(), nullptr, nullptr, nullptr,
            QStringLiteral("No New Commits\nexist on this branch"), schedulers);
        // The command is set before the controller exists, so the screen never meets a model that
        // lacks it.
        list->setLoadRemainingCommitsCommand(loadRemaining);
        if (beforeTheOutline)
            beforeTheOutline();
        controller = std::make_shared<VLCommitListViewController>(list);
        // The fixed size keeps the screen to a few rows, which makes the longer lists in these
        // tests scroll.
        controller->view()->resize(360, 400);
        controller->view()->show();
        controller->viewWillAppear(false);
        controller->viewDidAppear(false);
    }

    // Commits without a value count as zero rows, like an empty list. The wait goes by row count
    // alone, so it cannot tell a new list from the shown one when both have the same length; the
    // callers change the length each time. A failed ASSERT here leaves this helper but not the
    // calling test.
    void show(const Commits &shown)
    {
        commits.sendNext(shown);
        const int count = shown ? int(shown->size()) : 0;
        ASSERT_TRUE(waitUntil([&] { return controller->itemModel()->rowCount() == count; }));
    }

    // A history of `count` commits made in one fast-import run, each changing two files (so every
    // row has files to read), as graph commits newest first.
    VLComparisonGraphCommits makeHistory(int count)
    {
        // One stream for a single git process: 300 commits made one at a time would start git
        // hundreds of times.
        QByteArray stream;
        for (int i = 0; i < count; ++i) {
            // The data command of fast-import takes a length in bytes, so the size is measured on
            // the finished message, line break included.
            const QByteArray message = "Commit " + QByteArray::number(i) + '\n';
            stream += "commit refs/heads/main\nmark :" + QByteArray::number(i + 1) + '\n';
            stream += "committer Test <test@example.com> " + QByteArray::number(1700000000 + i * 60) + " +0000\n";
            stream += "data " + QByteArray::number(message.size()) + '\n' + message;
            // Marks are one higher than the commit's number, so `from :i` names the commit before:
            // commit 3 has mark 4 and follows mark 3, which is commit 2. Commit 0 has no parent
            // and starts the branch.
            if (i > 0)
                stream += "from :" + QByteArray::number(i) + '\n';
            // The number is part of the content, for example "a.txt 3", so both files differ from
            // the parent's and count as changed in every commit.
            for (const char *name : {"a.txt", "b.txt"}) {
                const QByteArray content = QByteArray(name) + ' ' + QByteArray::number(i) + '\n';
                stream += "M 100644 inline " + QByteArray(name) + "\ndata " + QByteArray::number(content.size()) + '\n'
                    + content + '\n';
            }
        }
        fixture.gitWithInput({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        // rev-list puts the newest first, so with 300 commits the front is Commit 299 and the back
        // is Commit 0.
        const QStringList shas = fixture.git({QStringLiteral("rev-list"), QStringLiteral("main")})
                                     .text()
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        VLComparisonGraphCommits history;
        for (const QString &sha : shas)
            history.push_back(graphCommitOf(repo(), sha));
        return history;
    }

    // The commits whose rows started reading their files.
    int rowsReadingFiles() const
    {
        // Counts reads that were started, whether or not the files have come. Tests that need the
        // files themselves wait on countOfDiffs.
        int reading = 0;
        for (const VLTreeNodePtr &node : list->treeNodes().get())
            reading += node->hasStartedLoadingChildren() ? 1 : 0;
        return reading;
    }

    // Reads the highlight from the outline's own selection model and not from the view model, so a
    // test can notice when the two disagree. Gives an empty string when no row is selected.
    QString selectedSummary() const
    {
        const QModelIndexList rows = controller->outlineView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data().toString();
    }
};

TEST_F(VLCommitListViewControllerTest, GrowthInsertsRowsAndOtherChangesReloadToTheFirstRow)
{
    makeController();
    // Watches the item model through all the changes below and aborts the run if its signals and
    // its row counts contradict each other.
    QAbstractItemModelTester tester(controller->itemModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(controller->showsOutline()) << "the placeholder shows without commits";

    show(madeUpCommits(10, 20));
    EXPECT_TRUE(controller->showsOutline());
    EXPECT_EQ(selectedSummary(), QStringLiteral("Commit 10")) << "a reload selects the first row";

    // Connected after the first list is shown, so the reload that brought it is not counted.
    int resets = 0;
    QList<std::pair<int, int>> inserted;
    QObject::connect(controller->itemModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(controller->itemModel(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &parent, int first, int last) {
                         // Rows inserted under a commit are file rows; a valid parent keeps them
                         // out of the count.
                         if (!parent.isValid())
                             inserted << std::pair(first, last);
                     });

    // The user picks a row; older commits come below, newer ones on top.
    int userSelections = 0;
    const rx::Disposable counting =
        list->userSelectedTreeNodes().subscribeNext([&](const VLTreeNodePtr &) { ++userSelections; });
    const QModelIndex third = controller->itemModel()->index(2, 0);
    controller->outlineView()->selectionModel()->setCurrentIndex(third, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(userSelections, 1);
    // From 10 rows to 30: the first ten stay and rows 10 to 29 are new. The next list has 32, with
    // two new commits at rows 0 and 1, which pushes the selected Commit 12 from row 2 to row 4.
    show(madeUpCommits(10, 40));
    show(madeUpCommits(8, 40));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{10, 29}, {0, 1}}));
    EXPECT_EQ(selectedSummary(), QStringLiteral("Commit 12")) << "the selection stays with its commit";

    // A list that lost its newest commit reloads and selects the first row; an empty one clears.
    show(madeUpCommits(9, 40));
    // The list went from 32 rows to 31 and no longer starts with Commit 8, so it is not the old
    // list with something added at an end, and the rows are reset.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(selectedSummary(), QStringLiteral("Commit 9"));
    EXPECT_EQ(userSelections, 1) << "the row a reload selects is not the user's (it does not go to the graph)";
    // The callback writes to a local of this test while the model lives on in the fixture, so it
    // is cut off before the test returns.
    counting.dispose();
    show(VLComparisonGraphCommits());
    EXPECT_TRUE(waitUntil([&] { return list->selectedTreeNode().get() == nullptr; }));
    EXPECT_FALSE(controller->showsOutline());
}

// The history tab selects the graph's commit as soon as the new rows exist, which can be before they
// reach the outline: the outline then kept its old row highlighted while the list showed the new
// commit's changes.
TEST_F(VLCommitListViewControllerTest, ARowSelectedBeforeItReachedTheOutlineIsHighlightedThere)
{
    // Stays false for the first list, so that Commit 10 is selected by the reload and there is an
    // old highlight to move away from.
    bool selectNewest = false;
    rx::Disposable selecting;
    // Subscribing between model and screen makes this callback run first: it selects a node for
    // which the outline has no row yet.
    makeController(nullptr, [&] {
        selecting = list->treeNodes().changes().subscribeNext([&](const VLCommitListViewModel::Nodes &nodes) {
            if (selectNewest && !nodes.isEmpty())
                list->setSelectedTreeNode(nodes.first());
        });
    });
    show(madeUpCommits(10, 20));
    ASSERT_EQ(selectedSummary(), QStringLiteral("Commit 10"));

    selectNewest = true;
    show(madeUpCommits(5, 20));
    EXPECT_EQ(selectedSummary(), QStringLiteral("Commit 5"));
    // The outline's highlight and the model's selection are compared separately, since the point
    // is that they name the same commit.
    EXPECT_EQ(list->selectedTreeNode().get(), list->treeNodes().get().first());
    selecting.dispose();
}

TEST_F(VLCommitListViewControllerTest, ACommitsFilesBecomeItsChildRowsAndCopyNeedsASelection)
{
    // The second commit is the newer one and goes to row 0 below; it changes two files, the older
    // commit one.
    const QString one = fixture.commit("One file", {{"a.txt", "a\n"}});
    const QString two = fixture.commit("Two files", {{"a.txt", "b\n"}, {"b.txt", "b\n"}});
    makeController();
    QAbstractItemModelTester tester(controller->itemModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAction *copy = controller->outlineView()->findChild<QAction *>(QStringLiteral("copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";
    EXPECT_FALSE(controller->validateAction(QStringLiteral("copy"), copy));
    EXPECT_FALSE(controller->validateAction(QStringLiteral("copySHA"), copy));

    show(VLComparisonGraphCommits{graphCommitOf(repo(), two), graphCommitOf(repo(), one)});
    VLCommitListItemModel *items = controller->itemModel();
    // The rows on screen read their files once scrolling rests: the commit of two gets two child
    // rows, the other none.
    rest->advanceBy(VLCommitListViewModel::fileReadDelay);
    ASSERT_TRUE(waitUntil([&] { return items->rowCount(items->index(0, 0)) == 2; }));
    // The pending reads have to finish before the next check. Without this, the commit of one file
    // could show no child rows just because its read was still under way.
    drainOperations(repo());
    QCoreApplication::processEvents();
    EXPECT_EQ(items->rowCount(items->index(1, 0)), 0);
    EXPECT_EQ(items->index(1, 0, items->index(0, 0)).data().toString(), QStringLiteral("b.txt"));
    EXPECT_TRUE(waitUntil([&] { return copy->isEnabled(); })) << "the first row is selected after the reload";
    EXPECT_TRUE(controller->validateAction(QStringLiteral("copy"), copy));

    // The disclosure button expands the row, and the row model follows.
    const auto row = list->treeNodes().get().first()->representedObjectAs<VLCommitViewModel>();
    // The layout gives a disclosure button to a commit of two files and none to a commit of one,
    // so the count must be in before the button's place is asked for.
    ASSERT_TRUE(waitUntil([&] { return row->countOfDiffs().get() == 2; }));
    const QRect cell = controller->outlineView()->visualRect(items->index(0, 0));
    const QRect button = controller->cellView()->layoutForRow(cell, *row).disclosureButton;
    ASSERT_FALSE(button.isEmpty());
    // Item views take their mouse events on the viewport, and visualRect is in viewport
    // coordinates, so the button's centre can be used as it is.
    QTest::mouseClick(controller->outlineView()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(controller->outlineView()->isExpanded(items->index(0, 0)));
    EXPECT_TRUE(row->isDisclosed());
    const auto single = list->treeNodes().get()[1]->representedObjectAs<VLCommitViewModel>();
    EXPECT_TRUE(controller->cellView()->layoutForRow(cell, *single).disclosureButton.isNull()) << "one file: no button";
    // The file rows stand lower than the commit rows, between the commit and the next one; collapsed
    // again, the next commit follows its commit.
    VLCommitOutlineView *outline = controller->outlineView();
    QCoreApplication::processEvents();
    const QRect file = outline->visualRect(items->index(0, 0, items->index(0, 0)));
    EXPECT_EQ(file.height(), VLCommitCellView::fileRowHeight);
    // QRect::bottom() is the last pixel row inside the rectangle, hence the 1: a cell with top 0
    // and height 50 has bottom 49, and the next row starts at 50.
    EXPECT_EQ(file.top(), cell.bottom() + 1);
    // Both file rows lie in between, so the second commit starts two file row heights further down
    // than when collapsed.
    EXPECT_EQ(outline->visualRect(items->index(1, 0)).top(), cell.bottom() + 1 + 2 * VLCommitCellView::fileRowHeight);
    outline->collapse(items->index(0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(outline->visualRect(items->index(1, 0)), cell.translated(0, cell.height()));
}

TEST_F(VLCommitListViewControllerTest, RowsScrolledPastReadNoFilesAndRowsThatStayReadTheirs)
{
    const VLComparisonGraphCommits history = makeHistory(300);
    makeController();
    show(history);
    VLCommitOutlineView *outline = controller->outlineView();
    QScrollBar *bar = outline->verticalScrollBar();
    // Without something to scroll, the loop below would set the bar once and the test would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);

    // A fling through the whole list, a screen a step, each step shown before the next.
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    // The steps need not land on the end: with a maximum of 1000 and a page of 300 the loop stops
    // at 900. This covers the remainder.
    bar->setValue(bar->maximum());
    // max() is the end past the last row, so 300 means that row 299 is on screen.
    ASSERT_TRUE(waitUntil([&] { return list->visibleRange().get().max() == 300; }));
    EXPECT_EQ(rowsReadingFiles(), 0) << "rows that scrolled past read nothing";

    // Scrolling rests: the rows on screen read their files, and only they.
    rest->advanceBy(VLCommitListViewModel::fileReadDelay);
    // Read after the clock has moved. The number of started rows equals the length of this range
    // and, in the loop, each row in it has started, so together they show that no row outside it
    // did.
    const VLRange shown = list->visibleRange().get();
    ASSERT_TRUE(waitUntil([&] { return rowsReadingFiles() == shown.length; })) << rowsReadingFiles();
    for (qsizetype i = shown.location; i < shown.max(); ++i)
        EXPECT_TRUE(list->treeNodes().get()[i]->hasStartedLoadingChildren()) << i;
    const auto last = list->treeNodes().get().last()->representedObjectAs<VLCommitViewModel>();
    EXPECT_TRUE(waitUntil([&] { return last->countOfDiffs().get() == 2; })) << "the files arrived";
}

TEST_F(VLCommitListViewControllerTest, EndAndTheScrollBarDraggedToTheBottomReachTheLastCommitOfTheHistory)
{
    const VLComparisonGraphCommits history = makeHistory(300);
    const VLComparisonGraphCommits firstPage(history.begin(), history.begin() + 50);
    int loads = 0;
    // The rest in one request, as the open repository loads it: the lane grows to the whole history.
    auto loadRemaining = std::make_shared<rx::Command<rx::Unit, VLComparisonGraphCommits>>([&](const rx::Unit &) {
        // The whole history goes out through the subject before the command answers with the 250
        // commits that were missing, so the list can already be complete when the command's result
        // arrives.
        ++loads;
        commits.sendNext(history);
        return rx::Signal<VLComparisonGraphCommits>::just(
            VLComparisonGraphCommits(history.begin() + 50, history.end()));
    });
    makeController(loadRemaining);
    show(firstPage);
    VLCommitOutlineView *outline = controller->outlineView();
    outline->setFocus();
    // At this point 50 rows exist, so End cannot reach the oldest commit until the load has
    // brought the other 250.
    QTest::keyClick(outline, Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return controller->itemModel()->rowCount() == 300; }));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(waitUntil([&] { return outline->currentIndex().row() == 299; })) << outline->currentIndex().row();
    EXPECT_EQ(selectedSummary(), QStringLiteral("Commit 0")) << "the oldest commit is selected";
    EXPECT_EQ(VLCommitListViewModel::commitRowOfNode(list->selectedTreeNode().get())->commit()->sha(),
              history.back()->sha());
    EXPECT_TRUE(waitUntil([&] { return list->visibleRange().get().max() == 300; })) << "and on screen";

    // The scroll bar dragged to its bottom goes as far, without moving the selection.
    commits.sendNext(Commits());
    // The list is emptied first so that the first page comes back as a fresh list of 50 rows and
    // the drag has something to load again.
    ASSERT_TRUE(waitUntil([&] { return controller->itemModel()->rowCount() == 0; }));
    show(firstPage);
    const QModelIndex selectedBefore = outline->currentIndex();
    QScrollBar *bar = outline->verticalScrollBar();
    // Pressing, moving and releasing the slider sends the signals of a real drag; setValue would
    // report a changed value and nothing more.
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    bar->setSliderDown(false);
    ASSERT_TRUE(waitUntil([&] { return controller->itemModel()->rowCount() == 300; }));
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(waitUntil([&] { return list->visibleRange().get().max() == 300; })) << "the last commit shows";
    // The new rows come below the first page, so the current row keeps its place and its index can
    // be compared directly.
    EXPECT_EQ(outline->currentIndex(), selectedBefore);
}

// Asks the history list's cells how high a row is, and counts the rows asked about.
class MeasureCountingDelegate : public QStyledItemDelegate {
public:
    // The wrapped delegate is borrowed, not owned, and has to outlive this one.
    explicit MeasureCountingDelegate(QAbstractItemDelegate *cells) : cells(cells) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts calls and not different rows: a row measured twice adds two. The counter is
        // mutable because sizeHint is const.
        ++measured;
        return cells->sizeHint(option, index);
    }
    // Painting is passed on too, since this delegate takes the place of the real cells while it is
    // set.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        cells->paint(painter, option, index);
    }
    mutable int measured = 0;

private:
    QAbstractItemDelegate *const cells;
};

TEST_F(VLCommitListViewControllerTest, GoingToTheEndOfALongHistoryMeasuresOnlyTheRowsItShows)
{
    const int length = 20000;
    const Commits history = madeUpCommits(0, length);
    auto loadRemaining = std::make_shared<rx::Command<rx::Unit, VLComparisonGraphCommits>>([&](const rx::Unit &) {
        commits.sendNext(history);
        // The answer itself is empty; the 20000 commits reach the list through the subject.
        return rx::Signal<VLComparisonGraphCommits>::just({});
    });
    makeController(loadRemaining);
    show(madeUpCommits(0, 50));
    VLCommitOutlineView *outline = controller->outlineView();
    MeasureCountingDelegate counting(controller->cellView());
    // The view does not take ownership of a delegate, so one on the stack will do. It is set after
    // the first page has come, just before the jump whose measuring matters.
    outline->setItemDelegate(&counting);
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return controller->itemModel()->rowCount() == length; }));
    EXPECT_TRUE(waitUntil([&] { return list->visibleRange().get().max() == length; }));
    EXPECT_EQ(outline->currentIndex().row(), length - 1);
    // A few screens of rows at most, not every row between the first page and the end.
    EXPECT_LT(counting.measured, 200);
    // The outline lives in the fixture and outlasts the local delegate, so it gets its own cells
    // back before that one is destroyed.
    outline->setItemDelegate(controller->cellView());
}

TEST_F(VLCommitListViewControllerTest, TheHistoryTabHandsFocusAndAppearanceToTheList)
{
    const QString sha = fixture.commit("First", {{"a.txt", "a\n"}});
    rx::ReplaySubject<VLComparisonGraphSelectionPtr> selections(1);
    const auto lane =
        VLComparisonGraphBranch::make(QStringLiteral("main"), QStringLiteral("main"), *VLGitOID::fromSHA(sha),
                                      std::nullopt, {graphCommitOf(repo(), sha)});
    // Sent before the view model exists; the replay subject keeps it for the model's subscription.
    selections.sendNext(VLComparisonGraphSelection::withBranch(lane, nullptr));
    auto load = std::make_shared<rx::Command<rx::Unit, VLComparisonGraphCommits>>(
        [](const rx::Unit &) { return rx::Signal<VLComparisonGraphCommits>::empty(); });
    auto select =
        std::make_shared<rx::Command<QString, rx::Unit>>([](const QString &) { return rx::Signal<rx::Unit>::empty(); });
    const auto history =
        VLHistoryViewModel::create(repo(), selections.signal(), rx::Signal<VLSharedComparisonGraphCommits>::never(),
                                   load, select, nullptr, nullptr);
    VLHistoryViewController tab(history);
    tab.view()->resize(300, 300);
    tab.view()->show();
    // Focus is tested further down, and the window has to be on screen for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.view()));
    tab.viewWillAppear(false);
    tab.viewDidAppear(false);
    EXPECT_TRUE(history->commitListViewModel()->isActive());
    ASSERT_TRUE(waitUntil([&] { return tab.commitListViewController()->showsOutline(); }));
    tab.focusCommitList();
    VLCommitOutlineView *outline = tab.commitListViewController()->outlineView();
    // Asks the window which widget holds its focus. hasFocus() would also need the window to be
    // the active one, which a test run cannot count on.
    EXPECT_TRUE(waitUntil([&] { return outline->window()->focusWidget() == outline; }));
    tab.viewWillDisappear(false);
    tab.viewDidDisappear(false);
    // Disappearing has to undo what appearing did: the list was active above and must be inactive
    // once the tab is gone.
    EXPECT_FALSE(history->commitListViewModel()->isActive());
}

}  // namespace
