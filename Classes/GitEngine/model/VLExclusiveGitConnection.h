#pragma once

#include "VLGitConnection.h"
#include "VLGitLFSProgress.h"
#include "VLGitProgressTracker.h"

#include <QString>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// The connection of an exclusive operation: the operations that change the work tree, the index,
// local references or the configuration. It runs at high priority, and the repository's read/write
// queue runs it alone. Every operation that changes the repository belongs here.
class VLExclusiveGitConnection : public VLGitConnection {
public:
    static std::shared_ptr<VLExclusiveGitConnection> create(const std::shared_ptr<VLRepository> &repository);

    static QString connectionType() { return QStringLiteral("Exclusive"); }
    static vl::DispatchPriority schedulerPriority() { return vl::DispatchPriority::High; }
    // The bundle identifier, ".", the class name.
    static QString schedulerName();

    VLExclusiveGitConnection(Private, const std::shared_ptr<VLRepository> &repository);

    QString description() const;

    // ---- Default remote URL and the ignore file

    // Points the default remote at the URL (with the standard fetch refspec of its name), or adds
    // "origin" with it when there is no remote. Sends remoteUpdated at the end, also after a failure.
    rx::Signal<rx::Unit> updateDefaultRemoteURL(const QString &newRemoteURL);
    // Replaces the whole ignore file with the text, as UTF-8, in one step; then sends
    // workingDirectoryUpdated. Refuses to rewrite an ignore file that is not UTF-8 text, whose
    // content the text could not hold unchanged.
    rx::Signal<rx::Unit> writeGitIgnore(const QString &ignoreText);
    // Appends a line end, the pattern and a line end to the ignore file (created when missing). The
    // file's bytes are kept as they are, whatever their encoding.
    rx::Signal<rx::Unit> ignorePattern(const QString &pattern);
    // The same with the pattern's bytes, which need not be UTF-8.
    rx::Signal<rx::Unit> ignorePatternBytes(const QByteArray &pattern);
    // Ignores the item's file: its path, escaped so that the pattern matches that file alone, goes
    // into the ignore file, then "git rm --cached" takes it out of the index (a failure there, as
    // for an untracked file, is dropped).
    rx::Signal<rx::Unit> ignoreFile(const VLGitStatusItem &file);
    // The pattern of the ignore file that matches exactly the repository-relative path; a null
    // string for a path that no pattern can name (one with a line end in it). The bytes of a path
    // give the bytes of the pattern, for a name in any encoding.
    static QByteArray ignorePatternForPath(const QByteArray &localPath);
    static QString ignorePatternForPath(const QString &localPath);

    // ---- Staging and committing

    // Stages whole files: a path deleted or renamed away in the work tree leaves the index, every
    // other item is added from the work tree (a submodule with the commit checked out in it). The
    // index file is written once, at the end, and only when every step succeeded.
    rx::Signal<rx::Unit> stageStatusItems(const std::vector<VLGitStatusItem> &statusItems);
    // Applies the patches (one complete unified diff per file, each ending with a line end, hunks
    // against the index) to the index alone, in one "git apply" run. Patches are bytes, applied as
    // they are: a file's lines keep their encoding. A file's patch must come from the version the
    // index holds now (its "index" line names it); otherwise nothing is applied and the operation
    // fails with VLRepositoryErrorDomain 266, since lines without context would land wherever their
    // line numbers point.
    rx::Signal<rx::Unit> stagePatches(const QList<QByteArray> &patches);
    // Commits the index with the message ("git commit"; git's hooks run). Nothing to commit counts
    // as success. On completion sends HEADUpdated, then workingDirectoryUpdated.
    rx::Signal<rx::Unit> commitWithMessage(const QString &message);
    // Commits the reversal of the commit (a merge against its first parent), with git's message.
    // Sends git's output; on completion workingDirectoryUpdated, then HEADUpdated.
    rx::Signal<QByteArray> revertCommit(const VLGitCommitHandle &commit);
    // Applies the commit's changes (binary files too) to the work tree, not the index. Sends git's
    // output; on completion workingDirectoryUpdated.
    rx::Signal<QByteArray> applyCommitToWorkingDirectory(const VLGitCommitHandle &commit);

    // ---- Submodule update

    // A submodule to update, with the repository of its folder when there is one.
    using SubmodulePair = std::pair<VLGitSubmoduleHandle, std::shared_ptr<VLRepository>>;

    // The submodules that need an update: those in HEAD or the index that are not checked out, or
    // are checked out without changes of their own (untracked files and changes inside their own
    // submodules do not count). Pairs in the order their checks finish.
    rx::Signal<SubmodulePair> submodulesToUpdate();
    // Brings the submodules (all that need it when the list is empty) to the commits the work tree
    // records: initializes those never set up, keeps the remote URL of existing submodule
    // repositories in step with this repository's settings, runs one "git submodule update" for
    // all of them, then updates each submodule's own submodules in an operation of its own. Sends
    // each submodule repository updated, followed by those of its own submodules; sends
    // workingDirectoryUpdated when it ends, also after a failure.
    rx::Signal<std::shared_ptr<VLRepository>> updateSubmodules(const std::vector<VLGitSubmoduleHandle> &submodules);
    rx::Signal<std::shared_ptr<VLRepository>> updateSubmodules();

    // ---- Clone

    // One report of a clone's progress: the fraction done (0 to 1) and a status text.
    using CloneProgress = std::tuple<double, QString>;
    // The share of each step of git's clone progress.
    static const VLGitProgressTracker::StepCosts &cloneStepCosts();
    // Fills the repository's folder with a clone of the source and reports progress: git's own
    // (the latest fraction with the latest line of a known step) and Git LFS downloads. The folder
    // must be empty: a folder that holds anything fails at once and is left untouched. When the
    // clone fails, the folder is removed if git left it empty. A successful clone sends
    // HEADUpdated, fetchCompleted and branchesUpdated, then updates the submodules; the end, also
    // a failure, sends workingDirectoryUpdated. Not timed.
    rx::Signal<CloneProgress> cloneFromURLString(const QString &sourceURLString);

    // ---- Merge, sync and pull

    // Syncs the current branch with its tracking branch on the default remote. With local commits:
    // fetch (the first half of the progress), bring the remote commits in (rebase, or merge when a
    // local commit is a merge; refused with 259 while changes are unstaged) and push (the second
    // half). Without: put unstaged changes in a stash, pull by merging, and pop the stash again.
    // pullCompleted when remote commits were brought in; at its end, also after a failure,
    // HEADUpdated and workingDirectoryUpdated.
    rx::Signal<double> syncWithBranch(const VLGitBranch &branch, const std::optional<VLGitBranch> &trackingBranch);
    // Fetches from the default remote (and a fork's parent), then brings the fetched commits of the
    // tracking branch (FETCH_HEAD without one) into the current branch, merging or rebasing. Sends
    // progress fractions; pullCompleted on success; at its end, also after a failure, HEADUpdated
    // and workingDirectoryUpdated.
    rx::Signal<double> pullFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch, bool rebasing);
    // Rebases onto or merges (fast-forward where possible) the tracking branch, FETCH_HEAD without
    // one, then updates the submodules. A rebase that stops with conflicts is aborted and a merge
    // is tried instead; nothing to merge (263, 264, 287) counts as done. Sends Git LFS progress.
    rx::Signal<double> bringInChangesFromTrackingBranch(const std::optional<VLGitBranch> &trackingBranch,
                                                        bool usingRebase);
    // "git rebase --abort"; at its end HEADUpdated and workingDirectoryUpdated.
    rx::Signal<rx::Unit> abortRebase();
    // Whether one of the commits has more than one parent.
    static bool containsMergeCommit(const std::vector<VLGitCommitHandle> &commits);
    // "git merge --no-ff" of the branch into the current branch. Sends YES when the merge stopped
    // with conflicts (they stay in the work tree for the user), NO when it was made. At its end HEADUpdated and
    // workingDirectoryUpdated.
    rx::Signal<bool> mergeIntoCurrentBranch(const VLGitBranch &branch);
    // Merges the source into the destination, switching to the destination first (with the
    // automatic stash) and back afterwards unless the merge stopped with conflicts. Sends YES for
    // conflicts. At its end workingDirectoryUpdated and HEADUpdated.
    rx::Signal<bool> mergeBranch(const VLGitBranch &sourceBranch, const VLGitBranch &destinationBranch);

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
    rx::Signal<rx::Unit> resetPathspecs(const QList<QByteArray> &pathspecs, const VLGitCommitHandle &commit);
    // The same for paths that are text (UTF-8 on disk).
    rx::Signal<rx::Unit> resetPathspecs(const QStringList &pathspecs, const VLGitCommitHandle &commit);
    // Throws away the item's changes after putting a copy of every file it overwrites or deletes in
    // the Trash (VLTrash): its own and, for a rename, the file at the old path, which is checked out
    // again; a new file is deleted. Sends the copies' places in the Trash (nothing for a file that
    // was already gone from the work tree). A copy that cannot be made fails the operation and
    // nothing is discarded. Paths are the item's bytes throughout.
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
    // workingDirectoryUpdated at the end, also after a failure. Ignored files that the checkout
    // would overwrite or remove are copied to the Trash first (trashIgnoredFilesReplacedByCheckout).
    rx::Signal<VLGitLFSProgress> checkoutTreeish(const QString &treeish);
    // Puts a copy of every ignored file that checking out the tree-ish would overwrite or remove in
    // the Trash: one the tree-ish tracks with other content, one where it has a folder, and the
    // files of an ignored folder where it has a file. git takes ignored files for expendable and
    // keeps no copy. A copy that cannot be made fails the operation. Nothing for a tree-ish that
    // names no tree.
    rx::Signal<rx::Unit> trashIgnoredFilesReplacedByCheckout(const QString &treeish);
    // With a remote name: first a local branch of the local name tracking remote/treeish (an
    // existing one is used unchanged), which is then checked out. Without: checkoutTreeish.
    rx::Signal<VLGitLFSProgress> checkoutTreeish(const QString &treeish, const QString &localName,
                                                 const QString &remoteName);
    // The same, then, with the flag, the submodules are updated (a failure is only logged).
    rx::Signal<VLGitLFSProgress> checkoutBranchNamed(const QString &branchName, const QString &remoteName,
                                                     const QString &localName, bool updatingSubmodules);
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
    // checked out come back. Sends the checkout's Git LFS progress. Every name the switch uses is
    // checked before anything is stashed; when the checkout fails, the stash it made is popped
    // back (and the record restored) before the error is reported.
    rx::Signal<VLGitLFSProgress> checkoutBranch(const VLGitBranch &branch, bool leavingChangesInWorkingDirectory);

    // Brings submodules in line with the commits the parent records: the given submodules, or all
    // that need it for an empty list (updateSubmodules), without its values. Tests may put an
    // updater of their own in its place to see when and with what it is called.
    using SubmoduleUpdater = std::function<rx::Signal<rx::Unit>(const std::shared_ptr<VLExclusiveGitConnection> &,
                                                                const std::vector<VLGitSubmoduleHandle> &)>;
    void setSubmoduleUpdater(SubmoduleUpdater updater) { submoduleUpdater = std::move(updater); }
    rx::Signal<rx::Unit> updateSubmodulesWithUpdater(const std::vector<VLGitSubmoduleHandle> &submodules);

    // ---- Git LFS tracking, branch renaming and upstream setting

    // "git lfs track" of the pattern (after "--", so that a pattern starting with "-" is a pattern):
    // git-lfs writes it into the attributes file. workingDirectoryUpdated at the end, also after a
    // failure.
    rx::Signal<rx::Unit> trackGitLFSPathspec(const QString &pathspec);
    // "git lfs untrack" of the pattern; workingDirectoryUpdated only when it succeeded.
    rx::Signal<rx::Unit> untrackGitLFSPathspec(const QString &pathspec);
    // Renames the local branch (its settings, the upstream among them, go along) and then moves its
    // automatic-stash record to the new name. A name that is not valid or already taken is refused
    // before anything changes. Sends branchesUpdated, then the branch under its new name.
    rx::Signal<VLGitBranch> renameBranch(const VLGitBranch &branch, const QString &name);
    // Sets the local branch's upstream to the tracking branch (without one, removes it); then
    // branchesUpdated.
    rx::Signal<rx::Unit> setTrackingBranchForBranch(const VLGitBranch &branch,
                                                    const std::optional<VLGitBranch> &trackingBranch);

private:
    SubmoduleUpdater submoduleUpdater;
};

using VLExclusiveGitConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;
