#pragma once

#include "Reactive/Reactive.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QPainterPath>
#include <QSizeF>

// The small rounded button of a commit row: the number of changed files in white on a dark
// translucent bezel, with a small white arrow that points right while the button is off and down
// while it is on (the button is checkable; a click flips it). Pressing darkens the bezel. It takes
// keyboard focus like any button but draws no focus ring. Setting the count or the arrow flag
// only stores it; the title, the size and the picture follow. Main thread only.
class VLDisclosureButton : public QAbstractButton {
    Q_OBJECT
public:
    // Sizes and insets in device-independent pixels; insets are (left, top, right, bottom).
    static constexpr QSizeF indicatorSize{4, 5};
    static const QMarginsF titleInsets;      // 4, 1, 4, 0
    static const QMarginsF indicatorInsets;  // 0, 0, 4, 0
    static const QMarginsF buttonInsets;     // 1, 0, 1, 0

    explicit VLDisclosureButton(QWidget *parent = nullptr);

    quint64 countOfFiles() const { return count.get(); }
    void setCountOfFiles(quint64 countOfFiles) { count.set(countOfFiles); }
    bool showsDisclosureArrow() const { return arrow.get(); }
    void setShowsDisclosureArrow(bool showsDisclosureArrow) { arrow.set(showsDisclosureArrow); }

    // The arrow's shape: a triangle on the indicator rectangle centred on the origin, pointing
    // along +x.
    static QPainterPath indicatorPath();

    QRectF bezelBounds() const { return QRectF(rect()); }
    QRectF titleRect() const;
    // Empty while the arrow is hidden; otherwise the indicator's rectangle at the right end.
    QRectF indicatorRect() const;

    // The title's width plus the insets, plus 8 for the arrow when it is shown; always 18 high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    rx::Property<quint64> count{0};
    rx::Property<bool> arrow{true};
};
