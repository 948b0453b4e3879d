/*
 * Gives the client its media type and turns service listings into signals. Memberships arrive as
 * separate models, while a repository's issues are held back until the whole listing has
 * completed, so a listing that fails part-way delivers an error and no issues.
 */
#include "VLClient.h"

QString VLClient::customMediaType()
{
    return QStringLiteral("application/vnd.vantrel.glowmoth.permissions");
}

VLClient::VLClient(const APIServer &server) : APIClient(server)
{
    setDefaultHeader("Accept", customMediaType().toUtf8());
    addAcceptableContentType(customMediaType());
    // Saved memberships can be read back only once their class is known by name.
    VLOrgMembership::staticModelClass();
}

rx::Signal<VLOrgMembershipPtr> VLClient::fetchOrganizationMembership() const
{
    return enqueueForModels<VLOrgMembership>(
        listingRequest(requestWithMethod("GET", QStringLiteral("user/memberships/orgs"))));
}

rx::Signal<VLFetchedIssues> VLClient::fetchIssuesForRepository(const APIRepository &repository,
                                                               APIIssueStateFilter state, const QDateTime &since) const
{
    return APIClient::fetchIssuesForRepository(repository, state, QString(), since)
        .collect()
        .map([](const std::vector<APIResponse> &responses) {
            VLFetchedIssues fetched;
            // Without an answer the date stays invalid, and the issues cache then leaves its
            // stored refresh date as it was.
            if (!responses.empty())
                fetched.serverDate = APIResponse::httpDate(responses.front().header("Date"));
            fetched.issues.reserve(responses.size());
            for (const APIResponse &response : responses) {
                if (APIIssuePtr issue = response.parsed<APIIssue>())
                    fetched.issues.push_back(std::move(issue));
            }
            return fetched;
        });
}
