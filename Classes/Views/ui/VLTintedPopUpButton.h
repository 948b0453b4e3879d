#pragma once

#include "Style/VLImage.h"

#include "Reactive/Reactive.h"

#include <QColor>
#include <QToolButton>

// A pop-up button without a bezel that always shows its menu's first item as a tinted icon,
// followed by the tinted pop-up indicator ("menu indicator"); choosing another item does not
// change what it shows (the action menu of the commit details). While it is pressed the indicator
// is drawn untinted. The menu opens on a press, or with Space or Down when it has keyboard focus.
// Setting the tint only stores it; both images follow. Main thread only.
class VLTintedPopUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit VLTintedPopUpButton(QWidget *parent = nullptr);

    QColor tintColor() const { return tint.get(); }
    void setTintColor(const QColor &color) { tint.set(color); }
    // "menu indicator" in the tint colour.
    VLImage indicatorImage() const { return indicator; }
    // The first item's icon in the tint colour; null when the menu has no item with an icon.
    VLImage itemImage() const { return tintedItemImage; }
    // The menu whose first item is shown; the button does not take it over. Setting a menu takes
    // its first item as the shown item for good.
    void setPopUpMenu(QMenu *menu);

    // The image's width plus the indicator's, by the larger height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The image centred in a slice at the left end as wide as the image; the indicator likewise at
    // the right end.
    QRectF imageRect() const;
    QRectF indicatorRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VLImage shownItemImage() const;

    rx::Property<QColor> tint;
    rx::Property<QAction *> shownItem{nullptr};
    VLImage indicator;
    VLImage tintedItemImage;
};
