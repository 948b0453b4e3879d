/*
 * Measures a cell's wanted height and stores it in a property that the table observes, again after
 * polishing, layout requests and width changes.
 */
#include "VLTableCellView.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>

VLTableCellView::VLTableCellView(QWidget *parent) : QWidget(parent)
{}

VLTableCellView::~VLTableCellView() = default;

double VLTableCellView::measuredHeight() const
{
    if (hasHeightForWidth())
        return heightForWidth(width());
    // The layout is asked only when the widget itself reports no height for width.
    if (layout() && layout()->hasHeightForWidth())
        return layout()->totalHeightForWidth(width());
    return sizeHint().height();
}

void VLTableCellView::invalidateIntrinsicHeight()
{
    intrinsicHeight.set(measuredHeight());
}

bool VLTableCellView::event(QEvent *event)
{
    // The base class runs first, so the measurement sees the polished or newly laid out state.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish)
        invalidateIntrinsicHeight();
    return handled;
}

void VLTableCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        invalidateIntrinsicHeight();
}
