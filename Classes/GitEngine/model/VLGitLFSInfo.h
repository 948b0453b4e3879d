#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What a Git LFS pointer stands for, for the diff display: the object's size, whether the object is
// in the repository's local Git LFS store and where, and the pointer's own bytes. An immutable
// value; equal when every stored field is equal.
class VLGitLFSInfo {
public:
    // The pointer data is required.
    VLGitLFSInfo(const QByteArray &pointerData, qint64 size, bool local, const QUrl &fileURL);

    qint64 size() const { return objectSize; }
    bool isLocal() const { return local; }
    // Where the local object is; empty when it is not local.
    QUrl fileURL() const { return url; }
    QByteArray pointerData() const { return pointer; }
    // The object is there to show: local, and not empty.
    bool isValid() const { return local && objectSize > 0; }

    bool operator==(const VLGitLFSInfo &other) const = default;

    // The stored fields under "size", "local", "fileURL" and "pointerData".
    QVariantMap archive() const;
    // Nothing for a map without pointer data.
    static std::optional<VLGitLFSInfo> unarchive(const QVariantMap &archive);

private:
    QByteArray pointer;
    qint64 objectSize;
    bool local;
    QUrl url;
};

size_t qHash(const VLGitLFSInfo &info, size_t seed = 0);

Q_DECLARE_METATYPE(VLGitLFSInfo)
