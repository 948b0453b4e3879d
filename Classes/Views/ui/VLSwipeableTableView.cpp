/*
 * Turns finished vertical swipes into single-row moves of a table's selection. The event handler
 * reduces the gesture's direction to a sign, and swipeWithDeltaY passes it to one of two free
 * functions that work on any item table.
 */
#include "VLSwipeableTableView.h"

#include <QGestureEvent>
#include <QSwipeGesture>

void vl_selectNextRow(VLItemTableView *tableView)
{
    const std::set<int> selected = tableView->selectedRowIndexes();
    // The set is ordered, so its last element is the lowest selected row on screen: from {2, 5}
    // next selects 6 and previous selects 1.
    const int next = selected.empty() ? 0 : *selected.rbegin() + 1;
    if (next < tableView->numberOfRows())
        tableView->selectRowIndexes({next}, false);
}

void vl_selectPreviousRow(VLItemTableView *tableView)
{
    const std::set<int> selected = tableView->selectedRowIndexes();
    // In an empty table this gives -1, which the check below rejects.
    const int previous = selected.empty() ? tableView->numberOfRows() - 1 : *selected.begin() - 1;
    if (previous >= 0)
        tableView->selectRowIndexes({previous}, false);
}

VLSwipeableTableView::VLSwipeableTableView(QWidget *parent) : VLItemTableView(parent)
{
    grabGesture(Qt::SwipeGesture);
}

void VLSwipeableTableView::swipeWithDeltaY(double deltaY)
{
    if (deltaY > 0)
        vl_selectPreviousRow(this);
    else if (deltaY < 0)
        vl_selectNextRow(this);
}

bool VLSwipeableTableView::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        if (auto *swipe =
                static_cast<QSwipeGesture *>(static_cast<QGestureEvent *>(event)->gesture(Qt::SwipeGesture))) {
            // A swipe reports several states, and acting only on the finished one moves the
            // selection once. Earlier states and horizontal swipes are still consumed, without
            // selecting anything.
            if (swipe->state() == Qt::GestureFinished)
                swipeWithDeltaY(swipe->verticalDirection() == QSwipeGesture::Up         ? 1
                                    : swipe->verticalDirection() == QSwipeGesture::Down ? -1
                                                                                        : 0);
            return true;
        }
    }
    return VLItemTableView::event(event);
}
