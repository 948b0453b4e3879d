// The repository tracker's refresh of the state store against the local test server: a user whose
// repository list holds 2,000 entries in 20 pages (1,000 of them owned by the 50 organizations the
// user belongs to, 20 each), with the organizations' details, teams and memberships. Each iteration
// refreshes an already-known world, as every refresh after the first does.
//
// Besides the wall time it reports the requests one refresh sends, the most the server was handling
// at one moment (bounded by the session's per-server limit), and the processor time the main thread
// spent while the refresh ran (its event loop turns meanwhile and does nothing else).
#include "Accounts/VLClient.h"
#include "Dispatch/DispatchQueue.h"
#include "FakeHostingServer.h"
#include "SavedState/VLPersistentStateManager.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

constexpr int organizationCount = 50;
constexpr int repositoriesPerOrganization = 20;
constexpr int ownRepositoryCount = 1000;
constexpr int pageSize = 100;
const QString token = QStringLiteral("token-of-octocat");

double mainThreadCPUMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void populate(FakeHostingServer &server)
{
    server.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = token});
    for (int o = 0; o < organizationCount; ++o) {
        const QString login = QStringLiteral("organization-%1").arg(o);
        server.addOrganization(
            {login, 5000 + o, QStringLiteral("Organization %1").arg(o), {QStringLiteral("octocat")}});
        server.addTeam(login, {7000 + o, QStringLiteral("Owners"), QStringLiteral("owners")});
        server.addMembership({QStringLiteral("octocat"), login, true});
        for (int r = 0; r < repositoriesPerOrganization; ++r)
            server.addRepository({login, QStringLiteral("project-%1").arg(r)});
    }
    for (int r = 0; r < ownRepositoryCount; ++r)
        server.addRepository({QStringLiteral("octocat"), QStringLiteral("own-%1").arg(r)});
    server.setPageSize(pageSize);
}

// Runs one refresh while the main thread's event loop turns; the main thread's processor time.
double refreshOnce(const VLRepositoryTrackerPtr &repositoryTracker, bool *completed)
{
    QEventLoop loop;
    bool done = false;
    *completed = false;
    const double before = mainThreadCPUMilliseconds();
    const rx::Disposable subscription =
        repositoryTracker->refreshFromServer().subscribe([](const VLLocalRepositories &) {},
                                                         [&](const Error &) {
                                                             QMetaObject::invokeMethod(
                                                                 &loop,
                                                                 [&] {
                                                                     done = true;
                                                                     loop.quit();
                                                                 },
                                                                 Qt::QueuedConnection);
                                                         },
                                                         [&] {
                                                             QMetaObject::invokeMethod(
                                                                 &loop,
                                                                 [&] {
                                                                     *completed = done = true;
                                                                     loop.quit();
                                                                 },
                                                                 Qt::QueuedConnection);
                                                         });
    if (!done)
        loop.exec();
    return mainThreadCPUMilliseconds() - before;
}

void RefreshFromServer(benchmark::State &state)
{
    FakeHostingServer server;
    populate(server);
    server.setLatency(std::chrono::milliseconds(state.range(0)));

    TempDir folder;
    VLPersistentStateManager::Environment environment;
    const QString support = folder.filePath(QStringLiteral("support"));
    QDir().mkpath(support);
    environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
    environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
    environment.runningUnitTests = true;
    const APIServer apiServer = APIServer::serverWithBaseURL(QUrl(server.baseURL()));
    APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("octocat"), apiServer);
    user->setObjectID(QStringLiteral("1001"));
    const VLClientsByServer clients{{apiServer, APIClient::authenticatedClient<VLClient>(user, token)}};
    const VLPersistentStateManagerPtr store = VLPersistentStateManager::create(environment);
    if (!store->readInSavedState().waitUntilCompleted() || !store->addUser(user).waitUntilCompleted()) {
        state.SkipWithError("the store could not be set up");
        return;
    }
    VLRepositoryTracker::Environment trackerEnvironment;
    trackerEnvironment.clientsByServer = [clients] { return clients; };
    const VLRepositoryTrackerPtr repositoryTracker = VLRepositoryTracker::create(store, trackerEnvironment);

    double mainThreadMilliseconds = 0;
    size_t requests = 0;
    for (auto _ : state) {
        server.clearRequests();
        bool completed = false;
        mainThreadMilliseconds += refreshOnce(repositoryTracker, &completed);
        if (!completed) {
            state.SkipWithError("the refresh failed");
            return;
        }
        requests += server.requests().size();
    }
    const VLUsersByServer users = store->usersByServerSignal().first().value_or(VLUsersByServer());
    if (!users.contains(apiServer) || users.value(apiServer)->repositories().size() != ownRepositoryCount) {
        state.SkipWithError("the refresh did not list the user's own repositories");
        return;
    }
    const auto iterations = double(state.iterations());
    state.counters["requests"] = double(requests) / iterations;
    state.counters["peak at once"] = server.peakConcurrentRequests();
    state.counters["main thread ms"] = mainThreadMilliseconds / iterations;
}
// Argument: the server's latency per request in milliseconds (0: as fast as the machine allows;
// 20: a distant server, where the per-server limit sets the pace).
BENCHMARK(RefreshFromServer)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    applyTestEnvironment();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vl::shutDownDispatch(10);
    return 0;
}
