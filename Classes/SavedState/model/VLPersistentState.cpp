/*
 * Compares and prints the saved collections by content, so that two snapshots made from different
 * objects can still be equal. The three map comparisons share one template that walks both maps
 * together, and the snapshot comparison wraps the collection functions so that an absent
 * collection equals only another absent one. The text functions follow the same split: each turns
 * a collection into one line, and the snapshot's description joins those lines. Nothing here
 * changes the data or keeps state between calls.
 */
#include "VLPersistentState.h"

#include "GitEngine/VLRepository.h"

#include <QStringList>

namespace {

bool equalEntities(const std::shared_ptr<const Model> &a, const std::shared_ptr<const Model> &b)
{
    // Two nulls are equal, and a null never equals an entity; past this line both pointers can be
    // dereferenced.
    if (!a || !b)
        return !a && !b;
    return a->hasEqualValues(*b);
}

template <class Map, class Equal>
bool equalMaps(const Map &a, const Map &b, Equal equalValues)
{
    // The size check also protects the loop below, which tests only the first iterator against its
    // end.
    if (a.size() != b.size())
        return false;
    // QMap iterates in key order, so maps with the same keys meet them at the same step whatever
    // the insertion order. With keys {1, 2} against {1, 3}, the first step passes and the second
    // returns false.
    for (auto it = a.cbegin(), other = b.cbegin(); it != a.cend(); ++it, ++other) {
        if (it.key() != other.key() || !equalValues(it.value(), other.value()))
            return false;
    }
    return true;
}

template <class T, class Equal>
bool equalOptionals(const std::optional<T> &a, const std::optional<T> &b, Equal equal)
{
    // Absent is not the same as empty: a missing collection compared with an empty one gives
    // false.
    if (!a || !b)
        return !a && !b;
    return equal(*a, *b);
}

QString describeEntity(const std::shared_ptr<const Model> &entity)
{
    return entity ? entity->description() : QStringLiteral("nil");
}

}  // namespace

bool vl_equalUsersByServer(const VLUsersByServer &a, const VLUsersByServer &b)
{
    return equalMaps(a, b, equalEntities);
}

bool vl_equalOrganizationsByServer(const VLOrganizationsByServer &a, const VLOrganizationsByServer &b)
{
    // Order counts within a server's list: the same two organizations in swapped places make the
    // collections unequal.
    return equalMaps(a, b, [](const QList<APIOrganizationConstPtr> &x, const QList<APIOrganizationConstPtr> &y) {
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!equalEntities(x[i], y[i]))
                return false;
        }
        return true;
    });
}

bool vl_equalOrgMembershipsByKey(const VLOrgMembershipsByKey &a, const VLOrgMembershipsByKey &b)
{
    return equalMaps(a, b, equalEntities);
}

bool vl_equalLocalRepositories(const VLLocalRepositories &a, const VLLocalRepositories &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // The condition of the conditional is the whole "either is null" test. In that case the
        // pointers are compared, so two nulls match and one null differs; otherwise isEqual()
        // decides, which lets distinct objects match.
        if (!a[i] || !b[i] ? a[i] != b[i] : !a[i]->isEqual(*b[i]))
            return false;
    }
    return true;
}

QString vl_describeUsersByServer(const VLUsersByServer &users)
{
    QStringList entries;
    // Passing both texts to one arg() call replaces the places in a single pass, so a "%1" inside
    // a description is left as it is. An empty map prints as "{}".
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        entries.append(QStringLiteral("%1 = %2").arg(it.key().description(), describeEntity(it.value())));
    return QStringLiteral("{%1}").arg(entries.join(QStringLiteral("; ")));
}

QString vl_describeOrganizationsByServer(const VLOrganizationsByServer &organizations)
{
    QStringList entries;
    // Each server prints as "server = (first, second)"; a server with an empty list still appears,
    // as "server = ()".
    for (auto it = organizations.cbegin(); it != organizations.cend(); ++it) {
        QStringList list;
        for (const auto &organization : it.value())
            list.append(describeEntity(organization));
        entries.append(QStringLiteral("%1 = (%2)").arg(it.key().description(), list.join(QStringLiteral(", "))));
    }
    return QStringLiteral("{%1}").arg(entries.join(QStringLiteral("; ")));
}

QString vl_describeOrgMembershipsByKey(const VLOrgMembershipsByKey &memberships)
{
    QStringList entries;
    for (auto it = memberships.cbegin(); it != memberships.cend(); ++it)
        entries.append(QStringLiteral("%1 = %2").arg(it.key(), describeEntity(it.value())));
    return QStringLiteral("{%1}").arg(entries.join(QStringLiteral("; ")));
}

QString vl_describeLocalRepositories(const VLLocalRepositories &repositories)
{
    QStringList entries;
    for (const VLRepositoryPtr &repository : repositories)
        entries.append(repository ? repository->description() : QStringLiteral("nil"));
    return QStringLiteral("(%1)").arg(entries.join(QStringLiteral(", ")));
}

// The collections are taken by value and moved in, so a caller that passes temporaries pays for no
// copy. The members are const, so a snapshot cannot be assigned to afterwards.
VLPersistentState::VLPersistentState(std::optional<VLUsersByServer> usersByServer,
                                     std::optional<VLOrganizationsByServer> organizationsByServer,
                                     std::optional<VLLocalRepositories> localRepositories,
                                     std::optional<VLOrgMembershipsByKey> orgMembershipsByKey, bool migratedOldData)
    : users(std::move(usersByServer)), organizations(std::move(organizationsByServer)),
      repositories(std::move(localRepositories)), memberships(std::move(orgMembershipsByKey)), migrated(migratedOldData)
{}

bool VLPersistentState::operator==(const VLPersistentState &other) const
{
    // The flag is compared first because it is the cheapest; the chain stops at the first
    // difference, before the later collections are walked.
    return migrated == other.migrated && equalOptionals(users, other.users, vl_equalUsersByServer)
        && equalOptionals(organizations, other.organizations, vl_equalOrganizationsByServer)
        && equalOptionals(repositories, other.repositories, vl_equalLocalRepositories)
        && equalOptionals(memberships, other.memberships, vl_equalOrgMembershipsByKey);
}

QString VLPersistentState::description() const
{
    // Generic in both arguments, so one lambda serves the four collection types. An absent
    // collection prints as "nil" and an empty one as its brackets, which keeps the two apart in a
    // log.
    auto describe = [](const auto &collection, auto describer) {
        return collection ? describer(*collection) : QStringLiteral("nil");
    };
    return QStringLiteral("<VLPersistentState: usersByServer=%1, organizationsByServer=%2, localRepositories=%3, "
                          "orgMembershipsByKey=%4, migratedOldData=%5>")
        .arg(describe(users, vl_describeUsersByServer), describe(organizations, vl_describeOrganizationsByServer),
             describe(repositories, vl_describeLocalRepositories),
             describe(memberships, vl_describeOrgMembershipsByKey),
             migrated ? QStringLiteral("YES") : QStringLiteral("NO"));
}
