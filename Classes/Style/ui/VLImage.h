#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// An image of the program: scalable artwork (our SVGs under Resources/Images, looked up by name)
// or pixels, with its natural size in device-independent pixels. A template image is drawn in the
// tint of the control that shows it.
class VLImage {
public:
    VLImage() = default;  // the null image
    VLImage(const QIcon &icon, const QSize &size, const QString &name = {});

    // The program's image of that name (":/Images/<name>.svg"); the null image when there is none.
    static VLImage named(const QString &name);

    bool isNull() const { return icon.isNull(); }
    QString name() const { return imageName; }
    QSize size() const { return naturalSize; }
    const QIcon &qIcon() const { return icon; }

    // The image drawn at its natural size (or the given one) for the screen's pixel ratio.
    QPixmap pixmap(qreal devicePixelRatio = 1.0) const { return pixmap(naturalSize, devicePixelRatio); }
    QPixmap pixmap(const QSize &size, qreal devicePixelRatio = 1.0) const;

    bool isTemplate() const { return icon.isMask(); }
    void setTemplate(bool isTemplate) { icon.setIsMask(isTemplate); }

private:
    QIcon icon;
    QSize naturalSize;
    QString imageName;
};

VLImage vl_imageNamed(const QString &name);

// The avatar shown until a user's own avatar has loaded ("tentrapod-gravatar").
VLImage vantrelDefaultGravatarImage();
// The named image as a template image, for source lists. The name must not be empty and the image
// must exist.
VLImage vl_sourceListImageNamed(const QString &name);
// A copy of the image of the same size, with 1x and 2x pixels, in which every pixel the image
// covers takes the colour, keeping the image's alpha.
VLImage vl_imageByTintingWithColor(const VLImage &image, const QColor &color);
