#pragma once

#include "Style/VLImage.h"

#include "Reactive/Reactive.h"

#include <QColor>
#include <QWidget>

// An image with rounded corners, an optional background fill and an optional border. Setting the
// image, radius, border width, border colour or background colour only stores it; the view follows
// those five and repaints itself. The border type is read at the next paint only. Colours are
// optional (an invalid QColor is none). Main thread only.
class VLRoundedImageView : public QWidget {
    Q_OBJECT
public:
    explicit VLRoundedImageView(QWidget *parent = nullptr);

    VLImage image() const { return picture.get(); }
    void setImage(const VLImage &image) { picture.set(image); }
    double cornerRadius() const { return radius.get(); }
    void setCornerRadius(double cornerRadius) { radius.set(cornerRadius); }
    double borderWidth() const { return width.get(); }
    void setBorderWidth(double borderWidth) { width.set(borderWidth); }
    QColor borderColor() const { return border.get(); }
    void setBorderColor(const QColor &color) { border.set(color); }
    // 0 draws the image inside the border; any other value under it, over the whole view.
    quint64 borderType() const { return type; }
    void setBorderType(quint64 borderType) { type = borderType; }
    QColor backgroundColor() const { return background.get(); }
    void setBackgroundColor(const QColor &color) { background.set(color); }

    // The view's bounds for a border type other than 0; inset on every side by half the border
    // width, rounded up, for type 0.
    QRectF imageRect() const;
    // The image's natural size.
    QSize sizeHint() const override;
    void sizeToFit() { resize(sizeHint()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    rx::Property<VLImage> picture;
    rx::Property<double> radius{0};
    rx::Property<double> width{0};
    rx::Property<QColor> border;
    rx::Property<QColor> background;
    quint64 type = 0;
};
