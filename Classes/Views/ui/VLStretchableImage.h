#pragma once

#include "Style/VLImage.h"

#include <QMarginsF>
#include <QRectF>
#include <QString>

class QPainter;

// An image made of a left cap, a middle that stretches and a right cap, loaded by one base name:
// the program's images "<name>-left", "<name>-middle" and "<name>-right". Only when none of the
// three exists is the image of the plain name used, scaled whole into the rectangle. The
// background of styled views and custom buttons. A value; main thread only.
class VLStretchableImage {
public:
    VLStretchableImage() = default;  // no name, no parts: draws nothing
    explicit VLStretchableImage(const QString &name);
    static VLStretchableImage stretchableImageWithName(const QString &name) { return VLStretchableImage(name); }

    QString name() const { return imageName; }
    const VLImage &leftImage() const { return left; }
    const VLImage &middleImage() const { return middle; }
    const VLImage &rightImage() const { return right; }
    const VLImage &baseImage() const { return base; }

    // Draws the image into the rectangle. Images are drawn upright in every view, so the flag only
    // says what kind of view asks.
    void drawInRect(QPainter &painter, const QRectF &rect, bool flipped = false) const;

private:
    QString imageName;
    VLImage left;
    VLImage middle;
    VLImage right;
    VLImage base;
};

// Draws the three images across the rectangle: the caps at their natural width (narrowed alike
// when the rectangle is narrower than both), the middle stretched between them, each as high as the
// rectangle. Images that are null are left out.
void vl_drawThreePartImage(QPainter &painter, const QRectF &rect, const VLImage &left, const VLImage &middle,
                           const VLImage &right);
// Draws one image into the rectangle as a resizable image: the cap widths at its left and right
// ends keep their size and the part between them stretches. The image is drawn as high as the
// rectangle (the top and bottom caps are not used).
void vl_drawResizableImage(QPainter &painter, const QRectF &rect, const VLImage &image, const QMarginsF &capInsets);
