/*
 * Finds the image of an address in the memory cache, then in a PNG file on disk, then on the
 * network, and hands it to the completion block on the main thread. create() answers a memory hit
 * itself; otherwise enqueue() has main() run on a queue thread, where it goes through the
 * remaining sources and fills the caches. The memory cache and the folder setting are shared by
 * all operations, each behind its own mutex. Each operation carries two atomic flags, one for
 * cancellation and one that limits the block to a single call.
 */
#include "VLImageRequestOperation.h"

#include "Accounts/VLAvatarURL.h"
#include "Extensions/VLApplicationFolders.h"
#include "Extensions/VLClock.h"
#include "HTTPSession.h"
#include "Log.h"
#include "MainThread.h"
#include "Reactive/Scheduler.h"

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <mutex>

namespace {

// The lock is needed for lookups too, because QCache::object() changes the order of recent use.
// The limit works out as 32 MiB / 1024 = 32768 cost units.
struct MemoryCache {
    std::mutex mutex;
    // Costs in KiB of pixels.
    QCache<QString, QImage> images{int(VLImageRequestOperation::memoryCacheLimit / 1024)};
};

MemoryCache &memoryCache()
{
    static MemoryCache cache;
    return cache;
}

struct Settings {
    std::mutex mutex;
    QString cacheFolder;
};

Settings &settings()
{
    static Settings shared;
    return shared;
}

// Both caches derive their keys from this one string, so a memory entry and a disk file for the
// same address belong together.
QString cacheKey(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Blocks the calling queue thread until the response arrives or the request fails. A failed
// request, a status outside 200 to 299 and a body that cannot be decoded all give a null image,
// which main() takes as the sign to use its fallback.
QImage download(const QUrl &url)
{
    bool succeeded = false;
    Error error;
    // A picture too long to decode is not read at all, and a server that drips it gets a minute.
    APIRequest request("GET", url);
    request.setMaximumBodySize(VLImageRequestOperation::maximumImageBytes);
    request.setDeadline(std::chrono::seconds(60));
    const std::optional<APIResponse> response = HTTPSession::shared().send(request).first(&succeeded, &error);
    if (!response || response->statusCode() < 200 || response->statusCode() >= 300)
        return QImage();
    return vl_decodeBoundedImage(response->body());
}

}  // namespace

QImage vl_decodeBoundedImage(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > VLImageRequestOperation::maximumImageBytes)
        return QImage();
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read from the header before any pixel is decoded.
    const QSize size = reader.size();
    const int limit = VLImageRequestOperation::maximumImageSide;
    // A header that yields no size is refused as well, since the bound could not be checked. An
    // image of 2048 × 2048 passes; one of 2049 × 1 does not.
    if (!size.isValid() || size.width() > limit || size.height() > limit)
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

// ---- Class-wide state

QUrl VLImageRequestOperation::avatarServiceURL()
{
    return VLAvatarURL::serviceURL();
}

void VLImageRequestOperation::setAvatarServiceURL(const QUrl &url)
{
    VLAvatarURL::setServiceURL(url);
}

QUrl VLImageRequestOperation::avatarURLForEmail(const QString &email)
{
    return VLAvatarURL::forEmail(email);
}

QString VLImageRequestOperation::cacheURL()
{
    {
        // The lock ends with this block, before the default folder is looked up.
        std::lock_guard lock(settings().mutex);
        if (!settings().cacheFolder.isEmpty())
            return settings().cacheFolder;
    }
    return VLApplicationFolders::applicationCacheURL().toLocalFile();
}

void VLImageRequestOperation::setCacheFolder(const QString &folder)
{
    std::lock_guard lock(settings().mutex);
    settings().cacheFolder = folder;
}

QString VLImageRequestOperation::cacheFilePathForURL(const QUrl &url)
{
    const QByteArray digest = QCryptographicHash::hash(cacheKey(url).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(cacheURL()).filePath(QStringLiteral("avatars/") + QString::fromLatin1(digest) + QStringLiteral(".png"));
}

void VLImageRequestOperation::clearMemoryCache()
{
    std::lock_guard lock(memoryCache().mutex);
    memoryCache().images.clear();
}

vl::OperationQueue &VLImageRequestOperation::globalImageDownloadQueue()
{
    static vl::OperationQueue queue(QStringLiteral("VLImageRequestOperation.downloads"), maximumConcurrentDownloads);
    return queue;
}

void VLImageRequestOperation::enqueue(const std::shared_ptr<VLImageRequestOperation> &operation)
{
    // The queued closure shares ownership, so the operation lives until main() has run even if the
    // caller drops its pointer.
    globalImageDownloadQueue().add([operation](const vl::Operation &) { operation->main(); });
}

// ---- One operation

std::shared_ptr<VLImageRequestOperation> VLImageRequestOperation::create(const QUrl &imageURL,
                                                                         CompletionBlock completion)
{
    auto operation = std::make_shared<VLImageRequestOperation>(Private(), imageURL, std::move(completion));
    if (!imageURL.isEmpty()) {
        const QImage cached = operation->memoryCachedImage();
        if (!cached.isNull()) {
            // Cancelling does not hold back this completion: callCompletion() looks at the
            // completed flag only. The cancelled flag just makes a later main() return at once.
            operation->completeWithImage(cached);
            operation->cancel();
        }
    }
    return operation;
}

VLImageRequestOperation::VLImageRequestOperation(Private, QUrl imageURL, CompletionBlock completion)
    : url(std::move(imageURL)), completion(std::move(completion))
{}

QImage VLImageRequestOperation::memoryCachedImage() const
{
    if (url.isEmpty()) {
        VL_LOG(QStringLiteral("Could not get cache name for image URL %1").arg(url.toString()));
        return QImage();
    }
    std::lock_guard lock(memoryCache().mutex);
    const QImage *image = memoryCache().images.object(cacheKey(url));
    // Returned by value, because the cache may delete its entry as soon as the lock is released.
    return image ? *image : QImage();
}

void VLImageRequestOperation::callCompletion(const QImage &image)
{
    // The exchange claims the single call atomically, so of two competing completions only the
    // first reaches the block.
    if (completed.exchange(true) || !completion)
        return;
    completion(image);
}

void VLImageRequestOperation::completeWithImage(const QImage &image)
{
    if (vl::isMainThread()) {
        callCompletion(image);
        return;
    }
    // The captured shared pointer keeps the operation alive until the main thread gets to it, so
    // the operation must be owned by a shared_ptr.
    rx::Scheduler::mainThread()->schedule([self = shared_from_this(), image] { self->callCompletion(image); });
}

// Cancellation is checked between the steps, not during them. A run that stops at one of these
// checks never calls the block.
void VLImageRequestOperation::main()
{
    if (isCancelled())
        return;
    if (url.isEmpty() || cacheKey(url).isEmpty()) {
        completeWithImage(QImage());
        return;
    }
    // Looked up again because another operation may have stored the same address while this one
    // waited in the queue.
    const QImage cached = memoryCachedImage();
    if (!cached.isNull()) {
        completeWithImage(cached);
        return;
    }
    if (isCancelled())
        return;

    const QString path = cacheFilePathForURL(url);
    QImage fresh;
    QImage fallback;
    const QFileInfo info(path);
    if (info.exists()) {
        const QDateTime modified = info.lastModified();
        double age = freshnessInterval + 1;  // a file whose date cannot be read counts as old
        if (modified.isValid())
            age = VLClock::secondsSinceEpoch() - double(modified.toMSecsSinceEpoch()) / 1000.0;
        else
            VL_LOG(QStringLiteral("Could not retrieve cached image attributes: %1").arg(path));
        if (isCancelled())
            return;
        QFile file(path);
        QImage image;
        // The size is checked before reading, so an oversized file is never pulled into memory.
        if (file.open(QIODevice::ReadOnly) && file.size() <= maximumImageBytes)
            image = vl_decodeBoundedImage(file.readAll());
        file.close();
        // A file that cannot be opened, is too large or does not decode is removed, and the
        // download below takes its place.
        if (image.isNull()) {
            if (!QFile::remove(path))
                VL_LOG(QStringLiteral("Could not remove cached image from disk: %1").arg(path));
        } else if (age <= freshnessInterval) {
            // An age of exactly 86400 s is still fresh; at 86401 s the image is only kept in case
            // the download fails.
            fresh = image;
        } else {
            fallback = image;
        }
    }
    if (isCancelled())
        return;

    QImage result = fresh;
    // True whenever the disk gave no fresh image, even if the download then fails. A stale image
    // used as the result is therefore saved again with a new date, which puts off the next
    // download attempt by a day.
    const bool loaded = fresh.isNull();
    if (loaded) {
        result = download(url);
        if (result.isNull())
            result = fallback;
    }
    if (!result.isNull()) {
        std::lock_guard lock(memoryCache().mutex);
        // The cache takes ownership of the new image. A 64 × 64 image at 4 bytes a pixel costs
        // 16384 / 1024 + 1 = 17; the added 1 keeps images under 1 KiB from counting as free.
        memoryCache().images.insert(cacheKey(url), new QImage(result), int(result.sizeInBytes() / 1024) + 1);
    }
    // Delivered before the file is written, so the block does not wait for the disk. A null result
    // is delivered too.
    rx::Scheduler::mainThread()->schedule([self = shared_from_this(), result] { self->callCompletion(result); });

    // An image that came fresh from disk is not written back, as that would renew its date and it
    // might never expire.
    if (loaded && !result.isNull() && !isCancelled()) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            VL_LOG(QStringLiteral("Could not create cache directory: %1").arg(QFileInfo(path).absolutePath()));
        // Written beside the file and renamed over it, so a reader never meets half an image.
        const QString partial = path + QStringLiteral(".partial");
        QImageWriter writer(partial, "png");
        if (!writer.canWrite()) {
            VL_LOG(QStringLiteral("Could not create image destination at %1").arg(path));
        } else if (!writer.write(result)) {
            VL_LOG(QStringLiteral("Could not finalize image destination at %1").arg(path));
            QFile::remove(partial);
        } else {
            // QFile::rename() does not replace an existing file, so the old one has to go first.
            QFile::remove(path);
            if (!QFile::rename(partial, path)) {
                VL_LOG(QStringLiteral("Could not finalize image destination at %1").arg(path));
                QFile::remove(partial);
            }
        }
    }
}

VLImageRequestOperationPtr vl_avatarImageRequestOperation(const APIEntity &entity,
                                                          VLImageRequestOperation::CompletionBlock completion)
{
    // The entity's own address takes precedence; the e-mail is used only when that is empty. On a
    // memory hit create() may call the block before this function returns.
    QUrl address = entity.avatarURL();
    if (address.isEmpty())
        address = VLImageRequestOperation::avatarURLForEmail(entity.email());
    if (address.isEmpty())
        return nullptr;
    return VLImageRequestOperation::create(address, std::move(completion));
}
