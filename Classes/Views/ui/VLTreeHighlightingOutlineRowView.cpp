/*
 * Derives a row's background and separator colours from its selected, highlighted and emphasized
 * states and the state of the row below. Each setter stores its state and asks for a redraw, and
 * the colours are worked out afresh while drawing. The separator is the part that crosses rows: a
 * row draws only its own bottom edge, so it looks at the next row view to find out whether a block
 * begins there.
 */
#include "VLTreeHighlightingOutlineRowView.h"

#include "Style/VLColorCatalog.h"

#include <QPainter>

VLTreeHighlightingOutlineRowView::VLTreeHighlightingOutlineRowView(QObject *parent) : VLRowView(parent)
{}

void VLTreeHighlightingOutlineRowView::setHighlighted(bool isHighlighted)
{
    highlighted = isHighlighted;
    setNeedsDisplay();
}

void VLTreeHighlightingOutlineRowView::setSelected(bool isSelected)
{
    VLRowView::setSelected(isSelected);
    setNeedsDisplay();
}

void VLTreeHighlightingOutlineRowView::setEmphasized(bool isEmphasized)
{
    VLRowView::setEmphasized(isEmphasized);
    setNeedsDisplay();
}

VLColor VLTreeHighlightingOutlineRowView::effectiveBackgroundColor() const
{
    // The order of the tests matters: selection outranks the highlight, and both share one grey
    // when the row is not emphasized.
    if (isSelected() && isEmphasized())
        return vl_alternateSelectedControlColor();
    if (highlighted && isEmphasized())
        return vl_alternateHighlightedControlColor();
    if (isSelected() || highlighted)
        return VLColor::white(0.83);  // the platform's secondary selection colour
    return VLColor::fromQColor(backgroundColor().isValid() ? backgroundColor() : QColor(Qt::transparent));
}

VLColor VLTreeHighlightingOutlineRowView::gridColor() const
{
    const VLColor lab = effectiveBackgroundColor().colorUsingLabSpace();
    // Scaling only the lightness darkens the line and keeps the hue: a lightness of 80 becomes 72.
    return lab.vl_colorWithLightnessComponent(lab.vl_lightnessComponent() * 0.9);
}

std::optional<VLColor> VLTreeHighlightingOutlineRowView::followingHighlightedRowViewGridColor() const
{
    // A selected row draws the line in its own shade, whatever follows it.
    if (isSelected())
        return std::nullopt;
    auto *next = qobject_cast<VLTreeHighlightingOutlineRowView *>(vl_rowViewAtNextRowMakeIfNecessary(this, true));
    // Inside a highlighted block a row keeps its own shade, except just above a selected row,
    // whose colour it then takes. The cast also gives null for a row view of another class.
    if (!next || (highlighted && !next->isSelected()))
        return std::nullopt;
    if (next->isHighlighted() || next->isSelected())
        return next->gridColor();
    return std::nullopt;
}

std::optional<VLColor> VLTreeHighlightingOutlineRowView::effectiveGridColor() const
{
    if (const std::optional<VLColor> following = followingHighlightedRowViewGridColor())
        return following;
    if (isSelected() || highlighted)
        return gridColor();
    return std::nullopt;
}

void VLTreeHighlightingOutlineRowView::drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect)
{
    // A selected row, highlighted or not, is left to the base class.
    if (highlighted && !isSelected()) {
        painter.fillRect(dirtyRect, effectiveBackgroundColor().toQColor());
        return;
    }
    VLRowView::drawBackgroundInRect(painter, dirtyRect);
}

void VLTreeHighlightingOutlineRowView::drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (const std::optional<VLColor> color = effectiveGridColor()) {
        // The bottom pixel row, y = 19 in a row 20 high, cut to the part being redrawn.
        const QRectF band(0, bounds().height() - 1, bounds().width(), 1);
        painter.fillRect(band & dirtyRect, color->toQColor());
        return;
    }
    VLRowView::drawSeparatorInRect(painter, dirtyRect);
}
