/*
 * Paints blurred shapes and inner shadows with QPainter, and supplies small helpers for paths,
 * gradients and easing. Both shadow functions go through drawBlurred(), which paints into an
 * offscreen image at the device's pixel ratio, blurs it with vl_blurredImage() and draws it back
 * at the same place. The blur splits the image into four channels and runs repeated box passes
 * over them. Radii are in the painter's units until drawBlurred() multiplies them by the pixel
 * ratio.
 */
#include "VLDrawingExtensions.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One horizontal box pass over premultiplied ARGB pixels, or a vertical one on the transposed view.
void boxPass(std::vector<float> &channel, int width, int height, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    std::vector<float> line(static_cast<size_t>(length));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return horizontal ? channel[size_t(l * width + i)] : channel[size_t(i * width + l)];
        };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            // The sum slides: one value leaves and one enters per step, so the cost does not grow
            // with the radius. Results go to a separate line because the leaving value must still
            // be the unblurred one.
            line[size_t(i)] = sum * scale;
            const int out = i - radius, in = i + radius + 1;
            sum -= (out >= 0) ? at(out) : 0.0f;
            sum += (in < length) ? at(in) : 0.0f;
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

qreal devicePixelRatioOf(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Draws what the block paints into an image of the rectangle, blurred by the radius.
template <class Paint>
void drawBlurred(QPainter &painter, const QRectF &area, double radius, Paint paint, const QPainterPath *clip)
{
    const qreal ratio = devicePixelRatioOf(painter);
    // Rounds outward to whole units, so fractional edges of the area are not cut off.
    const QRect pixels = area.toAlignedRect();
    QImage image(pixels.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // An empty area, or an image that cannot be allocated, draws nothing.
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is read and replaced below.
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        // Lets the callback paint in the caller's coordinates although the image starts at the
        // area's corner.
        imagePainter.translate(-pixels.topLeft());
        paint(imagePainter);
    }
    image = vl_blurredImage(image, radius * ratio);
    image.setDevicePixelRatio(ratio);
    painter.save();
    // Intersecting keeps any clip the caller has already set.
    if (clip)
        painter.setClipPath(*clip, Qt::IntersectClip);
    painter.drawImage(pixels.topLeft(), image);
    painter.restore();
}

}  // namespace

QImage vl_blurredImage(const QImage &source, double radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this radius approximate a Gaussian of standard deviation radius / 2.
    const int box = int(std::lround(radius / 2.0));
    // A radius below 1 rounds to a box of 0 and returns the converted image unblurred; a radius of
    // 5 gives a box of 3.
    if (box <= 0 || image.isNull())
        return image;
    const int width = image.width(), height = image.height();
    // Floats hold the fractions between passes, so rounding happens once at the end instead of six
    // times.
    std::vector<float> channels[4];
    for (auto &channel : channels)
        channel.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y * width + x);
            channels[0][i] = float(qAlpha(row[x]));
            channels[1][i] = float(qRed(row[x]));
            channels[2][i] = float(qGreen(row[x]));
            channels[3][i] = float(qBlue(row[x]));
        }
    }
    for (auto &channel : channels) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(channel, width, height, box, true);
            boxPass(channel, width, height, box, false);
        }
    }
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y * width + x);
            auto byte = [](float value) { return std::clamp(int(std::lround(value)), 0, 255); };
            const int alpha = byte(channels[0][i]);
            // Premultiplied colour may not exceed its alpha, and each channel is rounded on its
            // own, so the limit is enforced here.
            row[x] = qRgba(std::min(byte(channels[1][i]), alpha), std::min(byte(channels[2][i]), alpha),
                           std::min(byte(channels[3][i]), alpha), alpha);
        }
    }
    return image;
}

// Paints only the shadow; the path's own fill is left to the caller.
void vl_fillWithInnerShadow(QPainter &painter, const QPainterPath &path, const VLShadow &shadow)
{
    const QPointF offset = shadow.drawingOffset();
    const double blur = shadow.blurRadius;
    const QRectF bounds = path.boundingRect();
    // Everything around the shape, as far out as the offset and the blur reach, casts the shadow.
    const QRectF around = bounds.adjusted(-(std::abs(offset.x()) + blur), -(std::abs(offset.y()) + blur),
                                          std::abs(offset.x()) + blur, std::abs(offset.y()) + blur);
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    // With the odd-even rule the rectangle and the path inside it make a frame with a hole in the
    // path's shape.
    outside.addRect(around);
    outside.addPath(path);
    drawBlurred(
        painter, around, blur,
        [&](QPainter &imagePainter) {
            // Only the frame moves; the clip stays on the path. An offset of 1 downward pushes the
            // frame over the path's top edge, and with a blur of 3 the margin of 4 still leaves 3
            // on the trailing side.
            imagePainter.translate(offset);
            imagePainter.fillPath(outside, shadow.color);
        },
        &path);
}

void vl_drawBlurWithColor(QPainter &painter, const QPainterPath &path, const QColor &color, double radius)
{
    // The margin gives the blur room to fade outside the path.
    const QRectF area = path.boundingRect().adjusted(-radius, -radius, radius, radius);
    drawBlurred(
        painter, area, radius, [&](QPainter &imagePainter) { imagePainter.fillPath(path, color); }, nullptr);
}

QPainterPath vl_bezierPathRightEdgeForRect(const QRectF &rect)
{
    QPainterPath path;
    // The strip lies inside the rectangle: x 10 and width 100 give 109 to 110.
    path.addRect(QRectF(rect.x() + rect.width() - 1, rect.y(), 1, rect.height()));
    return path;
}

QGradientStops vl_gradientWithColors(const QList<QColor> &colors)
{
    QGradientStops stops;
    // Stops are spaced evenly, three colours at 0, 0.5 and 1. A single colour sits at 0, which
    // avoids dividing by zero, and an empty list gives no stops.
    for (qsizetype i = 0; i < colors.size(); ++i)
        stops.append({colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]});
    return stops;
}

QGradientStops vl_gradientWithStartingColor(const QColor &start, const QColor &end)
{
    return vl_gradientWithColors({start, end});
}

QEasingCurve vl_sidebarExpandAnimationTimingFunction()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Slow at both ends; the segment has to finish at (1, 1) for the curve to be complete.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

double vl_sidebarExpandAnimationDuration()
{
    return 0.35;
}
