#pragma once

#include "VLViewBasedTableView.h"

// A view-based table in which any widget inside a row may take the keyboard focus when clicked
// (so text in a cell can be selected and edited), and which draws no grid.
class VLFirstResponderValidatingTableView : public VLViewBasedTableView {
    Q_OBJECT
public:
    using VLViewBasedTableView::VLViewBasedTableView;
    bool validateProposedFirstResponder(QWidget *, QEvent *) override { return true; }

protected:
    void drawGridInClipRect(QPainter &, const QRect &) override {}
};
