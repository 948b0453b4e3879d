/*
 * Turns a folder URL into two live answers, whether it holds a repository and whether it exists,
 * and offers a command acting on that folder. Both answers follow the URL through switchMap, so a
 * new URL drops the check still running for the old one. The command is enabled by the existence
 * answer alone and makes its own probe when it runs.
 */
#include "VLAddLocalRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QFileInfo>

std::shared_ptr<VLAddLocalRepositoryViewModel>
VLAddLocalRepositoryViewModel::create(const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                                      CreateRepositoryBlock createRepository)
{
    VL_ASSERT(repositoryTracker != nullptr);
    auto model =
        std::make_shared<VLAddLocalRepositoryViewModel>(Private(), repositoryTracker, std::move(createRepository));
    // weak_from_this gives an empty pointer until a shared_ptr owns the object, so this cannot
    // move into the constructor.
    model->setUp();
    return model;
}

VLAddLocalRepositoryViewModel::VLAddLocalRepositoryViewModel(
    Private, const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, CreateRepositoryBlock createRepository)
    : repositoryTracker(repositoryTracker), createRepository(std::move(createRepository))
{}

VLAddLocalRepositoryViewModel::~VLAddLocalRepositoryViewModel()
{
    lifetime.dispose();
}

void VLAddLocalRepositoryViewModel::setUp()
{
    // The repository check is the tracker's probe: the folder itself, opened with libgit2 (no search
    // in the folders above).
    const std::shared_ptr<VLRepositoryTracker> tracker = repositoryTracker;
    lifetime.add(gitRepositoryProperty.bind(fileURLProperty.values().switchMap([tracker](const QUrl &url) {
        // A URL that is not a local file has an empty toLocalFile(), so it answers false without a
        // probe.
        if (url.isEmpty() || url.toLocalFile().isEmpty())
            return rx::Signal<bool>::just(false);
        return vl_ensureDeliveryOnMainThread(
            tracker->probeFolderAtURL(url).map([](const VLFolderProbe &probe) { return probe.holdsRepository(); }));
    })));

    lifetime.add(folderExistsProperty.bind(fileURLProperty.values().switchMap([](const QUrl &url) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return rx::Signal<bool>::just(false);
        // defer puts off the disk access until subscription, which subscribeOn moves to the
        // scheduler. A path naming a plain file gives false.
        const auto check =
            rx::Signal<bool>::defer([path] { return rx::Signal<bool>::just(QFileInfo(path).isDir()); })
                .subscribeOn(rx::Scheduler::create(vl::DispatchPriority::Default,
                                                   QStringLiteral("VLAddLocalRepositoryViewModel folder check")));
        // The leading false disables the command while a new path is checked: going from one
        // existing folder to another gives true, false, true.
        return rx::Signal<bool>::just(false).concat(vl_ensureDeliveryOnMainThread(check));
    })));

    // The model owns the command, so a strong pointer in its block would keep the model alive for
    // good.
    const std::weak_ptr<VLAddLocalRepositoryViewModel> weak = weak_from_this();
    addCommand.emplace(folderExistsProperty.values(), [weak](const rx::Unit &) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<VLRepositoryPtr>::empty();
        // The URL is fixed here, so later edits do not redirect a running addition, and the copies
        // let it go on without the model.
        const QUrl url = self->fileURLProperty.get();
        const CreateRepositoryBlock create = self->createRepository;
        const std::shared_ptr<VLRepositoryTracker> tracker = self->repositoryTracker;
        // One look into the folder decides. Only a folder that holds no repository is offered to
        // the creation (which checks it first); a failure of tracking is the command's error, shown
        // by the window.
        const auto adding =
            tracker->probeFolderAtURL(url).flattenMap([tracker, create, url](const VLFolderProbe &probe) {
                if (probe.holdsRepository())
                    return tracker->trackProbedRepository(probe);
                if (create)
                    return create(url);
                return rx::Signal<VLRepositoryPtr>::error(VLRepositoryTracker::notARepositoryError(url));
            });
        return vl_ensureDeliveryOnMainThread(adding);
    });
}
