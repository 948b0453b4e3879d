// Checkout, branch deletion and the automatic stash: uncommitted changes follow the branch they
// were made on. Leaving a branch stashes them and records the stash for that branch; checking the
// branch out again brings them back.

#include "VLExclusiveGitConnection.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "UserDefaults.h"
#include "VLGitError.h"
#include "VLGitProgressTracker.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLRepositoryPaths.h"
#include "VLTask.h"
#include "VLTrash.h"

#include <sys/stat.h>

namespace {

const QString useMagicStashingKey = QStringLiteral("VantrelAppDelegateUseMagicStashingKey");

template <class T, class U>
rx::Signal<T> withoutValues(const rx::Signal<U> &signal)
{
    return signal.flattenMap([](const U &) { return rx::Signal<T>::empty(); });
}

// A name that git would read as an option never reaches its command line.
Error invalidNameError(const QString &name)
{
    return VLGitBranch::invalidNameError(name);
}

bool isValidRemoteName(const QString &name)
{
    return VLGitRemote::isValidName(name);
}

// A git run in the connection's repository together with the Git LFS progress of the files it
// smudges: the records while the run lasts, then the run's completion or its translated error.
rx::Signal<VLGitLFSProgress> runWithGitLFSProgress(const std::shared_ptr<VLExclusiveGitConnection> &connection,
                                                   const QStringList &arguments)
{
    return rx::Signal<VLGitLFSProgress>::create(
        [connection, arguments](const rx::SubscriberPtr<VLGitLFSProgress> &down) {
            const auto task = VLGitConnection::shellTaskWithArguments(arguments);
            const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task);
            const auto run =
                VLGitConnection::launchTask(task, connection->repository(), connection->scheduler(), connection);
            // Progress is only shown: a progress file that fails does not fail the checkout.
            progress.subscribeFor(
                down, [down](const VLGitLFSProgress &record) { down->sendNext(record); }, [](const Error &) {}, [] {});
            run.subscribeFor(down, [](const QByteArray &) {});
            return rx::Disposable();
        });
}

// The local branch name under which a remote branch is checked out: the fork parent's branches
// keep their remote's name in front, so they never take the place of the fork's own.
QString localBranchName(const VLRepository &repository, const QString &shortName, const QString &remoteName)
{
    const APIRepositoryPtr parent = repository.parentVantrelRepository();
    if (parent && !remoteName.isEmpty()) {
        const QString upstreamRemote = vl_upstreamRemoteName(*parent);
        if (!upstreamRemote.isEmpty() && upstreamRemote == remoteName)
            return remoteName + u'/' + shortName;
    }
    return shortName;
}

bool isMagicStashingOn()
{
    const QVariant value = UserDefaults::standardUserDefaults()->objectForKey(useMagicStashingKey);
    return !value.isValid() || value.toBool();
}

// The error for the first of the names a switch would use that git could take for something else
// (an option, a refspec, a revision expression); the null error when all are sound. Checked before
// anything is stashed: a switch that is refused leaves the work tree as it was.
Error invalidSwitchNamesError(const VLGitBranch &branch, const QString &localName)
{
    const QString shortName = branch.shortName();
    if (shortName.isEmpty() || shortName.startsWith(u'-') || !VLGitBranch::isValidName(shortName))
        return invalidNameError(shortName);
    if (!branch.remoteName().isEmpty() && !isValidRemoteName(branch.remoteName()))
        return invalidNameError(branch.remoteName() + u'/' + shortName);
    if (localName.startsWith(u'-') || !VLGitBranch::isValidName(localName))
        return invalidNameError(localName);
    return Error();
}

// The automatic stash made while leaving a branch, for putting it back when the switch fails.
struct MadeStash {
    QString branchName;  // the branch left, under whose name the stash is recorded
    QString SHA;
    QString previousSHA;  // the record it replaced; null when there was none
};

// ---- Ignored files a checkout would replace
//
// git takes ignored files for expendable: a checkout overwrites one that the other tree tracks and
// removes a folder of them where the other tree has a file, with no copy anywhere (a local.env or
// a build folder that a branch happens to track). Before a checkout, every such file goes to the
// Trash as a discard's files do.

// The tree the tree-ish names as git's checkout reads it: a local branch of that name first, then
// any revision. Null when it names nothing; git then fails or finds the branch on a remote itself.
VLGitOwned<git_tree> checkoutTargetTree(git_repository *repository, const QString &treeish)
{
    for (const QString &candidate : {QStringLiteral("refs/heads/") + treeish, treeish}) {
        git_object *object = nullptr;
        if (git_revparse_single(&object, repository, candidate.toUtf8().constData()) < 0) {
            git_error_clear();
            continue;
        }
        VLGitOwned<git_object> owned(object);
        git_object *tree = nullptr;
        if (git_object_peel(&tree, object, GIT_OBJECT_TREE) < 0) {
            git_error_clear();
            return nullptr;
        }
        return VLGitOwned<git_tree>(reinterpret_cast<git_tree *>(tree));
    }
    return nullptr;
}

// The tree's entry at the path, or null.
VLGitOwned<git_tree_entry> treeEntry(git_tree *tree, const QByteArray &path)
{
    git_tree_entry *entry = nullptr;
    if (git_tree_entry_bypath(&entry, tree, path.constData()) < 0) {
        git_error_clear();
        return nullptr;
    }
    return VLGitOwned<git_tree_entry>(entry);
}

// Whether a folder above the path is something else than a folder in the tree: the checkout then
// removes the path with its folder.
bool treeHasFileAbove(git_tree *tree, const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/'); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const VLGitOwned<git_tree_entry> entry = treeEntry(tree, path.left(slash));
        // Nothing at this folder: nothing deeper either.
        if (!entry)
            return false;
        if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE)
            return true;
    }
    return false;
}

// Whether the checkout of the tree would touch the ignored folder (a path without its "/"): the tree
// has something at it or a file above it.
bool checkoutReachesFolder(git_tree *tree, const QByteArray &folder)
{
    return treeEntry(tree, folder) != nullptr || treeHasFileAbove(tree, folder);
}

// Whether the checkout of the tree would overwrite or remove the ignored file in the work tree: the
// tree has another file, a folder or a submodule at its path, or a file above it. A file the tree
// holds byte for byte is left as it is.
bool checkoutReplacesFile(git_repository *repository, git_tree *tree, const QByteArray &workTree,
                          const QByteArray &path)
{
    if (const VLGitOwned<git_tree_entry> entry = treeEntry(tree, path)) {
        if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB)
            return true;
        struct stat info;
        const QByteArray fullPath = vl_pathByAppendingPath(workTree, path);
        if (::lstat(fullPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return true;
        git_oid content;
        if (git_repository_hashfile(&content, repository, fullPath.constData(), GIT_OBJECT_BLOB, path.constData())
            < 0) {
            git_error_clear();
            return true;
        }
        return !git_oid_equal(&content, git_tree_entry_id(entry.get()));
    }
    return treeHasFileAbove(tree, path);
}

// "git ls-files" of the ignored files: NUL-separated paths, folders of ignored files alone as
// "folder/" when asked, below the given folders when there are any.
QList<QByteArray> ignoredFilesArguments(bool foldersAlone, const QList<QByteArray> &folders)
{
    QStringList words{QStringLiteral("--literal-pathspecs"),
                      QStringLiteral("ls-files"),
                      QStringLiteral("-z"),
                      QStringLiteral("--others"),
                      QStringLiteral("--ignored"),
                      QStringLiteral("--exclude-standard")};
    if (foldersAlone)
        words << QStringLiteral("--directory");
    words << QStringLiteral("--");
    return VLGitConnection::argumentBytes(words) + folders;
}

QList<QByteArray> nulSeparated(const QByteArray &output)
{
    QList<QByteArray> paths = output.split('\0');
    paths.removeAll(QByteArray());
    return paths;
}

}  // namespace

rx::Signal<rx::Unit> VLExclusiveGitConnection::trashIgnoredFilesReplacedByCheckout(const QString &treeish)
{
    auto self = sharedExclusive();
    // The ignored files and folders at the top of the ignored parts of the work tree; then the
    // files inside those folders that the checkout reaches.
    auto candidates =
        runShellWithArguments(ignoredFilesArguments(true, {})).flattenMap([self, treeish](const QByteArray &output) {
            return self->withRepository<QList<QByteArray>>(
                [self, treeish, output](const VLGitRepositoryHandle &repository) {
                    const VLGitOwned<git_tree> tree = checkoutTargetTree(repository.get(), treeish);
                    if (!tree)
                        return rx::Signal<QList<QByteArray>>::empty();
                    QList<QByteArray> files;
                    QList<QByteArray> folders;
                    for (const QByteArray &path : nulSeparated(output)) {
                        if (!path.endsWith('/'))
                            files << path;
                        else if (checkoutReachesFolder(tree.get(), path.chopped(1)))
                            folders << path;
                    }
                    if (folders.isEmpty())
                        return rx::Signal<QList<QByteArray>>::just(files);
                    return self->runShellWithArguments(ignoredFilesArguments(false, folders))
                        .map([files](const QByteArray &inside) { return files + nulSeparated(inside); });
                });
        });
    auto trash = candidates.flattenMap([self, treeish](const QList<QByteArray> &files) {
        return self->withRepository<rx::Unit>([treeish, files](const VLGitRepositoryHandle &repository) {
            const VLGitOwned<git_tree> tree = checkoutTargetTree(repository.get(), treeish);
            const char *workdir = git_repository_workdir(repository.get());
            if (!tree || !workdir)
                return rx::Signal<rx::Unit>::empty();
            const QByteArray workTree(workdir);
            for (const QByteArray &path : files) {
                if (!checkoutReplacesFile(repository.get(), tree.get(), workTree, path))
                    continue;
                const QByteArray fullPath = vl_pathByAppendingPath(workTree, path);
                Error error;
                if (!VLTrash::trashCopyOfItem(fullPath, fullPath, &error))
                    return rx::Signal<rx::Unit>::error(error);
                VL_LOG(QStringLiteral("Put a copy of the ignored file %1 in the Trash before checking out %2")
                           .arg(vl_displayPath(path), treeish));
            }
            return rx::Signal<rx::Unit>::empty();
        });
    });
    return vl_benchmarkWithSelector(trash, "trashIgnoredFilesReplacedByCheckout", self);
}

// ---- Submodules

rx::Signal<rx::Unit>
VLExclusiveGitConnection::updateSubmodulesWithUpdater(const std::vector<VLGitSubmoduleHandle> &submodules)
{
    if (submoduleUpdater)
        return submoduleUpdater(sharedExclusive(), submodules);
    const auto update = submodules.empty() ? updateSubmodules() : updateSubmodules(submodules);
    return update.filter([](const std::shared_ptr<VLRepository> &) { return false; }).mapReplace(rx::Unit());
}

// ---- Deleting a local branch

rx::Signal<rx::Unit> VLExclusiveGitConnection::deleteBranch(const VLGitBranch &branch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = sharedExclusive();
    const QString referenceName = branch.referenceName();
    const QString name = branch.name();
    // The reference alone, as libgit2 deletes it: libgit2's branch deletion refuses the checked-out
    // branch, which the callers switch away from themselves.
    auto remove = withRepository<rx::Unit>([referenceName](const VLGitRepositoryHandle &repository) {
                      git_reference *reference = nullptr;
                      int code = git_reference_lookup(&reference, repository.get(), referenceName.toUtf8().constData());
                      if (code == 0) {
                          VLGitOwned<git_reference> owned(reference);
                          code = git_reference_delete(reference);
                      }
                      if (code == GIT_ENOTFOUND) {
                          git_error_clear();
                          code = 0;
                      }
                      if (code < 0)
                          return rx::Signal<rx::Unit>::error(vl_gitError(code));
                      return rx::Signal<rx::Unit>::empty();
                  }).then([self, name] {
                        return self->removeStoredStashSHAForBranchNamed(name);
                    }).doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::Branches); });
    return vl_benchmarkWithSelector(remove, "deleteBranch", self);
}

// ---- Checking out

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutTreeish(const QString &treeish)
{
    VL_ASSERT(!treeish.isNull());
    auto self = sharedExclusive();
    return rx::Signal<VLGitLFSProgress>::defer([self, treeish] {
               if (treeish.isEmpty() || treeish.startsWith(u'-'))
                   return rx::Signal<VLGitLFSProgress>::error(invalidNameError(treeish));
               // The "--" keeps git from taking the name for a file when no branch of that name
               // exists, and from checking out a file named like the branch over its changes.
               return self->trashIgnoredFilesReplacedByCheckout(treeish).then([self, treeish] {
                   return runWithGitLFSProgress(self, {QStringLiteral("checkout"), treeish, QStringLiteral("--")});
               });
           })
        .doFinished([self] {
            self->sendUpdate(VLGitConnectionUpdate::HEAD);
            self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
        });
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutTreeish(const QString &treeish, const QString &localName,
                                                                       const QString &remoteName)
{
    VL_ASSERT(!treeish.isNull());
    VL_ASSERT(!localName.isNull());
    if (remoteName.isEmpty())
        return checkoutTreeish(treeish);
    auto self = sharedExclusive();
    auto track = rx::Signal<QByteArray>::defer([self, treeish, localName, remoteName] {
        if (!VLGitBranch::isValidName(localName))
            return rx::Signal<QByteArray>::error(invalidNameError(localName));
        if (!isValidRemoteName(remoteName) || treeish.isEmpty())
            return rx::Signal<QByteArray>::error(invalidNameError(remoteName + u'/' + treeish));
        return self->runShellWithArguments({QStringLiteral("branch"), QStringLiteral("--track"), QStringLiteral("--"),
                                            localName, remoteName + u'/' + treeish});
    });
    auto tracked = track.ignoreValues().catchError([treeish, remoteName](const Error &error) {
        // The local branch exists already: it is used as it is, its upstream unchanged.
        if (error.domain() == VLRepositoryErrorDomain && error.code() == VLRepositoryErrorBranchAlreadyExists)
            return rx::Signal<QByteArray>::empty();
        VL_LOG(QStringLiteral("Error checking out %1 on %2: %3").arg(treeish, remoteName, qrv_description(error)));
        return rx::Signal<QByteArray>::error(error);
    });
    return tracked.then([self, localName] { return self->checkoutTreeish(localName); });
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranchNamed(const QString &branchName,
                                                                           const QString &remoteName,
                                                                           const QString &localName,
                                                                           bool updatingSubmodules)
{
    VL_ASSERT(!branchName.isNull());
    VL_ASSERT(!localName.isNull());
    auto self = sharedExclusive();
    auto checkout = checkoutTreeish(branchName, localName, remoteName);
    if (updatingSubmodules) {
        checkout = checkout.concat(rx::Signal<VLGitLFSProgress>::defer([self] {
            return withoutValues<VLGitLFSProgress>(self->updateSubmodulesWithUpdater({}))
                .catchError([](const Error &error) {
                    VL_LOG(QStringLiteral("Error updating submodules when switching branches: %1")
                               .arg(qrv_description(error)));
                    return rx::Signal<VLGitLFSProgress>::empty();
                });
        }));
    }
    return vl_benchmarkWithSelector(checkout, "checkoutBranchNamed", self);
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranchNamed(const QString &branchName)
{
    VL_ASSERT(!branchName.isNull());
    return checkoutBranchNamed(branchName, QString(), branchName, true);
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::detachToCommit(const VLGitCommitHandle &commit)
{
    VL_ASSERT(commit != nullptr);
    return vl_benchmarkWithSelector(checkoutTreeish(VLGitOID(*git_commit_id(commit.get())).SHA()), "detachToCommit",
                                    sharedExclusive());
}

// ---- The automatic stash

rx::Signal<VLGitRepositoryHandle> VLExclusiveGitConnection::popStashWithSHA(const QString &SHA)
{
    auto self = sharedExclusive();
    return rx::Signal<QString>::defer([self, SHA] {
               // No SHA never matches an entry.
               if (SHA.trimmed().isEmpty()) {
                   return rx::Signal<QString>::error(qrv_errorWithDomain(
                       VLRepositoryErrorDomain, VLRepositoryErrorNoStashForSHA,
                       {{ErrorLocalizedDescriptionKey, vl::localized("No stash found for SHA %1").arg(SHA)}}));
               }
               return self->stashFromSHA(SHA);
           })
        .flattenMap([self](const QString &stash) { return self->popStash(stash); });
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::restoreStashedChanges()
{
    auto self = sharedExclusive();
    auto restore =
        currentBranch()
            .flattenMap([self](const std::optional<VLGitBranch> &branch) {
                // A detached HEAD has no changes recorded for it.
                if (!branch)
                    return rx::Signal<rx::Unit>::empty();
                const QString name = branch->name();
                return self->stashSHAForBranchNamed(name).flattenMap([self, name](const QString &SHA) {
                    // Nothing recorded for the branch: nothing to restore, and nothing
                    // went wrong.
                    if (SHA.trimmed().isEmpty())
                        return rx::Signal<rx::Unit>::empty();
                    return self->popStashWithSHA(SHA)
                        .flattenMap([self, name](const VLGitRepositoryHandle &) {
                            return self->removeStoredStashSHAForBranchNamed(name);
                        })
                        .catchError([SHA](const Error &error) {
                            // The record stays, so the next checkout of the branch tries again.
                            VL_LOG(
                                QStringLiteral("Error popping stash with SHA %1: %2").arg(SHA, qrv_description(error)));
                            return rx::Signal<rx::Unit>::empty();
                        });
                });
            })
            .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(restore, "restoreStashedChanges", self);
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranch(const VLGitBranch &branch,
                                                                      bool leavingChangesInWorkingDirectory)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = sharedExclusive();
    auto checkout = rx::Signal<VLGitLFSProgress>::defer([self, branch, leavingChangesInWorkingDirectory] {
        const QString localName = localBranchName(*self->repository(), branch.shortName(), branch.remoteName());
        if (const Error invalid = invalidSwitchNamesError(branch, localName); !invalid.isNull())
            return rx::Signal<VLGitLFSProgress>::error(invalid);

        // The stash this switch made, if any, so that a switch that fails can put it back.
        const auto made = std::make_shared<std::optional<MadeStash>>();
        // Brings the stash back into the work tree and the record to what it was. A pop that fails
        // keeps both the stash and its record, so the next checkout of the branch tries again.
        auto popBack = [self](const MadeStash &stash) {
            return self->popStashWithSHA(stash.SHA)
                .ignoreValues()
                .then([self, stash] {
                    return stash.previousSHA.isEmpty() ? self->removeStoredStashSHAForBranchNamed(stash.branchName)
                                                       : self->storeStashSHA(stash.previousSHA, stash.branchName);
                })
                .catchError([stash](const Error &error) {
                    VL_LOG(
                        QStringLiteral("Error popping stash with SHA %1: %2").arg(stash.SHA, qrv_description(error)));
                    return rx::Signal<rx::Unit>::empty();
                });
        };
        auto putStashBack = [made, popBack] {
            return rx::Signal<rx::Unit>::defer([made, popBack] {
                if (!*made)
                    return rx::Signal<rx::Unit>::empty();
                const MadeStash stash = **made;
                made->reset();
                return popBack(stash);
            });
        };
        // After a checkout that failed. git may have changed files before it gave up (a tree it
        // cannot read leaves files deleted), on a work tree the stash had left clean: that goes
        // back to HEAD first, so the stash fits again. When HEAD has moved all the same (a failing
        // post-checkout hook), the changes stay recorded for the branch they were made on.
        auto putStashBackAfterCheckout = [self, made, popBack] {
            return rx::Signal<rx::Unit>::defer([self, made, popBack] {
                if (!*made)
                    return rx::Signal<rx::Unit>::empty();
                const MadeStash stash = **made;
                made->reset();
                return self->currentBranch()
                    .flattenMap([self, stash, popBack](const std::optional<VLGitBranch> &current) {
                        if (!current || current->name() != stash.branchName)
                            return rx::Signal<rx::Unit>::empty();
                        return self->HEADCommit()
                            .flattenMap([self](const VLGitCommitHandle &head) {
                                return self->resetToCommit(head, GIT_RESET_HARD);
                            })
                            .ignoreValues()
                            .then([popBack, stash] { return popBack(stash); });
                    })
                    .catchError([stash](const Error &error) {
                        VL_LOG(QStringLiteral("Error popping stash with SHA %1: %2")
                                   .arg(stash.SHA, qrv_description(error)));
                        return rx::Signal<rx::Unit>::empty();
                    });
            });
        };

        rx::Signal<rx::Unit> stash = rx::Signal<rx::Unit>::empty();
        if (!leavingChangesInWorkingDirectory && isMagicStashingOn()) {
            const QString message = vl::localized("Vantrel: stashing before switching to %1").arg(branch.shortName());
            // A failing status read fails the switch; a failing stash only leaves the changes where
            // they are.
            stash = self->currentStatus().flattenMap(
                [self, branch, message, made, putStashBack](const std::vector<VLGitStatusItem> &status) {
                    if (status.empty())
                        return rx::Signal<rx::Unit>::empty();
                    return self->currentBranch()
                        .flattenMap([self, branch, message, made](const std::optional<VLGitBranch> &current) {
                            if (!current || current->referenceName() == branch.referenceName())
                                return rx::Signal<rx::Unit>::empty();
                            const QString leftBranchName = current->name();
                            return self->pushStashWithMessage(message).flattenMap(
                                [self, leftBranchName, made](const VLGitCommitHandle &commit) {
                                    const QString SHA = VLGitOID(*git_commit_id(commit.get())).SHA();
                                    return self->stashSHAForBranchNamed(leftBranchName)
                                        .flattenMap([self, leftBranchName, SHA, made](const QString &previous) {
                                            *made = MadeStash{leftBranchName, SHA, previous};
                                            return self->storeStashSHA(SHA, leftBranchName);
                                        });
                                });
                        })
                        .catchError([putStashBack](const Error &error) {
                            // The changes go along with the switch, never left in a stash that no
                            // record names.
                            VL_LOG(QStringLiteral("Error stashing changes: %1").arg(qrv_description(error)));
                            return putStashBack();
                        });
                });
        }
        return stash
            .then([self, branch, localName, leavingChangesInWorkingDirectory, putStashBackAfterCheckout] {
                return self
                    ->checkoutBranchNamed(branch.shortName(), branch.remoteName(), localName,
                                          !leavingChangesInWorkingDirectory)
                    .catchError([putStashBackAfterCheckout](const Error &error) {
                        // The branch stays checked out, so its changes come back before the error
                        // is reported: a failed switch never leaves them in a stash alone.
                        return putStashBackAfterCheckout().then(
                            [error] { return rx::Signal<VLGitLFSProgress>::error(error); });
                    });
            })
            .concat(rx::Signal<VLGitLFSProgress>::defer(
                [self] { return withoutValues<VLGitLFSProgress>(self->restoreStashedChanges()); }));
    });
    return vl_benchmarkWithSelector(checkout, "checkoutBranch", self);
}
