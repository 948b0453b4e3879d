#pragma once

#include "VLControlledView.h"

#include "Reactive/Reactive.h"

#include <QColor>
#include <QMarginsF>

// The plain coloured backdrop of sheets, panels and panel headers: filled with one colour while its
// window is the active window and another while it is not, with a border of its own width along
// each edge. Colours are optional (an invalid QColor is none): without an inactive colour the
// active one fills both states; without a border colour no border is drawn. Setting a property only
// stores it; the view follows its properties and its window's activation and repaints itself.
class VLBackgroundView : public VLControlledView {
    Q_OBJECT
public:
    explicit VLBackgroundView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return background.get(); }
    void setBackgroundColor(const QColor &color) { background.set(color); }
    QColor inactiveBackgroundColor() const { return inactiveBackground.get(); }
    void setInactiveBackgroundColor(const QColor &color) { inactiveBackground.set(color); }
    QColor borderColor() const { return border.get(); }
    void setBorderColor(const QColor &color) { border.set(color); }
    // Each edge's border width (left, top, right, bottom); an edge whose width is not above 0 has
    // no border.
    QMarginsF borderWidths() const { return widths.get(); }
    void setBorderWidths(const QMarginsF &borderWidths) { widths.set(borderWidths); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The window is followed through activation events; the controller is not told of moves.
    void viewDidMoveToWindow() override {}
    // Strokes one border line of the width with the painter's pen colour; nothing when the width
    // is not above 0.
    virtual void drawBorderLine(QPainter &painter, double width, QPointF start, QPointF end);

private:
    rx::Property<QColor> background;
    rx::Property<QColor> inactiveBackground;
    rx::Property<QColor> border;
    rx::Property<QMarginsF> widths;
};
