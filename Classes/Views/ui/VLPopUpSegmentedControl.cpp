/*
 * Measures, places and paints the segments of a control, each with its label at the left and its
 * image at the right end. contentWidth says how much room a segment needs, while imageRect and
 * labelRect divide the frame it actually gets. drawSegment paints into those two rectangles, and
 * drawBezel paints the button surface and the dividing lines.
 */
#include "VLPopUpSegmentedControl.h"

#include "VLFocusRing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <cmath>

namespace {

QRectF flooredRect(const QRectF &rect)
{
    // Whole coordinates keep the image on the pixel grid. Sizes are floored as well, so a box
    // never grows.
    return QRectF(std::floor(rect.x()), std::floor(rect.y()), std::floor(rect.width()), std::floor(rect.height()));
}

// The frame narrowed by 10 and centred in it.
QRectF contentOf(const QRectF &frame)
{
    return frame.adjusted(5, 0, -5, 0);
}

}  // namespace

QRectF VLPopUpSegmentedControl::imageRect(int segment, const QRectF &frame) const
{
    const VLImage picture = image(segment);
    if (picture.isNull())
        return {};
    const QRectF content = contentOf(frame);
    const double w = picture.size().width();
    // In a frame 100 by 24 at the origin the content runs from 5 to 95; an image 16 by 16 gets the
    // slice from 79 to 95 and lands at (79, 4).
    const QRectF slice(content.right() - w, content.top(), w, content.height());
    QRectF box(QPointF(0, 0), QSizeF(picture.size()));
    box.moveCenter(slice.center());
    return flooredRect(box);
}

QRectF VLPopUpSegmentedControl::labelRect(int segment, const QRectF &frame) const
{
    const QString text = label(segment);
    if (text.isEmpty())
        return {};
    const QRectF content = contentOf(frame);
    const VLImage picture = image(segment);
    const double w = picture.isNull() ? 0 : picture.size().width();
    const QRectF textArea(content.left(), content.top(), content.width() - w, content.height());
    // The strip is one text line high and centred: with a font height of 15 in a frame 24 high, it
    // starts at 4.5, floored to 4.
    QRectF strip(textArea.left(), textArea.top(), textArea.width(), QFontMetricsF(font()).height());
    strip.moveCenter(textArea.center());
    return flooredRect(strip);
}

double VLPopUpSegmentedControl::contentWidth(int segment) const
{
    const VLImage picture = image(segment);
    const double imageWidth = picture.isNull() ? 0 : picture.size().width();
    const double gap = picture.isNull() || label(segment).isEmpty() ? 0 : 6;
    // A label 40.3 wide with an image 16 wide needs 41 + 6 + 16 + 10 + 8 = 81. The 10 is what
    // contentOf takes off again, so at this width the label is not elided.
    return std::ceil(QFontMetricsF(font()).horizontalAdvance(label(segment))) + gap + imageWidth + 10 + 8;
}

void VLPopUpSegmentedControl::drawBezel(QPainter &painter)
{
    // One raised button across the control, the selected segment pressed in, lines between.
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= QStyle::State_Raised;
    // Focus is left out of the bezel because drawSegment draws a ring around the key segment
    // alone.
    option.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    if (selectedSegment() >= 0) {
        QStyleOptionButton pressed = option;
        // Rounded outwards to whole pixels, so the pressed look covers the segment's fractional
        // edges.
        pressed.rect = segmentRect(selectedSegment()).toAlignedRect();
        pressed.state = (pressed.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &pressed, &painter, this);
    }
    painter.setPen(palette().color(QPalette::Mid));
    for (int s = 1; s < segmentCount(); ++s) {
        // The half puts a one-pixel line on the middle of a pixel column, so a left edge of 40.7
        // gives 40.5. Starting at 1 leaves the control's own left edge without a line.
        const double x = std::floor(segmentRect(s).left()) + 0.5;
        painter.drawLine(QPointF(x, 3), QPointF(x, height() - 3));
    }
}

void VLPopUpSegmentedControl::drawSegment(QPainter &painter, int segment, const QRectF &frame)
{
    const QRectF imageBox = imageRect(segment, frame);
    // An empty source rectangle stands for the whole pixmap, which is therefore fitted to the box
    // at whatever pixel ratio it comes.
    if (!imageBox.isEmpty())
        painter.drawPixmap(imageBox, image(segment).pixmap(devicePixelRatioF()), QRectF());
    const QRectF labelBox = labelRect(segment, frame);
    if (!labelBox.isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(labelBox, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                         QFontMetricsF(font()).elidedText(label(segment), Qt::ElideRight, labelBox.width()));
    }
    // Drawn last so that it lies over the image and label, and inset by 1 from the segment's
    // frame.
    if (hasFocus() && keySegment() == segment)
        vl_drawFocusRing(painter, this, frame.adjusted(1, 1, -1, -1));
}
