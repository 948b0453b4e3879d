#pragma once

#include "APIEntity.h"
#include "APIRepository.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "SavedState/VLPersistentState.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

extern const QString VLPersistentStateManagerErrorDomain;  // "VLPersistentStateManagerErrorDomain"
// Code 1 of the domain is the repository tracker's "not a repository" (VLRepositoryTrackerErrorDomain
// has the same value: tracking folders was the store's work once).
enum VLPersistentStateManagerErrorCode {
    VLPersistentStateManagerErrorWriteFailed = 2,  // a saved-state file could not be written
    VLPersistentStateManagerErrorReadFailed = 3,   // a saved-state file could not be decoded (only logged)
};
// The user-information key under which a failed write carries the VLPersistentStatePtr it tried to
// save.
extern const QString VLPersistentStateManagerArchivedStateKey;  // "VLPersistentStateManagerArchivedStateKey"

// The one store of what the application knows about its accounts and repositories across runs: the
// signed-in user of each server, the organizations of each server, the organization memberships of
// the signed-in users, the users signed out during this run and the ordered list of tracked local
// repositories, with the saved-state files that keep them.
//
// Every read-in, change and write runs on one low-priority serial scheduler, exclusiveScheduler(),
// so no write ever sees a half-made change. Changes go through modifyState(), which waits until the
// saved state has been read in, so nothing a caller does early is overwritten by the read-in. The
// collections are published by replay subjects that send an immutable copy after each change, on
// the exclusive scheduler; views move to the main thread themselves.
//
// The entities inside the published collections are never changed after they are handed out: the
// store copies what it is given and replaces an entity by a changed copy, so they may be read on any
// thread.
//
// The saved state lives in "usersByServer.plist", "organizationsByServer.plist",
// "localRepositories.plist" and "orgMemberships.plist" ("test…" names while unit tests run) in the
// application-support folder, each written whole and atomically. Older files ("user.vantrel",
// "organizations.vantrel", "local.vantrel") are read while a current file does not exist;
// "local.vantrel" collects the repositories that older versions marked as tracked before every read.
//
// The store keeps values and files only: it runs no git and knows no accounts. Finding a folder's
// repository, matching it with its hosted counterpart and refreshing from the server are the
// repository tracker's (Tracking/VLRepositoryTracker.h), which changes the collections through
// modifyState() and the "inside a change" operations below.
class VLPersistentStateManager : public std::enable_shared_from_this<VLPersistentStateManager> {
    struct Private {};

public:
    // What the store uses of the outside world; the program uses standardEnvironment(), tests their
    // own folders and preferences.
    struct Environment {
        // The folder of the saved-state files, asked anew for every file.
        std::function<QUrl()> applicationSupportURL;
        // Where lastRefreshedDate is kept.
        std::shared_ptr<UserDefaults> userDefaults;
        // Whether the files take their test names.
        bool runningUnitTests = false;
    };
    static Environment standardEnvironment();

    // The one store of the process, made on first use.
    static std::shared_ptr<VLPersistentStateManager> sharedStateManager();
    static std::shared_ptr<VLPersistentStateManager> create(Environment environment = standardEnvironment());

    VLPersistentStateManager(Private, Environment environment);
    ~VLPersistentStateManager();
    VLPersistentStateManager(const VLPersistentStateManager &) = delete;
    VLPersistentStateManager &operator=(const VLPersistentStateManager &) = delete;

    // ---- Published state

    // Replay the latest collection at once (an empty one before the read-in).
    rx::Signal<VLUsersByServer> usersByServerSignal() const { return usersSubject.signal(); }
    // Whether anything follows usersByServerSignal now (tests that its observers end with them).
    bool hasUsersObservers() const { return usersSubject.hasSubscribers(); }
    rx::Signal<VLUsersByServer> lastValidUsersByServerSignal() const { return lastValidUsersSubject.signal(); }
    rx::Signal<VLOrganizationsByServer> organizationsByServerSignal() const { return organizationsSubject.signal(); }
    // Replays the latest list; sends nothing until the saved state has been installed.
    rx::Signal<VLLocalRepositories> localRepositoriesSignal() const { return localRepositoriesSubject.signal(); }
    // For each users collection: the public service's user when there is one, else the first user,
    // else null.
    rx::Signal<APIUserConstPtr> primaryUserSignal() const;

    // When the last complete refresh from the server ended; kept in the preferences under
    // "lastRefreshedDate" (an invalid date removes it). Any thread.
    QDateTime lastRefreshedDate() const;
    void setLastRefreshedDate(const QDateTime &date);

    // The serial scheduler of every read-in, change and write.
    rx::SchedulerPtr exclusiveScheduler() const { return scheduler; }
    bool isOnExclusiveScheduler() const { return rx::Scheduler::current() == scheduler; }

    // The memberships of the signed-in users: read from any thread, followed through the signal
    // (current value first), replaced whole on the exclusive scheduler only.
    VLOrgMembershipsByKey orgMembershipsByKey() const { return memberships.get(); }
    rx::Signal<VLOrgMembershipsByKey> orgMembershipsByKeyValues() const { return memberships.values(); }
    void setOrgMembershipsByKey(const VLOrgMembershipsByKey &value);

    // ---- Changes

    // Runs one change: once the saved state is installed, calls the block on the exclusive scheduler
    // and forwards the signal it returns. The block's own statements never interleave with another
    // change; work that the returned signal does later is not covered.
    template <class T>
    rx::Signal<T> modifyState(std::function<rx::Signal<T>()> block) const
    {
        VL_ASSERT(block != nullptr);
        const rx::SchedulerPtr exclusive = scheduler;
        return localRepositoriesSignal().take(1).then(
            [block, exclusive] { return rx::Signal<T>::defer(block).subscribeOn(exclusive); });
    }

    // Migrates, reads and installs the saved state; writes it at once when older files were used
    // (and then ends with the write's result). Sends no values.
    rx::Signal<rx::Unit> readInSavedState();
    // Writes the saved-state files on the exclusive scheduler; fails with error 2. Before the saved
    // state has been read in it writes nothing (the files hold more than memory does) and completes.
    // A change that saves itself ends with writeCurrentStateNow() instead.
    rx::Signal<rx::Unit> writeCurrentState();

    // Appends the repository to the tracked ones, publishes the list and writes, in one change.
    // Only the list changes: finding the repository's hosted counterpart and fork parent first is
    // the repository tracker's trackLocalRepository().
    rx::Signal<rx::Unit> addLocalRepository(const VLRepositoryPtr &repository);
    // Stops tracking the repositories (those equal to one of them), then writes; completes on the
    // main thread.
    rx::Signal<rx::Unit> removeLocalRepository(const VLRepositoryPtr &repository);
    rx::Signal<rx::Unit> removeLocalRepositories(const VLLocalRepositories &repositories);

    // Stores a signed-in user under its server: merged into the stored user when that is the same
    // account, else replacing it. Sends the stored user. The files are written with the next write.
    rx::Signal<APIUserConstPtr> addUser(const APIUserConstPtr &user);
    // Forgets a server's user (remembered among the last valid users) and organizations, then writes.
    rx::Signal<rx::Unit> removeRepositoriesForServer(const APIServer &server);
    // Appends a newly published hosted repository to the stored user's or organization's list
    // (the stored entity that is the same object as the given one), publishes the changed
    // collection and writes.
    rx::Signal<rx::Unit> addRemoteRepository(const APIRepositoryPtr &repository,
                                             const std::shared_ptr<const APIEntity> &entity);

    // "objectID:server web URL" of an organization.
    static QString keyWithOrganization(const APIOrganization &organization);
    // The stored membership of the organization, or null.
    VLOrgMembershipConstPtr orgMembershipWithOrganization(const APIOrganization &organization) const;

    // The repositories of every stored user, then of every stored organization; one value, on the
    // exclusive scheduler.
    rx::Signal<QList<APIRepositoryPtr>> allRemoteRepositories() const;

    // ---- Inside a change
    //
    // For the services that change the collections themselves (the repository tracker): each runs
    // only on the exclusive scheduler, inside a modifyState() block or a signal subscribed on the
    // scheduler, and asserts so. A change that publishes nothing is seen by no one.

    // The collections as they are at this moment of the change.
    VLUsersByServer usersByServerNow() const;
    VLOrganizationsByServer organizationsByServerNow() const;
    VLLocalRepositories localRepositoriesNow() const;
    // Appends a tracked repository without publishing; publishLocalRepositoriesNow() announces it.
    void appendLocalRepositoryNow(const VLRepositoryPtr &repository);
    // Sends the list again: after an append, or after an entry changed in place.
    void publishLocalRepositoriesNow() const;
    // Replaces the server's organizations (an empty list removes the server's entry) and publishes
    // the collection.
    void setOrganizationsNow(const APIServer &server, const QList<APIOrganizationConstPtr> &organizations);
    // Writes the files at once and gives the outcome as the change's signal (error 2 on failure).
    // A change that ends with it and the write are one step: a caller that stops listening once the
    // change is published cannot leave the change in memory only.
    rx::Signal<rx::Unit> writeCurrentStateNow() const;

    // ---- The saved-state files

    QUrl usersByServerURL() const;
    QUrl organizationsByServerURL() const;
    QUrl localRepositoriesURL() const;
    QUrl orgMembershipsByKeyURL() const;
    QUrl oldUserURL() const;
    QUrl oldOrgsURL() const;
    QUrl oldLocalRepositoriesURL() const;

    // The property list a saved-state file holds. A missing file gives the no-such-file error
    // (VLPropertyListFile::isNoSuchFileError); a damaged one is logged, copied aside and gives
    // error 3.
    static std::optional<QVariant> safelyUnarchiveObjectWithURL(const QUrl &fileURL, Error *error = nullptr);
    // Collects into "local.vantrel" the entries that older versions marked as tracked, on the
    // exclusive scheduler; the file is written only when that changes what it holds. Sends whether
    // the file holds the entries now.
    rx::Signal<bool> migrateAllTrackedRepositoriesToLocalRepositories();
    // Reads the saved-state files on the exclusive scheduler and sends the snapshot; never fails.
    rx::Signal<VLPersistentStatePtr> readInSavedStateFromArchive();

private:
    QUrl fileURL(const QString &name, const QString &testName) const;

    // The parts of the read-in, migration and write; each runs on the exclusive scheduler.
    // Removes what writes of an earlier run that was killed midway left beside the files.
    void removeAbandonedWrites() const;
    bool migrateNow() const;
    VLPersistentStatePtr readNow() const;
    void install(const VLPersistentStatePtr &snapshot);
    // The null error on success.
    Error writeNow() const;
    VLPersistentStatePtr currentSnapshot() const;

    // Publishing, on the exclusive scheduler right after a change.
    void publishUsers() const { usersSubject.sendNext(privateUsersByServer); }
    void publishLastValidUsers() const { lastValidUsersSubject.sendNext(lastValidUsersByServer); }
    void publishOrganizations() const { organizationsSubject.sendNext(privateOrganizationsByServer); }
    void publishLocalRepositories() const { localRepositoriesSubject.sendNext(privateLocalRepositories); }

    const Environment environment;
    const rx::SchedulerPtr scheduler;

    // Changed on the exclusive scheduler only.
    VLUsersByServer privateUsersByServer;
    VLOrganizationsByServer privateOrganizationsByServer;
    VLLocalRepositories privateLocalRepositories;
    VLUsersByServer lastValidUsersByServer;
    bool installed = false;

    rx::ReplaySubject<VLUsersByServer> usersSubject;
    rx::ReplaySubject<VLUsersByServer> lastValidUsersSubject;
    rx::ReplaySubject<VLOrganizationsByServer> organizationsSubject;
    rx::ReplaySubject<VLLocalRepositories> localRepositoriesSubject;
    rx::Property<VLOrgMembershipsByKey> memberships;
};

using VLPersistentStateManagerPtr = std::shared_ptr<VLPersistentStateManager>;
