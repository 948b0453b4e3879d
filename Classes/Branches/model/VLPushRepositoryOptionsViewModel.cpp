/*
 * Derives all that the publish options show from two inputs: the state store's accounts and the
 * owner the view selects. The store's users and organizations become the sorted server list and
 * the owners for each server. The selected owner drives the team list, the private check box and
 * the plan and billing texts, and the team list in turn drives the selected team. create()
 * connects these after construction, and the destructor ends them by disposing lifetime.
 */
#include "VLPushRepositoryOptionsViewModel.h"

#include "APIOrganization.h"
#include "APIUser.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLRepository.h"
#include "Localized.h"
#include "SavedState/VLPersistentStateManager.h"

#include <algorithm>

namespace {

std::shared_ptr<const APIOrganization> asOrganization(const VLEntityConstPtr &entity)
{
    return std::dynamic_pointer_cast<const APIOrganization>(entity);
}

// An owner without a plan, a plan without a count and a negative count all give 0, so callers need
// not tell these cases apart.
qint64 planPrivateRepositories(const APIEntity &entity)
{
    const APIPlanPtr plan = entity.plan();
    return plan ? std::max<qint64>(0, plan->privateRepos().value_or(0)) : 0;
}

qint64 ownedPrivateRepositories(const APIEntity &entity)
{
    return std::max<qint64>(0, entity.ownedPrivateRepos().value_or(0));
}

}  // namespace

VLPushRepositoryOptionsViewModelPtr
VLPushRepositoryOptionsViewModel::create(const std::shared_ptr<VLRepository> &repository,
                                         const std::shared_ptr<VLPersistentStateManager> &stateManager)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(stateManager != nullptr);
    // The store is handed to bind() and not kept in a member; the constructor takes it without
    // using it.
    auto model = std::make_shared<VLPushRepositoryOptionsViewModel>(Private{}, repository, stateManager);
    model->bind(stateManager);
    return model;
}

VLPushRepositoryOptionsViewModel::VLPushRepositoryOptionsViewModel(Private,
                                                                   const std::shared_ptr<VLRepository> &repository,
                                                                   const std::shared_ptr<VLPersistentStateManager> &)
    : publishedRepository(repository)
{}

VLPushRepositoryOptionsViewModel::~VLPushRepositoryOptionsViewModel()
{
    lifetime.dispose();
}

bool VLPushRepositoryOptionsViewModel::canCreatePrivateRepositoryForEntity(const APIEntity &entity)
{
    // The comparison is strict, as one more repository must still fit: 4 owned of 5 allowed gives
    // true, 5 of 5 gives false, and no plan compares 0 with 0 and gives false.
    return ownedPrivateRepositories(entity) < planPrivateRepositories(entity);
}

QString VLPushRepositoryOptionsViewModel::availableRepositoriesDescriptionForEntity(const APIEntity &entity)
{
    const qint64 allowed = planPrivateRepositories(entity);
    if (allowed == 0)
        return vl::localized("Free plan (0 private repositories)");
    // A count above zero can only have come from a plan, so plan() is used without a null check.
    // Moving this test above the zero test would break that.
    if (entity.plan()->name().compare(QLatin1String("pro"), Qt::CaseInsensitive) == 0)
        return vl::localized("Unlimited private repositories");
    // The owned count comes first: 3 owned with 10 allowed reads "Currently using 3/10 private
    // repositories" when untranslated.
    return vl::localized("Currently using %1/%2 private repositories")
        .arg(ownedPrivateRepositories(entity))
        .arg(allowed);
}

bool VLPushRepositoryOptionsViewModel::serverPrecedes(const APIServer &a, const APIServer &b)
{
    // std::stable_sort needs a strict weak ordering, so equal servers must give false both ways.
    // Two servers that are not Enterprise do so here, and two Enterprise servers with the same
    // host do so in the last comparison.
    if (!a.isEnterprise())
        return b.isEnterprise();
    if (!b.isEnterprise())
        return false;
    return a.baseURL().host().compare(b.baseURL().host(), Qt::CaseInsensitive) < 0;
}

void VLPushRepositoryOptionsViewModel::bind(const std::shared_ptr<VLPersistentStateManager> &stateManager)
{
    // The owner as the view chooses it: the starting null is not a choice.
    const rx::Signal<VLEntityConstPtr> entities = selectedEntityProperty.changes().distinctUntilChanged();

    // No owner counts like an owner on the public service, so the billing controls stay enabled.
    lifetime.add(billingInfoEnabledProperty.bind(
        entities.map([](const VLEntityConstPtr &entity) { return !entity || !entity->server().isEnterprise(); })));
    billingCommand.emplace(billingInfoEnabledProperty.values(), [](const rx::Unit &) {
        QUrl page = APIServer::dotComWebURL();
        QString path = page.path();
        // Trailing slashes are removed so that the joined path has no double slash: "/" becomes
        // empty and the result is "/settings/billing".
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        page.setPath(path + QStringLiteral("/settings/billing"));
        return rx::Signal<QUrl>::just(page);
    });

    // An Enterprise owner has no plan line: it keeps what the last public-service owner showed.
    const rx::Signal<VLEntityConstPtr> billed =
        entities.filter([](const VLEntityConstPtr &entity) { return entity && !entity->server().isEnterprise(); });
    lifetime.add(billingTextProperty.bind(billed.map([](const VLEntityConstPtr &entity) {
        return planPrivateRepositories(*entity) > 0 ? vl::localized("View Billing Information")
                                                    : vl::localized("Upgrade");
    })));
    lifetime.add(descriptionProperty.bind(
        billed.map([](const VLEntityConstPtr &entity) { return availableRepositoriesDescriptionForEntity(*entity); })));

    lifetime.add(teamSelectionEnabledProperty.bind(
        entities.map([](const VLEntityConstPtr &entity) { return asOrganization(entity) != nullptr; })));
    // A user fails the cast and sends an empty list, which also clears the selected team through
    // the subscription further down.
    lifetime.add(teamsProperty.bind(entities.map([](const VLEntityConstPtr &entity) {
        const auto organization = asOrganization(entity);
        return organization ? organization->teams() : QList<APITeamPtr>();
    })));
    lifetime.add(privateEnabledProperty.bind(entities.map(
        [](const VLEntityConstPtr &entity) { return entity && canCreatePrivateRepositoryForEntity(*entity); })));

    // Another owner, or the first list, starts on the first team. The same owner again (a refresh of
    // the accounts brings fresh copies of it and its teams) keeps the choice made, "None" included,
    // while the team is still listed.
    auto teamsOwner = std::make_shared<VLEntityConstPtr>();
    // This comes after the teams binding and reacts to its result; the owner is read from the
    // selected entity, which has changed by then. The captured this stays valid because the
    // destructor disposes the subscription.
    lifetime.add(teamsProperty.values().subscribeNext([this, teamsOwner](const QList<APITeamPtr> &teams) {
        const VLEntityConstPtr owner = selectedEntityProperty.get();
        // isEqual is used since a refresh replaces the objects, so comparing pointers would take
        // the same owner for another one.
        const bool sameOwner = *teamsOwner && owner && (*teamsOwner)->isEqual(*owner);
        *teamsOwner = owner;
        // The first team is the fallback for each path below that finds nothing to keep, including
        // a kept team that is no longer listed.
        APITeamPtr chosen = teams.isEmpty() ? APITeamPtr() : teams.first();
        if (sameOwner && !teams.isEmpty()) {
            const APITeamPtr kept = selectedTeamProperty.get();
            if (!kept) {
                chosen = nullptr;
            } else {
                // The fresh copy is selected, not the old object. If B was chosen and the refresh
                // brings new copies of A and B, the new B is set; if only A comes back, A is set.
                const auto listed = std::find_if(teams.cbegin(), teams.cend(), [&kept](const APITeamPtr &team) {
                    return team && team->isEqual(*kept);
                });
                if (listed != teams.cend())
                    chosen = *listed;
            }
        }
        selectedTeamProperty.set(chosen);
    }));
    // A choice made with the check box survives switching between owners that allow the same.
    lifetime.add(privateProperty.bind(privateEnabledProperty.changes().distinctUntilChanged()));

    const rx::Signal<VLUsersByServer> users = vl_ensureDeliveryOnMainThread(stateManager->usersByServerSignal());
    const rx::Signal<VLOrganizationsByServer> organizations =
        vl_ensureDeliveryOnMainThread(stateManager->organizationsByServerSignal());

    lifetime.add(sortedServersProperty.bind(users.map([](const VLUsersByServer &byServer) {
        QList<APIServer> servers = byServer.keys();
        std::stable_sort(servers.begin(), servers.end(), &VLPushRepositoryOptionsViewModel::serverPrecedes);
        return servers;
    })));

    // The closure does not keep the store alive. Once the store is gone no membership can be read,
    // and every organization is offered.
    const std::weak_ptr<VLPersistentStateManager> weakStore = stateManager;
    lifetime.add(entitiesProperty.bind(
        rx::combineLatest(users, organizations)
            .map([weakStore](const std::tuple<VLUsersByServer, VLOrganizationsByServer> &state) {
                const auto store = weakStore.lock();
                VLEntitiesByServer result;
                const VLOrganizationsByServer &organizationsByServer = std::get<1>(state);
                // Organizations go in before users because insert() replaces a server's whole list
                // and would drop a user already placed there.
                for (auto it = organizationsByServer.cbegin(); it != organizationsByServer.cend(); ++it) {
                    QList<VLEntityConstPtr> owners;
                    for (const APIOrganizationConstPtr &organization : it.value()) {
                        if (!organization)
                            continue;
                        // Without a stored membership the organization is offered: the server decides.
                        const VLOrgMembershipConstPtr membership =
                            store ? store->orgMembershipWithOrganization(*organization) : nullptr;
                        if (!membership || membership->canCreateRepository())
                            owners.append(organization);
                    }
                    // Sorting happens before the user is prepended, so the user stays first
                    // whatever the login: "zoe" comes before the organization "acme".
                    std::stable_sort(owners.begin(), owners.end(),
                                     [](const VLEntityConstPtr &a, const VLEntityConstPtr &b) {
                                         return a->login().compare(b->login(), Qt::CaseInsensitive) < 0;
                                     });
                    result.insert(it.key(), owners);
                }
                const VLUsersByServer &usersByServer = std::get<0>(state);
                // operator[] makes an empty list for a server that has a user but no
                // organizations, so that user is still offered. A null user adds nothing.
                for (auto it = usersByServer.cbegin(); it != usersByServer.cend(); ++it) {
                    if (it.value())
                        result[it.key()].prepend(it.value());
                }
                return result;
            })));
}
