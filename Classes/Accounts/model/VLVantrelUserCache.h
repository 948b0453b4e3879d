#pragma once

#include "APIClient.h"
#include "Accounts/VLGitUser.h"
#include "Accounts/VLUserCacheStore.h"
#include "Accounts/VLUsersController.h"
#include "Dispatch/OperationQueue.h"
#include "Reactive/Disposable.h"
#include "Reactive/Signal.h"
#include "SavedState/VLPersistentState.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern const QString VLVantrelUserCacheErrorDomain;  // "VLVantrelUserCacheErrorDomain"
enum VLVantrelUserCacheErrorCode {
    // The store could not be opened, even after starting afresh.
    VLVantrelUserCacheErrorLoadFailed = 998,
    // The store folder could not be deleted or made.
    VLVantrelUserCacheErrorFolderFailed = 999,
};

// The one local cache of hosting-service users, their organizations and the git author identities
// (e-mail, name) that belong to them, so that history rows can show the service user of a commit
// author without asking the server each time, and @-mention completion can offer a server's users.
//
// - Author lookups (userForGitUser) are answered from the store when the e-mail is known (ignoring
//   case and accents); otherwise the commit is asked for on the server and its author's user
//   fetched and stored with the identity linked. Concurrent lookups of one e-mail share one lookup.
// - Signing out of a server (it leaves the registry's clients) deletes that server's users.
// - startAutomaticUpdatesWithInterval caches each signed-in server's own account and refreshes the
//   member lists of its organizations (from the state store) as soon as they are known, then
//   periodically, with the stored entity tags.
//
// The store is "<caches>/<bundle id>/usercache/users.db" (VLUserCacheStore). A file that is
// damaged or of another layout is logged once, thrown away with its folder, and the cache starts
// empty. Every store operation is a cold signal whose work runs as one unit on the store queue (at
// most 5 at once); values arrive on the queue's threads.
class VLVantrelUserCache : public std::enable_shared_from_this<VLVantrelUserCache> {
    struct Private {};

public:
    struct Environment {
        // Where "users.db" lives; empty: a store in memory.
        QString storeFolder;
        // The registry's clients: the current map, then every change.
        rx::Signal<VLClientsByServer> clientsByServer;
        // The state store's organizations: the current map, then every change.
        rx::Signal<VLOrganizationsByServer> organizationsByServer;
        // Where the member-refresh timers tick (a low-priority background scheduler by default).
        rx::SchedulerPtr updateScheduler;
    };
    // The shared registry and state store, the store at storeContainerPath().
    static Environment standardEnvironment();

    // The cache of the process, made on first use; null when its store cannot be loaded.
    static std::shared_ptr<VLVantrelUserCache> sharedUserCache();
    // A cache of its own; null (with the error, logged) when the store cannot be loaded.
    static std::shared_ptr<VLVantrelUserCache> create(Environment environment, Error *error = nullptr);
    // A cache in memory holding the users, each linked to an identity of its own e-mail and name.
    static std::shared_ptr<VLVantrelUserCache> createMemoryStoreAndSeedWithUsers(const std::vector<APIUserPtr> &users,
                                                                                 Error *error = nullptr);

    // "<caches>/<bundle id>/usercache" and "users.db".
    static QString storeContainerPath();
    static QString storeName();

    VLVantrelUserCache(Private, Environment environment, std::unique_ptr<VLUserCacheStore> store);
    ~VLVantrelUserCache();

    // ---- Store operations (cold; each runs once per subscription unless said otherwise)

    // Writes the user (and the tag, when given) and links the identity: the given one, else one
    // made from the user's e-mail and name (none without an e-mail). Sends the user. Runs once and
    // replays its outcome to every subscriber.
    rx::Signal<APIUserPtr> cacheUser(const APIUserPtr &user, const VLGitUserPtr &gitUser,
                                     const std::optional<QString> &etag = std::nullopt);
    rx::Signal<rx::Unit> clearCacheForServer(const APIServer &server);
    rx::Signal<qint64> countOfUsersForServer(const APIServer &server);
    // One user per stored user of the server, by login.
    rx::Signal<APIUserPtr> usersForServer(const APIServer &server);
    // At most one user of the server linked to the e-mail.
    rx::Signal<APIUserPtr> userWithEmail(const QString &email, const APIServer &server);
    rx::Signal<rx::Unit> setMembersEtag(const QString &etag, const APIOrganizationPtr &organization);

    // ---- Server lookups

    // "users/LOGIN" with the tag as entity tag; each answer's user is cached with the identity.
    rx::Signal<APIUserPtr> fetchAndCacheUserWithLogin(const QString &login,
                                                      const std::shared_ptr<const APIClient> &client,
                                                      const VLGitUserPtr &gitUser,
                                                      const std::optional<QString> &etag = std::nullopt);
    // The commit's service author, fetched and cached; empty without SHA, repository, client or
    // service author.
    rx::Signal<APIUserPtr> fetchCommitAndCacheAuthorForSHA(const QString &sha, const APIRepositoryPtr &repository,
                                                           const VLGitUserPtr &author);
    // The service user of a git author: the store first, then the server. One shared lookup per
    // e-mail while it runs.
    rx::Signal<APIUserPtr> userForGitUser(const VLGitUserPtr &gitUser, const APIRepositoryPtr &repository,
                                          const QString &commitSHA);
    // The lookups under way, by e-mail.
    QMap<QString, rx::Signal<APIUserPtr>> inflightRequests() const;

    // ---- Member refresh

    // Starts the member refresh of every server that signs in (replacing an earlier start).
    void startAutomaticUpdatesWithInterval(double interval);
    // The refresh of one server, until the server leaves the registry: its account at once, its
    // organizations' members once they are known, then on each tick of the interval (a tick whose
    // organizations equal those of the last refresh is skipped).
    rx::Signal<rx::Unit> automaticUpdateSignalForServer(const APIServer &server,
                                                        const std::shared_ptr<const APIClient> &client,
                                                        double interval);
    // Fetches each organization's member list (with its stored tag) and caches every member.
    rx::Signal<rx::Unit> refreshOrgs(const QList<APIOrganizationConstPtr> &organizations,
                                     const std::shared_ptr<const APIClient> &client);

    // The store, for tests.
    VLUserCacheStore &store() { return *userStore; }

private:
    template <class T>
    rx::Signal<T> unit(std::function<void(VLUserCacheStore &, const rx::SubscriberPtr<T> &)> body);
    void watchSignOuts();

    const Environment environment;
    const std::shared_ptr<VLUserCacheStore> userStore;
    const std::shared_ptr<vl::OperationQueue> storeQueue;

    mutable std::mutex mutex;
    QMap<QString, rx::Signal<APIUserPtr>> inflight;
    VLClientsByServer latestClients;
    rx::ScopedDisposable signOutWatcher;
    rx::ScopedDisposable cacheRefreshDisposable;
};

using VLVantrelUserCachePtr = std::shared_ptr<VLVantrelUserCache>;
