/*
 * Keeps the set of highlighted rows and passes its changes on to the row views. setHighlightedRow
 * and highlightRowIndexes both end in setHighlightedRowIndexes, which stores the new set, updates
 * the rows that lost or gained the highlight, and then signals if the last highlighted row is a
 * different one.
 */
#include "VLHighlightingOutlineView.h"

#include "Extensions/VLIndexSetExtensions.h"
#include "Views/VLViewExtensions.h"
#include "VLHighlightingOutlineRowView.h"

#include <QScrollBar>

VLHighlightingOutlineView::VLHighlightingOutlineView(QWidget *parent) : VLItemTableView(parent)
{
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
}

void VLHighlightingOutlineView::setHighlightedRow(int row)
{
    setHighlightedRowIndexes(row < 0 ? std::set<int>() : std::set<int>{row});
}

void VLHighlightingOutlineView::setHighlightedRowIndexes(const std::set<int> &rows)
{
    if (rows == highlighted)
        return;
    const int before = highlightedRow();
    // Going from {1, 2, 3} to {2, 3} clears row 1 and emits nothing, since the last row stays 3.
    const std::set<int> previous = highlighted;
    highlighted = rows;
    setRowsAtIndexesHighlighted(vl_relativeComplementWithIndexes(previous, rows), false);
    if (!rows.empty())
        setRowsAtIndexesHighlighted(vl_relativeComplementWithIndexes(rows, previous), true);
    if (highlightedRow() != before)
        Q_EMIT highlightedRowChanged(highlightedRow());
}

void VLHighlightingOutlineView::highlightRowIndexes(const std::set<int> &rows, bool extendHighlight)
{
    setHighlightedRowIndexes(extendHighlight ? vl_unionWithIndexes(highlighted, rows) : rows);
}

void VLHighlightingOutlineView::setRowsAtIndexesHighlighted(const std::set<int> &rows, bool isHighlighted)
{
    const int count = numberOfRows();
    for (const int row : rows) {
        if (row < 0 || row >= count)
            continue;
        // A null row view, or one without VLRowHighlighting, is passed over.
        if (auto *rowView = dynamic_cast<VLRowHighlighting *>(rowViewAtRow(row, false)))
            rowView->setHighlighted(isHighlighted);
    }
}

void VLHighlightingOutlineView::scrollTo(const QModelIndex &index, ScrollHint)
{
    const QRect rect = visualRect(index);
    // visualRect is relative to the viewport, so the scroll value is added to get a position in
    // the content: at a value of 100, y 20 becomes 120.
    if (rect.isValid())
        vl_scrollRectToJustVisible(this, rect.translated(0, verticalScrollBar()->value()));
}
