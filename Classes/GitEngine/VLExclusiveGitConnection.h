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
    // Ignores the item's file: its path, escaped so that the pattern matches that file alone, goes
    // into the ignore file, then "git rm --cached" takes it out of the index (a failure there, as
    // for an untracked file, is dropped).
    rx::Signal<rx::Unit> ignoreFile(const VLGitStatusItem &file);
    // The pattern of the ignore file that matches exactly the repository-relative path; a null
    // string for a path that no pattern can name (one with a line end in it).
    static QString ignorePatternForPath(const QString &localPath);

    // ---- Staging and committing

    // Stages whole files: a path deleted or renamed away in the work tree leaves the index, every
    // other item is added from the work tree (a submodule with the commit checked out in it). The
    // index file is written once, at the end, and only when every step succeeded.
    rx::Signal<rx::Unit> stageStatusItems(const std::vector<VLGitStatusItem> &statusItems);
    // Applies the patch texts (one complete unified diff per file, each ending with a line end,
    // hunks against the index) to the index alone, in one "git apply" run.
    rx::Signal<rx::Unit> stagePatches(const QStringList &patches);
    // Commits the index with the message ("git commit"; git's hooks run). Nothing to commit counts
    // as success. On completion sends HEADUpdated, then workingDirectoryUpdated.
    rx::Signal<rx::Unit> commitWithMessage(const QString &message);
    // Commits the reversal of the commit (a merge against its first parent), with git's message.
    // Sends git's output; on completion workingDirectoryUpdated, then HEADUpdated.
    rx::Signal<QByteArray> revertCommit(const VLGitCommitHandle &commit);
    // Applies the commit's changes (binary files too) to the work tree, not the index. Sends git's
    // output; on completion workingDirectoryUpdated.
    rx::Signal<QByteArray> applyCommitToWorkingDirectory(const VLGitCommitHandle &commit);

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
