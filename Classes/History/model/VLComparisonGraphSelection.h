#pragma once

#include "History/VLComparisonGraph.h"

#include <memory>
#include <optional>

enum class VLComparisonGraphSelectionType {
    Commit = 0,              // one commit of a lane
    CommitRange = 1,         // a run of commits of a lane
    Branch = 2,              // a whole lane, against a base lane
    UncommittedChanges = 3,  // the working directory's changes
};

// What the user picked in the comparison graph. Immutable; holds the very lane and commit objects of
// the graph it was made from.
class VLComparisonGraphSelection {
public:
    // One commit of the lane.
    static VLComparisonGraphSelectionPtr withCommit(VLComparisonGraphCommitPtr commit,
                                                    VLComparisonGraphBranchPtr branch);
    // A run of commits of the lane.
    static VLComparisonGraphSelectionPtr withCommits(VLComparisonGraphCommits commits,
                                                     VLComparisonGraphBranchPtr branch);
    // A whole lane against the base lane (null when there is none).
    static VLComparisonGraphSelectionPtr withBranch(VLComparisonGraphBranchPtr branch,
                                                    VLComparisonGraphBranchPtr baseBranch);
    static VLComparisonGraphSelectionPtr uncommittedChanges();

    VLComparisonGraphSelectionType type() const { return m_type; }
    // One commit for a commit selection, the run for a range; nothing otherwise.
    const std::optional<VLComparisonGraphCommits> &commits() const { return m_commits; }
    // The lane of the commits, or the selected lane; null for the uncommitted changes.
    const VLComparisonGraphBranchPtr &branch() const { return m_branch; }
    // The other lane of a lane selection; null otherwise.
    const VLComparisonGraphBranchPtr &baseBranch() const { return m_baseBranch; }

    // The same selection on another lane object (the lane found again in a new graph). Only for a
    // selection that has a lane: the uncommitted changes have none, and asking stops the program.
    VLComparisonGraphSelectionPtr withBranch(VLComparisonGraphBranchPtr branch) const;

    // Commit selections are equal by their commits (whichever lane holds them), lane selections by
    // both lanes; all uncommitted-changes selections are equal.
    bool operator==(const VLComparisonGraphSelection &other) const;
    // Equality of two selections that may be absent (two absent ones are equal).
    static bool isEqual(const VLComparisonGraphSelectionPtr &a, const VLComparisonGraphSelectionPtr &b);

private:
    VLComparisonGraphSelection() = default;
    static VLComparisonGraphSelectionPtr make(VLComparisonGraphSelectionType type,
                                              std::optional<VLComparisonGraphCommits> commits,
                                              VLComparisonGraphBranchPtr branch, VLComparisonGraphBranchPtr baseBranch);

    VLComparisonGraphSelectionType m_type = VLComparisonGraphSelectionType::Commit;
    std::optional<VLComparisonGraphCommits> m_commits;
    VLComparisonGraphBranchPtr m_branch;
    VLComparisonGraphBranchPtr m_baseBranch;
};
