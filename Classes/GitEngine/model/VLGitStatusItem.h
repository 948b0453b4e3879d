#pragma once

#include "VLGitConflict.h"

#include <git2/diff.h>

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class VLRepository;

// The status of one file on one side: in the index (against HEAD) or in the work tree (against
// the index).
enum class VLGitFileStatus : std::uint64_t {
    Unchanged = 0,
    Changed = 1,
    New = 2,  // added to the index, or untracked in the work tree
    Deleted = 3,
    Renamed = 4,
    Conflicted = 5,  // conflict items only
};

// The word the item descriptions print for a status ("Unchanged", "Changed", …).
QString VLGitFileStatusWord(VLGitFileStatus status);
// The file status of a libgit2 delta status; Unchanged for no delta.
VLGitFileStatus VLGitFileStatusFromDeltaStatus(std::optional<git_delta_t> status);

// One entry of a working directory's uncommitted changes: a path that differs between HEAD, the
// index and the work tree, with its status on each side, or a path with a merge conflict. The
// changes list shows these items and commits, discards or ignores them.
//
// An item is a plain immutable value, so it can be handed from the connection's scheduler to the
// main thread. Two items are equal when their statuses and paths are; whether the item is staged
// and which repository it belongs to take no part.
class VLGitStatusItem {
public:
    // The item of one status entry: its HEAD-to-index and its index-to-work-tree delta, at least one
    // of them given. Nothing when the entry yields no path.
    static std::optional<VLGitStatusItem> withDeltas(const std::shared_ptr<VLRepository> &repository,
                                                     const git_diff_delta *headToIndex,
                                                     const git_diff_delta *indexToWorkDir);
    // The item of a conflicted path: both statuses Conflicted, not staged, its path ours' (else
    // theirs', else the ancestor's: a path both sides deleted). Nothing when that path is missing.
    static std::optional<VLGitStatusItem> withConflict(const VLGitConflict &conflict,
                                                       const std::shared_ptr<VLRepository> &repository);

    bool isStaged() const { return staged; }
    VLGitFileStatus indexStatus() const { return statusInIndex; }
    VLGitFileStatus workingDirectoryStatus() const { return statusInWorkingDirectory; }
    // The repository-relative path of the file (the new path of a rename), as the bytes git has
    // for it. Everything that names the file to git or the file system uses these bytes.
    QByteArray localPathBytes() const { return path; }
    // The path before a rename; null otherwise.
    QByteArray oldLocalPathBytes() const { return oldPath; }
    // The same paths as text, for showing only: bytes that are no UTF-8 show as replacement
    // characters, so two different files may show alike (VLRepositoryPaths.h).
    QString localPath() const;
    QString oldLocalPath() const;
    const std::shared_ptr<VLRepository> &repository() const { return owner; }
    // The file's path in the repository's folder as it is found now, and its file URL (which keeps
    // the path's bytes); empty when the folder is not found.
    QByteArray filePath() const;
    QUrl fileURL() const;

    bool operator==(const VLGitStatusItem &other) const;
    bool operator!=(const VLGitStatusItem &other) const { return !(*this == other); }
    size_t hash() const;
    // "<VLGitStatusItem: 0x…> localPath: …, oldLocalPath: …, indexStatus: …, workingDirectoryStatus: …"
    QString description() const;

private:
    VLGitStatusItem() = default;

    bool staged = false;
    VLGitFileStatus statusInIndex = VLGitFileStatus::Unchanged;
    VLGitFileStatus statusInWorkingDirectory = VLGitFileStatus::Unchanged;
    QByteArray path;
    QByteArray oldPath;
    std::shared_ptr<VLRepository> owner;
};

inline size_t qHash(const VLGitStatusItem &item, size_t seed = 0)
{
    return item.hash() ^ seed;
}

Q_DECLARE_METATYPE(VLGitStatusItem)
