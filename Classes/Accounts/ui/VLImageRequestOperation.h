#pragma once

#include "APIEntity.h"
#include "Dispatch/OperationQueue.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

// Loads one image (an avatar) through two caches: a bounded memory cache of decoded images and PNG
// files in the application's cache folder that count as fresh for 86,400 s (a stale file still
// serves when the download fails, and is then written back fresh). Operations run on one shared
// queue of at most 20 at once; the completion block is called on the main thread, at most once,
// with the image or a null image.
//
// Keys: the memory cache is keyed by the full address; a disk file is named by the SHA-256 of the
// full address, so an address from a server can never name a path outside the cache folder and two
// addresses (two e-mail addresses) never share a file.
//
// Decoding is bounded: a body over 4 MiB or an image over 2048 × 2048 pixels is refused, not
// decoded, whether it came from the network or from a file.
class VLImageRequestOperation : public std::enable_shared_from_this<VLImageRequestOperation> {
    struct Private {};

public:
    using CompletionBlock = std::function<void(const QImage &image)>;

    static constexpr double freshnessInterval = 86400;
    static constexpr int maximumConcurrentDownloads = 20;
    static constexpr qint64 maximumImageBytes = 4 * 1024 * 1024;
    static constexpr int maximumImageSide = 2048;
    // Pixel bytes the memory cache keeps before it forgets the least recently used images.
    static constexpr qint64 memoryCacheLimit = 32 * 1024 * 1024;

    // An operation for the address. When the memory cache holds its image, the block is called with
    // it at once and the operation cancels itself, so running it later does nothing.
    static std::shared_ptr<VLImageRequestOperation> create(const QUrl &imageURL, CompletionBlock completion);

    // VLAvatarURL's: "<avatar service>/u/e?email=<the address escaped>"; empty for an empty address.
    static QUrl avatarURLForEmail(const QString &email);
    // The avatar service's address (a configuration value kept by VLAvatarURL).
    static QUrl avatarServiceURL();
    static void setAvatarServiceURL(const QUrl &url);

    // The folder of the disk cache: "Vantrel for Mac" in the caches folder, unless replaced.
    static QString cacheURL();
    static void setCacheFolder(const QString &folder);
    // The file of an address in the cache folder.
    static QString cacheFilePathForURL(const QUrl &url);
    // Forgets every image of the memory cache (tests).
    static void clearMemoryCache();

    static vl::OperationQueue &globalImageDownloadQueue();
    // Puts the operation on the shared queue.
    static void enqueue(const std::shared_ptr<VLImageRequestOperation> &operation);

    VLImageRequestOperation(Private, QUrl imageURL, CompletionBlock completion);

    QUrl imageURL() const { return url; }
    QImage memoryCachedImage() const;
    // Calls the block on the main thread: at once when already on it, else later.
    void completeWithImage(const QImage &image);

    void cancel() { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }

    // The work, on a thread of the queue.
    void main();

private:
    void callCompletion(const QImage &image);

    const QUrl url;
    const CompletionBlock completion;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> completed{false};
};

using VLImageRequestOperationPtr = std::shared_ptr<VLImageRequestOperation>;

// An operation (not queued) for the entity's avatar address, else for the avatar of its e-mail
// address; null when it has neither.
VLImageRequestOperationPtr vl_avatarImageRequestOperation(const APIEntity &entity,
                                                          VLImageRequestOperation::CompletionBlock completion);
// The image decoded from the bytes within the bounds above; a null image otherwise.
QImage vl_decodeBoundedImage(const QByteArray &bytes);
