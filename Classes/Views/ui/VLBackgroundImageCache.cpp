/*
 * Keeps heap copies of drawn pictures in a QCache, charged by their device pixels. insert()
 * derives the key from the picture itself and first drops other sizes of that name, while image()
 * answers by value, so no caller holds a pointer into the cache.
 */
#include "VLBackgroundImageCache.h"

#include <cmath>

VLBackgroundImageCache::VLBackgroundImageCache(const QString &name, qint64 totalCostLimit)
    : cacheName(name), images(totalCostLimit)
{}

VLBackgroundImageCache &VLBackgroundImageCache::shared()
{
    static VLBackgroundImageCache cache(QStringLiteral("VLBackgroundImageCache"));
    return cache;
}

QImage VLBackgroundImageCache::image(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    if (name.isEmpty())
        return {};
    const QImage *found = images.object(Key{name, size, devicePixelRatio});
    return found ? *found : QImage();
}

void VLBackgroundImageCache::insert(const QString &name, const QImage &image)
{
    if (name.isEmpty() || image.isNull())
        return;
    const QSize size = sizeOfImage(image);
    removeImagesOfOtherSizes(name, size);
    // The cache owns the copy and may delete it within this call when the cost exceeds the limit.
    images.insert(Key{name, size, image.devicePixelRatio()}, new QImage(image), costOfImage(image));
}

void VLBackgroundImageCache::removeImagesOfOtherSizes(const QString &name, const QSize &size)
{
    // keys() returns a separate list, so removing entries does not disturb the loop.
    for (const Key &key : images.keys()) {
        if (key.name == name && key.size != size)
            images.remove(key);
    }
}

qint64 VLBackgroundImageCache::costOfImage(const QImage &image)
{
    return qint64(image.width()) * qint64(image.height()) * 4;
}

QSize VLBackgroundImageCache::sizeOfImage(const QImage &image)
{
    const qreal ratio = image.devicePixelRatio();
    // 101 pixels at ratio 2 give 50.5, rounded to 51.
    return QSize(int(std::lround(image.width() / ratio)), int(std::lround(image.height() / ratio)));
}
