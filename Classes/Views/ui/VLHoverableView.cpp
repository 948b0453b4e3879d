/*
 * Forwards pointer events to a VLHoverTracking, with entering and moving gated by the window's
 * active state.
 */
#include "VLHoverableView.h"

#include <QEnterEvent>

VLHoverableView::VLHoverableView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void VLHoverableView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (isActiveWindow())
        tracking.mouseEntered();
}

void VLHoverableView::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    // If the window becomes active with the pointer already inside, no enter event need follow, so
    // the next move turns the flag on.
    if (isActiveWindow())
        tracking.mouseMoved();
}

void VLHoverableView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    tracking.mouseExited();
}

void VLHoverableView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        tracking.mouseExited();
}
