#pragma once

#include "VLShadow.h"

#include <QEasingCurve>
#include <QGradientStops>
#include <QImage>
#include <QList>
#include <QPainterPath>

class QPainter;

// Drawing helpers the styled views share: shadows inside and around shapes, gradient shortcuts and
// the sidebar animation's timing.

// Draws the shadow inside the path's outline, as if the area outside the path cast it inwards; the
// painter's state is left as it was.
void vl_fillWithInnerShadow(QPainter &painter, const QPainterPath &path, const VLShadow &shadow);
// Draws only the blurred shadow of the path's filled shape, in the colour, with the blur radius.
void vl_drawBlurWithColor(QPainter &painter, const QPainterPath &path, const QColor &color, double radius);
// A rectangle path 1 wide along the rectangle's right edge.
QPainterPath vl_bezierPathRightEdgeForRect(const QRectF &rect);

// An approximately Gaussian blur (three box passes) of the image by the radius, in pixels.
QImage vl_blurredImage(const QImage &image, double radius);

// Stops spread evenly over the colours, and the stops from one colour to another.
QGradientStops vl_gradientWithColors(const QList<QColor> &colors);
QGradientStops vl_gradientWithStartingColor(const QColor &start, const QColor &end);

// How the sidebar and the pull-request panel slide in and out: ease in, ease out, 0.35 s.
QEasingCurve vl_sidebarExpandAnimationTimingFunction();
double vl_sidebarExpandAnimationDuration();
