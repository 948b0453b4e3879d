#pragma once

#include "APIPullRequest.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitBranch.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class VLAutocompleteDataSource;
class VLExistingRepositoryViewModel;
class VLIssuesCache;
class VLUsageTracker;
class VLUsersController;
class VLVantrelUserCache;

extern const QString VLCreatePullRequestViewModelErrorDomain;  // "VLCreatePullRequestViewModelErrorDomain"
enum VLCreatePullRequestViewModelErrorCode {
    // The service refused the pull request; its messages are the recovery suggestion.
    VLCreatePullRequestViewModelErrorServiceRequestFailed = -1,
};

enum VLPullRequestMergeState : qint64 {
    VLPullRequestMergeStateMergeable = 0,
    VLPullRequestMergeStateConflicted = 1,   // also when the merge could not be computed
    VLPullRequestMergeStateDetermining = 2,  // an analysis runs, or a branch is not known
};

class VLCreatePullRequestViewModel;
using VLCreatePullRequestViewModelPtr = std::shared_ptr<VLCreatePullRequestViewModel>;

// The pull-request composer's model for the repository open in a main window: the source (the
// checked-out branch) and the destination (the compare branch, else the default branch), a title
// and a body proposed from the commits the source adds, whether the source merges cleanly, whether
// creating will sync first, and the creation itself (sync or push as needed, then the service's
// request, in the fork parent for a destination on the upstream remote).
//
// Git work runs in concurrent operations of the repository; only the newest request of each
// derivation delivers, on the main thread. The service is asked through the signed-in client of the
// hosted counterpart's server. Main thread only; make it with create(), its pipelines hold it weakly.
class VLCreatePullRequestViewModel : public rx::ViewModel,
                                     public std::enable_shared_from_this<VLCreatePullRequestViewModel> {
    struct Private {};

public:
    struct Dependencies {
        std::shared_ptr<VLExistingRepositoryViewModel> repositoryViewModel{};  // required
        std::shared_ptr<VLUsersController> usersController{};                  // required
        std::shared_ptr<VLVantrelUserCache> userCache{};                       // optional: no @user completion
        std::shared_ptr<VLUsageTracker> usageTracker{};                        // required
        std::shared_ptr<VLIssuesCache> issuesCache{};                          // optional: no #issue completion
        // Where the wait after publishing the destination for the first time runs.
        rx::SchedulerPtr scheduler = rx::Scheduler::mainThread();
    };
    // How long the service is given to see a branch published just now before the request.
    static constexpr double firstPushSettlingInterval = 5.0;

    static VLCreatePullRequestViewModelPtr create(Dependencies dependencies);
    VLCreatePullRequestViewModel(Private, Dependencies dependencies);
    ~VLCreatePullRequestViewModel() override;

    const rx::Property<QString> &title() const { return titleProperty; }
    const rx::Property<QString> &body() const { return bodyProperty; }
    // Null while there is no current branch.
    const rx::ReadOnlyProperty<QString> &sourceBranchName() const { return sourceNameProperty; }
    const rx::ReadOnlyProperty<VLBranchPtr> &destinationBranch() const { return destinationProperty; }
    // Sends the created pull request once.
    const rx::Command<rx::Unit, APIPullRequestPtr> &createPullRequestCommand() const { return *createCommand; }
    // The create command's errors, a refusal of the service as error -1.
    rx::Signal<Error> errors() const { return errorsSubject.signal(); }
    const rx::ReadOnlyProperty<qint64> &mergeState() const { return mergeStateProperty; }
    const rx::ReadOnlyProperty<bool> &hasUniqueCommits() const { return uniqueProperty; }
    const rx::ReadOnlyProperty<QString> &defaultTitle() const { return defaultTitleProperty; }
    const rx::ReadOnlyProperty<QString> &defaultBody() const { return defaultBodyProperty; }
    // The current branch or the destination has commits not on their remote: creating syncs first.
    const rx::ReadOnlyProperty<bool> &hasLocalCommits() const { return localCommitsProperty; }
    const QList<std::shared_ptr<VLAutocompleteDataSource>> &autocompletionSources() const { return completions; }
    const rx::ReadOnlyProperty<QString> &statusText() const { return statusProperty; }
    const rx::Property<QString> &creatingStatusText() const { return creatingStatusProperty; }
    // The open pull request of the current branch; null when none.
    const rx::ReadOnlyProperty<APIPullRequestPtr> &pullRequest() const;
    // The open repository's compare-branch command.
    const rx::Command<VLBranchPtr, VLBranchPtr> &selectDestinationBranchCommand() const;
    const std::shared_ptr<VLExistingRepositoryViewModel> &repositoryViewModel() const
    {
        return given.repositoryViewModel;
    }

    // The status sentence for the state (the same-branch and no-commits rules first).
    static QString statusTextFor(qint64 mergeState, bool hasUniqueCommits, const QString &sourceBranchName,
                                 const VLBranchPtr &destination);
    // The proposed title: the single commit's summary, else the branch name in words.
    static QString defaultTitleFor(const VLComparisonGraphCommits &uniqueCommits, const QString &sourceBranchName);
    // The local branch of the source's name is the destination.
    static bool isSameBranch(const QString &sourceBranchName, const VLBranchPtr &destination);
    // A refusal of the service as error -1; every other error as it is.
    static Error translatedCreationError(const Error &error);

private:
    void bind();
    rx::Signal<std::optional<VLGitBranch>> lookUpBranch(const QString &name, const QString &remoteName) const;
    rx::Signal<APIPullRequestPtr> createPullRequest();

    const Dependencies given;
    rx::Property<QString> titleProperty;
    rx::Property<QString> bodyProperty;
    rx::Property<QString> sourceNameProperty;
    rx::Property<VLBranchPtr> destinationProperty;
    rx::Property<std::optional<VLGitBranch>> sourceHandle;
    rx::Property<std::optional<VLGitBranch>> destinationHandle;
    rx::Property<qint64> mergeStateProperty{VLPullRequestMergeStateDetermining};
    rx::Property<bool> uniqueProperty{false};
    rx::Property<VLComparisonGraphCommits> lastUniqueCommits;
    rx::Property<QString> defaultTitleProperty;
    rx::Property<QString> defaultBodyProperty;
    rx::Property<bool> destinationHasLocalCommits{false};
    rx::Property<bool> localCommitsProperty{false};
    rx::Property<QString> statusProperty;
    rx::Property<QString> creatingStatusProperty;
    rx::Subject<Error> errorsSubject;
    QList<std::shared_ptr<VLAutocompleteDataSource>> completions;
    std::optional<rx::Command<rx::Unit, APIPullRequestPtr>> createCommand;
    rx::CompoundDisposable lifetime;
};
