/*
 * Runs an endless cycle of fetch, interval request and wait for one repository, built from
 * deferred signals so that the work starts at subscription. The start method finds the hosted
 * counterpart and hands it to the loop, and each pass sends the interval it chose, which becomes
 * the next pass's default. Failures of the fetch and of the request are absorbed within the pass,
 * because an error would end the repetition. The entity tag also carries over from pass to pass;
 * it belongs to the manager and is guarded by a mutex.
 */
#include "VLBackgroundFetchManager.h"

#include "Accounts/VLUsersController.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"

#include <QRandomGenerator>

#include <algorithm>

const QString VLBackgroundFetchManagerErrorDomain = QStringLiteral("VLBackgroundFetchManagerErrorDomain");
const QString VLShouldDisableBackgroundFetching = QStringLiteral("VLShouldDisableBackgroundFetching");

namespace {

// Only the output is conditional: callers have already built the message text by the time the
// setting is checked.
void logFetching(const QString &message)
{
    if (VLBackgroundFetchManager::shouldLogFetching())
        VL_LOG(message);
}

}  // namespace

VLBackgroundFetchManager::Environment VLBackgroundFetchManager::standardEnvironment()
{
    Environment environment;
    environment.userDefaults = UserDefaults::standardUserDefaults();
    environment.clientForServer = [](const APIServer &server) {
        return VLUsersController::sharedUsersController()->settledClientForServer(server);
    };
    // The waits between passes and the limit on waiting for the sign-in both run on this
    // scheduler.
    environment.scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Background, QStringLiteral("VLBackgroundFetchManager.wait"));
    return environment;
}

std::shared_ptr<VLBackgroundFetchManager> VLBackgroundFetchManager::create(const VLRepositoryPtr &repository,
                                                                           Environment environment)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(environment.userDefaults != nullptr && environment.scheduler != nullptr);
    // The preference is read only here, so changing it later does not stop a manager that already
    // exists. Callers must be ready for a null result.
    if (environment.userDefaults->boolForKey(VLShouldDisableBackgroundFetching))
        return nullptr;
    return std::make_shared<VLBackgroundFetchManager>(Private(), repository, std::move(environment));
}

// The constructor is public so that make_shared can reach it, but the private tag type keeps other
// code on create(). That matters because shared_from_this() works only on an object owned by a
// shared_ptr.
VLBackgroundFetchManager::VLBackgroundFetchManager(Private, VLRepositoryPtr repository, Environment environment)
    : fetchedRepository(std::move(repository)), environment(std::move(environment))
{}

QString VLBackgroundFetchManager::refsEtag() const
{
    std::lock_guard lock(mutex);
    return etag;
}

void VLBackgroundFetchManager::setRefsEtag(const QString &value)
{
    std::lock_guard lock(mutex);
    etag = value;
}

double VLBackgroundFetchManager::skewInterval()
{
    // The draw is from 0 to 29999, so 12345 gives 12.345 s and the largest skew is 29.999 s. The
    // static makes all managers in the process share one value.
    static const double skew = [] {
        const double drawn = QRandomGenerator::global()->bounded(30000) / 1000.0;
        logFetching(QStringLiteral("Background fetching skew = %1").arg(drawn));
        return drawn;
    }();
    return skew;
}

bool VLBackgroundFetchManager::shouldLogFetching()
{
    return qEnvironmentVariableIsSet("LOG_AUTO_FETCHING");
}

// ---- The loop

rx::Signal<rx::Unit> VLBackgroundFetchManager::startAutomaticFetching()
{
    // Capturing this pointer keeps the manager alive for as long as the signal is held.
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([self] {
        // The counterpart is looked up at each subscription and then stays fixed for that whole
        // loop; a new subscription looks again.
        const APIRepositoryPtr remote = self->fetchedRepository->vantrelRepository();
        if (!remote) {
            return rx::Signal<rx::Unit>::error(qrv_errorWithDomain(
                VLBackgroundFetchManagerErrorDomain, VLBackgroundFetchManagerErrorNotAVantrelRepository,
                {{ErrorLocalizedDescriptionKey, vl::localized("Unable to fetch repository")},
                 {ErrorLocalizedRecoverySuggestionKey,
                  vl::localized("%1 is not a Vantrel repository, and cannot be fetched automatically.")
                      .arg(self->fetchedRepository->displayName())}}));
        }
        return self->performAutomaticFetchWithDefaultInterval(defaultFetchInterval, remote);
    });
}

rx::Signal<rx::Unit>
VLBackgroundFetchManager::performAutomaticFetchWithDefaultInterval(double defaultInterval,
                                                                   const APIRepositoryPtr &remoteRepository)
{
    VL_ASSERT(defaultInterval > 0);
    VL_ASSERT(remoteRepository != nullptr);
    auto self = shared_from_this();
    // The passes follow one another from a loop (not by nesting each in the one before), so a loop
    // that runs for days holds one pass at a time.
    return rx::Signal<rx::Unit>::defer([self, defaultInterval, remoteRepository] {
        // Created inside the outer defer, so each subscription has its own running default. It is
        // atomic because one pass may store it on a different thread from the one on which the
        // next pass reads it.
        auto current = std::make_shared<std::atomic<double>>(defaultInterval);
        // The repeat subscribes to this inner defer again, which is why the default is loaded
        // inside it: read outside, it would stay at the first value. If a pass starting at 3600 is
        // told 600, the next one has 600 as its default and waits that long even if its own
        // request fails.
        return rx::Signal<double>::defer([self, current, remoteRepository] {
                   return self->performOnePass(current->load(), remoteRepository);
               })
            .doNext([current](double chosen) { current->store(chosen); })
            .repeat()
            .ignoreValues()
            .map([](double) { return rx::Unit{}; });
    });
}

rx::Signal<double> VLBackgroundFetchManager::performOnePass(double defaultInterval,
                                                            const APIRepositoryPtr &remoteRepository)
{
    auto self = shared_from_this();
    // The request starts when the fetch completes, and fetch() completes even after a failure, so
    // a failed fetch still leads to a request and a wait.
    return fetch().then([self, remoteRepository, defaultInterval] {
        return self->suggestedFetchIntervalForRemoteRepository(remoteRepository)
            .catchError([self](const Error &error) {
                // A network hiccup is no reason to stop fetching for the whole session.
                VL_LOG(QStringLiteral("Background fetch interval request for %1 failed: %2")
                           .arg(self->fetchedRepository->displayName(), qrv_description(error)));
                return rx::Signal<std::optional<double>>::just(std::nullopt);
            })
            .take(1)
            .flattenMap([self, defaultInterval](const std::optional<double> &suggested) {
                // The minimum applies to suggestions only: 60 becomes 300, 900 stays 900, and
                // without a suggestion the default is used as it is.
                const double chosen = suggested ? std::max(*suggested, minimumFetchInterval) : defaultInterval;
                // The chosen interval is sent after the wait, not before, so the loop stores it
                // just before the next pass begins.
                return self->waitForInterval(chosen).then([chosen] { return rx::Signal<double>::just(chosen); });
            });
    });
}

rx::Signal<rx::Unit> VLBackgroundFetchManager::fetch() const
{
    // The signal captures the repository alone, so it does not need the manager to stay alive.
    const VLRepositoryPtr repository = fetchedRepository;
    return rx::Signal<rx::Unit>::defer([repository] {
        logFetching(QStringLiteral("Beginning background fetch of %1").arg(repository->description()));
        // The fetch fast-forwards other local branches: it changes references and so must not run
        // beside anything else of the repository.
        return repository
            ->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
                return connection->fetchFromDefaultRemoteAndUpstream();
            })
            .ignoreValues()
            .map([](double) { return rx::Unit{}; })
            .doCompleted([repository] {
                logFetching(QStringLiteral("Finished background fetch for %1").arg(repository->description()));
            })
            .catchError([repository](const Error &error) {
                VL_LOG(QStringLiteral("Automatic background fetch of %1 failed: %2")
                           .arg(repository->description(), qrv_description(error)));
                // An empty signal completes without a value, which turns the failure into an
                // ordinary end of the fetch.
                return rx::Signal<rx::Unit>::empty();
            });
    });
}

// Works in three steps at subscription: settle on a client, send the request with the stored tag,
// then keep the answer's tag and pass on its interval. Errors are left to the caller, and
// performOnePass() is where the loop catches them.
rx::Signal<std::optional<double>>
VLBackgroundFetchManager::suggestedFetchIntervalForRemoteRepository(const APIRepositoryPtr &remoteRepository)
{
    VL_ASSERT(remoteRepository != nullptr);
    auto self = shared_from_this();
    return rx::Signal<std::optional<double>>::defer([self, remoteRepository] {
        const APIServer server = remoteRepository->server();
        // A private repository answers only its account: the request waits for the sign-in.
        const rx::Signal<VLClientPtr> settled = self->environment.clientForServer
            ? self->environment.clientForServer(server)
                  .merge(rx::timer(maximumSignInWait, self->environment.scheduler).map([](const rx::Unit &) {
                      // The timer offers a null client, and the first value from either side wins:
                      // a sign-in settled after 5 s beats the 120 s timer, and one that takes
                      // longer is no longer waited for.
                      return VLClientPtr();
                  }))
                  .take(1)
            : rx::Signal<VLClientPtr>::just(VLClientPtr());
        return settled
            .flattenMap([self, remoteRepository, server](const VLClientPtr &signedIn) {
                // A null client, whether from the registry or the timer, is replaced by a new one
                // made from the server alone.
                const VLClientPtr client = signedIn ? signedIn : std::make_shared<VLClient>(server);
                // Both parts are filled in by one arg() call, so a percent sign and digit inside
                // the encoded owner cannot be mistaken for the second placeholder.
                const QString path = QStringLiteral("repos/%1/%2/git")
                                         .arg(APIClient::pathSegment(remoteRepository->ownerLogin()),
                                              APIClient::pathSegment(remoteRepository->name()));
                // HEAD asks for the headers alone, which is where the tag and the interval are.
                // The tag is read now, after the sign-in wait, so the latest one is sent.
                const APIRequest request = client->requestWithMethod("HEAD", path, {}, self->refsEtag());
                return client->sendRequest(request).take(1);
            })
            .map([self](const APIResponse &response) {
                const QString answerEtag = response.etag();
                // A 304 says the refs are as the tag says: the tag stays when the answer repeats none.
                const bool success = response.statusCode() >= 200 && response.statusCode() < 300;
                // A tag in the answer is stored whatever the status. Without one, a 200 clears the
                // stored tag, while a 304 or a 500 leaves it alone.
                if (!answerEtag.isEmpty() || success)
                    self->setRefsEtag(answerEtag);
                const std::optional<double> interval = response.pollInterval();
                logFetching(QStringLiteral("Server recommended a background fetching interval of %1 for %2")
                                .arg(interval ? QString::number(*interval) : QStringLiteral("(null)"),
                                     self->fetchedRepository->displayName()));
                return interval;
            });
    });
}

rx::Signal<rx::Unit> VLBackgroundFetchManager::waitForInterval(double interval) const
{
    VL_ASSERT(interval > 0);
    // The skew is added after the minimum was applied, so it can only lengthen the wait: 300 with
    // a skew of 12.345 is 312.345 s.
    const double wait = interval + skewInterval();
    logFetching(QStringLiteral("Next fetch for %1 will occur after %2 seconds (plus leeway)")
                    .arg(fetchedRepository->displayName())
                    .arg(wait));
    // The timer's tick is dropped so that only completion is left, and that is what
    // performOnePass() continues from.
    return rx::timer(wait, environment.scheduler).ignoreValues();
}
