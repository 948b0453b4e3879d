/*
 * Keeps users of the servers in a local store together with the git identities they commit under,
 * so that a commit's e-mail address can be turned into a user. A lookup asks the store first, then
 * fetches the commit from its server, takes the author's login, fetches that user and stores it
 * for next time. Store work runs as units on one operation queue, while the client map and the
 * lookups under way are shared between threads under one mutex. Sign-outs clear a server's users,
 * and the optional automatic updates store the members of its organizations. Objects come from
 * create(), which opens the store and starts the sign-out watch.
 */
#include "VLVantrelUserCache.h"

#include "Accounts/VLStoreUnit.h"
#include "Extensions/VLApplicationFolders.h"
#include "Bundle.h"
#include "Log.h"
#include "Reactive/Subject.h"

#include <QDir>

const QString VLVantrelUserCacheErrorDomain = QStringLiteral("VLVantrelUserCacheErrorDomain");

namespace {

// Leaves out the failure reason and the underlying error when they are empty or null, so a reader
// of the information map finds those keys only when there is something behind them.
Error cacheError(int code, const QString &description, const QString &reason, const Error &underlying = {})
{
    QVariantMap info{{ErrorLocalizedDescriptionKey, description}};
    if (!reason.isEmpty())
        info.insert(ErrorLocalizedFailureReasonKey, reason);
    if (!underlying.isNull())
        info.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(underlying));
    return Error(VLVantrelUserCacheErrorDomain, code, info);
}

// Opens the store in the folder; a file that cannot be used is logged once, removed with its
// folder, and a new one made.
std::unique_ptr<VLUserCacheStore> loadStore(const QString &folder, Error *error)
{
    // Without a folder there is one attempt and nothing on disk to prepare, so the removal and
    // second try below do not apply.
    if (folder.isEmpty())
        return VLUserCacheStore::open(QString(), error);
    const QString path = QDir(folder).filePath(VLVantrelUserCache::storeName());
    Error failure;
    // mkpath() also succeeds for a folder that exists already. When it fails there is no store
    // file to blame, so the removal is skipped and the second mkpath() decides the outcome.
    if (QDir().mkpath(folder)) {
        if (auto store = VLUserCacheStore::open(path, &failure))
            return store;
        VL_LOG(QStringLiteral("Failed to add persistent store with error: %1").arg(failure.localizedDescription()));
        // This deletes everything in the folder, not just the store file, so nothing that cannot
        // be fetched again may be kept there. A folder that cannot be removed ends the attempt,
        // since the unusable file might still be in it.
        if (!QDir(folder).removeRecursively()) {
            *error =
                cacheError(VLVantrelUserCacheErrorFolderFailed, QStringLiteral("Could not delete existing user cache"),
                           QStringLiteral("The folder %1 could not be removed.").arg(folder));
            return nullptr;
        }
    }
    // The removal above took the folder away too, so it has to be made again before the store can
    // be opened in it.
    if (!QDir().mkpath(folder)) {
        *error =
            cacheError(VLVantrelUserCacheErrorFolderFailed, QStringLiteral("Could not create user cache directory"),
                       QStringLiteral("The folder %1 could not be made.").arg(folder));
        return nullptr;
    }
    // The last try: a second failure is returned to the caller with the store's own error as the
    // underlying one, so a persistent fault cannot loop.
    if (auto store = VLUserCacheStore::open(path, &failure))
        return store;
    *error = cacheError(VLVantrelUserCacheErrorLoadFailed, QStringLiteral("Could not load user cache"),
                        QStringLiteral("Failed to load a user cache at path %1").arg(path), failure);
    return nullptr;
}

// Compares by content, because a refetched organization can be a new object with the same values.
// Order counts: the lists [x, y] and [y, x] of one server are different.
bool sameOrganizations(const VLOrganizationsByServer &left, const VLOrganizationsByServer &right)
{
    // With equal keys established, the value() lookup in the loop cannot fall back to a default
    // list for a missing server.
    if (left.keys() != right.keys())
        return false;
    for (auto it = left.begin(); it != left.end(); ++it) {
        const auto &other = right.value(it.key());
        if (it.value().size() != other.size())
            return false;
        for (int index = 0; index < other.size(); ++index) {
            const auto &a = it.value().at(index);
            const auto &b = other.at(index);
            // The same object, or null on both sides, is equal at once. Otherwise both pointers
            // must be non-null before the values are compared, so one null against an organization
            // counts as a difference.
            if (a != b && (!a || !b || !a->hasEqualValues(*b)))
                return false;
        }
    }
    return true;
}

// Repeating ticks every interval on the scheduler, the first one interval after subscription.
rx::Signal<rx::Unit> ticks(double interval, const rx::SchedulerPtr &scheduler)
{
    // The interval serves both as the first delay and as the period: with 60 the ticks come at 60,
    // 120 and 180. The signal sends no completion of its own, so whoever uses it has to end it.
    return rx::Signal<rx::Unit>::create([interval, scheduler](const rx::SubscriberPtr<rx::Unit> &subscriber) {
        return scheduler->afterRepeating(interval, interval, [subscriber] { subscriber->sendNext(rx::Unit{}); });
    });
}

}  // namespace

// ---- Making

VLVantrelUserCache::Environment VLVantrelUserCache::standardEnvironment()
{
    Environment environment;
    environment.storeFolder = storeContainerPath();
    // The registry's signal starts with its current map, so accounts signed in before the cache is
    // made are seen as well.
    environment.clientsByServer = VLUsersController::sharedUsersController()->clientsByServerValues();
    environment.organizationsByServer = VLPersistentStateManager::sharedStateManager()->organizationsByServerSignal();
    return environment;
}

// The static is set once, on the first call. If the store cannot be opened then, the null pointer
// stays for the life of the process and the reason is only logged, so callers have to check the
// result.
std::shared_ptr<VLVantrelUserCache> VLVantrelUserCache::sharedUserCache()
{
    static const std::shared_ptr<VLVantrelUserCache> shared = create(standardEnvironment());
    return shared;
}

// Gives null when the store cannot be opened; the failure is logged in any case and copied to the
// caller only when an error pointer was passed.
std::shared_ptr<VLVantrelUserCache> VLVantrelUserCache::create(Environment environment, Error *error)
{
    Error failure;
    std::unique_ptr<VLUserCacheStore> store = loadStore(environment.storeFolder, &failure);
    if (!store) {
        VL_LOG(QStringLiteral("Failed to load user cache with error: %1").arg(failure.localizedDescription()));
        if (error)
            *error = failure;
        return nullptr;
    }
    if (!environment.updateScheduler)
        environment.updateScheduler =
            rx::Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("VLVantrelUserCache.update"));
    if (environment.clientsByServer.isNull())
        environment.clientsByServer = rx::Signal<VLClientsByServer>::just({});
    if (environment.organizationsByServer.isNull())
        environment.organizationsByServer = rx::Signal<VLOrganizationsByServer>::never();
    // The watch cannot start in the constructor: it takes a weak pointer to the object, and that
    // is empty until a shared pointer owns it.
    auto cache = std::make_shared<VLVantrelUserCache>(Private(), std::move(environment), std::move(store));
    cache->watchSignOuts();
    return cache;
}

std::shared_ptr<VLVantrelUserCache>
VLVantrelUserCache::createMemoryStoreAndSeedWithUsers(const std::vector<APIUserPtr> &users, Error *error)
{
    auto cache = create(Environment{}, error);
    if (!cache)
        return nullptr;
    Error failure;
    // All users are written in one transaction, so the caller gets either a cache with every user
    // in it or null with the error.
    const bool seeded = cache->userStore->perform([&](VLUserCacheStore &store) {
        if (!store.beginTransaction(&failure))
            return false;
        for (const APIUserPtr &user : users) {
            // Each seeded user needs an e-mail address, because its git identity is made from it.
            VL_ASSERT(user != nullptr && !user->email().isEmpty());
            const auto userRow = store.writeUser(*user, std::nullopt, &failure);
            // The identity is tried only after the user was written. A failed user therefore also
            // leaves this empty, and the one check below covers both writes and the link.
            const auto gitUserRow = userRow
                ? store.writeGitUser(*VLGitUser::gitUserWithEmail(user->email(), user->name()), &failure)
                : std::nullopt;
            if (!gitUserRow || !store.linkUserToGitUser(*userRow, *gitUserRow, &failure)) {
                store.rollback();
                return false;
            }
        }
        return store.commit(&failure);
    });
    if (!seeded) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return cache;
}

QString VLVantrelUserCache::storeContainerPath()
{
    // The bundle identifier keeps the folder apart from those of other programs in the same cache
    // directory.
    return QDir(VLApplicationFolders::cacheDirectoryURL().toLocalFile())
        .filePath(vl::bundleIdentifier() + QStringLiteral("/usercache"));
}

QString VLVantrelUserCache::storeName()
{
    return QStringLiteral("users.db");
}

VLVantrelUserCache::VLVantrelUserCache(Private, Environment environment, std::unique_ptr<VLUserCacheStore> store)
    : environment(std::move(environment)), userStore(std::move(store)),
      storeQueue(std::make_shared<vl::OperationQueue>(
          vl::bundleIdentifier() + QStringLiteral(".VLVantrelUserCache.storeQueue"), 5))
{}

VLVantrelUserCache::~VLVantrelUserCache() = default;

// Runs a body on the store queue with the store held by perform(). The body captures the store and
// not the cache, so a unit already queued can finish after the cache is gone. Each body ends the
// signal itself, with a completion or an error.
template <class T>
rx::Signal<T> VLVantrelUserCache::unit(std::function<void(VLUserCacheStore &, const rx::SubscriberPtr<T> &)> body)
{
    return vl_storeUnit<T>(storeQueue, [store = userStore, body](const rx::SubscriberPtr<T> &subscriber) {
        store->perform([&](VLUserCacheStore &locked) { body(locked, subscriber); });
    });
}

void VLVantrelUserCache::watchSignOuts()
{
    // Holds the map of the previous round, which shows who has left. It starts empty, so the first
    // map clears nothing; going from {A, B} to {B} clears A.
    auto previous = std::make_shared<VLClientsByServer>();
    // The cache owns this subscription, so a strong pointer in the block would keep the cache
    // alive for ever.
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    const rx::Signal<rx::Unit> clears =
        environment.clientsByServer.flattenMap([weak, previous](const VLClientsByServer &clients) {
            auto self = weak.lock();
            if (!self)
                return rx::Signal<rx::Unit>::empty();
            {
                // The new map is in place before any clearing starts, so a lookup begun from now
                // on finds no client for a server that has signed out. The lock covers the
                // assignment alone and is free again when the store work is put together.
                std::lock_guard lock(self->mutex);
                self->latestClients = clients;
            }
            rx::Signal<rx::Unit> cleared = rx::Signal<rx::Unit>::empty();
            for (const APIServer &server : previous->keys()) {
                if (!clients.contains(server))
                    cleared = cleared.merge(self->clearCacheForServer(server));
            }
            *previous = clients;
            return cleared;
        });
    signOutWatcher = rx::ScopedDisposable(clears.subscribe({}, [](const Error &error) {
        VL_LOG(QStringLiteral("Signed-out users could not be removed from the user cache: %1")
                   .arg(error.localizedDescription()));
    }));
}

// ---- Store operations

rx::Signal<APIUserPtr> VLVantrelUserCache::cacheUser(const APIUserPtr &user, const VLGitUserPtr &gitUser,
                                                     const std::optional<QString> &etag)
{
    // Stores the user, the git identity and the link between them in one transaction. The result
    // is replayed, so a later subscriber gets the outcome of the first write and does not cause
    // another.
    VL_ASSERT(user != nullptr);
    return unit<APIUserPtr>(
               [user, gitUser, etag](VLUserCacheStore &store, const rx::SubscriberPtr<APIUserPtr> &subscriber) {
                   Error error;
                   if (!store.beginTransaction(&error)) {
                       subscriber->sendError(error);
                       return;
                   }
                   const std::optional<qint64> userRow = store.writeUser(*user, etag, &error);
                   // Without a user row there is nothing to link an identity to, so this failure
                   // undoes the transaction and fails the signal.
                   if (!userRow) {
                       store.rollback();
                       subscriber->sendError(error);
                       return;
                   }
                   // The given identity wins when it has an address, because a commit may carry a
                   // different one from the profile. Otherwise the user's own address makes one.
                   // With neither, the user is stored with no identity at all.
                   VLGitUserPtr identity = gitUser;
                   if ((!identity || identity->email().isEmpty()) && !user->email().isEmpty())
                       identity = VLGitUser::gitUserWithEmail(user->email(), user->name());
                   if (identity && !identity->email().isEmpty()) {
                       // An identity that cannot be written leaves the user stored without it.
                       Error linkError;
                       if (const auto gitUserRow = store.writeGitUser(*identity, &linkError))
                           store.linkUserToGitUser(*userRow, *gitUserRow, &linkError);
                   }
                   if (!store.commit(&error)) {
                       store.rollback();
                       subscriber->sendError(error);
                       return;
                   }
                   // Sent only after the commit, so whoever receives the user can rely on it being
                   // in the store.
                   subscriber->sendNext(user);
                   subscriber->sendCompleted();
               })
        .replay();
}

rx::Signal<rx::Unit> VLVantrelUserCache::clearCacheForServer(const APIServer &server)
{
    return unit<rx::Unit>([server](VLUserCacheStore &store, const rx::SubscriberPtr<rx::Unit> &subscriber) {
        Error error;
        // Success is a bare completion without a value, so a caller has to wait for the completion
        // and not for a next event.
        if (store.deleteUsersOfServer(server, &error))
            subscriber->sendCompleted();
        else
            subscriber->sendError(error);
    });
}

rx::Signal<qint64> VLVantrelUserCache::countOfUsersForServer(const APIServer &server)
{
    return unit<qint64>([server](VLUserCacheStore &store, const rx::SubscriberPtr<qint64> &subscriber) {
        Error error;
        // The test asks whether there is a count, not whether it is above zero: a server without
        // users sends 0 and completes, and only a failed query gives an error.
        if (const auto count = store.countOfUsersForServer(server, &error)) {
            subscriber->sendNext(*count);
            subscriber->sendCompleted();
        } else {
            subscriber->sendError(error);
        }
    });
}

rx::Signal<APIUserPtr> VLVantrelUserCache::usersForServer(const APIServer &server)
{
    return unit<APIUserPtr>([server](VLUserCacheStore &store, const rx::SubscriberPtr<APIUserPtr> &subscriber) {
               Error error;
               const auto users = store.usersForServer(server, &error);
               // No list means the query failed. An empty list is a normal answer and completes
               // without sending anyone.
               if (!users) {
                   subscriber->sendError(error);
                   return;
               }
               for (const APIUserPtr &user : *users)
                   subscriber->sendNext(user);
               subscriber->sendCompleted();
           })
        .replayLazily();
}

rx::Signal<APIUserPtr> VLVantrelUserCache::userWithEmail(const QString &email, const APIServer &server)
{
    // Only a null string is refused. An empty address passes and is put to the store like any
    // other.
    VL_ASSERT(!email.isNull());
    return unit<APIUserPtr>([email, server](VLUserCacheStore &store, const rx::SubscriberPtr<APIUserPtr> &subscriber) {
               Error error;
               const auto user = store.userWithEmail(email, server, &error);
               // Two levels of absence are told apart. An empty optional is a store error; an
               // optional holding a null pointer means nobody has this address, and the signal
               // completes without a value. userForGitUser() relies on the second to go on to the
               // server.
               if (!user) {
                   subscriber->sendError(error);
                   return;
               }
               if (*user)
                   subscriber->sendNext(*user);
               subscriber->sendCompleted();
           })
        .replayLazily();
}

rx::Signal<rx::Unit> VLVantrelUserCache::setMembersEtag(const QString &etag, const APIOrganizationPtr &organization)
{
    // A null tag is a caller's mistake. The member refresh leaves answers with an empty tag out
    // before it calls this.
    VL_ASSERT(!etag.isNull());
    VL_ASSERT(organization != nullptr);
    return unit<rx::Unit>([etag, organization](VLUserCacheStore &store, const rx::SubscriberPtr<rx::Unit> &subscriber) {
        Error error;
        if (store.setMembersEtag(*organization, etag, &error))
            subscriber->sendCompleted();
        else
            subscriber->sendError(error);
    });
}

// ---- Server lookups

rx::Signal<APIUserPtr> VLVantrelUserCache::fetchAndCacheUserWithLogin(const QString &login,
                                                                      const std::shared_ptr<const APIClient> &client,
                                                                      const VLGitUserPtr &gitUser,
                                                                      const std::optional<QString> &etag)
{
    VL_ASSERT(!login.isNull());
    VL_ASSERT(client != nullptr);
    // The login becomes part of the request path, so it must first pass as a single path segment.
    // One that does not is answered with an error and no request is sent.
    const QString segment = APIClient::pathSegment(login);
    if (segment.isEmpty()) {
        return rx::Signal<APIUserPtr>::error(
            APIClientError::invalidRequest(QStringLiteral("“%1” is not a login.").arg(login)));
    }
    const APIRequest request =
        client->requestWithMethod("GET", QStringLiteral("users/") + segment, {}, etag.value_or(QString()));
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    return client->enqueueRequest(request, &APIUser::staticModelClass())
        .flattenMap([weak, gitUser](const APIResponse &response) {
            auto self = weak.lock();
            const APIUserPtr user = response.parsed<APIUser>();
            // An answer without a user in it ends the lookup with no value and no error, and so
            // does a cache that has gone in the meantime.
            if (!self || !user)
                return rx::Signal<APIUserPtr>::empty();
            const QString tag = response.etag();
            // An empty tag is passed on as none, so the store is not given an empty string as if
            // it were a tag.
            return self->cacheUser(user, gitUser, tag.isEmpty() ? std::nullopt : std::optional<QString>(tag));
        });
}

rx::Signal<APIUserPtr> VLVantrelUserCache::fetchCommitAndCacheAuthorForSHA(const QString &sha,
                                                                           const APIRepositoryPtr &repository,
                                                                           const VLGitUserPtr &author)
{
    if (sha.isEmpty() || !repository)
        return rx::Signal<APIUserPtr>::empty();
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    // The client is looked up on subscription and not when the signal is made, so a signal kept
    // for a while uses the account signed in at that moment.
    return rx::Signal<APIUserPtr>::defer([weak, sha, repository, author]() -> rx::Signal<APIUserPtr> {
        auto self = weak.lock();
        if (!self)
            return rx::Signal<APIUserPtr>::empty();
        VLClientPtr client;
        {
            // The lock covers only the read from the map; the request is made without it, so a
            // slow server does not hold up other lookups.
            std::lock_guard lock(self->mutex);
            client = self->latestClients.value(repository->server());
        }
        // Without an account on the repository's server the commit is not asked for, and the
        // lookup ends without a user.
        if (!client)
            return rx::Signal<APIUserPtr>::empty();
        return client->fetchCommit(*repository, sha).flattenMap([weak, client, author](const APICommitPtr &commit) {
            auto self = weak.lock();
            // A commit whose author has no login on the server cannot be led back to a user, so it
            // ends without a value too.
            if (!self || !commit || commit->authorLogin().isEmpty())
                return rx::Signal<APIUserPtr>::empty();
            // The identity from the commit goes along, so the user is linked to the address that
            // was looked up even when the profile shows another address or none.
            return self->fetchAndCacheUserWithLogin(commit->authorLogin(), client, author);
        });
    });
}

rx::Signal<APIUserPtr> VLVantrelUserCache::userForGitUser(const VLGitUserPtr &gitUser,
                                                          const APIRepositoryPtr &repository, const QString &commitSHA)
{
    VL_ASSERT(gitUser != nullptr);
    const QString email = gitUser->email();
    // Held from the search to the insertion, so two callers asking for one address at the same
    // time share one lookup. The lookup is lazy and does its work on subscription, so its clean-up
    // does not take this lock from in here.
    std::lock_guard lock(mutex);
    if (auto found = inflight.find(email); found != inflight.end())
        return found.value();

    // Without a repository the address is looked up among the users of the public service, and
    // only in the store, since there is no commit to fetch.
    const APIServer server = repository ? repository->server() : APIServer::dotComServer();
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    // Takes the entry out once the lookup has ended, with or without a user, so the map holds
    // unfinished work only and the next call asks the store afresh.
    auto finished = [weak, email] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex);
            self->inflight.remove(email);
        }
    };
    // collect() turns the store's answer into exactly one list, empty when nobody was found.
    // Without it a miss would send nothing and the step to the server would never run.
    const rx::Signal<APIUserPtr> lookup =
        userWithEmail(email, server)
            .collect()
            .flattenMap([weak, gitUser, repository, commitSHA](const std::vector<APIUserPtr> &cached) {
                auto self = weak.lock();
                // Checked before the cache pointer, so a user already read from the store is
                // delivered even if the cache has gone since.
                if (!cached.empty())
                    return rx::Signal<APIUserPtr>::just(cached.front());
                if (!self)
                    return rx::Signal<APIUserPtr>::empty();
                return self->fetchCommitAndCacheAuthorForSHA(commitSHA, repository, gitUser);
            })
            .take(1)
            .doFinished(finished)
            .replayLazily();
    inflight.insert(email, lookup);
    return lookup;
}

QMap<QString, rx::Signal<APIUserPtr>> VLVantrelUserCache::inflightRequests() const
{
    std::lock_guard lock(mutex);
    return inflight;
}

// ---- Member refresh

void VLVantrelUserCache::startAutomaticUpdatesWithInterval(double interval)
{
    // Only servers that were not in the previous map get an update signal: going from {A} to {A,
    // B} starts B and leaves A running. A server that signs out and in again is new once more, its
    // first signal having ended with the sign-out.
    auto previous = std::make_shared<VLClientsByServer>();
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    const rx::Signal<rx::Unit> updates = environment.clientsByServer.distinctUntilChanged().flattenMap(
        [weak, previous, interval](const VLClientsByServer &clients) {
            auto self = weak.lock();
            rx::Signal<rx::Unit> started = rx::Signal<rx::Unit>::empty();
            for (auto it = clients.begin(); self && it != clients.end(); ++it) {
                if (!previous->contains(it.key()))
                    started = started.merge(self->automaticUpdateSignalForServer(it.key(), it.value(), interval));
            }
            *previous = clients;
            return started;
        });
    // Subscribed before the lock is taken, because the current map can arrive during the call and
    // start work that needs the mutex. A second call puts its subscription in place of the earlier
    // one.
    rx::ScopedDisposable subscription(updates.subscribe());
    std::lock_guard lock(mutex);
    cacheRefreshDisposable = std::move(subscription);
}

rx::Signal<rx::Unit> VLVantrelUserCache::automaticUpdateSignalForServer(const APIServer &server,
                                                                        const std::shared_ptr<const APIClient> &client,
                                                                        double interval)
{
    VL_ASSERT(client != nullptr);
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    const rx::Signal<VLClientsByServer> clients = environment.clientsByServer;
    const rx::Signal<VLOrganizationsByServer> organizations = environment.organizationsByServer;
    const rx::SchedulerPtr scheduler = environment.updateScheduler;

    // Ends once the server, having been signed in, leaves the registry.
    auto seen = std::make_shared<std::atomic<bool>>(false);
    const rx::Signal<rx::Unit> signedOut = clients
                                               .filter([server, seen](const VLClientsByServer &current) {
                                                   // For the maps {}, {A}, {} the first passes nothing
                                                   // on, since A has not been seen yet; the second
                                                   // marks it as seen; the third ends the updates.
                                                   // Without the mark, an early empty map would end
                                                   // them before they began.
                                                   if (current.contains(server)) {
                                                       seen->store(true);
                                                       return false;
                                                   }
                                                   return seen->load();
                                               })
                                               .take(1)
                                               .asUnit();

    return rx::Signal<rx::Unit>::defer([=]() {
        // Made anew for each subscription. The organization stream writes it and the ticks read
        // it, possibly on different threads, hence its own mutex.
        struct TickState {
            std::mutex mutex;
            std::optional<VLOrganizationsByServer> latest;
            // The map that the last refresh was started for; none at first, so the first known map
            // passes.
            std::optional<VLOrganizationsByServer> lastPassed;
        };
        auto state = std::make_shared<TickState>();
        // Only keeps the latest map and sends nothing. A failure of the stream turns into silence,
        // so the ticks carry on with the last map known.
        const rx::Signal<rx::Unit> tracking = organizations
                                                  .doNext([state](const VLOrganizationsByServer &value) {
                                                      std::lock_guard lock(state->mutex);
                                                      state->latest = value;
                                                  })
                                                  .ignoreValues()
                                                  .asUnit()
                                                  .catchTo(rx::Signal<rx::Unit>::never());
        // The lists are read as soon as the server's organizations are known (a sign-in's refresh
        // brings them), not only one interval later: until then nobody could be completed.
        const rx::Signal<rx::Unit> firstKnown =
            organizations
                .filter([server](const VLOrganizationsByServer &value) { return !value.value(server).isEmpty(); })
                .take(1)
                .doNext([state](const VLOrganizationsByServer &value) {
                    // Stored here as well, so the refresh set off by this value finds the map
                    // without depending on the tracking subscription having seen it first.
                    std::lock_guard lock(state->mutex);
                    state->latest = value;
                })
                .asUnit()
                .catchTo(rx::Signal<rx::Unit>::empty());
        // The account itself is a user of its server too (and its e-mail the identity of its own
        // commits).
        const rx::Signal<rx::Unit> account = rx::Signal<rx::Unit>::defer([weak, client, server] {
            auto self = weak.lock();
            const APIUserPtr user = client->user();
            // A client whose user lacks an identifier or a login is passed over, since such a user
            // could not be stored as a proper account.
            if (!self || !user || user->objectID().isEmpty() || user->login().isEmpty())
                return rx::Signal<rx::Unit>::empty();
            // No identity is given, so cacheUser() makes one from the account's own address if it
            // has one.
            return self->cacheUser(user->copyAs<APIUser>(), nullptr)
                .ignoreValues()
                .asUnit()
                .catchError([server](const Error &error) {
                    VL_LOG(QStringLiteral("Error updating users cache for %1: %2")
                               .arg(server.description(), error.localizedDescription()));
                    return rx::Signal<rx::Unit>::empty();
                });
        });
        // Two triggers share one path: the first known organizations and each tick. Unchanged
        // organizations stop the tick here, without a request. The comparison takes in all
        // servers, so a change on B lets A's next tick through too.
        const rx::Signal<rx::Unit> refreshes =
            firstKnown.merge(ticks(interval, scheduler)).flattenMap([=](const rx::Unit &) {
                QList<APIOrganizationConstPtr> serverOrganizations;
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->latest)
                        return rx::Signal<rx::Unit>::empty();
                    if (state->lastPassed && sameOrganizations(*state->lastPassed, *state->latest))
                        return rx::Signal<rx::Unit>::empty();
                    // Set before the refresh starts, so a tick that arrives while requests are
                    // still running sees this map as dealt with. The server's list is copied out
                    // so that the requests run without the lock.
                    state->lastPassed = state->latest;
                    serverOrganizations = state->latest->value(server);
                }
                auto self = weak.lock();
                if (!self || serverOrganizations.isEmpty())
                    return rx::Signal<rx::Unit>::empty();
                // Caught inside the step for this one tick; an error let through would end the
                // whole update signal and with it all later ticks.
                return self->refreshOrgs(serverOrganizations, client).catchError([server](const Error &error) {
                    VL_LOG(QStringLiteral("Error updating users cache for %1: %2")
                               .arg(server.description(), error.localizedDescription()));
                    return rx::Signal<rx::Unit>::empty();
                });
            });
        // The sign-out ends all three parts together. It is the only regular end, as the ticks and
        // the tracking do not complete by themselves.
        return tracking.merge(account).merge(refreshes).takeUntil(signedOut);
    });
}

rx::Signal<rx::Unit> VLVantrelUserCache::refreshOrgs(const QList<APIOrganizationConstPtr> &organizations,
                                                     const std::shared_ptr<const APIClient> &client)
{
    VL_ASSERT(client != nullptr);
    std::weak_ptr<VLVantrelUserCache> weak = weak_from_this();
    rx::Signal<rx::Unit> all = rx::Signal<rx::Unit>::empty();
    for (const APIOrganizationConstPtr &organizationRef : organizations) {
        if (!organizationRef)
            continue;
        // The list holds pointers to constant organizations, while storing the tag takes a
        // changeable one; the copy also keeps its values for the requests that outlast this call.
        const auto organization = std::make_shared<APIOrganization>(*organizationRef);
        const QString segment = APIClient::pathSegment(organization->login());
        // An organization whose login cannot stand in a path is skipped, and the others are still
        // refreshed.
        if (segment.isEmpty())
            continue;
        const rx::Signal<QString> storedTag =
            unit<QString>([organization](VLUserCacheStore &store, const rx::SubscriberPtr<QString> &subscriber) {
                Error error;
                if (const auto tag = store.membersEtag(*organization, &error)) {
                    subscriber->sendNext(*tag);
                    subscriber->sendCompleted();
                } else {
                    subscriber->sendError(error);
                }
            });
        const rx::Signal<rx::Unit> refresh = storedTag.flattenMap([=](const QString &tag) {
            // The tag of the last listing goes with the request, so the server can tell whether
            // the member list has changed since.
            APIRequest request = APIClient::listingRequest(
                client->requestWithMethod("GET", QStringLiteral("orgs/%1/members").arg(segment), {}, tag));
            // Added to the accepted types already set, so the ordinary format stays acceptable
            // beside this one.
            request.setHeader("Accept", request.header("Accept") + ", application/vnd.vantrel.v3.user-identity");
            // Two consumers read these answers, one for the tag and one for the members. Replaying
            // lets them share a single request; otherwise each subscription would send its own.
            const rx::Signal<APIResponse> answers =
                client->enqueueRequest(request, &APIUser::staticModelClass()).replayLazily();
            // Each answer carries one member, so the tag is taken from the first and stored once,
            // not again for every member.
            const rx::Signal<rx::Unit> storeTag =
                answers.take(1).flattenMap([weak, organization](const APIResponse &response) {
                    auto self = weak.lock();
                    if (!self || response.etag().isEmpty())
                        return rx::Signal<rx::Unit>::empty();
                    return self->setMembersEtag(response.etag(), organization);
                });
            const rx::Signal<rx::Unit> cacheMembers = answers.flattenMap([weak](const APIResponse &response) {
                auto self = weak.lock();
                const APIUserPtr member = response.parsed<APIUser>();
                if (!self || !member)
                    return rx::Signal<rx::Unit>::empty();
                // Each member is stored in a transaction of its own, and a failure is logged and
                // dropped, so one bad entry does not cost the rest of the list.
                return self->cacheUser(member, nullptr)
                    .ignoreValues()
                    .asUnit()
                    .catchError([member](const Error &error) {
                        VL_LOG(QStringLiteral("Failed to cache user with login %1: %2")
                                   .arg(member->login(), error.localizedDescription()));
                        return rx::Signal<rx::Unit>::empty();
                    });
            });
            return storeTag.merge(cacheMembers);
        });
        // Errors are handled per organization: if the first of three cannot be read, the other two
        // still finish and the merged signal completes normally.
        all = all.merge(refresh.catchError([organization](const Error &error) {
            VL_LOG(QStringLiteral("Error retrieving %1: %2").arg(organization->login(), error.localizedDescription()));
            return rx::Signal<rx::Unit>::empty();
        }));
    }
    return all;
}
