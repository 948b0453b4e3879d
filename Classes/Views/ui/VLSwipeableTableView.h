#pragma once

#include "VLItemTableView.h"

// Moves a table's selection by one row, replacing it: the row after the last selected one, or the
// row before the first. Without a selection, next selects the first row and previous the last.
// At either end nothing changes.
void vl_selectNextRow(VLItemTableView *tableView);
void vl_selectPreviousRow(VLItemTableView *tableView);

// A table whose selection follows vertical trackpad swipes: up selects the previous row, down the
// next.
class VLSwipeableTableView : public VLItemTableView {
    Q_OBJECT
public:
    explicit VLSwipeableTableView(QWidget *parent = nullptr);
    // deltaY > 0 selects the previous row, < 0 the next, 0 nothing.
    void swipeWithDeltaY(double deltaY);

protected:
    bool event(QEvent *event) override;
};
