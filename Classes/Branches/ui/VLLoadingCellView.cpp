/*
 * Centres a spinner in the cell and starts and stops it with the show and hide events, so a hidden
 * row does not keep animating.
 */
#include "VLLoadingCellView.h"

#include "Views/VLTentraActivityIndicatorView.h"

#include <QHBoxLayout>

VLLoadingCellView::VLLoadingCellView(QWidget *parent) : QWidget(parent)
{
    indicator = new VLTentraActivityIndicatorView(1, this);
    // Keeps the spinner still until the first showEvent, in step with animating, which starts
    // false.
    indicator->stopAnimating();
    indicator->setAccessibleName(tr("Loading branches"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(indicator, 0, Qt::AlignCenter);
}

void VLLoadingCellView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    indicator->startAnimating();
    animating = true;
}

void VLLoadingCellView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    indicator->stopAnimating();
    animating = false;
}
