/*
 * Finds SVG artwork in the program's resources by name and turns it into pixmaps for a given size
 * and pixel ratio. A failed lookup gives the null image, from which pixmap() returns a null
 * pixmap, while the source-list lookup asserts that the image exists. Tinting draws through
 * pixmap() and yields a separate image made of fixed pixels.
 */
#include "VLImage.h"

#include "Log.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

VLImage::VLImage(const QIcon &icon, const QSize &size, const QString &name)
    : icon(icon), naturalSize(size), imageName(name)
{}

VLImage VLImage::named(const QString &name)
{
    const QString path = QStringLiteral(":/Images/%1.svg").arg(name);
    if (name.isEmpty() || !QFile::exists(path))
        return {};
    // The renderer serves only to check that the SVG parses and to read its natural size; the icon
    // is given the path and draws for itself.
    const QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    return VLImage(QIcon(path), renderer.defaultSize(), name);
}

QPixmap VLImage::pixmap(const QSize &size, qreal devicePixelRatio) const
{
    if (isNull() || size.isEmpty())
        return {};
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

VLImage vl_imageNamed(const QString &name)
{
    return VLImage::named(name);
}

VLImage vantrelDefaultGravatarImage()
{
    return vl_imageNamed(QStringLiteral("tentrapod-gravatar"));
}

VLImage vl_sourceListImageNamed(const QString &name)
{
    VL_ASSERT(!name.isEmpty());
    VLImage image = vl_imageNamed(name);
    VL_ASSERT(!image.isNull());
    image.setTemplate(true);
    return image;
}

VLImage vl_imageByTintingWithColor(const VLImage &image, const QColor &color)
{
    const QSize size = image.size();
    QIcon tinted;
    for (const qreal ratio : {1.0, 2.0}) {
        QImage pixels(QSize(int(size.width() * ratio), int(size.height() * ratio)),
                      QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before the artwork is blended
        // onto it.
        pixels.fill(Qt::transparent);
        // With the ratio set before painting, the drawing below can use the natural size: at ratio
        // 2 a 16 x 16 rectangle covers all 32 x 32 pixels.
        pixels.setDevicePixelRatio(ratio);
        {
            // The inner scope ends the painter before the pixels are read into a pixmap.
            QPainter painter(&pixels);
            painter.drawPixmap(QRect(QPoint(0, 0), size), image.pixmap(size, ratio));
            // Source-atop keeps the alpha already there: a half-transparent edge pixel stays half
            // transparent and an empty one stays empty.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(QRect(QPoint(0, 0), size), color);
        }
        tinted.addPixmap(QPixmap::fromImage(pixels));
    }
    return VLImage(tinted, size, image.name());
}
