#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

// A process-wide store of rasterized looks, shared by name: many identical bars cost one bitmap.
// An entry is keyed by its name, its size in device-independent pixels and the pixel ratio it was
// drawn for, so windows on screens of different ratios keep sharp pictures side by side. The
// cache is bounded in bytes (4 per device pixel); past the bound it drops the entries used longest
// ago, and a picture larger than the bound is not kept at all. A view that holds its own picture
// keeps using it after the cache dropped it. Main thread only.
class VLBackgroundImageCache {
public:
    static constexpr qint64 defaultTotalCostLimit = 10485760;  // 10 MiB

    explicit VLBackgroundImageCache(const QString &name, qint64 totalCostLimit = defaultTotalCostLimit);

    // The styled views' cache, "VLBackgroundImageCache".
    static VLBackgroundImageCache &shared();

    QString name() const { return cacheName; }
    qint64 totalCostLimit() const { return images.maxCost(); }
    qint64 totalCost() const { return images.totalCost(); }
    qsizetype count() const { return images.count(); }

    // The picture stored under the name for the size and pixel ratio; a null image when there is none.
    QImage image(const QString &name, const QSize &size, qreal devicePixelRatio);
    // Stores the picture under the name at its own size and pixel ratio, replacing every picture of
    // that name at another size: a name stands for one look, so another size means the look changed.
    void insert(const QString &name, const QImage &image);
    // Removes the pictures of the name whose size is not the given one.
    void removeImagesOfOtherSizes(const QString &name, const QSize &size);
    void clear() { images.clear(); }

    // What a picture costs: its width times its height in device pixels, times 4.
    static qint64 costOfImage(const QImage &image);
    // The size of a picture in device-independent pixels.
    static QSize sizeOfImage(const QImage &image);

private:
    struct Key {
        QString name;
        QSize size;
        qreal devicePixelRatio;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.name, key.size.width(), key.size.height(), key.devicePixelRatio);
    }

    QString cacheName;
    QCache<Key, QImage> images;
};
