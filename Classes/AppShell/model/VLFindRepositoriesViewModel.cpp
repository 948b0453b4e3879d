#include "VLFindRepositoriesViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Extensions/VLURLExtensions.h"
#include "GitEngine/VLFileLocation.h"
#include "SavedState/VLPersistentStateManager.h"
#include "Tracking/VLRepositoryTracker.h"

VLFindRepositoriesViewModel::Environment VLFindRepositoriesViewModel::standardEnvironment()
{
    Environment environment;
    environment.tracker = VLRepositoryTracker::sharedTracker();
    environment.makeScanner = &VLRepositoryScanner::scanner;
    return environment;
}

std::shared_ptr<VLFindRepositoriesViewModel> VLFindRepositoriesViewModel::create(Environment environment)
{
    return std::make_shared<VLFindRepositoriesViewModel>(Private{}, std::move(environment));
}

VLFindRepositoriesViewModel::VLFindRepositoriesViewModel(Private, Environment environment)
    : world(std::move(environment))
{
    VL_ASSERT(world.tracker != nullptr);
    VL_ASSERT(world.makeScanner != nullptr);
}

VLFindRepositoriesViewModel::~VLFindRepositoriesViewModel()
{
    if (currentScanner) {
        currentScanner->stop();
        currentScanner->setDelegate({});
    }
    lifetime.dispose();
    errors.sendCompleted();
}

void VLFindRepositoriesViewModel::scanURLForRepositories(const QUrl &folderURL)
{
    // Two scans never report into one list.
    stopScanning();
    currentScanner = world.makeScanner();
    VL_ASSERT(currentScanner != nullptr);
    currentScanner->setDelegate(weak_from_this());
    currentScanner->scanRepositoriesAtURL(folderURL);
}

void VLFindRepositoriesViewModel::stopScanning()
{
    if (currentScanner)
        currentScanner->stop();
}

void VLFindRepositoriesViewModel::scannerDidFindRepositoryAtURL(VLRepositoryScanner &scanner, const QUrl &repositoryURL)
{
    if (&scanner != currentScanner.get() || scanner.shouldStop())
        return;
    const std::weak_ptr<VLFindRepositoriesViewModel> weak = weak_from_this();
    lifetime.add(vl_ensureDeliveryOnMainThread(world.tracker->stateManager()->localRepositoriesSignal().take(1))
                     .subscribeNext([weak, repositoryURL](const VLLocalRepositories &tracked) {
                         const auto self = weak.lock();
                         if (!self)
                             return;
                         for (const VLRepositoryPtr &repository : tracked) {
                             const VLFileLocationPtr location = repository->fileLocation();
                             if (location && vl_isEqualToFileURL(location->fileReferenceURL(), repositoryURL))
                                 return;
                         }
                         self->addRowForRepositoryAtURL(repositoryURL);
                     }));
}

void VLFindRepositoriesViewModel::addRowForRepositoryAtURL(const QUrl &repositoryURL)
{
    const VLRepositoryPtr repository = VLRepository::create(repositoryURL);
    if (!repository)
        return;
    QList<VLDiscoveredRepoViewModelPtr> rows = rowsProperty.get();
    rows.append(std::make_shared<VLDiscoveredRepoViewModel>(repository));
    rowsProperty.set(rows);
}

void VLFindRepositoriesViewModel::setRowIncluded(const VLDiscoveredRepoViewModelPtr &row, bool included)
{
    VL_ASSERT(row != nullptr);
    row->included().set(included);
    const VLRepositoryPtr repository = row->repository();
    if (!included) {
        // Not awaited: the row stays, and a failure has nothing to tell.
        lifetime.add(world.tracker->stateManager()->removeLocalRepository(repository).subscribe());
        return;
    }
    const VLFileLocationPtr location = repository->fileLocation();
    const QUrl folder = location ? location->fileReferenceURL() : QUrl();
    lifetime.add(vl_ensureDeliveryOnMainThread(world.tracker->trackPotentialRepositoryAtURL(folder))
                     .subscribeError([errors = errors](const Error &error) { errors.sendNext(error); }));
}
