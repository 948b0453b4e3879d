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
