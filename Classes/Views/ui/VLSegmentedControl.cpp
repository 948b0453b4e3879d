#include "VLSegmentedControl.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double segmentPadding = 10;

QRectF flooredRect(const QRectF &rect)
{
    return QRectF(std::floor(rect.x()), std::floor(rect.y()), std::floor(rect.width()), std::floor(rect.height()));
}

}  // namespace

VLSegmentedControl::VLSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VLSegmentedControl::setSegmentCount(int count)
{
    segments.resize(std::max(0, count));
    if (selected >= count)
        selected = -1;
    if (key >= count)
        key = -1;
    updateGeometry();
    update();
}

QString VLSegmentedControl::label(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments[segment].label : QString();
}

void VLSegmentedControl::setLabel(const QString &label, int segment)
{
    changeSegment(segment, [&](Segment &s) { s.label = label; });
}

VLImage VLSegmentedControl::image(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments[segment].image : VLImage();
}

void VLSegmentedControl::setImage(const VLImage &image, int segment)
{
    changeSegment(segment, [&](Segment &s) { s.image = image; });
}

double VLSegmentedControl::width(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments[segment].width : 0;
}

void VLSegmentedControl::setWidth(double width, int segment)
{
    changeSegment(segment, [&](Segment &s) { s.width = std::max(0.0, width); });
}

void VLSegmentedControl::changeSegment(int segment, const std::function<void(Segment &)> &change)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    change(segments[segment]);
    updateGeometry();
    update();
}

void VLSegmentedControl::setSelectedSegment(int segment)
{
    selected = segment >= 0 && segment < segmentCount() ? segment : -1;
    update();
}

int VLSegmentedControl::keySegment() const
{
    return key >= 0 ? key : selected;
}

double VLSegmentedControl::contentWidth(int segment) const
{
    const double normal = QFontMetricsF(vl_segmentedControlFont()).horizontalAdvance(segments[segment].label);
    const double bold = QFontMetricsF(vl_segmentedControlSelectedFont()).horizontalAdvance(segments[segment].label);
    return std::ceil(std::max(normal, bold)) + 2 * segmentPadding;
}

QRectF VLSegmentedControl::segmentRect(int segment) const
{
    if (segment < 0 || segment >= segmentCount())
        return {};
    double fixed = 0, wanted = 0;
    for (int s = 0; s < segmentCount(); ++s) {
        if (segments[s].width > 0)
            fixed += segments[s].width;
        else
            wanted += contentWidth(s);
    }
    // Content-sized segments grow alike into the room the control has beyond what they ask for.
    const int flexible =
        int(std::count_if(segments.begin(), segments.end(), [](const Segment &s) { return s.width <= 0; }));
    const double extra = flexible > 0 ? std::max(0.0, QWidget::width() - fixed - wanted) / flexible : 0;
    double x = 0;
    for (int s = 0; s < segment; ++s)
        x += segments[s].width > 0 ? segments[s].width : contentWidth(s) + extra;
    const double w = segments[segment].width > 0 ? segments[segment].width : contentWidth(segment) + extra;
    return QRectF(x, 0, w, height());
}

QSize VLSegmentedControl::sizeHint() const
{
    double total = 0;
    for (int s = 0; s < segmentCount(); ++s)
        total += segments[s].width > 0 ? segments[s].width : contentWidth(s);
    const double lineHeight = QFontMetricsF(vl_segmentedControlSelectedFont()).height();
    return QSize(int(std::ceil(total)), std::max(22, int(std::ceil(lineHeight)) + 8));
}

void VLSegmentedControl::drawBezel(QPainter &)
{}

void VLSegmentedControl::drawSegment(QPainter &painter, int segment, const QRectF &frame)
{
    const bool isSelected = segment == selected;
    const QFont font = isSelected ? vl_segmentedControlSelectedFont() : vl_segmentedControlFont();
    const QColor color = isSelected ? vl_segmentedControlSelectedTextColor() : vl_segmentedControlTextColor();
    const QString text = segments[segment].label;
    const QFontMetricsF metrics(font);
    QRectF box(QPointF(0, 0), QSizeF(std::ceil(metrics.horizontalAdvance(text)), metrics.height()));
    box.moveCenter(frame.center());
    box = flooredRect(box);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), text);
    if (hasFocus() && keySegment() == segment) {
        // The focus ring sits below the label.
        painter.fillRect(QRectF(box.left(), box.bottom() + 1, box.width(), 2), palette().color(QPalette::Highlight));
    }
}

void VLSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBezel(painter);
    if (!isEnabled())
        painter.setOpacity(0.45);
    for (int s = 0; s < segmentCount(); ++s) {
        painter.save();
        drawSegment(painter, s, segmentRect(s));
        painter.restore();
    }
}

int VLSegmentedControl::segmentAt(const QPointF &point) const
{
    for (int s = 0; s < segmentCount(); ++s) {
        if (segmentRect(s).contains(point))
            return s;
    }
    return -1;
}

void VLSegmentedControl::selectByUser(int segment)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    key = segment;
    const bool changed = segment != selected;
    setSelectedSegment(segment);
    if (changed)
        Q_EMIT segmentSelected(segment);
}

void VLSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    selectByUser(segmentAt(event->position()));
}

void VLSegmentedControl::keyPressEvent(QKeyEvent *event)
{
    const int current = keySegment();
    switch (event->key()) {
    case Qt::Key_Left:
        key = std::max(0, current - 1);
        update();
        break;
    case Qt::Key_Right:
        key = std::min(segmentCount() - 1, current + 1);
        update();
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        selectByUser(current);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void VLSegmentedControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
