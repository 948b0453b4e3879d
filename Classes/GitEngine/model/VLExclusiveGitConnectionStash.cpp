// Stash, reset, discard and undo: the operations that move uncommitted changes out of the way or
// throw them away. A discarded file always leaves a copy in the Trash first.

#include "VLExclusiveGitConnection.h"

#include "Extensions/VLStringExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLGitLFSFilter.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLRepositoryPaths.h"
#include "VLTrash.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// git's empty tree: resetting a path to it takes the path out of the index.
const QString emptyTreeSHA = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

// Submodule status bits that mean the submodule holds work of its own: its index differs from its
// HEAD, its work tree has modified files, or it has untracked files.
constexpr unsigned int submoduleChangesInside =
    GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED | GIT_SUBMODULE_STATUS_WD_UNTRACKED;

// The signal's outcome without its values, as a signal of another type.
template <class T, class U>
rx::Signal<T> withoutValues(const rx::Signal<U> &signal)
{
    return signal.flattenMap([](const U &) { return rx::Signal<T>::empty(); });
}

// Paths given to git are file names, never patterns: a file named "*" or ":(glob)x" must not
// stand for others. The option goes before the command, so it holds for any command.
QStringList literalPaths(const QStringList &arguments)
{
    return QStringList{QStringLiteral("--literal-pathspecs")} + arguments;
}

// "git checkout HEAD -- <path>": the path's index entry and file return to HEAD's version. The
// path goes to git as the bytes git gave for it.
QList<QByteArray> checkoutFromHEADArguments(const QByteArray &path)
{
    return VLGitConnection::argumentBytes(
               literalPaths({QStringLiteral("checkout"), QStringLiteral("HEAD"), QStringLiteral("--")}))
        << path;
}

// Whether the repository state is an operation in progress that ends when its last change is
// discarded. A bisect is never ended this way.
bool isCleanedUpWhenNothingIsLeft(int state)
{
    switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
        return true;
    default:
        return false;
    }
}

// Whether nothing is at the path (a file deleted from the work tree, or a folder of it).
bool isMissing(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The repository's folder as it is found now, as the file system's bytes; empty when it is not
// found.
QByteArray workTreeFolder(const VLGitStatusItem &file)
{
    const VLFileLocationPtr location = file.repository()->fileLocation();
    const QString folder = location ? location->fileReferencePath() : QString();
    return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder);
}

// The work-tree paths that discarding the item overwrites or deletes: its own path and, for a
// rename, the path it was renamed from, which the discard checks out again. A rename found among
// rewritten files pairs two files that both hold work (a rewritten file and a copy of its old
// text), so each of them gets its copy in the Trash.
QList<QByteArray> pathsTouchedByDiscard(const VLGitStatusItem &file)
{
    const VLGitFileStatus index = file.indexStatus();
    const VLGitFileStatus workTree = file.workingDirectoryStatus();
    const bool isNew = index == VLGitFileStatus::New || workTree == VLGitFileStatus::New;
    if (isNew && workTree == VLGitFileStatus::Deleted)
        return {};
    QList<QByteArray> paths{file.localPathBytes()};
    if (!isNew && (index == VLGitFileStatus::Renamed || workTree == VLGitFileStatus::Renamed)
        && !file.oldLocalPathBytes().isEmpty() && file.oldLocalPathBytes() != file.localPathBytes())
        paths.append(file.oldLocalPathBytes());
    return paths;
}

Error missingFolderError()
{
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository,
        {{ErrorLocalizedDescriptionKey, vl::localized("Missing repository")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("Could not load repository data because the repository has moved on disk.")}});
}

}  // namespace

// ---- Stash

rx::Signal<VLGitCommitHandle> VLExclusiveGitConnection::pushStashWithMessage(const QString &message)
{
    VL_ASSERT(!message.isNull());
    auto self = sharedExclusive();
    // Everything, untracked files included, goes into the index first, so that the stash commit
    // holds it.
    auto stash =
        runShellWithArguments({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral(".")})
            .ignoreValues()
            .then([self, message] {
                return self->runShellWithArguments({QStringLiteral("stash"), QStringLiteral("create"), message});
            })
            .flattenMap([self, message](const QByteArray &output) {
                // git ends the SHA with a line end; "stash store" refuses it with one, which would
                // leave every change staged and none stashed.
                const QString SHA = stringFromData(output).trimmed();
                if (SHA.isEmpty())
                    return rx::Signal<VLGitCommitHandle>::empty();
                return self
                    ->runShellWithArguments({QStringLiteral("stash"), QStringLiteral("store"), QStringLiteral("-m"),
                                             message, QStringLiteral("--quiet"), SHA})
                    .ignoreValues()
                    .then([self] { return self->HEADCommit(); })
                    .flattenMap(
                        [self](const VLGitCommitHandle &head) { return self->resetToCommit(head, GIT_RESET_HARD); })
                    .then([self, SHA] { return self->commitFromSHA(SHA); });
            })
            .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(stash, "pushStashWithMessage", self);
}

rx::Signal<VLGitRepositoryHandle> VLExclusiveGitConnection::popStash(const QString &stash)
{
    VL_ASSERT(!stash.isNull());
    auto self = sharedExclusive();
    auto pop =
        runShellWithArguments({QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("--"), stash})
            .ignoreValues()
            .then([self] { return self->HEADCommit(); })
            // What the pop staged (files that were untracked when stashed) becomes unstaged.
            .flattenMap([self](const VLGitCommitHandle &head) { return self->resetToCommit(head, GIT_RESET_MIXED); })
            .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(pop, "popStash", self);
}

// ---- Reset

rx::Signal<VLGitRepositoryHandle> VLExclusiveGitConnection::resetToCommit(const VLGitCommitHandle &commit,
                                                                          git_reset_t resetType)
{
    VL_ASSERT(commit != nullptr);
    auto self = sharedExclusive();
    auto reset = withRepository<VLGitRepositoryHandle>([commit, resetType](const VLGitRepositoryHandle &repository) {
                     // A hard reset rewrites work-tree files: a Git LFS file must not be left empty
                     // when git-lfs fails.
                     const int code = VLGitLFSFilter::runCheckoutProtectingGitLFSFiles(
                         repository.get(), nullptr, [&](const git_checkout_options *options) {
                             return git_reset(repository.get(), reinterpret_cast<const git_object *>(commit.get()),
                                              resetType, options);
                         });
                     if (code < 0)
                         return rx::Signal<VLGitRepositoryHandle>::error(vl_gitIndexError(code, repository.get()));
                     return rx::Signal<VLGitRepositoryHandle>::just(repository);
                 }).doCompleted([self] {
        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
        self->sendUpdate(VLGitConnectionUpdate::HEAD);
    });
    return vl_benchmarkWithSelector(reset, "resetToCommit", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::resetPathspecs(const QStringList &pathspecs,
                                                              const VLGitCommitHandle &commit)
{
    return resetPathspecs(argumentBytes(pathspecs), commit);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::resetPathspecs(const QList<QByteArray> &pathspecs,
                                                              const VLGitCommitHandle &commit)
{
    auto self = sharedExclusive();
    const QString target = commit ? VLGitOID(*git_commit_id(commit.get())).SHA() : emptyTreeSHA;
    // Without paths "git reset <commit> --" would move the branch itself.
    auto reset = pathspecs.isEmpty()
        ? rx::Signal<rx::Unit>::empty()
        : runShellWithArguments(argumentBytes(literalPaths({QStringLiteral("reset"), target, QStringLiteral("--")}))
                                + pathspecs)
              .ignoreValues()
              .asUnit();
    reset = reset.doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(reset, "resetPathspecs", self);
}

// ---- Discard

rx::Signal<QUrl> VLExclusiveGitConnection::discardChangesToFileOrDeleteIfNew(const VLGitStatusItem &file)
{
    VL_ASSERT(!file.localPathBytes().isEmpty());
    auto self = sharedExclusive();
    const rx::SchedulerPtr scheduler = this->scheduler();

    auto discardSubmodule = [self](const VLGitSubmoduleHandle &submodule) {
        return self->statusOfSubmodule(submodule, GIT_SUBMODULE_IGNORE_NONE)
            .flattenMap([self, submodule](unsigned int status) {
                if (status & submoduleChangesInside) {
                    const QString name = QString::fromUtf8(git_submodule_name(submodule.get()));
                    return rx::Signal<QUrl>::error(qrv_errorWithDomain(
                        VLRepositoryErrorDomain, VLRepositoryErrorSubmoduleHasChanges,
                        {{ErrorLocalizedDescriptionKey, vl::localized("Submodule has changes")},
                         {ErrorLocalizedRecoverySuggestionKey,
                          vl::localized("To reset \"%1\", first discard or commit all of the changes inside.")
                              .arg(name)},
                         {VLRepositorySubmoduleNameErrorKey, name}}));
                }
                return withoutValues<QUrl>(self->updateSubmodulesWithUpdater({submodule}));
            });
    };

    // A copy of every file the discard will overwrite or delete goes to the Trash before anything
    // is changed; a file already gone from the work tree has nothing to keep.
    auto backup = rx::Signal<QUrl>::defer([file] {
                      const QByteArray folder = workTreeFolder(file);
                      if (folder.isEmpty())
                          return rx::Signal<QUrl>::error(missingFolderError());
                      std::vector<QUrl> copies;
                      for (const QByteArray &relativePath : pathsTouchedByDiscard(file)) {
                          const QByteArray path = vl_pathByAppendingPath(folder, relativePath);
                          if (isMissing(path))
                              continue;
                          // Any failure from here on, the Trash's own included, keeps the files as
                          // they are (copies made so far stay in the Trash).
                          Error error;
                          const auto copy = VLTrash::trashCopyOfItem(path, path, &error);
                          if (!copy)
                              return rx::Signal<QUrl>::error(error);
                          copies.push_back(vl_fileURLWithPath(*copy));
                      }
                      return rx::Signal<QUrl>::fromValues(copies);
                  }).subscribeOn(scheduler);

    auto deleteFile = [file, scheduler] {
        return rx::Signal<QUrl>::defer([file] {
                   const QByteArray folder = workTreeFolder(file);
                   if (folder.isEmpty())
                       return rx::Signal<QUrl>::error(missingFolderError());
                   const QByteArray path = vl_pathByAppendingPath(folder, file.localPathBytes());
                   // The link itself, never what it points to; a file that is already gone is
                   // what this step wants.
                   if (::unlink(path.constData()) != 0 && errno != ENOENT)
                       return rx::Signal<QUrl>::error(
                           Error::fromErrno(errno, {{ErrorFilePathKey, vl_displayPath(path)}}));
                   return rx::Signal<QUrl>::empty();
               })
            .subscribeOn(scheduler);
    };
    auto checkoutFromHEAD = [self](const QByteArray &path) {
        return withoutValues<QUrl>(self->runShellWithArguments(checkoutFromHEADArguments(path)));
    };

    auto discard = rx::Signal<QUrl>::defer([file, deleteFile, checkoutFromHEAD] {
        const VLGitFileStatus index = file.indexStatus();
        const VLGitFileStatus workTree = file.workingDirectoryStatus();
        if (index == VLGitFileStatus::New || workTree == VLGitFileStatus::New) {
            if (workTree == VLGitFileStatus::Deleted)
                return rx::Signal<QUrl>::empty();
            auto removed = deleteFile();
            if (index == VLGitFileStatus::Deleted)
                removed = removed.concat(checkoutFromHEAD(file.localPathBytes()));
            return removed;
        }
        if (index == VLGitFileStatus::Renamed || workTree == VLGitFileStatus::Renamed)
            return deleteFile().concat(checkoutFromHEAD(file.oldLocalPathBytes()));
        return checkoutFromHEAD(file.localPathBytes());
    });

    const QByteArray path = file.localPathBytes();
    auto operation = submodulesByPath().flattenMap(
        [path, discardSubmodule, backup, discard](const QMap<QString, VLGitSubmoduleHandle> &submodules) {
            // The map is keyed by text; the submodule's own path must be the item's bytes.
            const VLGitSubmoduleHandle submodule = submodules.value(vl_displayPath(path));
            if (submodule && QByteArray(git_submodule_path(submodule.get())) == path)
                return discardSubmodule(submodule);
            return backup.concat(discard);
        });
    return vl_benchmarkWithSelector(operation, "discardChangesToFileOrDeleteIfNew", self);
}

rx::Signal<QUrl> VLExclusiveGitConnection::discardChangesForFiles(const std::vector<VLGitStatusItem> &files)
{
    auto self = sharedExclusive();

    // The index is read again first: a backup commit made just before on this connection left the
    // in-memory index holding the backup's tree.
    auto unstage = indexHandle().flattenMap([files](const VLGitIndexHandle &index) {
        auto removeFromIndex = [&index](const QByteArray &path) {
            return git_index_remove_bypath(index.get(), path.constData());
        };
        int code = git_index_read(index.get(), 1);
        for (auto file = files.begin(); code >= 0 && file != files.end(); ++file) {
            if (!file->isStaged())
                continue;
            if (file->indexStatus() == VLGitFileStatus::Renamed) {
                code = removeFromIndex(file->oldLocalPathBytes());
                if (code >= 0)
                    code = removeFromIndex(file->localPathBytes());
            } else {
                code = removeFromIndex(file->workingDirectoryStatus() == VLGitFileStatus::Renamed
                                           ? file->oldLocalPathBytes()
                                           : file->localPathBytes());
            }
        }
        if (code >= 0)
            code = git_index_write(index.get());
        if (code < 0)
            return rx::Signal<QUrl>::error(vl_gitIndexError(code, index.get()));
        return rx::Signal<QUrl>::empty();
    });

    auto discardEach = rx::Signal<QUrl>::defer([self, files] {
        std::vector<rx::Signal<QUrl>> discards;
        discards.reserve(files.size());
        for (const VLGitStatusItem &file : files)
            discards.push_back(self->discardChangesToFileOrDeleteIfNew(file));
        return rx::concat(std::move(discards));
    });

    // An interrupted merge, revert, cherry-pick or rebase ends once its last change is discarded.
    auto cleanUp = currentStatus().flattenMap([self](const std::vector<VLGitStatusItem> &status) {
        if (!status.empty())
            return rx::Signal<rx::Unit>::empty();
        return self->withRepository<rx::Unit>([](const VLGitRepositoryHandle &repository) {
            const int state = git_repository_state(repository.get());
            if (state < 0)
                return rx::Signal<rx::Unit>::error(vl_gitError(state));
            if (isCleanedUpWhenNothingIsLeft(state)) {
                const int code = git_repository_state_cleanup(repository.get());
                if (code < 0)
                    return rx::Signal<rx::Unit>::error(vl_gitError(code));
            }
            return rx::Signal<rx::Unit>::empty();
        });
    });

    auto operation = unstage.concat(discardEach)
                         .collect()
                         .flattenMap([cleanUp](const std::vector<QUrl> &copies) {
                             return withoutValues<QUrl>(cleanUp).concat(rx::Signal<QUrl>::fromValues(copies));
                         })
                         .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(operation, "discardChangesForFiles", self);
}

// ---- Undo

rx::Signal<rx::Unit> VLExclusiveGitConnection::undoMostRecentCommit()
{
    auto self = sharedExclusive();
    auto undo = HEADCommit().flattenMap([self](const VLGitCommitHandle &head) {
        if (git_commit_parentcount(head.get()) > 0) {
            return self
                ->withRepository<VLGitCommitHandle>([head](const VLGitRepositoryHandle &repository) {
                    git_commit *parent = nullptr;
                    const int code = git_commit_parent(&parent, head.get(), 0);
                    if (code < 0)
                        return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
                    return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(parent, repository));
                })
                .flattenMap(
                    [self](const VLGitCommitHandle &parent) { return self->resetToCommit(parent, GIT_RESET_MIXED); })
                .ignoreValues()
                .then([] { return rx::Signal<rx::Unit>::empty(); });
        }

        // The first commit of the branch: the branch goes, HEAD still names it (unborn), and every
        // file stays in the work tree, untracked.
        return self->currentBranch()
            .flattenMap([self](const std::optional<VLGitBranch> &branch) {
                if (!branch) {
                    return rx::Signal<rx::Unit>::error(qrv_errorWithDomain(
                        VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                        {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Undo Commit")},
                         {ErrorLocalizedRecoverySuggestionKey,
                          vl::localized("The first commit cannot be undone while no branch is checked out.")}}));
                }
                const QString referenceName = branch->referenceName();
                return self->withRepository<rx::Unit>([referenceName](const VLGitRepositoryHandle &repository) {
                    git_reference *reference = nullptr;
                    int code = git_reference_lookup(&reference, repository.get(), referenceName.toUtf8().constData());
                    if (code < 0)
                        return rx::Signal<rx::Unit>::error(vl_gitError(code));
                    VLGitOwned<git_reference> owned(reference);
                    code = git_reference_delete(reference);
                    if (code < 0)
                        return rx::Signal<rx::Unit>::error(vl_gitError(code));
                    return rx::Signal<rx::Unit>::empty();
                });
            })
            .then([self] { return self->indexHandle(); })
            .flattenMap([](const VLGitIndexHandle &index) {
                int code = git_index_clear(index.get());
                if (code >= 0)
                    code = git_index_write(index.get());
                if (code < 0)
                    return rx::Signal<rx::Unit>::error(vl_gitIndexError(code, index.get()));
                return rx::Signal<rx::Unit>::empty();
            })
            .doCompleted([self] {
                self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                self->sendUpdate(VLGitConnectionUpdate::HEAD);
            });
    });
    return vl_benchmarkWithSelector(undo, "undoMostRecentCommit", self);
}
