#pragma once

#include "VLGitConnection.h"

// The connection of an exclusive operation: the operations that change the work tree, the index,
// local references or the configuration. It runs at high priority, and the repository's read/write
// queue runs it alone. The Parts that change the repository add their operations here.
class VLExclusiveGitConnection : public VLGitConnection {
public:
    static std::shared_ptr<VLExclusiveGitConnection> create(const std::shared_ptr<VLRepository> &repository);

    static QString connectionType() { return QStringLiteral("Exclusive"); }
    static vl::DispatchPriority schedulerPriority() { return vl::DispatchPriority::High; }
    // The bundle identifier, ".", the class name.
    static QString schedulerName();

    VLExclusiveGitConnection(Private, const std::shared_ptr<VLRepository> &repository);

    QString description() const;

    // ---- Merge, sync and pull

    // Fetches from the default remote (and a fork's parent), then brings the fetched commits of the
    // tracking branch (FETCH_HEAD without one) into the current branch, merging or rebasing. Sends
    // progress fractions; pullCompleted on success; at its end, also after a failure, HEADUpdated
    // and workingDirectoryUpdated.
    rx::Signal<double> pullFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch, bool rebasing);
    // Rebases onto or merges (fast-forward where possible) the tracking branch, FETCH_HEAD without
    // one, then updates the submodules. A rebase that stops with conflicts is aborted and a merge
    // is tried instead; nothing to merge (263, 264, 287) counts as done. Sends Git LFS progress.
    rx::Signal<double> bringInChangesFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch, bool usingRebase);
    // "git rebase --abort"; at its end HEADUpdated and workingDirectoryUpdated.
    rx::Signal<rx::Unit> abortRebase();
    // Whether one of the commits has more than one parent.
    static bool containsMergeCommit(const std::vector<VLGitCommitHandle> &commits);
    // "git merge --no-ff" of the branch into the current branch. Sends YES when the merge stopped
    // with conflicts (they stay in the work tree for the user), NO when it was made. At its end HEADUpdated and
    // workingDirectoryUpdated.
    rx::Signal<bool> mergeIntoCurrentBranch(const VLGitBranch &branch);

    // The submodule update that follows every bring-in, replaceable (tests, and until the
    // submodule update exists in this build it completes at once).
    using SubmoduleUpdater = std::function<rx::Signal<rx::Unit>(const std::shared_ptr<VLExclusiveGitConnection> &)>;
    static void setSubmoduleUpdater(SubmoduleUpdater updater);
    rx::Signal<rx::Unit> updateSubmodulesAfterBringingIn();

protected:
    std::shared_ptr<VLExclusiveGitConnection> sharedExclusive()
    {
        return std::static_pointer_cast<VLExclusiveGitConnection>(shared_from_this());
    }
};

using VLExclusiveGitConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;
