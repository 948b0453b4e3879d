/*
 * Turns the shared clone signal of one repository into two separate streams, progress fractions
 * and status lines. create builds the object and then runs setUp, which binds the title to the
 * name and waits on the manager's list of running clones until that list yields a signal for this
 * repository. Both streams hang off one replayed signal, so they see the same steps.
 */
#include "VLCloneProgressViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "QRVErrorExtensions.h"
#include "Tracking/VLCloningRepositoriesManager.h"

#include <QCoreApplication>

std::shared_ptr<VLCloneProgressViewModel>
VLCloneProgressViewModel::create(const VLRepositoryPtr &repository,
                                 const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(cloningRepositoriesManager != nullptr);
    auto model = std::make_shared<VLCloneProgressViewModel>(Private(), repository, cloningRepositoriesManager);
    model->setUp();
    return model;
}

VLCloneProgressViewModel::VLCloneProgressViewModel(
    Private, const VLRepositoryPtr &repository,
    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager)
    : clonedRepository(repository), cloningManager(cloningRepositoriesManager)
{}

VLCloneProgressViewModel::~VLCloneProgressViewModel()
{
    lifetime.dispose();
}

void VLCloneProgressViewModel::setUp()
{
    lifetime.add(displayNameProperty.bind(vl_ensureDeliveryOnMainThread(clonedRepository->displayNameValues())));
    lifetime.add(titleProperty.bind(displayNameProperty.values().map(
        [](const QString &name) { return QCoreApplication::translate("Localizable", "Cloning %1").arg(name); })));

    // The first clone signal the runner has for the folder, now or once the clone starts.
    const VLRepositoryPtr repository = clonedRepository;
    // The map step holds the manager weakly, so a stream kept by a view does not keep the manager
    // alive through it; once the manager is gone the step yields a null signal.
    const std::weak_ptr<VLCloningRepositoriesManager> weakManager = cloningManager;
    const auto clone = cloningManager->repositoriesBeingClonedValues()
                           .map([weakManager, repository](const QList<VLRepositoryPtr> &) {
                               const auto manager = weakManager.lock();
                               return manager ? manager->cloneSignalForRepository(repository)
                                              : rx::Signal<VLCloningRepositoriesManager::CloneProgress>();
                           })
                           .filter([](const rx::Signal<VLCloningRepositoriesManager::CloneProgress> &signal) {
                               // A null signal means there is no clone to follow yet, and the
                               // chain waits for the next list. take(1) then settles on the first
                               // real signal, so later list changes cannot restart the stream.
                               return !signal.isNull();
                           })
                           .take(1)
                           .flatten()
                           .catchError([repository](const Error &error) {
                               VL_LOG(QStringLiteral("Error encountered while cloning %1. Error:\n %2")
                                          .arg(repository->displayName(), qrv_description(error)));
                               // Completing here in place of the error lets progress and output
                               // end normally after a failed clone.
                               return rx::Signal<VLCloningRepositoriesManager::CloneProgress>::empty();
                           })
                           .replayLazily();
    progress = clone.map([](const VLCloningRepositoriesManager::CloneProgress &step) { return std::get<0>(step); })
                   .deliverOn(rx::Scheduler::mainThread());
    output = clone.map([](const VLCloningRepositoriesManager::CloneProgress &step) { return std::get<1>(step); })
                 .deliverOn(rx::Scheduler::mainThread());
}
