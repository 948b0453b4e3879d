// Checkout, branch deletion and the automatic stash: uncommitted changes follow the branch they
// were made on. Leaving a branch stashes them and records the stash for that branch; checking the
// branch out again brings them back.

#include "VLExclusiveGitConnection.h"

#include "Accounts/VLUpstreamRemoteName.h"
#include "QRVErrorExtensions.h"
#include "UserDefaults.h"
#include "VLGitError.h"
#include "VLGitProgressTracker.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLTask.h"

#include <QCoreApplication>

namespace {

QString localized(const char *text) { return QCoreApplication::translate("Localizable", text); }

const QString useMagicStashingKey = QStringLiteral("VantrelAppDelegateUseMagicStashingKey");

template <class T, class U>
rx::Signal<T> withoutValues(const rx::Signal<U> &signal)
{
    // Each value becomes an empty signal, so only the completion or the error of the source gets
    // through; this lets a step with another value type join a chain of progress records.
    return signal.flattenMap([](const U &) { return rx::Signal<T>::empty(); });
}

// A name that git would read as an option never reaches its command line.
Error invalidNameError(const QString &name)
{
    // The domain and code are those of libgit2 for an invalid name, so a name refused here reaches
    // the caller in the same form as one that libgit2 refuses.
    return Error(VLGitErrorDomain, GIT_EINVALIDSPEC,
                 {{ErrorLocalizedDescriptionKey, localized("'%1' is not a valid branch name.").arg(name)},
                  {VLGitErrorClassKey, int(GIT_ERROR_REFERENCE)}});
}

bool isValidRemoteName(const QString &name)
{
    // libgit2 must be initialized before any other of its functions is called, and this check may
    // be the first use of it.
    vl_initializeLibgit2();
    int valid = 0;
    // A check that fails counts as an invalid name. The error is cleared because libgit2 keeps it
    // per thread, where later code could take it for its own.
    if (git_remote_name_is_valid(&valid, name.toUtf8().constData()) < 0) {
        git_error_clear();
        return false;
    }
    return valid == 1;
}

// A git run in the connection's repository together with the Git LFS progress of the files it
// smudges: the records while the run lasts, then the run's completion or its translated error.
rx::Signal<VLGitLFSProgress> runWithGitLFSProgress(const std::shared_ptr<VLExclusiveGitConnection> &connection,
                                                   const QStringList &arguments)
{
    // The task is built inside the subscription, so every subscriber starts a git run of its own.
    return rx::Signal<VLGitLFSProgress>::create([connection, arguments](const rx::SubscriberPtr<VLGitLFSProgress> &down) {
        const auto task = VLGitConnection::shellTaskWithArguments(arguments);
        const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task);
        const auto run = VLGitConnection::launchTask(task, connection->repository(), connection->scheduler(), connection);
        // Progress is only shown: a progress file that fails does not fail the checkout.
        progress.subscribeFor(down, [down](const VLGitLFSProgress &record) { down->sendNext(record); }, [](const Error &) {}, [] {});
        // The run's output is dropped. The progress above has empty handlers for its error and its
        // end, so only the run decides when and how the signal finishes.
        run.subscribeFor(down, [](const QByteArray &) {});
        return rx::Disposable();
    });
}

// The local branch name under which a remote branch is checked out: the fork parent's branches
// keep their remote's name in front, so they never take the place of the fork's own.
QString localBranchName(const VLRepository &repository, const QString &shortName, const QString &remoteName)
{
    // With a parent whose remote is "upstream", the branch "main" of "upstream" becomes
    // "upstream/main", while "main" of "origin" stays "main". Without a parent or a remote name
    // the short name is used as it is.
    const APIRepositoryPtr parent = repository.parentVantrelRepository();
    if (parent && !remoteName.isEmpty()) {
        const QString upstreamRemote = vl_upstreamRemoteName(*parent);
        if (!upstreamRemote.isEmpty() && upstreamRemote == remoteName)
            return remoteName + u'/' + shortName;
    }
    return shortName;
}

// On unless the user has turned it off: a setting that was never stored gives an invalid QVariant,
// which counts as on.
bool isMagicStashingOn()
{
    const QVariant value = UserDefaults::standardUserDefaults()->objectForKey(useMagicStashingKey);
    return !value.isValid() || value.toBool();
}

}  // namespace

// ---- Submodules

rx::Signal<rx::Unit> VLExclusiveGitConnection::updateSubmodulesWithUpdater(const std::vector<VLGitSubmoduleHandle> &submodules)
{
    // Without an updater the signal completes at once, so callers can chain this step
    // unconditionally.
    if (submoduleUpdater)
        return submoduleUpdater(sharedExclusive(), submodules);
    return rx::Signal<rx::Unit>::empty();
}

// ---- Deleting a local branch

rx::Signal<rx::Unit> VLExclusiveGitConnection::deleteBranch(const VLGitBranch &branch)
{
    VL_ASSERT_MSG(!branch.referenceName().isEmpty(), QStringLiteral("Invalid parameter not satisfying: branch != nil"));
    auto self = sharedExclusive();
    // The names are copied out of the branch because the lambdas below may run after the caller's
    // object is gone.
    const QString referenceName = branch.referenceName();
    const QString name = branch.name();
    // The reference alone, as libgit2 deletes it: libgit2's branch deletion refuses the checked-out
    // branch, which the callers switch away from themselves.
    auto remove = withRepository<rx::Unit>([referenceName](const VLGitRepositoryHandle &repository) {
                      git_reference *reference = nullptr;
                      int code = git_reference_lookup(&reference, repository.get(), referenceName.toUtf8().constData());
                      if (code == 0) {
                          // Deleting a reference removes it from the repository but does not free
                          // the object in memory; the owner does that on every way out of the
                          // block.
                          VLGitOwned<git_reference> owned(reference);
                          code = git_reference_delete(reference);
                      }
                      // A branch that is already gone counts as deleted, so its stash record is
                      // still removed in the next step. Any other failure skips that step and
                      // keeps the record, but the Branches update is sent either way.
                      if (code == GIT_ENOTFOUND) {
                          git_error_clear();
                          code = 0;
                      }
                      if (code < 0)
                          return rx::Signal<rx::Unit>::error(vl_gitError(code));
                      return rx::Signal<rx::Unit>::empty();
                  })
                      .then([self, name] { return self->removeStoredStashSHAForBranchNamed(name); })
                      .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::Branches); });
    return vl_benchmarkWithSelector(remove, "deleteBranch", self);
}

// ---- Checking out

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutTreeish(const QString &treeish)
{
    // A null name is a mistake of the caller and asserts; an empty one, or one that starts with
    // "-", is reported through the signal when it is subscribed.
    VL_ASSERT_MSG(!treeish.isNull(), QStringLiteral("Invalid parameter not satisfying: treeish != nil"));
    auto self = sharedExclusive();
    return rx::Signal<VLGitLFSProgress>::defer([self, treeish] {
               if (treeish.isEmpty() || treeish.startsWith(u'-'))
                   return rx::Signal<VLGitLFSProgress>::error(invalidNameError(treeish));
               // The "--" keeps git from taking the name for a file when no branch of that name
               // exists, and from checking out a file named like the branch over its changes.
               return runWithGitLFSProgress(self, {QStringLiteral("checkout"), treeish, QStringLiteral("--")});
           })
        .doFinished([self] {
            // Sent after a failure too, so that observers read the state again whatever git has
            // done by then.
            self->sendUpdate(VLGitConnectionUpdate::HEAD);
            self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
        });
}

// Checks out a remote's branch through a local one that tracks it. For treeish "topic", local name
// "topic" and remote "origin" it runs "git branch --track -- topic origin/topic", then checks out
// "topic". The HEAD and working directory updates come from that second step.
rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutTreeish(const QString &treeish, const QString &localName,
                                                                      const QString &remoteName)
{
    VL_ASSERT_MSG(!treeish.isNull(), QStringLiteral("Invalid parameter not satisfying: treeish != nil"));
    VL_ASSERT_MSG(!localName.isNull(), QStringLiteral("Invalid parameter not satisfying: localName != nil"));
    // Without a remote there is nothing to track: the treeish is checked out directly and the
    // local name is not used.
    if (remoteName.isEmpty())
        return checkoutTreeish(treeish);
    auto self = sharedExclusive();
    auto track = rx::Signal<QByteArray>::defer([self, treeish, localName, remoteName] {
        if (!VLGitBranch::isValidName(localName))
            return rx::Signal<QByteArray>::error(invalidNameError(localName));
        // Both halves are checked before they are joined, since "remote/treeish" is handed to git
        // as a single argument.
        if (!isValidRemoteName(remoteName) || treeish.isEmpty())
            return rx::Signal<QByteArray>::error(invalidNameError(remoteName + u'/' + treeish));
        return self->runShellWithArguments(
            {QStringLiteral("branch"), QStringLiteral("--track"), QStringLiteral("--"), localName, remoteName + u'/' + treeish});
    });
    auto tracked = track.ignoreValues().catchError([treeish, remoteName](const Error &error) {
        // The local branch exists already: it is used as it is, its upstream unchanged.
        if (error.domain() == VLRepositoryErrorDomain && error.code() == VLRepositoryErrorBranchAlreadyExists)
            return rx::Signal<QByteArray>::empty();
        // Any other failure is logged and passed on, which ends the chain before the checkout:
        // HEAD stays where it was.
        VL_LOG(QStringLiteral("Error checking out %1 on %2: %3").arg(treeish, remoteName, qrv_description(error)));
        return rx::Signal<QByteArray>::error(error);
    });
    // Here the local name is checked out, not the remote one; checking out "origin/topic" itself
    // would detach HEAD.
    return tracked.then([self, localName] { return self->checkoutTreeish(localName); });
}

// Switches to the branch and, on request, updates the submodules afterwards. Only the switch
// decides about success.
rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranchNamed(const QString &branchName, const QString &remoteName,
                                                                          const QString &localName, bool updatingSubmodules)
{
    VL_ASSERT_MSG(!branchName.isNull(), QStringLiteral("Invalid parameter not satisfying: branchName != nil"));
    VL_ASSERT_MSG(!localName.isNull(), QStringLiteral("Invalid parameter not satisfying: localName != nil"));
    auto self = sharedExclusive();
    auto checkout = checkoutTreeish(branchName, localName, remoteName);
    if (updatingSubmodules) {
        // Concatenated and deferred, so the updater is not called before the checkout has
        // completed, and not at all when it fails. An error of the update is logged and dropped,
        // because the branch has been switched by then.
        checkout = checkout.concat(rx::Signal<VLGitLFSProgress>::defer([self] {
            return withoutValues<VLGitLFSProgress>(self->updateSubmodulesWithUpdater({})).catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Error updating submodules when switching branches: %1").arg(qrv_description(error)));
                return rx::Signal<VLGitLFSProgress>::empty();
            });
        }));
    }
    return vl_benchmarkWithSelector(checkout, "checkoutBranchNamed", self);
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranchNamed(const QString &branchName)
{
    VL_ASSERT_MSG(!branchName.isNull(), QStringLiteral("Invalid parameter not satisfying: branchName != nil"));
    // The empty remote name selects the plain checkout of an existing name, without a tracking
    // branch.
    return checkoutBranchNamed(branchName, QString(), branchName, true);
}

rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::detachToCommit(const VLGitCommitHandle &commit)
{
    VL_ASSERT_MSG(commit != nullptr, QStringLiteral("Invalid parameter not satisfying: commit != nil"));
    // The commit is given by its SHA rather than by a branch name, so git detaches HEAD even when
    // a branch points to the same commit.
    return vl_benchmarkWithSelector(checkoutTreeish(VLGitOID(*git_commit_id(commit.get())).SHA()), "detachToCommit", sharedExclusive());
}

// ---- The automatic stash

rx::Signal<VLGitRepositoryHandle> VLExclusiveGitConnection::popStashWithSHA(const QString &SHA)
{
    // Stashes are identified by their commit's SHA because the numbers git gives them shift
    // whenever an entry is pushed or dropped.
    auto self = sharedExclusive();
    return rx::Signal<QString>::defer([self, SHA] {
               // No SHA never matches an entry.
               if (SHA.trimmed().isEmpty()) {
                   // A blank SHA, spaces included, is answered here without a lookup;
                   // restoreStashedChanges logs this error and goes on.
                   return rx::Signal<QString>::error(qrv_errorWithDomain(
                       VLRepositoryErrorDomain, VLRepositoryErrorNoStashForSHA,
                       {{ErrorLocalizedDescriptionKey, localized("No stash found for SHA %1").arg(SHA)}}));
               }
               return self->stashFromSHA(SHA);
           })
        .flattenMap([self](const QString &stash) { return self->popStash(stash); });
}

// Brings back the changes recorded for the branch that is checked out now, so it has to run after
// a switch, not before. Failing to pop the stash is not an error for the caller, whereas failing
// to read the current branch or its record is.
rx::Signal<rx::Unit> VLExclusiveGitConnection::restoreStashedChanges()
{
    auto self = sharedExclusive();
    auto restore = currentBranch()
                       .flattenMap([self](const std::optional<VLGitBranch> &branch) {
                           // A detached HEAD has no changes recorded for it.
                           if (!branch)
                               return rx::Signal<rx::Unit>::empty();
                           // The record is kept under the same name that checkoutBranch stores
                           // when it leaves a branch; the two must stay in step or the stash is
                           // not found again.
                           const QString name = branch->name();
                           return self->stashSHAForBranchNamed(name).flattenMap([self, name](const QString &SHA) {
                               return self->popStashWithSHA(SHA)
                                   .flattenMap([self, name](const VLGitRepositoryHandle &) {
                                       // Removed only once the pop has succeeded, since the record
                                       // is what links the branch to its stash.
                                       return self->removeStoredStashSHAForBranchNamed(name);
                                   })
                                   .catchError([SHA](const Error &error) {
                                       // The record stays, so the next checkout of the branch tries again.
                                       VL_LOG(QStringLiteral("Error popping stash with SHA %1: %2").arg(SHA, qrv_description(error)));
                                       // Completing instead of failing lets checkoutBranch, which
                                       // ends with this step, report the switch itself as
                                       // successful.
                                       return rx::Signal<rx::Unit>::empty();
                                   });
                           });
                       })
                       .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(restore, "restoreStashedChanges", self);
}

// Runs stash, switch and restore strictly in that order. Going from "main" with edits to "topic"
// stashes the edits, records the stash's SHA under "main", checks out "topic" and pops whatever is
// recorded for "topic"; going back to "main" later pops the edits.
rx::Signal<VLGitLFSProgress> VLExclusiveGitConnection::checkoutBranch(const VLGitBranch &branch, bool leavingChangesInWorkingDirectory)
{
    VL_ASSERT_MSG(!branch.referenceName().isEmpty(), QStringLiteral("Invalid parameter not satisfying: branch != nil"));
    auto self = sharedExclusive();
    // Deferred, so the setting, the status and the current branch are read when the switch starts,
    // not when the signal is built.
    auto checkout = rx::Signal<VLGitLFSProgress>::defer([self, branch, leavingChangesInWorkingDirectory] {
        rx::Signal<rx::Unit> stash = rx::Signal<rx::Unit>::empty();
        if (!leavingChangesInWorkingDirectory && isMagicStashingOn()) {
            const QString message = localized("Vantrel: stashing before switching to %1").arg(branch.shortName());
            // A failing status read fails the switch; a failing stash only leaves the changes where
            // they are.
            stash = self->currentStatus().flattenMap([self, branch, message](const std::vector<VLGitStatusItem> &status) {
                // With a clean status nothing is pushed, and so no record is written for the
                // branch being left.
                if (status.empty())
                    return rx::Signal<rx::Unit>::empty();
                return self->currentBranch()
                    .flattenMap([self, branch, message](const std::optional<VLGitBranch> &current) {
                        // On a detached HEAD there is no branch to record a stash for, and when
                        // the target is already checked out nothing is being left. In both cases
                        // the changes stay in the work tree.
                        if (!current || current->referenceName() == branch.referenceName())
                            return rx::Signal<rx::Unit>::empty();
                        // Taken before the switch, because afterwards the current branch is the
                        // target and the stash would be recorded under the wrong name.
                        const QString leftBranchName = current->name();
                        return self->pushStashWithMessage(message).flattenMap([self, leftBranchName](const VLGitCommitHandle &commit) {
                            return self->storeStashSHA(VLGitOID(*git_commit_id(commit.get())).SHA(), leftBranchName);
                        });
                    })
                    .catchError([](const Error &error) {
                        VL_LOG(QStringLiteral("Error stashing changes: %1").arg(qrv_description(error)));
                        // This handler covers finding the current branch, pushing the stash and
                        // recording it, but not the status read around it. The checkout then goes
                        // ahead, and git itself decides whether it can keep the local changes.
                        return rx::Signal<rx::Unit>::empty();
                    });
            });
        }
        // Only the name of the local branch gets the parent's remote in front; the short name and
        // the remote are still passed separately to build the tracked name.
        const QString localName = localBranchName(*self->repository(), branch.shortName(), branch.remoteName());
        return stash
            .then([self, branch, localName, leavingChangesInWorkingDirectory] {
                // Leaving the changes in the working directory also skips the submodule update.
                // The restore that follows runs in both modes, but only after a successful switch,
                // when the current branch is the new one.
                return self->checkoutBranchNamed(branch.shortName(), branch.remoteName(), localName, !leavingChangesInWorkingDirectory);
            })
            .concat(rx::Signal<VLGitLFSProgress>::defer([self] { return withoutValues<VLGitLFSProgress>(self->restoreStashedChanges()); }));
    });
    return vl_benchmarkWithSelector(checkout, "checkoutBranch", self);
}
