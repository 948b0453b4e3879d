/*
 * Builds and queries an immutable pair of lanes: the current one, which must exist, and one to
 * compare with, which may be null. New graphs go through make(), which asserts the current lane,
 * so the lookups use it without a null check and test only the other. They ask the current lane
 * first and fall back to the compare lane.
 */
#include "History/VLComparisonGraph.h"
#include "Commits/VLValueEquality.h"

#include "Log.h"

VLComparisonGraphPtr VLComparisonGraph::make(VLComparisonGraphBranchPtr currentBranch,
                                             VLComparisonGraphBranchPtr compareBranch)
{
    VL_ASSERT(currentBranch != nullptr);
    std::shared_ptr<VLComparisonGraph> graph(new VLComparisonGraph());
    graph->m_currentBranch = std::move(currentBranch);
    graph->m_compareBranch = std::move(compareBranch);
    return graph;
}

// The compare lane is shared with the new graph, and a null current lane meets the assertion in
// make().
VLComparisonGraphPtr VLComparisonGraph::withCurrentBranch(VLComparisonGraphBranchPtr currentBranch) const
{
    return make(std::move(currentBranch), m_compareBranch);
}

VLComparisonGraphPtr VLComparisonGraph::withCompareBranch(VLComparisonGraphBranchPtr compareBranch) const
{
    return make(m_currentBranch, std::move(compareBranch));
}

VLComparisonGraphBranchPtr VLComparisonGraph::branchWithName(const QString &name) const
{
    if (m_currentBranch->name() == name)
        return m_currentBranch;
    if (m_compareBranch && m_compareBranch->name() == name)
        return m_compareBranch;
    return nullptr;
}

VLComparisonGraphCommitPtr VLComparisonGraph::commitWithSHA(const QString &sha) const
{
    if (VLComparisonGraphCommitPtr commit = m_currentBranch->commitWithSHA(sha))
        return commit;
    return m_compareBranch ? m_compareBranch->commitWithSHA(sha) : nullptr;
}

// One lane must hold both SHAs: with one found only in the current lane and the other only in the
// compare lane, the result is nothing.
std::optional<VLComparisonGraphCommits> VLComparisonGraph::commitsFromSHA(const QString &firstSHA,
                                                                          const QString &secondSHA) const
{
    if (std::optional<VLComparisonGraphCommits> commits = m_currentBranch->commitsFromSHA(firstSHA, secondSHA))
        return commits;
    return m_compareBranch ? m_compareBranch->commitsFromSHA(firstSHA, secondSHA) : std::nullopt;
}

bool VLComparisonGraph::branchUpToDate() const
{
    return !m_compareBranch || m_compareBranch->commits().empty();
}

bool VLComparisonGraph::operator==(const VLComparisonGraph &other) const
{
    return VLComparisonGraphBranch::isEqual(m_currentBranch, other.m_currentBranch)
        && VLComparisonGraphBranch::isEqual(m_compareBranch, other.m_compareBranch);
}

// Built from the lanes' own hashes, so graphs that compare equal hash alike; an absent compare
// lane adds 0, which leaves the other hash unchanged.
size_t VLComparisonGraph::hashValue() const
{
    return m_currentBranch->hashValue() ^ (m_compareBranch ? m_compareBranch->hashValue() : 0);
}

bool VLComparisonGraph::isEqual(const VLComparisonGraphPtr &a, const VLComparisonGraphPtr &b)
{
    return vl_valuesEqual(a, b);
}

size_t qHash(const VLComparisonGraph &graph, size_t seed)
{
    return graph.hashValue() ^ seed;
}
