/*
 * Turns one libgit2 status entry or one merge conflict into a value that no longer depends on the
 * diff, then compares, hashes and prints it. Both factories fill a default-made item and return
 * nothing when no path results, so an item they return has a non-null path. Paths stay in git's
 * bytes: text is made from them only for showing, while the file path and URL are built on the
 * bytes. The repository is shared, and its folder is looked up at each call, not stored.
 */
#include "VLGitStatusItem.h"

#include "Log.h"
#include "VLRepository.h"
#include "VLRepositoryPaths.h"

#include <QFile>
#include <QHashFunctions>

QString VLGitFileStatusWord(VLGitFileStatus status)
{
    switch (status) {
    case VLGitFileStatus::Unchanged:
        return QStringLiteral("Unchanged");
    case VLGitFileStatus::Changed:
        return QStringLiteral("Changed");
    case VLGitFileStatus::New:
        return QStringLiteral("New");
    case VLGitFileStatus::Deleted:
        return QStringLiteral("Deleted");
    case VLGitFileStatus::Renamed:
        return QStringLiteral("Renamed");
    case VLGitFileStatus::Conflicted:
        return QStringLiteral("Conflicted");
    }
    // Reached only by a value outside the enum. Without a default label, the compiler can warn
    // when a new status has no word here.
    return QString();
}

VLGitFileStatus VLGitFileStatusFromDeltaStatus(std::optional<git_delta_t> status)
{
    if (!status)
        return VLGitFileStatus::Unchanged;
    switch (*status) {
    case GIT_DELTA_UNMODIFIED:
        return VLGitFileStatus::Unchanged;
    case GIT_DELTA_ADDED:
        return VLGitFileStatus::New;
    case GIT_DELTA_DELETED:
        return VLGitFileStatus::Deleted;
    case GIT_DELTA_MODIFIED:
        return VLGitFileStatus::Changed;
    case GIT_DELTA_RENAMED:
        return VLGitFileStatus::Renamed;
    // No status stands for a copy, so it counts as a change and its source path is not kept.
    case GIT_DELTA_COPIED:
        return VLGitFileStatus::Changed;
    case GIT_DELTA_IGNORED:
        return VLGitFileStatus::Changed;
    case GIT_DELTA_UNTRACKED:
        return VLGitFileStatus::New;
    default:
        return VLGitFileStatus::Changed;  // type changes and whatever libgit2 adds later
    }
}

namespace {

std::optional<git_delta_t> statusOf(const git_diff_delta *delta)
{
    return delta ? std::optional<git_delta_t>(delta->status) : std::nullopt;
}

// Copies the text, so the item may outlive the delta. A null pointer gives a null array, which the
// factories test for.
QByteArray pathBytes(const char *path)
{
    return path ? QByteArray(path) : QByteArray();
}

}  // namespace

std::optional<VLGitStatusItem> VLGitStatusItem::withDeltas(const std::shared_ptr<VLRepository> &repository,
                                                           const git_diff_delta *headToIndex,
                                                           const git_diff_delta *indexToWorkDir)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(headToIndex != nullptr || indexToWorkDir != nullptr);
    VLGitStatusItem item;
    item.owner = repository;
    item.staged = headToIndex && headToIndex->status != GIT_DELTA_UNMODIFIED;
    item.statusInIndex = VLGitFileStatusFromDeltaStatus(statusOf(headToIndex));
    item.statusInWorkingDirectory = VLGitFileStatusFromDeltaStatus(statusOf(indexToWorkDir));
    // The work tree's name wins, as the later one. With a renamed to b in the index and b to c in
    // the work tree, path is c and oldPath is a; b is not kept.
    item.path = indexToWorkDir ? pathBytes(indexToWorkDir->new_file.path) : pathBytes(headToIndex->new_file.path);
    if (item.statusInIndex == VLGitFileStatus::Renamed)
        item.oldPath = pathBytes(headToIndex->old_file.path);
    else if (item.statusInWorkingDirectory == VLGitFileStatus::Renamed)
        item.oldPath = pathBytes(indexToWorkDir->old_file.path);
    if (item.path.isNull())
        return std::nullopt;
    return item;
}

std::optional<VLGitStatusItem> VLGitStatusItem::withConflict(const VLGitConflict &conflict,
                                                             const std::shared_ptr<VLRepository> &repository)
{
    VL_ASSERT(repository != nullptr);
    VLGitStatusItem item;
    item.owner = repository;
    item.statusInIndex = VLGitFileStatus::Conflicted;
    item.statusInWorkingDirectory = VLGitFileStatus::Conflicted;
    // The first side present decides alone: if its path is null, the other sides are not tried.
    if (conflict.ours())
        item.path = conflict.ours()->path;
    else if (conflict.theirs())
        item.path = conflict.theirs()->path;
    else if (conflict.commonAncestor())
        item.path = conflict.commonAncestor()->path;  // deleted on both sides
    if (item.path.isNull())
        return std::nullopt;
    return item;
}

QString VLGitStatusItem::localPath() const
{
    return vl_displayPath(path);
}

QString VLGitStatusItem::oldLocalPath() const
{
    return vl_displayPath(oldPath);
}

QByteArray VLGitStatusItem::filePath() const
{
    const VLFileLocationPtr location = owner->fileLocation();
    const QString folder = location ? location->fileReferencePath() : QString();
    if (folder.isEmpty())
        return QByteArray();
    // Only the folder is encoded from text; git's bytes are appended unconverted, so names that
    // are not UTF-8 still reach their file.
    return vl_pathByAppendingPath(QFile::encodeName(folder), path);
}

QUrl VLGitStatusItem::fileURL() const
{
    const QByteArray file = filePath();
    return file.isEmpty() ? QUrl() : vl_fileURLWithPath(file);
}

bool VLGitStatusItem::operator==(const VLGitStatusItem &other) const
{
    if (this == &other)
        return true;
    // Two null paths are equal; a null path and an empty one are not.
    auto samePath = [](const QByteArray &a, const QByteArray &b) { return a.isNull() == b.isNull() && a == b; };
    return statusInWorkingDirectory == other.statusInWorkingDirectory && statusInIndex == other.statusInIndex
        && samePath(path, other.path) && samePath(oldPath, other.oldPath);
}

size_t VLGitStatusItem::hash() const
{
    // Equal items hash alike, since equality compares these fields too. Leaving out oldPath and
    // adding the statuses only causes collisions: Changed with New (1 + 2) matches Deleted with
    // Unchanged (3 + 0).
    return qHash(path) ^ size_t(std::uint64_t(statusInIndex) + std::uint64_t(statusInWorkingDirectory));
}

QString VLGitStatusItem::description() const
{
    auto shown = [](const QByteArray &bytes) {
        return bytes.isNull() ? QStringLiteral("(null)") : vl_displayPath(bytes);
    };
    // The four texts go into one arg call, which replaces them in a single pass: a path containing
    // "%3" is printed as it is, where chained calls would substitute into it.
    return QStringLiteral(
               "<VLGitStatusItem: 0x%1> localPath: %2, oldLocalPath: %3, indexStatus: %4, workingDirectoryStatus: %5")
        .arg(quintptr(this), 0, 16)
        .arg(shown(path), shown(oldPath), VLGitFileStatusWord(statusInIndex),
             VLGitFileStatusWord(statusInWorkingDirectory));
}
