/*
 * Draws artwork into rectangles of varying width while its ends keep their shape. There are two
 * ways: three separate images placed side by side, or one image cut into caps and a middle by
 * insets. Both shrink the caps in proportion when the rectangle is too narrow for them, and both
 * ask for pixmaps at the painter's device pixel ratio.
 */
#include "VLStretchableImage.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

qreal ratioOf(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Scalable artwork is drawn at the size it covers on the device, so edges stay sharp.
void drawImage(QPainter &painter, const QRectF &target, const VLImage &image)
{
    if (image.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    // Rounded up and at least 1, so a target 10.2 by 27 asks for 11 by 27; the pixmap is then
    // fitted to the exact target. The empty source rectangle means the whole pixmap.
    const QSize pixels(std::max(1, int(std::ceil(target.width()))), std::max(1, int(std::ceil(target.height()))));
    painter.drawPixmap(target, image.pixmap(pixels, ratioOf(painter)), QRectF());
}

}  // namespace

// The whole image is looked up only if all three parts are missing, so a non-null base tells
// drawInRect which way to draw. With just some parts present, the others stay null and are
// skipped.
VLStretchableImage::VLStretchableImage(const QString &name) : imageName(name)
{
    left = vl_imageNamed(name + QStringLiteral("-left"));
    right = vl_imageNamed(name + QStringLiteral("-right"));
    middle = vl_imageNamed(name + QStringLiteral("-middle"));
    if (left.isNull() && right.isNull() && middle.isNull())
        base = vl_imageNamed(name);
}

void VLStretchableImage::drawInRect(QPainter &painter, const QRectF &rect, bool) const
{
    if (!base.isNull())
        drawImage(painter, rect, base);
    else
        vl_drawThreePartImage(painter, rect, left, middle, right);
}

void vl_drawThreePartImage(QPainter &painter, const QRectF &rect, const VLImage &left, const VLImage &middle,
                           const VLImage &right)
{
    double leftWidth = left.isNull() ? 0 : left.size().width();
    double rightWidth = right.isNull() ? 0 : right.size().width();
    // Caps of 12 and 12 in a rectangle 18 wide are scaled by 0.75 to 9 each, which leaves a middle
    // of 0 that drawImage skips. The second test prevents a division by zero when there are no
    // caps.
    if (leftWidth + rightWidth > rect.width() && leftWidth + rightWidth > 0) {
        const double scale = rect.width() / (leftWidth + rightWidth);
        leftWidth *= scale;
        rightWidth *= scale;
    }
    drawImage(painter, QRectF(rect.left(), rect.top(), leftWidth, rect.height()), left);
    drawImage(painter,
              QRectF(rect.left() + leftWidth, rect.top(), rect.width() - leftWidth - rightWidth, rect.height()),
              middle);
    // QRectF::right() is left plus width, so no pixel correction is needed as with QRect.
    drawImage(painter, QRectF(rect.right() - rightWidth, rect.top(), rightWidth, rect.height()), right);
}

// Reads only the left and right insets; the height is never cut into parts. An image 30 wide with
// insets of 12 has a middle of 6, which is stretched to 176 in a rectangle 200 wide.
void vl_drawResizableImage(QPainter &painter, const QRectF &rect, const VLImage &image, const QMarginsF &capInsets)
{
    if (image.isNull() || rect.isEmpty())
        return;
    // The artwork is drawn once at its natural width and the rectangle's height, then cut into
    // caps and middle; only the middle is stretched.
    const qreal ratio = ratioOf(painter);
    const double width = image.size().width();
    const QPixmap pixels = image.pixmap(QSize(int(std::ceil(width)), int(std::ceil(rect.height()))), ratio);
    double leftCap = std::min(capInsets.left(), width / 2), rightCap = std::min(capInsets.right(), width / 2);
    // In a rectangle 16 wide, caps of 12 shrink to 8 each. The source rectangles keep the full
    // insets, so the caps are squeezed and not cropped.
    if (leftCap + rightCap > rect.width()) {
        const double scale = rect.width() / (leftCap + rightCap);
        leftCap *= scale;
        rightCap *= scale;
    }
    const double height = rect.height();
    // Source rectangles count the pixmap's own pixels, so at a ratio of 2 a 12-wide cap is 24 wide
    // there.
    auto source = [ratio](double x, double w, double h) { return QRectF(x * ratio, 0, w * ratio, h * ratio); };
    painter.drawPixmap(QRectF(rect.left(), rect.top(), leftCap, height), pixels, source(0, capInsets.left(), height));
    painter.drawPixmap(QRectF(rect.left() + leftCap, rect.top(), rect.width() - leftCap - rightCap, height), pixels,
                       source(capInsets.left(), width - capInsets.left() - capInsets.right(), height));
    painter.drawPixmap(QRectF(rect.right() - rightCap, rect.top(), rightCap, height), pixels,
                       source(width - capInsets.right(), capInsets.right(), height));
}
