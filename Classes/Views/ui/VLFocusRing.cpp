/*
 * Strokes a rounded rectangle in the highlight colour and leaves the painter's state as it found
 * it.
 */
#include "VLFocusRing.h"

#include <QPainter>
#include <QWidget>

void vl_drawFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = widget->palette().color(QPalette::Highlight);
    color.setAlphaF(0.8);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // Moved in by 1, half the pen's width, the whole line stays inside rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
