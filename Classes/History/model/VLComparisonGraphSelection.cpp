/*
 * Makes the values that record what is picked in the comparison graph, and finds them in a graph
 * by lane name or commit SHA. The graph lookups go to the matching factory, and each factory hands
 * its fields to one private maker, so a selection is complete before anyone sees it. Commit
 * lookups try the current lane first and the compare lane second, and a lookup without a match
 * gives null.
 */
#include "History/VLComparisonGraphSelection.h"
#include "Commits/VLValueEquality.h"

#include "Log.h"

// Takes the fields as they come, without checking that they suit the type. The factories keep that
// rule: commits for the two commit types, a base lane only for a lane selection, no lane for the
// uncommitted changes.
VLComparisonGraphSelectionPtr VLComparisonGraphSelection::make(VLComparisonGraphSelectionType type,
                                                               std::optional<VLComparisonGraphCommits> commits,
                                                               VLComparisonGraphBranchPtr branch,
                                                               VLComparisonGraphBranchPtr baseBranch)
{
    // The constructor is private, so std::make_shared could not reach it; a plain new inside a
    // member can.
    std::shared_ptr<VLComparisonGraphSelection> selection(new VLComparisonGraphSelection());
    selection->m_type = type;
    selection->m_commits = std::move(commits);
    selection->m_branch = std::move(branch);
    selection->m_baseBranch = std::move(baseBranch);
    return selection;
}

// The single commit is stored as a list of one, so it shares its field and its equality test with
// a range.
VLComparisonGraphSelectionPtr VLComparisonGraphSelection::withCommit(VLComparisonGraphCommitPtr commit,
                                                                     VLComparisonGraphBranchPtr branch)
{
    VL_ASSERT(commit != nullptr);
    return make(VLComparisonGraphSelectionType::Commit, VLComparisonGraphCommits{std::move(commit)}, std::move(branch),
                nullptr);
}

VLComparisonGraphSelectionPtr VLComparisonGraphSelection::withCommits(VLComparisonGraphCommits commits,
                                                                      VLComparisonGraphBranchPtr branch)
{
    return make(VLComparisonGraphSelectionType::CommitRange, std::move(commits), std::move(branch), nullptr);
}

VLComparisonGraphSelectionPtr VLComparisonGraphSelection::withBranch(VLComparisonGraphBranchPtr branch,
                                                                     VLComparisonGraphBranchPtr baseBranch)
{
    return make(VLComparisonGraphSelectionType::Branch, std::nullopt, std::move(branch), std::move(baseBranch));
}

VLComparisonGraphSelectionPtr VLComparisonGraphSelection::uncommittedChanges()
{
    return make(VLComparisonGraphSelectionType::UncommittedChanges, std::nullopt, nullptr, nullptr);
}

// Replaces the lane alone: the commits, or the base lane of a lane selection, are carried over as
// the same objects.
VLComparisonGraphSelectionPtr VLComparisonGraphSelection::withBranch(VLComparisonGraphBranchPtr branch) const
{
    switch (m_type) {
    case VLComparisonGraphSelectionType::Commit:
        // Taking the front is valid because a commit selection is made with exactly one commit.
        return withCommit(m_commits->front(), std::move(branch));
    case VLComparisonGraphSelectionType::CommitRange:
        return withCommits(*m_commits, std::move(branch));
    case VLComparisonGraphSelectionType::Branch:
        return withBranch(std::move(branch), m_baseBranch);
    case VLComparisonGraphSelectionType::UncommittedChanges:
        break;
    }
    VL_ASSERT_MSG(false, QStringLiteral("Can't replace the branch for an uncommitted changes selection"));
    return nullptr;
}

bool VLComparisonGraphSelection::operator==(const VLComparisonGraphSelection &other) const
{
    // Types are compared first, so a range holding just one commit differs from a commit selection
    // of that same commit.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case VLComparisonGraphSelectionType::Commit:
    case VLComparisonGraphSelectionType::CommitRange:
        // The lanes take no part: a commit is the same selection on either lane.
        return VLComparisonGraphCommit::isEqual(m_commits.value_or(VLComparisonGraphCommits()),
                                                other.m_commits.value_or(VLComparisonGraphCommits()));
    // The base counts too: the same lane against another base is a different selection.
    case VLComparisonGraphSelectionType::Branch:
        return VLComparisonGraphBranch::isEqual(m_branch, other.m_branch)
            && VLComparisonGraphBranch::isEqual(m_baseBranch, other.m_baseBranch);
    case VLComparisonGraphSelectionType::UncommittedChanges:
        return true;
    }
    return false;
}

bool VLComparisonGraphSelection::isEqual(const VLComparisonGraphSelectionPtr &a, const VLComparisonGraphSelectionPtr &b)
{
    return vl_valuesEqual(a, b);
}

// The selections the graph page asks for, from the lanes of this graph.

VLComparisonGraphSelectionPtr VLComparisonGraph::selectionWithBranch(const QString &name) const
{
    VLComparisonGraphBranchPtr branch = branchWithName(name);
    if (!branch)
        return nullptr;
    // The base is whichever lane was not asked for. With current lane main and compare lane dev,
    // asking for dev gives dev against main, and asking for main gives main against dev. Without a
    // compare lane, main gets a null base.
    VLComparisonGraphBranchPtr base =
        VLComparisonGraphBranch::isEqual(branch, m_currentBranch) ? m_compareBranch : m_currentBranch;
    return VLComparisonGraphSelection::withBranch(std::move(branch), std::move(base));
}

VLComparisonGraphSelectionPtr VLComparisonGraph::selectionWithCommit(const QString &sha) const
{
    // A commit that both lanes hold is therefore selected on the current lane.
    if (VLComparisonGraphCommitPtr commit = m_currentBranch->commitWithSHA(sha))
        return VLComparisonGraphSelection::withCommit(std::move(commit), m_currentBranch);
    if (m_compareBranch) {
        if (VLComparisonGraphCommitPtr commit = m_compareBranch->commitWithSHA(sha))
            return VLComparisonGraphSelection::withCommit(std::move(commit), m_compareBranch);
    }
    return nullptr;
}

VLComparisonGraphSelectionPtr VLComparisonGraph::selectionFromCommit(const QString &firstSHA,
                                                                     const QString &secondSHA) const
{
    // The whole run comes from one lane; parts of two lanes are never joined. The test is for
    // presence, so an empty list from the current lane would still count as its answer.
    if (std::optional<VLComparisonGraphCommits> commits = m_currentBranch->commitsFromSHA(firstSHA, secondSHA))
        return VLComparisonGraphSelection::withCommits(std::move(*commits), m_currentBranch);
    if (m_compareBranch) {
        if (std::optional<VLComparisonGraphCommits> commits = m_compareBranch->commitsFromSHA(firstSHA, secondSHA))
            return VLComparisonGraphSelection::withCommits(std::move(*commits), m_compareBranch);
    }
    return nullptr;
}
