/*
 * Turns a URL and a destination folder into a tracked repository with a running clone. Both entry
 * points take the same path: prepareToCloneRepository claims the folder, cloneRepository builds
 * the git operation, and activeCloneExecutionSignal registers it under its folder and starts it.
 * No folder is touched and no clone starts until a returned signal is subscribed to. The folder
 * table, the ordered list and the identity counter share one mutex, and announcements go out after
 * it is released. The runner must be owned by a shared_ptr, because its methods take strong or
 * weak references to it.
 */
#include "VLCloningRepositoriesManager.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLCloneDestination.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryOption.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

using CloneProgress = VLCloningRepositoriesManager::CloneProgress;

// The folder a clone goes into, as it is found now (else where it was last seen).
QUrl currentFolderURL(const VLRepositoryPtr &repository)
{
    // A repository without a location gives an empty URL, which the "Try Again" option in
    // cloneRepository takes as having no folder to retry in.
    const VLFileLocationPtr location = repository->fileLocation();
    if (!location)
        return {};
    const QString path = location->fileReferencePath();
    return path.isEmpty() ? location->lastSeenFilePathURL() : QUrl::fromLocalFile(path);
}

}  // namespace

std::shared_ptr<VLCloningRepositoriesManager>
VLCloningRepositoriesManager::create(std::shared_ptr<VLRepositoryTracker> repositoryTracker)
{
    // make_shared needs a public constructor, so the Private tag steers callers to this function
    // instead. That keeps the runner owned by a shared_ptr, without which shared_from_this would
    // throw.
    return std::make_shared<VLCloningRepositoriesManager>(Private(), std::move(repositoryTracker));
}

VLCloningRepositoriesManager::VLCloningRepositoriesManager(Private,
                                                           std::shared_ptr<VLRepositoryTracker> repositoryTracker)
    : repositoryTracker(std::move(repositoryTracker))
{}

std::shared_ptr<VLRepositoryTracker> VLCloningRepositoriesManager::tracker() const
{
    // The fallback is looked up on each call, not in the constructor, so building a runner does
    // not yet create the shared tracker.
    return repositoryTracker ? repositoryTracker : VLRepositoryTracker::sharedTracker();
}

// ---- Starting clones

rx::Signal<VLRepositoryPtr> VLCloningRepositoriesManager::cloneRepositoryAtURLString(const QString &URLString,
                                                                                     const QUrl &saveURL)
{
    VL_ASSERT(!URLString.isNull());
    VL_ASSERT(!saveURL.isEmpty());
    VL_ASSERT(saveURL.isLocalFile());
    auto self = shared_from_this();
    return rx::Signal<VLRepositoryPtr>::defer([self, URLString, saveURL] {
               // Nothing at the destination is removed: a folder with anything in it is refused
               // before the repository is tracked.
               return self->prepareToCloneRepository(nullptr, URLString, saveURL)
                   .flattenMap([self, URLString](const VLRepositoryPtr &repository) {
                       // The match is made from the URL text because the new folder is still empty
                       // and has no remote that could be read from it.
                       const auto tracking = self->tracker();
                       const auto matched = tracking->matchingRemoteForURLString(URLString).doNext(
                           [repository](const APIRepositoryPtr &remote) {
                               // A null remote means no match and leaves the repository unpaired.
                               // When one is set, trackLocalRepository sees it and skips its own
                               // search.
                               if (remote)
                                   repository->setVantrelRepository(remote);
                           });
                       // Each step waits for the one before to complete: the pairing is in place
                       // when the repository is added, and the repository is added before the
                       // clone begins.
                       return matched
                           .then([tracking, repository] { return tracking->trackLocalRepository(repository); })
                           .then(
                               [self, repository, URLString] { return self->cloneRepository(repository, URLString); });
                   });
           })
        .subscribeOn(
            rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLCloningRepositoriesManager.clone")))
        .setName(QStringLiteral("-cloneRepositoryAtURLString: toURL: %1").arg(saveURL.toLocalFile()));
}

rx::Signal<VLRepositoryPtr> VLCloningRepositoriesManager::cloneMissingRepository(const VLRepositoryPtr &repository,
                                                                                 const QUrl &saveURL)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!saveURL.isEmpty());
    VL_ASSERT(saveURL.isLocalFile());
    auto self = shared_from_this();
    const auto scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLCloningRepositoriesManager.cloneAgain"));
    // Only the first URL is used, so a later change of the remote cannot start a second clone.
    // Delivery moves to the scheduler because the block below makes a folder on disk.
    return repository->remoteURLString()
        .take(1)
        .deliverOn(scheduler)
        .flattenMap([self, repository, saveURL](const QString &URLString) {
            // This check comes before prepareToCloneRepository, so a repository without a remote
            // URL fails with no folder made and its location unchanged.
            if (URLString.isEmpty()) {
                return rx::Signal<VLRepositoryPtr>::error(qrv_errorWithDomain(
                    VLRepositoryErrorDomain, 0,
                    {{ErrorLocalizedDescriptionKey, vl::localized("Unable to clone repository")},
                     {ErrorLocalizedRecoverySuggestionKey,
                      vl::localized("%1 has no remote address to clone from.").arg(repository->displayName())}}));
            }
            const auto state = self->tracker()->stateManager();
            // The concatenated save runs only once the clone has completed; a failed clone ends
            // the signal before it. The map there just adapts the type, since ignoreValues lets no
            // value through and the repository is still sent once.
            return self->prepareToCloneRepository(repository, URLString, saveURL)
                .flattenMap([self, URLString](const VLRepositoryPtr &prepared) {
                    return self->cloneRepository(prepared, URLString);
                })
                .concat(
                    state->writeCurrentState().ignoreValues().map([](const rx::Unit &) { return VLRepositoryPtr(); }));
        })
        .setName(QStringLiteral("-cloneMissingRepository: %1 toURL: %2")
                     .arg(repository->description(), saveURL.toLocalFile()));
}

// ---- The steps

rx::Signal<VLRepositoryPtr> VLCloningRepositoriesManager::prepareToCloneRepository(const VLRepositoryPtr &repository,
                                                                                   const QString &URLString,
                                                                                   const QUrl &destinationURL) const
{
    VL_ASSERT(!URLString.isNull());
    VL_ASSERT(!destinationURL.isEmpty());
    VL_ASSERT(destinationURL.isLocalFile());
    return rx::Signal<VLRepositoryPtr>::defer([repository, URLString, destinationURL] {
        const QString path = destinationURL.toLocalFile();
        // mkdir tests and creates in a single step, so nothing can slip in between a check and the
        // creation. The mode 0777 is narrowed by the process's umask.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            // errno is saved at once because the file checks that follow make system calls of
            // their own and may change it.
            const int failure = errno;
            const QFileInfo existing(path);
            // An empty folder is taken as it is (an earlier attempt may have left it); one that
            // holds anything is the user's and is never touched.
            const bool emptyFolder =
                failure == EEXIST && existing.isDir() && !existing.isSymLink() && !vl_folderHoldsAnything(path);
            // Examples: a plain file at the path gives EEXIST and the existing-item error; a
            // missing parent gives ENOENT, which is passed on with the path. A symbolic link is
            // refused even when it points to an empty folder.
            if (!emptyFolder) {
                if (failure == EEXIST && existing.isDir())
                    return rx::Signal<VLRepositoryPtr>::error(vl_nonEmptyFolderError(path));
                if (failure == EEXIST)
                    return rx::Signal<VLRepositoryPtr>::error(vl_existingItemError(path));
                return rx::Signal<VLRepositoryPtr>::error(Error::fromErrno(failure, {{ErrorFilePathKey, path}}));
            }
        }
        VLRepositoryPtr prepared = repository;
        // A given repository is changed in place, so its tracked entry stays the same object and
        // only its location moves.
        if (prepared) {
            prepared->setFileLocation(VLFileLocation::create(destinationURL));
        } else {
            prepared = VLRepository::create(destinationURL);
            if (!prepared)
                return rx::Signal<VLRepositoryPtr>::error(Error::fromErrno(ENOENT, {{ErrorFilePathKey, path}}));
        }
        // The URL is also what VLRepositoryTracker::trackProbedRepository compares when it looks
        // for the entry of a folder that has gone missing.
        prepared->setDefaultRemoteURLString(URLString);
        return rx::Signal<VLRepositoryPtr>::just(prepared);
    });
}

rx::Signal<VLRepositoryPtr> VLCloningRepositoriesManager::cloneRepository(const VLRepositoryPtr &repository,
                                                                          const QString &sourceURLString)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!sourceURLString.isNull());
    // The error built below carries the retry block and can outlive the clone, so the block holds
    // the runner weakly and does not keep it alive.
    const std::weak_ptr<VLCloningRepositoriesManager> weakSelf = weak_from_this();
    const auto execution = rx::Signal<CloneProgress>::defer([weakSelf, repository, sourceURLString] {
        // Read when the clone starts, not when the signal is built, so that a retry goes to the
        // folder this attempt used.
        const QUrl folder = currentFolderURL(repository);
        return repository
            ->createExclusiveOperation([sourceURLString](const VLExclusiveGitConnectionPtr &connection) {
                return connection->cloneFromURLString(sourceURLString);
            })
            .catchError([weakSelf, repository, folder](const Error &error) {
                VL_LOG(QStringLiteral("Error cloning: %1").arg(qrv_description(error)));
                // Errors of the repository domain with a code other than 0 pass through unchanged
                // and offer no retry. Code 0 and errors of other domains get the recovery options.
                if (error.domain() == VLRepositoryErrorDomain && error.code() != 0)
                    return rx::Signal<CloneProgress>::error(error);
                const auto tryAgain = std::make_shared<QRVErrorRecoveryOption>(
                    vl::localized("Try Again"), [weakSelf, repository, folder](const Error &) -> rx::Signal<QVariant> {
                        const auto self = weakSelf.lock();
                        if (!self || folder.isEmpty())
                            return {};
                        // The retry goes through cloneMissingRepository because the repository
                        // object already exists. It runs the folder check again, so a folder that
                        // has been filled in the meantime is refused.
                        return qrv_variantSignal(self->cloneMissingRepository(repository, folder));
                    });
                const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
                    QList<QRVErrorRecoveryOptionPtr>{tryAgain, QRVErrorRecoveryOption::cancelRecoveryOption()});
                return rx::Signal<CloneProgress>::error(qrv_errorByAddingOptionalUserInfo(
                    error,
                    {{ErrorLocalizedRecoveryOptionsKey, attempter->localizedRecoveryOptionTitles()},
                     {ErrorRecoveryAttempterKey, QVariant::fromValue<QRVErrorRecoveryAttemptingPtr>(attempter)}}));
            });
    });
    // The repository is sent first, and concat subscribes to the clone only after that. Progress
    // values are dropped here; watchers get them from cloneSignalForRepository or
    // cloneRepositorySignals.
    return rx::Signal<VLRepositoryPtr>::just(repository)
        .concat(activeCloneExecutionSignal(repository, execution).ignoreValues().map([](const CloneProgress &) {
            return VLRepositoryPtr();
        }));
}

rx::Signal<CloneProgress>
VLCloningRepositoriesManager::activeCloneExecutionSignal(const VLRepositoryPtr &repository,
                                                         const rx::Signal<CloneProgress> &cloneExecutionSignal)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!cloneExecutionSignal.isNull());
    auto self = shared_from_this();
    return rx::Signal<CloneProgress>::defer([self, repository, cloneExecutionSignal] {
        const VLFileLocationPtr location = repository->fileLocation();
        // This URL is the key in the table. It is captured once and handed to unregister, so the
        // entry is still found if the repository's location changes while the clone runs.
        const QUrl folder = location ? location->lastSeenFilePathURL() : QUrl();
        rx::ReplaySubject<CloneProgress> subject;
        std::uint64_t identity = 0;
        {
            // Looking up and registering are one step: a second request for the folder joins the
            // first one's clone.
            std::lock_guard lock(self->mutex);
            const auto found = self->cloneExecutionsByLastSeenFileURL.constFind(folder);
            // When a clone is joined, the new subject is dropped and the given execution signal is
            // not subscribed to, so no second git operation starts.
            if (found != self->cloneExecutionsByLastSeenFileURL.cend())
                return found->shared;
            // Incremented before use, so the first clone gets 1 and the initial 0 never marks a
            // real entry.
            identity = ++self->lastIdentity;
            self->cloneExecutionsByLastSeenFileURL.insert(folder, Entry{identity, repository, subject.signal()});
            self->cloning.append(repository);
        }
        // Sent with the mutex released: a listener may call repositoriesBeingCloned at once, and
        // locking this non-recursive mutex twice on one thread would deadlock.
        self->newClones.sendNext(subject.signal());
        self->changes.sendNext(rx::Unit{});
        // Subscribed before the clone starts, so that even a clone that ends at once is taken out
        // of the table. Failure and completion both clean up.
        subject.signal().subscribe(
            {}, [self, folder, identity](const Error &) { self->unregister(folder, identity); },
            [self, folder, identity] { self->unregister(folder, identity); });
        // A started clone runs to its end, whoever still listens.
        cloneExecutionSignal.subscribe(subject);
        return subject.signal();
    });
}

void VLCloningRepositoriesManager::unregister(const QUrl &folder, std::uint64_t identity)
{
    {
        std::lock_guard lock(mutex);
        const auto found = cloneExecutionsByLastSeenFileURL.find(folder);
        // An entry is removed only by the clone that registered it. If clone 1 is gone and clone 2
        // now holds the folder, a call with identity 1 finds 2 and leaves it alone.
        if (found == cloneExecutionsByLastSeenFileURL.end() || found->identity != identity)
            return;
        cloning.removeOne(found->repository);
        cloneExecutionsByLastSeenFileURL.erase(found);
    }
    changes.sendNext(rx::Unit{});
}

// ---- Looking at running clones

rx::Signal<CloneProgress>
VLCloningRepositoriesManager::cloneSignalForRepository(const VLRepositoryPtr &repository) const
{
    const VLFileLocationPtr location = repository ? repository->fileLocation() : nullptr;
    if (!location)
        return {};
    std::lock_guard lock(mutex);
    const auto found = cloneExecutionsByLastSeenFileURL.constFind(location->lastSeenFilePathURL());
    return found == cloneExecutionsByLastSeenFileURL.cend() ? rx::Signal<CloneProgress>() : found->shared;
}

QList<VLRepositoryPtr> VLCloningRepositoriesManager::repositoriesBeingCloned() const
{
    std::lock_guard lock(mutex);
    return cloning;
}

rx::Signal<QList<VLRepositoryPtr>> VLCloningRepositoriesManager::repositoriesBeingClonedValues() const
{
    // Held weakly so that a view listening to the list does not keep the runner alive. Once the
    // runner is gone, the mapping gives an empty list.
    const std::weak_ptr<const VLCloningRepositoriesManager> weakSelf = weak_from_this();
    // Each change is read afresh, so a late announcement never sends an older list.
    return changes.signal().startWith(rx::Unit{}).map([weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->repositoriesBeingCloned() : QList<VLRepositoryPtr>();
    });
}
