#pragma once

#include <QRectF>

class QPainter;
class QWidget;

// The keyboard-focus ring of the program's painted controls: a 2-pixel line in the palette's
// highlight colour, rounded, just inside the rectangle. Qt's Fusion style draws no ring of its own
// for widgets it does not know.
void vl_drawFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, double radius = 3);
