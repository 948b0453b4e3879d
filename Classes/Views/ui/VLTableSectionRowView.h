#pragma once

#include "Style/VLImage.h"
#include "VLTableRowView.h"

// The row of a section header: the background image stretched over the row and a shadow along its
// bottom edge (none right above another header); no selection look. Scrolled under the table's
// top edge it draws a line there instead.
class VLTableSectionRowView : public VLTableRowView {
    Q_OBJECT
public:
    explicit VLTableSectionRowView(QObject *parent = nullptr);

    // The height of header rows: the background image's.
    static double rowHeight();
    VLImage backgroundImage() const { return background; }
    VLImage shadowImage() const { return shadow; }

    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    VLImage background;
    VLImage shadow;
};

// A message row (no matches, an empty section): its background and a line along its top and
// bottom edges in the table's grid colour; no selection look.
class VLBorderedTableRowView : public VLRowView {
    Q_OBJECT
public:
    using VLRowView::VLRowView;
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect) override;
};

// An opaque row filled with its background colour.
class VLOpaqueTableRowView : public VLRowView {
    Q_OBJECT
public:
    using VLRowView::VLRowView;
    bool isOpaque() const override { return true; }
    void drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect) override;
};
