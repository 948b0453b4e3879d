/*
 * Paints the two branch buttons of a pull request and its icon by hand. The source button has a
 * point sticking out on the left and the destination button a notch cut into its right edge. For
 * both, an outline path is filled, stroked and topped with a shadowed title, and sizeHint reserves
 * width for the point or notch. The icon view paints from a stored colour and alpha, which are
 * either set at once or animated as Qt properties.
 */
#include "VLPullRequestBranchButtons.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Style/VLShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <QPropertyAnimation>

// The code point lies in Unicode's private use area, so it has a meaning only in the icon font.
const QString VLPullRequestGlyphra = QString(QChar(0xF009));

namespace {

// Width kept free for the source button's point; it has to match the 6 units the outline goes out
// to the left.
constexpr double pointDepth = 6;

void drawTitle(QPainter &painter, const QRectF &area, const QString &title, const QFont &font)
{
    painter.setFont(font);
    // Cutting in the middle keeps both ends of a branch name readable. The 8 leaves 4 on each
    // side, so an area 100 wide gives the text 92.
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideMiddle, area.width() - 8);
    const VLShadow shadow = vl_etchedTextShadow();
    painter.setPen(shadow.color);
    // The shadow goes first so that the title covers it; both use the same shortened text and
    // therefore line up.
    painter.drawText(area.translated(shadow.drawingOffset()), Qt::AlignCenter, shown);
    painter.setPen(QColor(vl_pullRequestBranchButtonTitleColor()));
    painter.drawText(area, Qt::AlignCenter, shown);
}

QFont titleFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPixelSize(11);
    return font;
}

QSize titleSize(const QWidget *widget, const QString &title, double extra)
{
    const QFontMetricsF metrics(titleFont(widget));
    // Rounded up so that a fraction of a pixel does not shorten the title. A title 80.3 wide with
    // 6 extra gives 80.3 + 20 + 6 = 106.3, so 107 by 22.
    return QSize(int(std::ceil(metrics.horizontalAdvance(title) + 20 + extra)), 22);
}

}  // namespace

// ---- Source

VLPullRequestSourceButtonCell::VLPullRequestSourceButtonCell(QWidget *parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Source branch"));
}

// Walks clockwise from the top left corner in relative steps, with the point added on the way up
// the left side.
QPainterPath VLPullRequestSourceButtonCell::outlineForFrame(const QRectF &frame)
{
    // The half-pixel inset puts the 1-wide border on pixel centres, so it stays crisp. A frame of
    // 100 by 22 at the origin gives a box at 6.5, 0.5 of 93 by 21.
    const QRectF box = frame.adjusted(pointDepth, 0, 0, 0).adjusted(0.5, 0.5, -0.5, -0.5);
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const double r = VLPullRequestButtonCornerRadius;
    // Straight piece above and below the point, negative because the path runs upwards there. With
    // h 21 and a radius of 3, d is (6 - 21 + 12) / 2 = -1.5, and -1.5 - 6 - 6 - 1.5 = -15 covers
    // the edge between the corners.
    const double d = ((2 * r - h) + 12) * 0.5;
    QPainterPath path(QPointF(x + r, y));
    QPointF at = path.currentPosition();
    const auto line = [&](double dx, double dy) {
        at += QPointF(dx, dy);
        path.lineTo(at);
    };
    // Both control points are relative to the start of the curve, so at may move on only after
    // cubicTo has used it.
    const auto curve = [&](double dx, double dy, double c1x, double c1y, double c2x, double c2y) {
        path.cubicTo(at + QPointF(c1x, c1y), at + QPointF(c2x, c2y), at + QPointF(dx, dy));
        at += QPointF(dx, dy);
    };
    line(w - 2 * r, 0);
    curve(r, r, r / 2, 0, r, r / 2);
    line(0, h - 2 * r);
    curve(-r, r, 0, r / 2, -r / 2, r);
    line(2 * r - w, 0);
    curve(-r, -r, -r / 2, 0, -r, -r / 2);
    line(0, d);
    // Out to the tip and back, 6 each way; the tip ends half a pixel inside the frame's left edge.
    line(-6, -6);
    line(6, -6);
    line(0, d);
    curve(r, -r, 0, -r / 2, r / 2, -r);
    path.closeSubpath();
    return path;
}

QSize VLPullRequestSourceButtonCell::sizeHint() const
{
    return titleSize(this, text(), pointDepth);
}

void VLPullRequestSourceButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = outlineForFrame(QRectF(rect()));
    painter.fillPath(outline, QColor(vl_pullRequestBranchButtonBackgroundColor()));
    painter.setPen(QPen(QColor(vl_pullRequestBranchButtonBorderColor()), 1));
    painter.drawPath(outline);
    // The title sits right of the point, moved 3 points further.
    drawTitle(painter, QRectF(rect()).adjusted(pointDepth + 3, 0, 0, 0), text(), titleFont(this));
}

// ---- Destination

VLPullRequestDestinationButtonCell::VLPullRequestDestinationButtonCell(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("Destination branch"));
}

// Same relative walk as the source outline, with fixed corners of 3 and the notch on the way down
// the right side.
QPainterPath VLPullRequestDestinationButtonCell::outlineForFrame(const QRectF &frame)
{
    const QRectF box = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    // Straight piece above and below the notch, which is 5 + 4 = 9 high. With h 21, e is (15 - 9)
    // / 2 = 3, and 3 + 5 + 4 + 3 = 15 fills the edge between the corners.
    const double e = ((h - 6) - 9) * 0.5;
    QPainterPath path(QPointF(x + 3, y));
    QPointF at = path.currentPosition();
    const auto line = [&](double dx, double dy) {
        at += QPointF(dx, dy);
        path.lineTo(at);
    };
    const auto curve = [&](double dx, double dy, double c1x, double c1y, double c2x, double c2y) {
        path.cubicTo(at + QPointF(c1x, c1y), at + QPointF(c2x, c2y), at + QPointF(dx, dy));
        at += QPointF(dx, dy);
    };
    line(w - 6, 0);
    curve(3, 3, 1.5, 0, 3, 1.5);
    line(0, e);
    line(-5, 5);
    line(5, 4);
    line(0, e);
    curve(-3, 3, 0, 1.5, -1.5, 3);
    line(6 - w, 0);
    curve(-3, -3, -1.5, 0, -3, -1.5);
    line(0, 6 - h);
    curve(3, -3, 0, -1.5, 1.5, -3);
    path.closeSubpath();
    return path;
}

QSize VLPullRequestDestinationButtonCell::sizeHint() const
{
    // The 5 equals the depth of the notch, which paintEvent also takes off the title's area.
    return titleSize(this, text(), 5);
}

void VLPullRequestDestinationButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = outlineForFrame(QRectF(rect()));
    painter.fillPath(outline,
                     QColor(isDown() ? vl_pullRequestBranchButtonHighlightedBackgroundColor()
                                     : vl_pullRequestBranchButtonBackgroundColor()));
    painter.setPen(QPen(QColor(vl_pullRequestBranchButtonBorderColor()), 1));
    painter.drawPath(outline);
    drawTitle(painter, QRectF(rect()).adjusted(0, 0, -5, 0), text(), titleFont(this));
}

// ---- Icon

VLPullRequestIconView::VLPullRequestIconView(QWidget *parent)
    : QWidget(parent), background(vl_pullRequestMergeabilityIndeterminateBackgroundColor())
{
    setAccessibleName(tr("Pull request"));
}

void VLPullRequestIconView::setBackgroundColor(const QColor &color)
{
    background = color;
    update();
}

void VLPullRequestIconView::setIconAlpha(double value)
{
    // Stored as given; paintEvent limits it to the range 0 to 1.
    alpha = value;
    update();
}

namespace {

// Animates the property from its value to the next; false when it should be set at once (no time
// given, or not shown, so nobody would see the change).
bool animateIconProperty(QWidget *icon, const char *name, const QVariant &from, const QVariant &to, int duration)
{
    if (duration <= 0 || !icon->isVisible())
        return false;
    // The icon owns the animation, so it cannot outlive its target; otherwise it deletes itself
    // when it stops.
    auto *animation = new QPropertyAnimation(icon, name, icon);
    animation->setDuration(duration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

}  // namespace

void VLPullRequestIconView::setAnimatableBackgroundColor(const QColor &color, int duration)
{
    // Starting from the current colour lets a new fade take over from one in progress without a
    // jump.
    if (!animateIconProperty(this, "backgroundColor", background, color, duration))
        setBackgroundColor(color);
}

void VLPullRequestIconView::setAnimatableIconAlpha(double value, int duration)
{
    if (!animateIconProperty(this, "iconAlpha", alpha, value, duration))
        setIconAlpha(value);
}

void VLPullRequestIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 4.0, 4.0);
    painter.fillPath(rounded, background);
    QColor glyphColor(Qt::white);
    glyphColor.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    painter.setPen(glyphColor);
    // The glyph takes 80% of the height up to 42: a height of 30 gives 24, and from 52.5 on it no
    // longer grows.
    if (const std::optional<QFont> glyphFont = vl_glyphraFontWithSize(std::min(42.0, height() * 0.8))) {
        painter.setFont(*glyphFont);
        painter.drawText(rect(), Qt::AlignCenter, VLPullRequestGlyphra);
        return;
    }
    // Without the icon font the glyph would be a missing-character box: the same sign is drawn.
    // Two commits joined on the left; on the right a branch whose line comes back to the top.
    const double unit = std::min(width(), height()) / 12.0;
    // Puts grid point 3.5, 4, the middle of the sign, at the centre of the widget. At 24 by 24 the
    // unit is 2 and the origin 5, 4, so that point lands on 12, 12.
    const QPointF origin(width() / 2.0 - 3.5 * unit, height() / 2.0 - 4.0 * unit);
    const auto at = [&](double x, double y) { return origin + QPointF(x * unit, y * unit); };
    const double radius = 1.1 * unit;
    painter.setPen(QPen(glyphColor, 0.9 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at(1, 1), radius, radius);
    painter.drawEllipse(at(1, 7), radius, radius);
    painter.drawEllipse(at(6, 7), radius, radius);
    // Starts and ends on the rims of the circles, so their insides stay empty.
    painter.drawLine(at(1, 1) + QPointF(0, radius), at(1, 7) - QPointF(0, radius));
    // Rises from the right circle, rounds the corner at 6, 1 and runs left to 3.5, 1, where the
    // arrowhead below has its tip.
    QPainterPath back(at(6, 7) - QPointF(0, radius));
    back.lineTo(at(6, 2.5));
    back.quadTo(at(6, 1), at(4.5, 1));
    back.lineTo(at(3.5, 1));
    painter.drawPath(back);
    QPainterPath arrow(at(4.6, 0));
    arrow.lineTo(at(3.5, 1));
    arrow.lineTo(at(4.6, 2));
    painter.drawPath(arrow);
}
