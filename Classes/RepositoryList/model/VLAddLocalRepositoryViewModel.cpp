#include "VLAddLocalRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "SavedState/VLPersistentStateManager.h"

#include <QFileInfo>

std::shared_ptr<VLAddLocalRepositoryViewModel> VLAddLocalRepositoryViewModel::create(const std::shared_ptr<VLPersistentStateManager> &stateManager,
                                                                                     CreateRepositoryBlock createRepository)
{
    auto model = std::make_shared<VLAddLocalRepositoryViewModel>(Private(), stateManager, std::move(createRepository));
    model->setUp();
    return model;
}

VLAddLocalRepositoryViewModel::VLAddLocalRepositoryViewModel(Private, const std::shared_ptr<VLPersistentStateManager> &stateManager,
                                                             CreateRepositoryBlock createRepository)
    : stateManager(stateManager)
    , createRepository(std::move(createRepository))
{
}

VLAddLocalRepositoryViewModel::~VLAddLocalRepositoryViewModel() { lifetime.dispose(); }

void VLAddLocalRepositoryViewModel::setUp()
{
    // The repository check opens the folder itself with libgit2 (no search in the folders above),
    // in a concurrent operation of a repository made only for the question.
    lifetime.add(gitRepositoryProperty.bind(fileURLProperty.values().switchMap([](const QUrl &url) {
        if (url.isEmpty() || url.toLocalFile().isEmpty())
            return rx::Signal<bool>::just(false);
        const VLRepositoryPtr probe = VLRepository::create(url);
        if (!probe)
            return rx::Signal<bool>::just(false);
        return vl_ensureDeliveryOnMainThread(
            probe->createConcurrentOperation([](const VLGitConnectionPtr &connection) { return connection->gitDirectoryExists(); })
                .catchTo(rx::Signal<bool>::just(false)));
    })));

    lifetime.add(folderExistsProperty.bind(fileURLProperty.values().switchMap([](const QUrl &url) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return rx::Signal<bool>::just(false);
        const auto check = rx::Signal<bool>::defer([path] { return rx::Signal<bool>::just(QFileInfo(path).isDir()); })
                               .subscribeOn(rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLAddLocalRepositoryViewModel folder check")));
        return rx::Signal<bool>::just(false).concat(vl_ensureDeliveryOnMainThread(check));
    })));

    const std::weak_ptr<VLAddLocalRepositoryViewModel> weak = weak_from_this();
    addCommand.emplace(folderExistsProperty.values(), [weak](const rx::Unit &) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<VLRepositoryPtr>::empty();
        const QUrl url = self->fileURLProperty.get();
        const CreateRepositoryBlock create = self->createRepository;
        // Only a folder that holds no repository is offered to the creation (which checks it
        // first); any other failure of tracking is the command's error, shown by the window.
        const auto tracking = self->stateManager->trackPotentialRepositoryAtURL(url).catchError([create, url](const Error &error) {
            if (error.domain() == VLPersistentStateManagerErrorDomain && error.code() == VLPersistentStateManagerErrorNotARepository && create)
                return create(url);
            return rx::Signal<VLRepositoryPtr>::error(error);
        });
        return vl_ensureDeliveryOnMainThread(tracking);
    });
}
