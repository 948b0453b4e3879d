#pragma once

#include "GitEngine/VLRepository.h"
#include "OpenRepository/VLRepositoryViewModel.h"

#include <QString>

#include <memory>

class VLCloningRepositoriesManager;

// What the window shows while a tracked repository is being cloned: "Cloning name", the clone's
// progress as a fraction and its current status line. It follows the clone runner's shared signal
// of the repository's clone (from its start, whenever the view opens) and only reports: a failed
// clone is logged here and shown by whoever started it. Main thread.
class VLCloneProgressViewModel : public VLRepositoryViewModel,
                                 public std::enable_shared_from_this<VLCloneProgressViewModel> {
    struct Private {};

public:
    static std::shared_ptr<VLCloneProgressViewModel>
    create(const VLRepositoryPtr &repository,
           const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager);
    VLCloneProgressViewModel(Private, const VLRepositoryPtr &repository,
                             const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager);
    ~VLCloneProgressViewModel() override;

    const VLRepositoryPtr &repository() const { return clonedRepository; }
    const rx::ReadOnlyProperty<QString> &displayName() const { return displayNameProperty; }
    const rx::ReadOnlyProperty<QString> &titleString() const { return titleProperty; }
    // Fractions from 0 to 1 and status lines, on a later turn of the main loop; both complete when
    // the clone ends (also when it fails).
    rx::Signal<double> progressSignal() const { return progress; }
    rx::Signal<QString> progressOutputSignal() const { return output; }

private:
    void setUp();

    const VLRepositoryPtr clonedRepository;
    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    rx::Property<QString> displayNameProperty;
    rx::Property<QString> titleProperty;
    rx::Signal<double> progress;
    rx::Signal<QString> output;
    rx::CompoundDisposable lifetime;
};
using VLCloneProgressViewModelPtr = std::shared_ptr<VLCloneProgressViewModel>;
