/*
 * Paints one image centred in the widget, at its natural size or smaller, without smoothing.
 * setImage announces the new size hint to the layout and asks for a repaint, and paintEvent draws
 * into the rectangle from imageRect.
 */
#include "VLNonInterpolatingImageView.h"

#include <QPainter>

#include <algorithm>

VLNonInterpolatingImageView::VLNonInterpolatingImageView(QWidget *parent) : QWidget(parent)
{}

void VLNonInterpolatingImageView::setImage(const QImage &image)
{
    picture = image;
    updateGeometry();
    update();
}

QSize VLNonInterpolatingImageView::sizeHint() const
{
    return picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize();
}

QRectF VLNonInterpolatingImageView::imageRect() const
{
    if (picture.isNull())
        return {};
    const QSizeF natural = picture.deviceIndependentSize();
    // The 1.0 keeps a small image at its natural size. A 200 by 100 image in a 100 by 100 view
    // gets 0.5 and is drawn 100 by 50 at (0, 25).
    const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
    const QSizeF shown = natural * scale;
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void VLNonInterpolatingImageView::paintEvent(QPaintEvent *)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(imageRect(), picture);
}
