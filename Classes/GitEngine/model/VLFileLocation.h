#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// The identity of a file system object that does not change when it is renamed: its device and
// inode numbers.
struct VLFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const VLFileIdentity &other) const = default;
};

// Where a repository folder is, in a way that survives the user renaming it.
//
// A location keeps the folder's identity (device and inode, in place of a file reference) together
// with the path at which the folder was last seen, and holds the folder open (an O_PATH descriptor,
// which reads nothing and locks nothing): the kernel tells the folder's current path from the
// descriptor, wherever the folder was renamed or moved on its file system. Without the descriptor
// (the folder was gone when the location was made, or was deleted since), the folder is found
// again from the last-seen path when that still names the same folder, else among the entries of
// that path's parent folder (renamed in place); while a location is watched (watchForRenames),
// every rename and move is followed as it happens. Once the folder cannot be found, updateFileReferenceURL makes the
// location missing for good; the state store gives a repository whose folder turns up again a new
// location.
//
// Locations are shared, never duplicated: a copy is the same object. Every operation may be called
// from any thread; the two fields are guarded by the object's own lock, and the file system is
// only touched outside it.
class VLFileLocation : public std::enable_shared_from_this<VLFileLocation> {
    struct Private {};

public:
    // A location for the folder (or file) at the URL's path, missing when nothing exists there.
    // The last-seen path is standardized (no "." or ".." components, no trailing slash). No object
    // when the URL has no path. The URL must be a file URL.
    static std::shared_ptr<VLFileLocation> create(const QUrl &fileURL);
    // A location that is missing from the start and remembers the URL's path unchanged.
    static std::shared_ptr<VLFileLocation> createMissing(const QUrl &fileURL);

    VLFileLocation(Private, std::optional<VLFileIdentity> identity, QUrl lastSeenFilePathURL);
    ~VLFileLocation();
    VLFileLocation(const VLFileLocation &) = delete;
    VLFileLocation &operator=(const VLFileLocation &) = delete;

    // The folder as it is found now: a file URL of its current path. Empty when the location is
    // missing or the folder cannot be found (a location that cannot be found is not missing until
    // updateFileReferenceURL says so).
    QUrl fileReferenceURL() const;
    // The path of fileReferenceURL; null when it is empty.
    QString fileReferencePath() const;
    // The path where the folder was last seen, as a file URL.
    QUrl lastSeenFilePathURL() const;
    // Whether the folder's reference is gone for good.
    bool isMissing() const;
    // The folder's identity while it can be found; nothing once it cannot.
    std::optional<VLFileIdentity> fileResourceIdentifier() const;

    // Finds the folder again: when found, its path becomes the last-seen path (announced on
    // lastSeenFilePathURLValues even when unchanged); when not, the location becomes missing
    // (announced on missingValues).
    void updateFileReferenceURL();

    // Watches the folder: sends this location each time the folder gets a new name, and completes
    // when it is gone (deleted, or moved where it cannot be found). Each subscription has its own
    // watch; disposing it ends the watch. A folder that cannot be watched sends nothing and never
    // ends.
    rx::Signal<std::shared_ptr<VLFileLocation>> watchForRenames();

    // The last-seen path now, then at each update.
    rx::Signal<QUrl> lastSeenFilePathURLValues() const;
    // Whether the location is missing now, then at each change.
    rx::Signal<bool> missingValues() const;

    // The same object; or, when both folders can be found, the same identity; otherwise the same
    // path: where the folder is now when it can be found, else where it was last seen. (A folder
    // that can be found is where it is, not where it was last seen, so that equal locations always
    // name one path and the hash can agree with equality.)
    bool isEqual(const VLFileLocation &other) const;
    // Agrees with isEqual: the hash of that path. Two locations of one identity have one current
    // path, since the path is read from the folder itself.
    size_t hash() const;
    QString description() const;

    // The keyed archive: "bookmarkData" (the bookmark of the folder) when one can be made, else
    // "lastSeenFilePathURL" (a file URL).
    QVariantMap archive() const;
    // The location an archive describes. With bookmark data, the folder it names (found by its
    // identity, else at the path recorded in it, which may then be a missing location); without,
    // the last-seen path. No object when neither gives a URL.
    static std::shared_ptr<VLFileLocation> fromArchive(const QVariantMap &archive);

    // Bookmark data of the folder as it is found now: its identity and current path. Nothing when
    // it cannot be found.
    std::optional<QByteArray> bookmarkData() const;
    // The folder that bookmark data names, found by its identity (at the recorded path, else among
    // the entries of the recorded path's parent folder). isStale tells whether it was found
    // elsewhere than the recorded path. An empty URL and the error when it cannot be found.
    static QUrl URLByResolvingBookmarkData(const QByteArray &bookmarkData, bool *isStale = nullptr,
                                           Error *error = nullptr);
    // The path recorded in bookmark data, without looking for the folder; empty when there is none.
    static QUrl pathURLRecordedInBookmarkData(const QByteArray &bookmarkData);

    // The path at which the object with the identity is found, looked for at the path and then
    // among the entries of the path's parent folder; null when it is found at neither.
    static QString resolve(const VLFileIdentity &identity, const QString &lastSeenPath);
    // The identity of what is at the path (following links); nothing when nothing is there.
    static std::optional<VLFileIdentity> identityAtPath(const QString &path);

private:
    // Where the folder is now, read from the descriptor; null when the descriptor no longer names
    // the folder of the identity (deleted, or never opened).
    QString pathFromDescriptor(const VLFileIdentity &identity) const;
    // The path equality and hash go by: fileReferencePath(), else the last-seen path.
    QString currentOrLastSeenPath() const;

    mutable std::mutex mutex;
    std::optional<VLFileIdentity> reference;  // guarded by mutex
    QUrl lastSeen;                            // guarded by mutex
    int descriptor = -1;                      // set at construction, closed at destruction

    rx::Subject<QUrl> lastSeenChanges;
    rx::Subject<bool> missingChanges;
};

using VLFileLocationPtr = std::shared_ptr<VLFileLocation>;

// Equality of possibly absent locations: two absent ones are equal.
bool vl_fileLocationsEqual(const VLFileLocationPtr &a, const VLFileLocationPtr &b);

Q_DECLARE_METATYPE(VLFileLocationPtr)
