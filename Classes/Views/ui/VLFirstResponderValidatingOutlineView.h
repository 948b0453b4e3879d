#pragma once

#include "VLItemTableView.h"

// An outline in which any widget inside a row may take the keyboard focus when clicked.
class VLFirstResponderValidatingOutlineView : public VLItemTableView {
    Q_OBJECT
public:
    using VLItemTableView::VLItemTableView;
    bool validateProposedFirstResponder(QWidget *, QEvent *) override { return true; }
};
