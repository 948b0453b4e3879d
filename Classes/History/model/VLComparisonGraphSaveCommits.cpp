// Carrying loaded older history from one graph into another.
#include "History/VLComparisonGraph.h"
#include "History/VLComparisonGraphUpdate.h"

namespace {

// The lane with the commits attached below it from the commit its history continues at; null when
// the lane does not continue into the commits (or ends at a root commit).
VLComparisonGraphBranchPtr attachCommits(const VLComparisonGraphBranchPtr &lane,
                                         const VLComparisonGraphCommits &commits)
{
    const std::optional<QString> nextSHA = lane->nextSHA();
    if (!nextSHA)
        return nullptr;
    for (auto commit = commits.begin(); commit != commits.end(); ++commit) {
        if ((*commit)->sha() == *nextSHA)
            return lane->prependCommits(VLComparisonGraphCommits(commit, commits.end()));
    }
    return nullptr;
}

}  // namespace

VLComparisonGraphPtr VLComparisonGraph::saveCommits(const VLComparisonGraphCommits &commits,
                                                    const VLComparisonGraphPtr &fromGraph) const
{
    bool compareLaneMayTake = true;
    if (!isEqual(fromGraph, shared_from_this())) {
        // Commits loaded for another graph fit only where the step from it kept the lanes.
        switch (VLComparisonGraphUpdate::make(fromGraph, shared_from_this())->type()) {
        case VLComparisonGraphUpdateType::Redraw:
            return shared_from_this();
        case VLComparisonGraphUpdateType::MergedCompareBranch:
            compareLaneMayTake = false;
            break;
        default:
            break;
        }
    }

    if (VLComparisonGraphBranchPtr current = attachCommits(m_currentBranch, commits))
        return withCurrentBranch(std::move(current));
    if (compareLaneMayTake && m_compareBranch) {
        if (VLComparisonGraphBranchPtr compare = attachCommits(m_compareBranch, commits))
            return withCompareBranch(std::move(compare));
    }
    return shared_from_this();
}

VLComparisonGraphPtr VLComparisonGraph::saveCommits(const VLComparisonGraphPtr &previousGraph) const
{
    if (!previousGraph)
        return shared_from_this();
    VLComparisonGraphPtr graph = saveCommits(previousGraph->currentBranch()->commits(), previousGraph);
    if (const VLComparisonGraphBranchPtr &compare = previousGraph->compareBranch())
        graph = graph->saveCommits(compare->commits(), previousGraph);
    return graph;
}
