#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

// The text a repository keeps in git in place of a Git LFS file: which object (its SHA-256) and how
// many bytes it has. Read from the pointer's bytes by the rules git-lfs writes them by, so that the
// engine can say what a pointer stands for without running git-lfs.
class VLGitLFSPointer {
public:
    // git-lfs never takes a blob larger than this for a pointer.
    static constexpr qsizetype maximumSize = 1024;

    // The pointer the bytes hold; nothing for anything else. A pointer is a "version" line naming
    // the Git LFS pointer format, then "key value" lines, among them "oid sha256:<64 hex digits>"
    // and "size <decimal>"; other keys (extensions) may come along. Lines may end in CR LF, and the
    // last line end may be missing. Truncated or reordered text is not a pointer.
    static std::optional<VLGitLFSPointer> fromData(const QByteArray &data);

    // The object's SHA-256 in lower-case hexadecimal.
    QString oid() const { return objectID; }
    qint64 size() const { return objectSize; }
    // Where the object lies inside a Git LFS storage folder: "objects/aa/bb/<oid>".
    QString objectPathInStorage() const;

    bool operator==(const VLGitLFSPointer &other) const = default;

private:
    VLGitLFSPointer(QString oid, qint64 size) : objectID(std::move(oid)), objectSize(size) {}

    QString objectID;
    qint64 objectSize = 0;
};

Q_DECLARE_METATYPE(VLGitLFSPointer)
