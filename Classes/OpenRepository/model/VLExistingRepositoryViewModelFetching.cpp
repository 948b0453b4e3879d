// Background fetching, the issues cache and earlier commits of a lane.
#include "VLExistingRepositoryViewModel.h"

#include "Accounts/VLIssuesCache.h"
#include "Accounts/VLUsersController.h"
#include "Dispatch/DispatchQueue.h"
#include "Log.h"
#include "MainThread.h"
#include "QRVErrorExtensions.h"
#include "Tracking/VLBackgroundFetchManager.h"

#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using rx::Unit;

// A page of older history; a lane whose unsynced commits are not all loaded yet takes them along.
constexpr size_t earlierCommitsBatchSize = 50;

// A walk to the root frees about as much as it keeps (libgit2's parsed commits, the walk's own
// values), in holes between the commits it made, which the C library keeps rather than giving back:
// 50,000 commits left 23 MB of it. Given back off the main thread, as it reads the whole heap, and a
// moment later, once the list has shown the commits: while it runs, every allocation waits for it.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    rx::Scheduler::mainThread()->after(
        0.2, [] { vl::DispatchQueue::global(vl::DispatchPriority::Background).async([] { malloc_trim(0); }); });
#endif
}

// Holds a value whose last reference must not go on the main thread (a whole history: a million
// commits to release one by one): a holder that ends there hands its reference to a background queue.
template <typename T>
class ReleasedAway {
public:
    explicit ReleasedAway(T value) : m_value(std::make_shared<T>(std::move(value))) {}
    ReleasedAway(const ReleasedAway &) = default;
    ReleasedAway &operator=(const ReleasedAway &) = default;
    ~ReleasedAway()
    {
        if (m_value && vl::isMainThread())
            vl::DispatchQueue::global(vl::DispatchPriority::Background).async([value = std::move(m_value)] {});
    }
    const T &operator*() const { return *m_value; }

private:
    std::shared_ptr<T> m_value;
};

template <typename T>
ReleasedAway<T> releasedAway(T value)
{
    return ReleasedAway<T>(std::move(value));
}

// A walk of older history, with the graph it was asked for grown by it (null when no graph takes it).
struct LoadedCommits {
    ReleasedAway<std::shared_ptr<const VLComparisonGraphCommits>> batch;
    ReleasedAway<VLComparisonGraphPtr> grown;
};

// The signed-in client of the counterpart's server, with the counterpart.
struct IssuesSource {
    VLClientPtr client;
    APIRepositoryPtr counterpart;
};

}  // namespace

rx::Disposable VLExistingRepositoryViewModel::startAutomaticBackgroundFetching()
{
    if (!backgroundFetchManager)
        return rx::Disposable();
    const rx::Signal<Unit> fetching = backgroundFetchManager->startAutomaticFetching();
    const QString displayName = shownRepository->displayName();
    // The loop runs only while the repository's view is shown; an error ends it for this view model.
    return active()
        .values()
        .distinctUntilChanged()
        .switchMap([fetching](const bool &isActive) { return isActive ? fetching : rx::Signal<Unit>::empty(); })
        .catchError([displayName](const Error &error) {
            if (!(error.domain() == VLBackgroundFetchManagerErrorDomain && error.code() == 1))
                VL_LOG(QStringLiteral("Error automatically fetching %1: %2").arg(displayName, qrv_description(error)));
            return rx::Signal<Unit>::empty();
        })
        .subscribeNext([](const Unit &) {});
}

void VLExistingRepositoryViewModel::keepIssuesCacheUpToDate()
{
    const std::weak_ptr<VLUsersController> weakUsers = world.usersController;
    const std::weak_ptr<VLRepository> weakRepository = shownRepository;
    const auto makeCache = world.makeIssuesCache;
    const rx::Signal<VLClientsByServer> clients = world.usersController
        ? world.usersController->clientsByServerValues()
        : rx::Signal<VLClientsByServer>::just(VLClientsByServer());

    const auto source =
        [](const std::tuple<VLClientsByServer, APIRepositoryPtr> &input) -> std::optional<IssuesSource> {
        const auto &[clientsByServer, counterpart] = input;
        if (!counterpart)
            return std::nullopt;
        const VLClientPtr client = clientsByServer.value(counterpart->server());
        if (!client)
            return std::nullopt;
        return IssuesSource{client, counterpart};
    };
    const auto cacheForSource = [makeCache](const std::optional<IssuesSource> &pair) {
        using CachePtr = std::shared_ptr<VLIssuesCache>;
        if (!pair || !makeCache)
            return rx::Signal<CachePtr>::just(nullptr);
        const CachePtr cache = makeCache(pair->client, pair->client->server().baseURL().host());
        if (!cache)
            return rx::Signal<CachePtr>::just(nullptr);
        // Each refresh step assigns the same cache again, so that its readers look again.
        const rx::Signal<CachePtr> refresh =
            cache->refreshCacheWithRepository(*pair->counterpart).mapReplace(cache).catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Error refreshing issues cache: %1").arg(qrv_description(error)));
                return rx::Signal<CachePtr>::empty();
            });
        return rx::Signal<CachePtr>::just(cache).concat(refresh);
    };
    keep(issuesCacheProperty.bind(untilGone(rx::combineLatest(clients, shownRepository->vantrelRepositoryValues())
                                                .map(source)
                                                .debounce(0, rx::Scheduler::mainThread())
                                                .switchMap(cacheForSource)
                                                .deliverOn(rx::Scheduler::mainThread()))));
}

rx::Signal<VLComparisonGraphCommits>
VLExistingRepositoryViewModel::loadEarlierCommitsForBranch(const VLComparisonGraphBranchPtr &branch,
                                                           const VLComparisonGraphPtr &graph, bool all)
{
    VL_ASSERT(branch != nullptr);
    const std::optional<QString> nextSHA = branch->nextSHA();
    if (!nextSHA)
        return all ? rx::Signal<VLComparisonGraphCommits>::empty() : rx::Signal<VLComparisonGraphCommits>::just({});

    const bool isCurrentLane = graph && graph->currentBranch() == branch;
    const VLComparisonGraphBranchPtr other = !graph ? nullptr
        : isCurrentLane                             ? graph->compareBranch()
                                                    : graph->currentBranch();
    const std::optional<VLGitOID> start = VLGitOID::fromSHA(*nextSHA);
    std::optional<VLGitOID> boundary;
    if (other && other->nextSHA())
        boundary = VLGitOID::fromSHA(*other->nextSHA());
    const std::optional<QString> syncedSHA = branch->syncedSHA();
    const bool syncedLoaded = !syncedSHA || branch->commitWithSHA(*syncedSHA) != nullptr;

    // Walks first parents from the lane's loading point, 50 commits a batch, but never stopping
    // above the lane's synced commit: the unsynced commits of a lane load together. Asked for all,
    // it walks to the root in the same pass.
    const size_t batchSize = all ? std::numeric_limits<size_t>::max() : earlierCommitsBatchSize;
    const auto walk = [start, boundary, syncedSHA, syncedLoaded, batchSize](const VLGitConnectionPtr &connection) {
        if (!start)
            return rx::Signal<VLComparisonGraphCommits>::just({});
        return rx::Signal<VLComparisonGraphCommits>::defer(
            [connection, start, boundary, syncedSHA, syncedLoaded, batchSize] {
                auto seenSynced = std::make_shared<bool>(syncedLoaded);
                auto counter = std::make_shared<size_t>(0);
                auto texts = std::make_shared<VLComparisonGraphCommit::SharedTexts>();
                return connection->uniqueCommitsFromOID(*start, boundary, true)
                    .map([texts](const VLGitCommitHandle &commit) {
                        return VLComparisonGraphCommit::withCommit(commit, texts.get());
                    })
                    .takeWhile([seenSynced, counter, syncedSHA, batchSize](const VLComparisonGraphCommitPtr &commit) {
                        if (syncedSHA && commit->sha() == *syncedSHA)
                            *seenSynced = true;
                        ++*counter;
                        return !(*seenSynced && *counter > batchSize);
                    })
                    .collect();
            });
    };

    const QString laneName = branch->name();
    const VLGitOID laneOID = branch->OID();
    // The batch attached to a graph, and the lane it was loaded for closed when nothing older remains.
    const auto attach = [graph, isCurrentLane, laneName, laneOID, all](const VLComparisonGraphPtr &current,
                                                                       const VLComparisonGraphCommits &batch) {
        if (!current)
            return current;
        const VLComparisonGraphPtr result = batch.empty() ? current : current->saveCommits(batch, graph);
        const VLComparisonGraphBranchPtr lane = isCurrentLane ? result->currentBranch() : result->compareBranch();
        // Only the lane the batch was loaded for is closed; a lane that replaced it meanwhile has
        // history of its own to load.
        if (!lane || lane->name() != laneName || lane->OID() != laneOID)
            return result;
        const VLComparisonGraphBranchPtr marked =
            lane->withHasLoadedAllCommits(all || batch.size() < earlierCommitsBatchSize);
        return isCurrentLane ? result->withCurrentBranch(marked) : result->withCompareBranch(marked);
    };
    // The grown graph is made where the walk ran, for the graph the walk was asked for: a whole
    // history is a million commits to join into one list. The main thread swaps it in while that
    // graph is still the current one, and attaches the batch itself only when the graph changed
    // meanwhile.
    const auto grow = [graph, attach](const VLComparisonGraphCommits &batch) {
        return LoadedCommits{releasedAway(vl_shareCommits(batch)), releasedAway(attach(graph, batch))};
    };

    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    const auto queueGraphStep = [weakSelf, graph, attach](const LoadedCommits &loaded) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->earlierCommitOperations.sendNext([loaded, graph, attach](const VLComparisonGraphPtr &current) {
            if (current && current == graph && *loaded.grown)
                return *loaded.grown;
            return attach(current, **loaded.batch);
        });
    };
    const rx::Signal<LoadedCommits> loaded = shownRepository->createConcurrentOperation(walk)
                                                 .map(grow)
                                                 .deliverOn(rx::Scheduler::mainThread())
                                                 .doNext(queueGraphStep);
    // The rest of a lane is not sent on: it reaches the history through the graph, and a copy of a
    // whole history made and freed here would hold the main thread longer than the walk's answer.
    if (all)
        return loaded.ignoreValues()
            .map([](const LoadedCommits &) { return VLComparisonGraphCommits(); })
            .doCompleted(&giveBackFreedMemory);
    return loaded.map([](const LoadedCommits &page) { return **page.batch; });
}
