// The comparison graph pipeline: lanes read from git as the branch state changes, only the commits
// a tip gained walked, older pages carried from graph to graph.
#include "VLExistingRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

namespace {

using rx::Unit;

// What one lane read gives: the two lanes without commits and the tips of their tracking branches.
struct LaneTuple {
    VLComparisonGraphBranchPtr current;
    VLComparisonGraphBranchPtr compare;
    std::optional<VLGitOID> currentTrackingOID;
    std::optional<VLGitOID> compareTrackingOID;

    bool operator==(const LaneTuple &other) const
    {
        return VLComparisonGraphBranch::isEqual(current, other.current)
            && VLComparisonGraphBranch::isEqual(compare, other.compare)
            && currentTrackingOID == other.currentTrackingOID && compareTrackingOID == other.compareTrackingOID;
    }
};

// A lane tuple with the one before it (none for the first, and none when the compare lane came or
// went: both lanes then start afresh).
struct LaneStep {
    std::optional<LaneTuple> previous;
    LaneTuple next;
};

struct LanePair {
    VLComparisonGraphBranchPtr current;
    VLComparisonGraphBranchPtr compare;

    bool operator==(const LanePair &other) const
    {
        return VLComparisonGraphBranch::isEqual(current, other.current)
            && VLComparisonGraphBranch::isEqual(compare, other.compare)
            && (current && other.current ? current->commits().size() == other.current->commits().size() : true)
            && (compare && other.compare ? compare->commits().size() == other.compare->commits().size() : true);
    }
};

const VLGitOID &emptyTreeOID()
{
    static const VLGitOID oid = *VLGitOID::fromSHA(QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904"));
    return oid;
}

VLGitOID commitOID(const VLGitCommitHandle &commit)
{
    return VLGitOID(*git_commit_id(commit.get()));
}

rx::Signal<std::optional<VLGitBranch>> trackingBranchRead(const VLGitConnectionPtr &connection,
                                                          const std::optional<VLGitBranch> &branch)
{
    // A remote-tracking branch follows nothing; only a local branch is asked.
    if (!branch || branch->branchType() != VLGitBranch::Type::Local)
        return rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt);
    const QString shortName = branch->shortName();
    return connection->trackingBranchForBranch(branch).catchError([shortName](const Error &error) {
        VL_LOG(QStringLiteral("Couldn't load tracking branch for '%1': %2").arg(shortName, qrv_description(error)));
        return rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt);
    });
}

// The five values of a lane read, on the connection, as one lane tuple.
rx::Signal<LaneTuple> readLanes(const VLGitConnectionPtr &connection, const VLBranchPtr &compareBranch)
{
    rx::Signal<std::optional<VLGitBranch>> compareRead = rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt);
    if (compareBranch) {
        const QString shortName = compareBranch->shortName();
        const QString remoteName = compareBranch->remoteName();
        compareRead = connection->branchNamedBy(*compareBranch)
                          .take(1)
                          .map([](const VLGitBranch &branch) { return std::optional<VLGitBranch>(branch); })
                          .catchError([shortName, remoteName](const Error &error) {
                              VL_LOG(QStringLiteral("Couldn't load comparison branch %1 on remote %2: %3")
                                         .arg(shortName, remoteName, qrv_description(error)));
                              return rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt);
                          });
    }
    return rx::zip(connection->currentBranch(), connection->HEADCommit(), compareRead)
        .take(1)
        .flattenMap(
            [connection](
                const std::tuple<std::optional<VLGitBranch>, VLGitCommitHandle, std::optional<VLGitBranch>> &read) {
                const auto &[branch, head, compare] = read;
                return rx::zip(trackingBranchRead(connection, branch), trackingBranchRead(connection, compare))
                    .take(1)
                    .map([branch, head,
                          compare](const std::tuple<std::optional<VLGitBranch>, std::optional<VLGitBranch>> &tracking) {
                        LaneTuple tuple;
                        const QString name = branch ? branch->referenceName() : QStringLiteral("HEAD");
                        const QString displayName = branch ? branch->shortName() : QStringLiteral("HEAD");
                        tuple.current =
                            VLComparisonGraphBranch::make(name, displayName, commitOID(head), std::nullopt, {});
                        if (compare && compare->targetOID()
                            && (!branch || compare->referenceName() != branch->referenceName())) {
                            const QString compareDisplayName =
                                VLBranch::create(compare->shortName(), compare->remoteName())->nameWithRemote();
                            tuple.compare = VLComparisonGraphBranch::make(compare->referenceName(), compareDisplayName,
                                                                          *compare->targetOID(), std::nullopt, {});
                        }
                        if (const auto &currentTracking = std::get<0>(tracking))
                            tuple.currentTrackingOID = currentTracking->targetOID();
                        if (tuple.compare) {
                            if (const auto &compareTracking = std::get<1>(tracking))
                                tuple.compareTrackingOID = compareTracking->targetOID();
                        }
                        return tuple;
                    });
            });
}

// The lane with the commits its tip gained since the previous lane and the synced SHA.
rx::Signal<VLComparisonGraphBranchPtr> fillLane(const VLGitConnectionPtr &connection,
                                                const VLComparisonGraphBranchPtr &lane,
                                                const VLComparisonGraphBranchPtr &previous,
                                                const std::optional<VLGitOID> &otherOID,
                                                const std::optional<VLGitOID> &trackingOID)
{
    if (!lane)
        return rx::Signal<VLComparisonGraphBranchPtr>::just(nullptr);
    // A tip that moved backwards or was rewritten fails the walk (its old commits are not in the new
    // history), so the lane starts again without any.
    const rx::Signal<VLComparisonGraphCommits> added = previous
        ? connection->commitsAddedFromOID(previous->OID(), lane->OID(), otherOID, true)
              .map([](const VLGitCommitHandle &commit) { return VLComparisonGraphCommit::withCommit(commit); })
              .collect()
              .catchTo(rx::Signal<VLComparisonGraphCommits>::just({}))
        : rx::Signal<VLComparisonGraphCommits>::just({});
    const rx::Signal<std::optional<QString>> synced = trackingOID
        ? connection->mergeBaseBetweenFirstOID(lane->OID(), *trackingOID)
              .take(1)
              .map([](const VLGitCommitHandle &base) { return std::optional<QString>(commitOID(base).SHA()); })
              .catchTo(rx::Signal<std::optional<QString>>::just(std::nullopt))
        : rx::Signal<std::optional<QString>>::just(std::nullopt);
    return rx::zip(added, synced)
        .take(1)
        .map([lane](const std::tuple<VLComparisonGraphCommits, std::optional<QString>> &filled) {
            return lane->appendCommits(std::get<0>(filled))->withSyncedSHA(std::get<1>(filled));
        });
}

}  // namespace

void VLExistingRepositoryViewModel::bindComparisonGraph()
{
    const VLRepositoryPtr repository = shownRepository;
    const rx::SchedulerPtr main = rx::Scheduler::mainThread();
    const rx::Signal<VLBranchPtr> compareBranches = compareBranchValues;
    const rx::Signal<VLComparisonGraphOperation> earlierCommits = earlierCommitOperations.signal();
    const rx::Signal<Unit> active = becameActive();
    const rx::Signal<Unit> headChanged = HEADChanged;

    // While HEAD names a branch without commits: one empty lane named after it.
    const rx::Signal<VLComparisonGraphPtr> unbornGraphs = currentBranchNameValues.map([](const QString &name) {
        return VLComparisonGraph::make(VLComparisonGraphBranch::make(name, name, emptyTreeOID(), std::nullopt, {}));
    });

    const auto laneRead = [repository](const VLBranchPtr &compareBranch) {
        return repository
            ->createConcurrentOperation(
                [compareBranch](const VLGitConnectionPtr &connection) { return readLanes(connection, compareBranch); })
            .catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Can't load branches for comparison graph: %1").arg(qrv_description(error)));
                return rx::Signal<LaneTuple>::empty();
            });
    };
    const auto laneFilling = [repository](const LaneStep &step) {
        return repository
            ->createConcurrentOperation([step](const VLGitConnectionPtr &connection) {
                const LaneTuple &next = step.next;
                const VLComparisonGraphBranchPtr previousCurrent = step.previous ? step.previous->current : nullptr;
                const VLComparisonGraphBranchPtr previousCompare = step.previous ? step.previous->compare : nullptr;
                const std::optional<VLGitOID> compareOID =
                    next.compare ? std::optional<VLGitOID>(next.compare->OID()) : std::nullopt;
                return rx::zip(fillLane(connection, next.current, previousCurrent, compareOID, next.currentTrackingOID),
                               fillLane(connection, next.compare, previousCompare, next.current->OID(),
                                        next.compareTrackingOID))
                    .take(1)
                    .map([](const std::tuple<VLComparisonGraphBranchPtr, VLComparisonGraphBranchPtr> &lanes) {
                        return LanePair{std::get<0>(lanes), std::get<1>(lanes)};
                    });
            })
            .catchTo(rx::Signal<LanePair>::empty());
    };
    const auto graphUpdate = [](const LanePair &lanes) -> VLComparisonGraphOperation {
        const VLComparisonGraphPtr made = VLComparisonGraph::make(lanes.current, lanes.compare);
        return [made](const VLComparisonGraphPtr &graph) { return made->saveCommits(graph); };
    };

    const auto graphPipeline = [=]() {
        const rx::Signal<Unit> triggers = active.merge(headChanged)
                                              .merge(repository->branchesUpdated().mapReplace(Unit{}))
                                              .merge(compareBranches.mapReplace(Unit{}))
                                              .debounce(0, main);
        const rx::Signal<VLComparisonGraphOperation> updates =
            triggers.withLatestFrom(compareBranches)
                .map([](const std::tuple<Unit, VLBranchPtr> &input) { return std::get<1>(input); })
                .debounce(0, main)
                .switchMap(laneRead)
                .distinctUntilChanged()
                .combinePrevious(LaneTuple{},
                                 [](const LaneTuple &previous, const LaneTuple &next) {
                                     LaneStep step{previous, next};
                                     if (!previous.current || bool(previous.compare) != bool(next.compare))
                                         step.previous.reset();
                                     return step;
                                 })
                .switchMap(laneFilling)
                .distinctUntilChanged()
                .map(graphUpdate);
        return updates.merge(earlierCommits)
            .scan(VLComparisonGraphPtr(),
                  [](const VLComparisonGraphPtr &graph, const VLComparisonGraphOperation &operation) {
                      return operation(graph);
                  });
    };

    const rx::Signal<VLComparisonGraphPtr> graphs = repository->onUnbornBranch().distinctUntilChanged().switchMap(
        [unbornGraphs, graphPipeline](const bool &unborn) { return unborn ? unbornGraphs : graphPipeline(); });
    keep(comparisonGraphProperty.bind(vl_ensureDeliveryOnMainThread(untilGone(graphs))));

    // The graphs reach the property on the main thread (above), and so do these. The current lane's
    // local commits can be a whole history when nothing was pushed, a million pointers: the lane's
    // own list is handed on, never copied, and a new one only when they changed, not for each new
    // graph (a lane grown by older pages keeps its list when none of them is local).
    const auto sameLocalCommits = [](const VLComparisonGraphBranchPtr &a, const VLComparisonGraphBranchPtr &b) {
        if (a == b || (a && b && a->sharedLocalCommits() == b->sharedLocalCommits()))
            return true;
        const VLComparisonGraphCommits none;
        return VLComparisonGraphCommit::isEqual(a ? a->localCommits() : none, b ? b->localCommits() : none);
    };
    static const VLSharedComparisonGraphCommits noLocalCommits = vl_shareCommits({});
    localCommits = untilGone(comparisonGraphProperty.values()
                                 .map([](const VLComparisonGraphPtr &graph) {
                                     return graph ? graph->currentBranch() : VLComparisonGraphBranchPtr();
                                 })
                                 .distinctUntilChanged(sameLocalCommits)
                                 .map([](const VLComparisonGraphBranchPtr &lane) {
                                     return lane ? lane->sharedLocalCommits() : noLocalCommits;
                                 }))
                       .replayLast()
                       .setName(QStringLiteral("localCommitsSignal"));
}

VLComparisonGraphViewModel::Inputs VLExistingRepositoryViewModel::comparisonGraphInputs()
{
    const VLExistingRepositoryViewModelPtr self = shared_from_this();
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = self;
    return VLComparisonGraphViewModel::Inputs{
        .repository = shownRepository,
        .comparisonGraph = [self] { return self->comparisonGraphProperty.get(); },
        .comparisonGraphs = comparisonGraphProperty.values(),
        .currentBranch = currentBranchValues,
        .creatingPullRequest = creatingPullRequestProperty.values(),
        .syncStatus = syncStatusProperty.values(),
        .sync = *commands.sync,
        .push = *commands.push,
        .pull = *commands.pull,
        .selectCompareBranch = *commands.selectCompareBranch,
        .mergeEnabled = commands.merge->enabled(),
        // The compare branch is read when the update runs, not when it was set up: the user may have
        // picked another one since. The update may outlive the strip's model, so it holds this model
        // weakly.
        .mergeCompareBranch =
            [weakSelf] {
                const auto model = weakSelf.lock();
                if (!model)
                    return rx::Signal<bool>::empty();
                return model->mergeCommand().execute(model->compareBranch().get());
            },
        .loadEarlierCommits =
            [self](const VLComparisonGraphBranchPtr &branch, const VLComparisonGraphPtr &graph) {
                return self->loadEarlierCommitsForBranch(branch, graph);
            },
    };
}
