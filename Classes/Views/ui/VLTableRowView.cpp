/*
 * Leaves out a row's separator when a section header follows, and ignores zero frame sizes.
 */
#include "VLTableRowView.h"

#include "VLTableSectionRowView.h"

bool VLTableRowView::isFollowedBySectionRowView() const
{
    // A null view fails the cast too, so it counts as no header.
    return qobject_cast<VLTableSectionRowView *>(vl_rowViewAtNextRowMakeIfNecessary(this, true)) != nullptr;
}

void VLTableRowView::drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (!isFollowedBySectionRowView())
        VLRowView::drawSeparatorInRect(painter, dirtyRect);
}

void VLTableRowView::setFrameSize(const QSizeF &size)
{
    if (size == QSizeF(0, 0))
        return;
    VLRowView::setFrameSize(size);
}
