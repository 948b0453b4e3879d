// The sync, push and pull commands, the sync state and the steps that follow every sync.
#include "VLExistingRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "SavedState/VLUsageTracker.h"
#include "Tracking/VLRepositoryTracker.h"

namespace {

// Repository errors that reach the user as the engine made them, without "Try Again": conflicts
// the user resolves, a rejected push, an empty rebase patch, nothing to commit.
bool passesUnchanged(int code)
{
    // 278 is left out because syncErrorForRepositoryError replaces it before asking here.
    return code == 277 || code == 281 || code == 283 || code == 284 || code == 288;
}

}  // namespace

// Callers choose the title for the action refused, such as Cannot Sync or Cannot Push; the code
// and the advice stay the same.
Error VLExistingRepositoryViewModel::detachedHEADErrorWithTitle(const QString &title)
{
    return Error(VLExistingRepositoryViewModelErrorDomain, VLExistingRepositoryViewModelErrorDetachedHEAD,
                 {{ErrorLocalizedDescriptionKey, title},
                  {ErrorLocalizedRecoverySuggestionKey,
                   vl::localized("You currently aren't on any branch. Switch to a branch to sync.")}});
}

// Sorts a failed sync into three outcomes: 278 keeps its domain and code but gets texts about
// resolving conflicts, the codes of passesUnchanged come back as they are, and the rest, including
// errors of other domains, gain Try Again and Cancel.
Error VLExistingRepositoryViewModel::syncErrorForRepositoryError(const Error &error)
{
    if (error.domain() == VLRepositoryErrorDomain && error.code() == 278) {
        return Error(error.domain(), error.code(),
                     {{ErrorLocalizedDescriptionKey, vl::localized("Sync Conflicts")},
                      {ErrorLocalizedRecoverySuggestionKey,
                       vl::localized("Please resolve all conflicted files, commit, then try syncing again.")}});
    }
    if (error.domain() == VLRepositoryErrorDomain && passesUnchanged(error.code()))
        return error;
    // The error may be kept after the view model is gone, so its retry holds a weak pointer and
    // then completes without doing anything.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    auto tryAgain = std::make_shared<QRVErrorRecoveryOption>(vl::localized("Try Again"), [weakSelf](const Error &) {
        const auto self = weakSelf.lock();
        return self ? qrv_variantSignal(self->syncCommand().execute()) : rx::Signal<QVariant>::empty();
    });
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{tryAgain, QRVErrorRecoveryOption::cancelRecoveryOption()});
    return qrv_errorWithDomain(error.domain(), error.code(), attempter, error.userInfo());
}

// Works as the body of the sync command. A detached HEAD fails first, a missing remote leads to
// the publish prompt, and otherwise the repository's sync runs with its errors translated.
rx::Signal<double> VLExistingRepositoryViewModel::runSync()
{
    // An empty repository gets past this check even with the detached flag set, so it can still
    // reach the publish prompt or the sync.
    if (detachedHEADProperty.get() && !isEmpty())
        return rx::Signal<double>::error(detachedHEADErrorWithTitle(vl::localized("Cannot Sync")));
    // ignoreValues drops the prompt's view model, so mapReplace has nothing to replace and serves
    // to turn the type into double. The caller sees completion or an error, but no progress.
    if (!remoteProperty.get().has_value())
        return promptToPublishCommand().execute().ignoreValues().mapReplace(0.0);
    // Counted after both checks, so a refused sync or a publish prompt does not raise the count.
    tracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::Sync); });
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    return shownRepository->syncCommand().execute().catchError([weakSelf](const Error &error) {
        const auto self = weakSelf.lock();
        return rx::Signal<double>::error(self ? self->syncErrorForRepositoryError(error) : error);
    });
}

// Must run once a shared_ptr owns this object, because weak_from_this is empty during
// construction, and before startStepsAfterSync, which dereferences commands.sync. The view model
// holds the commands, so their callbacks refer back to it weakly: a strong pointer would form a
// cycle and keep it alive.
void VLExistingRepositoryViewModel::setUpCommands()
{
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    const VLRepositoryPtr repository = shownRepository;
    // bindSyncState sets syncing while a push, pull or sync runs, so one of them running disables
    // push, pull, sync and publish together.
    const rx::Signal<bool> notSyncing = syncingProperty.values().negate();

    commands.promptToPublish.emplace([weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->promptToPublish() : rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>>::empty();
    });
    commands.checkOutLatestBranch.emplace([weakSelf](const QString &branchName) {
        const auto self = weakSelf.lock();
        return self ? self->checkOutLatestBranch(branchName) : rx::Signal<rx::Unit>::empty();
    });
    commands.checkOutLatestPullRequest.emplace([weakSelf](const QString &pullRequestNumber) {
        const auto self = weakSelf.lock();
        return self ? self->checkOutLatestPullRequest(pullRequestNumber) : rx::Signal<rx::Unit>::empty();
    });
    commands.openFile.emplace([weakSelf](const QString &filePath) {
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        // The validation may finish later, so the second step checks again whether the view model
        // still lives.
        const std::weak_ptr<VLExistingRepositoryViewModel> weak = self;
        return self->validatedURLForRelativePath(filePath).flattenMap([weak](const QUrl &url) {
            const auto strong = weak.lock();
            return strong ? strong->revealFileAtURL(url) : rx::Signal<rx::Unit>::empty();
        });
    });
    commands.push.emplace(notSyncing, [weakSelf, repository](const rx::Unit &) {
        const auto self = weakSelf.lock();
        // HEAD is tested when the command runs, not through its enabled state, so the user gets an
        // error that explains the refusal.
        if (self && self->detachedHEADProperty.get() && !self->isEmpty())
            return rx::Signal<double>::error(detachedHEADErrorWithTitle(vl::localized("Cannot Push")));
        return repository->pushCommand().execute();
    });
    commands.pull.emplace(notSyncing, [repository](const rx::Unit &) { return repository->pullCommand().execute(); });
    commands.sync.emplace(notSyncing, [weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->runSync() : rx::Signal<double>::empty();
    });
    // Both conditions must hold: with deletion enabled but the default branch current, (true,
    // true) gives false and the command is off.
    commands.deleteCurrentBranch.emplace(
        rx::combineLatest(repository->deleteBranchCommand().enabled(), onDefaultBranchProperty.values())
            .map([](const std::tuple<bool, bool> &states) { return std::get<0>(states) && !std::get<1>(states); }),
        [weakSelf](const rx::Unit &) {
            const auto self = weakSelf.lock();
            return self ? self->deleteCurrentBranchNow() : rx::Signal<rx::Unit>::empty();
        });
    commands.merge.emplace(repository->mergeCommand());
    commands.mergeFromDefaultBranch.emplace(
        rx::combineLatest(repository->mergeCommand().enabled(), onDefaultBranchProperty.values())
            .map([](const std::tuple<bool, bool> &states) { return std::get<0>(states) && !std::get<1>(states); }),
        [weakSelf](const rx::Unit &) {
            const auto self = weakSelf.lock();
            return self ? self->mergeFromDefaultBranch() : rx::Signal<bool>::empty();
        });
    commands.publish.emplace(notSyncing, [weakSelf](const std::shared_ptr<VLPushRepositoryViewModel> &options) {
        const auto self = weakSelf.lock();
        return self ? self->publish(options) : rx::Signal<double>::empty();
    });
    // Does no work of its own: the chosen branch comes back as the execution's one value, so
    // subscribers to the command learn of the choice.
    commands.selectCompareBranch.emplace(
        [](const VLBranchPtr &branch) { return rx::Signal<VLBranchPtr>::just(branch); });
}

// Derives the title and status texts from the remote and the tracking branch, and the syncing flag
// from the repository's own commands, so operations started outside this view model count too.
void VLExistingRepositoryViewModel::bindSyncState()
{
    const VLRepositoryPtr repository = shownRepository;
    // Starts with 0, so the title reads Sync until both inputs have reported. The last value is
    // replayed because the title and status bindings below subscribe separately.
    syncActionValues =
        untilGone(
            rx::combineLatest(remoteProperty.values()
                                  .map([](const std::optional<VLGitRemote> &remote) { return remote.has_value(); })
                                  .distinctUntilChanged(),
                              trackingBranchSignal().map(
                                  [](const std::optional<VLGitBranch> &tracking) { return tracking.has_value(); }))
                .map([](const std::tuple<bool, bool> &known) {
                    // 0 stands for Sync and 1 for Publish. A remote without a tracking branch,
                    // (true, false), gives 1, and so does having no remote.
                    return std::get<0>(known) && std::get<1>(known) ? 0 : 1;
                })
                .startWith(0)
                .distinctUntilChanged())
            .replayLast();
    const auto onMain = syncActionValues.deliverOn(rx::Scheduler::mainThread());
    keep(syncTitleProperty.bind(
        onMain.map([](const int &action) { return action == 1 ? vl::localized("Publish") : vl::localized("Sync"); })));
    keep(syncStatusProperty.bind(onMain.map(
        [](const int &action) { return action == 1 ? vl::localized("Publishing") : vl::localized("Syncing"); })));
    keep(syncingProperty.bind(
        untilGone(rx::combineLatest(repository->pushCommand().executing(), repository->pullCommand().executing(),
                                    repository->syncCommand().executing())
                      .map([](const std::tuple<bool, bool, bool> &running) {
                          return std::get<0>(running) || std::get<1>(running) || std::get<2>(running);
                      })
                      .distinctUntilChanged())));
}

// Hangs two independent jobs on the end of a sync: deleting merged branches and refreshing pull
// requests. They subscribe apart, so a failure in one does not hold up the other.
void VLExistingRepositoryViewModel::startStepsAfterSync()
{
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    const VLRepositoryPtr repository = shownRepository;
    const std::shared_ptr<VLRepositoryTracker> repositoryTracker = world.repositoryTracker;
    // One event once each execution of this view model's sync has ended, whichever way it went.
    const auto syncsEnded = commands.sync->executionSignals().flattenMap([](const rx::Signal<double> &execution) {
        // Progress is dropped and an error becomes completion, so the event follows a failed sync
        // as well as a successful one.
        return execution.ignoreValues().catchTo(rx::Signal<double>::empty()).then([] {
            return rx::Signal<rx::Unit>::just(rx::Unit{});
        });
    });
    keep(syncsEnded
             .switchMap([weakSelf](const rx::Unit &) {
                 const auto self = weakSelf.lock();
                 if (!self)
                     return rx::Signal<rx::Unit>::empty();
                 // Caught inside switchMap, because an error passed outward would end the
                 // subscription and later syncs would get no cleanup.
                 return self->deleteMergedBranches().catchError([](const Error &error) {
                     VL_LOG(QStringLiteral("Error deleting merged branches: %1").arg(qrv_description(error)));
                     return rx::Signal<rx::Unit>::empty();
                 });
             })
             .subscribe());
    keep(syncsEnded
             .switchMap([repositoryTracker, repository](const rx::Unit &) {
                 if (!repositoryTracker)
                     return rx::Signal<rx::Unit>::empty();
                 return repositoryTracker->refreshPullRequestsForRepository(repository)
                     .catchError([](const Error &error) {
                         VL_LOG(QStringLiteral("Error refreshing pull requests from server: %1")
                                    .arg(qrv_description(error)));
                         return rx::Signal<rx::Unit>::empty();
                     });
             })
             .subscribe());
}
