#pragma once

#include "Accounts/VLVantrelUserCache.h"
#include "GitEngine/VLRepository.h"
#include "History/VLCommitListViewModel.h"
#include "History/VLComparisonGraphSelection.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <memory>

class VLUsageTracker;

class VLHistoryViewModel;
using VLHistoryViewModelPtr = std::shared_ptr<VLHistoryViewModel>;

// The history tab: lists the commits of the lane selected in the comparison graph and keeps the
// list and the graph in step. A commit, a range or a lane picked on the graph selects its (newest)
// commit's row; a row the user picks in the list selects that commit on the graph. A lane with no
// commits loaded yet has its first page loaded when it is selected.
//
// - Only selections the user makes in the list go back to the graph: the row selected to follow
//   the graph (a range or a lane) or after the list reloads never replaces the graph's selection.
// - A selected file row of the commit the graph selects again stays selected.
//
// Main thread only.
class VLHistoryViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLHistoryViewModel> {
    struct Private {};

public:
    using SelectCommitCommand = std::shared_ptr<rx::Command<QString, rx::Unit>>;

    // The selection signal and both commands are required.
    static VLHistoryViewModelPtr
    create(const VLRepositoryPtr &repository, const rx::Signal<VLComparisonGraphSelectionPtr> &selectionSignal,
           const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
           const VLCommitListViewModel::LoadCommand &loadCommitsCommand, const SelectCommitCommand &selectCommitCommand,
           const std::shared_ptr<VLUsageTracker> &usageTracker, const VLVantrelUserCachePtr &userCache,
           VLCommitListViewModel::Schedulers schedulers = {});
    VLHistoryViewModel(Private, const SelectCommitCommand &selectCommitCommand);
    ~VLHistoryViewModel() override;

    const VLCommitListViewModelPtr &commitListViewModel() const { return commitList; }
    const rx::Signal<VLCommitListViewModel::Items> &selectedItemsSignal() const
    {
        return commitList->selectedItemsSignal();
    }
    const SelectCommitCommand &selectCommitCommand() const { return selectCommand; }

    // The placeholder of an empty list.
    static QString placeholderText();
    // The commit the list follows for a selection: the commit's, the range's first (newest), the
    // lane's newest loaded one; none for the uncommitted changes.
    static VLComparisonGraphCommitPtr firstCommitOfSelection(const VLComparisonGraphSelectionPtr &selection);

private:
    void bind(const rx::Signal<VLComparisonGraphSelectionPtr> &selectionSignal,
              const VLCommitListViewModel::LoadCommand &loadCommitsCommand);

    const SelectCommitCommand selectCommand;
    VLCommitListViewModelPtr commitList;
    rx::CompoundDisposable bindings;
};
