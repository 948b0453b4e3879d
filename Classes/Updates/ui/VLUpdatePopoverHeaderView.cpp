#include "VLUpdatePopoverHeaderView.h"

#include "Style/VLReleaseNotesStyle.h"

#include <QPaintEvent>
#include <QPainter>

VLUpdatePopoverHeaderView::VLUpdatePopoverHeaderView(QWidget *parent) : QWidget(parent)
{}

void VLUpdatePopoverHeaderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), vl_updatePopoverHeaderColor());
    // The edge lines sit at the bottom (the lowest row of pixels is the lighter one).
    const int bottom = height() - 1;
    painter.setPen(QPen(vl_updatePopoverHeaderDarkLineColor().toQColor(), 1.0));
    painter.drawLine(0, bottom - 1, width(), bottom - 1);
    painter.setPen(QPen(vl_updatePopoverHeaderLightLineColor().toQColor(), 1.0));
    painter.drawLine(0, bottom, width(), bottom);
}
