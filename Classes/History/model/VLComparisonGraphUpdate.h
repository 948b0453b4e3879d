#pragma once

#include "History/VLComparisonGraph.h"

#include <memory>
#include <optional>

// What changed from one graph to the next, in the smallest terms the graph page can apply. The values
// are shared with the page bridge.
enum class VLComparisonGraphUpdateType {
    Redraw = 0,                 // no old graph or nothing recognised: draw everything anew
    CommitsAdded = 1,           // new commits on top of one lane
    Synced = 2,                 // a lane's synced commit moved to its tip
    CommitsAddedAndSynced = 3,  // new commits on top of one lane, and its new tip is synced
    MergedCompareBranch = 4,    // the current lane gained one merge of the compare lane's tip
    CommitsRemoved = 5,         // commits taken off the top of the current lane
};

class VLComparisonGraphUpdate;
using VLComparisonGraphUpdatePtr = std::shared_ptr<const VLComparisonGraphUpdate>;

// The classification of the step from an old graph (none for the first) to a new one, with the lane
// and the commits the step concerns. Computed once when made.
class VLComparisonGraphUpdate {
public:
    static VLComparisonGraphUpdatePtr make(const VLComparisonGraphPtr &oldGraph, const VLComparisonGraphPtr &newGraph);

    // The new graph.
    const VLComparisonGraphPtr &graph() const { return m_graph; }
    VLComparisonGraphUpdateType type() const { return m_type; }
    // The lane the step concerns.
    const VLComparisonGraphBranchPtr &branch() const { return m_branch; }
    // The commits the step concerns, newest first; nothing where the type has none to give.
    const std::optional<VLComparisonGraphCommits> &commits() const { return m_commits; }

private:
    VLComparisonGraphUpdate() = default;
    void classify(const VLComparisonGraphPtr &oldGraph);

    // The commits of `to` from its tip down to its first commit whose first parent is `from`'s tip.
    static std::optional<VLComparisonGraphCommits> commitsAppendedFromBranch(const VLComparisonGraphBranchPtr &from,
                                                                             const VLComparisonGraphBranchPtr &to);

    VLComparisonGraphPtr m_graph;
    VLComparisonGraphUpdateType m_type = VLComparisonGraphUpdateType::Redraw;
    VLComparisonGraphBranchPtr m_branch;
    std::optional<VLComparisonGraphCommits> m_commits;
};
