/*
 * Keeps track of a folder by its device and inode numbers instead of its path, so that it is still
 * found after a rename or a move. The current path comes from a descriptor held open on the
 * folder; if that gives none, the last seen path and then its parent's entries are tested for the
 * identity. updateFileReferenceURL stores the outcome under the mutex and then tells the
 * observers, and a watch thread calls it when inotify or a link count of zero reports a change.
 * Bookmarks and archives save the identity together with the path, so the search can be repeated
 * from stored data.
 */
#include "VLFileLocation.h"

#include "Extensions/VLURLExtensions.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Works on the text alone and doesn't resolve symbolic links: "/a/b/../c/" becomes "/a/c". An
// empty path stays empty, which callers test for as "no path".
QString standardizedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(path);
}

// An inode number is unique only within its device, so both numbers make up the identity. Returned
// as an optional so that it compares directly with the optional identities used elsewhere.
std::optional<VLFileIdentity> identityOf(const struct stat &info)
{
    return VLFileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

// Bookmark data: a small JSON object naming the folder's identity and the path it had.
const QString bookmarkDeviceKey = QStringLiteral("device");
const QString bookmarkInodeKey = QStringLiteral("inode");
const QString bookmarkPathKey = QStringLiteral("path");

// The two parts are independent: the identity can be absent while the path was readable, and the
// path may be empty.
struct Bookmark {
    std::optional<VLFileIdentity> identity;
    QString path;
};

// Doesn't report errors. Data that is no JSON object gives an empty bookmark, and missing entries
// leave their part empty.
Bookmark parseBookmark(const QByteArray &data)
{
    Bookmark bookmark;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return bookmark;
    const QJsonObject object = document.object();
    bookmark.path = object.value(bookmarkPathKey).toString();
    bool deviceOK = false;
    bool inodeOK = false;
    const quint64 device = object.value(bookmarkDeviceKey).toString().toULongLong(&deviceOK);
    const quint64 inode = object.value(bookmarkInodeKey).toString().toULongLong(&inodeOK);
    // Both numbers must parse, as one of them alone identifies nothing. The path is kept either
    // way, for callers that can make do with it.
    if (deviceOK && inodeOK)
        bookmark.identity = VLFileIdentity{device, inode};
    return bookmark;
}

Error fileNotFoundError(const QString &path)
{
    // The code of a missing file in the platform's file-system error domain.
    return Error(
        ErrorCocoaDomain, 4,
        {{ErrorLocalizedDescriptionKey, QStringLiteral("The file couldn’t be found.")}, {ErrorFilePathKey, path}});
}

// One watch of a folder: an inotify watch on the folder itself, read by a thread of its own that
// also waits for a cancellation. The thread owns the descriptors and closes them when it ends.
struct Watch {
    // The value -1 stands for "not opened", so the destructor can clean up after a setup that
    // failed halfway.
    int inotifyDescriptor = -1;
    int cancelDescriptor = -1;
    std::atomic<bool> cancelled{false};

    void cancel()
    {
        // The exchange lets the first call through and turns later ones into no-ops. The flag is
        // set before the write, so a thread woken by the write already finds it set.
        if (cancelled.exchange(true))
            return;
        // An eventfd takes exactly 8 bytes, hence the fixed-width type. The write makes the
        // descriptor readable, which wakes a poll that may have no timeout.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(cancelDescriptor, &one, sizeof one);
    }

    // Runs when the last shared pointer goes. The thread and the subscription's disposable each
    // hold one, so a late cancel still writes to an open descriptor and not to a number that was
    // closed and reused.
    ~Watch()
    {
        if (inotifyDescriptor >= 0)
            ::close(inotifyDescriptor);
        if (cancelDescriptor >= 0)
            ::close(cancelDescriptor);
    }
};

// Events that tell that the folder itself got a new name or place, or went away.
constexpr uint32_t folderEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED;

}  // namespace

// If nothing is at the path, the identity is empty and the location starts out as missing, with
// the path kept as last seen. The result is null only when the URL yields an empty path.
std::shared_ptr<VLFileLocation> VLFileLocation::create(const QUrl &fileURL)
{
    VL_ASSERT(!fileURL.isEmpty());
    VL_ASSERT(fileURL.isLocalFile());
    const QString path = standardizedPath(fileURL.toLocalFile());
    if (path.isEmpty())
        return nullptr;
    return std::make_shared<VLFileLocation>(Private(), identityAtPath(path), QUrl::fromLocalFile(path));
}

// Doesn't look at the disk: the location is missing even if something exists at the path. The path
// is kept as given, without the cleaning that create does.
std::shared_ptr<VLFileLocation> VLFileLocation::createMissing(const QUrl &fileURL)
{
    VL_ASSERT(!fileURL.isEmpty());
    VL_ASSERT(fileURL.isLocalFile());
    VL_ASSERT_MSG(!fileURL.toLocalFile().isEmpty(),
                  QStringLiteral("%1 does not have an associated file path").arg(fileURL.toString()));
    return std::make_shared<VLFileLocation>(Private(), std::nullopt, QUrl::fromLocalFile(fileURL.toLocalFile()));
}

VLFileLocation::VLFileLocation(Private, std::optional<VLFileIdentity> identity, QUrl lastSeenFilePathURL)
    : reference(identity), lastSeen(std::move(lastSeenFilePathURL)),
      lastSeenChanges(QStringLiteral("VLFileLocation -lastSeenFilePathURL")),
      missingChanges(QStringLiteral("VLFileLocation -missing"))
{
    // A missing location has nothing to hold open, so its descriptor stays -1.
    if (!identity)
        return;
    // Held for the location's life: it follows the folder through renames and moves.
    descriptor = ::open(QFile::encodeName(lastSeen.toLocalFile()).constData(), O_PATH | O_CLOEXEC);
    struct stat info;
    // The identity was read before the path was opened, and another folder may have taken the path
    // in between. Comparing again on the open descriptor makes sure that the right one is held. If
    // this fails the location still works, but finds the folder by path and parent scan alone.
    if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || identityOf(info) != identity)) {
        ::close(descriptor);  // something else is at the path by now
        descriptor = -1;
    }
}

VLFileLocation::~VLFileLocation()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// An empty result means that the descriptor can't tell, not that the folder is gone; callers then
// try resolve. The descriptor is read without the lock because it is set in the constructor and
// not changed afterwards.
QString VLFileLocation::pathFromDescriptor(const VLFileIdentity &identity) const
{
    if (descriptor < 0)
        return QString();
    struct stat info;
    // A deleted folder keeps its inode while it is held open, with no links left.
    if (::fstat(descriptor, &info) != 0 || info.st_nlink == 0 || identityOf(info) != identity)
        return QString();
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    // readlink adds no terminating zero, so the string is built from the returned length. A target
    // that doesn't start with a slash is no usable path.
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    if (length <= 0 || buffer[0] != '/')
        return QString();
    const QString path = QFile::decodeName(QByteArray(buffer, length));
    // The kernel's path is only trusted when it leads to the folder (another mount namespace, or a
    // deleted folder's "(deleted)" suffix, would not).
    return identityAtPath(path) == identity ? path : QString();
}

std::optional<VLFileIdentity> VLFileLocation::identityAtPath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat info;
    // stat follows symbolic links, so a path that is a link gets the identity of the folder it
    // points to. The parent scan in resolve deliberately does not.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

// Tries the last seen path first and then one level of its parent folder. If "/work/app" was
// renamed to "/work/app2", the first check fails and the scan of "/work" finds the entry with the
// same identity. A folder moved elsewhere is not found this way; for that the open descriptor is
// needed.
QString VLFileLocation::resolve(const VLFileIdentity &identity, const QString &lastSeenPath)
{
    if (lastSeenPath.isEmpty())
        return QString();
    if (identityAtPath(lastSeenPath) == identity)
        return lastSeenPath;

    // Renamed in place: look for the identity among the entries of the parent folder.
    const QString parent = QFileInfo(lastSeenPath).path();
    DIR *directory = ::opendir(QFile::encodeName(parent).constData());
    if (!directory)
        return QString();
    QString found;
    // This descriptor belongs to the directory stream and is closed along with it by closedir, so
    // it must not be closed separately.
    const int directoryDescriptor = ::dirfd(directory);
    while (struct dirent *entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The entry itself, not what a link there points to: a renamed folder is a real entry.
        // (d_ino is not trusted to match st_ino; on layered file systems it may not.)
        struct stat info;
        // Looked up relative to the opened folder, so the scan stays in it even if the parent
        // itself is renamed meanwhile. An entry that vanished since it was listed is skipped.
        if (::fstatat(directoryDescriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (identityOf(info) == identity) {
            found = QDir(parent).filePath(QFile::decodeName(entry->d_name));
            break;
        }
    }
    ::closedir(directory);
    return found;
}

QUrl VLFileLocation::fileReferenceURL() const
{
    const QString path = fileReferencePath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString VLFileLocation::fileReferencePath() const
{
    std::optional<VLFileIdentity> identity;
    QString path;
    {
        // The fields are copied under the lock and the file system is asked after its release, so
        // a slow disk doesn't block other readers.
        std::lock_guard lock(mutex);
        identity = reference;
        path = lastSeen.toLocalFile();
    }
    if (!identity)
        return QString();
    // The descriptor goes first because it also follows moves to another folder; the search by
    // path covers the cases where it gives no answer.
    const QString current = pathFromDescriptor(*identity);
    return current.isEmpty() ? resolve(*identity, path) : current;
}

QUrl VLFileLocation::lastSeenFilePathURL() const
{
    std::lock_guard lock(mutex);
    return lastSeen;
}

bool VLFileLocation::isMissing() const
{
    std::lock_guard lock(mutex);
    return !reference.has_value();
}

std::optional<VLFileIdentity> VLFileLocation::fileResourceIdentifier() const
{
    std::optional<VLFileIdentity> identity;
    QString path;
    {
        std::lock_guard lock(mutex);
        identity = reference;
        path = lastSeen.toLocalFile();
    }
    // The stored identity alone doesn't prove that the folder still exists, so it is returned only
    // if one of the two ways finds the folder. The parent scan runs only when the descriptor gave
    // no path.
    if (!identity || (pathFromDescriptor(*identity).isEmpty() && resolve(*identity, path).isEmpty()))
        return std::nullopt;
    return identity;
}

// Looks the folder up again and records the outcome. If it is found, the last seen URL is
// replaced; if not, the reference is dropped and the last seen URL stays as the place where it
// used to be. Dropping is final for this object, since the reference is otherwise set in the
// constructor alone.
void VLFileLocation::updateFileReferenceURL()
{
    const QString path = standardizedPath(fileReferencePath());
    if (!path.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(path);
        {
            std::lock_guard lock(mutex);
            lastSeen = url;
        }
        // Sent after the lock is released, because an observer may ask for the last seen URL and
        // so take the same mutex. It is sent on every successful update, even if the path is the
        // same as before.
        lastSeenChanges.sendNext(url);
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(mutex);
        // Read and reset under one lock, so of two simultaneous calls just one sees the change and
        // reports it.
        changed = reference.has_value();
        reference.reset();
    }
    // Observers of the reference are told even when it was already gone; observers of the
    // missing flag only when it changed.
    if (changed)
        missingChanges.sendNext(true);
}

rx::Signal<QUrl> VLFileLocation::lastSeenFilePathURLValues() const
{
    auto self = shared_from_this();
    return rx::Signal<QUrl>::create([self](const rx::SubscriberPtr<QUrl> &subscriber) {
        // Following first and reading second: the value read is at least as new as any change
        // delivered before it.
        rx::Disposable changes =
            self->lastSeenChanges.signal().subscribe([subscriber](const QUrl &url) { subscriber->sendNext(url); });
        // Gives a new subscriber the current value at once. A change that falls between the two
        // steps can arrive twice, which is harmless; reading first could miss it.
        subscriber->sendNext(self->lastSeenFilePathURL());
        return changes;
    });
}

rx::Signal<bool> VLFileLocation::missingValues() const
{
    auto self = shared_from_this();
    return rx::Signal<bool>::create([self](const rx::SubscriberPtr<bool> &subscriber) {
        rx::Disposable changes = self->missingChanges.signal().subscribe(
            [subscriber](const bool &missing) { subscriber->sendNext(missing); });
        // Same order as for the last seen URL: subscribed first, then the current state is sent,
        // so no change is lost in between.
        subscriber->sendNext(self->isMissing());
        return changes;
    });
}

// Sends the location itself after each rename or move, with its last seen URL already updated, and
// completes when the folder is gone. Each subscription has a watch and a thread of its own.
rx::Signal<std::shared_ptr<VLFileLocation>> VLFileLocation::watchForRenames()
{
    using LocationPtr = std::shared_ptr<VLFileLocation>;
    auto self = shared_from_this();
    return rx::Signal<LocationPtr>::create([self](const rx::SubscriberPtr<LocationPtr> &subscriber) {
        const QString path = self->lastSeenFilePathURL().toLocalFile();
        if (path.isEmpty()) {
            subscriber->sendCompleted();
            return rx::Disposable();
        }

        auto watch = std::make_shared<Watch>();
        // Non-blocking, so that a read with nothing to deliver returns at once and can't hang the
        // thread where a cancellation would go unnoticed.
        watch->inotifyDescriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch->cancelDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (watch->inotifyDescriptor < 0 || watch->cancelDescriptor < 0
            || ::inotify_add_watch(watch->inotifyDescriptor, QFile::encodeName(path).constData(),
                                   IN_MOVE_SELF | IN_DELETE_SELF)
                < 0) {
            VL_LOG(QStringLiteral("Could not watch %1 for renames: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return rx::Disposable();  // nothing is sent; only disposal ends the subscription
        }

        // The thread is detached, so its captures keep the location, the subscriber and the watch
        // alive until it returns. It must return on cancellation, or none of them would be
        // released.
        std::thread([self, subscriber, watch] {
            alignas(struct inotify_event) char buffer[4096];
            // The location holds the folder open, so the kernel reports its deletion only once that
            // hold ends: while it lasts, the folder's link count tells, looked at every second.
            const int timeout = self->descriptor >= 0 ? 1000 : -1;
            for (;;) {
                struct pollfd descriptors[2] = {{watch->inotifyDescriptor, POLLIN, 0},
                                                {watch->cancelDescriptor, POLLIN, 0}};
                // With a timeout of 1000 the call returns 0 after a second without events; with -1
                // it waits until one of the two descriptors is readable.
                const int ready = ::poll(descriptors, 2, timeout);
                if (ready < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                // Tested before any events are read, so events that arrived together with the
                // cancellation are dropped.
                if (watch->cancelled.load())
                    return;
                // Reached only with the one-second timeout, which is used when the location holds
                // a descriptor, so the fstat below has a valid one. A link count above 0 means
                // that the folder still exists.
                if (ready == 0) {
                    struct stat info;
                    if (::fstat(self->descriptor, &info) != 0 || info.st_nlink > 0)
                        continue;
                    self->updateFileReferenceURL();
                    if (self->isMissing() && !watch->cancelled.load()) {
                        subscriber->sendCompleted();
                        return;
                    }
                    continue;
                }
                const ssize_t length = ::read(watch->inotifyDescriptor, buffer, sizeof buffer);
                // Covers a wake-up with nothing to read; the loop goes back to waiting.
                if (length <= 0)
                    continue;
                for (ssize_t offset = 0; offset < length;) {
                    const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                    // Records vary in length: a fixed header plus an optional name of event->len
                    // bytes. With 16-byte headers and no names, two events lie at offsets 0 and
                    // 16. The offset moves on before the mask is tested, or a skipped event would
                    // be read forever.
                    offset += ssize_t(sizeof(struct inotify_event) + event->len);
                    if (!(event->mask & folderEvents))
                        continue;
                    self->updateFileReferenceURL();
                    if (watch->cancelled.load())
                        return;
                    if (self->isMissing()) {
                        subscriber->sendCompleted();
                        return;
                    }
                    // No new watch is needed after a rename: inotify watches the inode, not the
                    // path it was added by.
                    subscriber->sendNext(self);
                }
            }
        }).detach();

        // Disposing only signals the thread and doesn't wait for it to end.
        return rx::Disposable::create([watch] { watch->cancel(); });
    });
}

bool VLFileLocation::isEqual(const VLFileLocation &other) const
{
    if (this == &other)
        return true;
    // Two known identities decide the matter, even if the paths are spelled differently. If either
    // folder can't be found, the paths are compared, so two missing locations are equal when their
    // last seen paths are.
    const auto mine = fileResourceIdentifier();
    const auto theirs = other.fileResourceIdentifier();
    if (mine && theirs)
        return *mine == *theirs;
    return vl_isEqualToFileURL(QUrl::fromLocalFile(currentOrLastSeenPath()),
                               QUrl::fromLocalFile(other.currentOrLastSeenPath()));
}

QString VLFileLocation::currentOrLastSeenPath() const
{
    const QString current = standardizedPath(fileReferencePath());
    return current.isEmpty() ? lastSeenFilePathURL().toLocalFile() : current;
}

size_t VLFileLocation::hash() const
{
    return vl_fileURLHash(QUrl::fromLocalFile(currentOrLastSeenPath()));
}

QString VLFileLocation::description() const
{
    return QStringLiteral("<VLFileLocation: %1>{ missing: %2, lastSeenFilePathURL: %3 }")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16))
        .arg(isMissing() ? 1 : 0)
        .arg(lastSeenFilePathURL().toLocalFile());
}

// Gives nothing for a location that is missing or can't be found at the moment, since a bookmark
// needs both an identity and a current path.
std::optional<QByteArray> VLFileLocation::bookmarkData() const
{
    std::optional<VLFileIdentity> identity;
    {
        std::lock_guard lock(mutex);
        identity = reference;
    }
    const QString path = fileReferencePath();
    if (!identity || path.isEmpty())
        return std::nullopt;
    QJsonObject object;
    // Stored as decimal text because JSON numbers are commonly read as doubles, which are exact
    // only up to 2^53. An inode number of 9007199254740993 would come back as 9007199254740992.
    object.insert(bookmarkDeviceKey, QString::number(identity->device));
    object.insert(bookmarkInodeKey, QString::number(identity->inode));
    object.insert(bookmarkPathKey, path);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QUrl VLFileLocation::URLByResolvingBookmarkData(const QByteArray &bookmarkData, bool *isStale, Error *error)
{
    // Both out parameters may be null. The flag is cleared first, so it reads false when resolving
    // fails.
    if (isStale)
        *isStale = false;
    const Bookmark bookmark = parseBookmark(bookmarkData);
    QString found;
    // The recorded path isn't accepted without an identity to check it against; such a bookmark
    // counts as not found.
    if (bookmark.identity)
        found = resolve(*bookmark.identity, bookmark.path);
    if (found.isEmpty()) {
        if (error)
            *error = fileNotFoundError(bookmark.path);
        return QUrl();
    }
    // Stale means found under another path: recorded as "/work/app" and found as "/work/app2"
    // gives true. The URL returned is valid all the same, but the bookmark should be written anew.
    if (isStale)
        *isStale = found != bookmark.path;
    return QUrl::fromLocalFile(found);
}

// Reads the path from the data without checking that anything is there.
QUrl VLFileLocation::pathURLRecordedInBookmarkData(const QByteArray &bookmarkData)
{
    const QString path = parseBookmark(bookmarkData).path;
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// Holds one of two keys: the bookmark if the folder can be found now, otherwise the last seen URL.
// fromArchive tells the cases apart by which key is present.
QVariantMap VLFileLocation::archive() const
{
    if (const auto bookmark = bookmarkData())
        return {{QStringLiteral("bookmarkData"), *bookmark}};
    return {{QStringLiteral("lastSeenFilePathURL"), lastSeenFilePathURL()}};
}

std::shared_ptr<VLFileLocation> VLFileLocation::fromArchive(const QVariantMap &archive)
{
    const QVariant bookmarkValue = archive.value(QStringLiteral("bookmarkData"));
    if (bookmarkValue.isValid()) {
        const QByteArray bookmark = bookmarkValue.toByteArray();
        bool stale = false;
        Error error;
        QUrl url = URLByResolvingBookmarkData(bookmark, &stale, &error);
        // The folder wasn't found by its identity, so the recorded path is used instead. create
        // then takes up whatever is at that path now, or gives a missing location if nothing is.
        if (url.isEmpty())
            url = pathURLRecordedInBookmarkData(bookmark);
        if (url.isEmpty()) {
            VL_LOG(QStringLiteral("Could not resolve bookmark data (isStale: %1): %2")
                       .arg(stale ? 1 : 0)
                       .arg(qrv_description(error)));
            return nullptr;
        }
        return create(url);
    }
    const QUrl lastSeenURL = archive.value(QStringLiteral("lastSeenFilePathURL")).toUrl();
    // create asserts a non-empty local URL, so an archive without one is turned away here with
    // null.
    if (lastSeenURL.isEmpty() || !lastSeenURL.isLocalFile())
        return nullptr;
    return create(lastSeenURL);
}

bool vl_fileLocationsEqual(const VLFileLocationPtr &a, const VLFileLocationPtr &b)
{
    // Two null pointers are equal, and a null one differs from any location.
    if (!a || !b)
        return !a && !b;
    return a->isEqual(*b);
}
