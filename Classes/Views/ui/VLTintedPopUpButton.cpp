/*
 * Keeps two ready-made pictures, the first menu item's icon and the pop-up indicator, and paints
 * them at the two ends of a bezel-less tool button. Bindings on the tint and the shown item
 * rebuild the pictures when either changes, so painting and sizing only read the stored results.
 * Setting a menu publishes its first action, which starts that chain.
 */
#include "VLTintedPopUpButton.h"

#include "VLFocusRing.h"

#include "Bindings.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace {

const QString menuIndicatorName = QStringLiteral("menu indicator");

// A slice as wide as the image, at the left or right end, with the image centred vertically: for
// bounds 40 wide and 20 high, a 10 by 10 image at the right edge lands at x = 30, y = 5.
QRectF centredInSlice(const QRectF &bounds, const QSize &size, bool atRightEdge)
{
    const QRectF slice(atRightEdge ? bounds.right() - size.width() : bounds.left(), bounds.top(), size.width(),
                       bounds.height());
    QRectF box(QPointF(0, 0), QSizeF(size));
    box.moveCenter(slice.center());
    return box;
}

}  // namespace

VLTintedPopUpButton::VLTintedPopUpButton(QWidget *parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    indicator = vl_imageNamed(menuIndicatorName);
    rx::bind(
        rx::combineLatest(tint.values(), shownItem.values()), this, [this](const std::tuple<QColor, QAction *> &state) {
            const auto &[color, item] = state;
            const VLImage image = shownItemImage();
            tintedItemImage = image.isNull() || !color.isValid() ? image : vl_imageByTintingWithColor(image, color);
            // The size hint depends on the item's image, so the layout has to ask again.
            updateGeometry();
            update();
        });
    rx::bind(tint.values(), this, [this](const QColor &color) {
        // Tinting starts from the plain picture each time, so successive tints do not pile up.
        const VLImage plain = vl_imageNamed(menuIndicatorName);
        indicator = color.isValid() ? vl_imageByTintingWithColor(plain, color) : plain;
        update();
    });
}

void VLTintedPopUpButton::setPopUpMenu(QMenu *menu)
{
    setMenu(menu);
    // The first action is read once, here; actions put in front of it later do not change what is
    // shown.
    QAction *first = menu && !menu->actions().isEmpty() ? menu->actions().constFirst() : nullptr;
    // A name that was already set wins over the item's text.
    if (first && accessibleName().isEmpty())
        setAccessibleName(first->text());
    shownItem.set(first);
}

VLImage VLTintedPopUpButton::shownItemImage() const
{
    QAction *item = shownItem.get();
    if (!item || item->icon().isNull())
        return {};
    const QList<QSize> sizes = item->icon().availableSizes();
    // An icon that lists no sizes is taken as 16 by 16.
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.constFirst();
    return VLImage(item->icon(), size, item->text());
}

QSize VLTintedPopUpButton::sizeHint() const
{
    const QSize image = tintedItemImage.isNull() ? QSize(0, 0) : tintedItemImage.size();
    const QSize mark = indicator.isNull() ? QSize(0, 0) : indicator.size();
    // A missing picture counts as 0 by 0: a 16 by 16 icon with an 8 by 10 indicator gives 24 by
    // 16.
    return QSize(image.width() + mark.width(), std::max(image.height(), mark.height()));
}

QRectF VLTintedPopUpButton::imageRect() const
{
    return tintedItemImage.isNull() ? QRectF() : centredInSlice(QRectF(rect()), tintedItemImage.size(), false);
}

QRectF VLTintedPopUpButton::indicatorRect() const
{
    return indicator.isNull() ? QRectF() : centredInSlice(QRectF(rect()), indicator.size(), true);
}

void VLTintedPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is fetched for the screen's pixel ratio and scaled into a rectangle in logical
    // units; the empty source rectangle stands for the whole pixmap.
    if (!tintedItemImage.isNull())
        painter.drawPixmap(imageRect(), tintedItemImage.pixmap(ratio), QRectF());
    const VLImage mark = isDown() ? vl_imageNamed(menuIndicatorName) : indicator;
    if (!mark.isNull())
        painter.drawPixmap(indicatorRect(), mark.pixmap(ratio), QRectF());
    if (hasFocus())
        vl_drawFocusRing(painter, this, QRectF(rect()));
}
