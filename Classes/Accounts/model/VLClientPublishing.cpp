// Publishing a local repository to the hosting service (VLClient's class operation).

#include "VLClient.h"

#include "Accounts/VLUsersController.h"
#include "GitEngine/VLRepository.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPersistentStateManager.h"

namespace {

// The check before publishing and the step that adds the remote both use this name; they must
// agree, or the check would look for the wrong remote.
const QString originRemoteName = QStringLiteral("origin");

// Fails when the repository has a remote of the name already, so that publishing stops before it
// creates a hosted repository that the local step could not link.
rx::Signal<rx::Unit> remoteNameIsFree(const VLRepositoryPtr &repository, const QString &name)
{
    // The result is told by how the signal ends: completion without a value means the name is free
    // and lets the following step start, while an error skips the steps after it.
    return repository
        ->createConcurrentOperation([name](const VLGitConnectionPtr &connection) {
            return connection->findRemoteWithName(name).flattenMap([name](const std::optional<VLGitRemote> &remote) {
                if (!remote)
                    return rx::Signal<rx::Unit>::empty();
                return rx::Signal<rx::Unit>::error(qrv_errorWithDomain(
                    VLRepositoryErrorDomain, VLRepositoryErrorGitError,
                    {{ErrorLocalizedDescriptionKey, QStringLiteral("Git Error")},
                     {ErrorLocalizedFailureReasonKey, QStringLiteral("error: remote %1 already exists.").arg(name)}}));
            });
        })
        .ignoreValues();
}

}  // namespace

rx::Signal<VLRepositoryPtr> VLClient::createVantrelRepositoryForAndAddRemoteToRepository(
    const VLRepositoryPtr &repository, const QString &name, const QString &description,
    const std::shared_ptr<const APIEntity> &entity, const APITeamPtr &team, bool isPrivate)
{
    return createVantrelRepositoryForAndAddRemoteToRepository(repository, name, description, entity, team, isPrivate,
                                                              VLUsersController::sharedUsersController(),
                                                              VLPersistentStateManager::sharedStateManager());
}

// Runs as a chain in which each step waits for the one before: check the remote name, create the
// hosted repository, add the remote, link the local repository, write the state store. The first
// error ends the chain and reaches the subscriber.
rx::Signal<VLRepositoryPtr> VLClient::createVantrelRepositoryForAndAddRemoteToRepository(
    const VLRepositoryPtr &repository, const QString &name, const QString &description,
    const std::shared_ptr<const APIEntity> &entity, const APITeamPtr &team, bool isPrivate,
    const VLUsersControllerPtr &usersController, const VLPersistentStateManagerPtr &stateManager)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(entity != nullptr);
    // The map gives a null pointer for a server without a signed-in account. The lookup is made at
    // the call, not at subscription, so the returned signal keeps the client found here.
    const VLClientPtr client = usersController->clientsByServer().value(entity->server());
    if (!client) {
        VL_LOG(QStringLiteral("No client found for server %1 of entity %2")
                   .arg(entity->server().description(), entity->description()));
        return rx::Signal<VLRepositoryPtr>::error(qrv_errorWithDomain(
            APIClientErrorDomain, APIClientErrorAuthenticationFailed,
            {{ErrorLocalizedDescriptionKey, QStringLiteral("Please try logging out and then back in.")}}));
    }
    // The cast is null for an entity that is not an organization. The repository is then created
    // for the signed-in user, and the team plays no part.
    const auto organization = std::dynamic_pointer_cast<const APIOrganization>(entity);
    // Deferred, so that the client is asked to create the repository only once the name check has
    // completed. The values are captured by copy because the caller's references may be gone by
    // then.
    const auto create = rx::Signal<APIRepositoryPtr>::defer([client, organization, name, description, team, isPrivate] {
        return organization ? client->createRepository(name, *organization, team, description, isPrivate)
                            : client->createRepository(name, description, isPrivate);
    });
    // At most one hosted repository is taken from the creation, so the steps that add and record
    // the remote run no more than once.
    return remoteNameIsFree(repository, originRemoteName)
        .then([create] { return create.take(1); })
        .flattenMap([repository](const APIRepositoryPtr &hosted) {
            // The operation ends by sending the hosted repository on, which is how the next step
            // both receives it and waits for the remote to be in place.
            return repository->createExclusiveOperation(
                [repository, hosted](const VLExclusiveGitConnectionPtr &connection) {
                    // The fully encoded form keeps percent escapes, so a space in the address
                    // stays "%20" and the remote's address is plain ASCII.
                    const QString address = hosted->httpsURL().toString(QUrl::FullyEncoded);
                    return connection
                        ->addRemoteWithName(originRemoteName, address)
                        // Whoever shows the default remote reads it again: the repository has one now.
                        .doCompleted([connection] { connection->sendUpdate(VLGitConnectionUpdate::Remote); })
                        .then([connection, repository] {
                            // The remote exists by now, so a failure to update the date is only
                            // logged. The empty signal completes normally, and the hosted
                            // repository is still sent on.
                            return connection->updateLastSyncedDate().catchError([repository](const Error &error) {
                                VL_LOG(QStringLiteral("Error updating FETCH_HEAD for %1: %2")
                                           .arg(repository->description(), qrv_description(error)));
                                return rx::Signal<rx::Unit>::empty();
                            });
                        })
                        .then([hosted] { return rx::Signal<APIRepositoryPtr>::just(hosted); });
                });
        })
        .flattenMap([repository, stateManager, entity](const APIRepositoryPtr &hosted) {
            // The link is set in memory before the store is written. The local repository is sent
            // only after that write completes, so a failed write gives the subscriber an error
            // instead.
            repository->setVantrelRepository(hosted);
            return stateManager->addRemoteRepository(hosted, entity).then([repository] {
                return rx::Signal<VLRepositoryPtr>::just(repository);
            });
        })
        .setName(QStringLiteral("createVantrelRepositoryForAndAddRemoteToRepository: %1").arg(name));
}
