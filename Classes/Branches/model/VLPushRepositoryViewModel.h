#pragma once

#include "Branches/VLPushRepositoryOptionsViewModel.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <memory>

class VLPersistentStateManager;
class VLRepository;

class VLPushRepositoryViewModel;
using VLPushRepositoryViewModelPtr = std::shared_ptr<VLPushRepositoryViewModel>;

// The publish sheet's model: the name of the hosted repository to create (the folder's name at
// first), its description (the git description file's text at first), whether the owner options are
// shown, and the owner options themselves. It publishes nothing: an execution of pushCommand sends
// the model to whoever publishes, cancelCommand sends nothing.
//
// Push is enabled only with a name and an owner: a publish without an owner has nowhere to go.
// Main thread only. Make it with create(); its bindings hold it weakly.
class VLPushRepositoryViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLPushRepositoryViewModel> {
    struct Private {};

public:
    static VLPushRepositoryViewModelPtr create(const std::shared_ptr<VLRepository> &repository,
                                               const std::shared_ptr<VLPersistentStateManager> &stateManager);
    VLPushRepositoryViewModel(Private, const std::shared_ptr<VLRepository> &repository,
                              const std::shared_ptr<VLPersistentStateManager> &stateManager);
    ~VLPushRepositoryViewModel() override;

    const std::shared_ptr<VLRepository> &repository() const { return publishedRepository; }
    // Follows the folder's name: a renamed folder replaces what was typed.
    const rx::Property<QString> &name() const { return nameProperty; }
    // Filled once from the git description unless the user typed first.
    const rx::Property<QString> &repoDescription() const { return descriptionProperty; }
    // Some server offers an owner.
    const rx::Property<bool> &pushToVantrelEnabled() const { return pushToVantrelEnabledProperty; }
    // The owner options are shown.
    const rx::Property<bool> &pushToVantrel() const { return pushToVantrelProperty; }
    const VLPushRepositoryOptionsViewModelPtr &optionsViewModel() const { return options; }
    // Always enabled; completes without a value.
    const rx::Command<rx::Unit, rx::Unit> &cancelCommand() const { return *cancel; }
    // Enabled with a name and an owner; sends this model (none once it is gone).
    const rx::Command<rx::Unit, VLPushRepositoryViewModelPtr> &pushCommand() const { return *push; }

private:
    void bind();

    const std::shared_ptr<VLRepository> publishedRepository;
    const VLPushRepositoryOptionsViewModelPtr options;
    rx::Property<QString> nameProperty;
    rx::Property<QString> descriptionProperty;
    rx::Property<bool> pushToVantrelEnabledProperty{false};
    rx::Property<bool> pushToVantrelProperty{false};
    std::optional<rx::Command<rx::Unit, rx::Unit>> cancel;
    std::optional<rx::Command<rx::Unit, VLPushRepositoryViewModelPtr>> push;
    rx::CompoundDisposable lifetime;
};
