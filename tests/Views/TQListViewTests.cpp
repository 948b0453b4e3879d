/*
 * Drives a TQListView inside a scroll area and checks where it lays its rows, which of them it
 * keeps on show, and how the selection answers mouse and keys. A test builds the scrolled list,
 * gives it a data source, acts through Qt events or a scroll position, and compares geometry, item
 * names and selection with worked values. The recording delegate gathers the list's calls in
 * order, and take() returns them and empties the record, so several tests call it before the input
 * to drop what the setup caused.
 */
#include "ListViewTestSupport.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

TEST(TQListView, StacksItemsBelowTheMarginAndPadding)
{
    ScrolledList<> scrolled(200, 100);
    KeptItems items({20, 30});
    TQListView *list = scrolled.list;
    list->setMargin(QPointF(3, 5));
    list->setPadding({10, 4, 7, 6});
    list->setDataSource(&items);

    // The first row starts at margin 5 plus top padding 10, which is 15. The next starts one
    // margin below its end: 15 + 20 + 5 = 40. The last row ends at 70, and another margin gives
    // the 75 to which the bottom padding of 7 is added. The 4 and 6 are the left and right
    // padding.
    EXPECT_EQ(list->cachedYLocationForView(items.at(0)), 15);
    EXPECT_EQ(list->cachedYLocationForView(items.at(1)), 40);
    EXPECT_EQ(list->heightForAllContent(), 75 + 7);
    EXPECT_EQ(items.at(0)->geometry(), QRect(4, 15, 200 - 4 - 6, 20));
    EXPECT_EQ(items.at(1)->geometry(), QRect(4, 40, 190, 30));
    EXPECT_EQ(shownItems(list), QStringList({"0", "1"}));
    EXPECT_EQ(list->height(), 100) << "a short list still fills its scroll area";
    EXPECT_EQ(items.at(0)->listViewPosition(), unsigned(TQListViewPositionTop));
    EXPECT_EQ(items.at(1)->listViewPosition(), unsigned(TQListViewPositionBottom));

    // The item now spans x 0 to 200 instead of 4 to 194, but its y stays at 15, because the top
    // padding still counts.
    items.at(0)->setIgnoresListViewPadding(true);
    list->reloadLayout();
    EXPECT_EQ(items.at(0)->geometry(), QRect(0, 15, 200, 20));
}

TEST(TQListView, AnEmptyListFillsItsScrollAreaWithNoItems)
{
    ScrolledList<> scrolled(200, 120);
    KeptItems items({});
    scrolled.list->setMargin(QPointF(0, 5));
    scrolled.list->setPadding({10, 0, 7, 0});
    scrolled.list->setDataSource(&items);
    // Without rows the vertical margin still counts once, so the content is 22 high. The scroll
    // area's 120 is larger and becomes the height.
    EXPECT_EQ(scrolled.list->heightForAllContent(), 5 + 10 + 7);
    EXPECT_EQ(scrolled.list->size(), QSize(200, 120));
    EXPECT_TRUE(shownItems(scrolled.list).isEmpty());
}

TEST(TQListView, AnIgnoredItemIsNeverShownButKeepsItsSpace)
{
    ScrolledList<> scrolled;
    KeptItems items({20, 30, 10});
    // Set before the data source, so the first layout already leaves row 1 out. Its 30 still
    // count: row 2 starts at 20 + 30 = 50.
    items.at(1)->setIgnoreInListViewLayout(true);
    scrolled.list->setDataSource(&items);
    EXPECT_EQ(shownItems(scrolled.list), QStringList({"0", "2"}));
    EXPECT_EQ(items.at(2)->y(), 50);
}

TEST(TQListView, ItemsScrolledOutOfSightLeaveTheListAndAreReported)
{
    ScrolledList<> scrolled(200, 100);
    KeptItems items(std::vector<int>(10, 40));  // 400 high
    RecordingDelegate delegate;
    scrolled.list->setDelegate(&delegate);
    scrolled.list->setDataSource(&items);
    EXPECT_EQ(shownItems(scrolled.list), QStringList({"0", "1", "2"}));
    EXPECT_EQ(scrolled.list->height(), 400);

    scrolled.scrollTo(100);  // rows 2.5 .. 5
    // The view now covers 100 to 200. Row 2 ends at 120 and so stays, while row 5 starts exactly
    // at 200, which doesn't count as in sight.
    EXPECT_EQ(shownItems(scrolled.list), QStringList({"2", "3", "4"}));
    EXPECT_EQ(delegate.take(), QStringList({"didRemove 0", "didRemove 1"}));
    EXPECT_TRUE(scrolled.list->containsViewItem(items.at(0))) << "still a row of the list";
    EXPECT_FALSE(scrolled.list->isViewVisible(items.at(0)));
}

TEST(TQListView, AnItemTakingScrollMomentumStaysAfterScrollingAway)
{
    ScrolledList<> scrolled(200, 100);
    KeptItems items(std::vector<int>(10, 40));
    RecordingDelegate delegate;
    scrolled.list->setDelegate(&delegate);
    scrolled.list->setDataSource(&items);
    QWheelEvent wheel(QPointF(5, 5), scrolled.list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(items.at(0), &wheel);
    delegate.take();
    scrolled.scrollTo(200);
    // At 200 the rows in sight are 5, 6 and 7, so row 0 stays for the momentum alone. The removals
    // name rows 1 and 2 but not 0.
    EXPECT_TRUE(items.at(0)->isVisibleTo(scrolled.list));
    EXPECT_EQ(delegate.take(), QStringList({"didRemove 1", "didRemove 2"}));

    // Item 0 is let go once the held items are cleared and a layout has run, so its removal is
    // reported later than those of its neighbours.
    scrolled.list->clearViewsBeingUsedForInertialScrolling();
    scrolled.list->reloadLayout();
    EXPECT_FALSE(items.at(0)->isVisibleTo(scrolled.list));
    EXPECT_EQ(delegate.take(), QStringList({"didRemove 0"}));
}

TEST(TQListView, AnAnimatedReloadChangesTheItemsOnTheNextTurn)
{
    ScrolledList<> scrolled;
    KeptItems items({20, 20});
    // The block holds a reference to this local, so the test must wait until it has run before
    // returning.
    bool blockRan = false;
    auto block = [&](TQListView *list, const QList<TQListViewItem *> &add, const QList<TQListViewItem *> &remove,
                     const QList<TQListViewItem *> &move) {
        blockRan = true;
        // The orders differ: the block receives add, remove, move, while standardLayout() takes
        // remove, add, move. The three lists have the same type, so the compiler wouldn't notice a
        // swap.
        list->standardLayout(remove, add, move);
    };
    TQListView *list = scrolled.list;
    list->setDataSource(&items);
    items.countLimit = 1;
    list->reloadDataWithAnimation(block);
    EXPECT_EQ(shownItems(list), QStringList({"0", "1"})) << "not before the next turn";
    ASSERT_TRUE(waitUntil([&] { return blockRan; }, 5));
    EXPECT_EQ(shownItems(list), QStringList({"0"}));
}

TEST(TQListView, AHeightChangeMovesTheRowsBelowIt)
{
    ScrolledList<> scrolled(200, 200);
    KeptItems items({20, 20, 20, 20});
    scrolled.list->setDataSource(&items);
    const QRect first = items.at(0)->geometry();
    items.at(1)->resize(items.at(1)->width(), 50);
    // The test waits for the rows to move instead of expecting it straight after resize(). Row 2
    // goes to 20 + 50 = 70, row 3 to 90, and the content ends at 110; row 0 lies above the change.
    ASSERT_TRUE(waitUntil([&] { return items.at(2)->y() == 70; }, 5));
    EXPECT_EQ(items.at(3)->y(), 90);
    EXPECT_EQ(items.at(0)->geometry(), first);
    EXPECT_EQ(scrolled.list->heightForAllContent(), 110);
}

TEST(TQListView, RowsMadeOnDemandExistOnlyAroundTheScreenAndAreReused)
{
    ScrolledList<> scrolled(200, 100);
    // 100,000 rows of 20, 30 and 45.
    OnDemandItems source(100000, [](size_t row) { return std::array{20, 30, 45}[row % 3]; });
    TQListView *list = scrolled.list;
    list->setDataSource(&source);
    const double third = 20 + 30 + 45;
    // 100,000 is 3 * 33,333 + 1, so one row of 20 is left over after the full groups of 95.
    EXPECT_EQ(list->heightForAllContent(), third * 33333 + 20);
    EXPECT_EQ(shownItems(list), QStringList({"0", "1", "2", "3"}));  // 0..95 and 95..115
    EXPECT_LE(source.made, 4);

    const int made = source.made;
    // Row 60,000 starts a group of three, so the heights from there repeat those at the top of the
    // list and four rows fill the view again.
    const int middle = int(third * 20000);  // the top of row 60,000
    scrolled.scrollTo(middle);
    EXPECT_EQ(shownItems(list), QStringList({"60000", "60001", "60002", "60003"}));
    EXPECT_EQ(list->cachedYLocationForView(list->visibleViews().first()), middle);
    EXPECT_EQ(source.made, made) << "items of rows that left are filled again";

    int items = 0;
    // Counts hidden children too, so items set aside for reuse can't pile up unseen: four in sight
    // and at most four more.
    for (QObject *child : list->children())
        items += qobject_cast<TQListViewItem *>(child) ? 1 : 0;
    EXPECT_LE(items, 8);

    // An item made with another height than its row's estimate moves the rows after it.
    source.height = [](size_t row) { return row == 60001 ? 100 : std::array{20, 30, 45}[row % 3]; };
    // Going to the top and back makes row 60,001 leave and be filled again, now 100 high. Rows
    // 60,000 and 60,001 then cover 0 to 20 and 20 to 120 of a view 100 high, which leaves no room
    // for row 60,002.
    scrolled.scrollTo(0);
    scrolled.scrollTo(middle);
    EXPECT_EQ(shownItems(list), QStringList({"60000", "60001"}));
    EXPECT_EQ(list->viewAtIndex(60001)->height(), 100);
}

// Selection by mouse and keys. Each case starts from rows 0-4 with some selected, and lists the
// delegate's calls and the selection after the input.
struct SelectionCase {
    const char *name;
    QList<int> selectedBefore;
    std::function<void(TQListView *, KeptItems &)> input;
    QStringList calls;
    // Compared in the order of selection, not of rows: a shift-click from 3 up to 1 gives 3, 2, 1.
    QStringList selectedAfter;
    bool allowNoSelection = true;
};

namespace {

void click(TQListViewItem *item, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(item, Qt::LeftButton, modifiers, QPoint(5, 5));
}

}  // namespace

TEST(TQListViewSelection, ClicksAndKeys)
{
    // A press on an item reports mouseDown and willSelect, and the selection changes after the
    // release, with deselected items reported before selected ones. A plain click on the selected
    // item goes through both steps as well. Where a selection is required, an input that would
    // empty it changes nothing. Up from 2 and 3 leads to 1, before the first selected row;
    // shift-down from 1 and 2 leads to 3, after the last.
    const std::vector<SelectionCase> cases = {
        {"plain click",
         {1},
         [](TQListView *, KeptItems &items) { click(items.at(3)); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3", "didDeselect 1", "didSelect 3"},
         {"3"}},
        {"plain click on the selected item",
         {3},
         [](TQListView *, KeptItems &items) { click(items.at(3)); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3", "didDeselect 3", "didSelect 3"},
         {"3"}},
        {"ctrl-click adds",
         {1},
         [](TQListView *, KeptItems &items) { click(items.at(3), Qt::ControlModifier); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3", "didSelect 3"},
         {"1", "3"}},
        {"ctrl-click removes",
         {1, 3},
         [](TQListView *, KeptItems &items) { click(items.at(3), Qt::ControlModifier); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3", "didDeselect 3"},
         {"1"}},
        {"ctrl-click on the only item",
         {3},
         [](TQListView *, KeptItems &items) { click(items.at(3), Qt::ControlModifier); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3", "didDeselect 3"},
         {}},
        {"ctrl-click on the only item, a selection required",
         {3},
         [](TQListView *, KeptItems &items) { click(items.at(3), Qt::ControlModifier); },
         {"mouseDown 3", "willSelect 3", "mouseUp 3"},
         {"3"},
         false},
        {"shift-click down",
         {1},
         [](TQListView *, KeptItems &items) { click(items.at(4), Qt::ShiftModifier); },
         {"mouseDown 4", "willSelect 4", "mouseUp 4", "didSelect 2", "didSelect 3", "didSelect 4"},
         {"1", "2", "3", "4"}},
        {"shift-click up",
         {3},
         [](TQListView *, KeptItems &items) { click(items.at(1), Qt::ShiftModifier); },
         {"mouseDown 1", "willSelect 1", "mouseUp 1", "didSelect 2", "didSelect 1"},
         {"3", "2", "1"}},
        {"shift-click without a selection",
         {},
         [](TQListView *, KeptItems &items) { click(items.at(2), Qt::ShiftModifier); },
         {"mouseDown 2", "willSelect 2", "mouseUp 2"},
         {}},
        {"click on empty space",
         {1},
         [](TQListView *list, KeptItems &) { QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(50, 110)); },
         {"didDeselect 1"},
         {}},
        {"click on empty space, a selection required",
         {1},
         [](TQListView *list, KeptItems &) { QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(50, 110)); },
         {},
         {"1"},
         false},
        {"release outside the list",
         {1},
         [](TQListView *list, KeptItems &items) {
             // The release goes to the list at y 500, far below its height of 120. Neither mouseUp
             // nor a change of selection follows.
             QTest::mousePress(items.at(3), Qt::LeftButton, {}, QPoint(5, 5));
             QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(50, 500));
         },
         {"mouseDown 3", "willSelect 3"},
         {"1"}},
        {"down arrow",
         {1},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Down); },
         {"didDeselect 1", "didSelect 2"},
         {"2"}},
        {"down arrow without a selection",
         {},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Down); },
         {"didSelect 0"},
         {"0"}},
        {"down arrow on the last item",
         {4},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Down); },
         {},
         {"4"}},
        {"shift down arrow extends",
         {1, 2},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier); },
         {"didSelect 3"},
         {"1", "2", "3"}},
        {"up arrow",
         {2, 3},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Up); },
         {"didDeselect 2", "didDeselect 3", "didSelect 1"},
         {"1"}},
        {"up arrow without a selection",
         {},
         [](TQListView *list, KeptItems &) { QTest::keyClick(list, Qt::Key_Up); },
         {},
         {}},
        {"up arrow from a focused item",
         {2},
         [](TQListView *, KeptItems &items) { QTest::keyClick(items.at(2), Qt::Key_Up); },
         {"didDeselect 2", "didSelect 1"},
         {"1"}},
        {"swipe down",
         {2},
         [](TQListView *list, KeptItems &) { list->swipeWithDeltaY(-1); },
         {"didDeselect 2", "didSelect 3"},
         {"3"}},
        {"swipe up, inverted",
         {2},
         [](TQListView *list, KeptItems &) { list->swipeWithDeltaY(-1, true); },
         {"didDeselect 2", "didSelect 1"},
         {"1"}},
    };
    for (const SelectionCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new list for each case keeps selections from carrying over. Five rows of 20 end at 100
        // in a list 120 high, so the clicks at y 110 hit no row.
        ScrolledList<> scrolled(200, 120);
        KeptItems items(std::vector<int>(5, 20));
        RecordingDelegate delegate;
        TQListView *list = scrolled.list;
        list->setDataSource(&items);
        list->setDelegate(&delegate);
        list->setAllowNoSelection(testCase.allowNoSelection);
        for (const int index : testCase.selectedBefore)
            list->selectViewAtIndex(size_t(index));
        delegate.take();
        testCase.input(list, items);
        EXPECT_EQ(delegate.take(), testCase.calls);
        EXPECT_EQ(namesOf(list->selectedViews()), testCase.selectedAfter);
        // The list's own record and the flag in each item must agree, also for unselected rows.
        for (size_t index = 0; index < items.items.size(); ++index)
            EXPECT_EQ(items.at(index)->isSelected(), testCase.selectedAfter.contains(QString::number(index))) << index;
    }
}

TEST(TQListViewSelection, ARefusedItemStillHearsTheMouse)
{
    ScrolledList<> scrolled;
    KeptItems items({20, 20, 20});
    RecordingDelegate delegate;
    delegate.shouldSelect = [&](TQListViewItem *item) { return item != items.at(1); };
    scrolled.list->setDataSource(&items);
    scrolled.list->setDelegate(&delegate);
    click(items.at(1));
    EXPECT_EQ(delegate.take(), QStringList({"mouseDown 1", "mouseUp 1"}));
    EXPECT_TRUE(scrolled.list->selectedViews().isEmpty());

    scrolled.list->selectViewAtIndex(0);
    delegate.take();
    // Down from row 0 would reach row 1, which is refused, so the search goes on to row 2.
    QTest::keyClick(scrolled.list, Qt::Key_Down);
    EXPECT_EQ(delegate.take(), QStringList({"didDeselect 0", "didSelect 2"})) << "the arrow skips the refused item";
}

TEST(TQListViewSelection, PressingHighlightsUntilReleaseOrExit)
{
    ScrolledList<> scrolled;
    KeptItems items({20, 20, 20});
    RecordingDelegate delegate;
    scrolled.list->setDataSource(&items);
    scrolled.list->setDelegate(&delegate);
    QTest::mousePress(items.at(0), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(items.at(0)->isHighlighted());
    EXPECT_EQ(scrolled.list->viewBeingSelected(), items.at(0));
    // Moving off the pressed item abandons the press; dragging on over another item selects that
    // one, as a drag of it would.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 45), scrolled.list->mapToGlobal(QPointF(5, 45)), Qt::NoButton,
                     Qt::LeftButton, {});
    // y 45 lies in row 2, which covers 40 to 60. The event goes to the list with the left button
    // held, as in a drag. A didDeselect for row 0 is expected although no didSelect for it was
    // reported.
    QApplication::sendEvent(scrolled.list, &move);
    EXPECT_EQ(delegate.take(), QStringList({"mouseDown 0", "willSelect 0", "didDeselect 0", "didSelect 2"}));
    EXPECT_FALSE(items.at(0)->isHighlighted());
    EXPECT_EQ(scrolled.list->viewBeingSelected(), nullptr);
}

TEST(TQListViewSelection, RightClicksAndMetaClicksOnlyTellTheDelegate)
{
    ScrolledList<> scrolled;
    KeptItems items({20, 20});
    RecordingDelegate delegate;
    scrolled.list->setDataSource(&items);
    scrolled.list->setDelegate(&delegate);
    QTest::mouseClick(items.at(1), Qt::RightButton, {}, QPoint(5, 5));
    // With Meta held, a left click is reported like a right click, with no mouseDown. The next
    // click, at y 90, is below the two rows that end at 40 and is recorded as nil.
    click(items.at(0), Qt::MetaModifier);
    QTest::mouseClick(scrolled.list, Qt::RightButton, {}, QPoint(5, 90));
    EXPECT_EQ(delegate.take(), QStringList({"rightMouseDown 1", "rightMouseDown 0", "rightMouseDown nil"}));
    EXPECT_TRUE(scrolled.list->selectedViews().isEmpty());
}

TEST(TQListViewSelection, ArrowsScrollTheTargetIntoView)
{
    ScrolledList<> scrolled(200, 100);
    KeptItems items(std::vector<int>(20, 30));
    scrolled.list->setDataSource(&items);
    scrolled.list->selectViewAtIndex(2);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(scrolled.list, Qt::Key_Down);
    EXPECT_EQ(namesOf(scrolled.list->selectedViews()), QStringList({"6"}));
    // Four steps from row 2 lead to row 6, which covers 180 to 210. The list scrolls just far
    // enough to show its lower edge: 210 - 100 = 110.
    EXPECT_EQ(scrolled.area.verticalScrollBar()->value(), 7 * 30 - 100);
    EXPECT_TRUE(scrolled.list->isViewVisible(items.at(6)));
}
