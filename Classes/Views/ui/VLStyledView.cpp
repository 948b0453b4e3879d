/*
 * Paints a view's background from stored properties, layer over layer, either straight onto the
 * widget or through a picture kept for reuse. Without rasterizing, or with neither a picture nor a
 * name, each paint draws the layers anew. Otherwise the paint copies a picture: the view's own,
 * one from the shared cache, or a new one that it also stores there. Both routes draw through
 * renderInto, which adds the custom block after the style. A resize drops the view's picture and
 * the cached ones of other sizes under its name.
 */
#include "VLStyledView.h"

#include "VLBackgroundImageCache.h"

#include "Style/VLDrawingExtensions.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The size is tested first, so a true result also lets the caller index 0 to 2 without a further
// check.
bool isThreePartImage(const QList<VLImage> &images)
{
    return images.size() == 3
        && std::none_of(images.begin(), images.end(), [](const VLImage &image) { return image.isNull(); });
}

// An edge line across the rectangle at the height, of the width (0: the thinnest the device draws).
void strokeLine(QPainter &painter, const QColor &color, const QRectF &rect, double y, double width)
{
    if (!color.isValid())
        return;
    QPen pen(color);
    pen.setWidthF(width);
    // A flat cap ends the line exactly at the rectangle's sides; Qt's default square cap would run
    // past them.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
}

}  // namespace

void vl_drawGradientInRect(QPainter &painter, const QGradientStops &stops, const QRectF &rect, double angle,
                           bool flipped)
{
    if (stops.isEmpty() || rect.isEmpty())
        return;
    const double radians = angle * std::numbers::pi / 180.0;
    // On screen y grows downwards, so an unflipped angle turns the other way round.
    const QPointF direction(std::cos(radians), flipped ? std::sin(radians) : -std::sin(radians));
    // Half the rectangle's length as projected onto the direction, so the first and last stops
    // fall on its outermost edges or corners. For 200 x 100 at angle 0 this is 100, from the left
    // side to the right; at 45 degrees it is about 106, from corner to corner.
    const double extent = (std::abs(rect.width() * direction.x()) + std::abs(rect.height() * direction.y())) / 2;
    const QPointF centre = rect.center();
    QLinearGradient gradient(centre - direction * extent, centre + direction * extent);
    gradient.setStops(stops);
    painter.fillRect(rect, gradient);
}

VLStyledView::VLStyledView(QWidget *parent) : VLControlledView(parent)
{}

QString VLStyledView::name() const
{
    if (!sharedName.isEmpty())
        return sharedName;
    return stretchable ? stretchable->name() : QString();
}

void VLStyledView::setShouldRasterize(bool shouldRasterize)
{
    rasterize = shouldRasterize;
    invalidateRasterization();
}

// Only the view's own picture is dropped. The shared cache is left alone, so the next paint of a
// named rasterizing view asks it for that name and size before drawing.
void VLStyledView::invalidateRasterization()
{
    rasterization = QImage();
    update();
}

void VLStyledView::renderStyle(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    QRectF area = bounds;
    const bool active = isActiveWindow();
    // The clip is taken from the full bounds, before the area is shortened, so the bottom corners
    // are rounded at the view's real edge. Intersecting keeps a clip already set on the painter,
    // and the restore at the end removes this one.
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(area, radius, radius);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    // The bottom strip is left to the bottom edge gradient.
    if (!bottomEdgeStops.isEmpty())
        area.setHeight(area.height() - 2);

    // Fill, gradient and images each fall back on their own, so an inactive view with only an
    // inactive fill still shows its active gradient over it.
    const QColor fillColor = active || !inactiveFill.isValid() ? fill : inactiveFill;
    if (fillColor.isValid())
        painter.fillRect(area, fillColor);
    const QGradientStops &stops = active || inactiveGradientStops.isEmpty() ? gradientStops : inactiveGradientStops;
    if (!stops.isEmpty()) {
        // Both values point down the screen: -90 unflipped gives a y direction of -sin(-90) = 1,
        // and 90 flipped gives sin(90) = 1. As 0 stands for this default, a left-to-right gradient
        // has to be given as 360.
        const double defaultAngle = flipped ? 90 : -90;
        vl_drawGradientInRect(painter, stops, area, angle == 0 ? defaultAngle : angle, flipped);
    }
    const QList<VLImage> &parts = active || inactiveImages.isEmpty() ? images : inactiveImages;
    if (isThreePartImage(parts))
        vl_drawThreePartImage(painter, area, parts[0], parts[1], parts[2]);
    if (stretchable)
        stretchable->drawInRect(painter, area, flipped);
    // The pixel ratio comes from the painter's device, not the view, so the image also suits a
    // picture being rasterized. The null source rectangle means the whole pixmap.
    if (!image.isNull())
        painter.drawPixmap(area, image.pixmap(area.size().toSize(), painter.device()->devicePixelRatioF()), QRectF());
    if (shadow) {
        QPainterPath path;
        path.addRect(area);
        vl_fillWithInnerShadow(painter, path, *shadow);
    }

    // Each line's centre lies half a line inside its edge.
    strokeLine(painter, topEdge, area, area.top() + 0.5, 0);
    strokeLine(painter, topHighlight, area, area.top() + 1.5, 0);
    strokeLine(painter, bottomHighlight, area, area.bottom() - 1.5, 1.0);
    strokeLine(painter, bottomEdge, area, area.bottom() - 0.5, 1.0);

    // The edge strips run from top to bottom on screen.
    const double down = flipped ? 90 : -90;
    // The side strips use the full height, not the shortened area, and so reach into the bottom
    // two pixels; the bottom strip comes after them and covers the overlap.
    vl_drawGradientInRect(painter, rightEdgeStops, QRectF(area.right() - 1.5, 0, 1.0, bounds.height()), down, flipped);
    vl_drawGradientInRect(painter, leftEdgeStops, QRectF(0, 0, 1.0, bounds.height()), down, flipped);
    vl_drawGradientInRect(painter, bottomEdgeStops, QRectF(0, bounds.height() - 2.0, area.width(), 2.0), down, flipped);

    // The strokes come last and cover the outermost pixel column of whatever was drawn before,
    // including the left edge gradient.
    if (leftStroke.isValid())
        painter.fillRect(QRectF(0, 0, 1, bounds.height()), leftStroke);
    if (rightStroke.isValid())
        painter.fillRect(QRectF(bounds.width() - 1, 0, 1, bounds.height()), rightStroke);
    painter.restore();
}

void VLStyledView::renderInto(QPainter &painter, const QRectF &dirty)
{
    // renderStyle restores the painter before the block runs, so the block is not held to the
    // rounded corners. When rasterizing to a picture, the block's drawing becomes part of it and
    // is not repeated on later copies.
    renderStyle(painter);
    if (drawBlock)
        drawBlock(this, painter, dirty);
}

void VLStyledView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF dirty(event->rect());
    if (!rasterize) {
        renderInto(painter, dirty);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // A picture drawn for another pixel ratio (the window moved to another screen) or another size
    // (a resize not yet delivered to a hidden view) is drawn anew.
    if (!rasterization.isNull()
        && (rasterization.devicePixelRatio() != ratio || VLBackgroundImageCache::sizeOfImage(rasterization) != size()))
        rasterization = QImage();
    if (rasterization.isNull()) {
        const QString key = name();
        if (key.isEmpty()) {
            renderInto(painter, dirty);
            return;
        }
        VLBackgroundImageCache &cache = VLBackgroundImageCache::shared();
        rasterization = cache.image(key, size(), ratio);
        if (rasterization.isNull()) {
            // Old sizes are dropped before the new picture goes in, so a name does not gather one
            // picture for each size it has had.
            cache.removeImagesOfOtherSizes(key, size());
            // An empty size would give a null image, which cannot be painted on.
            if (size().isEmpty())
                return;
            // The image is sized in device pixels, while its ratio lets the painter work in view
            // coordinates: a 100 x 20 view at ratio 2 gets 200 x 40 pixels.
            QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            // A new QImage holds undefined pixels, and places the style leaves bare, such as
            // outside rounded corners, must stay transparent.
            picture.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the picture is kept and shared.
                QPainter imagePainter(&picture);
                renderInto(imagePainter, dirty);
            }
            rasterization = picture;
            cache.insert(key, picture);
        }
    }
    // The target is in view coordinates but the source is in image pixels: at ratio 2, a dirty
    // area of 50 x 20 at (10, 0) copies 100 x 40 pixels from (20, 0).
    painter.drawImage(dirty, rasterization, QRectF(dirty.topLeft() * ratio, dirty.size() * ratio));
}

void VLStyledView::resizeEvent(QResizeEvent *event)
{
    VLControlledView::resizeEvent(event);
    if (event->size() == event->oldSize())
        return;
    const QString key = name();
    if (!key.isEmpty())
        VLBackgroundImageCache::shared().removeImagesOfOtherSizes(key, event->size());
    invalidateRasterization();
}

void VLStyledView::changeEvent(QEvent *event)
{
    VLControlledView::changeEvent(event);
    // The look depends on whether the window is active; a rasterizing view keeps its picture (the
    // screen invalidates it when the look must change).
    if (event->type() == QEvent::ActivationChange)
        update();
}
