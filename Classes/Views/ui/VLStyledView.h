#pragma once

#include "VLControlledView.h"
#include "VLRasterizable.h"
#include "VLStretchableImage.h"

#include "Style/VLImage.h"
#include "Style/VLShadow.h"

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QList>

#include <functional>
#include <optional>

class QPainter;

// A background described by properties instead of code: fill colours, gradients, edge lines,
// images, an inner shadow and rounded corners, painted in a fixed order (see renderStyle). The
// welcome window's background and breadcrumb bar and the rows of repositories found on disk are
// such views.
//
// Setters only store: a screen that changes the look of a shown view calls update() (and
// invalidateRasterization() when it rasterizes). Colours are optional (an invalid QColor is none),
// gradients too (no stops is none). The inactive values are used while the view's window is not
// the active window, each falling back to its active value.
//
// With shouldRasterize the look is drawn once into a picture and then only copied; when the view
// has a name (cacheName, else the stretchable image's name) the picture is shared through
// VLBackgroundImageCache::shared() with every view of that name and size, so many identical bars
// cost one bitmap and are drawn once. Only views whose look is fully given by their name and size
// may share a name. Main thread only.
class VLStyledView : public VLControlledView, public VLRasterizable {
    Q_OBJECT
public:
    // Custom drawing after the look, given the view, the painter and the rectangle being drawn.
    using DrawBlock = std::function<void(VLStyledView *view, QPainter &painter, const QRectF &rect)>;

    explicit VLStyledView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return fill; }
    void setBackgroundColor(const QColor &color) { fill = color; }
    QColor inactiveBackgroundColor() const { return inactiveFill; }
    void setInactiveBackgroundColor(const QColor &color) { inactiveFill = color; }
    QGradientStops gradient() const { return gradientStops; }
    void setGradient(const QGradientStops &stops) { gradientStops = stops; }
    QGradientStops inactiveGradient() const { return inactiveGradientStops; }
    void setInactiveGradient(const QGradientStops &stops) { inactiveGradientStops = stops; }
    // Degrees, counter-clockwise from the +x axis as on a y-up canvas; 0 means the default, from top
    // to bottom on screen.
    double gradientAngle() const { return angle; }
    void setGradientAngle(double degrees) { angle = degrees; }
    // Left cap, middle and right cap; drawn only when there are exactly three and none is null.
    QList<VLImage> backgroundImages() const { return images; }
    void setBackgroundImages(const QList<VLImage> &backgroundImages) { images = backgroundImages; }
    QList<VLImage> inactiveBackgroundImages() const { return inactiveImages; }
    void setInactiveBackgroundImages(const QList<VLImage> &backgroundImages) { inactiveImages = backgroundImages; }
    std::optional<VLStretchableImage> stretchableBackgroundImage() const { return stretchable; }
    void setStretchableBackgroundImage(const std::optional<VLStretchableImage> &image) { stretchable = image; }
    VLImage backgroundImage() const { return image; }
    void setBackgroundImage(const VLImage &backgroundImage) { image = backgroundImage; }
    std::optional<VLShadow> innerShadow() const { return shadow; }
    void setInnerShadow(const std::optional<VLShadow> &innerShadow) { shadow = innerShadow; }
    QColor topEdgeColor() const { return topEdge; }
    void setTopEdgeColor(const QColor &color) { topEdge = color; }
    QColor topHighlightColor() const { return topHighlight; }
    void setTopHighlightColor(const QColor &color) { topHighlight = color; }
    QColor bottomHighlightColor() const { return bottomHighlight; }
    void setBottomHighlightColor(const QColor &color) { bottomHighlight = color; }
    QColor bottomEdgeColor() const { return bottomEdge; }
    void setBottomEdgeColor(const QColor &color) { bottomEdge = color; }
    // A 1-pixel strip down the left or right edge, and a 2-pixel strip along the bottom edge.
    QGradientStops leftEdgeGradient() const { return leftEdgeStops; }
    void setLeftEdgeGradient(const QGradientStops &stops) { leftEdgeStops = stops; }
    QGradientStops rightEdgeGradient() const { return rightEdgeStops; }
    void setRightEdgeGradient(const QGradientStops &stops) { rightEdgeStops = stops; }
    QGradientStops bottomEdgeGradient() const { return bottomEdgeStops; }
    void setBottomEdgeGradient(const QGradientStops &stops) { bottomEdgeStops = stops; }
    QColor leftStrokeColor() const { return leftStroke; }
    void setLeftStrokeColor(const QColor &color) { leftStroke = color; }
    QColor rightStrokeColor() const { return rightStroke; }
    void setRightStrokeColor(const QColor &color) { rightStroke = color; }
    // Above 0: everything is clipped to a rectangle with corners of this radius.
    double cornerRadius() const { return radius; }
    void setCornerRadius(double cornerRadius) { radius = cornerRadius; }
    const DrawBlock &drawRectBlock() const { return drawBlock; }
    void setDrawRectBlock(DrawBlock block) { drawBlock = std::move(block); }
    // A flipped view measures angles with y growing downwards (an angle of 90 points down). The
    // edge lines and strips lie at the same edges on screen either way.
    bool isFlipped() const { return flipped; }
    void setFlipped(bool isFlipped) { flipped = isFlipped; }

    bool shouldRasterize() const { return rasterize; }
    // Stores the flag and drops the current rasterization.
    void setShouldRasterize(bool shouldRasterize);
    QString cacheName() const { return sharedName; }
    void setCacheName(const QString &name) { sharedName = name; }
    // The view's current rasterization; null when it has none.
    QImage cacheImage() const { return rasterization; }
    void setCacheImage(const QImage &image) { rasterization = image; }
    // The name its rasterization is shared under: cacheName when set, else the stretchable
    // image's name; empty when neither.
    QString name() const override;

    // Drops the rasterization and asks for the whole view to be drawn again.
    void invalidateRasterization();
    // Paints the look (without the draw block) into the painter, over the view's bounds.
    void renderStyle(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void renderInto(QPainter &painter, const QRectF &dirty);

    QColor fill;
    QColor inactiveFill;
    QGradientStops gradientStops;
    QGradientStops inactiveGradientStops;
    double angle = 0;
    QList<VLImage> images;
    QList<VLImage> inactiveImages;
    std::optional<VLStretchableImage> stretchable;
    VLImage image;
    std::optional<VLShadow> shadow;
    QColor topEdge;
    QColor topHighlight;
    QColor bottomHighlight;
    QColor bottomEdge;
    QGradientStops leftEdgeStops;
    QGradientStops rightEdgeStops;
    QGradientStops bottomEdgeStops;
    QColor leftStroke;
    QColor rightStroke;
    double radius = 0;
    DrawBlock drawBlock;
    bool flipped = false;
    bool rasterize = false;
    QString sharedName;
    QImage rasterization;
};

// Fills the rectangle with the gradient at the angle (degrees, counter-clockwise on a y-up canvas;
// on a flipped canvas clockwise), spanning the rectangle's whole extent along that direction.
void vl_drawGradientInRect(QPainter &painter, const QGradientStops &stops, const QRectF &rect, double angle,
                           bool flipped);
