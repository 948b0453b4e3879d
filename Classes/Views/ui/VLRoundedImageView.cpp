/*
 * Paints background, image and border in that order under one rounded clip; the same path cuts the
 * corners and carries the stroke. Changes of the five observable properties are merged into one
 * stream that asks for a repaint, and paintEvent then reads the current values.
 */
#include "VLRoundedImageView.h"

#include "Bindings.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

VLRoundedImageView::VLRoundedImageView(QWidget *parent) : QWidget(parent)
{
    auto changes = rx::merge<rx::Unit>({picture.changes().asUnit(), radius.changes().asUnit(), width.changes().asUnit(),
                                        border.changes().asUnit(), background.changes().asUnit()});
    rx::bind(changes, this, [this](const rx::Unit &) { update(); });
}

QRectF VLRoundedImageView::imageRect() const
{
    const QRectF bounds(rect());
    if (type != 0)
        return bounds;
    // Rounded up to a whole unit: a width of 3 gives 2, so a 100 by 60 view leaves 96 by 56 for
    // the image.
    const double inset = std::ceil(width.get() / 2);
    return bounds.adjusted(inset, inset, -inset, -inset);
}

QSize VLRoundedImageView::sizeHint() const
{
    const VLImage current = picture.get();
    return current.isNull() ? QSize(0, 0) : current.size();
}

void VLRoundedImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius.get(), radius.get());
    painter.setClipPath(path);
    const QRectF area = imageRect();
    if (background.get().isValid())
        painter.fillRect(area, background.get());
    const VLImage current = picture.get();
    if (!current.isNull())
        painter.drawPixmap(area, current.pixmap(area.size().toSize(), devicePixelRatioF()), QRectF());
    if (border.get().isValid()) {
        // The clip keeps only the inner half of the stroke: (width + 1) / 2 for type 0.
        QPen pen(border.get());
        // With width 2, type 0 strokes 3 and shows 1.5 inside the clip; other types stroke 2 and
        // show 1.
        pen.setWidthF(width.get() + (type == 0 ? 1 : 0));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}
