/*
 * Draws a button from per-state looks and reports its clicks. Mouse and keyboard input goes
 * through QAbstractButton, whose pressed, released and clicked signals lead to stateDidChange()
 * and performClick(). Each paint resolves the looks for currentState(), draws the background, then
 * lets layoutSubviews() copy image, title, colour and shadow into two child labels, which Qt
 * paints afterwards on top.
 */
#include "VLCustomButton.h"

#include "VLFocusRing.h"
#include "VLLabel.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// These overloads decide what counts as unset for each kind of look, and so when PerState::get()
// falls back to another state.
template <class T>
bool hasValue(const std::optional<T> &value)
{
    return value.has_value();
}
bool hasValue(const VLImage &image)
{
    return !image.isNull();
}
// Null, not empty, means unset: an empty title for the on state blanks the title instead of
// falling back.
bool hasValue(const QString &text)
{
    return !text.isNull();
}
bool hasValue(const QColor &color)
{
    return color.isValid();
}

template <class T>
std::function<bool(const T &)> isSet()
{
    return [](const T &value) { return hasValue(value); };
}

}  // namespace

VLCustomButton::VLCustomButton(QWidget *parent) : QAbstractButton(parent)
{
    titleLabel = new VLLabel(this);
    titleLabel->setGeometry(rect());
    titleLabel->setTextAlignment(Qt::AlignHCenter);
    titleLabel->setAlignment(Qt::AlignCenter);
    // Clicks on the children must reach the button beneath them.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageLabel = new QLabel(this);
    imageLabel->setGeometry(0, 0, 0, 0);
    imageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageLabel->raise();  // the image view lies above the label
    buttonBehavior = VLCustomButtonBehaviorMomentary;
    connect(this, &QAbstractButton::clicked, this, &VLCustomButton::performClick);
    // Qt also emits these two signals when the pointer leaves or re-enters the button during a
    // press, so the look follows the drag.
    connect(this, &QAbstractButton::pressed, this, [this] { stateDidChange(true); });
    connect(this, &QAbstractButton::released, this, [this] { stateDidChange(true); });
}

VLCustomButton::~VLCustomButton() = default;

void VLCustomButton::stateDidChange(bool redraw)
{
    // Done even without a redraw, as the label may hold a cached view of this button.
    if (titleLabel->backgroundView() == this)
        titleLabel->updateCachedBackgroundView();
    if (redraw)
        update();
}

void VLCustomButton::setSelected(bool selected)
{
    // setDown() emits neither pressed nor released, so the state change is announced by hand.
    setDown(selected);
    stateDidChange(true);
}

void VLCustomButton::setOn(bool isOn)
{
    on = isOn;
    stateDidChange(true);
}

int VLCustomButton::currentState() const
{
    // Selected wins over on, so a toggle that is on still shows its pressed look.
    if (isSelected())
        return VLCustomButtonStateSelected;
    return on ? VLCustomButtonStateOn : VLCustomButtonStateNormal;
}

void VLCustomButton::setBackgroundImage(const std::optional<VLStretchableImage> &image, int state)
{
    backgroundImages.set(image, state);
    if (state == VLCustomButtonStateNormal)
        stateDidChange(false);
}

std::optional<VLStretchableImage> VLCustomButton::backgroundImageForState(int state) const
{
    return backgroundImages.get(state, isSet<std::optional<VLStretchableImage>>());
}

void VLCustomButton::setImage(const VLImage &image, int state)
{
    images.set(image, state);
    if (state == VLCustomButtonStateNormal)
        stateDidChange(true);
}

VLImage VLCustomButton::imageForState(int state) const
{
    return images.get(state, isSet<VLImage>());
}

void VLCustomButton::setTitle(const QString &title, int state)
{
    titles.set(title, state);
}

QString VLCustomButton::titleForState(int state) const
{
    return titles.get(state, isSet<QString>());
}

void VLCustomButton::setTitleColor(const QColor &color, int state)
{
    titleColors.set(color, state);
}

QColor VLCustomButton::titleColorForState(int state) const
{
    return titleColors.get(state, isSet<QColor>());
}

void VLCustomButton::setTitleShadow(const std::optional<VLShadow> &shadow, int state)
{
    titleShadows.set(shadow, state);
}

std::optional<VLShadow> VLCustomButton::titleShadowForState(int state) const
{
    return titleShadows.get(state, isSet<std::optional<VLShadow>>());
}

QString VLCustomButton::name() const
{
    if (const auto background = currentBackgroundImage())
        return background->name();
    return currentImage().name();
}

void VLCustomButton::setAlphaValue(double alphaValue)
{
    alpha = alphaValue;
    applyOpacity();
    // The limit must match the one in hitTest(), which answers for the same button.
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0.1);
}

// Alpha and the enabled state multiply: alpha 0.8 on a disabled button gives 0.36. A negative
// alpha counts as 0.
void VLCustomButton::applyOpacity()
{
    // A disabled button is drawn faded, as Qt's own buttons grey out.
    const double opacity = std::max(0.0, alpha) * (isEnabled() ? 1.0 : 0.45);
    if (opacity >= 1.0) {
        // Qt deletes the previous effect here; an opaque button is painted directly, without one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void VLCustomButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyOpacity();
}

bool VLCustomButton::hitTest(const QPoint &point) const
{
    return geometry().contains(point) && !isHidden() && alpha > 0.1;
}

// A title 60 wide, a normal image 16 wide and a padding of 4 give 60 + 16 + 8 = 84. Images of
// other states do not count, even when they are larger.
QSize VLCustomButton::sizeHint() const
{
    const QFontMetrics metrics(titleLabel->font());
    const QString text = titleLabel->text();
    const QSize imageSize = images.values[0].isNull() ? QSize(0, 0) : images.values[0].size();
    const int width = metrics.horizontalAdvance(text) + imageSize.width() + int(2 * padding.x());
    const int height = std::max(metrics.height(), imageSize.height());
    return QSize(width, height);
}

void VLCustomButton::mousePressEvent(QMouseEvent *event)
{
    QAbstractButton::mousePressEvent(event);
    // Checked after the base class has run, because it decides whether the press counts.
    if (isDown())
        tracking = true;
}

void VLCustomButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared first: the base class emits clicked from its release handling, so an action already
    // sees isTracking() as false.
    tracking = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void VLCustomButton::performClick()
{
    if (buttonBehavior == VLCustomButtonBehaviorToggle)
        setOn(!on);
    // The block takes precedence over the target. The target is held weakly, so once it is
    // destroyed a click calls nothing, though a toggle has still flipped.
    if (block) {
        block(this);
    } else if (!actionName.isEmpty() && actionTarget) {
        // An action that takes no sender is called without one.
        if (!QMetaObject::invokeMethod(actionTarget.data(), actionName.constData(), Qt::DirectConnection,
                                       Q_ARG(VLCustomButton *, this)))
            QMetaObject::invokeMethod(actionTarget.data(), actionName.constData(), Qt::DirectConnection);
    }
}

// Runs inside every paint, so most setters are guarded by a comparison: changing a child or the
// button's text requests another paint, and unguarded calls would keep repainting.
void VLCustomButton::layoutSubviews()
{
    const QSize bounds = size();
    const VLImage image = currentImage();
    const QSizeF imageSize = image.isNull() ? QSizeF(0, 0) : QSizeF(image.size());
    // On the right the padding is added too, so a negative value moves the image inward: width
    // 100, image 16 and padding -4 give x = 80.
    const double x =
        placement == VLCustomButtonImagePlacementLeft ? padding.x() : bounds.width() - imageSize.width() + padding.x();
    const double y = bounds.height() / 2.0 - imageSize.height() / 2.0;
    const QRect imageFrame = QRectF(x, y, imageSize.width(), imageSize.height()).toAlignedRect();
    // Images are told apart by name only, so a different picture under the same name and pixel
    // ratio is not picked up. The ratio check renews the pixmap when the window moves to another
    // screen.
    if (image.name() != imageLabel->property("imageName").toString()
        || imageLabel->pixmap().devicePixelRatio() != devicePixelRatioF()) {
        imageLabel->setPixmap(image.pixmap(devicePixelRatioF()));
        imageLabel->setProperty("imageName", image.name());
    }
    if (imageLabel->geometry() != imageFrame)
        imageLabel->setGeometry(imageFrame);

    const QString title = currentTitle();
    // Without any title the label keeps its text, so text set directly on the label survives.
    if (!title.isNull())
        titleLabel->setText(title);
    const QColor color = currentTitleColor();
    if (color.isValid() && titleLabel->textColor() != color)
        titleLabel->setTextColor(color);
    const auto shadow = currentTitleShadow();
    if (shadow && titleLabel->textShadow() != shadow)
        titleLabel->setTextShadow(shadow);
    const int height = titleLabel->sizeHint().height();
    // Keeps the label's own x and centres it vertically. Height 30 with a hint of 17 gives y =
    // 6.5, which toAlignedRect() widens to whole pixels: y 6, height 18.
    const QRect labelFrame =
        QRectF(titleLabel->x(), bounds.height() / 2.0 - height / 2.0, bounds.width(), height).toAlignedRect();
    if (titleLabel->geometry() != labelFrame)
        titleLabel->setGeometry(labelFrame);
    // The title is the button's accessible name too.
    if (text() != titleLabel->text())
        setText(titleLabel->text());
}

void VLCustomButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto background = currentBackgroundImage())
        background->drawInRect(painter, QRectF(rect()), false);
    // Must come before this paint ends, since the children are painted next and should already
    // show the current state.
    layoutSubviews();
    if (hasFocus())
        vl_drawFocusRing(painter, this, QRectF(rect()));
}
