#pragma once

#include <QImage>
#include <QWidget>

// An image view that draws its image without smoothing, so each pixel of a small image stays a
// sharp square when scaled up (the preview of an image file in a diff). The image is scaled
// proportionally to fit the view when it is larger, never up beyond the view, and centred.
// Main thread only.
class VLNonInterpolatingImageView : public QWidget {
    Q_OBJECT
public:
    explicit VLNonInterpolatingImageView(QWidget *parent = nullptr);

    QImage image() const { return picture; }
    void setImage(const QImage &image);
    // Where the image is drawn in the view.
    QRectF imageRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture;
};
