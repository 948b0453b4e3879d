#pragma once

#include "APIPullRequest.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class VLRepositoryViewModel;
using VLRepositoryViewModelPtr = std::shared_ptr<VLRepositoryViewModel>;

// The view model of whatever the content area of a main window shows for the selected repository:
// the open repository, the notice of a missing folder or the progress of a clone. The window reads
// these five values from whichever one is current; the two kinds that cannot sync or open pull
// requests keep the neutral values this class starts with ("Sync", no date, no pull request, a
// sync command that is never enabled).
//
// Main thread only.
class VLRepositoryViewModel : public rx::ViewModel {
public:
    VLRepositoryViewModel();
    ~VLRepositoryViewModel() override;

    // The title of the Sync menu item and button: the localized "Sync" unless a subclass says more.
    const rx::ReadOnlyProperty<QString> &syncTitle() const { return syncTitleProperty; }
    // The date of the last fetch, pull or sync; here one empty value, then completion.
    virtual rx::Signal<std::optional<QDateTime>> lastSyncedDate() const;
    const rx::ReadOnlyProperty<bool> &canCreatePullRequests() const { return canCreatePullRequestsProperty; }
    const rx::ReadOnlyProperty<APIPullRequestPtr> &pullRequestForCurrentBranch() const { return pullRequestProperty; }
    // Sends the sync's progress. Here never enabled, and an execution would complete at once.
    virtual rx::Command<rx::Unit, double> syncCommand() const { return baseSyncCommand; }

protected:
    rx::Property<QString> syncTitleProperty;
    rx::Property<bool> canCreatePullRequestsProperty{false};
    rx::Property<APIPullRequestPtr> pullRequestProperty;

private:
    rx::Command<rx::Unit, double> baseSyncCommand;
};
