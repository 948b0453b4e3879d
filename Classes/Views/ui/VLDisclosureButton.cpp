/*
 * Paints a checkable button from two observable properties, the file count and the arrow flag. The
 * constructor binds the count to the button's text, and both properties to a new layout and a
 * repaint. sizeHint measures that text, and paintEvent places it and the arrow with the same
 * insets, so the two need to agree.
 */
#include "VLDisclosureButton.h"

#include "Bindings.h"

#include "Style/VLColorCatalog.h"
#include "Extensions/VLNumberFormatterExtensions.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

const QMarginsF VLDisclosureButton::titleInsets{4, 1, 4, 0};
const QMarginsF VLDisclosureButton::indicatorInsets{0, 0, 4, 0};
const QMarginsF VLDisclosureButton::buttonInsets{1, 0, 1, 0};

VLDisclosureButton::VLDisclosureButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rx::bind(count.values().map([](quint64 files) { return vl_sharedDecimalFormatter().toString(files); }), this,
             [this](const QString &title) {
                 setText(title);
                 // tr takes its plural number as an int, so a larger count is capped at INT_MAX.
                 setAccessibleName(tr("%n changed file(s)", nullptr, int(std::min<quint64>(countOfFiles(), INT_MAX))));
             });
    auto changes = rx::merge<rx::Unit>({count.values().asUnit(), arrow.values().asUnit()});
    rx::bind(changes, this, [this](const rx::Unit &) {
        updateGeometry();
        update();
    });
}

QPainterPath VLDisclosureButton::indicatorPath()
{
    // The box runs from (-2, -2.5) to (2, 2.5), which puts the tip at (2, 0) and lets paintEvent
    // turn the arrow in place.
    const QRectF box(-indicatorSize.width() / 2, -indicatorSize.height() / 2, indicatorSize.width(),
                     indicatorSize.height());
    QPainterPath path;
    path.moveTo(box.left(), box.top());
    path.lineTo(box.left(), box.bottom());
    path.lineTo(box.right(), box.center().y());
    path.closeSubpath();
    return path;
}

QRectF VLDisclosureButton::titleRect() const
{
    return bezelBounds().marginsRemoved(buttonInsets).marginsRemoved(titleInsets);
}

QRectF VLDisclosureButton::indicatorRect() const
{
    if (!showsDisclosureArrow())
        return {};
    const QRectF area = bezelBounds().marginsRemoved(buttonInsets).marginsRemoved(indicatorInsets);
    QRectF indicator(QPointF(0, 0), indicatorSize);
    // moveCenter settles the vertical position, then moveRight replaces the horizontal one. In a
    // button of 30 by 18 the area spans x 1 to 25, and the indicator lands at x 21 to 25, y 6.5 to
    // 11.5.
    indicator.moveCenter(area.center());
    indicator.moveRight(area.right());
    return indicator;
}

QSize VLDisclosureButton::sizeHint() const
{
    // A title 7 pixels wide gives 7 + 8 + 2 = 17, or 25 with the arrow.
    const double titleWidth = std::ceil(QFontMetricsF(font()).horizontalAdvance(text()));
    double width = titleWidth + titleInsets.left() + titleInsets.right() + buttonInsets.left() + buttonInsets.right();
    if (showsDisclosureArrow())
        width += indicatorSize.width() + indicatorInsets.right();
    return QSize(int(std::ceil(width)), 18);
}

void VLDisclosureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QPainterPath bezel;
    bezel.addRoundedRect(bezelBounds(), 3, 3);
    VLColor fill = vl_disclosureButtonBezelColor();
    if (isDown())
        fill = fill.blendedColor(0.25, VLColor::rgb(0, 0, 0));
    painter.fillPath(bezel, QColor(fill));

    painter.setPen(Qt::white);
    painter.drawText(titleRect(), int(Qt::AlignLeft | Qt::AlignVCenter), text());

    if (showsDisclosureArrow()) {
        // The origin moves to the arrow's centre before the rotation; in the other order the arrow
        // would swing away from its place. As y grows downwards, 90 degrees turns the tip down.
        painter.translate(indicatorRect().center());
        painter.rotate(isChecked() ? 90 : 0);
        painter.fillPath(indicatorPath(), Qt::white);
    }
}
