/*
 * Feeds the graph page: it shows a title while a command runs, moves the selection onto the lanes
 * of each new graph, and answers requests for commits. Property bindings and the graph
 * subscription live in one lifetime object, which the destructor disposes. Requests read the graph
 * at the moment of the call, answer from loaded commits where possible, and otherwise start a load
 * of earlier history whose outcome reaches the caller's callback.
 */
#include "VLComparisonGraphViewModel.h"

#include "Accounts/VLVantrelUserCache.h"
#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "Log.h"

#include <utility>

namespace {

using Title = std::optional<QString>;
using TitleRun = rx::Signal<Title>;

// One run per execution of the command: the titles while the execution lasts, then absent. The
// executions the command hands out never fail (a failure reaches them as completion).
template <class Out>
rx::Signal<TitleRun> titleRuns(const rx::Command<rx::Unit, Out> &command, const rx::Signal<QString> &titles)
{
    return command.executionSignals().map([titles](const rx::Signal<Out> &execution) {
        // The execution's values are ignored so that a result does not cut the titles short; its
        // end does. The absent title added afterwards is what clears the display.
        return titles.map([](const QString &title) { return Title(title); })
            .takeUntil(execution.ignoreValues())
            .concat(TitleRun::just(std::nullopt));
    });
}

// A title that stays the same while the execution runs.
rx::Signal<QString> steadyTitle(const QString &title)
{
    // Without the part that never ends, the title signal would complete at once, and the absent
    // title that follows it would replace the text while the command still runs.
    return rx::Signal<QString>::just(title).concat(rx::Signal<QString>::never());
}

}  // namespace

// A script that turns a missing value into text yields the words null or undefined, so both count
// as no SHA. An empty string that is not null passes through unchanged.
std::optional<QString> VLSanitizedGraphSHA(const std::optional<QString> &sha)
{
    if (!sha || sha->isNull() || *sha == QLatin1String("null") || *sha == QLatin1String("undefined"))
        return std::nullopt;
    return sha;
}

VLComparisonGraphViewModel::VLComparisonGraphViewModel(Inputs inputs,
                                                       const VLBranchesListViewModelPtr &branchesListViewModel,
                                                       const rx::SchedulerPtr &scheduler)
    : given(std::move(inputs)), branchesList(branchesListViewModel), titleScheduler(scheduler)
{
    // These inputs are used later without further checks, so a missing one has to show up here.
    // The checks read the stored copy because the parameter has been moved from.
    VL_ASSERT(given.repository != nullptr);
    VL_ASSERT(given.comparisonGraph != nullptr);
    VL_ASSERT(given.mergeCompareBranch != nullptr);
    VL_ASSERT(given.loadEarlierCommits != nullptr);
    VL_ASSERT(branchesListViewModel != nullptr);
    VL_ASSERT(scheduler != nullptr);

    lifetime.add(
        currentBranchProperty.bind(vl_ensureDeliveryOnMainThread(given.currentBranch).takeUntil(deallocated())));
    lifetime.add(creatingPullRequestProperty.bind(given.creatingPullRequest));

    // The merge is asked for when the update runs, so it merges the compare branch of that moment.
    update.emplace(given.mergeEnabled,
                   [mergeCompareBranch = given.mergeCompareBranch](const rx::Unit &) { return mergeCompareBranch(); });

    // Has to follow the creation of the update command, which the title binding dereferences.
    bindActionTitle();
    keepSelectionValid();
}

VLComparisonGraphViewModel::~VLComparisonGraphViewModel()
{
    // Disposed in the body, while the members still exist: the graph subscription holds a plain
    // this pointer and writes the selection.
    lifetime.dispose();
}

rx::Signal<std::optional<QString>> VLComparisonGraphViewModel::actionTitleSignal(const ActionCommands &commands,
                                                                                 const rx::SchedulerPtr &scheduler)
{
    VL_ASSERT(scheduler != nullptr);
    const std::vector<rx::Signal<TitleRun>> runs{
        titleRuns(commands.update, steadyTitle(vl::localized("Updating"))),
        titleRuns(commands.sync, commands.syncStatus),
        titleRuns(commands.push, steadyTitle(vl::localized("Pushing"))),
        titleRuns(commands.pull, steadyTitle(vl::localized("Pulling"))),
    };
    // The most recently started execution owns the title. If a pull starts during an update, the
    // title becomes the pulling one and is cleared when the pull ends, even if the update still
    // runs. The debounce passes a title on only after 0.1 seconds without a newer one, so when a
    // push starts 0.05 seconds after a sync ends, the gap between their titles is not shown.
    return rx::merge(runs).switchToLatest().debounce(0.1, scheduler);
}

void VLComparisonGraphViewModel::bindActionTitle()
{
    const ActionCommands sources{*update, given.sync, given.syncStatus, given.push, given.pull};
    lifetime.add(actionTitleProperty.bind(actionTitleSignal(sources, titleScheduler).takeUntil(deallocated())));
}

void VLComparisonGraphViewModel::keepSelectionValid()
{
    // The subscription ends in the destructor, on the main thread where the graph is published, so
    // no value reaches a model that is gone.
    lifetime.add(given.comparisonGraphs.subscribeNext([this](const VLComparisonGraphPtr &graph) {
        const VLComparisonGraphSelectionPtr current = selectionProperty.get();
        // A selection without a lane is the uncommitted changes, which must not reach the lane
        // replacement below because it asserts.
        if (!graph || !current || !current->branch())
            return;
        // Lanes are matched by name, since a new graph may bring new lane objects. When the name
        // is gone, the selection stays as it was.
        if (const VLComparisonGraphBranchPtr lane = graph->branchWithName(current->branch()->name()))
            selectionProperty.set(current->withBranch(lane));
    }));
}

rx::Signal<VLCommitViewModelPtr>
VLComparisonGraphViewModel::viewModelForCommitWithSHA(const std::optional<QString> &sha) const
{
    const std::optional<QString> cleanSHA = VLSanitizedGraphSHA(sha);
    if (!cleanSHA)
        return rx::Signal<VLCommitViewModelPtr>::empty();
    // The commit is looked up now, not on subscription, so a later graph does not change which
    // commit the signal delivers.
    const VLComparisonGraphPtr graph = given.comparisonGraph();
    const VLComparisonGraphCommitPtr commit = graph ? graph->commitWithSHA(*cleanSHA) : nullptr;
    if (!commit)
        return rx::Signal<VLCommitViewModelPtr>::empty();
    const VLRepositoryPtr repository = given.repository;
    // The view model is built on subscription, anew for each subscriber. The closure holds the
    // commit and the repository rather than this object.
    return rx::Signal<VLCommitViewModelPtr>::defer([commit, repository] {
        return rx::Signal<VLCommitViewModelPtr>::just(VLCommitViewModel::create(
            commit, repository, rx::Signal<bool>::just(false), VLVantrelUserCache::sharedUserCache()));
    });
}

// Suppose a lane has loaded C, B and A, newest first. Without a SHA the answer is all three;
// before A nothing is loaded, and A is where the history stops, so a load starts. A SHA that has
// no loaded commits before it and is not that stopping point gets no list. Answers from loaded
// commits arrive before this method returns.
void VLComparisonGraphViewModel::commitsOnBranchWithName(const QString &name, const std::optional<QString> &sha,
                                                         const CommitsCallback &callback) const
{
    VL_ASSERT(!name.isNull());
    VL_ASSERT(callback != nullptr);
    const std::optional<QString> cleanSHA = VLSanitizedGraphSHA(sha);
    const VLComparisonGraphPtr graph = given.comparisonGraph();
    const VLComparisonGraphBranchPtr lane = graph ? graph->branchWithName(name) : nullptr;
    if (!lane) {
        callback(std::nullopt);
        return;
    }

    if (!cleanSHA) {
        if (lane->commits().empty())
            loadEarlierCommits(lane, cleanSHA, callback);
        else
            callback(lane->commits());
        return;
    }

    const std::optional<VLComparisonGraphCommits> loaded = lane->commitsBeforeSHA(*cleanSHA);
    // An absent list and an empty one are treated alike: both go on to the check whether a load
    // can start here.
    if (loaded && !loaded->empty()) {
        callback(*loaded);
        return;
    }
    // Older commits can only be loaded from where the lane's loaded history stops.
    const QString loadingPoint = lane->commits().empty() ? lane->tipSHA() : lane->commits().back()->sha();
    // For a lane with nothing loaded, the stopping point is its tip.
    if (*cleanSHA == loadingPoint) {
        loadEarlierCommits(lane, cleanSHA, callback);
        return;
    }
    VL_LOG(QStringLiteral("Unable to load commits from %1").arg(*cleanSHA));
    callback(std::nullopt);
}

// The SHA serves only the log text here; the load itself is given the lane and the graph.
void VLComparisonGraphViewModel::loadEarlierCommits(const VLComparisonGraphBranchPtr &branch,
                                                    const std::optional<QString> &sha,
                                                    const CommitsCallback &callback) const
{
    const VLComparisonGraphPtr graph = given.comparisonGraph();
    // Shared on the heap because the three handlers below can outlive this call and must see the
    // same flag.
    auto answered = std::make_shared<bool>(false);
    const QString name = branch->name();
    const QString shaText = sha.value_or(QStringLiteral("(null)"));
    // The page waits for an answer to each request: a failed load (or one that ends without a list)
    // answers with no list rather than leaving it waiting.
    given.loadEarlierCommits(branch, graph)
        .takeUntil(deallocated())
        .subscribe(
            [callback, answered](const VLComparisonGraphCommits &commits) {
                *answered = true;
                // Each list that arrives is passed on, so a load delivering several calls the
                // callback several times.
                callback(commits);
            },
            [callback, answered, name, shaText](const Error &error) {
                VL_LOG(QStringLiteral("Error loading commits on %1 before %2: %3")
                           .arg(name, shaText, error.localizedDescription()));
                // A failure after a list has been delivered is only logged, so no absent answer
                // follows the list.
                if (!*answered)
                    callback(std::nullopt);
            },
            [callback, answered] {
                if (!*answered)
                    callback(std::nullopt);
            });
}
