/*
 * Keeps one branch's loaded commits, newest first, and derives from them which are local. Every
 * lane is filled in by the last make() overload and only read afterwards. Copies that keep both
 * the commits and the synced SHA hand over the local list too, while a change of either has it
 * worked out again. Lookups by SHA scan the list from its newest end.
 */
#include "History/VLComparisonGraphBranch.h"
#include "Commits/VLValueEquality.h"
#include "Log.h"

#include <QHashFunctions>

#include <algorithm>

VLComparisonGraphBranchPtr VLComparisonGraphBranch::make(const QString &name, const QString &displayName,
                                                         const VLGitOID &OID, const std::optional<QString> &syncedSHA,
                                                         VLComparisonGraphCommits commits)
{
    return make(name, displayName, OID, syncedSHA, std::move(commits), false);
}

VLComparisonGraphBranchPtr VLComparisonGraphBranch::make(const QString &name, const QString &displayName,
                                                         const VLGitOID &OID, const std::optional<QString> &syncedSHA,
                                                         VLComparisonGraphCommits commits, bool hasLoadedAllCommits)
{
    return make(name, displayName, OID, syncedSHA, vl_shareCommits(std::move(commits)), nullptr, hasLoadedAllCommits);
}

VLComparisonGraphBranchPtr VLComparisonGraphBranch::make(const QString &name, const QString &displayName,
                                                         const VLGitOID &OID, const std::optional<QString> &syncedSHA,
                                                         SharedCommits commits, SharedCommits localCommits,
                                                         bool hasLoadedAllCommits)
{
    VL_ASSERT(commits != nullptr);
    std::shared_ptr<VLComparisonGraphBranch> branch(new VLComparisonGraphBranch());
    branch->m_name = name;
    branch->m_displayName = displayName;
    branch->m_OID = OID;
    branch->m_syncedSHA = syncedSHA;
    branch->m_commits = std::move(commits);
    branch->m_hasLoadedAllCommits = hasLoadedAllCommits;
    // A given local list is taken as it is, so it must belong to the same commits and synced SHA.
    if (localCommits) {
        branch->m_localCommits = std::move(localCommits);
        return branch;
    }

    // Everything newer than the synced commit is local; all of it when the synced commit is not loaded.
    const VLComparisonGraphCommits &all = *branch->m_commits;
    auto synced = all.end();
    if (syncedSHA) {
        synced = std::find_if(all.begin(), all.end(),
                              [&](const VLComparisonGraphCommitPtr &commit) { return commit->sha() == *syncedSHA; });
    }
    // With commits D, C, B, A and B synced, the local list is D, C; with D synced it is an empty
    // list, not null, as localCommits() dereferences it. Without a synced commit both members
    // share one list.
    branch->m_localCommits =
        synced == all.end() ? branch->m_commits : std::make_shared<const VLComparisonGraphCommits>(all.begin(), synced);
    return branch;
}

std::optional<QString> VLComparisonGraphBranch::nextSHA() const
{
    if (m_commits->empty())
        return m_OID.SHA();
    const QStringList &parents = m_commits->back()->parentSHAs();
    if (parents.isEmpty())
        return std::nullopt;
    return parents.front();
}

// The local list depends on the commits and the synced SHA, not on the tip, so both lists can be
// shared.
VLComparisonGraphBranchPtr VLComparisonGraphBranch::withOID(const VLGitOID &OID) const
{
    return make(m_name, m_displayName, OID, m_syncedSHA, m_commits, m_localCommits, m_hasLoadedAllCommits);
}

// A new synced SHA moves the border between local and synced commits, so a null local list is
// passed to have make() look for it again.
VLComparisonGraphBranchPtr VLComparisonGraphBranch::withSyncedSHA(const std::optional<QString> &syncedSHA) const
{
    return make(m_name, m_displayName, m_OID, syncedSHA, m_commits, nullptr, m_hasLoadedAllCommits);
}

// Newer commits go in front: E, D given to a lane of C, B makes E, D, C, B. The tip id is kept, so
// a caller that moves the tip needs withOID() as well.
VLComparisonGraphBranchPtr VLComparisonGraphBranch::appendCommits(const VLComparisonGraphCommits &commits) const
{
    VLComparisonGraphCommits joined;
    joined.reserve(commits.size() + m_commits->size());
    joined.insert(joined.end(), commits.begin(), commits.end());
    joined.insert(joined.end(), m_commits->begin(), m_commits->end());
    return make(m_name, m_displayName, m_OID, m_syncedSHA, std::move(joined), false);
}

VLComparisonGraphBranchPtr
VLComparisonGraphBranch::prependCommits(const std::optional<VLComparisonGraphCommits> &commits) const
{
    // Nothing given keeps this lane and its flag, but an empty list still makes a new lane with
    // the flag cleared. shared_from_this() works because make() puts every lane in a shared_ptr.
    if (!commits)
        return shared_from_this();
    VLComparisonGraphCommits joined;
    joined.reserve(m_commits->size() + commits->size());
    joined.insert(joined.end(), m_commits->begin(), m_commits->end());
    joined.insert(joined.end(), commits->begin(), commits->end());
    return make(m_name, m_displayName, m_OID, m_syncedSHA, std::move(joined), false);
}

// Call this after prependCommits() or appendCommits(), not before, since the lanes they make have
// the flag cleared.
VLComparisonGraphBranchPtr VLComparisonGraphBranch::withHasLoadedAllCommits(bool hasLoadedAllCommits) const
{
    return make(m_name, m_displayName, m_OID, m_syncedSHA, m_commits, m_localCommits, hasLoadedAllCommits);
}

std::optional<size_t> VLComparisonGraphBranch::indexOfCommitWithSHA(const QString &sha) const
{
    const VLComparisonGraphCommits &commits = *m_commits;
    for (size_t index = 0; index < commits.size(); ++index) {
        if (commits[index]->sha() == sha)
            return index;
    }
    return std::nullopt;
}

VLComparisonGraphCommitPtr VLComparisonGraphBranch::commitWithSHA(const QString &sha) const
{
    const std::optional<size_t> index = indexOfCommitWithSHA(sha);
    return index ? (*m_commits)[*index] : nullptr;
}

std::optional<VLComparisonGraphCommits> VLComparisonGraphBranch::commitsFromSHA(const QString &firstSHA,
                                                                                const QString &secondSHA) const
{
    const std::optional<size_t> first = indexOfCommitWithSHA(firstSHA);
    if (!first)
        return std::nullopt;
    const std::optional<size_t> second = indexOfCommitWithSHA(secondSHA);
    if (!second)
        return std::nullopt;
    // The + 1 below is needed because the end of a range is excluded: indexes 3 and 1 give from 1
    // and to 3, so three commits are copied. std::minmax returns references here, valid because
    // both optionals live until the return.
    const auto [from, to] = std::minmax(*first, *second);
    return VLComparisonGraphCommits(m_commits->begin() + from, m_commits->begin() + to + 1);
}

std::optional<VLComparisonGraphCommits> VLComparisonGraphBranch::commitsBeforeSHA(const QString &sha) const
{
    const std::optional<size_t> index = indexOfCommitWithSHA(sha);
    if (!index)
        return std::nullopt;
    // Older commits lie after the index, and the + 1 leaves out the commit itself. For the oldest
    // one the range is empty, which differs from nothing.
    return VLComparisonGraphCommits(m_commits->begin() + *index + 1, m_commits->end());
}

bool VLComparisonGraphBranch::operator==(const VLComparisonGraphBranch &other) const
{
    return m_name == other.m_name && m_displayName == other.m_displayName && m_syncedSHA == other.m_syncedSHA
        && m_OID == other.m_OID;
}

// Uses the same four fields as operator==, as equal lanes must hash alike; a missing synced SHA
// adds 0.
size_t VLComparisonGraphBranch::hashValue() const
{
    return qHash(m_name) ^ qHash(m_displayName) ^ (m_syncedSHA ? qHash(*m_syncedSHA) : 0) ^ qHash(m_OID);
}

bool VLComparisonGraphBranch::isEqual(const VLComparisonGraphBranchPtr &a, const VLComparisonGraphBranchPtr &b)
{
    return vl_valuesEqual(a, b);
}

size_t qHash(const VLComparisonGraphBranch &branch, size_t seed)
{
    return branch.hashValue() ^ seed;
}
