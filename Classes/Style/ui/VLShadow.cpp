/*
 * Fills shadow values in the order blur radius, offset, colour, leaving the offsets in the
 * catalog's convention.
 */
#include "VLShadow.h"

#include "VLColor.h"

VLShadow vl_shadowWithBlurRadius(double blurRadius, QPointF offset, const QColor &color)
{
    return {blurRadius, offset, color};
}

VLShadow vl_etchedTextShadowWithFlippedness(bool flipped)
{
    // Unflipped, y is -1 and drawingOffset() turns it into +1, one pixel down on screen.
    return {0, QPointF(0, flipped ? 1 : -1), VLColor::white(1, 0.7)};
}

VLShadow vl_etchedTextShadow()
{
    return vl_etchedTextShadowWithFlippedness(false);
}

VLShadow vl_sourceListSelectedTextShadow()
{
    return {2, QPointF(0, -1), VLColor::white(0, 0.4)};
}

VLShadow vl_branchPopoverShadowWithColor(const QColor &color)
{
    return {0, QPointF(0, -1), color};
}
