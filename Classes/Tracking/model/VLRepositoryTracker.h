#pragma once

#include "APIRepository.h"
#include "Accounts/VLClient.h"
#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "SavedState/VLPersistentStateManager.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The error of a folder that holds no repository. Its domain keeps the value it had when the state
// store tracked folders, so code 1 of "VLPersistentStateManagerErrorDomain" still means it.
extern const QString VLRepositoryTrackerErrorDomain;  // "VLPersistentStateManagerErrorDomain"
enum VLRepositoryTrackerErrorCode {
    VLRepositoryTrackerErrorNotARepository = 1,  // a folder to track holds no git repository
};

// What a folder holds, as far as tracking it goes: the answer of VLRepositoryTracker::probeFolderAtURL.
struct VLFolderProbe {
    enum class State {
        // The folder itself is a repository's work tree (a folder inside one is not).
        Repository,
        // Anything else: no git folder, a folder git cannot read, or no folder at all.
        NoRepository,
    };
    State state = State::NoRepository;
    QUrl directoryURL;
    // For a repository: a repository object of the folder, not yet tracked, and the URL of its
    // default remote (empty without one).
    VLRepositoryPtr repository;
    QString defaultRemoteURLString;

    bool holdsRepository() const { return state == State::Repository; }
};

// Keeps the state store's tracked repositories in step with the folders on disk and the hosting
// service. It is what runs git and asks the servers on behalf of the store, which holds values and
// files only: it looks into a folder to find its repository and default remote, tracks it (its
// present entry, a missing entry of the same remote moved to it, or a new entry), makes new
// repositories, matches local repositories and remote URLs with hosted repositories, and refreshes
// the users, organizations, memberships, fork parents and pull requests from the signed-in
// accounts.
//
// Every change of the store goes through its modifyState() on the store's exclusive scheduler, where
// the probing and matching run too; values arrive on a background thread. Repository properties
// that views watch (fork parent, pull requests) are set on the main thread. Requests go through the
// signed-in client of the server concerned (its environment's clientsByServer); a server without
// one is skipped, except the public service, which answers repository lookups without signing in.
class VLRepositoryTracker : public std::enable_shared_from_this<VLRepositoryTracker> {
    struct Private {};

public:
    // What the tracker uses of the outside world besides the store.
    struct Environment {
        // The signed-in accounts' clients (the accounts registry's clientsByServer); none: nobody is
        // signed in.
        std::function<VLClientsByServer()> clientsByServer;
    };
    // The shared accounts registry's clients.
    static Environment standardEnvironment();

    // The tracker of the process's one state store, made on first use.
    static std::shared_ptr<VLRepositoryTracker> sharedTracker();
    static std::shared_ptr<VLRepositoryTracker> create(const VLPersistentStateManagerPtr &stateManager,
                                                       Environment environment = standardEnvironment());
    VLRepositoryTracker(Private, VLPersistentStateManagerPtr stateManager, Environment environment);
    VLRepositoryTracker(const VLRepositoryTracker &) = delete;
    VLRepositoryTracker &operator=(const VLRepositoryTracker &) = delete;

    const VLPersistentStateManagerPtr &stateManager() const { return store; }

    // ---- Tracking local folders (values arrive on a background thread)

    // Looks into the folder once: whether it is a repository's work tree and, if so, its default
    // remote. Sends one value and never fails; a folder git cannot read counts as no repository.
    rx::Signal<VLFolderProbe> probeFolderAtURL(const QUrl &directoryURL) const;
    // The entry that tracks the probed repository: the present entry of the folder, else a missing
    // entry whose recorded remote is the folder's default remote (moved to the folder, in place),
    // else a new entry (with its hosted counterpart, when one is found; its fork parent is refreshed
    // afterwards). Decided and applied in one change and written, so a folder tracked twice gets one
    // entry. The probe must have found a repository.
    rx::Signal<VLRepositoryPtr> trackProbedRepository(const VLFolderProbe &probe);
    // Probes the folder once the saved state is read in, then tracks its repository; fails with
    // notARepositoryError() when the probe finds none.
    rx::Signal<VLRepositoryPtr> trackPotentialRepositoryAtURL(const QUrl &directoryURL);
    // Makes the folder (with its parents) and an empty repository in it, and tracks it.
    rx::Signal<VLRepositoryPtr> createLocalRepositoryAtURL(const QUrl &directoryURL);
    // Finds the repository's hosted counterpart when it has none, starts the refresh of its fork
    // parent, then adds it to the store and writes.
    rx::Signal<rx::Unit> trackLocalRepository(const VLRepositoryPtr &repository);
    // Error 1: "Not a repository", the suggestion "The selected folder cannot be opened because it
    // is not a git repository." and the folder's URL.
    static Error notARepositoryError(const QUrl &directoryURL);

    // ---- Hosted-repository matching (each sends one value, possibly null, and never fails)

    // The hosted repository the default remote of the repository's folder points to.
    rx::Signal<APIRepositoryPtr> matchingRemoteForLocalRepository(const VLRepositoryPtr &repository);
    // The hosted repository a remote URL names: first among the stored users' and organizations'
    // repositories, then by asking the server of the URL's host (the public service without signing
    // in). A host of no signed-in server other than the public service sends no request.
    rx::Signal<APIRepositoryPtr> matchingRemoteForURLString(const QString &remoteURLString);
    // The first tracked repository whose counterpart's web page is the URL; waits for the saved state.
    rx::Signal<VLRepositoryPtr> matchingLocalRepositoryForRemote(const APIRepositoryPtr &remote);
    rx::Signal<VLRepositoryPtr> matchingLocalRepositoryForVantrelURL(const QUrl &vantrelURL);

    // ---- Refresh from the server
    //
    // The refresh changes the store's collections in memory; they reach the disk with its next write.

    // One whole refresh: the users, their organizations (with details) and memberships, then each
    // user's repositories, then the tracked repositories' hosted counterparts, fork parents and open
    // pull requests, then the store's lastRefreshedDate. Completes at once when nobody is signed in
    // at subscription; fails with the first error a step does not absorb. Sends the local
    // repositories after the rematch.
    rx::Signal<VLLocalRepositories> refreshFromServer();
    // The fork parent of the repository's hosted counterpart, set on the main thread; nothing
    // changes when the counterpart is not a fork or its server has no client.
    rx::Signal<rx::Unit> updateParentRepository(const VLRepositoryPtr &repository);
    // The open pull requests of the counterpart and of its fork parent, set on the main thread.
    rx::Signal<rx::Unit> refreshPullRequestsForRepository(const VLRepositoryPtr &repository);

private:
    struct UserAndClient {
        APIUserPtr user;
        VLClientPtr client;
    };
    VLClientsByServer currentClients() const;
    // Starts the refresh of the repository's fork parent and leaves it running; a failure is logged.
    void startUpdatingParentRepository(const VLRepositoryPtr &repository);
    // The steps of the refresh.
    rx::Signal<UserAndClient> fetchUserInfo(const VLClientsByServer &clients) const;
    rx::Signal<rx::Unit> refreshOrgsFromServer(const VLClientsByServer &clients);
    rx::Signal<QList<APIOrganizationConstPtr>> updateOrganizations(const QList<APIOrganizationPtr> &organizations,
                                                                   const APIServer &server);
    rx::Signal<APIOrganizationPtr> fetchDetailedInfoForOrganization(const APIOrganizationConstPtr &organization) const;
    rx::Signal<rx::Unit> mergeOrganizationFromModel(const APIOrganizationPtr &detailed);
    rx::Signal<rx::Unit> refreshOrgMembershipFromServer(const VLClientsByServer &clients);
    rx::Signal<rx::Unit> refreshRepositoriesForUser(const APIUserPtr &user, const VLClientPtr &client);
    rx::Signal<VLLocalRepositories>
    updateVantrelRepositoriesForLocalRepositories(const VLLocalRepositories &repositories);
    rx::Signal<rx::Unit> refreshForkParentsFromServer();
    rx::Signal<rx::Unit> refreshPullRequestsFromServer();
    // Runs the update for each tracked repository, all at once, starting on the store's exclusive
    // scheduler (which guards the list).
    rx::Signal<rx::Unit>
    updateEachLocalRepository(const std::function<rx::Signal<rx::Unit>(const VLRepositoryPtr &)> &update);
    // Runs the block on the main thread, where views observe the repositories' properties.
    static rx::Signal<rx::Unit> onMainThread(std::function<void()> block);

    const VLPersistentStateManagerPtr store;
    const Environment environment;
};

using VLRepositoryTrackerPtr = std::shared_ptr<VLRepositoryTracker>;
