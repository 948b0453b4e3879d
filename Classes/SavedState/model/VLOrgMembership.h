#pragma once

#include "APIObject.h"
#include "APIOrganization.h"

#include <memory>
#include <optional>

// One organization membership of the signed-in user, as "user/memberships/orgs" lists it: the
// organization and whether the user may create repositories in it. Both are optional: a membership
// the server lists without its organization is kept (with a null organization), and the permission
// is absent when the server does not say; absent means the user may.
class VLOrgMembership : public APIObject {
    VL_MODEL_CLASS

public:
    APIOrganizationPtr organization() const { return m_organization; }
    void setOrganization(const APIOrganizationPtr &organization) { m_organization = organization; }
    // The stored permission, from "permissions.can_create_repository".
    std::optional<bool> storedCanCreateRepository() const { return m_canCreateRepository; }
    void setStoredCanCreateRepository(std::optional<bool> value) { m_canCreateRepository = value; }

    // YES when the permission is absent, else its value.
    bool canCreateRepository() const { return m_canCreateRepository.value_or(true); }

private:
    APIOrganizationPtr m_organization;
    std::optional<bool> m_canCreateRepository;
};

using VLOrgMembershipPtr = std::shared_ptr<VLOrgMembership>;
