#pragma once

#include "Style/VLColor.h"
#include "VLHighlightingOutlineRowView.h"

#include <optional>

// The row view of VLTreeHighlightingOutlineView: highlighted rows take a tint, and the separator
// lines follow the highlighted and selected blocks in a darker shade of the block's colour. A row
// draws the line along its bottom edge, so a plain row takes the colour of the block below it.
class VLTreeHighlightingOutlineRowView : public VLRowView, public VLRowHighlighting {
    Q_OBJECT
public:
    explicit VLTreeHighlightingOutlineRowView(QObject *parent = nullptr);

    bool isHighlighted() const override { return highlighted; }
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void setEmphasized(bool emphasized) override;

    VLColor effectiveBackgroundColor() const;
    // The background in L*a*b* with 0.9 of its lightness.
    VLColor gridColor() const;
    std::optional<VLColor> followingHighlightedRowViewGridColor() const;
    std::optional<VLColor> effectiveGridColor() const;

    void drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    bool highlighted = false;
};
