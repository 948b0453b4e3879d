#pragma once

#include "Accounts/VLClient.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLGitRemote.h"
#include "GitEngine/VLRepository.h"
#include "History/VLComparisonGraph.h"
#include "History/VLComparisonGraphBranch.h"
#include "History/VLComparisonGraphViewModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "Reactive/Reactive.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class APIUser;
class VLBackgroundFetchManager;
class VLChangesViewModel;
class VLIssuesCache;
class VLPersistentStateManager;
class VLPushRepositoryViewModel;
class VLRepositoryTracker;
class VLUsageTracker;
class VLUsersController;

extern const QString VLExistingRepositoryViewModelErrorDomain;  // "VLExistingRepositoryViewModelErrorDomain"
enum VLExistingRepositoryViewModelErrorCode {
    // Revealing a file in the file manager failed.
    VLExistingRepositoryViewModelErrorOpeningURL = 1,
    // Kept for its number; nothing produces it.
    VLExistingRepositoryViewModelErrorFileDoesNotExist = 2,
    // A path leads outside the repository's folder.
    VLExistingRepositoryViewModelErrorFileOutsideOfRepository = 3,
    // Sync or push while HEAD is detached in a repository that has commits.
    VLExistingRepositoryViewModelErrorDetachedHEAD = 4,
    // A publish was confirmed without an account or organization to own the hosted repository.
    VLExistingRepositoryViewModelErrorNoPublishOwner = 5,
    // The hosting service refused or could not take the publish (its error is the underlying
    // error; its description and detail messages are the recovery suggestion).
    VLExistingRepositoryViewModelErrorPublishRequestFailed = 6,
};

// Shows the file at the absolute path in the desktop's file manager: opens the folder that holds
// it, or a folder itself; false when no file manager took the request. Main thread.
bool vl_revealFileInFileManager(const QString &path);

// A step of the comparison graph: takes the current graph (or none) and returns the next one.
using VLComparisonGraphOperation = std::function<VLComparisonGraphPtr(const VLComparisonGraphPtr &)>;

class VLExistingRepositoryViewModel;
using VLExistingRepositoryViewModelPtr = std::shared_ptr<VLExistingRepositoryViewModel>;

// The view model of one open repository in a main window: the live branch state (current,
// tracking and compare branch, default and upstream remote, branch list, detached and empty
// flags), the comparison graph of the current and the compare branch, and the user's git commands
// on the repository (sync, push, pull, publish, check-outs, merge, branch deletion, choosing the
// compare branch, revealing a file).
//
// Every value is derived by a pipeline built once by the initializer: an update signal of the
// repository, the application becoming active or a change of another value of this object starts
// a re-read in a concurrent operation of the repository, whose result is handed to the main thread
// and assigned there. Nothing is polled. Results computed on other threads (the remote URL, the
// pull-request lookup, the lane reads) reach the properties on the main thread only.
//
// Main thread only. Make it with create(); pipelines hold it weakly and end when it goes.
class VLExistingRepositoryViewModel : public VLRepositoryViewModel,
                                      public std::enable_shared_from_this<VLExistingRepositoryViewModel> {
    struct Private {};

public:
    // What the view model uses of the world; the program's comes from standardEnvironment().
    struct Environment {
        // The application's became-active signal: one value each time the application becomes
        // active.
        rx::Signal<rx::Unit> becameActive;
        // The accounts registry (signed-in clients by server).
        std::shared_ptr<VLUsersController> usersController;
        // Refreshes the repository's open pull requests after each sync; none: they are not
        // refreshed.
        std::shared_ptr<VLRepositoryTracker> repositoryTracker;
        // Makes the background fetch manager of the repository; none when fetching is turned off.
        std::function<std::shared_ptr<VLBackgroundFetchManager>(const VLRepositoryPtr &)> makeFetchManager;
        // Makes the open-issues cache of a server's signed-in client, named after the server's host.
        std::function<std::shared_ptr<VLIssuesCache>(const VLClientPtr &client, const QString &name)> makeIssuesCache;
        // Shows the file (or folder) at the absolute path, which exists, in a window of the desktop's
        // file manager; false when no file manager took it. Runs on the main thread.
        std::function<bool(const QString &path)> revealFile;
        // Asks the person to sign in, saying why (the application's login-required command). None:
        // the request goes nowhere.
        std::function<void(const QString &message)> requireLogin;
    };
    // The shared accounts registry and repository tracker, the preference-driven fetch manager, the
    // issue stores under the caches folder and the desktop's file manager; a became-active signal
    // that never sends.
    static Environment standardEnvironment();

    // Asserts that the repository, the usage tracker and the state store are present.
    static VLExistingRepositoryViewModelPtr create(const VLRepositoryPtr &repository,
                                                   const std::shared_ptr<VLUsageTracker> &usageTracker,
                                                   const std::shared_ptr<VLPersistentStateManager> &stateManager,
                                                   Environment environment = standardEnvironment());
    VLExistingRepositoryViewModel(Private, const VLRepositoryPtr &repository,
                                  const std::shared_ptr<VLUsageTracker> &usageTracker,
                                  const std::shared_ptr<VLPersistentStateManager> &stateManager,
                                  Environment environment);
    ~VLExistingRepositoryViewModel() override;

    // ---- Fixed parts

    const VLRepositoryPtr &repository() const { return shownRepository; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }
    const std::shared_ptr<VLPersistentStateManager> &stateManager() const { return store; }
    const Environment &environment() const { return world; }
    // None when background fetching is turned off.
    const std::shared_ptr<VLBackgroundFetchManager> &fetchManager() const { return backgroundFetchManager; }
    // The changes pane's model; made last by the initializer.
    const std::shared_ptr<VLChangesViewModel> &changesViewModel() const { return changes; }
    // The state store's signed-in user of the public service, as it changes.
    const rx::Signal<std::shared_ptr<const APIUser>> &primaryUserSignal() const { return primaryUser; }
    // Messages that tell the user to sign in first (sent by the publish prompt).
    rx::Signal<QString> loginRequiredMessages() const { return loginRequiredMessagesSubject.signal(); }
    // Graph steps that enter the running comparison graph after the pipeline's own (older commits).
    const rx::Subject<VLComparisonGraphOperation> &saveEarlierCommitOperations() const
    {
        return earlierCommitOperations;
    }
    // The repository's HEADUpdated on the main thread.
    const rx::Signal<rx::Unit> &HEADChangedSignal() const { return HEADChanged; }

    // ---- Branch state (main thread)

    // The default remote.
    const rx::ReadOnlyProperty<std::optional<VLGitRemote>> &remote() const { return remoteProperty; }
    // The name of the remote that points at the fork parent; null when the repository is no fork.
    const rx::ReadOnlyProperty<QString> &upstreamRemoteName() const { return upstreamRemoteNameProperty; }
    // The checked-out branch (none when HEAD is detached or unborn); replays its latest value.
    const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal() const { return currentBranchValues; }
    const rx::ReadOnlyProperty<std::optional<VLGitBranch>> &currentBranch() const { return currentBranchProperty; }
    // "master" until the first read; "HEAD" when detached.
    const rx::ReadOnlyProperty<QString> &currentBranchName() const { return currentBranchNameProperty; }
    const rx::ReadOnlyProperty<VLBranchPtr> &compareBranch() const { return compareBranchProperty; }
    // The compare branch as the pipeline chooses it: the rule's candidate, then each manual choice.
    const rx::Signal<VLBranchPtr> &compareBranchSignal() const { return compareBranchValues; }
    const rx::ReadOnlyProperty<std::optional<VLGitBranch>> &trackingBranch() const { return trackingBranchProperty; }
    // The tracking branch of the current branch as it is re-read; replays its latest value.
    const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal() const { return trackingBranchValues; }
    const rx::ReadOnlyProperty<VLComparisonGraphPtr> &comparisonGraph() const { return comparisonGraphProperty; }
    // The current lane's unsynced commits; an empty array before the first graph.
    const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal() const { return localCommits; }
    const rx::ReadOnlyProperty<bool> &detachedHEAD() const { return detachedHEADProperty; }
    const rx::ReadOnlyProperty<bool> &empty() const { return emptyProperty; }
    bool isEmpty() const { return emptyProperty.get(); }
    const rx::Signal<bool> &emptySignal() const { return emptyValues; }
    const rx::ReadOnlyProperty<bool> &onDefaultBranch() const { return onDefaultBranchProperty; }
    // Local branches and those of the default and the upstream remote; the current branch first.
    const rx::ReadOnlyProperty<std::vector<VLGitBranch>> &branches() const { return branchesProperty; }
    const rx::ReadOnlyProperty<bool> &switchingBranches() const { return switchingBranchesProperty; }
    // One of the repository's push, pull or sync commands runs.
    const rx::ReadOnlyProperty<bool> &syncing() const { return syncingProperty; }
    // 1 when the sync button publishes, 0 when it syncs; replays its latest value.
    const rx::Signal<int> &syncAction() const { return syncActionValues; }
    // "Syncing" or "Publishing".
    const rx::ReadOnlyProperty<QString> &syncStatus() const { return syncStatusProperty; }
    rx::Signal<std::optional<QDateTime>> lastSyncedDate() const override { return lastSyncedDates; }
    const rx::ReadOnlyProperty<std::shared_ptr<VLIssuesCache>> &issuesCache() const { return issuesCacheProperty; }
    // YES while the window shows the pull-request panel.
    const rx::Property<bool> &creatingPullRequest() const { return creatingPullRequestProperty; }

    // ---- Commands

    rx::Command<rx::Unit, double> syncCommand() const override { return *commands.sync; }
    const rx::Command<rx::Unit, double> &pushCommand() const { return *commands.push; }
    const rx::Command<rx::Unit, double> &pullCommand() const { return *commands.pull; }
    // Sends one publish options model, or nothing (with a sign-in message) when nobody is signed in.
    const rx::Command<rx::Unit, std::shared_ptr<VLPushRepositoryViewModel>> &promptToPublishCommand() const
    {
        return *commands.promptToPublish;
    }
    const rx::Command<std::shared_ptr<VLPushRepositoryViewModel>, double> &publishCommand() const
    {
        return *commands.publish;
    }
    // Input: a branch name.
    const rx::Command<QString, rx::Unit> &checkOutLatestBranchCommand() const { return *commands.checkOutLatestBranch; }
    // Input: a pull request number as text.
    const rx::Command<QString, rx::Unit> &checkOutLatestPullRequestCommand() const
    {
        return *commands.checkOutLatestPullRequest;
    }
    // Input: a path relative to the repository's folder; reveals the file.
    const rx::Command<QString, rx::Unit> &openFileCommand() const { return *commands.openFile; }
    const rx::Command<rx::Unit, rx::Unit> &deleteCurrentBranch() const { return *commands.deleteCurrentBranch; }
    // The repository's own merge command: YES when the merge stopped with conflicts.
    const rx::Command<VLBranchPtr, bool> &mergeCommand() const { return *commands.merge; }
    const rx::Command<rx::Unit, bool> &mergeFromDefaultBranchCommand() const
    {
        return *commands.mergeFromDefaultBranch;
    }
    // Renames the branch (the one checked out when the rename was asked for; none on a detached
    // HEAD, which is refused) to the new name in one exclusive operation. When it is still the
    // checked-out branch it stays checked out under the new name, the uncommitted changes left in
    // place. A name git refuses fails before git runs.
    rx::Signal<rx::Unit> renameBranch(const std::optional<VLGitBranch> &branch, const QString &newName);
    // Input: a branch, or none; sends it once.
    const rx::Command<VLBranchPtr, VLBranchPtr> &selectCompareBranchCommand() const
    {
        return *commands.selectCompareBranch;
    }

    // ---- Background fetch, issues cache and earlier commits

    // Fetches the repository in the background while the view model is active; returns the handle
    // that stops it (an empty one when there is no fetch manager).
    rx::Disposable startAutomaticBackgroundFetching();
    // Keeps issuesCache on a cache of the hosted counterpart's open issues.
    void keepIssuesCacheUpToDate();
    // The next batch of older commits of the lane (newest first), delivered on the main thread after
    // the graph step that adds them was queued on saveEarlierCommitOperations. With `all`, every older
    // commit in one walk, and no value: the signal completes once the graph step was queued, and the
    // graph holds the commits (a whole history is not copied for the caller).
    rx::Signal<VLComparisonGraphCommits> loadEarlierCommitsForBranch(const VLComparisonGraphBranchPtr &branch,
                                                                     const VLComparisonGraphPtr &graph,
                                                                     bool all = false);
    // What the graph strip's model reads and runs of this model: the graph, the current branch, the
    // pull-request flag, the sync state, the commands and the loading of older commits. The update
    // merges the compare branch of the moment when it runs (nothing once this model is gone); the
    // other inputs keep this model alive while the strip's model lives.
    VLComparisonGraphViewModel::Inputs comparisonGraphInputs();

    // ---- Publishing and the upstream remote

    // The first open pull request whose head is the named branch of this repository's counterpart.
    APIPullRequestPtr pullRequestForBranchName(const QString &branchName) const;
    // Adds the remote of the fork parent; sends it (or none), then completes.
    rx::Signal<std::optional<VLGitRemote>> findAndAddUpstreamRemote(const APIRepositoryPtr &parentRepository);
    // Pushes the current branch to the default remote for the first time; main thread.
    rx::Signal<double> publishCurrentBranch();
    // Deletes the branch the current branch tracks, on that branch's remote; the local branch stays.
    // Without a tracking branch it refuses (VLRepositoryErrorInvalidBranch). Main thread.
    rx::Signal<rx::Unit> unpublishCurrentBranch();
    // Creates the hosted repository, links it as the remote and pushes the current branch; a
    // failure reads "Error Publishing Repository" and offers "Try Again". The publish sheet's
    // confirmation runs it with the sheet's values.
    rx::Signal<double> publishRepository(const QString &name, const QString &description,
                                         const std::shared_ptr<const APIEntity> &entity, const APITeamPtr &team,
                                         bool isPrivate);

    // ---- Opening and revealing files

    // The file URL of the relative path inside the repository's folder, or error 3 for a path that
    // leads outside it. Runs once, on a background scheduler, on the first subscription; replayed.
    rx::Signal<QUrl> validatedURLForRelativePath(const QString &filePath) const;
    // Shows the file in the desktop's file manager (the folder that holds it; a folder itself, so
    // the repository's own folder shows its contents). Error 1 when the file is not there ("may
    // have been moved or deleted") or no file manager took it ("No file manager could be started").
    // Starts at once: the disk is asked off the main thread, the desktop on it; replayed.
    rx::Signal<rx::Unit> revealFileAtURL(const QUrl &absoluteURL) const;

    // ---- Post-sync clean-up

    // Deletes every local branch that mergedBranchesEligibleForDeletion finds, one exclusive
    // operation each; no values.
    rx::Signal<rx::Unit> deleteMergedBranches();
    // The local branches fully contained in the default branch that the user is not likely to come
    // back to.
    rx::Signal<VLGitBranch> mergedBranchesEligibleForDeletion();
    // The local branches that pass the name and automatic-stash rules, in the connection's order.
    rx::Signal<VLGitBranch> localBranchesEligibleForDeletionWithDefaultBranch(const VLGitBranch &defaultBranch,
                                                                              const VLGitConnectionPtr &connection);

    // The error of a sync or push on a detached HEAD, titled "Cannot Sync" or "Cannot Push".
    static Error detachedHEADErrorWithTitle(const QString &title);

    // One value each time the application becomes active, as long as this model lives.
    rx::Signal<rx::Unit> becameActive() const { return world.becameActive.takeUntil(deallocated()); }

private:
    void setUp();
    // Makes the sync, push, pull, branch, merge, publish, compare-branch and open-file commands.
    void setUpCommands();
    // Binds syncing, syncAction, syncTitle and syncStatus.
    void bindSyncState();
    // The steps that follow every execution of syncCommand (clean-up, pull-request refresh).
    void startStepsAfterSync();
    // The bindings of the branch state, in the initializer's order.
    void bindRemoteAndBranches();
    void bindCompareBranch();
    void bindComparisonGraph();
    void bindBranchFlags();
    void bindBranchList();
    void bindHostingState();
    void startFetchAfterRemoteChange();
    void makeChangesViewModel();

    // Keeps the subscription until the view model goes.
    void keep(const rx::Disposable &disposable) { lifetime.add(disposable); }
    // The signal until the view model goes.
    template <class T>
    rx::Signal<T> untilGone(const rx::Signal<T> &signal) const
    {
        return signal.takeUntil(deallocated());
    }
    VLRepositoryPtr shownRepository;
    std::shared_ptr<VLUsageTracker> tracker;
    std::shared_ptr<VLPersistentStateManager> store;
    Environment world;
    std::shared_ptr<VLBackgroundFetchManager> backgroundFetchManager;
    std::shared_ptr<VLChangesViewModel> changes;
    rx::Signal<std::shared_ptr<const APIUser>> primaryUser;
    rx::Subject<QString> loginRequiredMessagesSubject;
    rx::Subject<VLComparisonGraphOperation> earlierCommitOperations;
    rx::Signal<rx::Unit> HEADChanged;

    rx::Property<std::optional<VLGitRemote>> remoteProperty;
    rx::Property<QString> upstreamRemoteNameProperty;
    rx::Signal<std::optional<VLGitBranch>> currentBranchValues;
    // The names read from the repository, without the property's placeholder before the first read.
    rx::Signal<QString> currentBranchNameValues;
    rx::Property<std::optional<VLGitBranch>> currentBranchProperty;
    rx::Property<QString> currentBranchNameProperty{QStringLiteral("master")};
    rx::Signal<VLBranchPtr> compareBranchValues;
    rx::Property<VLBranchPtr> compareBranchProperty;
    rx::Signal<std::optional<VLGitBranch>> trackingBranchValues;
    rx::Property<std::optional<VLGitBranch>> trackingBranchProperty;
    rx::Property<VLComparisonGraphPtr> comparisonGraphProperty;
    rx::Signal<VLSharedComparisonGraphCommits> localCommits;
    rx::Property<bool> detachedHEADProperty{false};
    rx::Property<bool> emptyProperty{false};
    rx::Signal<bool> emptyValues;
    rx::Property<bool> onDefaultBranchProperty{false};
    rx::Property<std::vector<VLGitBranch>> branchesProperty;
    rx::Property<bool> switchingBranchesProperty{false};
    rx::Property<bool> syncingProperty{false};
    rx::Signal<int> syncActionValues;
    rx::Property<QString> syncStatusProperty;
    rx::Signal<std::optional<QDateTime>> lastSyncedDates;
    rx::Property<std::shared_ptr<VLIssuesCache>> issuesCacheProperty;
    rx::Property<bool> creatingPullRequestProperty{false};

    struct Commands {
        std::optional<rx::Command<rx::Unit, double>> sync;
        std::optional<rx::Command<rx::Unit, double>> push;
        std::optional<rx::Command<rx::Unit, double>> pull;
        std::optional<rx::Command<rx::Unit, std::shared_ptr<VLPushRepositoryViewModel>>> promptToPublish;
        std::optional<rx::Command<std::shared_ptr<VLPushRepositoryViewModel>, double>> publish;
        std::optional<rx::Command<QString, rx::Unit>> checkOutLatestBranch;
        std::optional<rx::Command<QString, rx::Unit>> checkOutLatestPullRequest;
        std::optional<rx::Command<QString, rx::Unit>> openFile;
        std::optional<rx::Command<rx::Unit, rx::Unit>> deleteCurrentBranch;
        std::optional<rx::Command<VLBranchPtr, bool>> merge;
        std::optional<rx::Command<rx::Unit, bool>> mergeFromDefaultBranch;
        std::optional<rx::Command<VLBranchPtr, VLBranchPtr>> selectCompareBranch;
    } commands;

    rx::CompoundDisposable lifetime;

    // State of the sync, branch, clean-up and publishing commands.
    // The sync's work: the branch checks, the count and the repository's sync, its errors mapped.
    rx::Signal<double> runSync();
    // What the user sees of a failure of the repository's sync.
    Error syncErrorForRepositoryError(const Error &error);
    rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>> promptToPublish();
    rx::Signal<double> publish(const std::shared_ptr<VLPushRepositoryViewModel> &options);
    struct PublishRequest {
        QString name;
        QString description;
        std::shared_ptr<const APIEntity> entity;
        APITeamPtr team;
        bool isPrivate = false;
    };
    // The publish from the step not yet done: the creation (unless `created`), then the push.
    rx::Signal<double> publishRepositorySteps(const PublishRequest &request,
                                              const std::shared_ptr<std::atomic_bool> &created);
    // The check-outs for links: a branch by a valid name that does not start with "-", a pull
    // request by digits only; anything else is refused before git runs.
    rx::Signal<rx::Unit> checkOutLatestBranch(const QString &branchName);
    rx::Signal<rx::Unit> checkOutLatestPullRequest(const QString &pullRequestNumber);
    rx::Signal<rx::Unit> deleteCurrentBranchNow();
    rx::Signal<bool> mergeFromDefaultBranch();
    // The name and stash rules of the clean-up with the recent names read beforehand.
    static rx::Signal<VLGitBranch> localBranchesEligibleForDeletion(const VLGitBranch &defaultBranch,
                                                                    const VLGitConnectionPtr &connection,
                                                                    const QStringList &recentNames);
};
