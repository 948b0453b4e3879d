#pragma once

#include "APIEntity.h"
#include "APIRepository.h"
#include "Accounts/VLClient.h"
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
enum VLPersistentStateManagerErrorCode {
    VLPersistentStateManagerErrorNotARepository = 1,  // a folder to track holds no git repository
    VLPersistentStateManagerErrorWriteFailed = 2,     // a saved-state file could not be written
    VLPersistentStateManagerErrorReadFailed = 3,      // a saved-state file could not be decoded (only logged)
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
        // The signed-in accounts' clients (the accounts registry's clientsByServer); none: nobody is
        // signed in.
        std::function<VLClientsByServer()> clientsByServer;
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
        VL_ASSERT_MSG(block != nullptr, QStringLiteral("Invalid parameter not satisfying: block != nil"));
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

    // ---- Refresh from the server
    //
    // Every request goes through the signed-in client of the server concerned; a server without one
    // is skipped. The refresh changes the collections in memory; they reach the disk with the next
    // write.

    // One whole refresh: the users, their organizations (with details) and memberships, then each
    // user's repositories, then the tracked repositories' hosted counterparts, fork parents and open
    // pull requests, then lastRefreshedDate. Completes at once when nobody is signed in at
    // subscription; fails with the first error a step does not absorb. Sends the local repositories
    // after the rematch.
    rx::Signal<VLLocalRepositories> refreshFromServer();
    // The fork parent of the repository's hosted counterpart, set on the main thread; nothing
    // changes when the counterpart is not a fork or its server has no client.
    rx::Signal<rx::Unit> updateParentRepository(const VLRepositoryPtr &repository);
    // The open pull requests of the counterpart and of its fork parent, set on the main thread.
    rx::Signal<rx::Unit> refreshPullRequestsForRepository(const VLRepositoryPtr &repository);

    // ---- Hosted-repository matching (each sends one value, possibly null, and never fails)

    // The hosted repository the default remote of the repository's folder points to.
    rx::Signal<APIRepositoryPtr> matchingRemoteForLocalRepository(const VLRepositoryPtr &repository);
    // The hosted repository a remote URL names: first among the stored users' and organizations'
    // repositories, then by asking the server of the URL's host (the public service without signing
    // in). A host of no signed-in server other than the public service sends no request.
    rx::Signal<APIRepositoryPtr> matchingRemoteForURLString(const QString &remoteURLString);
    // The repositories of every stored user, then of every stored organization.
    rx::Signal<QList<APIRepositoryPtr>> allRemoteRepositories() const;
    // The first tracked repository whose counterpart's web page is the URL; waits for the saved state.
    rx::Signal<VLRepositoryPtr> matchingLocalRepositoryForRemote(const APIRepositoryPtr &remote);
    rx::Signal<VLRepositoryPtr> matchingLocalRepositoryForVantrelURL(const QUrl &vantrelURL);

    // ---- Tracking local repositories (values arrive on a background thread)

    // Appends the repository (with its counterpart, when one is found) and writes; starts the refresh
    // of its fork parent.
    rx::Signal<rx::Unit> addLocalRepository(const VLRepositoryPtr &repository);
    // The entry that tracks the folder: the present entry of the folder, else a missing entry with
    // the folder's default remote moved to the folder, else a new entry. Fails with error 1 when the
    // folder holds no repository.
    rx::Signal<VLRepositoryPtr> trackPotentialRepositoryAtURL(const QUrl &directoryURL);
    // Makes the folder (with its parents) and an empty repository in it, and tracks it.
    rx::Signal<VLRepositoryPtr> createLocalRepositoryAtURL(const QUrl &directoryURL);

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
    struct UserAndClient {
        APIUserPtr user;
        VLClientPtr client;
    };
    VLClientsByServer currentClients() const;
    // The steps of the refresh.
    rx::Signal<UserAndClient> fetchUserInfo(const VLClientsByServer &clients) const;
    rx::Signal<rx::Unit> refreshOrgsFromServer(const VLClientsByServer &clients);
    rx::Signal<QList<APIOrganizationConstPtr>> updateOrganizations(const QList<APIOrganizationPtr> &organizations,
                                                                   const APIServer &server);
    rx::Signal<APIOrganizationPtr> fetchDetailedInfoForOrganization(const APIOrganizationConstPtr &organization) const;
    rx::Signal<rx::Unit> mergeOrganizationFromModel(const APIOrganizationPtr &detailed);
    rx::Signal<rx::Unit> refreshOrgMembershipFromServer(const VLClientsByServer &clients);
    rx::Signal<rx::Unit> refreshRepositoriesForUser(const APIUserPtr &user, const VLClientPtr &client);
    rx::Signal<VLLocalRepositories> updateVantrelRepositoriesForLocalRepositories(const VLLocalRepositories &repositories);
    rx::Signal<rx::Unit> refreshForkParentsFromServer();
    rx::Signal<rx::Unit> refreshPullRequestsFromServer();
    // Runs the update for each tracked repository, all at once, starting on the exclusive scheduler
    // (which guards the list).
    rx::Signal<rx::Unit> updateEachLocalRepository(const std::function<rx::Signal<rx::Unit>(const VLRepositoryPtr &)> &update);
    // Runs the block on the main thread, where views observe the repositories' properties.
    static rx::Signal<rx::Unit> onMainThread(std::function<void()> block);

    QUrl fileURL(const QString &name, const QString &testName) const;

    // The parts of the read-in, migration and write; each runs on the exclusive scheduler.
    // Removes what writes of an earlier run that was killed midway left beside the files.
    void removeAbandonedWrites() const;
    bool migrateNow() const;
    VLPersistentStatePtr readNow() const;
    void install(const VLPersistentStatePtr &snapshot);
    // The null error on success.
    Error writeNow() const;
    // Writes at once, inside a change, and gives the outcome as the change's signal. The change and
    // its write are then one step: a caller that stops listening once the change is published (the
    // returned signal is then never subscribed) cannot leave the change in memory only.
    rx::Signal<rx::Unit> writeCurrentStateNow() const;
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
