/*
 * Mirrors the state store's repository list into a property and keeps the selection in step with
 * it. Each list the store delivers passes through the one subscription made in create, which
 * replaces the list, drops a selection the list lacks and then tries the saved path. A removal
 * goes to the store alone, so the list here changes only when the store delivers again.
 */
#include "VLMainWindowRepositorySelection.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLFileLocation.h"
#include "Log.h"
#include "SavedState/VLPersistentStateManager.h"

#include <QDir>

std::shared_ptr<VLMainWindowRepositorySelection>
VLMainWindowRepositorySelection::create(const std::shared_ptr<VLPersistentStateManager> &stateManager)
{
    VL_ASSERT(stateManager != nullptr);
    auto selection = std::make_shared<VLMainWindowRepositorySelection>(Private{}, stateManager);
    // The object's own lifetime holds this subscription, so a strong capture would be a cycle that
    // keeps both alive.
    std::weak_ptr<VLMainWindowRepositorySelection> weak = selection;
    selection->lifetime.add(vl_ensureDeliveryOnMainThread(stateManager->localRepositoriesSignal())
                                .subscribeNext([weak](const VLLocalRepositories &repositories) {
                                    const auto strong = weak.lock();
                                    if (!strong)
                                        return;
                                    // Stored first, because selectPathToRestoreIfListed searches
                                    // this property and not the delivered argument.
                                    strong->repositoryList.set(repositories);
                                    const VLRepositoryPtr selected = strong->selection.get();
                                    if (selected && !repositories.contains(selected))
                                        strong->selection.set(nullptr);
                                    strong->selectPathToRestoreIfListed();
                                }));
    return selection;
}

VLMainWindowRepositorySelection::VLMainWindowRepositorySelection(
    Private, const std::shared_ptr<VLPersistentStateManager> &stateManager)
    : stateManager(stateManager)
{}

VLMainWindowRepositorySelection::~VLMainWindowRepositorySelection()
{
    lifetime.dispose();
}

void VLMainWindowRepositorySelection::selectRepository(const VLRepositoryPtr &repository)
{
    // An explicit choice, null included, ends a pending restore; otherwise a later list could
    // replace it.
    pathToRestore.clear();
    selection.set(repository);
}

rx::Signal<rx::Unit> VLMainWindowRepositorySelection::removeRepository(const VLRepositoryPtr &repository)
{
    return stateManager->removeLocalRepository(repository);
}

void VLMainWindowRepositorySelection::setSelectedPathToRestore(const QString &path)
{
    pathToRestore = path;
    // The list may already be here; if it lacks the folder, the path waits for a later delivery.
    selectPathToRestoreIfListed();
}

void VLMainWindowRepositorySelection::selectPathToRestoreIfListed()
{
    if (pathToRestore.isEmpty())
        return;
    // Both sides are cleaned, so "/a/b/" matches "/a/b"; the comparison stays case-sensitive and
    // resolves no symbolic links.
    const QString wanted = QDir::cleanPath(pathToRestore);
    for (const VLRepositoryPtr &repository : repositoryList.get()) {
        const VLFileLocationPtr location = repository->fileLocation();
        if (location && QDir::cleanPath(location->lastSeenFilePathURL().toLocalFile()) == wanted) {
            pathToRestore.clear();
            selection.set(repository);
            return;
        }
    }
}
