/*
 * Key presses and mouse clicks drive a branch chooser popover here, and the tests check its rows,
 * its focus, the branch it sends and the completion of its signal. The fixture makes one model and
 * one controller, shows the popover beside an anchor window and keeps what the subscription
 * delivers in shared pointers that the tests read. Branches enter through publishBranches(), or
 * straight through branchLists and currentBranch. Rows can arrive later than the call that causes
 * them, so most checks on rows first wait for a row count or a selection. Row numbers count the
 * section headers too.
 */
#include "BranchesTestSupport.h"

#include "Branches/VLBranchPopoverCellView.h"
#include "Branches/VLBranchSearchField.h"
#include "Branches/VLBranchesListTableView.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Branches/VLLoadingCellView.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLPopover.h"
#include "Views/VLRowView.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A chooser over the test repository's list model, shown in its own popover anchored to a window.
class BranchChooserTest : public BranchListTest {
protected:
    BranchChooserTest()
    {
        anchor.resize(400, 300);
        anchor.move(100, 100);
        anchor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    }
    ~BranchChooserTest() override
    {
        // The controller works on the model and its popover is anchored to the window, so it goes
        // before both. It is still null if a test never showed a chooser, and deleting null does
        // nothing.
        delete controller;
        model.reset();
    }

    // Shows the chooser; records what it sends and whether it completed.
    void showChooser(bool includeCurrentBranch = true)
    {
        model = makeModel(false);
        controller = new VLBranchesPopoverViewController(model);
        showAgain(includeCurrentBranch);
    }
    // Shows the chooser made before once more.
    void showAgain(bool includeCurrentBranch = true)
    {
        // Each showing gets a new list and a new flag, so a completion left from an earlier
        // showing cannot satisfy a later wait. The callbacks hold their own shared copies, which
        // stay valid after these members are replaced.
        choices = std::make_shared<std::vector<VLBranchPtr>>();
        completed = std::make_shared<bool>(false);
        auto chosen = choices;
        auto done = completed;
        subscription =
            controller->chooseBranchRelativeToRect(QRect(10, 10, 80, 20), &anchor, Qt::BottomEdge, includeCurrentBranch)
                .subscribe([chosen](const VLBranchPtr &branch) { chosen->push_back(branch); }, {},
                           [done] { *done = true; });
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        ASSERT_TRUE(controller->popover() && controller->popover()->isShown());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->popover()->window()));
    }
    VLBranchesListTableView *table() { return controller->tableView(); }
    VLBranchSearchField *field() { return controller->filterField(); }
    bool waitForSelection(int row)
    {
        return waitUntil([&] { return table()->selectedRow() == row; });
    }
    bool waitForRowCount(int count)
    {
        return waitUntil([&] { return table()->numberOfRows() == count; });
    }
    void key(QWidget *target, Qt::Key which) { QTest::keyClick(target, which); }

    QWidget anchor;
    VLBranchesListViewModelPtr model;
    VLBranchesPopoverViewController *controller = nullptr;
    std::shared_ptr<std::vector<VLBranchPtr>> choices;
    std::shared_ptr<bool> completed;
    rx::Disposable subscription;
};

TEST_F(BranchChooserTest, RowsHeadersAndHeights)
{
    makeBranches({"one", "two"});
    // An empty list goes out first, so the five rows awaited below can only come from the list
    // sent after the chooser is open.
    branchLists.sendNext({});
    showChooser();
    // The default section (main) and two others: header, row, header, row, row... with origin/main.
    currentBranch.set(branchNamed(QStringLiteral("refs/heads/main")));
    branchLists.sendNext(
        {*branchNamed("refs/heads/main"), *branchNamed("refs/heads/one"), *branchNamed("refs/heads/two")});
    // Three local branches under two headers give five rows: header, main, header, one, two.
    ASSERT_TRUE(waitForRowCount(5));
    struct Row {
        bool header;
        bool selectable;
        double height;
    };
    const Row rows[] = {{true, false, 25}, {false, true, 30}, {true, false, 25}, {false, true, 30}, {false, true, 30}};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table()->isGroupRowAtIndex(row), rows[row].header);
        EXPECT_EQ(table()->isBranchRow(row), rows[row].selectable);
        EXPECT_EQ(table()->rectOfRow(row).height(), rows[row].height);
    }
    // Row 3 is the first branch under the second header. Row 5 is one past the last row, and it
    // gives no path instead of the nearest one.
    EXPECT_EQ(table()->indexPathForRow(3), std::make_optional(std::make_pair(2, 1)));
    EXPECT_EQ(table()->indexPathForRow(5), std::nullopt);
    // The heights add up to 140, so there is no gap or margin between the rows.
    EXPECT_EQ(table()->contentHeight(), 25 + 30 + 25 + 30 + 30);
    EXPECT_EQ(qobject_cast<QLabel *>(table()->viewAtRow(2))->text(), QStringLiteral("Other Branches"));
    // Stepping passes over headers: above row 1 there is only the header at 0, and below it row 2
    // is skipped for row 3. At either end the answer is notFound, with no wrapping round.
    EXPECT_EQ(table()->previousRowFromRow(1), VLBranchesListTableView::notFound);
    EXPECT_EQ(table()->nextRowFromRow(1), 3);
    EXPECT_EQ(table()->nextRowFromRow(4), VLBranchesListTableView::notFound);
}

TEST_F(BranchChooserTest, TheLoadingRowSpinsAtTheScrollViewsHeight)
{
    showChooser();
    // No branch list is sent in this test, so the single row is the placeholder, and it is there
    // without waiting.
    ASSERT_EQ(table()->numberOfRows(), 1);
    EXPECT_EQ(table()->identifierForRow(0), VLBranchesListTableView::loadingCellIdentifier);
    EXPECT_EQ(table()->rectOfRow(0).height(), 30);
    auto *cell = qobject_cast<VLLoadingCellView *>(table()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isAnimating());
    EXPECT_FALSE(table()->isBranchRow(0));
}

TEST_F(BranchChooserTest, KeysInTheFilterFieldAndTheTable)
{
    makeBranches({"bar-fo", "foo", "Fob"});
    publishBranches();
    showChooser();
    ASSERT_TRUE(waitForRowCount(2 + 1 + 4));  // main; Fob, bar-fo, foo, origin's main
    ASSERT_TRUE(field()->hasFocus());

    // Typing filters on every keystroke, selects the best match and leaves the focus in the field.
    QTest::keyClicks(field(), QStringLiteral("fo"));
    EXPECT_EQ(model->filterText().get(), QStringLiteral("fo"));
    // The section of main drops out under the filter, so the four rows left are a header at 0 and
    // the matches at 1 to 3. The best match, foo, is the last of them, not the first.
    EXPECT_TRUE(waitForSelection(3)) << "foo: header, Fob, bar-fo, foo";
    EXPECT_TRUE(field()->hasFocus());

    struct Step {
        const char *name;
        Qt::Key key;
        int selectedRow;
        bool fieldHasFocus;
    };
    const Step steps[] = {
        {"Up moves to the branch above", Qt::Key_Up, 2, true},
        {"Up again", Qt::Key_Up, 1, true},
        {"Up on the first branch keeps the focus in the field", Qt::Key_Up, 1, true},
        {"Down moves down", Qt::Key_Down, 2, true},
        {"Down to the last branch", Qt::Key_Down, 3, true},
        {"Down on the last branch does nothing", Qt::Key_Down, 3, true},
    };
    // Each step starts from the row the one before left selected: 3, then 2, 1, 1, 2, 3, 3. The
    // keys go to the field while the selection moves in the table, and nothing waits, so the move
    // must happen within the key event.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        key(field(), step.key);
        EXPECT_EQ(table()->selectedRow(), step.selectedRow);
        EXPECT_EQ(field()->hasFocus(), step.fieldHasFocus);
    }

    // In the table, Up on the topmost branch hands the focus back to the field.
    table()->setFocus();
    // Row 1 is the topmost branch, as row 0 is a header. Up sent to the field from here changed
    // nothing; sent to the table it moves the focus.
    table()->selectAndScrollToRow(1);
    key(table(), Qt::Key_Up);
    EXPECT_TRUE(waitUntil([&] { return field()->hasFocus(); }));

    // Return chooses the selected row and closes the popover.
    key(field(), Qt::Key_Down);
    // The selection was still on row 1, so one Down reaches row 2, which is bar-fo.
    ASSERT_EQ(table()->selectedRow(), 2);
    key(field(), Qt::Key_Return);
    ASSERT_EQ(choices->size(), 1u);
    EXPECT_EQ(choices->front()->shortName(), QStringLiteral("bar-fo"));
    // A null remote name marks a local branch.
    EXPECT_TRUE(choices->front()->remoteName().isNull());
    EXPECT_TRUE(waitUntil([&] { return *completed; }));
    EXPECT_FALSE(model->isActive());
}

TEST_F(BranchChooserTest, ReturnOnAPlaceholderChoosesNothing)
{
    publishBranches();
    showChooser();
    QTest::keyClicks(field(), QStringLiteral("nothing-like-this"));
    // The old rows must be gone before the keys below, or Return could still choose a branch from
    // the unfiltered list.
    ASSERT_TRUE(
        waitUntil([&] { return table()->identifierForRow(0) == VLBranchesListTableView::noMatchesCellIdentifier; }));
    key(field(), Qt::Key_Down);
    key(field(), Qt::Key_Return);
    EXPECT_TRUE(choices->empty());
    EXPECT_FALSE(*completed);
    EXPECT_TRUE(controller->popover()->isShown());
}

TEST_F(BranchChooserTest, EscapeClosesWithoutAChoice)
{
    publishBranches();
    showChooser();
    ASSERT_TRUE(model->isActive());
    key(field(), Qt::Key_Escape);
    // Escape completes the signal without a value, so a caller tells a cancel from a choice by the
    // absence of a branch.
    EXPECT_TRUE(waitUntil([&] { return *completed; }));
    EXPECT_TRUE(choices->empty());
    EXPECT_FALSE(model->isActive());
    // The filter and the model stay for the next showing.
    EXPECT_NE(model->viewModelsBySection().get().size(), 0);
}

TEST_F(BranchChooserTest, AChooserShownAgainShowsItsRowsAgain)
{
    publishBranches();
    for (const char *round : {"first", "again after Escape", "again after a choice"}) {
        SCOPED_TRACE(round);
        // The controller is null only in the first round; later rounds must reuse it, since
        // showing the same one again is what is tested.
        if (controller)
            showAgain();
        else
            showChooser();
        ASSERT_TRUE(waitUntil([&] { return table()->numberOfRows() > 1; }));
        QWidget *window = controller->popover()->window();
        EXPECT_TRUE(controller->view()->isVisible());
        // A visible view is not enough: the window must also be taller than the field and one row
        // together, which a collapsed popover would not be.
        EXPECT_GT(window->height(), field()->height() + table()->rectOfRow(1).height())
            << "the rows are inside the popover";
        if (QLatin1String(round) == QLatin1String("first")) {
            key(field(), Qt::Key_Escape);
        } else {
            // Down goes to the field and Return to the table, so the choice is made from the table
            // here.
            key(field(), Qt::Key_Down);
            key(table(), Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return *completed; }));
    }
}

TEST_F(BranchChooserTest, ARemoteBranchIsChosenWithItsRemote)
{
    publishBranches();
    showChooser(false);  // without the checked-out main: only origin/main is left
    ASSERT_TRUE(waitUntil([&] { return table()->numberOfRows() == 2 && table()->isBranchRow(1); }));
    table()->selectAndScrollToRow(1);
    const QRect frame = table()->rectOfRow(1);
    // The click position is relative to the table, the same coordinates that rectOfRow gives. One
    // click is enough to choose.
    QTest::mouseClick(table(), Qt::LeftButton, {}, frame.center());
    ASSERT_EQ(choices->size(), 1u);
    EXPECT_EQ(choices->front()->shortName(), QStringLiteral("main"));
    // Local and remote main share a short name, so only the remote name shows which one was sent.
    EXPECT_EQ(choices->front()->remoteName(), QStringLiteral("origin"));
}

TEST_F(BranchChooserTest, TheCheckedOutRowShowsACheckMarkInPlaceOfTheDate)
{
    makeBranches({"other"});
    publishBranches();
    showChooser();
    ASSERT_TRUE(waitForRowCount(2 + 1 + 2));
    auto *current = qobject_cast<VLBranchPopoverCellView *>(table()->viewAtRow(1));
    auto *other = qobject_cast<VLBranchPopoverCellView *>(table()->viewAtRow(3));
    ASSERT_TRUE(current && other);
    // The date text may come after the row itself, so both cells are awaited before the checks
    // below.
    EXPECT_TRUE(
        waitUntil([&] { return current->checkmarkImageView()->isVisible() && !other->dateField()->text().isEmpty(); }));
    // isHidden() is true only when the widget itself is hidden, while isVisible() is also false
    // when a parent is. The cell itself must have hidden its date.
    EXPECT_TRUE(current->dateField()->isHidden());
    EXPECT_TRUE(other->checkmarkImageView()->isHidden());
    EXPECT_TRUE(other->dateField()->isVisible());

    const QColor unselected = vl_branchPopoverDefaultDateTextColor();
    const QColor selected = vl_branchPopoverSelectedDateTextColor();
    EXPECT_EQ(other->dateField()->palette().color(QPalette::WindowText), unselected);
    table()->selectAndScrollToRow(3);
    EXPECT_EQ(other->dateField()->palette().color(QPalette::WindowText), selected);
    EXPECT_TRUE(table()->rowViewAtRow(3, false)->isSelected());
}

}  // namespace
