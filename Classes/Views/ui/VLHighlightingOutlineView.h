#pragma once

#include "VLItemTableView.h"

#include <set>

// An outline with a highlight beside the selection: a set of rows the view keeps itself and pushes
// to the row views that exist (VLRowHighlighting). A caller moves it, as the sidebar's search field
// does with the arrow keys. No disclosure triangles are drawn or clickable, and scrolling a row
// into view scrolls only as far as needed. Main thread only.
class VLHighlightingOutlineView : public VLItemTableView {
    Q_OBJECT
public:
    explicit VLHighlightingOutlineView(QWidget *parent = nullptr);

    std::set<int> highlightedRowIndexes() const { return highlighted; }
    virtual void setHighlightedRowIndexes(const std::set<int> &rows);
    void highlightRowIndexes(const std::set<int> &rows, bool extendHighlight);
    // The last highlighted row, or -1; a negative row clears the highlight.
    int highlightedRow() const { return highlighted.empty() ? -1 : *highlighted.rbegin(); }
    void setHighlightedRow(int row);
    void setRowsAtIndexesHighlighted(const std::set<int> &rows, bool isHighlighted);

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    void highlightedRowChanged(int row);

protected:
    // The current highlight, replaced without telling the row views (after rows went away).
    void replaceHighlight(const std::set<int> &rows) { highlighted = rows; }
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}

private:
    std::set<int> highlighted;
};
