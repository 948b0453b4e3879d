#pragma once

#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <memory>
#include <optional>

class VLMergeSheetViewModel;
using VLMergeSheetViewModelPtr = std::shared_ptr<VLMergeSheetViewModel>;

// The model of the merge sheet: the branch to merge into the checked-out one (at first the fork
// parent's default branch on the parent's remote, else the repository's default branch), the
// Merge button's title, which names the branch merged into, and the sentence that says how many
// commits the merge brings in. It changes nothing: the sheet hands the chosen branch to whoever
// merges.
//
// Counting walks history in a concurrent operation; only the newest request counts. A count that
// fails (the source branch is not found) stops counting and leaves the sentence as it was.
// Main thread only. Make it with create(); its pipelines hold it weakly.
class VLMergeSheetViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLMergeSheetViewModel> {
    struct Private {};

public:
    // The checked-out branch as the open repository sends it (none on a detached HEAD).
    static VLMergeSheetViewModelPtr create(const VLRepositoryPtr &repository,
                                           const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);
    VLMergeSheetViewModel(Private, const VLRepositoryPtr &repository);
    ~VLMergeSheetViewModel() override;

    const VLRepositoryPtr &repository() const { return shownRepository; }
    // "Merge into <branch>", or "Merge" on a detached HEAD.
    const rx::ReadOnlyProperty<QString> &mergeButtonTitle() const { return buttonTitle; }
    // The branch to merge; the sheet sets it.
    const rx::Property<VLBranchPtr> &sourceBranch() const { return source; }
    // How many commits the merge brings in; null until first known.
    const rx::ReadOnlyProperty<QString> &detailText() const { return detail; }

    // The sentence for a count of commits merged into the named branch.
    static QString detailTextForCount(size_t count, const QString &branchName);

private:
    void bind(const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);

    const VLRepositoryPtr shownRepository;
    rx::Property<QString> buttonTitle;
    rx::Property<VLBranchPtr> source;
    rx::Property<QString> detail;
    rx::CompoundDisposable lifetime;
};
