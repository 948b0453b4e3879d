// The repository tracker's refresh from the server: users, organizations, memberships, each user's
// repositories, then the tracked repositories' counterparts, fork parents and pull requests.

#include "VLRepositoryTracker.h"

#include "Extensions/VLClock.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

namespace {

// A copy of a stored organization that may be changed.
APIOrganizationPtr mutableCopy(const APIOrganization &organization)
{
    return organization.copyAs<APIOrganization>();
}

// The model's values read from one of its lists, joined without repeating an object.
QList<APIPullRequestPtr> distinctPullRequests(const std::vector<APIPullRequestPtr> &first,
                                              const std::vector<APIPullRequestPtr> &second)
{
    // The first occurrence wins and the order is kept: lists [1, 2] and [2, 3] give [1, 2, 3]. A
    // repeat within one list is dropped in the same way. Equality is the model's isEqual(), not
    // the pointer, because two requests produce separate objects for the same pull request.
    QList<APIPullRequestPtr> joined;
    for (const auto *list : {&first, &second}) {
        for (const APIPullRequestPtr &pullRequest : *list) {
            const bool known =
                std::any_of(joined.cbegin(), joined.cend(),
                            [&pullRequest](const APIPullRequestPtr &other) { return other->isEqual(*pullRequest); });
            if (!known)
                joined.append(pullRequest);
        }
    }
    return joined;
}

}  // namespace

rx::Signal<rx::Unit> VLRepositoryTracker::onMainThread(std::function<void()> block)
{
    // The block waits for a subscription and runs again for a further one. The result sends no
    // value, only completion, so follow-up work has to be chained with then(); a flattenMap() on
    // it would have nothing to act on.
    return rx::Signal<rx::Unit>::defer([block] {
               block();
               return rx::Signal<rx::Unit>::empty();
           })
        .subscribeOn(rx::Scheduler::mainThread());
}

rx::Signal<VLLocalRepositories> VLRepositoryTracker::refreshFromServer()
{
    // Holding self in the closures keeps the tracker alive until the refresh ends, even if its
    // last outside owner lets go meanwhile. It also means the tracker must be owned by a
    // shared_ptr before this is called.
    auto self = shared_from_this();
    const VLClientsByServer clients = currentClients();
    return rx::Signal<VLLocalRepositories>::defer([self, clients] {
               const VLClientsByServer now = self->currentClients();
               const bool anySignedIn = std::any_of(now.cbegin(), now.cend(), [](const VLClientPtr &client) {
                   return client && client->isAuthenticated();
               });
               if (!anySignedIn)
                   return rx::Signal<VLLocalRepositories>::empty();

               // The user information starts together with the organizations and memberships; each
               // user's repositories wait for both of those, since they leave out what the
               // organizations list.
               const rx::Signal<UserAndClient> users = self->fetchUserInfo(clients).replay();
               const rx::Signal<rx::Unit> organizationsAndMemberships = rx::merge(std::vector<rx::Signal<rx::Unit>>{
                   self->refreshOrgsFromServer(clients), self->refreshOrgMembershipFromServer(clients)});
               // The steps are joined with then() because the signals before it carry no useful
               // values; what matters is that they have completed. An error skips the remaining
               // steps and reaches the subscriber.
               return organizationsAndMemberships
                   .then([self, users] {
                       return users.flattenMap([self](const UserAndClient &pair) {
                           return self->refreshRepositoriesForUser(pair.user, pair.client);
                       });
                   })
                   .then([self] {
                       // The list of tracked repositories is read and rematched inside one
                       // modifyState(), so it can't change between the two. The step sends the
                       // list as a single value, which makes the flattenMap below run once.
                       return self->store->modifyState<VLLocalRepositories>([self] {
                           return self->updateVantrelRepositoriesForLocalRepositories(
                               self->store->localRepositoriesNow());
                       });
                   })
                   .flattenMap([self](const VLLocalRepositories &repositories) {
                       // The order matters here: the fork parent is looked up from the hosted
                       // counterpart that the rematch has just set, and the pull request step
                       // reads the parent that this step sets. Swapped, the pull requests would be
                       // fetched for the previous parent, or for none on a first refresh.
                       return self->refreshForkParentsFromServer()
                           .then([self] { return self->refreshPullRequestsFromServer(); })
                           .then([self, repositories] {
                               // Set last, so a refresh that failed in an earlier step leaves the
                               // previous date in place.
                               self->store->setLastRefreshedDate(VLClock::now());
                               return rx::Signal<VLLocalRepositories>::just(repositories);
                           });
                   });
           })
        .setName(QStringLiteral("refreshFromServer"));
}

rx::Signal<VLRepositoryTracker::UserAndClient>
VLRepositoryTracker::fetchUserInfo(const VLClientsByServer &clients) const
{
    std::vector<rx::Signal<UserAndClient>> requests;
    for (const VLClientPtr &client : clients) {
        if (!client || !client->isAuthenticated())
            continue;
        // The client travels with its user because the user's repositories are later requested
        // through that same client. The error is absorbed per account: with two accounts of which
        // one fails, one pair is sent and the other account's refresh goes on. The failed account
        // sends no pair, so its repositories aren't requested.
        requests.push_back(client->fetchUserInfo()
                               .map([client](const APIUserPtr &user) {
                                   return UserAndClient{user, client};
                               })
                               .catchError([client](const Error &error) {
                                   VL_LOG(QStringLiteral("Error refreshing info for user %1: %2")
                                              .arg(client->user()->description(), qrv_description(error)));
                                   return rx::Signal<UserAndClient>::empty();
                               }));
    }
    return rx::merge(requests).setName(QStringLiteral("fetchUserInfo"));
}

rx::Signal<rx::Unit> VLRepositoryTracker::refreshOrgsFromServer(const VLClientsByServer &clients)
{
    auto self = shared_from_this();
    std::vector<rx::Signal<rx::Unit>> accounts;
    for (auto it = clients.cbegin(); it != clients.cend(); ++it) {
        const VLClientPtr client = it.value();
        const APIServer server = it.key();
        if (!client || !client->isAuthenticated())
            continue;
        // The organizations are collected into one list before they are stored, since
        // updateOrganizations() replaces the server's whole list; storing them one at a time would
        // leave just the last. After a failed request nothing is stored and no details are
        // fetched, so the account's known organizations stay as they were.
        const auto stored = client->fetchUserOrganizations()
                                .collect()
                                .flattenMap([self, server](const std::vector<APIOrganizationPtr> &organizations) {
                                    return self->updateOrganizations(
                                        QList<APIOrganizationPtr>(organizations.begin(), organizations.end()), server);
                                })
                                .catchError([client](const Error &error) {
                                    VL_LOG(QStringLiteral("Error refreshing organizations for user %1: %2")
                                               .arg(client->user()->description(), qrv_description(error)));
                                    return rx::Signal<QList<APIOrganizationConstPtr>>::empty();
                                });
        accounts.push_back(stored.flattenMap([self](const QList<APIOrganizationConstPtr> &organizations) {
            std::vector<rx::Signal<rx::Unit>> details;
            for (const APIOrganizationConstPtr &organization : organizations) {
                // Details are fetched per organization and merged as each answer arrives. The
                // catchError sits before the merge, so it absorbs a failed request for one
                // organization, which then keeps the values updateOrganizations() stored, while an
                // error from the store itself still passes on.
                details.push_back(
                    self->fetchDetailedInfoForOrganization(organization)
                        .catchError([organization](const Error &error) {
                            VL_LOG(QStringLiteral("Error fetching detailed information for organization %1: %2")
                                       .arg(organization->description(), qrv_description(error)));
                            return rx::Signal<APIOrganizationPtr>::empty();
                        })
                        .flattenMap([self](const APIOrganizationPtr &detailed) {
                            return self->mergeOrganizationFromModel(detailed);
                        }));
            }
            return rx::merge(details);
        }));
    }
    return rx::merge(accounts).setName(QStringLiteral("refreshOrgsFromServer"));
}

// Makes the fetched list the server's new list, in the fetched order, while carrying over what is
// stored about organizations known already. With A and B stored and B and C fetched, the result is
// B merged and C as fetched; A is dropped. The updated list is also sent on, to drive the requests
// for details.
rx::Signal<QList<APIOrganizationConstPtr>>
VLRepositoryTracker::updateOrganizations(const QList<APIOrganizationPtr> &organizations, const APIServer &server)
{
    auto self = shared_from_this();
    return store->modifyState<QList<APIOrganizationConstPtr>>([self, organizations, server] {
        const QList<APIOrganizationConstPtr> stored = self->store->organizationsByServerNow().value(server);
        QList<APIOrganizationConstPtr> updated;
        for (const APIOrganizationPtr &fetched : organizations) {
            const auto match =
                std::find_if(stored.cbegin(), stored.cend(), [&fetched](const APIOrganizationConstPtr &candidate) {
                    return candidate && candidate->isEqual(*fetched);
                });
            if (match == stored.cend()) {
                updated.append(fetched);
                continue;
            }
            // Stored organizations are shared as const objects, so the merge works on a copy.
            // Whoever still holds the old object keeps seeing unchanged values, and the copy takes
            // its place when the list is set.
            const APIOrganizationPtr merged = mutableCopy(**match);
            merged->mergeValuesFromModel(*fetched);
            updated.append(merged);
        }
        // An empty list removes the server's entry.
        self->store->setOrganizationsNow(server, updated);
        return rx::Signal<QList<APIOrganizationConstPtr>>::just(updated);
    });
}

rx::Signal<APIOrganizationPtr>
VLRepositoryTracker::fetchDetailedInfoForOrganization(const APIOrganizationConstPtr &organization) const
{
    // The client is looked up anew by the organization's server, as the account may have signed
    // out since the refresh began. Without a client the signal completes empty and the stored
    // organization stays as it is.
    const VLClientPtr client = currentClients().value(organization->server());
    if (!client)
        return rx::Signal<APIOrganizationPtr>::empty();
    // Each request is collected, so zip() gets exactly one list from each, even an empty one.
    // Uncollected, an organization with no teams would send nothing to pair with, and its
    // information and repositories would be lost. If one of the three requests fails, the whole
    // answer fails.
    return rx::zip(client->fetchOrganizationInfo(*organization).collect(),
                   client->fetchRepositoriesForOrganization(*organization).collect(),
                   client->fetchTeamsForOrganization(*organization).collect())
        .map([organization](const std::tuple<std::vector<APIOrganizationPtr>, std::vector<APIRepositoryPtr>,
                                             std::vector<APITeamPtr>> &answers) {
            const auto &[information, repositories, teams] = answers;
            const APIOrganizationPtr detailed = mutableCopy(*organization);
            // The detailed organization gets its own repository objects before the fetched ones
            // are merged in, so the merge can't alter those that the stored organization still
            // holds.
            QList<APIRepositoryPtr> ownCopies;
            for (const APIRepositoryPtr &repository : organization->repositories())
                ownCopies.append(repository->copyAs<APIRepository>());
            detailed->setRepositories(ownCopies);
            // Teams are replaced by the fetched list, whereas repositories are merged into the
            // known ones. An empty team answer therefore clears the teams.
            detailed->setTeams(QList<APITeamPtr>(teams.begin(), teams.end()));
            for (const APIOrganizationPtr &fetched : information)
                detailed->mergeValuesFromModel(*fetched);
            detailed->mergeRepositoryArray(QList<APIRepositoryPtr>(repositories.begin(), repositories.end()));
            return detailed;
        })
        .setName(QStringLiteral("fetchDetailedInfoForOrganization: %1").arg(organization->login()));
}

// Merges the details into whatever the store holds now, not into the list that was current when
// the requests were sent. An organization or server entry that has gone in the meantime isn't
// added back. It sends no value, just completion.
rx::Signal<rx::Unit> VLRepositoryTracker::mergeOrganizationFromModel(const APIOrganizationPtr &detailed)
{
    auto self = shared_from_this();
    return store->modifyState<rx::Unit>([self, detailed] {
        const APIServer server = detailed->server();
        const VLOrganizationsByServer organizations = self->store->organizationsByServerNow();
        const auto it = organizations.constFind(server);
        if (it == organizations.cend())
            return rx::Signal<rx::Unit>::empty();
        QList<APIOrganizationConstPtr> list = it.value();
        for (APIOrganizationConstPtr &stored : list) {
            if (!stored || !stored->isEqual(*detailed))
                continue;
            const APIOrganizationPtr merged = mutableCopy(*stored);
            merged->mergeValuesFromModel(*detailed);
            // Set after the merge so that the fetched teams stand exactly as they came, whatever
            // the merge made of the stored ones.
            merged->setTeams(detailed->teams());
            stored = merged;
            self->store->setOrganizationsNow(server, list);
            break;
        }
        return rx::Signal<rx::Unit>::empty();
    });
}

// Gathers one answer per signed-in account, then replaces the store's membership map in a single
// change. The new map starts empty and is filled from the answers alone. Say server A answers with
// 2 memberships, B fails with 3 stored, and C has 1 stored but no signed-in client: the result
// holds A's 2 and B's 3, and C's is dropped.
rx::Signal<rx::Unit> VLRepositoryTracker::refreshOrgMembershipFromServer(const VLClientsByServer &clients)
{
    // One account's failed request keeps that account's stored memberships; it must not take those
    // of the other accounts with it.
    struct Answer {
        APIServer server;
        // Tells a successful but empty answer, which clears the server's memberships, from a
        // failed one, which keeps them. The list is empty in both cases, so it can't make the
        // distinction itself.
        bool fetched = false;
        std::vector<VLOrgMembershipPtr> memberships;
    };
    auto self = shared_from_this();
    std::vector<rx::Signal<Answer>> requests;
    for (auto it = clients.cbegin(); it != clients.cend(); ++it) {
        const VLClientPtr client = it.value();
        const APIServer server = it.key();
        if (!client || !client->isAuthenticated())
            continue;
        requests.push_back(
            client->fetchOrganizationMembership()
                .collect()
                .map([server](const std::vector<VLOrgMembershipPtr> &memberships) {
                    return Answer{server, true, memberships};
                })
                .catchError([server](const Error &error) {
                    VL_LOG(QStringLiteral("Couldn't fetch org memberships: %1").arg(qrv_description(error)));
                    return rx::Signal<Answer>::just(Answer{server, false, {}});
                }));
    }
    // The write waits for the last account because setOrgMembershipsByKey() takes the complete
    // map; a write per answer would wipe out the accounts stored before it.
    return rx::merge(requests)
        .collect()
        .flattenMap([self](const std::vector<Answer> &answers) {
            return self->store->modifyState<rx::Unit>([self, answers] {
                const VLOrgMembershipsByKey old = self->store->orgMembershipsByKey();
                VLOrgMembershipsByKey updated;
                for (const Answer &answer : answers) {
                    if (answer.fetched) {
                        for (const VLOrgMembershipPtr &membership : answer.memberships) {
                            if (membership && membership->organization())
                                updated.insert(
                                    VLPersistentStateManager::keyWithOrganization(*membership->organization()),
                                    membership);
                        }
                        continue;
                    }
                    // For a failed account the old entries are carried over under their old keys,
                    // picked by the server of their organization. Entries without a membership or
                    // an organization can't be assigned to a server and are left behind.
                    for (auto it = old.cbegin(); it != old.cend(); ++it) {
                        if (it.value() && it.value()->organization()
                            && it.value()->organization()->server() == answer.server)
                            updated.insert(it.key(), it.value());
                    }
                }
                self->store->setOrgMembershipsByKey(updated);
                return rx::Signal<rx::Unit>::empty();
            });
        })
        .setName(QStringLiteral("refreshOrgMembershipFromServer"));
}

rx::Signal<rx::Unit> VLRepositoryTracker::refreshRepositoriesForUser(const APIUserPtr &user, const VLClientPtr &client)
{
    auto self = shared_from_this();
    const APIServer server = user->server();
    // The organizations are read at subscription and on the exclusive scheduler, which guards
    // them. In the refresh that is after the organization details were merged, so the lists
    // include the repositories just fetched.
    const auto organizationRepositories =
        rx::Signal<QList<APIRepositoryPtr>>::defer([self, server] {
            QList<APIRepositoryPtr> repositories;
            for (const APIOrganizationConstPtr &organization : self->store->organizationsByServerNow().value(server))
                repositories += organization->repositories();
            return rx::Signal<QList<APIRepositoryPtr>>::just(repositories);
        }).subscribeOn(store->exclusiveScheduler());
    return organizationRepositories
        .flattenMap([self, user, client](const QList<APIRepositoryPtr> &listedUnderOrganizations) {
            return client->fetchUserRepositories().collect().flattenMap(
                [self, user, listedUnderOrganizations](const std::vector<APIRepositoryPtr> &fetched) {
                    // Keeps a repository in one place: if the account's request returns a, b and
                    // c, and an organization of the same server lists b, the user gets a and c.
                    QList<APIRepositoryPtr> own;
                    for (const APIRepositoryPtr &repository : fetched) {
                        const bool underOrganization = std::any_of(
                            listedUnderOrganizations.cbegin(), listedUnderOrganizations.cend(),
                            [&repository](const APIRepositoryPtr &other) { return other->isEqual(*repository); });
                        if (!underOrganization)
                            own.append(repository);
                    }
                    // The user object came through the replayed signal and may be held elsewhere,
                    // so the repositories are merged into a copy, which then goes to the store.
                    const APIUserPtr updated = user->copyAs<APIUser>();
                    updated->mergeRepositoryArray(own);
                    return self->store->addUser(updated).ignoreValues().asUnit();
                });
        })
        .setName(QStringLiteral("refreshRepositoriesForUser: %1").arg(user->login()));
}

// Changes the given repositories in place and sends the same list back once the searches are
// finished. A search that finds nothing sends null, and the repository then keeps the counterpart
// it had, so a failed lookup doesn't undo an earlier match.
rx::Signal<VLLocalRepositories>
VLRepositoryTracker::updateVantrelRepositoriesForLocalRepositories(const VLLocalRepositories &repositories)
{
    auto self = shared_from_this();
    std::vector<rx::Signal<rx::Unit>> searches;
    for (const VLRepositoryPtr &repository : repositories) {
        searches.push_back(self->matchingRemoteForLocalRepository(repository)
                               .doNext([repository](const APIRepositoryPtr &remote) {
                                   if (remote)
                                       repository->setVantrelRepository(remote);
                               })
                               .ignoreValues()
                               .asUnit());
    }
    return rx::merge(searches).then([repositories] { return rx::Signal<VLLocalRepositories>::just(repositories); });
}

rx::Signal<rx::Unit> VLRepositoryTracker::refreshForkParentsFromServer()
{
    auto self = shared_from_this();
    return updateEachLocalRepository(
               [self](const VLRepositoryPtr &repository) { return self->updateParentRepository(repository); })
        .setName(QStringLiteral("refreshForkParentsFromServer"));
}

rx::Signal<rx::Unit> VLRepositoryTracker::refreshPullRequestsFromServer()
{
    auto self = shared_from_this();
    return updateEachLocalRepository(
               [self](const VLRepositoryPtr &repository) { return self->refreshPullRequestsForRepository(repository); })
        .setName(QStringLiteral("refreshPullRequestsFromServer"));
}

rx::Signal<rx::Unit> VLRepositoryTracker::updateEachLocalRepository(
    const std::function<rx::Signal<rx::Unit>(const VLRepositoryPtr &)> &update)
{
    auto self = shared_from_this();
    // The update function is captured by value, since the reference passed in may be gone by the
    // time of subscription. The list is a snapshot taken at that moment; repositories tracked
    // later wait for the next refresh. An error in one update ends the merged signal, and with it
    // the refresh.
    return rx::Signal<rx::Unit>::defer([self, update] {
               std::vector<rx::Signal<rx::Unit>> updates;
               for (const VLRepositoryPtr &repository : self->store->localRepositoriesNow())
                   updates.push_back(update(repository));
               return rx::merge(updates);
           })
        .subscribeOn(store->exclusiveScheduler());
}

rx::Signal<rx::Unit> VLRepositoryTracker::updateParentRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([self, repository] {
               const APIRepositoryPtr hosted = repository->vantrelRepository();
               if (!hosted || !hosted->isFork())
                   return rx::Signal<rx::Unit>::empty();
               const VLClientPtr client = self->currentClients().value(hosted->server());
               if (!client)
                   return rx::Signal<rx::Unit>::empty();
               // This asks for the fork itself, not for its parent: the server's answer for the
               // fork carries the parent. Name and owner come from the counterpart as it is at
               // subscription, thanks to the defer.
               return client->fetchRepository(hosted->name(), hosted->ownerLogin())
                   .flattenMap([repository](const APIRepositoryPtr &fetched) {
                       const APIRepositoryPtr parent = fetched->parent();
                       return onMainThread([repository, parent] { repository->setParentVantrelRepository(parent); });
                   });
           })
        .setName(QStringLiteral("updateParentRepository: %1").arg(repository->description()));
}

rx::Signal<rx::Unit> VLRepositoryTracker::refreshPullRequestsForRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([self, repository] {
               const APIRepositoryPtr hosted = repository->vantrelRepository();
               if (!hosted)
                   return rx::Signal<rx::Unit>::empty();
               const VLClientPtr client = self->currentClients().value(hosted->server());
               if (!client)
                   return rx::Signal<rx::Unit>::empty();
               const APIRepositoryPtr parent = repository->parentVantrelRepository();
               // Without a fork parent, an empty list stands in for the second request. It has to
               // be a sent value: with a signal that merely completes, zip() would find no partner
               // for the repository's own pull requests and they would never be set.
               const auto parentRequests = parent
                   ? client->fetchOpenPullRequests(parent->name(), parent->ownerLogin()).collect()
                   : rx::Signal<std::vector<APIPullRequestPtr>>::just({});
               // Both lists are awaited and set together, so views don't see the repository's own
               // pull requests without those of the parent. If either request fails, the property
               // keeps its former value. The parent is queried through the client of the fork's
               // server.
               return rx::zip(client->fetchOpenPullRequests(hosted->name(), hosted->ownerLogin()).collect(),
                              parentRequests)
                   .flattenMap(
                       [repository](
                           const std::tuple<std::vector<APIPullRequestPtr>, std::vector<APIPullRequestPtr>> &lists) {
                           const QList<APIPullRequestPtr> joined =
                               distinctPullRequests(std::get<0>(lists), std::get<1>(lists));
                           return onMainThread([repository, joined] { repository->setOpenPullRequests(joined); });
                       });
           })
        .setName(QStringLiteral("refreshPullRequestsForRepository: %1").arg(repository->description()));
}
