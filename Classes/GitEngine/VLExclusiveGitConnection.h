#pragma once

#include "VLGitConnection.h"
#include "VLGitLFSProgress.h"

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

protected:
    std::shared_ptr<VLExclusiveGitConnection> sharedExclusive()
    {
        return std::static_pointer_cast<VLExclusiveGitConnection>(shared_from_this());
    }

public:
    // ---- Stash, reset, discard and undo

    // Puts every uncommitted change, untracked files included, into a new stash entry with the
    // message and resets the index and the work tree to HEAD. Sends the stash commit, or nothing
    // when there was nothing to stash (then nothing is reset). Sends workingDirectoryUpdated at the
    // end, also after a failure.
    rx::Signal<VLGitCommitHandle> pushStashWithMessage(const QString &message);
    // Applies and drops the stash entry ("stash@{1}"), then resets the index to HEAD so that what
    // it brings back is unstaged. Sends the reset's value; workingDirectoryUpdated at the end.
    rx::Signal<VLGitRepositoryHandle> popStash(const QString &stash);
    // Moves HEAD (or the branch it names) to the commit; a mixed reset also sets the index, a hard
    // one the index and the work tree. Sends the repository handle, then workingDirectoryUpdated
    // and HEADUpdated on completion.
    rx::Signal<VLGitRepositoryHandle> resetToCommit(const VLGitCommitHandle &commit, git_reset_t resetType);
    // Sets the index entries of the paths (taken literally, never as patterns) to the commit's
    // version; without a commit they leave the index. The work tree is untouched; an empty list
    // changes nothing. workingDirectoryUpdated at the end.
    rx::Signal<rx::Unit> resetPathspecs(const QStringList &pathspecs, const VLGitCommitHandle &commit);
    // Throws away the item's changes after putting a copy of its file in the Trash (VLTrash); a new
    // file is deleted. Sends the copy's place in the Trash (nothing when the file was already gone
    // from the work tree). A copy that cannot be made fails the operation and nothing is discarded.
    // A submodule is put back to the commit its parent records, and refused (VLRepositoryErrorDomain
    // 2) while it has changes inside.
    rx::Signal<QUrl> discardChangesToFileOrDeleteIfNew(const VLGitStatusItem &file);
    // Unstages the staged items, discards every item as above and, when no change is left, ends
    // an interrupted merge, revert, cherry-pick, rebase or mailbox application. Sends the Trash
    // places of all copies after that; workingDirectoryUpdated at the end.
    rx::Signal<QUrl> discardChangesForFiles(const std::vector<VLGitStatusItem> &files);
    // Takes back HEAD's commit and keeps its changes in the work tree, unstaged: a mixed reset to
    // its first parent, or, for the first commit of a branch, the branch is deleted (HEAD unborn)
    // and the index emptied. Sends no values; workingDirectoryUpdated, then HEADUpdated.
    rx::Signal<rx::Unit> undoMostRecentCommit();

    // ---- Checkout, branch deletion and automatic stash

    using VLGitConnection::deleteBranch;
    // Deletes the local branch's reference (one already gone counts as deleted), then forgets the
    // automatic stash recorded for it. The checked-out branch is not refused. branchesUpdated at
    // the end.
    rx::Signal<rx::Unit> deleteBranch(const VLGitBranch &branch);
    // "git checkout <treeish> --": sends the Git LFS progress of the checkout, then HEADUpdated and
    // workingDirectoryUpdated at the end, also after a failure.
    rx::Signal<VLGitLFSProgress> checkoutTreeish(const QString &treeish);
    // With a remote name: first a local branch of the local name tracking remote/treeish (an
    // existing one is used unchanged), which is then checked out. Without: checkoutTreeish.
    rx::Signal<VLGitLFSProgress> checkoutTreeish(const QString &treeish, const QString &localName, const QString &remoteName);
    // The same, then, with the flag, the submodules are updated (a failure is only logged).
    rx::Signal<VLGitLFSProgress> checkoutBranchNamed(const QString &branchName, const QString &remoteName, const QString &localName,
                                                     bool updatingSubmodules);
    // A local branch, submodules updated.
    rx::Signal<VLGitLFSProgress> checkoutBranchNamed(const QString &branchName);
    // Leaves HEAD detached at the commit.
    rx::Signal<VLGitLFSProgress> detachToCommit(const VLGitCommitHandle &commit);
    // Pops the stash entry of the stash commit (258 when git's stash list has none).
    rx::Signal<VLGitRepositoryHandle> popStashWithSHA(const QString &SHA);
    // Pops the automatic stash recorded for the current branch and forgets it; a pop that fails is
    // logged and the record kept. workingDirectoryUpdated at the end.
    rx::Signal<rx::Unit> restoreStashedChanges();
    // Switches to the branch. Unless told to leave the changes (or the automatic stash is turned
    // off under VantrelAppDelegateUseMagicStashingKey), the uncommitted changes are stashed and
    // recorded for the branch left; after the checkout, the changes recorded for the branch now
    // checked out come back. Sends the checkout's Git LFS progress.
    rx::Signal<VLGitLFSProgress> checkoutBranch(const VLGitBranch &branch, bool leavingChangesInWorkingDirectory);

    // How this connection brings submodules in line with the commits the parent records: the given
    // submodules, or all that need it for an empty list. Values are not used. Without an updater
    // nothing is updated: the update completes at once.
    using SubmoduleUpdater = std::function<rx::Signal<rx::Unit>(const std::shared_ptr<VLExclusiveGitConnection> &,
                                                                const std::vector<VLGitSubmoduleHandle> &)>;
    void setSubmoduleUpdater(SubmoduleUpdater updater) { submoduleUpdater = std::move(updater); }
    rx::Signal<rx::Unit> updateSubmodulesWithUpdater(const std::vector<VLGitSubmoduleHandle> &submodules);

private:
    SubmoduleUpdater submoduleUpdater;
};

using VLExclusiveGitConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;
