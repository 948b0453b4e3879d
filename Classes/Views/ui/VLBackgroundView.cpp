/*
 * Paints a flat fill and up to four border lines from observable properties. The constructor ties
 * each property's changes to update(), and changeEvent() does the same for window activation, so
 * paintEvent() reads all values fresh and keeps no state of its own.
 */
#include "VLBackgroundView.h"

#include "Bindings.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

VLBackgroundView::VLBackgroundView(QWidget *parent) : VLControlledView(parent)
{
    auto repaint = [this](const auto &) { update(); };
    rx::bind(background.changes(), this, repaint);
    rx::bind(inactiveBackground.changes(), this, repaint);
    rx::bind(border.changes(), this, repaint);
    rx::bind(widths.changes(), this, repaint);
}

void VLBackgroundView::changeEvent(QEvent *event)
{
    VLControlledView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
}

void VLBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QColor fill = isActiveWindow() ? background.get() : inactiveBackground.get();
    if (!fill.isValid())
        fill = background.get();
    if (fill.isValid())
        painter.fillRect(event->rect(), fill);

    const QColor stroke = border.get();
    if (!stroke.isValid())
        return;
    const QRectF bounds(rect());
    const QRectF inset = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const QMarginsF edge = widths.get();
    painter.setPen(stroke);
    // Every line runs the whole edge with its centre half a pixel inside it, whatever its width.
    drawBorderLine(painter, edge.left(), {inset.left(), bounds.top()}, {inset.left(), bounds.bottom()});
    // The order shows where edges meet: later lines cover the corners of earlier ones.
    drawBorderLine(painter, edge.bottom(), {bounds.left(), inset.bottom()}, {bounds.right(), inset.bottom()});
    drawBorderLine(painter, edge.right(), {inset.right(), bounds.top()}, {inset.right(), bounds.bottom()});
    drawBorderLine(painter, edge.top(), {bounds.left(), inset.top()}, {bounds.right(), inset.top()});
}

void VLBackgroundView::drawBorderLine(QPainter &painter, double width, QPointF start, QPointF end)
{
    if (width <= 0)
        return;
    QPen pen = painter.pen();
    pen.setWidthF(width);
    // A flat cap ends the line exactly at its end points.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(start, end);
}
