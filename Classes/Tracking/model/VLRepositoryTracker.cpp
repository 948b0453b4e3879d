// The repository tracker: the service itself, the probing and tracking of local folders, and the
// matching of local repositories and remote URLs with hosted repositories.

#include "VLRepositoryTracker.h"

#include "Accounts/VLUsersController.h"
#include "GitEngine/VLURLInfo.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QFile>

#include <filesystem>

// The text differs from the constant's name, so compare error domains with the constant and not
// with a spelled-out string.
const QString VLRepositoryTrackerErrorDomain = QStringLiteral("VLPersistentStateManagerErrorDomain");

namespace {

// Whether a URL text of a hosted repository names the given remote: the same text, or the same
// text once its ".git" is cut off. The given text itself is never shortened.
bool URLStringMatches(const QString &candidate, const QString &given)
{
    // Hosted repositories may lack one of their URLs. Without this check an empty candidate would
    // equal an empty given text and count as a match.
    if (candidate.isEmpty())
        return false;
    if (candidate == given)
        return true;
    static const QString extension = QStringLiteral(".git");
    // Cutting works in one direction: candidate "a/b.git" matches given "a/b", but candidate "a/b"
    // does not match given "a/b.git".
    return candidate.endsWith(extension) && candidate.chopped(extension.size()) == given;
}

bool isPresent(const VLRepositoryPtr &repository)
{
    // Presence needs a reference URL that can be found now; a location that only has a last seen
    // path counts as missing. trackProbedRepository relies on this to tell a tracked folder from
    // an entry it may relocate.
    const VLFileLocationPtr location = repository->fileLocation();
    return location && !location->fileReferenceURL().isEmpty();
}

}  // namespace

VLRepositoryTracker::Environment VLRepositoryTracker::standardEnvironment()
{
    Environment environment;
    // The controller is asked on each call, so matching sees accounts that were added or removed
    // after the tracker was built.
    environment.clientsByServer = [] { return VLUsersController::sharedUsersController()->clientsByServer(); };
    return environment;
}

std::shared_ptr<VLRepositoryTracker> VLRepositoryTracker::sharedTracker()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads arrive together.
    static const std::shared_ptr<VLRepositoryTracker> shared = create(VLPersistentStateManager::sharedStateManager());
    return shared;
}

std::shared_ptr<VLRepositoryTracker> VLRepositoryTracker::create(const VLPersistentStateManagerPtr &stateManager,
                                                                 Environment environment)
{
    // As with the clone runner, the Private tag leads callers through make_shared, which
    // shared_from_this in the methods below depends on.
    return std::make_shared<VLRepositoryTracker>(Private(), stateManager, std::move(environment));
}

VLRepositoryTracker::VLRepositoryTracker(Private, VLPersistentStateManagerPtr stateManager, Environment environment)
    : store(std::move(stateManager)), environment(std::move(environment))
{
    VL_ASSERT(store != nullptr);
}

VLClientsByServer VLRepositoryTracker::currentClients() const
{
    // Without a clients function the map is empty, and matchingRemoteForURLString is left with its
    // signed-out fallback client.
    return environment.clientsByServer ? environment.clientsByServer() : VLClientsByServer();
}

void VLRepositoryTracker::startUpdatingParentRepository(const VLRepositoryPtr &repository)
{
    // Nobody waits for this subscription and its failure is only logged, so a parent that cannot
    // be fetched does not stop a repository from being tracked.
    updateParentRepository(repository).subscribeError([repository](const Error &error) {
        VL_LOG(QStringLiteral("Error updating repository's (%1) parent: %2")
                   .arg(repository->description(), qrv_description(error)));
    });
}

// ---- Matching

rx::Signal<APIRepositoryPtr> VLRepositoryTracker::matchingRemoteForLocalRepository(const VLRepositoryPtr &repository)
{
    // Reads the default remote's URL from the folder and hands it to matchingRemoteForURLString. A
    // missing folder, a repository without a remote and a failed read all end as a null match, not
    // as an error.
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    // Finding the folder asks the file system (and may search its parent for a renamed folder):
    // never on the subscriber's thread, which may be the main thread.
    return rx::Signal<APIRepositoryPtr>::defer([self, repository] {
               if (!isPresent(repository))
                   return rx::Signal<APIRepositoryPtr>::just(nullptr);
               return repository
                   ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                       return connection->findDefaultRemote().map([](const std::optional<VLGitRemote> &remote) {
                           return remote ? remote->URLString() : QString();
                       });
                   })
                   .catchTo(rx::Signal<QString>::just(QString()))
                   .take(1)
                   .flattenMap([self](const QString &URLString) {
                       // The empty check is required, not just a shortcut: a null QString stands
                       // for "no remote" here, and matchingRemoteForURLString asserts that its
                       // text is not null.
                       return URLString.isEmpty() ? rx::Signal<APIRepositoryPtr>::just(nullptr)
                                                  : self->matchingRemoteForURLString(URLString);
                   });
           })
        .subscribeOn(store->exclusiveScheduler())
        .setName(QStringLiteral("matchingRemoteForLocalRepository: %1").arg(repository->description()));
}

rx::Signal<APIRepositoryPtr> VLRepositoryTracker::matchingRemoteForURLString(const QString &remoteURLString)
{
    // Looks through the hosted repositories already known before asking a server. A failed fetch
    // becomes an empty signal, collect turns that into an empty vector, and the final map turns
    // that into null, so callers see "no match" where the server could not answer.
    VL_ASSERT(!remoteURLString.isNull());
    auto self = shared_from_this();
    return store->allRemoteRepositories()
        .flattenMap([self, remoteURLString](const QList<APIRepositoryPtr> &known) {
            for (const APIRepositoryPtr &repository : known) {
                // The first hosted repository with a fitting SSH, HTTPS or git URL wins. The URLs
                // are compared fully encoded, so a remote written with decoded characters does not
                // match here and goes on to the lookup by owner and name.
                if (URLStringMatches(repository->sshURL(), remoteURLString)
                    || URLStringMatches(repository->httpsURL().toString(QUrl::FullyEncoded), remoteURLString)
                    || URLStringMatches(repository->gitURL().toString(QUrl::FullyEncoded), remoteURLString))
                    return rx::Signal<APIRepositoryPtr>::just(repository);
            }
            const std::optional<VLURLInfo> info = VLURLInfo::URLInfoWithString(remoteURLString);
            // Text that does not parse, or that lacks an owner and a name, cannot be looked up on
            // a server, so it ends as no match without a request.
            if (!info || !info->hasNameWithOwner())
                return rx::Signal<APIRepositoryPtr>::just(nullptr);
            // Host names are compared without regard to case, as hosts are.
            auto sameHost = [&info](const APIServer &server) {
                return server.baseWebURL().host().compare(info->hostName(), Qt::CaseInsensitive) == 0;
            };
            VLClientPtr client;
            const VLClientsByServer clients = self->currentClients();
            // The loop stops at the first signed-in client whose server has the same host. Clients
            // that are not authenticated are passed over.
            for (auto it = clients.cbegin(); it != clients.cend() && !client; ++it) {
                if (it.value() && it.value()->isAuthenticated() && sameHost(it.key()))
                    client = it.value();
            }
            // Public repositories on the main server can be looked up without an account, so a
            // signed-out client is made for that host alone. For another host without a signed-in
            // client, nothing is sent and the result is null.
            if (!client && sameHost(APIServer::dotComServer()))
                client = std::make_shared<VLClient>(APIServer::dotComServer());
            if (!client)
                return rx::Signal<APIRepositoryPtr>::just(nullptr);
            // The client refuses names that cannot be one path segment ("..", empty, with a slash)
            // before anything is sent; that counts as no match like any other failure.
            return client->fetchRepository(info->repositoryName(), info->ownerName())
                .take(1)
                .catchTo(rx::Signal<APIRepositoryPtr>::empty())
                .collect()
                .map(
                    [](const std::vector<APIRepositoryPtr> &found) { return found.empty() ? nullptr : found.front(); });
        })
        .setName(QStringLiteral("matchingRemoteForURLString: %1").arg(remoteURLString));
}

rx::Signal<VLRepositoryPtr> VLRepositoryTracker::matchingLocalRepositoryForRemote(const APIRepositoryPtr &remote)
{
    VL_ASSERT(remote != nullptr);
    // The page URL must not be empty, since the method called here asserts it.
    return matchingLocalRepositoryForVantrelURL(remote->htmlURL());
}

rx::Signal<VLRepositoryPtr> VLRepositoryTracker::matchingLocalRepositoryForVantrelURL(const QUrl &vantrelURL)
{
    VL_ASSERT(!vantrelURL.isEmpty());
    // Works on one snapshot of the list: the signal ends after the first value and does not follow
    // later changes.
    return store->localRepositoriesSignal()
        .take(1)
        .map([vantrelURL](const VLLocalRepositories &repositories) -> VLRepositoryPtr {
            for (const VLRepositoryPtr &repository : repositories) {
                const APIRepositoryPtr hosted = repository->vantrelRepository();
                // Only entries already paired with a hosted repository can be found. The URLs must
                // be equal as they stand, without the ".git" allowance that URLStringMatches
                // makes.
                if (hosted && hosted->htmlURL() == vantrelURL)
                    return repository;
            }
            return nullptr;
        })
        .setName(QStringLiteral("matchingLocalRepositoryForVantrelURL: %1").arg(vantrelURL.toString()));
}

// ---- Tracking

Error VLRepositoryTracker::notARepositoryError(const QUrl &directoryURL)
{
    // The folder's URL travels in the error's user info, so whoever presents the error can tell
    // which folder was meant.
    return qrv_errorWithDomain(
        VLRepositoryTrackerErrorDomain, VLRepositoryTrackerErrorNotARepository,
        {{ErrorLocalizedDescriptionKey, vl::localized("Not a repository")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("The selected folder cannot be opened because it is not a git repository.")},
         {ErrorURLKey, directoryURL}});
}

rx::Signal<VLFolderProbe> VLRepositoryTracker::probeFolderAtURL(const QUrl &directoryURL) const
{
    VL_ASSERT(!directoryURL.isEmpty());
    VL_ASSERT(directoryURL.isLocalFile());
    // On the store's exclusive scheduler, never the subscriber's thread: a repository's location is
    // found on the file system.
    return rx::Signal<VLFolderProbe>::defer([directoryURL] {
               // This result, with only the folder filled in, is the answer for each negative
               // case: a repository object that cannot be made, no git directory, or a failed
               // operation.
               VLFolderProbe none;
               none.directoryURL = directoryURL;
               const VLRepositoryPtr repository = VLRepository::create(directoryURL);
               if (!repository)
                   return rx::Signal<VLFolderProbe>::just(none);
               // The folder itself, opened with libgit2 without searching the folders above it.
               return repository
                   ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                       // The optional keeps two answers apart: nullopt means there is no
                       // repository, while an empty string means a repository without a default
                       // remote. Merging them would make purely local repositories look like plain
                       // folders.
                       return connection->gitDirectoryExists().flattenMap([connection](const bool &exists) {
                           if (!exists)
                               return rx::Signal<std::optional<QString>>::just(std::nullopt);
                           return connection->findDefaultRemote().map([](const std::optional<VLGitRemote> &remote) {
                               return std::optional<QString>(remote ? remote->URLString() : QString());
                           });
                       });
                   })
                   .catchTo(rx::Signal<std::optional<QString>>::just(std::nullopt))
                   .take(1)
                   .map([none, repository](const std::optional<QString> &remoteURL) {
                       if (!remoteURL)
                           return none;
                       VLFolderProbe found = none;
                       found.state = VLFolderProbe::State::Repository;
                       found.repository = repository;
                       found.defaultRemoteURLString = *remoteURL;
                       return found;
                   });
           })
        .subscribeOn(store->exclusiveScheduler())
        .setName(QStringLiteral("probeFolderAtURL: %1").arg(directoryURL.toString()));
}

rx::Signal<VLRepositoryPtr> VLRepositoryTracker::trackProbedRepository(const VLFolderProbe &probe)
{
    // Works in three stages: look for a present entry, find the hosted counterpart, then add or
    // relocate. The middle stage may wait for a server, so it runs between the two state changes
    // and not inside one.
    VL_ASSERT(probe.holdsRepository() && probe.repository != nullptr);
    auto self = shared_from_this();
    const VLPersistentStateManagerPtr state = store;
    // Copied because the blocks below run after this call has returned, when the caller's probe
    // may be gone.
    const VLFolderProbe found = probe;
    // The present entry of the folder, when there is one; inside a change only.
    auto existingEntry = [state](const VLRepositoryPtr &repository) -> VLRepositoryPtr {
        for (const VLRepositoryPtr &entry : state->localRepositoriesNow()) {
            if (isPresent(entry) && entry->isEqual(*repository))
                return entry;
        }
        return nullptr;
    };
    // This first look only spares a folder that is already tracked the search for a counterpart.
    // The decision that counts is made again in the second change.
    const auto existing = state->modifyState<VLRepositoryPtr>(
        [existingEntry, found] { return rx::Signal<VLRepositoryPtr>::just(existingEntry(found.repository)); });
    return existing
        .flattenMap([self, state, existingEntry, found](const VLRepositoryPtr &entry) {
            if (entry)
                return rx::Signal<VLRepositoryPtr>::just(entry);
            // The folder's counterpart is the same for whichever entry ends up tracking it.
            return self->matchingRemoteForLocalRepository(found.repository)
                .take(1)
                .flattenMap([self, state, existingEntry, found](const APIRepositoryPtr &remote) {
                    if (remote)
                        VL_LOG(QStringLiteral("%1 has a known remote of %2. We'll start tracking it.")
                                   .arg(found.repository->description(), remote->name()));
                    else
                        VL_LOG(
                            QStringLiteral("%1 doesn't have a known remote. We'll start tracking it as a local repo.")
                                .arg(found.repository->description()));
                    // Decided and applied in one change, so that a folder tracked twice at once
                    // still gets one entry.
                    return state->modifyState<VLRepositoryPtr>([self, state, existingEntry, found, remote] {
                        // Another request may have added the folder while the counterpart was
                        // being looked up. Its entry is returned, and nothing is appended or
                        // written.
                        if (const VLRepositoryPtr entry = existingEntry(found.repository))
                            return rx::Signal<VLRepositoryPtr>::just(entry);
                        VLRepositoryPtr chosen;
                        // Without this check a missing entry with no remote would match any new
                        // repository with no remote, since both texts are empty, and would be
                        // pointed at an unrelated folder.
                        if (!found.defaultRemoteURLString.isEmpty()) {
                            for (const VLRepositoryPtr &entry : state->localRepositoriesNow()) {
                                if (!isPresent(entry)
                                    && entry->defaultRemoteURLString() == found.defaultRemoteURLString) {
                                    // The first missing entry in list order is taken when several
                                    // share the remote. The texts must be identical, so an SSH and
                                    // an HTTPS form of one remote do not match.
                                    chosen = entry;
                                    break;
                                }
                            }
                        }
                        // Noted before chosen is filled in below, because after that a relocated
                        // entry and a new one can no longer be told apart.
                        const bool relocated = chosen != nullptr;
                        if (!chosen)
                            chosen = found.repository;
                        // For a relocated entry this is the actual move: it stays the same object
                        // in the list and now points at the probed folder.
                        chosen->setFileLocation(VLFileLocation::create(found.directoryURL));
                        // Set only when a counterpart was found, so that a relocated entry keeps
                        // the pairing it already had when the search came up empty.
                        if (remote)
                            chosen->setVantrelRepository(remote);
                        // A relocated entry is already in the list, and appending it would list it
                        // twice.
                        if (!relocated) {
                            state->appendLocalRepositoryNow(chosen);
                            self->startUpdatingParentRepository(chosen);
                        }
                        // A relocated entry changed in place is announced and saved like an added one.
                        state->publishLocalRepositoriesNow();
                        // The repository is sent only after the write has completed, so a caller
                        // that receives it knows the state was written. A failed write reaches the
                        // caller as an error.
                        return state->writeCurrentStateNow().then(
                            [chosen] { return rx::Signal<VLRepositoryPtr>::just(chosen); });
                    });
                });
        })
        .setName(QStringLiteral("trackProbedRepository: %1").arg(found.directoryURL.toString()));
}

rx::Signal<VLRepositoryPtr> VLRepositoryTracker::trackPotentialRepositoryAtURL(const QUrl &directoryURL)
{
    VL_ASSERT(!directoryURL.isEmpty());
    VL_ASSERT(directoryURL.isLocalFile());
    auto self = shared_from_this();
    // The list's content is ignored. Waiting for its first value just holds the probe back until
    // the store has sent its repositories.
    return store->localRepositoriesSignal()
        .take(1)
        .flattenMap([self, directoryURL](const VLLocalRepositories &) { return self->probeFolderAtURL(directoryURL); })
        .flattenMap([self, directoryURL](const VLFolderProbe &probe) {
            // The probe reports a failed read as no repository, so such a folder ends in this
            // error too.
            if (!probe.holdsRepository())
                return rx::Signal<VLRepositoryPtr>::error(notARepositoryError(directoryURL));
            return self->trackProbedRepository(probe);
        })
        .setName(QStringLiteral("-trackPotentialRepositoryAtURL: %1").arg(directoryURL.toString()));
}

rx::Signal<VLRepositoryPtr> VLRepositoryTracker::createLocalRepositoryAtURL(const QUrl &directoryURL)
{
    VL_ASSERT(!directoryURL.isEmpty());
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([directoryURL] {
               const QString path = directoryURL.toLocalFile();
               std::error_code failure;
               // Unlike the clone's mkdir, this makes missing parent folders as well and accepts a
               // folder that already exists. The overload with an error code reports failures
               // there instead of throwing.
               std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                                   failure);
               // The empty signal completes without a value, which is what lets the following step
               // create the repository. An error skips both creation and tracking.
               if (!failure)
                   return rx::Signal<rx::Unit>::empty();
               return rx::Signal<rx::Unit>::error(Error::fromErrno(failure.value(), {{ErrorFilePathKey, path}}));
           })
        .subscribeOn(store->exclusiveScheduler())
        .then([directoryURL] { return VLRepository::createEmptyRepositoryAtFileURL(directoryURL); })
        .flattenMap([self](const VLRepositoryPtr &repository) {
            // trackLocalRepository carries no repository in its result, so the new one is sent
            // here once tracking has completed.
            return self->trackLocalRepository(repository).then([repository] {
                return rx::Signal<VLRepositoryPtr>::just(repository);
            });
        })
        .setName(QStringLiteral("-createLocalRepositoryAtURL: %1").arg(directoryURL.toString()));
}

rx::Signal<rx::Unit> VLRepositoryTracker::trackLocalRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    const auto counterpart = rx::Signal<rx::Unit>::defer([self, repository] {
        // A repository that is already paired keeps its counterpart and needs no search.
        // cloneRepositoryAtURLString uses this by pairing the repository from the URL first.
        if (repository->vantrelRepository())
            return rx::Signal<rx::Unit>::empty();
        // Null may be set here, which changes nothing because the repository had no counterpart to
        // begin with. Errors are swallowed so that a failed search still lets the repository be
        // tracked.
        return self->matchingRemoteForLocalRepository(repository)
            .doNext([repository](const APIRepositoryPtr &remote) { repository->setVantrelRepository(remote); })
            .ignoreValues()
            .asUnit()
            .catchTo(rx::Signal<rx::Unit>::empty());
    });
    // The search finishes before the rest starts, so both the parent update and the added entry
    // see the counterpart if one was found.
    return counterpart
        .then([self, repository] {
            // Started and left to run: the addition does not wait for the server.
            self->startUpdatingParentRepository(repository);
            // The result ends as this addition ends, so a failure in the store reaches the caller,
            // unlike a failed search or parent update.
            return self->store->addLocalRepository(repository);
        })
        .setName(QStringLiteral("trackLocalRepository: %1").arg(repository->description()));
}
