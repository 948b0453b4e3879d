/*
 * Holds the account and repository collections in memory, publishes them, and changes them one
 * step at a time on a serial scheduler. The read-in fills the collections and sends the first
 * local list; that first value is what modifyState() waits for, so it releases the changes
 * requested earlier. A typical change edits a private collection, publishes a copy of it and ends
 * with a write, whose error becomes the error of the change's signal. Published maps and lists
 * share their data with the private ones until one side is modified, so entities must be replaced
 * and not edited in place.
 */
#include "VLPersistentStateManager.h"

#include "Extensions/VLApplicationFolders.h"
#include "Bundle.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <algorithm>

const QString VLPersistentStateManagerErrorDomain = QStringLiteral("VLPersistentStateManagerErrorDomain");
const QString VLPersistentStateManagerArchivedStateKey = QStringLiteral("VLPersistentStateManagerArchivedStateKey");

namespace {

const QString lastRefreshedDateKey = QStringLiteral("lastRefreshedDate");

}  // namespace

VLPersistentStateManager::Environment VLPersistentStateManager::standardEnvironment()
{
    Environment environment;
    environment.applicationSupportURL = [] { return VLApplicationFolders::applicationSupportURL(); };
    environment.userDefaults = UserDefaults::standardUserDefaults();
    environment.runningUnitTests = VLApplicationFolders::isRunningUnitTests();
    return environment;
}

std::shared_ptr<VLPersistentStateManager> VLPersistentStateManager::sharedStateManager()
{
    // A function-local static is initialized once even when several threads make the first call,
    // and this reference keeps the store alive until the process ends.
    static const std::shared_ptr<VLPersistentStateManager> shared = create();
    return shared;
}

std::shared_ptr<VLPersistentStateManager> VLPersistentStateManager::create(Environment environment)
{
    // The operations call shared_from_this(), which works only for an object owned by a
    // shared_ptr, so stores are made here. The Private tag keeps the constructor callable by
    // make_shared while marking it as not for direct use.
    return std::make_shared<VLPersistentStateManager>(Private(), std::move(environment));
}

VLPersistentStateManager::VLPersistentStateManager(Private, Environment environment)
    : environment(std::move(environment)),
      scheduler(
          rx::Scheduler::create(vl::DispatchPriority::Low,
                                vl::bundleIdentifier() + QStringLiteral(".VLPersistentManager.exclusiveScheduler"))),
      usersSubject(1, QStringLiteral("usersByServerSignal")),
      lastValidUsersSubject(1, QStringLiteral("lastValidUsersByServerSignal")),
      organizationsSubject(1, QStringLiteral("organizationsByServerSignal")),
      localRepositoriesSubject(1, QStringLiteral("localRepositoriesSignal")),
      memberships(VLOrgMembershipsByKey(), QStringLiteral("orgMembershipsByKey"))
{
    // The "this->" is needed: the plain name means the constructor's parameter, which has already
    // been moved from.
    VL_ASSERT(this->environment.applicationSupportURL != nullptr);
    VL_ASSERT(this->environment.userDefaults != nullptr);
    // Gives early subscribers an empty collection to start with. The local list must get no such
    // value here: modifyState() would take it as the sign that the read-in is over, and install()
    // would then overwrite the changes it let through.
    usersSubject.sendNext(privateUsersByServer);
    organizationsSubject.sendNext(privateOrganizationsByServer);
    lastValidUsersSubject.sendNext(lastValidUsersByServer);
}

VLPersistentStateManager::~VLPersistentStateManager() = default;

rx::Signal<APIUserConstPtr> VLPersistentStateManager::primaryUserSignal() const
{
    return usersByServerSignal()
        .map([](const VLUsersByServer &users) -> APIUserConstPtr {
            // A missing entry and a null user both give null here and fall through to the
            // fallback.
            if (const APIUserConstPtr dotComUser = users.value(APIServer::dotComServer()))
                return dotComUser;
            // The emptiness test must come first because first() needs a non-empty map. The user
            // it gives is the one with the lowest server key in the map's order, not the one added
            // first.
            return users.isEmpty() ? nullptr : users.first();
        })
        .setName(QStringLiteral("primaryUserSignal"));
}

QDateTime VLPersistentStateManager::lastRefreshedDate() const
{
    const QVariant value = environment.userDefaults->objectForKey(lastRefreshedDateKey);
    // A missing value or one of another type gives an invalid date, which callers can read as
    // "never refreshed".
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void VLPersistentStateManager::setLastRefreshedDate(const QDateTime &date)
{
    if (date.isValid())
        environment.userDefaults->setObject(date, lastRefreshedDateKey);
    else
        environment.userDefaults->removeObjectForKey(lastRefreshedDateKey);
}

void VLPersistentStateManager::setOrgMembershipsByKey(const VLOrgMembershipsByKey &value)
{
    VL_ASSERT_MSG(isOnExclusiveScheduler(),
                  QStringLiteral("The memberships are replaced on the state store's exclusive scheduler only"));
    // Setting the property also informs its followers, so no separate publish call is needed.
    // Nothing is written to the files here.
    memberships.set(value);
}

rx::Signal<rx::Unit> VLPersistentStateManager::readInSavedState()
{
    auto self = shared_from_this();
    // Runs on subscription, and again for each further one. Migration comes before reading because
    // it can add entries to an old file that the read may use. This must not go through
    // modifyState(), which waits for the list that install() sends and would therefore never
    // start.
    return rx::Signal<rx::Unit>::defer([self] {
               self->removeAbandonedWrites();
               self->migrateNow();
               const VLPersistentStatePtr snapshot = self->readNow();
               self->install(snapshot);
               // Old data is written back only after it is installed, since the write saves what
               // memory holds. Without old data the signal just completes.
               return snapshot->migratedOldData() ? self->writeCurrentStateNow() : rx::Signal<rx::Unit>::empty();
           })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("readInSavedState"));
}

void VLPersistentStateManager::install(const VLPersistentStatePtr &snapshot)
{
    VL_ASSERT(isOnExclusiveScheduler());
    // Absent collections become empty ones, so whatever memory held before is replaced in either
    // case. The last valid users are not part of the snapshot and stay as they are.
    privateUsersByServer = snapshot->usersByServer().value_or(VLUsersByServer());
    privateOrganizationsByServer = snapshot->organizationsByServer().value_or(VLOrganizationsByServer());
    privateLocalRepositories = snapshot->localRepositories().value_or(VLLocalRepositories());
    memberships.set(snapshot->orgMembershipsByKey().value_or(VLOrgMembershipsByKey()));
    // Set before anything is published, so that a write started in response to the new values is
    // not skipped as too early.
    installed = true;
    publishUsers();
    publishOrganizations();
    // The list's first value lets the changes that waited for the saved state go; they are
    // scheduled from here, after this block.
    publishLocalRepositories();
}

rx::Signal<rx::Unit> VLPersistentStateManager::writeCurrentState()
{
    auto self = shared_from_this();
    // The flag is tested when the block runs on the scheduler, not when the method is called. A
    // write requested early but run after the read-in therefore does save, and the flag needs no
    // lock.
    return rx::Signal<rx::Unit>::defer([self] {
               if (!self->installed) {
                   // Memory holds nothing yet that the files lack; writing it would empty them.
                   VL_LOG(QStringLiteral("Not writing the state before the saved state has been read in"));
                   return rx::Signal<rx::Unit>::empty();
               }
               return self->writeCurrentStateNow();
           })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("writeCurrentState"));
}

rx::Signal<rx::Unit> VLPersistentStateManager::writeCurrentStateNow() const
{
    VL_ASSERT(isOnExclusiveScheduler());
    // The write happens during this call, not when the returned signal is subscribed to; the
    // signal only carries the outcome. Call it after the collections have been changed, or the
    // files get the old values.
    const Error error = writeNow();
    return error.isNull() ? rx::Signal<rx::Unit>::empty() : rx::Signal<rx::Unit>::error(error);
}

rx::Signal<rx::Unit> VLPersistentStateManager::addLocalRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    // The new list is published before the write, so a failed write reaches the subscriber as an
    // error while the repository stays in memory and in the published list. No search for an equal
    // entry is made: adding the same repository twice lists it twice.
    return modifyState<rx::Unit>([self, repository] {
               self->appendLocalRepositoryNow(repository);
               self->publishLocalRepositories();
               return self->writeCurrentStateNow();
           })
        .setName(QStringLiteral("addLocalRepository: %1").arg(repository->description()));
}

rx::Signal<rx::Unit> VLPersistentStateManager::removeLocalRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    return removeLocalRepositories({repository});
}

rx::Signal<rx::Unit> VLPersistentStateManager::removeLocalRepositories(const VLLocalRepositories &repositories)
{
    auto self = shared_from_this();
    // This platform keeps no list of recently opened documents that the folders would leave.
    return modifyState<rx::Unit>([self, repositories] {
               // Matching is by isEqual(), so another object for the same folder also removes the
               // tracked one, and repeated entries all go: [A, B, A] without A leaves [B]. Null
               // entries on either side match nothing. When nothing matches, the unchanged list is
               // still published and written.
               self->privateLocalRepositories.removeIf([&repositories](const VLRepositoryPtr &tracked) {
                   return std::any_of(repositories.cbegin(), repositories.cend(),
                                      [&tracked](const VLRepositoryPtr &removed) {
                                          return removed && tracked && tracked->isEqual(*removed);
                                      });
               });
               self->publishLocalRepositories();
               return self->writeCurrentStateNow();
           })
        .deliverOn(rx::Scheduler::mainThread())
        .setName(QStringLiteral("removeLocalRepositories"));
}

rx::Signal<APIUserConstPtr> VLPersistentStateManager::addUser(const APIUserConstPtr &user)
{
    VL_ASSERT(user != nullptr);
    auto self = shared_from_this();
    // The store keeps its own copy, so a later change of the caller's object cannot reach it.
    const APIUserConstPtr given = user->copyAs<APIUser>();
    // The server's slot decides between three cases: an empty slot takes the new user, an equal
    // user is merged, and a different one is replaced.
    return modifyState<APIUserConstPtr>([self, given] {
               const APIServer server = given->server();
               APIUserConstPtr stored = given;
               if (const APIUserConstPtr existing = self->privateUsersByServer.value(server)) {
                   if (existing->isEqual(*given)) {
                       // The stored user may already be in the hands of observers on other
                       // threads, so the merge works on a copy, and the copy then takes its place
                       // in the map.
                       const auto merged = existing->copyAs<APIUser>();
                       merged->mergeValuesFromModel(*given);
                       stored = merged;
                   }
               }
               self->privateUsersByServer.insert(server, stored);
               self->publishUsers();
               return rx::Signal<APIUserConstPtr>::just(stored);
           })
        .setName(QStringLiteral("addUser"));
}

rx::Signal<rx::Unit> VLPersistentStateManager::removeRepositoriesForServer(const APIServer &server)
{
    auto self = shared_from_this();
    return modifyState<rx::Unit>([self, server] {
               self->privateOrganizationsByServer.remove(server);
               // Without a user for the server, the last valid users keep what they had; otherwise
               // the user replaces the one remembered earlier for the same server.
               if (const APIUserConstPtr user = self->privateUsersByServer.value(server)) {
                   self->lastValidUsersByServer.insert(server, user);
                   self->privateUsersByServer.remove(server);
               }
               // The last valid users are published before the users, so an observer that sees a
               // user disappear can already find it among the last valid ones.
               self->publishOrganizations();
               self->publishLastValidUsers();
               self->publishUsers();
               return self->writeCurrentStateNow();
           })
        .setName(QStringLiteral("removeRepositoriesForServer"));
}

rx::Signal<rx::Unit> VLPersistentStateManager::addRemoteRepository(const APIRepositoryPtr &repository,
                                                                   const std::shared_ptr<const APIEntity> &entity)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(entity != nullptr);
    auto self = shared_from_this();
    const APIRepositoryPtr added = repository->copyAs<APIRepository>();
    return modifyState<rx::Unit>([self, added, entity] {
               // Builds a changed copy and leaves the stored entity alone, since that one may have
               // been published. The static casts here and at the callers restore the type that
               // the copy is known to have.
               auto withRepository = [&added](const APIEntity &stored) {
                   auto changed = std::static_pointer_cast<APIEntity>(stored.copy());
                   changed->setRepositories(changed->repositories() << added);
                   return changed;
               };
               bool found = false;
               // The non-const begin() detaches the map from published copies that still share its
               // data, so assigning through the iterator changes only the store's own map. The
               // search ends at the first match.
               for (auto it = self->privateUsersByServer.begin(); it != self->privateUsersByServer.end() && !found;
                    ++it) {
                   if (it.value() && it.value()->isEqual(*entity)) {
                       it.value() = std::static_pointer_cast<const APIUser>(withRepository(*it.value()));
                       found = true;
                       self->publishUsers();
                   }
               }
               for (auto it = self->privateOrganizationsByServer.begin();
                    it != self->privateOrganizationsByServer.end() && !found; ++it) {
                   // The break leaves only this inner loop; the outer one stops through its
                   // "!found" condition. Users are searched first, so an organization is examined
                   // only when no user matched.
                   for (APIOrganizationConstPtr &organization : it.value()) {
                       if (organization && organization->isEqual(*entity)) {
                           organization =
                               std::static_pointer_cast<const APIOrganization>(withRepository(*organization));
                           found = true;
                           self->publishOrganizations();
                           break;
                       }
                   }
               }
               // A missing entity is not an error for the caller: it is logged, the repository is
               // dropped, and the signal still ends with the result of the write.
               if (!found)
                   VL_LOG(QStringLiteral("No stored user or organization is %1").arg(entity->description()));
               return self->writeCurrentStateNow();
           })
        .setName(QStringLiteral("addRemoteRepository"));
}

QString VLPersistentStateManager::keyWithOrganization(const APIOrganization &organization)
{
    // The server's URL keeps equal IDs on different servers apart: objectID 42 on two servers
    // gives two keys, both starting with "42:". Memberships must be stored under exactly this text
    // to be found again.
    return QStringLiteral("%1:%2").arg(organization.objectID(),
                                       organization.server().baseWebURL().toString(QUrl::FullyEncoded));
}

VLOrgMembershipConstPtr
VLPersistentStateManager::orgMembershipWithOrganization(const APIOrganization &organization) const
{
    // Reads the property and not the private collections, so it needs no scheduler; an unknown key
    // gives null.
    return orgMembershipsByKey().value(keyWithOrganization(organization));
}

rx::Signal<QList<APIRepositoryPtr>> VLPersistentStateManager::allRemoteRepositories() const
{
    auto self = std::const_pointer_cast<VLPersistentStateManager>(shared_from_this());
    // This does not wait for the read-in as modifyState() does, so an early subscriber gets an
    // empty list. The collections are walked on the scheduler, where no change can run at the same
    // time. A repository held by two owners appears twice.
    return rx::Signal<QList<APIRepositoryPtr>>::defer([self] {
               QList<APIRepositoryPtr> repositories;
               for (const APIUserConstPtr &user : self->privateUsersByServer) {
                   if (user)
                       repositories += user->repositories();
               }
               for (const QList<APIOrganizationConstPtr> &organizations : self->privateOrganizationsByServer) {
                   for (const APIOrganizationConstPtr &organization : organizations) {
                       if (organization)
                           repositories += organization->repositories();
                   }
               }
               return rx::Signal<QList<APIRepositoryPtr>>::just(repositories);
           })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("allRemoteRepositories"));
}

// ---- Inside a change

VLUsersByServer VLPersistentStateManager::usersByServerNow() const
{
    VL_ASSERT(isOnExclusiveScheduler());
    // The caller gets its own copy of the map: editing it does not alter the store, and it does
    // not follow later steps of the same change.
    return privateUsersByServer;
}

VLOrganizationsByServer VLPersistentStateManager::organizationsByServerNow() const
{
    VL_ASSERT(isOnExclusiveScheduler());
    return privateOrganizationsByServer;
}

VLLocalRepositories VLPersistentStateManager::localRepositoriesNow() const
{
    VL_ASSERT(isOnExclusiveScheduler());
    return privateLocalRepositories;
}

void VLPersistentStateManager::appendLocalRepositoryNow(const VLRepositoryPtr &repository)
{
    VL_ASSERT(isOnExclusiveScheduler());
    VL_ASSERT(repository != nullptr);
    // Observers learn nothing yet, so a change can append several repositories and publish the
    // list once at the end.
    privateLocalRepositories.append(repository);
}

void VLPersistentStateManager::publishLocalRepositoriesNow() const
{
    VL_ASSERT(isOnExclusiveScheduler());
    publishLocalRepositories();
}

void VLPersistentStateManager::setOrganizationsNow(const APIServer &server,
                                                   const QList<APIOrganizationConstPtr> &organizations)
{
    VL_ASSERT(isOnExclusiveScheduler());
    // Removing the entry keeps servers without organizations out of the map: {A: [x], B: [y]} with
    // an empty list for A becomes {B: [y]}. The entities are stored as given, without copying, so
    // the caller must not change them afterwards. The collection is published even when nothing
    // differs, and writing it is left to the calling change.
    if (organizations.isEmpty())
        privateOrganizationsByServer.remove(server);
    else
        privateOrganizationsByServer.insert(server, organizations);
    publishOrganizations();
}
