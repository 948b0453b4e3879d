/*
 * Joins the publish form's own fields with the owner options it creates. The name follows the
 * repository's local name, the push switch follows the owners offered, and the description is read
 * once through a git connection. pushCommand hands over the model itself, so the receiver reads
 * the fields from it after the command runs.
 */
#include "VLPushRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"

VLPushRepositoryViewModelPtr
VLPushRepositoryViewModel::create(const std::shared_ptr<VLRepository> &repository,
                                  const std::shared_ptr<VLPersistentStateManager> &stateManager)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(stateManager != nullptr);
    auto model = std::make_shared<VLPushRepositoryViewModel>(Private{}, repository, stateManager);
    // Binding waits until the shared_ptr exists, because weak_from_this() would give an empty
    // pointer in the constructor.
    model->bind();
    return model;
}

VLPushRepositoryViewModel::VLPushRepositoryViewModel(Private, const std::shared_ptr<VLRepository> &repository,
                                                     const std::shared_ptr<VLPersistentStateManager> &stateManager)
    : publishedRepository(repository), options(VLPushRepositoryOptionsViewModel::create(repository, stateManager))
{}

VLPushRepositoryViewModel::~VLPushRepositoryViewModel()
{
    lifetime.dispose();
}

void VLPushRepositoryViewModel::bind()
{
    const std::weak_ptr<VLRepository> weakRepository = publishedRepository;
    // defer asks for the name values on subscription. If the repository is gone by then, the empty
    // signal leaves the name unchanged.
    lifetime.add(nameProperty.bind(vl_ensureDeliveryOnMainThread(rx::Signal<QString>::defer([weakRepository] {
        const auto repository = weakRepository.lock();
        return repository ? repository->localNameValues() : rx::Signal<QString>::empty();
    }))));

    lifetime.add(pushToVantrelEnabledProperty.bind(options->entitiesByServer().values().map(
        [](const VLEntitiesByServer &entities) { return !entities.isEmpty(); })));
    // Repeats are dropped so that an account refresh does not undo the user's choice: with the
    // switch turned off by hand, another true sends nothing, and only a change of the enabled
    // state sets it again.
    lifetime.add(pushToVantrelProperty.bind(pushToVantrelEnabledProperty.values().distinctUntilChanged()));

    cancel.emplace([](const rx::Unit &) { return rx::Signal<rx::Unit>::empty(); });
    const std::weak_ptr<VLPushRepositoryViewModel> weakSelf = weak_from_this();
    // Both parts are needed: the name "demo" with a null owner gives false, and so does an owner
    // with an empty name.
    const rx::Signal<bool> canPush = rx::combineLatest(nameProperty.values(), options->selectedEntity().values())
                                         .map([](const std::tuple<QString, VLEntityConstPtr> &state) {
                                             return !std::get<0>(state).isEmpty() && std::get<1>(state) != nullptr;
                                         });
    // The command is a member of the model, so a strong pointer in its closure would form a cycle
    // and keep the model alive for good.
    push.emplace(canPush, [weakSelf](const rx::Unit &) {
        return rx::Signal<VLPushRepositoryViewModelPtr>::just(weakSelf.lock());
    });

    // What the user typed first wins over the file's text.
    lifetime.add(vl_ensureDeliveryOnMainThread(
                     publishedRepository->createConcurrentOperation(
                         [](const VLGitConnectionPtr &connection) { return connection->readGitDescription(); }))
                     .takeUntil(descriptionProperty.changes())
                     .filter([](const QString &description) { return !description.isNull(); })
                     .subscribeNext([weakSelf](const QString &description) {
                         // The file ends with a line end; the field holds one line.
                         if (const auto self = weakSelf.lock())
                             self->descriptionProperty.set(description.trimmed());
                     }));
}
