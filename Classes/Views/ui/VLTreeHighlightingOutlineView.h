#pragma once

#include "VLHighlightingOutlineView.h"

// An outline of trees in which selecting rows highlights every visible row of the trees that hold
// them (from each selected row's top-level ancestor down), with separator lines that follow the
// highlighted blocks (VLTreeHighlightingOutlineRowView). Rows removed from the model leave the
// highlight, and the rows below them keep theirs. Vertical swipes move the selection by one row.
// Main thread only.
class VLTreeHighlightingOutlineView : public VLHighlightingOutlineView {
    Q_OBJECT
public:
    explicit VLTreeHighlightingOutlineView(QWidget *parent = nullptr);

    void selectRowIndexes(const std::set<int> &rows, bool extendSelection) override;
    void setHighlightedRowIndexes(const std::set<int> &rows) override;
    // The visible rows of the trees that contain the given rows.
    std::set<int> indexesOfRowsForTreesContainingIndexes(const std::set<int> &rows) const;
    // For each contiguous range that does not start at 0, the index just before it.
    static std::set<int> indexesPrecedingRangesInIndexes(const std::set<int> &rows);
    void setNeedsDisplayForRowsAtIndexes(const std::set<int> &rows);
    // deltaY > 0 selects the previous row, < 0 the next.
    void swipeWithDeltaY(double deltaY);

protected:
    void didAddRowView(VLRowView *rowView, int row) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void redisplayHighlight();
    std::set<int> removedRows;  // visible rows about to go, counted before the removal
};
