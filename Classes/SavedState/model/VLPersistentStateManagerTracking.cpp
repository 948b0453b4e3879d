// The state store's hosted-repository matching and the tracking of local folders.

#include "VLPersistentStateManager.h"

#include "GitEngine/VLURLInfo.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QCoreApplication>
#include <QFile>

#include <filesystem>

namespace {

// The source text doubles as the lookup key in the "Localizable" context, and Qt hands back that
// same text when no translation is installed, so a missing translation still shows a readable
// message.
QString localized(const char *text) { return QCoreApplication::translate("Localizable", text); }

// Whether a URL text of a hosted repository names the given remote: the same text, or the same
// text once its ".git" is cut off. The given text itself is never shortened.
bool URLStringMatches(const QString &candidate, const QString &given)
{
    // Checked first because two empty texts are equal: without this, a hosted repository that
    // lacks one of its URLs would match an empty given text.
    if (candidate.isEmpty())
        return false;
    if (candidate == given)
        return true;
    static const QString extension = QStringLiteral(".git");
    // The cut goes one way. A candidate "owner/app.git" matches the given "owner/app", but a
    // candidate "owner/app" does not match the given "owner/app.git".
    return candidate.endsWith(extension) && candidate.chopped(extension.size()) == given;
}

// An entry can stay in the list while its folder is gone. It counts as present when it has a
// location and that location yields a non-empty reference URL. Tracking relies on both answers:
// present entries are compared by folder, absent ones may be given a new location. The pointer is
// dereferenced at once, so it must not be null.
bool isPresent(const VLRepositoryPtr &repository)
{
    const VLFileLocationPtr location = repository->fileLocation();
    return location && !location->fileReferenceURL().isEmpty();
}

}  // namespace

// ---- Matching

rx::Signal<APIRepositoryPtr> VLPersistentStateManager::matchingRemoteForLocalRepository(const VLRepositoryPtr &repository)
{
    // Reads the folder's default remote and passes its URL to matchingRemoteForURLString. A
    // missing folder, a repository without a remote and a failed git operation all end as a null
    // value rather than an error, so callers need to handle null as "no match".
    VL_ASSERT_MSG(repository != nullptr, QStringLiteral("Invalid parameter not satisfying: repository != nil"));
    // Captured by the deferred work so that the manager outlives the lookup. It requires the
    // manager to be owned by a shared_ptr already.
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
                       // The fallback for a failed operation and for an absent remote is a null
                       // QString, which matchingRemoteForURLString asserts against, so the empty
                       // case has to be answered here.
                       return URLString.isEmpty() ? rx::Signal<APIRepositoryPtr>::just(nullptr)
                                                  : self->matchingRemoteForURLString(URLString);
                   });
           })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("matchingRemoteForLocalRepository: %1").arg(repository->description()));
}

// Gathers the repositories of the users first and then those of the organizations. The read is
// deferred, so the list reflects the state at subscription, not at the call. Nothing removes
// duplicates: a repository held by both a user and an organization appears twice, which does not
// matter to a search that stops at its first hit.
rx::Signal<QList<APIRepositoryPtr>> VLPersistentStateManager::allRemoteRepositories() const
{
    auto self = std::const_pointer_cast<VLPersistentStateManager>(shared_from_this());
    return rx::Signal<QList<APIRepositoryPtr>>::defer([self] {
               QList<APIRepositoryPtr> repositories;
               for (const APIUserConstPtr &user : self->privateUsersByServer) {
                   if (user)
                       repositories += user->repositories();
               }
               for (const QList<APIOrganizationConstPtr> &organizations : self->privateOrganizationsByServer) {
                   for (const APIOrganizationConstPtr &organization : organizations) {
                       if (organization)
                           repositories += organization->repositories();
                   }
               }
               return rx::Signal<QList<APIRepositoryPtr>>::just(repositories);
           })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("allRemoteRepositories"));
}

// Looks for the URL in two stages: first among the repositories already known, which needs no
// request, then by asking the server that the URL's host belongs to. Each miss along the way sends
// null instead of failing.
rx::Signal<APIRepositoryPtr> VLPersistentStateManager::matchingRemoteForURLString(const QString &remoteURLString)
{
    VL_ASSERT_MSG(!remoteURLString.isNull(), QStringLiteral("Invalid parameter not satisfying: remoteURLString != nil"));
    auto self = shared_from_this();
    return allRemoteRepositories()
        .flattenMap([self, remoteURLString](const QList<APIRepositoryPtr> &known) {
            for (const APIRepositoryPtr &repository : known) {
                // The URL objects are compared in their fully encoded form, so a space in the
                // given text must be written as %20 to match. The first repository with any of the
                // three URLs equal wins.
                if (URLStringMatches(repository->sshURL(), remoteURLString) ||
                    URLStringMatches(repository->httpsURL().toString(QUrl::FullyEncoded), remoteURLString) ||
                    URLStringMatches(repository->gitURL().toString(QUrl::FullyEncoded), remoteURLString))
                    return rx::Signal<APIRepositoryPtr>::just(repository);
            }
            const std::optional<VLURLInfo> info = VLURLInfo::URLInfoWithString(remoteURLString);
            // The request below is addressed by owner and name, so a URL that does not yield both
            // cannot be looked up.
            if (!info || !info->hasNameWithOwner())
                return rx::Signal<APIRepositoryPtr>::just(nullptr);
            // Host names are compared without regard to case, as hosts are.
            auto sameHost = [&info](const APIServer &server) {
                // The lambda holds info by reference, which is fine while it is called inside this
                // block; it must not be captured by a signal that runs later.
                return server.baseWebURL().host().compare(info->hostName(), Qt::CaseInsensitive) == 0;
            };
            VLClientPtr client;
            const VLClientsByServer clients = self->currentClients();
            // The loop ends at the first authenticated client for the host. Clients that are not
            // signed in are passed over, which leaves the public server to the fallback below.
            for (auto it = clients.cbegin(); it != clients.cend() && !client; ++it) {
                if (it.value() && it.value()->isAuthenticated() && sameHost(it.key()))
                    client = it.value();
            }
            // The public server can be asked without an account, so a fresh client is made for it.
            // Any other host without an authenticated client ends as no match.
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
                .map([](const std::vector<APIRepositoryPtr> &found) { return found.empty() ? nullptr : found.front(); });
        })
        .setName(QStringLiteral("matchingRemoteForURLString: %1").arg(remoteURLString));
}

rx::Signal<VLRepositoryPtr> VLPersistentStateManager::matchingLocalRepositoryForRemote(const APIRepositoryPtr &remote)
{
    VL_ASSERT_MSG(remote != nullptr, QStringLiteral("Invalid parameter not satisfying: remote != nil"));
    // The next method asserts that the URL is not empty, so the remote must already have its web
    // address.
    return matchingLocalRepositoryForVantrelURL(remote->htmlURL());
}

rx::Signal<VLRepositoryPtr> VLPersistentStateManager::matchingLocalRepositoryForVantrelURL(const QUrl &vantrelURL)
{
    VL_ASSERT_MSG(!vantrelURL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: vantrelURL != nil"));
    // The list signal goes on sending as entries change; taking one value makes this a single
    // lookup against the current list that then completes.
    return localRepositoriesSignal()
        .take(1)
        .map([vantrelURL](const VLLocalRepositories &repositories) -> VLRepositoryPtr {
            for (const VLRepositoryPtr &repository : repositories) {
                const APIRepositoryPtr hosted = repository->vantrelRepository();
                // Plain URL equality, so a trailing slash alone makes a miss. When two folders are
                // clones of the same hosted repository, the one earlier in the list is returned.
                if (hosted && hosted->htmlURL() == vantrelURL)
                    return repository;
            }
            return nullptr;
        })
        .setName(QStringLiteral("matchingLocalRepositoryForVantrelURL: %1").arg(vantrelURL.toString()));
}

// ---- Tracking

rx::Signal<rx::Unit> VLPersistentStateManager::addLocalRepository(const VLRepositoryPtr &repository)
{
    // Finds the hosted counterpart if it is not yet known, then appends, announces and saves the
    // entry. It does not look for an existing entry of the same folder;
    // trackPotentialRepositoryAtURL is the path that does.
    VL_ASSERT_MSG(repository != nullptr, QStringLiteral("Invalid parameter not satisfying: repo != nil"));
    auto self = shared_from_this();
    // This step sends no values and swallows its errors: it just completes, and completion is what
    // starts the addition below. A repository whose server cannot be reached is therefore still
    // added, without a counterpart.
    const auto counterpart = rx::Signal<rx::Unit>::defer([self, repository] {
        if (repository->vantrelRepository())
            return rx::Signal<rx::Unit>::empty();
        return self->matchingRemoteForLocalRepository(repository)
            .doNext([repository](const APIRepositoryPtr &remote) { repository->setVantrelRepository(remote); })
            .ignoreValues()
            .asUnit()
            .catchTo(rx::Signal<rx::Unit>::empty());
    });
    return counterpart
        .then([self, repository] {
            // Started and left to run: the addition does not wait for the server.
            self->updateParentRepository(repository).subscribeError([repository](const Error &error) {
                VL_LOG(QStringLiteral("Error updating repository's (%1) parent: %2")
                           .arg(repository->description(), qrv_description(error)));
            });
            // Appending, publishing and writing form one state change, so the counterpart set
            // above is already in place when the entry is announced and saved.
            return self->modifyState<rx::Unit>([self, repository] {
                self->privateLocalRepositories.append(repository);
                self->publishLocalRepositories();
                return self->writeCurrentStateNow();
            });
        })
        .setName(QStringLiteral("addLocalRepository: %1").arg(repository->description()));
}

// Returns the entry that tracks a folder, making one if needed. The folder is checked to be a git
// repository, an existing entry is looked for, the hosted counterpart is fetched, and a final
// state change reuses an entry, relocates one or appends a new one.
rx::Signal<VLRepositoryPtr> VLPersistentStateManager::trackPotentialRepositoryAtURL(const QUrl &directoryURL)
{
    VL_ASSERT_MSG(!directoryURL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: directoryURL != nil"));
    VL_ASSERT_MSG(directoryURL.isLocalFile(), QStringLiteral("Invalid parameter not satisfying: [directoryURL isFileURL]"));
    auto self = shared_from_this();
    // Built once and shared by the failure paths below, so a folder that cannot be opened, one
    // without a git directory and a failed git operation give the user the same message.
    const Error notARepository = qrv_errorWithDomain(
        VLPersistentStateManagerErrorDomain, VLPersistentStateManagerErrorNotARepository,
        {{ErrorLocalizedDescriptionKey, localized("Not a repository")},
         {ErrorLocalizedRecoverySuggestionKey, localized("The selected folder cannot be opened because it is not a git repository.")},
         {ErrorURLKey, directoryURL}});
    // Carries the repository together with its remote's URL text, which is empty when there is no
    // remote. The text is needed later to recognise a tracked repository whose folder has moved.
    struct Found {
        VLRepositoryPtr repository;
        QString defaultRemoteURLString;
    };
    // Made on the exclusive scheduler: a repository's location is found on the file system, and the
    // replayed list below sends at once on the subscriber's thread.
    const auto candidate = rx::Signal<Found>::defer([directoryURL, notARepository] {
        const VLRepositoryPtr repository = VLRepository::create(directoryURL);
        if (!repository)
            return rx::Signal<Found>::error(notARepository);
        return repository
            ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                return connection->gitDirectoryExists().flattenMap([connection](const bool &exists) {
                    // Two kinds of "nothing" are kept apart: nullopt means this is not a usable
                    // git repository and becomes an error below, while an empty string means a
                    // valid repository without a remote, which can still be tracked.
                    if (!exists)
                        return rx::Signal<std::optional<QString>>::just(std::nullopt);
                    return connection->findDefaultRemote().map([](const std::optional<VLGitRemote> &remote) {
                        return std::optional<QString>(remote ? remote->URLString() : QString());
                    });
                });
            })
            .catchTo(rx::Signal<std::optional<QString>>::just(std::nullopt))
            .take(1)
            .flattenMap([repository, notARepository](const std::optional<QString> &remoteURL) {
                if (!remoteURL)
                    return rx::Signal<Found>::error(notARepository);
                return rx::Signal<Found>::just(Found{repository, *remoteURL});
            });
    }).subscribeOn(scheduler);

    // The present entry of the folder, when there is one.
    auto existingEntry = [self](const VLRepositoryPtr &repository) -> VLRepositoryPtr {
        // Reads the private list directly, so it has to be called inside modifyState, as both uses
        // below do.
        for (const VLRepositoryPtr &entry : self->privateLocalRepositories) {
            if (isPresent(entry) && entry->isEqual(*repository))
                return entry;
        }
        return nullptr;
    };
    // The first list is just a starting signal and its value is dropped; the lookups read the list
    // again inside a state change.
    return localRepositoriesSignal()
        .take(1)
        .flattenMap([candidate](const VLLocalRepositories &) { return candidate; })
        .flattenMap([self, existingEntry, directoryURL](const Found &found) {
            // An early check that spares an already tracked folder the remote lookup. Its answer
            // can be out of date by the time that lookup returns, so the check is repeated below.
            const auto existing = self->modifyState<VLRepositoryPtr>(
                [existingEntry, found] { return rx::Signal<VLRepositoryPtr>::just(existingEntry(found.repository)); });
            return existing.flattenMap([self, existingEntry, directoryURL, found](const VLRepositoryPtr &entry) {
                if (entry)
                    return rx::Signal<VLRepositoryPtr>::just(entry);
                // The folder's counterpart is the same for whichever entry ends up tracking it.
                return self->matchingRemoteForLocalRepository(found.repository)
                    .take(1)
                    .flattenMap([self, existingEntry, directoryURL, found](const APIRepositoryPtr &remote) {
                        if (remote)
                            VL_LOG(QStringLiteral("%1 has a known remote of %2. We'll start tracking it.")
                                       .arg(found.repository->description(), remote->name()));
                        else
                            VL_LOG(QStringLiteral("%1 doesn't have a known remote. We'll start tracking it as a local repo.")
                                       .arg(found.repository->description()));
                        // Decided and applied in one change, so that a folder tracked twice at once
                        // still gets one entry.
                        return self->modifyState<VLRepositoryPtr>([self, existingEntry, directoryURL, found, remote] {
                            // If two calls for one folder both pass the early check, the first to
                            // get here appends its entry and the second finds that entry and
                            // returns it, dropping its own.
                            if (const VLRepositoryPtr entry = existingEntry(found.repository))
                                return rx::Signal<VLRepositoryPtr>::just(entry);
                            VLRepositoryPtr chosen;
                            // Without this condition, a folder that has no remote would take over
                            // the first missing entry that has none either, though the two are
                            // unrelated.
                            if (!found.defaultRemoteURLString.isEmpty()) {
                                for (const VLRepositoryPtr &entry : self->privateLocalRepositories) {
                                    // A missing entry with the same remote is taken to be this
                                    // folder after a move. A present entry with that remote is a
                                    // second clone, so the new folder gets its own entry.
                                    if (!isPresent(entry) && entry->defaultRemoteURLString() == found.defaultRemoteURLString) {
                                        chosen = entry;
                                        break;
                                    }
                                }
                            }
                            // Noted before the fallback below, after which chosen is set in both
                            // cases and no longer tells them apart.
                            const bool relocated = chosen != nullptr;
                            if (!chosen)
                                chosen = found.repository;
                            chosen->setFileLocation(VLFileLocation::create(directoryURL));
                            // When the lookup found nothing, perhaps because the server was
                            // unreachable, a relocated entry keeps the counterpart it had.
                            if (remote)
                                chosen->setVantrelRepository(remote);
                            // A relocated entry is already in the list, and appending it again
                            // would list it twice.
                            if (!relocated) {
                                self->privateLocalRepositories.append(chosen);
                                self->updateParentRepository(chosen).subscribeError([chosen](const Error &error) {
                                    VL_LOG(QStringLiteral("Error updating repository's (%1) parent: %2")
                                               .arg(chosen->description(), qrv_description(error)));
                                });
                            }
                            // A relocated entry changed in place is announced and saved like an added one.
                            self->publishLocalRepositories();
                            // The entry is sent once the write has completed; a failed write
                            // reaches the subscriber as an error instead.
                            return self->writeCurrentStateNow().then(
                                [chosen] { return rx::Signal<VLRepositoryPtr>::just(chosen); });
                        });
                    });
            });
        })
        .setName(QStringLiteral("-trackPotentialRepositoryAtURL: %1").arg(directoryURL.toString()));
}

// Creates the folder, then an empty repository in it, then tracks it. Each step starts after the
// previous one has succeeded, and the repository is sent after addLocalRepository has completed.
rx::Signal<VLRepositoryPtr> VLPersistentStateManager::createLocalRepositoryAtURL(const QUrl &directoryURL)
{
    VL_ASSERT_MSG(!directoryURL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: directoryURL != nil"));
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([directoryURL] {
               const QString path = directoryURL.toLocalFile();
               std::error_code failure;
               // Missing parent folders are created too, and a folder that already exists is not a
               // failure. Passing the error code keeps the call from throwing for file system
               // errors, so they travel through the signal instead.
               std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), failure);
               if (!failure)
                   return rx::Signal<rx::Unit>::empty();
               return rx::Signal<rx::Unit>::error(Error::fromErrno(failure.value(), {{ErrorFilePathKey, path}}));
           })
        .subscribeOn(scheduler)
        .then([directoryURL] { return VLRepository::createEmptyRepositoryAtFileURL(directoryURL); })
        .flattenMap([self](const VLRepositoryPtr &repository) {
            return self->addLocalRepository(repository).then([repository] { return rx::Signal<VLRepositoryPtr>::just(repository); });
        })
        .setName(QStringLiteral("-createLocalRepositoryAtURL: %1").arg(directoryURL.toString()));
}
