#include "History/VLComparisonGraphUpdate.h"

#include "Log.h"

#include <algorithm>

namespace {

// What lane equality compares. The classification compares the new graph with lanes derived from the
// old one; comparing these keys spares building those lanes with their commit lists.
struct LaneKey {
    QString name;
    QString displayName;
    std::optional<QString> syncedSHA;
    VLGitOID OID;

    bool operator==(const LaneKey &other) const = default;
};

std::optional<LaneKey> keyOf(const VLComparisonGraphBranchPtr &lane)
{
    if (!lane)
        return std::nullopt;
    return LaneKey{lane->name(), lane->displayName(), lane->syncedSHA(), lane->OID()};
}

// The lane with its synced commit moved to its tip.
std::optional<LaneKey> syncedAtTip(std::optional<LaneKey> lane)
{
    if (lane)
        lane->syncedSHA = lane->OID.SHA();
    return lane;
}

// The lane grown by new commits up to the tip (the commits themselves take no part in equality).
std::optional<LaneKey> grownTo(std::optional<LaneKey> lane, const VLGitOID &tip)
{
    if (lane)
        lane->OID = tip;
    return lane;
}

// Whether the graph equals the graph of the two lanes.
bool graphEquals(const VLComparisonGraphPtr &graph, const std::optional<LaneKey> &current,
                 const std::optional<LaneKey> &compare)
{
    return keyOf(graph->currentBranch()) == current && keyOf(graph->compareBranch()) == compare;
}

bool isMerge(const VLComparisonGraphCommitPtr &commit)
{
    return commit->parentSHAs().size() > 1;
}

VLComparisonGraphCommits mergeCommits(const VLComparisonGraphCommits &commits)
{
    VLComparisonGraphCommits merges;
    std::copy_if(commits.begin(), commits.end(), std::back_inserter(merges), isMerge);
    return merges;
}

}  // namespace

VLComparisonGraphUpdatePtr VLComparisonGraphUpdate::make(const VLComparisonGraphPtr &oldGraph,
                                                         const VLComparisonGraphPtr &newGraph)
{
    VL_ASSERT(newGraph != nullptr);
    std::shared_ptr<VLComparisonGraphUpdate> update(new VLComparisonGraphUpdate());
    update->m_graph = newGraph;
    update->m_branch = newGraph->currentBranch();
    update->classify(oldGraph);
    return update;
}

std::optional<VLComparisonGraphCommits>
VLComparisonGraphUpdate::commitsAppendedFromBranch(const VLComparisonGraphBranchPtr &from,
                                                   const VLComparisonGraphBranchPtr &to)
{
    if (!from || !to)
        return std::nullopt;
    const QString fromTipSHA = from->tipSHA();
    for (const VLComparisonGraphCommitPtr &commit : to->commits()) {
        const QStringList &parents = commit->parentSHAs();
        if (!parents.isEmpty() && parents.front() == fromTipSHA)
            return to->commitsFromSHA(commit->sha(), to->tipSHA());
    }
    return std::nullopt;
}

// The rules are tried in order; the first that matches decides. A step that matches none is drawn anew.
void VLComparisonGraphUpdate::classify(const VLComparisonGraphPtr &oldGraph)
{
    using Type = VLComparisonGraphUpdateType;
    const VLComparisonGraphPtr &newGraph = m_graph;
    if (!oldGraph) {
        m_type = Type::Redraw;
        return;
    }

    const VLComparisonGraphBranchPtr &oldCurrent = oldGraph->currentBranch();
    const VLComparisonGraphBranchPtr &oldCompare = oldGraph->compareBranch();
    const VLComparisonGraphBranchPtr &newCurrent = newGraph->currentBranch();
    const VLComparisonGraphBranchPtr &newCompare = newGraph->compareBranch();
    const std::optional<LaneKey> oldCurrentKey = keyOf(oldCurrent);
    const std::optional<LaneKey> oldCompareKey = keyOf(oldCompare);

    // The current lane's synced commit moved to its tip.
    if (graphEquals(newGraph, syncedAtTip(oldCurrentKey), oldCompareKey)) {
        m_type = Type::Synced;
        if (!oldCurrent->syncedSHA()) {
            m_commits = newCurrent->commits();
        } else {
            // The commits that became synced: from the new synced commit (the old tip) down to the
            // previously synced one, which is left out.
            m_commits = newCurrent->commitsFromSHA(*newCurrent->syncedSHA(), *oldCurrent->syncedSHA());
            if (m_commits)
                m_commits->pop_back();
        }
        return;
    }

    // The current lane grew.
    if (std::optional<VLComparisonGraphCommits> added = commitsAppendedFromBranch(oldCurrent, newCurrent)) {
        const VLComparisonGraphCommits merges = mergeCommits(*added);
        const std::optional<LaneKey> grown = grownTo(oldCurrentKey, newCurrent->OID());
        const bool mergesAllowed = merges.empty() || !newCompare;
        if (mergesAllowed && graphEquals(newGraph, grown, oldCompareKey)) {
            m_type = Type::CommitsAdded;
            m_commits = std::move(added);
            return;
        }
        if (mergesAllowed && graphEquals(newGraph, syncedAtTip(grown), oldCompareKey)) {
            m_type = Type::CommitsAddedAndSynced;
            m_commits = std::move(added);
            return;
        }
        if (oldCompare && merges.size() == 1 && merges.front()->parentSHAs().size() == 2
            && merges.front()->parentSHAs().at(1) == oldCompare->tipSHA()
            && graphEquals(newGraph, grown, oldCompareKey)) {
            m_type = Type::MergedCompareBranch;
            m_commits = std::move(added);
            return;
        }
    }

    // The current lane shrank.
    if (std::optional<VLComparisonGraphCommits> removed = commitsAppendedFromBranch(newCurrent, oldCurrent)) {
        const std::optional<LaneKey> regrown = grownTo(keyOf(newCurrent), oldCurrent->OID());
        if (graphEquals(oldGraph, regrown, keyOf(newCompare)) && (!newCompare || mergeCommits(*removed).empty())) {
            m_type = Type::CommitsRemoved;
            m_commits = std::move(removed);
            return;
        }
    }

    // The compare lane's synced commit moved to its tip.
    if (oldCompare && newCompare && graphEquals(newGraph, oldCurrentKey, syncedAtTip(oldCompareKey))) {
        m_type = Type::Synced;
        m_branch = oldCompare;
        return;
    }

    // The compare lane grew.
    if (std::optional<VLComparisonGraphCommits> added = commitsAppendedFromBranch(oldCompare, newCompare)) {
        const bool hasMerges = !mergeCommits(*added).empty();
        const std::optional<LaneKey> grown = grownTo(oldCompareKey, newCompare->OID());
        if (!hasMerges && graphEquals(newGraph, oldCurrentKey, grown)) {
            m_type = Type::CommitsAdded;
            m_branch = newCompare;
            m_commits = std::move(added);
            return;
        }
        if (!hasMerges && graphEquals(newGraph, oldCurrentKey, syncedAtTip(grown))) {
            m_type = Type::CommitsAddedAndSynced;
            m_branch = newCompare;
            m_commits = std::move(added);
            return;
        }
    }

    m_type = Type::Redraw;
}
