/*
 * Keeps a row of segments with two indexes into it, the selected segment and the key segment, each
 * -1 when unset. Geometry is worked out afresh from labels, fixed widths and the control's width
 * in segmentRect, which painting, hit testing and the accessibility classes share. Clicks, keys
 * and screen reader presses all end in selectByUser, which sends the signal, while
 * setSelectedSegment changes the selection silently. The second half presents the control to
 * assistive tools as a tab list with one child object for each segment.
 */
#include "VLSegmentedControl.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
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

// Segments that remain keep their contents and added ones start empty and content-sized. An index
// past the new end is dropped rather than clamped: going from 3 segments to 2 with segment 2
// selected leaves none selected, and no signal is sent.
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

// A negative width becomes 0, so the segment is sized to its content.
void VLSegmentedControl::setWidth(double width, int segment)
{
    changeSegment(segment, [&](Segment &s) { s.width = std::max(0.0, width); });
}

// An index out of range is ignored. The callback runs before this returns, so the setters' lambdas
// may capture their arguments by reference. The size hint depends on labels and widths, hence
// updateGeometry.
void VLSegmentedControl::changeSegment(int segment, const std::function<void(Segment &)> &change)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    change(segments[segment]);
    updateGeometry();
    update();
}

// Any index out of range clears the selection. The key segment is left alone, so keySegment() can
// differ from the selection afterwards.
void VLSegmentedControl::setSelectedSegment(int segment)
{
    selected = segment >= 0 && segment < segmentCount() ? segment : -1;
    update();
}

// The key is set by clicks and screen reader presses too, through selectByUser, and it outlasts a
// loss of focus.
int VLSegmentedControl::keySegment() const
{
    return key >= 0 ? key : selected;
}

// Measures the label in both fonts and takes the wider, so selecting a segment does not shift its
// neighbours. Advances of 40.2 and 43.6 give 44 + 20 = 64. The index is not checked here, so
// callers must pass a valid one.
double VLSegmentedControl::contentWidth(int segment) const
{
    const double normal = QFontMetricsF(vl_segmentedControlFont()).horizontalAdvance(segments[segment].label);
    const double bold = QFontMetricsF(vl_segmentedControlSelectedFont()).horizontalAdvance(segments[segment].label);
    return std::ceil(std::max(normal, bold)) + 2 * segmentPadding;
}

// With a control 300 wide, a fixed segment of 100 and two labels asking for 60 and 80, the spare
// 60 is split into 30 each, so the segments are 100, 90 and 110 wide and the last starts at 190.
// If the room is too small nothing shrinks, and the row runs past the right edge.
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
    // The class's own width(int) hides QWidget's width(), so the call is qualified. With fixed
    // segments only, the test avoids a division by zero and spare room stays empty at the right.
    const double extra = flexible > 0 ? std::max(0.0, QWidget::width() - fixed - wanted) / flexible : 0;
    double x = 0;
    for (int s = 0; s < segment; ++s)
        x += segments[s].width > 0 ? segments[s].width : contentWidth(s) + extra;
    const double w = segments[segment].width > 0 ? segments[segment].width : contentWidth(segment) + extra;
    return QRectF(x, 0, w, height());
}

// Adds up the same widths as segmentRect but without the spare room, which exists only once the
// control has a size. A line height of 17 gives 25; anything up to 14 gives the minimum of 22.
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
    // Centring can give half pixels: a label 43 wide in a segment 64 wide would start at 10.5.
    // Flooring puts it at 10, on a whole pixel.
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
    // The bezel is drawn before the opacity is lowered, so a disabled control dims only its
    // segments.
    drawBezel(painter);
    if (!isEnabled())
        painter.setOpacity(0.45);
    for (int s = 0; s < segmentCount(); ++s) {
        // Saving and restoring keeps the font, pen or other state that one drawSegment sets,
        // including a subclass's override, from reaching the next segment.
        painter.save();
        drawSegment(painter, s, segmentRect(s));
        painter.restore();
    }
}

// QRectF::contains counts the edges as inside, so a point on the border of two segments goes to
// the left one. A point outside the row gives -1, which selectByUser ignores.
int VLSegmentedControl::segmentAt(const QPointF &point) const
{
    for (int s = 0; s < segmentCount(); ++s) {
        if (segmentRect(s).contains(point))
            return s;
    }
    return -1;
}

// The signal goes out last, when both indexes are already updated for listeners that read them.
// Choosing the selected segment again sends no signal but still moves the key segment there, and
// setSelectedSegment repaints the focus line.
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
    // The arrows move only the key segment and stop at the ends. When neither index is set this is
    // -1, and Right goes to segment 0.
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
        // Returns before accept(), so that QWidget decides what becomes of keys not handled here.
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

// ---- Accessibility

namespace {

// One segment, as a tab of the control's tab list.
class VLAccessibleSegment : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VLAccessibleSegment(VLSegmentedControl *control, int index) : control(control), index(index) {}

    // A client can hold this object after the control is gone or has fewer segments, so the
    // members that read a segment check this first.
    bool isValid() const override { return control && index < control->segmentCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return control ? control->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(control.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && isValid() ? control->label(index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // Rounds outwards to whole pixels, then moves to screen coordinates, which accessibility
        // clients expect.
        const QRect local = control->segmentRect(index).toAlignedRect();
        return QRect(control->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = control->selectedSegment() == index;
        state.focusable = true;
        state.focused = control->hasFocus() && control->keySegment() == index;
        state.disabled = !control->isEnabled();
        state.invisible = !control->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer, so the cast to the action base must happen here;
        // with two base classes its address differs from that of this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // An action does not pass through Qt's event handling, which would hold back input to a
        // disabled widget, so that is tested here.
        if (name == pressAction() && isValid() && control->isEnabled())
            control->selectByUser(index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // Becomes null by itself when the control is deleted.
    const QPointer<VLSegmentedControl> control;
    const int index;
};

// Makes segment objects on demand and remembers them by id, so asking twice for the same segment
// gives the same object.
class VLAccessibleSegmentedControl : public QAccessibleWidget {
public:
    explicit VLAccessibleSegmentedControl(VLSegmentedControl *control)
        : QAccessibleWidget(control, QAccessible::PageTabList)
    {}

    // Registered interfaces belong to Qt's accessibility cache, so they are removed through it and
    // not with delete.
    ~VLAccessibleSegmentedControl() override
    {
        for (const QAccessible::Id id : std::as_const(segmentIds))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return control()->segmentCount(); }

    QAccessibleInterface *child(int index) const override
    {
        // Ids stay in the table when the segment count shrinks. This test hides them, and they
        // serve again if the count grows.
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = segmentIds.constFind(index); found != segmentIds.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto *segment = new VLAccessibleSegment(control(), index);
        segmentIds.insert(index, QAccessible::registerAccessibleInterface(segment));
        return segment;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *segment = dynamic_cast<const VLAccessibleSegment *>(child);
        // An interface of another kind, or a segment of another control, gives -1.
        return segment && segment->control == control() ? segment->index : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPointF point = control()->mapFromGlobal(QPoint(x, y));
        for (int index = 0; index < childCount(); ++index)
            if (control()->segmentRect(index).contains(point))
                return child(index);
        return nullptr;
    }

private:
    VLSegmentedControl *control() const { return static_cast<VLSegmentedControl *>(widget()); }

    // Segment index to interface id; mutable because child() is const and fills it.
    mutable QHash<int, QAccessible::Id> segmentIds;
};

}  // namespace

// Also accepts subclasses of the control. The caller takes over the new object.
QAccessibleInterface *VLSegmentedControl::accessibleInterface(QObject *object)
{
    auto *control = qobject_cast<VLSegmentedControl *>(object);
    return control ? new VLAccessibleSegmentedControl(control) : nullptr;
}
