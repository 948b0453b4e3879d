/*
 * Turns a tracked repository whose folder is gone into fixed display texts plus commands for
 * finding, cloning or untracking it. The texts are worked out once in setUp, while the last-seen
 * place is read again when the locate or select-clone command runs. Locating climbs from that
 * place to an existing folder. Selecting a clone either runs the clone command itself or answers
 * with a folder to start from, so its subscriber must handle both a URL and a completion without
 * one. Removal is passed on to the command given at creation.
 */
#include "VLMissingRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "RepositoryList/VLHomeFolderPaths.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The tilde is expanded before the URL is made, because a file URL would take "~" as an ordinary
// folder name.
QUrl expandedFolderURL(const QString &path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(vl_pathExpandingTilde(path)));
}

}  // namespace

std::shared_ptr<VLMissingRepositoryViewModel> VLMissingRepositoryViewModel::create(
    const VLRepositoryPtr &repository, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const RemoveRepositoryCommand &removeRepositoryCommand, const TrackRepositoryCommand &trackRepositoryCommand,
    const std::shared_ptr<VLUserDefaults> &userDefaults)
{
    VL_ASSERT(repository != nullptr);
    auto model =
        std::make_shared<VLMissingRepositoryViewModel>(Private(), repository, cloningRepositoriesManager,
                                                       removeRepositoryCommand, trackRepositoryCommand, userDefaults);
    // setUp calls weak_from_this, which yields nothing until a shared_ptr owns the model, so this
    // work cannot move into the constructor.
    model->setUp();
    return model;
}

VLMissingRepositoryViewModel::VLMissingRepositoryViewModel(
    Private, const VLRepositoryPtr &repository,
    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const RemoveRepositoryCommand &removeRepositoryCommand, const TrackRepositoryCommand &trackRepositoryCommand,
    const std::shared_ptr<VLUserDefaults> &userDefaults)
    : missingRepository(repository), cloningManager(cloningRepositoriesManager),
      givenRemoveCommand(removeRepositoryCommand), trackCommand(trackRepositoryCommand), userDefaults(userDefaults)
{}

VLMissingRepositoryViewModel::~VLMissingRepositoryViewModel() = default;

QString VLMissingRepositoryViewModel::cloneRepositoryText()
{
    return vl::localized("Clone Again");
}
QString VLMissingRepositoryViewModel::findRepositoryText()
{
    return vl::localized("Locate…");
}
QString VLMissingRepositoryViewModel::removeRepositoryText()
{
    return vl::localized("Remove");
}

// An empty URL stands for a repository without a file location, and callers test for it with
// isEmpty.
QUrl VLMissingRepositoryViewModel::lastSeenURL() const
{
    const auto location = missingRepository->fileLocation();
    return location ? location->lastSeenFilePathURL() : QUrl();
}

rx::Signal<QUrl> VLMissingRepositoryViewModel::closestDirectoryURLToURL(const QUrl &url) const
{
    // The preference is read here, on the caller's thread, so the background walk works on copied
    // values and touches neither the model nor the defaults.
    const QUrl fallback = expandedFolderURL(userDefaults ? userDefaults->defaultLocalPath() : QStringLiteral("~"));
    if (url.isEmpty())
        return rx::Signal<QUrl>::just(fallback);
    // The walk asks the disk: it runs on a background scheduler, and the answer comes back to the
    // main thread.
    const QString start = QDir::cleanPath(url.toLocalFile());
    const auto walk = rx::Signal<QUrl>::defer([start, fallback] {
        // Taking the parent first skips the missing folder itself. For /home/me/Code/app with Code
        // gone too, the walk tests /home/me/Code, then answers /home/me.
        QString folder = QFileInfo(start).path();
        // The root ends the walk untested, so a path with no surviving folder gives the default
        // folder instead of "/".
        while (folder != QStringLiteral("/") && !folder.isEmpty()) {
            if (QFileInfo(folder).isDir())
                return rx::Signal<QUrl>::just(QUrl::fromLocalFile(folder));
            folder = QFileInfo(folder).path();
        }
        return rx::Signal<QUrl>::just(fallback);
    });
    return vl_ensureDeliveryOnMainThread(walk.subscribeOn(
        rx::Scheduler::create(vl::DispatchPriority::High, QStringLiteral("VLMissingRepositoryViewModel locate"))));
}

void VLMissingRepositoryViewModel::setUp()
{
    name = missingRepository->displayName();
    title = vl::localized("Can't find “%1”").arg(name);
    const QUrl lastSeen = lastSeenURL();
    path = lastSeen.isEmpty()
        ? QString()
        : vl::localized("It was last seen at %1").arg(vl_pathAbbreviatingHome(QDir::cleanPath(lastSeen.toLocalFile())));

    // The model owns these commands, so a strong pointer captured in them would form a cycle and
    // keep the model alive forever.
    const std::weak_ptr<VLMissingRepositoryViewModel> weak = weak_from_this();
    locateCommand.emplace([weak](const rx::Unit &) {
        const auto self = weak.lock();
        return self ? self->closestDirectoryURLToURL(self->lastSeenURL()) : rx::Signal<QUrl>::empty();
    });

    const VLRepositoryPtr repository = missingRepository;
    const bool hasRemote = !repository->defaultRemoteURLString().isEmpty();
    const bool hasLastSeen = !lastSeen.isEmpty();
    const auto cloning = cloningManager;
    // Whether cloning is enabled is settled once here: it takes a remote, a last-seen place and a
    // cloning manager.
    cloneCommand.emplace(rx::Signal<bool>::just(hasRemote && hasLastSeen && cloning != nullptr),
                         [repository, cloning](const QUrl &directoryURL) {
                             VL_ASSERT(directoryURL.isLocalFile());
                             return vl_ensureDeliveryOnMainThread(
                                 cloning->cloneMissingRepository(repository, directoryURL));
                         });
    // This needs only a remote, since without a last-seen place it can still offer a folder to
    // choose from.
    selectCloneCommand.emplace(rx::Signal<bool>::just(hasRemote), [weak](const rx::Unit &) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<QUrl>::empty();
        const QUrl lastSeenFolder = self->lastSeenURL();
        // The clone's repository is dropped and only its completion or error gets through;
        // mapReplace is there to turn the signal into one of QUrl.
        if (!lastSeenFolder.isEmpty())
            return self->cloneRepositoryCommand().execute(lastSeenFolder).ignoreValues().mapReplace(QUrl());
        // The empty URL skips the walk and gives the default folder directly.
        return self->closestDirectoryURLToURL(QUrl());
    });
    const RemoveRepositoryCommand remove = givenRemoveCommand;
    removeCommand.emplace([remove, repository](const rx::Unit &) { return remove.execute(repository); });
}
