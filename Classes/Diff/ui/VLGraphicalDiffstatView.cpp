/*
 * Holds a diffstat model and a background style and repaints when either changes. sizeHint and
 * paintEvent ask the same helper for the size of the boxes, so the room reserved fits what is
 * drawn. Without a model nothing is painted.
 */
#include "VLGraphicalDiffstatView.h"

#include "VLGraphicalDiffstatColors.h"

#include <QPainter>

#include <cmath>

VLGraphicalDiffstatView::VLGraphicalDiffstatView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Diffstat"));
}

void VLGraphicalDiffstatView::setViewModel(const VLGraphicalDiffstatViewModelPtr &viewModel)
{
    // Compares by value too, so an equal diffstat in a new object costs no layout or repaint.
    if (model == viewModel || (model && viewModel && *model == *viewModel))
        return;
    model = viewModel;
    // A file without a diffstat (a binary file) leaves no empty room beside its name.
    setVisible(model != nullptr);
    setToolTip(model ? model->naturalLanguageSummary() : QString());
    setAccessibleDescription(toolTip());
    updateGeometry();
    update();
}

void VLGraphicalDiffstatView::setBackgroundStyle(int style)
{
    if (backgroundStyle == style)
        return;
    backgroundStyle = style;
    update();
}

QSize VLGraphicalDiffstatView::sizeHint() const
{
    const QSizeF size = vl_graphicalDiffstatIntrinsicSize(model.get());
    // Rounds up so that no box is cut, with a minimum width of 25: 20 gives 25, 30.2 gives 31.
    return QSize(int(std::ceil(std::max(size.width(), 25.0))), int(std::ceil(size.height())));
}

void VLGraphicalDiffstatView::paintEvent(QPaintEvent *)
{
    if (!model)
        return;
    QPainter painter(this);
    const QSizeF size = vl_graphicalDiffstatIntrinsicSize(model.get());
    // Rounding down keeps the boxes on whole pixels: 28 wide in 31 starts at 1, not 1.5.
    const QPointF origin(std::floor((width() - size.width()) / 2), std::floor((height() - size.height()) / 2));
    vl_drawGraphicalDiffstat(painter, origin, model.get(), vl_graphicalDiffstatColors(backgroundStyle));
}
