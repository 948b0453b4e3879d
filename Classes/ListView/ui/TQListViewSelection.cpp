// The selection of TQListView and the mouse, key and swipe input that changes it.
#include "TQListView.h"

#include "Views/VLViewExtensions.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

template <class T>
void removeView(QList<QPointer<T>> &views, const T *view)
{
    // Entries whose item has been destroyed go too, so every removal also tidies the list.
    views.removeIf([view](const QPointer<T> &each) { return each.isNull() || each.data() == view; });
}

}  // namespace

// MARK: Selection primitives

bool TQListView::shouldSelect(TQListViewItem *view)
{
    // Without a delegate every item can be selected.
    return !listDelegate || listDelegate->listViewShouldSelectView(this, view);
}

void TQListView::selectView(TQListViewItem *view)
{
    // Focus is taken here, hence the false passed below. The older selection stays; a caller that
    // wants a single choice clears it first, as mouseDragged does.
    view->setFocus(Qt::OtherFocusReason);
    selectForInput(view, false);
}

void TQListView::selectViewAtIndex(size_t index)
{
    // The index must belong to an existing row, since selectView uses the item at once.
    selectView(viewAtIndex(index));
}

void TQListView::deselectView(TQListViewItem *view)
{
    // An item outside the selection is left alone, so the delegate is not told of a change that
    // did not happen.
    if (!view || !selectedViews().contains(view))
        return;
    // setSelected can be overridden and might destroy the item; the guarded pointer then keeps the
    // delegate from receiving a dead one.
    QPointer<TQListViewItem> keep(view);
    view->setSelected(false);
    removeView(currentlySelectedViews, view);
    if (listDelegate && keep)
        listDelegate->listViewDidDeselectView(this, view);
}

void TQListView::deselectAllViews()
{
    // The loop runs over a separate list, because deselectView removes entries from
    // currentlySelectedViews meanwhile.
    for (TQListViewItem *view : selectedViews())
        deselectView(view);
}

void TQListView::deselectAllForInput()
{
    deselectAllViews();
}

void TQListView::selectForInput(TQListViewItem *view, bool makeFirstResponder)
{
    view->setSelected(true);
    // The last element is the most recently added; an item is in the selection once.
    removeView(currentlySelectedViews, view);
    currentlySelectedViews.append(view);
    if (makeFirstResponder)
        view->setFocus(Qt::OtherFocusReason);
    if (listDelegate)
        listDelegate->listViewDidSelectView(this, view);
}

TQListViewItem *TQListView::nextSelectableViewFromIndex(size_t index)
{
    const size_t count = numberOfViews();
    // TQNotFound starts the search at row 0, any other index just after it. With five rows and
    // index 2, rows 3 and 4 are tried; from the last row there is nothing left to try.
    for (size_t next = index == TQNotFound ? 0 : index + 1; next < count; ++next) {
        TQListViewItem *view = viewAtIndex(next);
        if (shouldSelect(view))
            return view;
    }
    return nullptr;
}

TQListViewItem *TQListView::previousSelectableViewFromIndex(size_t index)
{
    if (index < 1)
        return nullptr;
    // Testing before decrementing lets the unsigned counter reach row 0 without wrapping: index 3
    // tries rows 2, 1 and 0. An index beyond the end is cut to the row count, so the search starts
    // at the last row.
    for (size_t previous = std::min(index, numberOfViews()); previous-- > 0;) {
        TQListViewItem *view = viewAtIndex(previous);
        if (shouldSelect(view))
            return view;
    }
    return nullptr;
}

TQListViewItem *TQListView::nextSelectableView()
{
    // Without a selection the search starts at the first item (not after it).
    if (currentlySelectedViews.isEmpty())
        return nextSelectableViewFromIndex(TQNotFound);
    // The search leaves from the lowest selected row on screen, the one with the largest index:
    // with rows 2 and 5 selected it starts at row 6.
    size_t maximum = 0;
    getSelectionMinimumIndex(nullptr, &maximum);
    return nextSelectableViewFromIndex(maximum);
}

TQListViewItem *TQListView::previousSelectableView()
{
    // Without a selection there is no target upwards, so the Up key only scrolls.
    if (currentlySelectedViews.isEmpty())
        return nullptr;
    size_t minimum = 0;
    getSelectionMinimumIndex(&minimum, nullptr);
    return previousSelectableViewFromIndex(minimum);
}

// MARK: Mouse

void TQListView::removeTrackingArea()
{
    currentTrackingArea.reset();
    pointerInTrackingArea = false;
}

void TQListView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // mouseMoveEvent measures the drag distance from this point.
    pressPosition = event->position().toPoint();
    // A Meta-click stands for the secondary click of one-button mice.
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier))) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    TQListViewItem *view = viewAtPoint(event->position());
    if (!view)
        return;
    if (listDelegate)
        listDelegate->listViewMouseDownOnView(this, view, event);
    // The delegate has already heard of the press; an item that may not be selected is just not
    // highlighted or remembered.
    if (!shouldSelect(view))
        return;
    removeTrackingArea();
    // mouseMoveEvent compares the pointer with this frame to notice that it has left the pressed
    // item.
    currentTrackingArea = view->geometry();
    pointerInTrackingArea = true;
    pressedView = view;
    view->setHighlighted(true);
    if (listDelegate)
        listDelegate->listViewWillSelectView(this, view);
}

void TQListView::rightMouseDown(QMouseEvent *event)
{
    if (listDelegate)
        listDelegate->listViewRightMouseDownOnView(this, viewAtPoint(event->position()), event);
}

void TQListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Secondary clicks are handled entirely at the press, so their release changes nothing.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier))
        return;
    const QPointF location = event->position();
    if (!QRectF(rect()).contains(location)) {
        // The press ends without a choice; its look goes with it.
        if (pressedView)
            pressedView->setHighlighted(false);
        return;
    }
    removeTrackingArea();
    TQListViewItem *view = viewAtPoint(location);
    // A release over empty space ends a pending press and keeps the selection. Only when no item
    // was pressed does it clear the selection, and only if an empty one is allowed.
    if (!view) {
        if (pressedView) {
            TQListViewItem *pressed = pressedView;
            if (listDelegate)
                listDelegate->listViewDidDeselectView(this, pressed);
            pressed->setHighlighted(false);
            pressedView = nullptr;
        } else if (noSelectionAllowed) {
            deselectAllForInput();
        }
        return;
    }
    if (listDelegate)
        listDelegate->listViewMouseUpOnView(this, view, event);
    // The highlight goes before the question below, so a refused item does not stay highlighted.
    if (pressedView)
        pressedView->setHighlighted(false);
    if (!shouldSelect(view))
        return;
    // Control toggles the clicked item and leaves the others as they are; Qt reports the Command
    // key this way on macOS.
    if (event->modifiers() & Qt::ControlModifier) {
        if (view->isSelected()) {
            // When an empty selection is not allowed, the only selected item cannot be toggled
            // off.
            if (!noSelectionAllowed && selectedViews() == QList<TQListViewItem *>{view})
                return;
            view->setSelected(false);
            removeView(currentlySelectedViews, view);
            if (listDelegate)
                listDelegate->listViewDidDeselectView(this, view);
            pressedView = nullptr;
            return;
        }
        view->setSelected(true);
        currentlySelectedViews.append(view);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        const QList<TQListViewItem *> selection = selectedViews();
        // The range runs from the last item of the selection to the clicked one.
        const size_t anchor = selection.isEmpty() ? TQNotFound : indexForView(selection.last());
        const size_t target = indexForView(view);
        if (anchor == TQNotFound || target == TQNotFound)
            return;
        // With only row 6 selected and row 2 clicked, rows 5, 4 and 3 are added one by one, as
        // each addition lowers the smallest selected index. The loop stops at row 2, which is
        // added after it.
        if (target < anchor) {
            for (TQListViewItem *next = previousSelectableViewFromIndex(anchor); next && indexForView(next) > target;
                 next = previousSelectableView())
                selectForInput(next, false);
        } else if (target > anchor) {
            // The same walk downwards: with only row 1 selected and row 4 clicked, rows 2 and 3
            // are added here.
            for (TQListViewItem *next = nextSelectableViewFromIndex(anchor); next && indexForView(next) < target;
                 next = nextSelectableView())
                selectForInput(next, false);
        }
        view->setSelected(true);
        // The clicked item may already be selected, or be the anchor itself; removing it first
        // keeps it in the list once.
        removeView(currentlySelectedViews, view);
        currentlySelectedViews.append(view);
    } else {
        deselectAllForInput();
        view->setSelected(true);
        currentlySelectedViews.append(view);
        view->setFocus(Qt::MouseFocusReason);
    }
    // The rows between were announced by selectForInput; this call announces the clicked one.
    if (listDelegate)
        listDelegate->listViewDidSelectView(this, view);
    pressedView = nullptr;
}

void TQListView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint location = event->position().toPoint();
    if (currentTrackingArea) {
        const bool inside = currentTrackingArea->contains(location);
        // Only the step from inside to outside counts, so further moves outside do not report
        // again.
        if (pointerInTrackingArea && !inside)
            mouseExitedTrackingArea();
        pointerInTrackingArea = inside;
    }
    // The distance adds both axes: with a threshold of 10, moving 6 right and 5 down makes 11 and
    // starts a drag.
    if ((event->buttons() & Qt::LeftButton)
        && (location - pressPosition).manhattanLength() >= QApplication::startDragDistance())
        mouseDragged(event);
}

void TQListView::mouseExitedTrackingArea()
{
    if (!pressedView || !listDelegate)
        return;
    TQListViewItem *pressed = pressedView;
    listDelegate->listViewDidDeselectView(this, pressed);
    pressed->setHighlighted(false);
    pressedView = nullptr;
    removeTrackingArea();
}

// MARK: Keys and swipes

void TQListView::scrollVerticallyBy(int delta)
{
    // The scroll bar limits the value to its range, so scrolling past either end is harmless.
    if (QAbstractScrollArea *scrollArea = scrollView())
        scrollArea->verticalScrollBar()->setValue(scrollArea->verticalScrollBar()->value() + delta);
}

void TQListView::selectAndRevealTarget(TQListViewItem *target)
{
    target->setSelected(true);
    target->setFocus(Qt::OtherFocusReason);
    // Older entries are kept here; a caller that wants a single selection clears it beforehand.
    removeView(currentlySelectedViews, target);
    currentlySelectedViews.append(target);
    if (listDelegate)
        listDelegate->listViewDidSelectView(this, target);
    if (QAbstractScrollArea *scrollArea = scrollView()) {
        QRect frame = target->geometry();
        // The top comes from the list's cached row location, the rest of the frame from the
        // widget.
        frame.moveTop(int(cachedYLocationForView(target)));
        vl_scrollRectToJustVisible(scrollArea, frame);
    }
}

void TQListView::keyPressEvent(QKeyEvent *event)
{
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    if (command || (key != Qt::Key_Up && key != Qt::Key_Down)) {
        VLControlledView::keyPressEvent(event);
        return;
    }
    event->accept();
    QAbstractScrollArea *scrollArea = scrollView();
    const int line = scrollArea ? scrollArea->verticalScrollBar()->singleStep() : 0;
    // The target must be found before the selection is cleared, because the search starts from the
    // selected rows.
    TQListViewItem *target = key == Qt::Key_Up ? previousSelectableView() : nextSelectableView();
    // Shift scrolls one line and extends the selection. Without a target the list scrolls and the
    // selection stays.
    if (shift || !target)
        scrollVerticallyBy(key == Qt::Key_Up ? -line : line);
    else
        deselectAllForInput();
    if (target)
        selectAndRevealTarget(target);
}

void TQListView::swipeWithDeltaY(double deltaY, bool directionInvertedFromDevice)
{
    // Inversion flips the sign: a deltaY of -3 becomes 3 and moves the selection up.
    const double delta = directionInvertedFromDevice ? -deltaY : deltaY;
    TQListViewItem *target = nullptr;
    if (delta < 0)
        target = nextSelectableView();
    else if (delta > 0)
        target = previousSelectableView();
    // A zero delta, or no selectable row in that direction, leaves the selection untouched.
    if (!target)
        return;
    deselectAllForInput();
    selectAndRevealTarget(target);
}
