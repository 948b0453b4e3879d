/*
 * Hides both scroll bars and stops wheel events at the viewport, before QScrollArea can act on
 * them.
 */
#include "VLDisabledUserScrollingScrollView.h"

#include <QWheelEvent>

VLDisabledUserScrollingScrollView::VLDisabledUserScrollingScrollView(QWidget *parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool VLDisabledUserScrollingScrollView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // An accepted wheel event is not passed on to the parent widget.
        event->accept();
        return true;
    }
    return QScrollArea::viewportEvent(event);
}

void VLDisabledUserScrollingScrollView::wheelEvent(QWheelEvent *event)
{
    event->accept();
}
