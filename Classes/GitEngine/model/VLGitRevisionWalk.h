#pragma once

#include "VLGitHandles.h"

#include <git2.h>

#include <memory>
#include <string>
#include <unordered_set>

// A revision walk: commits pushed as starting points, commits hidden (they and everything
// reachable from them are left out), then one commit per step, newest commit time first, until the
// end. Commits may be hidden while the walk runs: what they reach is left out of the rest of the
// walk. A first-parent walk follows only the first parent of each commit it gives, as
// "git rev-list --first-parent" does: what merges brought in is not given, while the line below
// them is; hidden history is still read through every parent.
//
// The walk keeps libgit2's order and rules (commit time order, ties in the order the commits were
// reached; with commits hidden before the first step, everything the starting points reach is read
// first, so that no commit reachable from a hidden one is given) but is made here, for two faults
// of libgit2 1.5's walker: a commit hidden during the walk hides nothing it reaches, and a shallow
// clone fails with "object not found" at the parents the clone left out. Here the commits that
// ".git/shallow" lists are root commits, as git treats them.
//
// A walk is used on one thread (its connection's scheduler) and keeps its repository alive.
class VLGitRevisionWalk {
public:
    // A new walk of the repository; 0, or libgit2's error code.
    static int create(std::shared_ptr<VLGitRevisionWalk> *out, const VLGitRepositoryHandle &repository);
    ~VLGitRevisionWalk();
    VLGitRevisionWalk(const VLGitRevisionWalk &) = delete;
    VLGitRevisionWalk &operator=(const VLGitRevisionWalk &) = delete;

    // Each 0, or libgit2's error code (a missing object: GIT_ENOTFOUND).
    int push(const git_oid *commit);
    int hide(const git_oid *commit);
    // Newest commit time first (GIT_SORT_TIME), which is the walk's only order; kept so that the
    // callers say which order they rely on.
    int sortByTime() { return 0; }
    // From now on the commits given follow first parents only (before the first step).
    void simplifyFirstParent();
    // The next commit: 0, GIT_ITEROVER at the end, or libgit2's error code.
    int next(git_oid *out);
    // The same, the commit itself (the caller frees it); read once where the walk read it anyway.
    int nextCommit(git_commit **out);

    git_repository *repository() const { return owner.get(); }
    // The commits ".git/shallow" listed when the walk was made: its roots.
    const std::unordered_set<std::string> &shallowBoundaries() const;

    // The commits ".git/shallow" lists; empty for a complete repository. 0, or an error code when
    // the file exists but cannot be read.
    static int shallowCommits(std::unordered_set<std::string> *SHAs, git_repository *repository);

private:
    class Walk;
    explicit VLGitRevisionWalk(VLGitRepositoryHandle repository);

    VLGitRepositoryHandle owner;
    std::unique_ptr<Walk> walk;
};

using VLGitRevisionWalkPtr = std::shared_ptr<VLGitRevisionWalk>;
