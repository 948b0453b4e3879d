// Merge, sync and pull: bringing remote commits into the current branch and publishing local ones.

#include "VLExclusiveGitConnection.h"

#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLGitError.h"
#include "VLTask.h"

#include <git2.h>

#include <cmath>

namespace {

// Error codes are unique only within their domain, so the domain is compared first. An error of
// another domain that happens to carry the same number gives false, and so does an empty list of
// codes.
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

}  // namespace

// ---- Sync

namespace {

// The sync of a branch that has commits to push: fetch, bring in what the remote has, push.
rx::Signal<double> syncLocalCommits(const VLExclusiveGitConnectionPtr &self, const VLGitBranch &branch,
                                    const std::optional<VLGitBranch> &trackingBranch,
                                    const std::vector<VLGitCommitHandle> &localCommits, bool hasUnstagedChanges)
{
    // The fetch takes the first half of the progress and the push further down the second. A fetch
    // value of 0.6 is passed on as 0.3, and a push value of 0.6 as 0.5 + 0.3 = 0.8.
    const auto fetch =
        self->fetchFromDefaultRemoteAndUpstream().map([](const double &value) { return value * 0.5; }).doCompleted([] {
            VL_LOG(QStringLiteral("Finished fetching from remote"));
        });

    // The tracking branch as the fetch left it, and how many of its commits the branch lacks.
    using Reloaded = std::pair<std::optional<VLGitBranch>, size_t>;
    // The lookup sits inside flattenMap and is subscribed through the concat at the end, so it
    // reads the reference after the fetch has moved it. Looked up while the signals are put
    // together, it would still show the remote's old state.
    const auto reload =
        self->repositoryHandle().flattenMap([branch, trackingBranch](const VLGitRepositoryHandle &repository) {
            // With no tracking branch, or a branch that points at no commit, there is nothing to
            // compare. The count of 0 sends the sync straight to the push.
            if (!trackingBranch || !branch.targetOID())
                return rx::Signal<Reloaded>::just(Reloaded(trackingBranch, 0));
            git_reference *reference = nullptr;
            // The branch passed in may still hold the commit it had before the fetch, so just its
            // name is used and the reference is read again. A reference that can't be found ends
            // the sync here, before the push.
            int code = git_reference_lookup(&reference, repository.get(),
                                            trackingBranch->referenceName().toUtf8().constData());
            if (code < 0)
                return rx::Signal<Reloaded>::error(vl_gitError(code));
            VLGitOwned<git_reference> owned(reference);
            const auto reloaded = VLGitBranch::fromReference(reference, repository.get());
            if (!reloaded || !reloaded->targetOID()) {
                // No libgit2 call failed at this point, so the library's last error has no
                // matching message. It is set by hand before the error is built from the code.
                git_error_set_str(
                    GIT_ERROR_REFERENCE,
                    QStringLiteral("%1 is no branch").arg(trackingBranch->referenceName()).toUtf8().constData());
                return rx::Signal<Reloaded>::error(vl_gitError(GIT_EINVALID));
            }
            size_t ahead = 0;
            size_t behind = 0;
            // The tracking branch goes in as the "local" side, so "ahead" counts the commits that
            // it has and the branch lacks. With 2 new remote commits and 3 unpushed local ones,
            // ahead is 2 and behind is 3; only the 2 is passed on. Swapping the two arguments
            // would count the commits to push instead.
            code = git_graph_ahead_behind(&ahead, &behind, repository.get(), reloaded->targetOID()->git_oid_ptr(),
                                          branch.targetOID()->git_oid_ptr());
            if (code < 0)
                return rx::Signal<Reloaded>::error(vl_gitError(code));
            return rx::Signal<Reloaded>::just(Reloaded(reloaded, ahead));
        });

    // A plain rebase flattens merge commits, so one merge among the local commits is enough to
    // have the remote's commits merged in. Otherwise the local commits are replayed on top of the
    // remote's.
    const bool rebase = !VLExclusiveGitConnection::containsMergeCommit(localCommits);
    const auto bringInAndPush = reload.flattenMap([self, branch, hasUnstagedChanges, rebase](const Reloaded &reloaded) {
        const auto &[tracking, remoteCommits] = reloaded;
        // Deferred, so that the push is not even set up until whatever precedes it in the chain
        // has completed. It gets the tracking branch as reloaded after the fetch, not the one the
        // caller passed.
        const auto push = rx::Signal<double>::defer([self, branch, tracking] {
            return self->pushToRemoteFromBranch(branch, tracking)
                .map([](const double &value) { return 0.5 + value * 0.5; })
                .doCompleted([] { VL_LOG(QStringLiteral("Finished pushing to remote")); });
        });
        // The remote has nothing new, so the work tree isn't touched and unstaged changes are no
        // obstacle to the push.
        if (remoteCommits == 0)
            return push;
        // Both sides have commits and the work tree is changed. This path uses no stash, so it
        // stops before a rebase or merge starts; by now only the fetch has taken place.
        if (hasUnstagedChanges) {
            return rx::Signal<double>::error(
                qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorSyncFailed,
                                    {{ErrorLocalizedDescriptionKey, vl::localized("Sync Failed")},
                                     {ErrorLocalizedRecoverySuggestionKey,
                                      vl::localized("There are both local and remote commits. Please commit all your "
                                                    "changes and then sync again.")}}));
        }
        // The update goes out when the bring-in completes, ahead of the push, so it is sent even
        // if the push then fails. An error of the bring-in skips both the update and the push.
        return self->bringInChangesFromTrackingBranch(tracking, rebase)
            .doCompleted([self] { self->sendUpdate(VLGitConnectionUpdate::PullCompleted); })
            .concat(push);
    });
    return fetch.concat(bringInAndPush);
}

// The sync of a branch without commits to push: the pull, with unstaged changes put aside in a
// stash for its duration.
rx::Signal<double> syncWithoutLocalCommits(const VLExclusiveGitConnectionPtr &self,
                                           const std::optional<VLGitBranch> &trackingBranch, bool hasUnstagedChanges)
{
    using StashSHA = std::optional<QString>;
    // Starts as a signal of one empty value rather than an empty signal: the flattenMap below
    // needs a value to run the pull when there is nothing to stash.
    rx::Signal<StashSHA> stash = rx::Signal<StashSHA>::just(StashSHA());
    if (hasUnstagedChanges) {
        // The stash is remembered by the SHA of its commit, since its position in the stash list
        // shifts when another stash is pushed. Collecting the values holds the pull back until
        // stashing has completed, and makes it run once. If stashing fails, the error goes to the
        // caller and no pull is started.
        stash = self->pushStashWithMessage(vl::localized("Vantrel: Stashing to pull in remote changes"))
                    .map([](const VLGitCommitHandle &commit) { return VLGitOID(*git_commit_id(commit.get())).SHA(); })
                    .doNext([](const QString &SHA) {
                        VL_LOG(QStringLiteral("Stashing uncommitted changes (use 'git stash apply %1' to recover them)")
                                   .arg(SHA));
                    })
                    .doError([](const Error &error) {
                        VL_LOG(QStringLiteral("Error stashing uncommitted changes: %1").arg(qrv_description(error)));
                    })
                    .doCompleted([] { VL_LOG(QStringLiteral("Successfully stashed uncommitted changes")); })
                    .collect()
                    .map([](const std::vector<QString> &SHAs) {
                        // Stashing may complete without yielding a commit. That counts as no
                        // stash, and nothing is popped later.
                        return SHAs.empty() ? StashSHA() : StashSHA(SHAs.front());
                    });
    }
    // Everything from here on runs after the stash is complete, with its SHA in hand or with none.
    return stash.flattenMap([self, trackingBranch](const StashSHA &stashSHA) {
        // Merges rather than rebases: this path is taken when there are no local commits to
        // replay.
        const auto pull = self->pullFromTrackingBranch(trackingBranch, false)
                              .doError([](const Error &error) {
                                  VL_LOG(QStringLiteral("Error pulling from remote: %1").arg(qrv_description(error)));
                              })
                              .doCompleted([] { VL_LOG(QStringLiteral("Finished pulling from remote")); });
        // Deferred, so that the pop starts when the pull is over and not while git is still
        // changing the work tree.
        const auto restore = rx::Signal<rx::Unit>::defer([self, stashSHA] {
            if (!stashSHA) {
                VL_LOG(QStringLiteral("No stashed uncommitted changes to pop"));
                // Sends no value and just completes, like the pop below, so the code that
                // subscribes has to handle only completion and error.
                return rx::Signal<rx::Unit>::empty();
            }
            const QString SHA = *stashSHA;
            return self->popStashWithSHA(SHA)
                .then([] { return rx::Signal<rx::Unit>::empty(); })
                .doCompleted([SHA] {
                    VL_LOG(QStringLiteral("Popped uncommitted changes that were stashed in commit %1").arg(SHA));
                })
                .doError([SHA](const Error &error) {
                    VL_LOG(QStringLiteral(
                               "Error popping uncommitted changes (use 'git stash apply %1' to recover them): %2")
                               .arg(SHA, qrv_description(error)));
                });
        });
        // The changes come back however the pull ended; a failed pop is what the caller sees.
        return rx::Signal<double>::create([pull, restore](const rx::SubscriberPtr<double> &subscriber) {
            // Subscribed by hand because concat would skip the restore after a failed pull. If the
            // pull and the pop succeed, the signal completes; if only the pull fails, its error is
            // sent once the pop is done; if the pop fails, the pop's error is sent in either case
            // and that of the pull is found in the log alone.
            pull.subscribeFor(
                subscriber, [subscriber](const double &value) { subscriber->sendNext(value); },
                [subscriber, restore](const Error &pullError) {
                    // The pull's error is held back until the pop has ended. Sending it at once
                    // would end the signal while the user's changes are still in the stash.
                    restore.subscribeFor(
                        subscriber, [](const rx::Unit &) {},
                        [subscriber](const Error &popError) { subscriber->sendError(popError); },
                        [subscriber, pullError] { subscriber->sendError(pullError); });
                },
                [subscriber, restore] {
                    // Completion too waits for the pop, so a caller that sees the sync complete
                    // has the stashed changes back in the work tree.
                    restore.subscribeFor(
                        subscriber, [](const rx::Unit &) {},
                        [subscriber](const Error &popError) { subscriber->sendError(popError); },
                        [subscriber] { subscriber->sendCompleted(); });
                });
            return rx::Disposable();
        });
    });
}

}  // namespace

// Chooses between two ways of syncing by whether the current branch has commits to push. Nothing
// is done until the signal is subscribed, and the values it sends are progress.
rx::Signal<double> VLExclusiveGitConnection::syncWithBranch(const VLGitBranch &branch,
                                                            const std::optional<VLGitBranch> &trackingBranch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = sharedExclusive();
    auto sync = rx::Signal<double>::defer([self, branch, trackingBranch] {
                    // Both answers are taken once, before anything is fetched.
                    const auto localCommits = self->localCommitsOnCurrentBranch().collect();
                    // Has to be known before the fetch: it decides whether a stash is needed, or
                    // whether the sync of diverged branches is refused.
                    const auto unstaged = self->hasUnstagedChanges();
                    // The local commits are collected into one vector, so the pair arrives when
                    // both questions are answered. Taking one pair guards against a second sync
                    // being started by a later value.
                    return rx::combineLatest(localCommits, unstaged)
                        .take(1)
                        .flattenMap([self, branch,
                                     trackingBranch](const std::tuple<std::vector<VLGitCommitHandle>, bool> &answers) {
                            const auto &[commits, hasUnstagedChanges] = answers;
                            VL_LOG(QStringLiteral("Syncing with %1 local commits%2")
                                       .arg(commits.size())
                                       .arg(hasUnstagedChanges ? QStringLiteral(" and unstaged changes") : QString()));
                            // With commits to push the order is fetch, bring in, push. Without
                            // any, the sync is a pull and nothing is pushed.
                            if (!commits.empty())
                                return syncLocalCommits(self, branch, trackingBranch, commits, hasUnstagedChanges);
                            return syncWithoutLocalCommits(self, trackingBranch, hasUnstagedChanges);
                        });
                })
                    .subscribeOn(scheduler())
                    .doFinished([self] {
                        // The pull sends these two updates as well, but the stash is popped after
                        // that and changes the work tree again. Tied to the end of the sync rather
                        // than to its success, because a failed one may have moved HEAD or changed
                        // files too.
                        self->sendUpdate(VLGitConnectionUpdate::HEAD);
                        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                    });
    return vl_benchmarkWithSelector(sync, "syncWithBranch:trackingBranch:", self);
}

// ---- Bring-in, pull, abort

rx::Signal<double>
VLExclusiveGitConnection::bringInChangesFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch,
                                                           bool usingRebase)
{
    auto self = sharedExclusive();
    auto bringIn = rx::Signal<double>::defer([self, trackingBranch, usingRebase] {
        // A remote "origin" with the short name "main" gives "origin/main". Without a tracking
        // branch, git's own record of the last fetch is used, so a fetch has to come before this
        // method.
        const QString target = trackingBranch
            ? QStringLiteral("%1/%2").arg(trackingBranch->remoteName(), trackingBranch->shortName())
            : QStringLiteral("FETCH_HEAD");
        VL_LOG(QStringLiteral("Bringing in changes using %1")
                   .arg(usingRebase ? QStringLiteral("rebase") : QStringLiteral("merge")));
        // The "--" keeps a branch name that starts with a dash from being read as an option. The
        // list is built for a rebase too, because the fallback after conflicts runs this merge.
        const QStringList mergeArguments{QStringLiteral("merge"), QStringLiteral("--ff"), QStringLiteral("--"), target};
        const QStringList arguments =
            usingRebase ? QStringList{QStringLiteral("rebase"), QStringLiteral("--"), target} : mergeArguments;

        // The task is made apart from its launch, so that the progress tracker can be attached to
        // it first.
        const auto task = shellTaskWithArguments(arguments);
        // Subscribed before the run starts, so that the end of the child is never missed.
        const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task)
                                  .map([](const VLGitLFSProgress &record) { return record.progress(); })
                                  .filter([](const double &value) { return std::isfinite(value); });
        // The output of the run is dropped and just its completion or error is kept, so the values
        // of the merged signal are progress numbers alone. The order in the merge below counts:
        // progress is subscribed first, and that of the run starts the child.
        const auto run = launchTask(task, self->repository(), self->scheduler(), self).then([] {
            return rx::Signal<double>::empty();
        });
        auto attempt = progress.merge(run);

        if (!usingRebase) {
            // A merge into a branch without commits that git refuses to fast-forward succeeds when
            // run once more.
            attempt = attempt.catchError([self, mergeArguments](const Error &error) {
                // Any other error is handed on unchanged to the second handler below. An error of
                // the repeated merge ends up there as well, because that handler is attached after
                // this one.
                if (!isRepositoryError(error, {VLRepositoryErrorNonFastForwardMergeIntoEmptyHead}))
                    return rx::Signal<double>::error(error);
                return self->runShellWithArguments(mergeArguments).then([] { return rx::Signal<double>::empty(); });
            });
        }
        // The errors for having nothing to bring in become a normal completion, so the submodule
        // update that follows still runs and a sync goes on to its push.
        attempt = attempt.catchError([self, usingRebase, mergeArguments](const Error &error) {
            // Nothing to bring in.
            if (isRepositoryError(error,
                                  {VLRepositoryErrorNoMatchingRemoteBranch, VLRepositoryErrorInvalidMerge,
                                   VLRepositoryErrorInvalidRebase}))
                return rx::Signal<double>::empty();
            // A rebase that stopped on conflicts is undone, and the commits are merged instead:
            // one conflict resolution for the user rather than one per commit.
            if (usingRebase && isRepositoryError(error, {VLRepositoryErrorRebaseConflicts})) {
                // The merge waits for the abort to complete, since git won't merge in the middle
                // of a rebase. If the abort fails, its error is passed on and no merge is tried.
                // Conflicts of the merge itself are not caught here and reach the caller as an
                // error.
                return self->abortRebase().then([self, mergeArguments] {
                    return self->runShellWithArguments(mergeArguments).then([] { return rx::Signal<double>::empty(); });
                });
            }
            return rx::Signal<double>::error(error);
        });
        // Runs after a successful attempt only, and deferred, so that the submodules are brought
        // to the commits recorded in the newly checked out state.
        return attempt.concat(rx::Signal<double>::defer(
            [self] { return self->updateSubmodulesWithUpdater({}).then([] { return rx::Signal<double>::empty(); }); }));
    });
    return vl_benchmarkWithSelector(bringIn, "bringInChangesFromTrackingBranch:usingRebase:", self);
}

rx::Signal<double> VLExclusiveGitConnection::pullFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch,
                                                                    bool rebasing)
{
    auto self = sharedExclusive();
    // The bring-in is deferred until the fetch has completed; before that, the remote branch or
    // FETCH_HEAD would still name the old commits. A failed fetch ends the pull with the work tree
    // unchanged.
    auto pull = fetchFromDefaultRemoteAndUpstream()
                    .concat(rx::Signal<double>::defer([self, trackingBranch, rebasing] {
                        return self->bringInChangesFromTrackingBranch(trackingBranch, rebasing);
                    }))
                    .doCompleted([self] { self->sendUpdate(VLGitConnectionUpdate::PullCompleted); })
                    .doFinished([self] {
                        // On success these follow PullCompleted, as the completion handler is
                        // attached first. After a failure they are sent without it, because a
                        // merge that stopped halfway has changed the work tree.
                        self->sendUpdate(VLGitConnectionUpdate::HEAD);
                        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                    });
    return vl_benchmarkWithSelector(pull, "pullFromTrackingBranch:toCurrentBranchWithRebasing:", self);
}

// Used as a step of the bring-in when a rebase meets conflicts. It sends no value, so callers
// chain on its completion.
rx::Signal<rx::Unit> VLExclusiveGitConnection::abortRebase()
{
    auto self = sharedExclusive();
    auto abort = runShellWithArguments({QStringLiteral("rebase"), QStringLiteral("--abort")})
                     .then([] { return rx::Signal<rx::Unit>::empty(); })
                     .doFinished([self] {
                         // Aborting puts HEAD and the files back to where they were before the
                         // rebase, so views of both have to reload.
                         self->sendUpdate(VLGitConnectionUpdate::HEAD);
                         self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                     });
    return vl_benchmarkWithSelector(abort, "abortRebase", self);
}

// ---- Merges

bool VLExclusiveGitConnection::containsMergeCommit(const std::vector<VLGitCommitHandle> &commits)
{
    // A root commit has 0 parents, an ordinary one 1 and a merge 2 or more. An empty list gives
    // false, which the sync reads as free to rebase.
    for (const VLGitCommitHandle &commit : commits) {
        if (git_commit_parentcount(commit.get()) > 1)
            return true;
    }
    return false;
}

// The value sent tells whether the merge left conflicts: false for a clean merge, true for one
// that stopped on them. Conflicts are therefore a result and not an error; other failures end the
// signal with an error.
rx::Signal<bool> VLExclusiveGitConnection::mergeIntoCurrentBranch(const VLGitBranch &branch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = sharedExclusive();
    auto merge = rx::Signal<bool>::defer([self, branch] {
                     // A remote branch is named with its remote, as in "origin/topic". For a local
                     // one the repository is asked for the name.
                     const QString name = branch.branchType() == VLGitBranch::Type::Remote
                         ? QStringLiteral("%1/%2").arg(branch.remoteName(), branch.shortName())
                         : self->repository()->localBranchNameWithBranch(
                             VLBranch::create(branch.shortName(), branch.remoteName()));
                     // With --no-ff git records a merge commit even where it could fast-forward,
                     // so the merged branch stays visible in the history. The bring-in above does
                     // the opposite and allows the fast-forward.
                     return self
                         ->runShellWithArguments(
                             {QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("--"), name})
                         .map([](const QByteArray &) { return false; })
                         .catchError([](const Error &error) {
                             // The conflicted merge stays in the work tree for the user to finish.
                             if (isRepositoryError(error, {VLRepositoryErrorMergeConflicts}))
                                 return rx::Signal<bool>::just(true);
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

// Checks out the destination if needed, merges the source into it and goes back to the branch that
// was current. With "main" current and "release" as destination, that is a switch to "release",
// the merge, and a switch back to "main"; with "release" already current it is just the merge.
rx::Signal<bool> VLExclusiveGitConnection::mergeBranch(const VLGitBranch &sourceBranch,
                                                       const VLGitBranch &destinationBranch)
{
    VL_ASSERT(!sourceBranch.referenceName().isEmpty());
    VL_ASSERT(!destinationBranch.referenceName().isEmpty());
    auto self = sharedExclusive();
    auto merge =
        currentBranch()
            .flattenMap([self, sourceBranch, destinationBranch](const std::optional<VLGitBranch> &current) {
                // Full reference names are compared, so a local and a remote branch with the same
                // short name stay distinct. With no current branch, the destination is checked out
                // as well.
                const bool switching = !current || current->referenceName() != destinationBranch.referenceName();
                // Both variants send no value. A value from the checkout would reach the
                // flattenMap below and be taken for the result of the merge.
                const auto switchToDestination = switching
                    ? self->checkoutBranch(destinationBranch, false).then([] { return rx::Signal<bool>::empty(); })
                    : rx::Signal<bool>::empty();
                return switchToDestination
                    .concat(rx::Signal<bool>::defer(
                        [self, sourceBranch] { return self->mergeIntoCurrentBranch(sourceBranch); }))
                    .flattenMap([self, switching, current](const bool &conflicts) {
                        // A conflicted merge stays on the destination for the user to finish.
                        if (conflicts || !switching || !current)
                            return rx::Signal<bool>::just(conflicts);
                        // Going back happens after a clean merge and if there was a branch to go
                        // back to. The result is sent once the checkout has completed, so a failed
                        // return shows as an error.
                        return self->checkoutBranch(*current, false).then([] { return rx::Signal<bool>::just(false); });
                    });
            })
            .doFinished([self] {
                self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                self->sendUpdate(VLGitConnectionUpdate::HEAD);
            });
    return vl_benchmarkWithSelector(merge, "mergeBranch:into:", self);
}
