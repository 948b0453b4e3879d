#pragma once

#include <QColor>
#include <QPointF>

// A shadow to draw text or shapes with. The offset follows the catalog's convention, in which a
// negative y points down (a shadow of (0, -1) falls one pixel below what casts it); the drawing
// helpers turn it into Qt's downward y.
struct VLShadow {
    double blurRadius = 0;
    QPointF offset;
    QColor color;

    // The offset in Qt's coordinates, where y grows downwards.
    QPointF drawingOffset() const { return {offset.x(), -offset.y()}; }
    bool operator==(const VLShadow &) const = default;
};

VLShadow vl_shadowWithBlurRadius(double blurRadius, QPointF offset, const QColor &color);
// The light shadow under etched text: white with alpha 0.7, no blur, offset (0, -1), or (0, +1)
// for a view whose y grows downwards in the catalog's convention.
VLShadow vl_etchedTextShadowWithFlippedness(bool flipped);
VLShadow vl_etchedTextShadow();
VLShadow vl_sourceListSelectedTextShadow();
VLShadow vl_branchPopoverShadowWithColor(const QColor &color);
