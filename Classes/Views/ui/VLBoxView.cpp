/*
 * Fills the exposed area white and draws the two edge lines over it.
 */
#include "VLBoxView.h"

#include <QPaintEvent>
#include <QPainter>

VLBoxView::VLBoxView(QWidget *parent) : QWidget(parent)
{
    // Qt erases nothing beforehand, so paintEvent() must cover the whole exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VLBoxView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    const QColor line = palette().color(QPalette::Midlight);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    painter.fillRect(QRect(0, 0, width(), 1), line);
}
