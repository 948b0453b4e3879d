// Merge, sync and pull: bringing remote commits into the current branch and publishing local ones.

#include "VLExclusiveGitConnection.h"

#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLTask.h"

#include <QCoreApplication>

#include <git2.h>

#include <cmath>
#include <mutex>

namespace {

// The domain is compared first, because the same number can mean something else in another domain.
// An empty list of codes matches nothing.
bool isRepositoryError(const Error &error, std::initializer_list<int> codes)
{
    if (error.domain() != VLRepositoryErrorDomain)
        return false;
    for (int code : codes) {
        if (error.code() == code)
            return true;
    }
    return false;
}

std::mutex &submoduleUpdaterMutex()
{
    // Allocated once and never freed, so the mutex stays usable for threads that still run while
    // static objects are destroyed at exit. The updater below is kept the same way.
    static auto *const mutex = new std::mutex;
    return *mutex;
}

VLExclusiveGitConnection::SubmoduleUpdater &submoduleUpdaterStorage()
{
    static auto *const updater = new VLExclusiveGitConnection::SubmoduleUpdater;
    return *updater;
}

}  // namespace

// ---- The submodule update after a bring-in

void VLExclusiveGitConnection::setSubmoduleUpdater(SubmoduleUpdater updater)
{
    // The updater is shared by all connections in the process, and the storage is read and written
    // only under this lock.
    std::lock_guard lock(submoduleUpdaterMutex());
    submoduleUpdaterStorage() = std::move(updater);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::updateSubmodulesAfterBringingIn()
{
    // A copy is taken under the lock and called outside it, so an updater may call
    // setSubmoduleUpdater itself without deadlock, and a slow one blocks nobody.
    SubmoduleUpdater updater;
    {
        std::lock_guard lock(submoduleUpdaterMutex());
        updater = submoduleUpdaterStorage();
    }
    // Calling an empty std::function would throw, so no updater means that the step completes at
    // once.
    if (!updater)
        return rx::Signal<rx::Unit>::empty();
    return updater(sharedExclusive());
}

// ---- Bring-in, pull, abort

rx::Signal<double> VLExclusiveGitConnection::bringInChangesFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch,
                                                                             bool usingRebase)
{
    auto self = sharedExclusive();
    auto bringIn = rx::Signal<double>::defer([self, trackingBranch, usingRebase] {
        // The remote branch "main" of "origin" gives "origin/main". FETCH_HEAD is what the last
        // fetch wrote, so without a tracking branch a fetch has to come first, as in
        // pullFromTrackingBranch.
        const QString target = trackingBranch ? QStringLiteral("%1/%2").arg(trackingBranch->remoteName(), trackingBranch->shortName())
                                              : QStringLiteral("FETCH_HEAD");
        VL_LOG(QStringLiteral("Bringing in changes using %1").arg(usingRebase ? QStringLiteral("rebase") : QStringLiteral("merge")));
        // Built for a rebase as well, which falls back to this merge on conflicts. The explicit
        // "--ff" overrides a merge.ff setting in the user's configuration.
        const QStringList mergeArguments{QStringLiteral("merge"), QStringLiteral("--ff"), QStringLiteral("--"), target};
        const QStringList arguments =
            usingRebase ? QStringList{QStringLiteral("rebase"), QStringLiteral("--"), target} : mergeArguments;

        const auto task = shellTaskWithArguments(arguments);
        // Subscribed before the run starts, so that the end of the child is never missed.
        const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task)
                                  .map([](const VLGitLFSProgress &record) { return record.progress(); })
                                  .filter([](const double &value) { return std::isfinite(value); });
        // The output is dropped and only the end of the run is kept, as the signal's values are
        // progress fractions.
        const auto run = launchTask(task, self->repository(), self->scheduler(), self).then([] { return rx::Signal<double>::empty(); });
        auto attempt = progress.merge(run);

        if (!usingRebase) {
            // A merge into a branch without commits that git refuses to fast-forward succeeds when
            // run once more.
            attempt = attempt.catchError([self, mergeArguments](const Error &error) {
                // Only this one error is answered with a second run, and just once; the second run
                // reports no progress.
                if (!isRepositoryError(error, {VLRepositoryErrorNonFastForwardMergeIntoEmptyHead}))
                    return rx::Signal<double>::error(error);
                return self->runShellWithArguments(mergeArguments).then([] { return rx::Signal<double>::empty(); });
            });
        }
        // Added after the retry above, so it also sees the errors of the repeated merge: one that
        // finds nothing to bring in still counts as done.
        attempt = attempt.catchError([self, usingRebase, mergeArguments](const Error &error) {
            // Nothing to bring in.
            if (isRepositoryError(error, {VLRepositoryErrorNoMatchingRemoteBranch, VLRepositoryErrorInvalidMerge,
                                          VLRepositoryErrorInvalidRebase}))
                return rx::Signal<double>::empty();
            // A rebase that stopped on conflicts is undone, and the commits are merged instead:
            // one conflict resolution for the user rather than one per commit.
            if (usingRebase && isRepositoryError(error, {VLRepositoryErrorRebaseConflicts})) {
                // The abort must complete first, since git does not start a merge on top of a
                // stopped rebase; if it fails, the merge is not tried. Errors of this merge,
                // conflicts included, are not caught here and reach the caller.
                return self->abortRebase().then([self, mergeArguments] {
                    return self->runShellWithArguments(mergeArguments).then([] { return rx::Signal<double>::empty(); });
                });
            }
            return rx::Signal<double>::error(error);
        });
        // Runs after every successful outcome, also when there was nothing to bring in, and is
        // skipped when the attempt failed. An error of the submodule update fails the whole
        // operation.
        return attempt.concat(rx::Signal<double>::defer([self] {
            return self->updateSubmodulesAfterBringingIn().then([] { return rx::Signal<double>::empty(); });
        }));
    });
    return vl_benchmarkWithSelector(bringIn, "bringInChangesFromTrackingBranch:usingRebase:", self);
}

rx::Signal<double> VLExclusiveGitConnection::pullFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch, bool rebasing)
{
    auto self = sharedExclusive();
    // The bring-in is deferred behind the fetch, so it works on the commits just fetched, and a
    // failed fetch ends the pull before the branch is touched. PullCompleted goes out only on
    // success.
    auto pull = fetchFromDefaultRemoteAndUpstream()
                    .concat(rx::Signal<double>::defer([self, trackingBranch, rebasing] {
                        return self->bringInChangesFromTrackingBranch(trackingBranch, rebasing);
                    }))
                    .doCompleted([self] { self->sendUpdate(VLGitConnectionUpdate::PullCompleted); })
                    .doFinished([self] {
                        self->sendUpdate(VLGitConnectionUpdate::HEAD);
                        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                    });
    return vl_benchmarkWithSelector(pull, "pullFromTrackingBranch:toCurrentBranchWithRebasing:", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::abortRebase()
{
    auto self = sharedExclusive();
    auto abort = runShellWithArguments({QStringLiteral("rebase"), QStringLiteral("--abort")})
                     .then([] { return rx::Signal<rx::Unit>::empty(); })
                     .doFinished([self] {
                         // These go out before a merge that bringInChangesFromTrackingBranch
                         // chains to the abort, so observers may see the restored branch in
                         // between.
                         self->sendUpdate(VLGitConnectionUpdate::HEAD);
                         self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                     });
    return vl_benchmarkWithSelector(abort, "abortRebase", self);
}

// ---- Merges

bool VLExclusiveGitConnection::containsMergeCommit(const std::vector<VLGitCommitHandle> &commits)
{
    for (const VLGitCommitHandle &commit : commits) {
        // A root commit has no parent and an ordinary one has a single parent; two or more make a
        // merge. An empty list gives false.
        if (git_commit_parentcount(commit.get()) > 1)
            return true;
    }
    return false;
}

rx::Signal<bool> VLExclusiveGitConnection::mergeIntoCurrentBranch(const VLGitBranch &branch)
{
    VL_ASSERT_MSG(!branch.referenceName().isEmpty(), QStringLiteral("Invalid parameter not satisfying: branch != nil"));
    auto self = sharedExclusive();
    auto merge = rx::Signal<bool>::defer([self, branch] {
                     // A remote branch is named with its remote, as in "origin/topic"; for a local
                     // one the repository supplies the name of the local branch.
                     const QString name = branch.branchType() == VLGitBranch::Type::Remote
                                              ? QStringLiteral("%1/%2").arg(branch.remoteName(), branch.shortName())
                                              : self->repository()->localBranchNameWithBranch(
                                                    VLBranch::create(branch.shortName(), branch.remoteName()));
                     // With "--no-ff" git makes a merge commit even where it could just move the
                     // branch forward. A successful run's output is turned into false, meaning no
                     // conflicts.
                     return self->runShellWithArguments({QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("--"), name})
                         .map([](const QByteArray &) { return false; })
                         .catchError([](const Error &error) {
                             // The conflicted merge stays in the work tree for the user to finish.
                             if (isRepositoryError(error, {VLRepositoryErrorMergeConflicts}))
                                 return rx::Signal<bool>::just(true);
                             // Only conflicts become a value; every other failure stays an error,
                             // so a caller can tell a merge to finish by hand from one that never
                             // took place.
                             return rx::Signal<bool>::error(error);
                         });
                 })
                     .subscribeOn(scheduler())
                     .doFinished([self] {
                         self->sendUpdate(VLGitConnectionUpdate::HEAD);
                         self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                     });
    return vl_benchmarkWithSelector(merge, "mergeIntoCurrentBranch:", self);
}
