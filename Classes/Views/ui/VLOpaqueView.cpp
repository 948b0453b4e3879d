/*
 * Fills the area to be repainted with one colour, clipped to a rounded rectangle when a radius is
 * set. setCornerRadius keeps Qt's opaque-paint attribute in step with the radius.
 */
#include "VLOpaqueView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

VLOpaqueView::VLOpaqueView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void VLOpaqueView::setCornerRadius(double cornerRadius)
{
    radius = cornerRadius;
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
}

void VLOpaqueView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (radius != 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius, radius);
        // The corners outside the clip stay unpainted and show what Qt drew beneath.
        painter.setClipPath(clip);
    }
    painter.fillRect(event->rect(), fill.isValid() ? fill : palette().color(QPalette::Window));
}
