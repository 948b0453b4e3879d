#pragma once

#include "APIClient.h"
#include "VLIssuesProvider.h"
#include "SavedState/VLOrgMembership.h"

#include <QMap>

#include <memory>

class APIEntity;
class VLPersistentStateManager;
class VLRepository;
class VLUsersController;

// The program's API client: every client the program makes, signed in or not, is a VLClient. It asks
// for the permissions preview media type on every request, so that organization memberships come
// with their permission fields, and adds the request for the signed-in user's memberships.
//
// Make clients through the creating operations with this class (APIClient::signIn<VLClient>,
// APIClient::authenticatedClient<VLClient>, std::make_shared<VLClient>(server)).
class VLClient : public APIClient, public VLIssuesProvider {
public:
    // "application/vnd.vantrel.glowmoth.permissions"
    static QString customMediaType();

    // Sets the default "Accept" header to customMediaType and makes that media type acceptable as
    // JSON for every client of the process.
    explicit VLClient(const APIServer &server);

    // "user/memberships/orgs": one VLOrgMembership per membership the service lists, then completion;
    // fails with the API client's error.
    rx::Signal<VLOrgMembershipPtr> fetchOrganizationMembership() const;

    // The issue listing of the repository collected into one value, with the "Date" of its first
    // answer.
    rx::Signal<VLFetchedIssues> fetchIssuesForRepository(const APIRepository &repository, APIIssueStateFilter state,
                                                         const QDateTime &since) const override;
    using APIClient::fetchIssuesForRepository;

    // Publishes a local repository: creates the hosted repository for the signed-in user or for an
    // organization of theirs (giving the team access, when one is given), adds its HTTPS address as
    // the remote "origin", links the local repository to it and records it in the state store. Sends
    // the local repository. The entity's server must have a signed-in account (else the
    // authentication-failed error, at once). The remote name is checked first, so a repository that
    // has an "origin" already fails before anything is created on the server.
    static rx::Signal<std::shared_ptr<VLRepository>> createVantrelRepositoryForAndAddRemoteToRepository(
        const std::shared_ptr<VLRepository> &repository, const QString &name, const QString &description,
        const std::shared_ptr<const APIEntity> &entity, const APITeamPtr &team, bool isPrivate);
    // The same with a given accounts registry and state store.
    static rx::Signal<std::shared_ptr<VLRepository>> createVantrelRepositoryForAndAddRemoteToRepository(
        const std::shared_ptr<VLRepository> &repository, const QString &name, const QString &description,
        const std::shared_ptr<const APIEntity> &entity, const APITeamPtr &team, bool isPrivate,
        const std::shared_ptr<VLUsersController> &usersController,
        const std::shared_ptr<VLPersistentStateManager> &stateManager);
};

using VLClientPtr = std::shared_ptr<VLClient>;
// The signed-in account's client of each server.
using VLClientsByServer = QMap<APIServer, VLClientPtr>;
