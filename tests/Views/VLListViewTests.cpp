/*
 * These tests drive the table, list and outline views through real widgets and read back row
 * geometry, cells, highlights and selections. ScrolledListView puts a list in a 300 by 200
 * viewport with cells whose heights a test dictates, so a call to setMeasured travels from the
 * cell to the list and shows up in heightsByRow and rectOfRow. Trees does the same job for
 * outlines, with a five-row model already expanded and shown. The remaining tests build a small
 * table of their own, and what they assert are row numbers and pixel positions that follow from
 * these fixed sizes.
 */
#include "Style/VLColorCatalog.h"
#include "Views/VLListView.h"
#include "Views/VLSwipeableTableView.h"
#include "Views/VLTableCellView.h"
#include "Views/VLTableSectionRowView.h"
#include "Views/VLTreeHighlightingOutlineView.h"
#include "Views/VLTreeHighlightingOutlineRowView.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Identity is the name alone: two items that differ in estimate or group flag still compare equal,
// which lets tests build lists that are equal but made of distinct objects.
struct Item final : VLListItemViewModel {
    explicit Item(QString name, std::optional<double> estimate = std::nullopt, bool group = false)
        : name(std::move(name)), estimate(estimate), group(group)
    {}
    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("cell"); }
    std::optional<bool> isGroupItem() const override { return group; }
    std::optional<double> underestimatedHeight() const override { return estimate; }
    bool isEqual(const VLListItemViewModel &other) const override
    {
        // The cast gives null for an item of another class, so such a pair is unequal rather than
        // an error.
        auto *item = dynamic_cast<const Item *>(&other);
        return item && item->name == name;
    }
    QString name;
    std::optional<double> estimate;
    bool group;
};

// A cell whose height the test sets.
class MeasuredCell : public VLTableCellView {
public:
    MeasuredCell()
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit;
        layout->addWidget(field);
    }
    void setMeasured(double height)
    {
        // The new height must be stored before the invalidation, because the list may ask for
        // measuredHeight while handling it. The tests read the new row height straight after this
        // call, without running the event loop.
        measured = height;
        invalidateIntrinsicHeight();
    }
    double measuredHeight() const override { return measured; }
    // Zero stands for "not measured yet": a fresh cell leaves its row at the estimate or the
    // default row height.
    double measured = 0;
    QLineEdit *field;
};

// The geometry is exact on purpose. Without a frame or a vertical scroll bar the viewport is the
// full 300 by 200, so rows are 300 wide and ten rows of height 20 fill it.
struct ScrolledListView {
    ScrolledListView()
    {
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(300, 200);
        list = new VLListView;
        list->registerCellViewIdentifier(QStringLiteral("cell"), [this] {
            auto *cell = new MeasuredCell;
            // Counts cells that were built, not cells handed out, so a scroll that reuses old
            // cells leaves the number unchanged.
            ++made;
            return cell;
        });
        // The scroll area takes ownership of the list, so the plain pointer stays valid as long as
        // the area does and must not be deleted here.
        area.setWidget(list);
        area.show();
    }
    // The cast is unchecked. It holds because "cell" is the one identifier the items return and
    // its factory makes a MeasuredCell; ask for rows that are on screen.
    MeasuredCell *cell(int row) { return static_cast<MeasuredCell *>(list->viewAtRow(row)); }
    QScrollArea area;
    VLListView *list = nullptr;
    int made = 0;
};

// Every call makes new objects, so two calls with the same names give lists that are equal by
// isEqual but differ by pointer.
QList<VLListItemPtr> items(const QStringList &names)
{
    QList<VLListItemPtr> list;
    for (const QString &name : names)
        list.append(std::make_shared<Item>(name));
    return list;
}

}  // namespace

TEST(VLListView, RowsUseEstimatesThenMeasuredHeightsThatOnlyGrow)
{
    ScrolledListView scrolled;
    VLListView *list = scrolled.list;
    list->setRowHeight(17);
    list->setItems({std::make_shared<Item>(QStringLiteral("a"), 40), std::make_shared<Item>(QStringLiteral("b"))});
    EXPECT_EQ(list->rectOfRow(0).height(), 40) << "the estimate";
    EXPECT_EQ(list->rectOfRow(1).height(), 17) << "the row height";

    // Fractions are rounded up to whole pixels: 20.2 becomes 21. The row starts at 40 because row
    // 0 still has its estimate as its height.
    scrolled.cell(1)->setMeasured(20.2);
    EXPECT_EQ(list->heightsByRow().value(1), 21);
    EXPECT_EQ(list->rectOfRow(1), QRect(0, 40, 300, 21));
    scrolled.cell(1)->setMeasured(18);
    EXPECT_EQ(list->heightsByRow().value(1), 21) << "a smaller measurement is ignored";
    // A measurement of zero must not collapse a row that already has a height.
    scrolled.cell(1)->setMeasured(0);
    EXPECT_EQ(list->heightsByRow().value(1), 21);

    scrolled.area.resize(250, 200);  // another width: rows are measured afresh
    ASSERT_TRUE(waitUntil([&] { return list->width() == 250; }, 5));
    // At the old width 18 lost against 21. Here it is accepted, which shows that the change of
    // width dropped the earlier maximum.
    scrolled.cell(1)->setMeasured(18);
    EXPECT_EQ(list->heightsByRow().value(1), 18);
    EXPECT_EQ(list->rectOfRow(1).height(), 18);
}

TEST(VLListView, EqualItemsKeepTheirOwnHeights)
{
    ScrolledListView scrolled;
    // Both items compare equal, so heights filed under the item would overwrite each other. Filed
    // by row they stay 30 and 50, and row 1 starts at 30.
    scrolled.list->setItems(items({"same", "same"}));
    scrolled.cell(0)->setMeasured(30);
    scrolled.cell(1)->setMeasured(50);
    EXPECT_EQ(scrolled.list->heightsByRow(), (QMap<int, double>{{0, 30}, {1, 50}}));
    EXPECT_EQ(scrolled.list->rectOfRow(1), QRect(0, 30, 300, 50));
}

TEST(VLListView, AnEqualListChangesNothing)
{
    ScrolledListView scrolled;
    VLListView *list = scrolled.list;
    list->setItems({});
    EXPECT_EQ(list->numberOfRows(), 0);
    const QList<VLListItemPtr> first = items({"a", "b"});
    list->setItems(first);
    list->setItems(items({"a", "b"}));  // equal, though other objects
    // Comparing pointers tells the two lists apart: the list still holds the object from the first
    // call, so the equal one was not taken over.
    EXPECT_EQ(list->items().first(), first.first()) << "no reload";
    const QList<VLListItemPtr> other = items({"a", "c"});
    list->setItems(other);
    EXPECT_EQ(list->items().first(), other.first());
    // The cell must follow the new list too, not just items(): row 1 changes from "b" to "c".
    EXPECT_EQ(std::static_pointer_cast<Item>(scrolled.cell(1)->objectValue().get())->name, QStringLiteral("c"));
}

TEST(VLListView, OnlyRowsOnScreenHaveCellsAndCellsAreReused)
{
    ScrolledListView scrolled;
    VLListView *list = scrolled.list;
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names.append(QString::number(i));
    list->setRowHeight(20);
    list->setItems(items(names));
    // A viewport 200 high over rows of 20 shows 10 rows, while the list itself is 1000 * 20 =
    // 20000 high.
    EXPECT_EQ(list->rowsOnScreen().size(), 10);
    EXPECT_EQ(list->height(), 20000);
    const int made = scrolled.made;
    // Offset 10000 divided by 20 puts row 500 at the top. None of the first ten rows is still
    // visible, so their cells are free for reuse and the count of built cells stays put.
    scrolled.area.verticalScrollBar()->setValue(10000);
    EXPECT_EQ(list->rowsOnScreen().first(), 500);
    EXPECT_EQ(scrolled.made, made);
    // A row that grows moves the rows below it, and only those.
    const QRect above = list->rectOfRow(499);
    scrolled.cell(500)->setMeasured(60);
    // Row 500 starts at 10000 and is now 60 high, so row 501 starts at 10060 instead of 10020.
    EXPECT_EQ(list->rectOfRow(501).top(), 10060);
    EXPECT_EQ(list->rectOfRow(499), above);
    // The cell's parent is the row's widget. Checking its position shows that the widget really
    // moved, not just the computed rectangle.
    EXPECT_EQ(list->viewAtRow(501)->parentWidget()->y(), 10060);
}

TEST(VLListView, GroupRowsTakeTheRegisteredRowViewAndColour)
{
    ScrolledListView scrolled;
    int groupRowViews = 0;
    scrolled.list->registerRowViewIdentifier(VLListGroupRowViewIdentifier, [&] {
        ++groupRowViews;
        return new VLRowView;
    });
    scrolled.list->setItems(
        {std::make_shared<Item>(QStringLiteral("g"), std::nullopt, true), std::make_shared<Item>(QStringLiteral("a"))});
    EXPECT_TRUE(scrolled.list->isGroupRow(0));
    // One of the two rows is a group, so the factory registered for group rows runs once; the
    // ordinary row does not go through it.
    EXPECT_EQ(groupRowViews, 1);
    EXPECT_EQ(scrolled.list->rowViewAtRow(0, false)->backgroundColor(), QColor(vl_groupRowBackgroundColor()));
    EXPECT_EQ(scrolled.list->rowViewAtRow(1, false)->backgroundColor(), scrolled.list->backgroundColor());
}

TEST(VLListView, AnyWidgetInACellMayTakeTheFocus)
{
    ScrolledListView scrolled;
    scrolled.list->setItems(items({"a"}));
    QLineEdit *field = scrolled.cell(0)->field;
    // Read-only is what separates the two tables: the list accepts the field anyway, the plain
    // table refuses it until it becomes editable.
    field->setReadOnly(true);
    EXPECT_TRUE(scrolled.list->validateProposedFirstResponder(field, nullptr));
    VLItemTableView plain;
    EXPECT_FALSE(plain.validateProposedFirstResponder(field, nullptr))
        << "a plain table lets only editable text take it";
    field->setReadOnly(false);
    EXPECT_TRUE(plain.validateProposedFirstResponder(field, nullptr));
}

// Outline rows and their highlight, on a model of two trees: a (a1, a2) and b (b1).
namespace {

struct Trees {
    Trees()
    {
        for (const char *top : {"a", "b"}) {
            auto *item = new QStandardItem(QString::fromLatin1(top));
            model.appendRow(item);
        }
        model.item(0)->appendRow(new QStandardItem(QStringLiteral("a1")));
        model.item(0)->appendRow(new QStandardItem(QStringLiteral("a2")));
        model.item(1)->appendRow(new QStandardItem(QStringLiteral("b1")));
        outline.setModel(&model);
        outline.setRowViewProvider([](int) { return new VLTreeHighlightingOutlineRowView; });
        outline.expandAll();
        outline.resize(200, 300);
        outline.show();
    }
    // The model is declared before the outline so that it is destroyed after it; the outline holds
    // a plain pointer to it.
    QStandardItemModel model;
    VLTreeHighlightingOutlineView outline;
};

}  // namespace

TEST(VLTreeHighlightingOutlineView, SelectingARowHighlightsItsTree)
{
    Trees trees;
    ASSERT_EQ(trees.outline.numberOfRows(), 5);  // a a1 a2 b b1
    // Row 2 is a2, whose top-level row is a, so the highlight covers the whole tree in rows 0 to 2
    // and not just the selected row.
    trees.outline.selectRowIndexes({2}, false);
    EXPECT_EQ(trees.outline.highlightedRowIndexes(), (std::set<int>{0, 1, 2}));
    trees.outline.selectRowIndexes({4}, true);
    EXPECT_EQ(trees.outline.highlightedRowIndexes(), (std::set<int>{0, 1, 2, 3, 4}))
        << "extending keeps the first tree";
    // With a collapsed the visible rows are a, b and b1, numbered 0 to 2. The click below
    // therefore lands on b1 as row 2, and its tree is rows 1 and 2.
    trees.outline.collapse(trees.model.index(0, 0));
    trees.outline.selectRowIndexes({0}, false);
    EXPECT_EQ(trees.outline.highlightedRowIndexes(), (std::set<int>{0})) << "collapsed children have no rows";

    QTest::mouseClick(trees.outline.viewport(), Qt::LeftButton, {},
                      trees.outline.visualRect(trees.model.index(0, 0, trees.model.index(1, 0))).center());
    EXPECT_EQ(trees.outline.selectedRowIndexes(), (std::set<int>{2}));
    EXPECT_EQ(trees.outline.highlightedRowIndexes(), (std::set<int>{1, 2})) << "a click goes the same way";
}

TEST(VLTreeHighlightingOutlineView, RemovedRowsLeaveTheHighlightAndTheRestMoveUp)
{
    Trees trees;
    trees.outline.selectRowIndexes({4}, false);
    // Replaces the highlight {3, 4} that the selection made, so that the removed row is itself
    // highlighted. Row 1 then drops out, and 3 and 4 become 2 and 3.
    trees.outline.setHighlightedRowIndexes({1, 3, 4});
    trees.model.item(0)->removeRow(0);  // a1, row 1
    EXPECT_EQ(trees.outline.highlightedRowIndexes(), (std::set<int>{2, 3})) << "b and b1 are rows 2 and 3 now";
}

TEST(VLHighlightingOutlineView, HighlightedRowAndRowViews)
{
    Trees trees;
    trees.outline.setRowViewProvider([](int) { return new VLHighlightingOutlineRowView; });
    trees.outline.setHighlightedRow(3);
    EXPECT_EQ(trees.outline.highlightedRow(), 3);
    auto *rowView = qobject_cast<VLHighlightingOutlineRowView *>(trees.outline.rowViewAtRow(3, true));
    ASSERT_NE(rowView, nullptr);
    // Moving the highlight away and back checks that the row view obtained earlier is updated in
    // place.
    trees.outline.setHighlightedRow(1);
    trees.outline.setHighlightedRow(3);
    EXPECT_TRUE(rowView->isHighlighted());
    EXPECT_TRUE(rowView->isSelected());
    EXPECT_FALSE(rowView->isEmphasized());
    // -1 means no highlighted row. A highlighted row view reports itself selected but not
    // emphasized, and clearing the highlight reverses both.
    trees.outline.setHighlightedRow(-1);
    EXPECT_EQ(trees.outline.highlightedRow(), -1);
    EXPECT_FALSE(rowView->isHighlighted());
    EXPECT_FALSE(rowView->isSelected());
    EXPECT_TRUE(rowView->isEmphasized());
}

TEST(VLTreeHighlightingOutlineView, PrecedingIndexes)
{
    // The ranges are 0-1, 4-5 and 9. The rows just before the last two are 3 and 8; the first
    // starts at 0 and has no row before it.
    EXPECT_EQ(VLTreeHighlightingOutlineView::indexesPrecedingRangesInIndexes({0, 1, 4, 5, 9}), (std::set<int>{3, 8}));
}

TEST(VLSwipeableTableView, SelectsTheNextOrPreviousRow)
{
    QStandardItemModel model;
    for (int i = 0; i < 8; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
    VLSwipeableTableView table;
    table.setModel(&model);
    struct Case {
        const char *name;
        std::set<int> before;
        double deltaY;
        std::set<int> after;
    };
    // A negative delta steps on from the last selected row, a positive one back from the first:
    // from {2, 5} that gives 6 or 1. At either end the selection stays, and with none selected the
    // step enters at row 0 or at row 7, the last of eight.
    const std::vector<Case> cases = {
        {"next after 2 and 5", {2, 5}, -1, {6}},   {"previous before 2 and 5", {2, 5}, 1, {1}},
        {"next at the end", {7}, -1, {7}},         {"previous at the start", {0}, 1, {0}},
        {"next without a selection", {}, -1, {0}}, {"previous without a selection", {}, 1, {7}},
        {"no vertical movement", {3}, 0, {3}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        table.selectRowIndexes(testCase.before, false);
        table.swipeWithDeltaY(testCase.deltaY);
        EXPECT_EQ(table.selectedRowIndexes(), testCase.after);
    }
}

TEST(VLTableRowViews, SeparatorsAndHeaders)
{
    QStandardItemModel model;
    for (int i = 0; i < 4; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
    VLItemTableView table;
    table.setModel(&model);
    // Rows 1 and 2 are section rows between ordinary rows 0 and 3, which covers a section after a
    // plain row, after another section, and a section followed by a plain row.
    table.setRowViewProvider([](int row) -> VLRowView * {
        if (row == 1 || row == 2)
            return new VLTableSectionRowView;
        return new VLAlwaysEmphasizedTableRowView;
    });
    table.resize(200, 200);
    table.show();
    auto *plain = qobject_cast<VLTableRowView *>(table.rowViewAtRow(0, true));
    auto *header = qobject_cast<VLTableSectionRowView *>(table.rowViewAtRow(1, true));
    ASSERT_TRUE(plain && header);
    EXPECT_TRUE(plain->isFollowedBySectionRowView());
    EXPECT_TRUE(header->isFollowedBySectionRowView()) << "a header before a header draws no shadow";
    EXPECT_FALSE(qobject_cast<VLTableRowView *>(table.rowViewAtRow(2, true))->isFollowedBySectionRowView());
    EXPECT_TRUE(plain->isEmphasized());
    EXPECT_GT(VLTableSectionRowView::rowHeight(), 0);

    const QSizeF size = plain->frame().size();
    plain->setFrameSize(QSizeF(0, 0));
    EXPECT_EQ(plain->frame().size(), size) << "a zero size is ignored";

    // A bordered row: both lines when all of it is dirty, only the one inside the dirty rectangle
    // otherwise.
    VLBorderedTableRowView bordered;
    bordered.attach(&table, 3, QRectF(0, 0, 20, 10));
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        // The dirty part is y 5 to 10 of a row 10 high. The bottom line at y 9 lies inside it and
        // is painted; y 0 lies outside and stays white.
        bordered.drawRect(painter, QRectF(0, 5, 20, 5));
    }
    EXPECT_NE(image.pixelColor(5, 9), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::white));
}
