#pragma once

#include "APIClient.h"
#include "VLIssuesProvider.h"
#include "VLOrgMembership.h"

#include <memory>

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
};

using VLClientPtr = std::shared_ptr<VLClient>;
