/*
 * Turns a selection into a highlight over whole trees and keeps that highlight right while rows
 * are inserted, removed, scrolled in or change focus. Selecting walks from each row up to its
 * top-level ancestor and down through the subtree, collecting the nodes that have a visible row.
 * Because a row's bottom line takes the colour of the block below it, each change of highlight or
 * selection also redraws the row just before each block, for the old state and the new. Removal is
 * handled before the model changes, while the leaving items still have row numbers.
 */
#include "VLTreeHighlightingOutlineView.h"

#include "Extensions/VLIndexSetExtensions.h"
#include "Extensions/VLTreeNodeExtensions.h"
#include "VLSwipeableTableView.h"
#include "VLTreeHighlightingOutlineRowView.h"

#include <QGestureEvent>
#include <QSwipeGesture>

namespace {

// A node of the model's tree, as the tree-walking helpers take it.
struct ModelNode {
    QModelIndex index;
    explicit operator bool() const { return index.isValid(); }
    // Lets helpers written for node pointers use the arrow on this value type.
    const ModelNode *operator->() const { return this; }
    ModelNode parentNode() const { return ModelNode{index.parent()}; }
    QList<ModelNode> childNodes() const
    {
        QList<ModelNode> children;
        const QAbstractItemModel *model = index.model();
        // An invalid index has no model and so yields no children.
        for (int row = 0; model && row < model->rowCount(index); ++row)
            children.append(ModelNode{model->index(row, 0, index)});
        return children;
    }
};

}  // namespace

VLTreeHighlightingOutlineView::VLTreeHighlightingOutlineView(QWidget *parent) : VLHighlightingOutlineView(parent)
{
    // Qt delivers swipe gesture events only to widgets that have grabbed the gesture.
    grabGesture(Qt::SwipeGesture);
}

std::set<int> VLTreeHighlightingOutlineView::indexesOfRowsForTreesContainingIndexes(const std::set<int> &rows) const
{
    std::set<int> result;
    for (const int row : rows) {
        const QModelIndex item = itemAtRow(row);
        if (!item.isValid())
            continue;
        // Two selected rows of one tree walk it twice; the set absorbs the duplicates.
        const ModelNode top = vl_topLevelAncestor(ModelNode{item});
        vl_enumerateSubtreeUsingBlock<ModelNode>(top, [&](const ModelNode &node, bool *) {
            const int nodeRow = rowForItem(node.index);
            // Nodes without a row, such as those under a collapsed parent, report a negative row
            // and are left out.
            if (nodeRow >= 0)
                result.insert(nodeRow);
        });
    }
    return result;
}

std::set<int> VLTreeHighlightingOutlineView::indexesPrecedingRangesInIndexes(const std::set<int> &rows)
{
    std::set<int> preceding;
    int previous = -2;
    for (const int row : rows) {
        // A row that does not continue the previous one starts a range: {0, 1, 4, 5, 7} gives {3,
        // 6}, with nothing for the range at 0, which has no row before it.
        if (row != previous + 1 && row > 0)
            preceding.insert(row - 1);
        previous = row;
    }
    return preceding;
}

void VLTreeHighlightingOutlineView::setNeedsDisplayForRowsAtIndexes(const std::set<int> &rows)
{
    const int count = numberOfRows();
    for (const int row : rows) {
        // The set is in ascending order, so once a row lies past the end the remaining ones do
        // too.
        if (row < 0 || row >= count)
            break;
        // Passing false avoids making views for rows off screen; those take their state when they
        // are added.
        if (VLRowView *rowView = rowViewAtRow(row, false))
            rowView->setNeedsDisplay();
    }
}

void VLTreeHighlightingOutlineView::selectRowIndexes(const std::set<int> &rows, bool extendSelection)
{
    // The highlight needs the complete new selection, so the union is formed here, while the base
    // class still gets the original rows and flag.
    const std::set<int> selection = extendSelection ? vl_unionWithIndexes(selectedRowIndexes(), rows) : rows;
    setHighlightedRowIndexes(indexesOfRowsForTreesContainingIndexes(selection));
    // Must run before the base call, while the old selection can still be read; the same call
    // afterwards covers the new one.
    setNeedsDisplayForRowsAtIndexes(indexesPrecedingRangesInIndexes(selectedRowIndexes()));
    VLHighlightingOutlineView::selectRowIndexes(rows, extendSelection);
    setNeedsDisplayForRowsAtIndexes(indexesPrecedingRangesInIndexes(selectedRowIndexes()));
}

void VLTreeHighlightingOutlineView::setHighlightedRowIndexes(const std::set<int> &rows)
{
    // The old ranges are redrawn first, since the rows above them would otherwise keep a line in
    // the colour of a block that has gone.
    setNeedsDisplayForRowsAtIndexes(indexesPrecedingRangesInIndexes(highlightedRowIndexes()));
    VLHighlightingOutlineView::setHighlightedRowIndexes(rows);
    setNeedsDisplayForRowsAtIndexes(indexesPrecedingRangesInIndexes(highlightedRowIndexes()));
}

void VLTreeHighlightingOutlineView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    VLHighlightingOutlineView::rowsInserted(parent, start, end);
    // The base class has handled the insertion by now, so the rows are worked out with the new
    // items in place, and items added to a highlighted tree join its highlight.
    setHighlightedRowIndexes(indexesOfRowsForTreesContainingIndexes(selectedRowIndexes()));
}

void VLTreeHighlightingOutlineView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The visible rows that go: the removed items and their visible descendants.
    removedRows.clear();
    // These row numbers have to be collected before the base call below, which may already forget
    // the leaving items.
    for (int position = start; position <= end; ++position) {
        vl_enumerateSubtreeUsingBlock<ModelNode>(ModelNode{model()->index(position, 0, parent)},
                                                 [&](const ModelNode &node, bool *) {
                                                     const int row = rowForItem(node.index);
                                                     if (row >= 0)
                                                         removedRows.insert(row);
                                                 });
    }
    VLHighlightingOutlineView::rowsAboutToBeRemoved(parent, start, end);
    if (removedRows.empty())
        return;
    // The highlight loses the removed rows, and the rows below them move up with their items.
    std::set<int> remaining;
    for (const int row : highlightedRowIndexes()) {
        if (removedRows.count(row))
            continue;
        // The count of removed rows above this one is how far it moves up: with 3 removed from a
        // highlight of {2, 3, 4, 5}, row 2 stays, 4 becomes 3 and 5 becomes 4, leaving {2, 3, 4}.
        const auto below = std::distance(removedRows.begin(), removedRows.lower_bound(row));
        remaining.insert(row - int(below));
    }
    replaceHighlight(remaining);
    invalidateRows();
}

void VLTreeHighlightingOutlineView::didAddRowView(VLRowView *rowView, int row)
{
    VLHighlightingOutlineView::didAddRowView(rowView, row);
    // A view that comes on screen later knows nothing of the current highlight, so it is told
    // here. Row views without the highlighting interface are passed over.
    if (auto *highlighting = dynamic_cast<VLRowHighlighting *>(rowView))
        highlighting->setHighlighted(highlightedRowIndexes().count(row) > 0);
}

void VLTreeHighlightingOutlineView::redisplayHighlight()
{
    const std::set<int> highlight = highlightedRowIndexes();
    // The rows above the blocks are included because their bottom lines carry the blocks' colour,
    // which differs between the emphasized and the plain state.
    setNeedsDisplayForRowsAtIndexes(vl_unionWithIndexes(highlight, indexesPrecedingRangesInIndexes(highlight)));
}

void VLTreeHighlightingOutlineView::focusInEvent(QFocusEvent *event)
{
    VLHighlightingOutlineView::focusInEvent(event);
    redisplayHighlight();
}

void VLTreeHighlightingOutlineView::focusOutEvent(QFocusEvent *event)
{
    VLHighlightingOutlineView::focusOutEvent(event);
    redisplayHighlight();
}

void VLTreeHighlightingOutlineView::swipeWithDeltaY(double deltaY)
{
    if (deltaY > 0)
        vl_selectPreviousRow(this);
    else if (deltaY < 0)
        vl_selectNextRow(this);
}

bool VLTreeHighlightingOutlineView::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        if (auto *swipe =
                static_cast<QSwipeGesture *>(static_cast<QGestureEvent *>(event)->gesture(Qt::SwipeGesture))) {
            // Acting only on the finished state makes one swipe move one row; the earlier states
            // are consumed without effect. A purely horizontal swipe gives 0 and moves nothing.
            if (swipe->state() == Qt::GestureFinished)
                swipeWithDeltaY(swipe->verticalDirection() == QSwipeGesture::Up         ? 1
                                    : swipe->verticalDirection() == QSwipeGesture::Down ? -1
                                                                                        : 0);
            return true;
        }
    }
    return VLHighlightingOutlineView::event(event);
}
