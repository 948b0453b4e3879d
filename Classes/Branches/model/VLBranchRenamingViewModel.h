#pragma once

#include "Error.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class VLBranchRenamingViewModel;
using VLBranchRenamingViewModelPtr = std::shared_ptr<VLBranchRenamingViewModel>;

// The model of the rename sheet: the new name as typed, its sanitized form (the name that will be
// used), the warning or error about it, whether Rename may be used and the button's title, which
// names the branch being renamed. The current branch's own name counts as taken.
//
// Sanitizing runs on a background scheduler; every property is set on the main thread. The model
// does no git work: the sheet hands the sanitized name to whoever renames the branch.
// Main thread only. Make it with create(); its pipelines hold it weakly.
class VLBranchRenamingViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLBranchRenamingViewModel> {
    struct Private {};

public:
    // The repository's local branches and the checked-out branch (none on a detached HEAD).
    static VLBranchRenamingViewModelPtr create(const VLRepositoryPtr &repository,
                                               const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                               const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);
    explicit VLBranchRenamingViewModel(Private);
    ~VLBranchRenamingViewModel() override;

    const rx::ReadOnlyProperty<bool> &canRename() const { return canRenameProperty; }
    // "Rename <branch>", or "Rename" without a branch.
    const rx::ReadOnlyProperty<QString> &renameButtonTitle() const { return buttonTitle; }
    const rx::Property<QString> &proposedName() const { return proposed; }
    const rx::ReadOnlyProperty<QString> &sanitizedName() const { return sanitized; }
    // A warning (level -1: the name will be changed) or an error (level 1: the name is taken).
    const rx::ReadOnlyProperty<Error> &branchNameError() const { return nameError; }

private:
    void bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
              const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);

    rx::Property<bool> canRenameProperty{false};
    rx::Property<QString> buttonTitle;
    rx::Property<QString> proposed;
    rx::Property<QString> sanitized;
    rx::Property<Error> nameError;
    rx::CompoundDisposable lifetime;
};
