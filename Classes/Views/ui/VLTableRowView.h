#pragma once

#include "VLRowView.h"

// Row views that the sectioned tables hand out: rows above a section header draw no separator, and
// a zero size never reaches the row (it keeps its size).
class VLTableRowView : public VLRowView {
    Q_OBJECT
public:
    using VLRowView::VLRowView;
    // Whether the next row's view (made when missing) is a section header.
    bool isFollowedBySectionRowView() const;
    void drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect) override;
    void setFrameSize(const QSizeF &size) override;
};

// A row whose selection keeps the emphasized colour while its table is not focused.
class VLAlwaysEmphasizedTableRowView : public VLTableRowView {
    Q_OBJECT
public:
    using VLTableRowView::VLTableRowView;
    bool isEmphasized() const override { return true; }
};
