#pragma once

#include "History/VLComparisonGraphBranch.h"

#include <cstddef>
#include <memory>
#include <optional>

class VLComparisonGraph;
using VLComparisonGraphPtr = std::shared_ptr<const VLComparisonGraph>;
class VLComparisonGraphSelection;
using VLComparisonGraphSelectionPtr = std::shared_ptr<const VLComparisonGraphSelection>;

// The two lanes drawn above an open repository: the current branch and, optionally, the branch it
// is compared with. Immutable: every change of either lane makes a new graph, and consumers compare
// the previous and the next graph. Equality is that of the lanes (loaded history takes no part).
class VLComparisonGraph : public std::enable_shared_from_this<VLComparisonGraph> {
public:
    static VLComparisonGraphPtr make(VLComparisonGraphBranchPtr currentBranch,
                                     VLComparisonGraphBranchPtr compareBranch = nullptr);

    const VLComparisonGraphBranchPtr &currentBranch() const { return m_currentBranch; }
    // Null when the current branch is shown alone.
    const VLComparisonGraphBranchPtr &compareBranch() const { return m_compareBranch; }

    VLComparisonGraphPtr withCurrentBranch(VLComparisonGraphBranchPtr currentBranch) const;
    // Null removes the compare lane.
    VLComparisonGraphPtr withCompareBranch(VLComparisonGraphBranchPtr compareBranch) const;

    // The lane of that name, the current lane first.
    VLComparisonGraphBranchPtr branchWithName(const QString &name) const;
    // The commit of that SHA, looked for in the current lane first.
    VLComparisonGraphCommitPtr commitWithSHA(const QString &sha) const;
    // The run of commits between the two SHAs from the first lane that holds both.
    std::optional<VLComparisonGraphCommits> commitsFromSHA(const QString &firstSHA, const QString &secondSHA) const;
    // No compare lane, or the compare lane holds no commits.
    bool branchUpToDate() const;

    // Older history attached below the lane it continues. `commits` (newest first) were loaded for
    // a lane of `fromGraph`; they are attached to this graph when the step from that graph to this
    // one keeps the lanes, else dropped. Returns this very graph when no lane takes them.
    VLComparisonGraphPtr saveCommits(const VLComparisonGraphCommits &commits,
                                     const VLComparisonGraphPtr &fromGraph) const;
    // Every loaded commit of the previous graph's lanes that still continues a lane of this graph.
    // Returns this very graph when there is no previous graph or nothing fits.
    VLComparisonGraphPtr saveCommits(const VLComparisonGraphPtr &previousGraph) const;

    // Selections from what the graph page reports: a lane by name (against the other lane), one
    // commit by SHA, a run of commits between two SHAs. Nothing when no lane matches.
    VLComparisonGraphSelectionPtr selectionWithBranch(const QString &name) const;
    VLComparisonGraphSelectionPtr selectionWithCommit(const QString &sha) const;
    VLComparisonGraphSelectionPtr selectionFromCommit(const QString &firstSHA, const QString &secondSHA) const;

    bool operator==(const VLComparisonGraph &other) const;
    size_t hashValue() const;
    // Equality of two graphs that may be absent (two absent ones are equal).
    static bool isEqual(const VLComparisonGraphPtr &a, const VLComparisonGraphPtr &b);

private:
    VLComparisonGraph() = default;

    VLComparisonGraphBranchPtr m_currentBranch;
    VLComparisonGraphBranchPtr m_compareBranch;
};

size_t qHash(const VLComparisonGraph &graph, size_t seed = 0);
