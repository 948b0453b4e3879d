/*
 * Drives a real, shown outline view with keys, clicks, scrolling and model changes, and checks its
 * geometry against sums of two fixed row heights. Most tests build commits and files through the
 * fixture's fill(), which also attaches the delegate and shows the window, so it has to run before
 * anything is measured or clicked. The million-row test bypasses fill() and attaches a flat
 * counting model instead. Counters in the delegate and in that model turn the cost of layout into
 * numbers a test can bound.
 */
#include "History/VLCommitOutlineAccessible.h"
#include "History/VLCommitOutlineView.h"

#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The two differ so that a row given the wrong height shifts those below it by 24 pixels and fails
// the position checks.
constexpr int rowHeight = 56;
constexpr int childHeight = 32;

// Rows of the history list's two heights: commits, and the files below them.
class TwoHeights : public QStyledItemDelegate {
public:
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        ++measured;
        return QSize(100, index.parent().isValid() ? childHeight : rowHeight);
    }
    // Mutable because sizeHint() is const; it counts from construction, so a bound on it covers
    // the first layout and painting too.
    mutable int measured = 0;
};

// A flat list of as many rows as it is told, counting the indexes asked of it.
class CountingRows : public QAbstractItemModel {
public:
    // Needs a count of at least 1, since the last row announced is rows + count - 1. The total
    // changes between begin and end, as the model contract demands: from 50 rows, growing by 10
    // announces 50 to 59.
    void grow(int count)
    {
        beginInsertRows({}, rows, rows + count - 1);
        rows += count;
        endInsertRows();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        ++asked;
        return !parent.isValid() && row >= 0 && row < rows && column == 0 ? createIndex(row, 0) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    int rows = 0;
    mutable int asked = 0;
};

class VLCommitOutlineViewTest : public ::testing::Test {
protected:
    // The model and delegate are declared before the outline, so they are destroyed after the view
    // that points at them.
    QStandardItemModel model;
    TwoHeights cells;
    VLCommitOutlineView outline;

    // Commits "0" … "n-1"; the commits named in `files` get that many file rows.
    void fill(int count, const std::map<int, int> &files)
    {
        for (int row = 0; row < count; ++row) {
            auto *commit = new QStandardItem(QString::number(row));
            const auto found = files.find(row);
            for (int file = 0; found != files.end() && file < found->second; ++file)
                commit->appendRow(new QStandardItem(QStringLiteral("%1/%2").arg(row).arg(file)));
            model.appendRow(commit);
        }
        outline.setItemDelegate(&cells);
        outline.setModel(&model);
        outline.resize(300, 400);
        outline.show();
        // Waits until the window is really on screen, so that the viewport has its final size
        // before scroll ranges and hits are checked. A failed assertion here leaves fill() but not
        // the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    }
    QModelIndex commit(int row) { return model.index(row, 0); }
    QModelIndex file(int row, int number) { return model.index(number, 0, commit(row)); }
    QModelIndex current() { return outline.currentIndex(); }
    // Turns a viewport position into one that does not depend on scrolling: a first row scrolled
    // up by 28 has its top at -28, and adding 28 gives 0 again. Meaningful just for a shown row,
    // as a hidden one has no valid rectangle.
    int contentTop(const QModelIndex &index)
    {
        return outline.visualRect(index).top() + outline.verticalScrollBar()->value();
    }
};

TEST_F(VLCommitOutlineViewTest, PlacesEveryShownRowBelowTheOneBeforeAndFindsItThere)
{
    fill(1000, {{3, 2}, {500, 5}, {998, 4}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Expanded out of row order on purpose of the check: 500, then 3 above it, then 998 below, so
    // offsets must come out right whatever the order of expansion.
    outline.expand(commit(500));
    outline.expand(commit(3));
    outline.expand(commit(998));
    outline.expand(commit(7));  // no files: nothing below it
    // 2 + 5 + 4 files are open, so 1000 * 56 + 11 * 32 = 56352.
    EXPECT_EQ(outline.contentHeight(), 1000 * rowHeight + 11 * childHeight);
    EXPECT_EQ(outline.verticalScrollBar()->maximum(), outline.contentHeight() - outline.viewport()->height());

    // Down the whole outline: each row starts where the one before ended, has its own height, and
    // is the row found at its top and bottom edge once scrolled to.
    int expectedTop = 0;
    int shown = 0;
    for (QModelIndex index = commit(0); index.isValid(); index = outline.indexBelow(index), ++shown) {
        const bool isFile = index.parent().isValid();
        ASSERT_EQ(contentTop(index), expectedTop) << index.data().toString().toStdString();
        const QRect rect = outline.visualRect(index);
        ASSERT_EQ(rect.height(), isFile ? childHeight : rowHeight);
        // Scrolling is limited to the files, a sample of commits (0, 97, … 970) and the last four,
        // which covers both ends and the surroundings of the expanded rows.
        if (isFile || index.row() % 97 == 0 || index.row() > 995) {
            outline.scrollTo(index);
            const QRect onScreen = outline.visualRect(index);
            ASSERT_EQ(outline.indexAt(onScreen.topLeft()), index);
            // QRect's bottom is top + height - 1, the last pixel inside the row, so this hit must
            // not fall into the next one.
            ASSERT_EQ(outline.indexAt(onScreen.bottomRight()), index);
        }
        expectedTop += rect.height();
    }
    EXPECT_EQ(shown, 1011);
    EXPECT_EQ(expectedTop, outline.contentHeight());
    EXPECT_FALSE(outline.visualRect(file(4, 0)).isValid()) << "row 4 has no files";

    // Collapsed, the files are gone and the rows below move up; the other expanded rows stay.
    outline.collapse(commit(3));
    EXPECT_FALSE(outline.visualRect(file(3, 0)).isValid());
    EXPECT_EQ(contentTop(commit(4)), 4 * rowHeight);
    // Commits 0 to 500 lie above this file, and the files of commit 3 no longer count: 501 * 56 =
    // 28056.
    EXPECT_EQ(contentTop(file(500, 0)), 501 * rowHeight);
    EXPECT_LT(cells.measured, 20) << "heights are asked once, not row by row";
}

TEST_F(VLCommitOutlineViewTest, ExpandedRowsFollowTheirRowsWhenRowsArriveAboveAndGoWithAReset)
{
    fill(10, {{2, 3}});
    outline.expand(commit(2));
    // Shifts the commits down by one, so the expanded commit 2 becomes commit 3. Indexes are
    // fetched again after this, because a plain QModelIndex does not follow its row.
    model.insertRow(0, new QStandardItem(QStringLiteral("new")));
    EXPECT_TRUE(outline.isExpanded(commit(3)));
    EXPECT_FALSE(outline.isExpanded(commit(2)));
    EXPECT_EQ(contentTop(file(3, 0)), 4 * rowHeight);
    EXPECT_EQ(outline.contentHeight(), 11 * rowHeight + 3 * childHeight);

    model.removeRow(3);
    EXPECT_EQ(outline.contentHeight(), 10 * rowHeight) << "the expanded row went with its files";

    model.appendRow(new QStandardItem(QStringLiteral("x")));
    model.item(10)->appendRow(new QStandardItem(QStringLiteral("x/0")));
    outline.expand(commit(10));
    // Clearing resets the model instead of removing rows one by one, so expansion state and height
    // must be dropped on the reset signal as well.
    model.clear();
    EXPECT_EQ(outline.contentHeight(), 0);
    EXPECT_FALSE(outline.indexAt(QPoint(1, 1)).isValid());
}

TEST_F(VLCommitOutlineViewTest, KeysMoveThroughTheShownRowsAndOpenAndCloseCommits)
{
    fill(100, {{1, 2}, {99, 2}});
    outline.setFocus();
    // Gives the first Down a row to start from; without a current index the sequence has no
    // defined origin.
    outline.selectionModel()->setCurrentIndex(commit(0), QItemSelectionModel::ClearAndSelect);
    struct Step {
        Qt::Key key;
        QModelIndex expected;
        // Whether commit 1 is expanded after the key, checked at each step so that a key that
        // merely moves cannot change it unnoticed.
        bool firstExpanded;
    };
    // The order matters, since each key acts on the row and expansion left by the one before. End
    // stops at commit 99 because its files stay collapsed. For PageUp, commit 98 starts at 98 * 56
    // + 64 = 5552 with commit 1 open; 400 higher is 5152, inside commit 90, which spans 5104 to
    // 5159.
    const std::vector<Step> steps = {
        {Qt::Key_Down, commit(1), false}, {Qt::Key_Right, commit(1), true},  // opens
        {Qt::Key_Down, file(1, 0), true}, {Qt::Key_Down, file(1, 1), true},
        {Qt::Key_Down, commit(2), true},  {Qt::Key_Up, file(1, 1), true},
        {Qt::Key_Left, commit(1), true},   // to the commit of the file
        {Qt::Key_Left, commit(1), false},  // closes
        {Qt::Key_Right, commit(1), true}, {Qt::Key_Right, file(1, 0), true},
        {Qt::Key_Home, commit(0), true},  {Qt::Key_End, commit(99), true},
        {Qt::Key_Up, commit(98), true},   {Qt::Key_PageUp, commit(90), true},  // a screen (400) above the top of 98
    };
    for (const Step &step : steps) {
        QTest::keyClick(&outline, step.key);
        EXPECT_EQ(current(), step.expected)
            << QTest::toString(step.key) << " → " << current().data().toString().toStdString();
        EXPECT_EQ(outline.isExpanded(commit(1)), step.firstExpanded) << QTest::toString(step.key);
        EXPECT_TRUE(outline.viewport()->rect().contains(outline.visualRect(current()))) << "the current row shows";
        EXPECT_TRUE(outline.selectionModel()->isSelected(current()));
    }

    // Closing a commit whose file is current makes the commit current.
    outline.selectionModel()->setCurrentIndex(file(1, 1), QItemSelectionModel::ClearAndSelect);
    // The steps above ended with commit 1 open, so this really hides the current row.
    outline.collapse(commit(1));
    EXPECT_EQ(current(), commit(1));
}

TEST_F(VLCommitOutlineViewTest, AClickSelectsTheRowUnderIt)
{
    fill(20, {{0, 2}});
    outline.expand(commit(0));
    // Scrolls by 28, so half of commit 0 is cut off and a hit test that ignores the scroll value
    // picks the wrong row. The last click, at 28 + 64 + 56 + 1 = 149, is 177 in the content, just
    // inside commit 2, which starts at 176.
    outline.verticalScrollBar()->setValue(rowHeight / 2);
    struct Click {
        int y;
        QModelIndex expected;
    };
    for (const Click &click : std::vector<Click>{
             {1, commit(0)},
             {rowHeight - rowHeight / 2 + 1, file(0, 0)},
             {rowHeight - rowHeight / 2 + childHeight + 1, file(0, 1)},
             {rowHeight - rowHeight / 2 + 2 * childHeight + rowHeight + 1, commit(2)},
         }) {
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(10, click.y));
        EXPECT_EQ(current(), click.expected) << click.y;
        EXPECT_EQ(outline.selectionModel()->selectedIndexes(), QModelIndexList{click.expected}) << click.y;
    }
}

// Qt's own tree view walks every row when rows arrive (a record for each: 40 MB and a tenth of a
// second for a million commits); this outline looks only at the rows it paints.
TEST_F(VLCommitOutlineViewTest, AMillionRowsArriveWithoutTheOutlineVisitingEachOne)
{
    CountingRows rows;
    rows.grow(50);
    outline.setItemDelegate(&cells);
    outline.setModel(&rows);
    outline.resize(300, 400);
    outline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    // Zeroed after the first showing, so the bound below covers growth, scrolling, selection and
    // repainting alone.
    rows.asked = 0;
    rows.grow(1'000'000);
    outline.scrollToBottom();
    outline.selectionModel()->setCurrentIndex(rows.index(rows.rows - 1, 0, {}), QItemSelectionModel::ClearAndSelect);
    // repaint() paints at once, so the indexes asked for by painting are in the count before it is
    // compared.
    outline.viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(outline.contentHeight(), 1'000'050 * rowHeight);
    EXPECT_EQ(outline.indexAt(QPoint(1, outline.viewport()->height() - 1)).row(), 1'000'049);
    EXPECT_LT(rows.asked, 1000);
}

}  // namespace

namespace {

// Qt's own item views are trees and tables to a screen reader; a view of one's own is a blank
// client area unless it says what it holds.
TEST_F(VLCommitOutlineViewTest, AScreenReaderReadsTheShownRowsInOrderAndOpensAndSelectsThem)
{
    // Has to come before the interface is queried, because the query asks the installed factories
    // for one.
    QAccessible::installFactory(&VLCommitOutlineAccessible::factory);
    fill(5, {{1, 2}});
    outline.expand(commit(1));
    // Qt keeps the interface in its own cache, so the test does not delete it.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&outline);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    // Reads the children afresh at each call, so the same lambda shows the list before and after a
    // collapse, and checks that index and child lead back to each other.
    const auto names = [tree] {
        QStringList shown;
        for (int i = 0; i < tree->childCount(); ++i) {
            shown << tree->child(i)->text(QAccessible::Name);
            EXPECT_EQ(tree->indexOfChild(tree->child(i)), i);
            EXPECT_EQ(tree->child(i)->role(), QAccessible::TreeItem);
        }
        return shown;
    };
    EXPECT_EQ(names(), (QStringList{"0", "1", "1/0", "1/1", "2", "3", "4"}));
    EXPECT_TRUE(tree->child(1)->state().expanded);
    // Children are numbered by shown rows, not by commits: with commit 1 open, child 2 is its
    // first file and child 4 is commit 2.
    EXPECT_FALSE(tree->child(2)->state().expandable) << "a file";
    EXPECT_FALSE(tree->child(4)->state().expandable) << "a commit without files";

    // Its actions: toggling closes the commit, pressing selects a row.
    tree->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(outline.isExpanded(commit(1)));
    EXPECT_EQ(names(), (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_TRUE(tree->child(1)->state().collapsed);
    // With commit 1 closed again, child 3 is commit 3.
    tree->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(current(), commit(3));
    EXPECT_TRUE(tree->child(3)->state().selected);

    // The item under a point, and the one that takes the keys.
    const QRect second = outline.visualRect(commit(2));
    // Accessibility points are in screen coordinates, while visualRect() answers in the
    // viewport's, hence the mapping.
    QAccessibleInterface *atPoint = tree->childAt(outline.viewport()->mapToGlobal(second.center()).x(),
                                                  outline.viewport()->mapToGlobal(second.center()).y());
    ASSERT_NE(atPoint, nullptr);
    EXPECT_EQ(atPoint->text(QAccessible::Name), QStringLiteral("2"));
    // Focus takes effect in the active window, so activation is awaited before the key. Down then
    // moves from commit 3, selected by the press above, to commit 4.
    outline.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&outline));
    outline.setFocus();
    QTest::keyClick(&outline, Qt::Key_Down);
    ASSERT_NE(tree->focusChild(), nullptr);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), QStringLiteral("4"));

    // Factories are registered for the whole process, so it is taken out again for the tests that
    // follow.
    QAccessible::removeFactory(&VLCommitOutlineAccessible::factory);
}

}  // namespace
