/*
 * Sets up the headers the client sends and turns two service listings into signals. Memberships
 * are passed on as separate models, while a repository's issues are gathered into one value
 * together with the server's own time for the listing.
 */
#include "VLClient.h"

QString VLClient::customMediaType() { return QStringLiteral("application/vnd.vantrel.glowmoth.permissions"); }

VLClient::VLClient(const APIServer &server) : APIClient(server)
{
    setDefaultHeader("Accept", customMediaType().toUtf8());
    addAcceptableContentType(customMediaType());
    // Saved memberships can be read back only once their class is known by name.
    VLOrgMembership::staticModelClass();
}

rx::Signal<VLOrgMembershipPtr> VLClient::fetchOrganizationMembership() const
{
    return enqueueForModels<VLOrgMembership>(requestWithMethod("GET", QStringLiteral("user/memberships/orgs")));
}

namespace {

// An HTTP "Date" ("Sun, 04 May 2031 10:00:00 GMT"); Qt's RFC 2822 reading takes only numeric zones.
QDateTime httpDate(const QByteArray &value)
{
    QString text = QString::fromLatin1(value).trimmed();
    // Both suffixes are four characters long with their space, so "10:00:00 GMT" becomes "10:00:00
    // +0000". Other text goes to the parser as it is, and what the parser cannot read gives an
    // invalid date.
    if (text.endsWith(QLatin1String(" GMT")) || text.endsWith(QLatin1String(" UTC")))
        text = text.left(text.size() - 4) + QStringLiteral(" +0000");
    return QDateTime::fromString(text, Qt::RFC2822Date);
}

}  // namespace

rx::Signal<VLFetchedIssues> VLClient::fetchIssuesForRepository(const APIRepository &repository,
                                                               APIIssueStateFilter state, const QDateTime &since) const
{
    return APIClient::fetchIssuesForRepository(repository, state, QString(), since)
        .collect()
        .map([](const std::vector<APIResponse> &responses) {
            VLFetchedIssues fetched;
            if (!responses.empty()) {
                // When a listing takes several answers, the first has the earliest date. An issue
                // changed while the later ones load is then still newer than this date.
                fetched.serverDate = httpDate(responses.front().header("Date"));
            }
            fetched.issues.reserve(responses.size());
            for (const APIResponse &response : responses) {
                // An answer that does not parse as an issue is left out, so the list can be
                // shorter than the answers.
                if (APIIssuePtr issue = response.parsed<APIIssue>())
                    fetched.issues.push_back(std::move(issue));
            }
            return fetched;
        });
}
