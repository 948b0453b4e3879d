#pragma once

#include "MainWindow/VLMainWindowModel.h"
#include "Reactive/Reactive.h"
#include "SavedState/VLPersistentState.h"

#include <QString>

#include <memory>

class VLPersistentStateManager;

// The window's list of tracked repositories with its selection, as the window model uses it: it
// follows the state store's list, keeps one selected repository (cleared when that one stops
// being tracked), selects a saved folder once the list holds it, and stops tracking a repository
// through the store. The program's windows use the sidebar's list model instead; this one serves
// windows that need no sidebar list.
//
// Main thread only.
class VLMainWindowRepositorySelection : public VLMainWindowRepositoryList,
                                        public std::enable_shared_from_this<VLMainWindowRepositorySelection> {
    struct Private {};

public:
    static std::shared_ptr<VLMainWindowRepositorySelection>
    create(const std::shared_ptr<VLPersistentStateManager> &stateManager);
    VLMainWindowRepositorySelection(Private, const std::shared_ptr<VLPersistentStateManager> &stateManager);
    ~VLMainWindowRepositorySelection() override;

    rx::Signal<VLRepositoryPtr> selectedRepositoryValues() const override { return selection.values(); }
    VLRepositoryPtr selectedRepository() const { return selection.get(); }
    void selectRepository(const VLRepositoryPtr &repository) override;
    rx::Signal<rx::Unit> removeRepository(const VLRepositoryPtr &repository) override;

    // The tracked repositories, in the store's order, now and at each change.
    const rx::ReadOnlyProperty<VLLocalRepositories> &repositories() const { return repositoryList; }
    // The folder whose repository is selected as soon as the list holds it (a saved window's).
    void setSelectedPathToRestore(const QString &path);
    QString selectedPathToRestore() const { return pathToRestore; }

private:
    void selectPathToRestoreIfListed();

    const std::shared_ptr<VLPersistentStateManager> stateManager;
    rx::Property<VLRepositoryPtr> selection;
    rx::Property<VLLocalRepositories> repositoryList;
    QString pathToRestore;
    rx::CompoundDisposable lifetime;
};
