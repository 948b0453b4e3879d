#pragma once

#include "APIRepository.h"
#include "Accounts/VLClient.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "UserDefaults.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

extern const QString VLBackgroundFetchManagerErrorDomain;  // "VLBackgroundFetchManagerErrorDomain"
enum VLBackgroundFetchManagerErrorCode {
    VLBackgroundFetchManagerErrorNotAVantrelRepository = 1,  // the repository has no hosted counterpart
};
// The preferences key that turns background fetching off (a boolean; absent: on).
extern const QString VLShouldDisableBackgroundFetching;  // "VLShouldDisableBackgroundFetching"

// Fetches one open repository's default remote (and a fork's parent) in the background, over and
// over, at the interval the hosting service suggests for it: at least 300 s, 3600 s until the
// service suggests one, and a suggestion stays in force until the service suggests another. Every
// wait adds a skew of 0 to 30 s drawn once per process, so that many programs do not ask at once.
//
// The fetch also fast-forwards local branches, so it runs as an exclusive operation of the
// repository. A failed fetch is logged and the loop goes on; an interval request that gets no
// answer is logged and the loop waits the current default interval and tries again. A 304 answer
// is an answer like any other. LOG_AUTO_FETCHING (any value) logs each step.
//
// The interval request waits until the server's account has signed in (at start the automatic
// sign-in may still run), so that a private repository is asked with the account, not refused to
// nobody; a server without an account, or whose account could not sign in, is asked without one.
// After maximumSignInWait seconds without either, it asks without one.
class VLBackgroundFetchManager : public std::enable_shared_from_this<VLBackgroundFetchManager> {
    struct Private {};

public:
    static constexpr double defaultFetchInterval = 3600;
    static constexpr double minimumFetchInterval = 300;
    static constexpr double maximumSignInWait = 120;

    struct Environment {
        // Where VLShouldDisableBackgroundFetching is read.
        std::shared_ptr<UserDefaults> userDefaults;
        // The client to ask a server with, once that server's sign-in has settled (the registry's
        // settledClientForServer): an account's client, or null to ask without signing in.
        std::function<rx::Signal<VLClientPtr>(const APIServer &)> clientForServer;
        // Where the waits run (a background-priority scheduler; the virtual clock in tests).
        rx::SchedulerPtr scheduler;
    };
    static Environment standardEnvironment();

    // The manager of the repository; none when background fetching is turned off in the
    // preferences.
    static std::shared_ptr<VLBackgroundFetchManager> create(const VLRepositoryPtr &repository,
                                                            Environment environment = standardEnvironment());
    VLBackgroundFetchManager(Private, VLRepositoryPtr repository, Environment environment);

    VLRepositoryPtr repository() const { return fetchedRepository; }
    // The entity tag of the last answer to the interval request; empty at first.
    QString refsEtag() const;
    void setRefsEtag(const QString &etag);

    // Runs the loop from the moment of subscription (a fetch first) until disposed. Sends nothing
    // and never completes; fails at once with error 1 when the repository has no hosted counterpart.
    rx::Signal<rx::Unit> startAutomaticFetching();
    // The loop from one pass with the given default interval on.
    rx::Signal<rx::Unit> performAutomaticFetchWithDefaultInterval(double defaultFetchInterval,
                                                                  const APIRepositoryPtr &remoteRepository);
    // The interval, in seconds, that the service suggests for the hosted repository (one value:
    // none when it suggests none). Fails when no answer comes.
    rx::Signal<std::optional<double>>
    suggestedFetchIntervalForRemoteRepository(const APIRepositoryPtr &remoteRepository);
    // Completes after the interval plus the skew, on the environment's scheduler.
    rx::Signal<rx::Unit> waitForInterval(double interval) const;

    // The skew of every wait of this process, drawn once: 0 up to 30 s in steps of a millisecond.
    static double skewInterval();
    static bool shouldLogFetching();

private:
    // The fetch, its failure logged and absorbed.
    rx::Signal<rx::Unit> fetch() const;
    // One pass with the default interval: fetch, ask, wait; sends the interval chosen, after the wait.
    rx::Signal<double> performOnePass(double defaultFetchInterval, const APIRepositoryPtr &remoteRepository);

    const VLRepositoryPtr fetchedRepository;
    const Environment environment;
    mutable std::mutex mutex;
    QString etag;
};

using VLBackgroundFetchManagerPtr = std::shared_ptr<VLBackgroundFetchManager>;
