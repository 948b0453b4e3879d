/*
 * Draws section headers from two named images, and message and opaque rows from plain fills. A
 * header's drawRect paints the background and then the separator, and both adapt to the row's
 * position: pinned, partly scrolled off the top, or above another header.
 */
#include "VLTableSectionRowView.h"

#include <QPainter>
#include <QWidget>

namespace {

const QString backgroundName = QStringLiteral("<VLTableSectionRowView> background");
const QString shadowName = QStringLiteral("<VLTableSectionRowView> shadow");

void drawImage(QPainter &painter, const VLImage &image, const QRectF &destination, const QRectF &source)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixels = image.pixmap(ratio);
    // The source is given in the image's own units but drawPixmap reads device pixels, so a 10 x 2
    // source at ratio 2 becomes 20 x 4.
    const QRectF sourcePixels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawPixmap(destination, pixels, sourcePixels);
}

}  // namespace

VLTableSectionRowView::VLTableSectionRowView(QObject *parent)
    : VLTableRowView(parent), background(vl_imageNamed(backgroundName)), shadow(vl_imageNamed(shadowName))
{}

double VLTableSectionRowView::rowHeight()
{
    // Looked up by name, so the height can be had before any header row exists.
    return vl_imageNamed(backgroundName).size().height();
}

void VLTableSectionRowView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    drawBackgroundInRect(painter, dirtyRect);
    drawSeparatorInRect(painter, dirtyRect);
}

void VLTableSectionRowView::drawBackgroundInRect(QPainter &painter, const QRectF &)
{
    QRectF destination = bounds();
    QRectF source(QPointF(0, 0), QSizeF(background.size()));
    if (isFloating()) {
        // Pinned at the top, the header leaves its bottom line to the row under it.
        destination.setHeight(destination.height() - 1);
        // Source and target lose the same unit, so a row as high as its image is cut off at the
        // bottom rather than squeezed: 24 becomes 23 drawn from 23.
        source.setHeight(source.height() - 1);
    }
    drawImage(painter, background, destination, source);
}

void VLTableSectionRowView::drawSeparatorInRect(QPainter &painter, const QRectF &)
{
    if (frame().y() < 0) {
        // Scrolled partly above the table's top edge: a line along that edge.
        painter.fillRect(QRectF(0, -frame().y(), bounds().width(), 1),
                         tableView() ? tableView()->gridColor() : QColor(Qt::lightGray));
        return;
    }
    if (!isFollowedBySectionRowView())
        drawImage(painter, shadow, QRectF(0, bounds().height() - 2, bounds().width(), 2),
                  QRectF(QPointF(0, 0), QSizeF(shadow.size())));
}

void VLBorderedTableRowView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    drawBackgroundInRect(painter, dirtyRect);
    drawSeparatorInRect(painter, dirtyRect);
}

void VLBorderedTableRowView::drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect)
{
    const QColor grid = tableView() ? tableView()->gridColor() : QColor(Qt::lightGray);
    // Cutting each line to the dirty area leaves nothing to fill when the two do not meet.
    painter.fillRect(QRectF(0, bounds().height() - 1, bounds().width(), 1) & dirtyRect, grid);
    painter.fillRect(QRectF(0, 0, bounds().width(), 1) & dirtyRect, grid);
}

void VLOpaqueTableRowView::drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect)
{
    painter.fillRect(dirtyRect, backgroundColor());
}
