#pragma once

#include "Error.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

extern const QString VLCreateBranchErrorDomain;  // "VLCreateBranchErrorDomain"
enum VLCreateBranchErrorCode {
    // The typed name will be changed before use (a warning, problem level -1).
    VLCreateBranchErrorNameWillChange = 0,
};

// The warning that the typed name will be used as the sanitized one; `format` holds "%1" for it
// ("Will be created as %1", "Will be renamed as %1").
Error vl_branchNameWillChangeWarning(const QString &format, const QString &sanitizedName);

// The name checks every branch form runs before git does: a name git refuses, one that exists or
// whose folder is a branch (ignoring case) fails with that error; null when the name may be used.
Error vl_checkNewBranchName(const QString &name, const QStringList &existingNames);

// The short names of the branches a branch list offers (VLBranchViewModel::isListedBranch), in
// list order, each once.
QStringList vl_uniqueShortNames(const std::vector<VLGitBranch> &branches);

class VLCreateBranchViewModel;
using VLCreateBranchViewModelPtr = std::shared_ptr<VLCreateBranchViewModel>;

// The model of the create-branch popover: the name as typed and its sanitized form, the warning or
// error about it, the branches the new one may start from with the one chosen by default, and the
// command that creates the branch and checks it out (in a repository without commits it names the
// unborn branch instead).
//
// Sanitizing runs on a background scheduler; every property is set on the main thread. The model
// is disabled until the branch list and the checked-out branch have arrived, while the command
// runs and after it has created a branch; a failed creation leaves the form usable again.
// Main thread only. Make it with create(); its pipelines hold it weakly.
class VLCreateBranchViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLCreateBranchViewModel> {
    struct Private {};

public:
    // The branch list and the checked-out branch (none on a detached HEAD) as the open repository
    // sends them, each with its current value first.
    static VLCreateBranchViewModelPtr create(const VLRepositoryPtr &repository,
                                             const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                             const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);
    VLCreateBranchViewModel(Private, const VLRepositoryPtr &repository);
    ~VLCreateBranchViewModel() override;

    const VLRepositoryPtr &repository() const { return shownRepository; }
    // The checked-out branch; none on a detached HEAD.
    const rx::ReadOnlyProperty<std::optional<VLGitBranch>> &currentBranch() const { return current; }
    // The from-branch chosen by default: "HEAD" when detached, else the checked-out branch.
    const rx::ReadOnlyProperty<QString> &currentBranchName() const { return currentName; }
    // The from-branch the user picked; null until the pop-up has been filled.
    const rx::Property<QString> &selectedBranchName() const { return selectedName; }
    // The from-branch choices: the branches' short names, "HEAD" first when detached.
    const rx::ReadOnlyProperty<QStringList> &branchTitles() const { return titles; }
    // Ready (branches known) and idle.
    const rx::ReadOnlyProperty<bool> &enabled() const { return enabledProperty; }
    bool isEnabled() const { return enabledProperty.get(); }
    // The text of the name field.
    const rx::Property<QString> &proposedBranchName() const { return proposedName; }
    // The proposed name made valid for git.
    const rx::ReadOnlyProperty<QString> &sanitizedBranchName() const { return sanitizedName; }
    // The warning (level -1) or error (level 1) shown under the name field; null for none.
    const rx::ReadOnlyProperty<Error> &branchNameError() const { return nameError; }
    // Creates the branch and checks it out; sends the new branch's name.
    const rx::Command<rx::Unit, QString> &createBranchCommand() const { return *command; }

private:
    void bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
              const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);
    rx::Signal<QString> createBranch();

    const VLRepositoryPtr shownRepository;
    rx::Property<std::optional<VLGitBranch>> current;
    rx::Property<QString> currentName;
    rx::Property<QString> selectedName;
    rx::Property<QStringList> titles;
    rx::Property<bool> enabledProperty{false};
    rx::Property<QString> proposedName;
    rx::Property<QString> sanitizedName;
    rx::Property<Error> nameError;
    rx::Property<bool> finished{false};
    // Whether the default from-branch has been worked out once: until then the form waits.
    rx::Property<bool> nameArrived{false};
    std::optional<rx::Command<rx::Unit, QString>> command;
    rx::CompoundDisposable lifetime;
};
