#pragma once

#include "APIOrganization.h"
#include "APIServer.h"
#include "APIUser.h"
#include "SavedState/VLOrgMembership.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

// The collections of the state store, as it hands them out. The entities are shared read-only: the
// store never changes an entity it has handed out (it replaces it with a changed copy), so every
// thread may read them without locks. To change one, change a copy (Model::copyAs) and hand the
// copy to the store.
using APIUserConstPtr = std::shared_ptr<const APIUser>;
using APIOrganizationConstPtr = std::shared_ptr<const APIOrganization>;
using VLOrgMembershipConstPtr = std::shared_ptr<const VLOrgMembership>;

class VLRepository;
using VLRepositoryPtr = std::shared_ptr<VLRepository>;

// The signed-in user of each server.
using VLUsersByServer = QMap<APIServer, APIUserConstPtr>;
// The organizations of each server's user.
using VLOrganizationsByServer = QMap<APIServer, QList<APIOrganizationConstPtr>>;
// The tracked local repositories, in the order they were added. A repository is one object per
// folder, shared by everything that works with it (it is safe to use from any thread); the list
// itself is a copy.
using VLLocalRepositories = QList<VLRepositoryPtr>;
// The memberships of the signed-in users, by VLPersistentStateManager::keyWithOrganization.
using VLOrgMembershipsByKey = QMap<QString, VLOrgMembershipConstPtr>;

// Value equality of the collections (entities compared by all their values).
bool vl_equalUsersByServer(const VLUsersByServer &a, const VLUsersByServer &b);
bool vl_equalOrganizationsByServer(const VLOrganizationsByServer &a, const VLOrganizationsByServer &b);
bool vl_equalOrgMembershipsByKey(const VLOrgMembershipsByKey &a, const VLOrgMembershipsByKey &b);
// Repositories are equal when their folder locations are.
bool vl_equalLocalRepositories(const VLLocalRepositories &a, const VLLocalRepositories &b);

// The collections as text, for logs and error reasons.
QString vl_describeUsersByServer(const VLUsersByServer &users);
QString vl_describeOrganizationsByServer(const VLOrganizationsByServer &organizations);
QString vl_describeOrgMembershipsByKey(const VLOrgMembershipsByKey &memberships);
QString vl_describeLocalRepositories(const VLLocalRepositories &repositories);

// One immutable snapshot of the saved collections: what a read of the saved-state files produced,
// or what a failed write tried to save. A collection is absent when nothing could be read for it;
// migratedOldData says whether any collection came from a file of an earlier version.
class VLPersistentState {
public:
    VLPersistentState(std::optional<VLUsersByServer> usersByServer,
                      std::optional<VLOrganizationsByServer> organizationsByServer,
                      std::optional<VLLocalRepositories> localRepositories,
                      std::optional<VLOrgMembershipsByKey> orgMembershipsByKey, bool migratedOldData);

    const std::optional<VLUsersByServer> &usersByServer() const { return users; }
    const std::optional<VLOrganizationsByServer> &organizationsByServer() const { return organizations; }
    const std::optional<VLLocalRepositories> &localRepositories() const { return repositories; }
    const std::optional<VLOrgMembershipsByKey> &orgMembershipsByKey() const { return memberships; }
    bool migratedOldData() const { return migrated; }

    // Equal when every collection is equal by value (or absent in both) and the flags agree.
    bool operator==(const VLPersistentState &other) const;
    bool operator!=(const VLPersistentState &other) const { return !(*this == other); }

    QString description() const;

private:
    const std::optional<VLUsersByServer> users;
    const std::optional<VLOrganizationsByServer> organizations;
    const std::optional<VLLocalRepositories> repositories;
    const std::optional<VLOrgMembershipsByKey> memberships;
    const bool migrated;
};

using VLPersistentStatePtr = std::shared_ptr<const VLPersistentState>;

Q_DECLARE_METATYPE(VLPersistentStatePtr)
