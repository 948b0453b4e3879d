#pragma once

#include "Commits/VLComparisonGraphCommit.h"
#include "GitEngine/VLGitOID.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class VLComparisonGraphBranch;
using VLComparisonGraphBranchPtr = std::shared_ptr<const VLComparisonGraphBranch>;

// One lane of the comparison graph: a branch (or the detached HEAD) with the loaded part of its
// history, newest first from the tip. Immutable; every change makes a new lane that shares the very
// commit objects of its source.
//
// Two lanes are equal when their names, display names, synced SHAs and tips are: how much history
// each holds takes no part, so a lane that only grew older history equals the one it grew from.
class VLComparisonGraphBranch : public std::enable_shared_from_this<VLComparisonGraphBranch> {
public:
    // A lane that has not loaded all of its history.
    static VLComparisonGraphBranchPtr make(const QString &name, const QString &displayName, const VLGitOID &OID,
                                           const std::optional<QString> &syncedSHA, VLComparisonGraphCommits commits);

    // The lane's identity: the branch's name, or "HEAD" for a detached head.
    const QString &name() const { return m_name; }
    const QString &displayName() const { return m_displayName; }
    // The newest commit the remote also has; nothing when the branch is not published.
    const std::optional<QString> &syncedSHA() const { return m_syncedSHA; }
    // The loaded history, newest first, starting at the tip.
    const VLComparisonGraphCommits &commits() const { return *m_commits; }
    // The tip commit's id.
    const VLGitOID &OID() const { return m_OID; }
    QString tipSHA() const { return m_OID.SHA(); }
    // The loaded commits the remote lacks: those newer than the synced commit (all of them when the
    // synced commit is absent or not loaded).
    const VLComparisonGraphCommits &localCommits() const { return *m_localCommits; }
    // The same list, shared with the lane: lanes made from this one keep it while it stays the same.
    const VLSharedComparisonGraphCommits &sharedLocalCommits() const { return m_localCommits; }
    // Nothing older than the loaded commits remains.
    bool hasLoadedAllCommits() const { return m_hasLoadedAllCommits; }
    bool hasTriedLoadingCommits() const { return m_hasLoadedAllCommits || !m_commits->empty(); }
    // Where older history continues: the first parent of the oldest loaded commit (nothing when that
    // is a root commit), or the tip when nothing is loaded.
    std::optional<QString> nextSHA() const;

    // Copies that change one field; the flag of loaded history is kept.
    VLComparisonGraphBranchPtr withOID(const VLGitOID &OID) const;
    VLComparisonGraphBranchPtr withSyncedSHA(const std::optional<QString> &syncedSHA) const;
    // The given (newer) commits on top of this lane's; the flag of loaded history is cleared.
    VLComparisonGraphBranchPtr appendCommits(const VLComparisonGraphCommits &commits) const;
    // This lane's commits followed by the given (older) ones, with the flag cleared; this very lane
    // when nothing is given.
    VLComparisonGraphBranchPtr prependCommits(const std::optional<VLComparisonGraphCommits> &commits) const;
    VLComparisonGraphBranchPtr withHasLoadedAllCommits(bool hasLoadedAllCommits) const;

    // The first (newest) loaded commit with the SHA.
    VLComparisonGraphCommitPtr commitWithSHA(const QString &sha) const;
    // The loaded commits between the two SHAs, both included, newest first, whichever order the SHAs
    // come in; nothing when either is not loaded.
    std::optional<VLComparisonGraphCommits> commitsFromSHA(const QString &firstSHA, const QString &secondSHA) const;
    // The loaded commits older than the one with the SHA (possibly none); nothing when it is not loaded.
    std::optional<VLComparisonGraphCommits> commitsBeforeSHA(const QString &sha) const;

    // Equality by name, display name, synced SHA and tip.
    bool operator==(const VLComparisonGraphBranch &other) const;
    size_t hashValue() const;
    // Equality of two lanes that may be absent (two absent ones are equal).
    static bool isEqual(const VLComparisonGraphBranchPtr &a, const VLComparisonGraphBranchPtr &b);

private:
    friend class VLComparisonGraph;
    friend class VLComparisonGraphUpdate;

    VLComparisonGraphBranch() = default;
    static VLComparisonGraphBranchPtr make(const QString &name, const QString &displayName, const VLGitOID &OID,
                                           const std::optional<QString> &syncedSHA, VLComparisonGraphCommits commits,
                                           bool hasLoadedAllCommits);
    using SharedCommits = VLSharedComparisonGraphCommits;
    // A lane over lists it shares; the local commits are worked out when none are given.
    static VLComparisonGraphBranchPtr make(const QString &name, const QString &displayName, const VLGitOID &OID,
                                           const std::optional<QString> &syncedSHA, SharedCommits commits,
                                           SharedCommits localCommits, bool hasLoadedAllCommits);
    std::optional<size_t> indexOfCommitWithSHA(const QString &sha) const;

    QString m_name;
    QString m_displayName;
    std::optional<QString> m_syncedSHA;
    // Never null. Shared with the lanes made from this one with the same commits (another tip, the
    // end of the history reached): a lane of a million commits is not copied for a flag. A lane
    // whose commits are all local shares one list for both.
    SharedCommits m_commits;
    VLGitOID m_OID;
    SharedCommits m_localCommits;
    bool m_hasLoadedAllCommits = false;
};

size_t qHash(const VLComparisonGraphBranch &branch, size_t seed = 0);
