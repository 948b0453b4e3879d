#pragma once

#include "Error.h"
#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class VLCopyBranchFromForkViewModel;
using VLCopyBranchFromForkViewModelPtr = std::shared_ptr<VLCopyBranchFromForkViewModel>;

// The model of the form the changes pane shows while the checked-out branch tracks a branch of the
// fork parent: it asks for a new name (at first the tracked branch's short name), tells whether the
// name will be changed or is taken, and copies the branch: the local branch gets the new name and
// stops tracking the parent's branch. When the rename fails the branch keeps its name and its
// upstream.
//
// Typing, sanitizing and validation run on the thread the name arrives on (the main thread); the
// copy runs in an exclusive operation. Make it with create(); its pipelines hold it weakly.
class VLCopyBranchFromForkViewModel : public rx::ViewModel,
                                      public std::enable_shared_from_this<VLCopyBranchFromForkViewModel> {
    struct Private {};

public:
    struct Errors {
        static const QString Domain;  // "VLCopyBranchFromForkViewModel"
        // The typed name will be changed; copying stays possible.
        static constexpr int Sanitized = -1;
        // A branch of the (sanitized) name exists (the repository's error is the underlying one).
        static constexpr int Duplicate = -2;
    };

    // The source branch is the parent's branch the checked-out branch tracks (short name and the
    // parent's remote name); the branch list is the repository's.
    static VLCopyBranchFromForkViewModelPtr create(const VLRepositoryPtr &repository, const VLBranchPtr &sourceBranch,
                                                   const rx::Signal<std::vector<VLGitBranch>> &branchesSignal);
    VLCopyBranchFromForkViewModel(Private, const VLRepositoryPtr &repository, const VLBranchPtr &sourceBranch);
    ~VLCopyBranchFromForkViewModel() override;

    const VLRepositoryPtr &repository() const { return shownRepository; }
    const VLBranchPtr &sourceBranch() const { return source; }
    // The name as typed; the view sends every edit into it.
    const rx::ReplaySubject<QString> &destinationNameSubject() const { return destinationNames; }
    // The typed name made valid for git, at once for each typed name.
    rx::Signal<QString> sanitizedDestinationNameSignal() const { return sanitizedNames.signal(); }
    // What to tell about the name: null, or an error of Errors::Domain.
    rx::Signal<Error> validationErrorSignal() const { return validationErrors.signal(); }
    // Copies the branch; sends it under its new name.
    const rx::Command<rx::Unit, VLGitBranch> &copyCommand() const { return *command; }

private:
    void bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal);
    rx::Signal<VLGitBranch> copyBranch();

    const VLRepositoryPtr shownRepository;
    const VLBranchPtr source;
    rx::ReplaySubject<QString> destinationNames{1};
    rx::ReplaySubject<QString> sanitizedNames{1};
    rx::ReplaySubject<Error> validationErrors{1};
    std::optional<rx::Command<rx::Unit, VLGitBranch>> command;
    rx::CompoundDisposable lifetime;
};
