#pragma once

#include "Extensions/VLSignalExtensions.h"
#include "Dispatch/DispatchQueue.h"
#include "Error.h"
#include "Reactive/Reactive.h"
#include "VLBranch.h"
#include "VLCredentialRedaction.h"
#include "VLGitBranch.h"
#include "VLGitDiffDelta.h"
#include "VLGitErrorContext.h"
#include "VLGitHandles.h"
#include "VLGitLFSInfo.h"
#include "VLGitLFSProgress.h"
#include "VLGitOID.h"
#include "VLGitProgressTracker.h"
#include "VLGitRemote.h"
#include "VLGitStatusItem.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class VLRepository;
class VLGitConnection;
class VLTask;

// What the update subjects of a connection carry: the connection itself, held weakly, so that a
// listener that keeps the last value cannot keep the connection alive.
using VLGitConnectionRef = std::weak_ptr<VLGitConnection>;

// One timed step of a connection: the operation's name and the seconds it took.
using VLBenchmarkRecord = std::pair<QString, double>;

// The seven kinds of change a connection announces, in the order in which it completes them.
enum class VLGitConnectionUpdate {
    WorkingDirectory,
    HEAD,
    Branches,
    Remote,
    PushCompleted,
    PullCompleted,
    FetchCompleted,
};
inline constexpr int VLGitConnectionUpdateCount = 7;

// The serial scheduler of the per-repository settings: every read and change of the repositories'
// dictionaries in the preferences runs on it, one at a time, apart from the connections' own work.
rx::SchedulerPtr VLRepositoryUserDefaultsScheduler();

// The key of the automatic-stash SHAs in a repository's settings dictionary.
extern const QString VLRepositoryStashedShasKey;  // "VLRepositoryStashedShasKey"

// The name of the Git LFS filter in attributes files, and the first word of every Git LFS command.
extern const QString VLRepositoryGitLFSFilterName;  // "lfs"

// A connection to one repository for one operation.
//
// The repository creates a fresh connection for every operation it runs (a VLGitConnection for
// concurrent operations, a VLExclusiveGitConnection for exclusive ones); the operation's work is
// a signal made from the connection's operations, run on the connection's own serial scheduler.
// Queries go through the libgit2 repository that the connection opens on first need and keeps;
// networked and porcelain work runs the git program of the application's resources.
//
// The connection sends itself on its update subjects when its work changed that state. When the
// connection is released — once its operation has ended and its subscription is gone — it
// completes all eight subjects; the repository announces the changes then. Nothing but the
// running operation may hold a connection.
//
// Every operation returns a cold signal that runs on the connection's scheduler: the libgit2
// handles it uses never leave that scheduler. The operations are declared here and defined by
// topic, each topic in a source file of its own (VLGitConnection<Topic>.cpp).
class VLGitConnection : public std::enable_shared_from_this<VLGitConnection>, public VLGitErrorContext {
protected:
    struct Private {};

public:
    static std::shared_ptr<VLGitConnection> create(const std::shared_ptr<VLRepository> &repository);

    // Class-level values; the exclusive connection has its own.
    static QString connectionType() { return QStringLiteral("Concurrent"); }
    static vl::DispatchPriority schedulerPriority() { return vl::DispatchPriority::Default; }
    // The bundle identifier, ".", the class name.
    static QString schedulerName();

    VLGitConnection(Private, const std::shared_ptr<VLRepository> &repository, vl::DispatchPriority priority,
                    const QString &schedulerName);
    virtual ~VLGitConnection();
    VLGitConnection(const VLGitConnection &) = delete;
    VLGitConnection &operator=(const VLGitConnection &) = delete;

    const std::shared_ptr<VLRepository> &repository() const { return owner; }

    // What error translation reads: the repository's local name and its default remote's URL.
    QString repositoryLocalName() const override;
    rx::Signal<QString> defaultRemoteURLString() const override;
    const rx::SchedulerPtr &scheduler() const { return serialScheduler; }
    QString description() const;

    // ---- Update subjects

    rx::Signal<VLGitConnectionRef> workingDirectoryUpdated() const
    {
        return updateSignal(VLGitConnectionUpdate::WorkingDirectory);
    }
    rx::Signal<VLGitConnectionRef> HEADUpdated() const { return updateSignal(VLGitConnectionUpdate::HEAD); }
    rx::Signal<VLGitConnectionRef> branchesUpdated() const { return updateSignal(VLGitConnectionUpdate::Branches); }
    rx::Subject<VLGitConnectionRef> remoteUpdated() const
    {
        return updateSubjects[size_t(VLGitConnectionUpdate::Remote)];
    }
    rx::Signal<VLGitConnectionRef> pushCompleted() const { return updateSignal(VLGitConnectionUpdate::PushCompleted); }
    rx::Signal<VLGitConnectionRef> pullCompleted() const { return updateSignal(VLGitConnectionUpdate::PullCompleted); }
    rx::Signal<VLGitConnectionRef> fetchCompleted() const
    {
        return updateSignal(VLGitConnectionUpdate::FetchCompleted);
    }
    rx::Signal<VLGitConnectionRef> updateSignal(VLGitConnectionUpdate kind) const
    {
        return updateSubjects[size_t(kind)].signal();
    }
    // Timing records of the connection's steps; fed only while LOG_GIT is set.
    rx::Signal<VLBenchmarkRecord> benchmarkCompleted() const { return benchmarks.signal(); }

    // Sends this connection on the subject of the kind, on the calling thread.
    void sendUpdate(VLGitConnectionUpdate kind);
    // Sends a timing record on benchmarkCompleted.
    void recordBenchmark(const QString &name, double seconds) const { benchmarks.sendNext({name, seconds}); }

    // ---- Resources (the bundled git and Git LFS)

    static QUrl gitFolderURL();
    static QUrl gitExecutableURL();
    static QUrl gitTemplateFolderURL();
    static QUrl gitLFSFolderURL();
    static QUrl gitLFSExecutableURL();
    // The credential prompt program beside the application's executable, under the name git runs it
    // by (GIT_ASKPASS) and under the name ssh and ssh-add run it by (SSH_ASKPASS). Each name answers
    // only its own program's questions, and git hands its environment on to the ssh it starts, so
    // the two variables must name them apart.
    static QString askPassPath();
    static QString sshAskPassPath();

    // ---- Environment of git

    // The environment of every git (and, through git, Git LFS) process, made from the
    // application's own environment: the bundled programs first on the path, the credential
    // prompt for git and ssh, and nothing that would point git at another repository.
    static QMap<QString, QString> gitEnvironment(const QMap<QString, QString> &applicationEnvironment);
    static QMap<QString, QString> gitEnvironment();
    // The variables through which a calling git (a hook, a shell started by git) points its
    // children at its own repository; they are never passed on.
    static const QStringList &repositoryLocalEnvironmentVariables();

    // ---- Running git

    // A new, unstarted task of the bundled git with the arguments (its argument vector is "git"
    // followed by them) and git's environment.
    static std::shared_ptr<VLTask> shellTaskWithArguments(const QStringList &arguments);
    // The same with arguments as bytes: repository paths go to git exactly as git gave them.
    static std::shared_ptr<VLTask> shellTaskWithArguments(const QList<QByteArray> &arguments);
    // The words as git receives them (UTF-8), to which paths can be appended as they are.
    static QList<QByteArray> argumentBytes(const QStringList &words);
    // Gives the task git's environment (gitEnvironment()) and standard input from the null device,
    // so that git and ssh never read the application's standard input.
    static void configureTaskEnvironment(const std::shared_ptr<VLTask> &task);
    // A deferred signal that runs the task on the scheduler: in the repository's folder as it is
    // found at subscription (a folder that cannot be found fails with 268 "Missing repository"
    // instead of running git elsewhere), or in the application's folder without a repository.
    // One value, git's standard output, then completion; every error is the translated one. A
    // connection is required with a repository.
    static rx::Signal<QByteArray> launchTask(const std::shared_ptr<VLTask> &task,
                                             const std::shared_ptr<VLRepository> &repository,
                                             const rx::SchedulerPtr &scheduler,
                                             const std::shared_ptr<VLGitConnection> &connection);
    // git with the arguments, without a repository, on the scheduler.
    static rx::Signal<QByteArray> runShellWithArguments(const QStringList &arguments,
                                                        const rx::SchedulerPtr &scheduler);
    // git with the arguments in this connection's repository, on its scheduler. Timed under the
    // command line while LOG_GIT is set.
    rx::Signal<QByteArray> runShellWithArguments(const QStringList &arguments);
    rx::Signal<QByteArray> runShellWithArguments(const QList<QByteArray> &arguments);

    // ---- Handles

    // The libgit2 repository of the folder, opened once per connection. Fails with
    // VLRepositoryErrorDomain 268 "Missing repository" when the folder cannot be found or opened.
    rx::Signal<VLGitRepositoryHandle> repositoryHandle();
    rx::Signal<VLGitIndexHandle> indexHandle();
    rx::Signal<QUrl> gitDirectoryURL();
    // Never fails: NO on any failure.
    rx::Signal<bool> gitDirectoryExists();
    // The commit HEAD points to; 257 when HEAD has no target.
    rx::Signal<VLGitCommitHandle> HEADCommit();

    // ---- References and branches (what the repository model needs of them)

    rx::Signal<bool> isEmpty();
    rx::Signal<bool> isHEADUnborn();
    // At most one branch: the local branch of the name (with a remote name: one whose upstream is
    // on that remote or that has none), else the remote-tracking branch of the name on that remote
    // (by default the default remote). Fails with 280 "Invalid branch" when neither exists.
    rx::Signal<VLGitBranch> branchWithName(const QString &name, const QString &remoteName = QString());
    // The branch a record names, as the person picked it: for a record with a remote name that
    // remote's branch, never a local branch of the same short name (which may lag behind it or
    // follow another remote); for a local record branchWithName(shortName). Fails with 280 when
    // the branch does not exist.
    rx::Signal<VLGitBranch> branchNamedBy(const VLBranch &record);

    // ---- Remotes and the default branch

    // The default remote: "origin", else the first whose URL names an owner and a repository, else
    // the first; nothing when there is no remote or the configuration cannot be read. Never fails.
    rx::Signal<std::optional<VLGitRemote>> findDefaultRemote();
    // The branch the default remote's HEAD points to, else the first existing of the usual
    // default-branch names; completes without a value when there is none.
    rx::Signal<VLGitBranch> findDefaultBranch();

    // ---- Per-repository settings and automatic-stash SHAs

    // "%@_%@": the repository's local name and the path of its folder.
    rx::Signal<QString> userDefaultsKey();
    // The repository's settings dictionary; empty when there is none.
    rx::Signal<QVariantMap> userDefaults();
    // Replaces the dictionary by what the change makes of it; completes after the write.
    rx::Signal<rx::Unit> updateUserDefaults(std::function<QVariantMap(const QVariantMap &)> change);
    rx::Signal<rx::Unit> storeStashSHA(const QString &SHA, const QString &branchName);
    // The stored SHA, or a null string.
    rx::Signal<QString> stashSHAForBranchNamed(const QString &branchName);
    rx::Signal<rx::Unit> removeStoredStashSHAForBranchNamed(const QString &branchName);

    // ---- Merge analysis, reference lookup

    // The in-memory merge of the source branch into the destination; conflicts show as conflict
    // entries of the index. Nothing is written to the repository.
    rx::Signal<VLGitIndexHandle> indexByMergingBranch(const VLGitBranch &sourceBranch,
                                                      const VLGitBranch &destinationBranch);
    // Fails with libgit2's not-found error when the histories are unrelated.
    rx::Signal<VLGitCommitHandle> mergeBaseBetweenFirstOID(const VLGitOID &firstOID, const VLGitOID &secondOID);
    rx::Signal<VLGitReferenceHandle> lookUpRefWithName(const QString &refName);
    // Sends this connection on workingDirectoryUpdated at once, on the calling thread.
    void noteWorkingDirectoryChanged();

    // ---- Configuration, remotes, the description file and the default global ignore file

    // The repository's configuration, every level that applies to it. Never fails: when it cannot
    // be loaded (or the repository cannot be opened) the failure is logged and the value is null.
    rx::Signal<VLGitConfigHandle> loadConfiguration();
    // The key's text in the repository's configuration; a null string when the key is absent or the
    // configuration cannot be loaded.
    rx::Signal<QString> readValueForConfigKey(const QString &key);
    // Sets the key in the repository's own configuration file (.git/config) and completes; fails
    // when the configuration cannot be loaded or libgit2 refuses the write.
    rx::Signal<rx::Unit> writeValue(const QString &value, const QString &key);
    // The first remote of the configuration with that name, or nothing.
    rx::Signal<std::optional<VLGitRemote>> findRemoteWithName(const QString &name);
    // "git remote add" of the name and URL; completes or fails with the translated git error.
    rx::Signal<rx::Unit> addRemoteWithName(const QString &name, const QString &URLString);

    // The user's global git configuration, one read or write at a time on
    // VLGitConnectionGlobalConfigScheduler(). The read goes through libgit2's default
    // configuration (global, XDG and system files): the key's text, or a null string when absent.
    static rx::Signal<QString> readGlobalValueForConfigKey(const QString &key);
    // "git config --global" of the key and value; a null value unsets the key (which fails when the
    // key is not set). Completes or fails with the translated git error.
    static rx::Signal<rx::Unit> writeGlobalValue(const QString &value, const QString &key);

    // The "description" file of the git directory.
    rx::Signal<QUrl> gitDescriptionURL();
    // The description's text; a null string when the file cannot be read or holds git's default
    // text. Never fails.
    rx::Signal<QString> readGitDescription();
    // Writes a non-empty text as UTF-8, replacing the file in one step; an empty or null text
    // removes the file. Sends the file's URL.
    rx::Signal<QUrl> writeGitDescription(const QString &description);
    static const QString &defaultGitDescription();  // git's own text, which counts as none

    // Writes the user's global ignore file from the application's template when there is none or
    // the one there is the application's own (it starts with the application's header); a file of
    // the user's is left alone. Sends YES when it wrote the file; runs on a background scheduler.
    static rx::Signal<bool> updateDefaultGitIgnore();
    // Where git looks for the global ignore file when the configuration names none:
    // $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
    static QString defaultGitIgnorePath();

    // ---- References and branches

    // The branch HEAD refers to; nothing when HEAD is detached. Fails when HEAD cannot be read (an
    // unborn branch, for one).
    rx::Signal<std::optional<VLGitBranch>> currentBranch();
    // The current branch's name ("origin/x" when HEAD names a remote-tracking branch); "HEAD" when
    // detached; the name HEAD points to when the branch does not exist yet.
    rx::Signal<QString> currentBranchName();
    rx::Signal<bool> isHEADDetached();
    // The message a stopped merge, revert or cherry-pick prepared; a null string when there is none.
    rx::Signal<QString> preparedCommitMessage();
    // The upstream of a local branch; nothing when it has none (or its reference does not exist)
    // and for no branch. A remote-tracking branch has no upstream to ask for: that fails.
    rx::Signal<std::optional<VLGitBranch>> trackingBranchForBranch(const std::optional<VLGitBranch> &branch);
    rx::Signal<VLGitCommitHandle> targetCommitForBranch(const VLGitBranch &branch);
    // Every local and remote-tracking branch, one value each.
    rx::Signal<VLGitBranch> branches();
    // The SHA of the object the revision names.
    rx::Signal<QString> SHAFromRef(const QString &revparse);
    // The stash entry ("stash@{1}") of the stash commit; 258 when there is none.
    rx::Signal<QString> stashFromSHA(const QString &SHA);
    // A new local branch at the commit; sends it, then branchesUpdated. An invalid name fails with
    // VLGitErrorDomain GIT_EINVALIDSPEC before anything is created.
    rx::Signal<VLGitBranch> createBranchNamed(const QString &name, const VLGitOID &OID);
    rx::Signal<VLGitBranch> createBranchNamed(const QString &name, const VLGitBranch &branch);
    // From the branch that branchWithName() finds (possibly a remote-tracking branch).
    rx::Signal<VLGitBranch> createBranchNamedFromBranchNamed(const QString &newBranchName,
                                                             const QString &baseBranchName);
    rx::Signal<VLGitBranch> createBranchFromCurrentHEADWithName(const QString &name);
    // Moves the branch to the commit the reference resolves to, with the reflog message.
    rx::Signal<rx::Unit> updateBranch(const VLGitBranch &branch, const VLGitReferenceHandle &ref,
                                      const QString &message);
    // Deletes the branch of that short name on the remote, prunes the remote's tracking branches,
    // then sends branchesUpdated.
    rx::Signal<rx::Unit> deleteBranch(const VLBranchPtr &branch, const VLGitRemote &remote);
    rx::Signal<rx::Unit> deleteBranch(const VLGitBranch &branch, const VLGitRemote &remote);
    // Gives the branch of a repository without commits its name ("git checkout -b"), then sends
    // HEADUpdated and branchesUpdated.
    rx::Signal<rx::Unit> renameUnbornBranch(const QString &branchName);

    // ---- Submodules

    // The repository's submodules (not those of submodules), one value each, by name. Runs as one
    // block on the connection's scheduler that stops once the subscription is disposed.
    rx::Signal<VLGitSubmoduleHandle> submodulesWithRepository(const VLGitRepositoryHandle &repository);
    rx::Signal<VLGitSubmoduleHandle> submodules();
    // The submodules by their paths; submodules without a path are left out.
    rx::Signal<QMap<QString, VLGitSubmoduleHandle>> submodulesByPath();
    // The first submodule whose path is the path, or nothing; an error of the list passes on.
    rx::Signal<std::optional<VLGitSubmoduleHandle>> submoduleWithPath(const QString &path);
    // libgit2's status bits (git_submodule_status_t) under the ignore rule. A status without any
    // bit fails with VLRepositoryErrorDomain 1 naming the submodule.
    rx::Signal<unsigned int> statusOfSubmodule(const VLGitSubmoduleHandle &submodule,
                                               git_submodule_ignore_t ignoreRule);
    // ---- Working-directory status

    // The uncommitted changes: one item per changed path, then one conflict item per conflicted
    // path (the only item of that path). The connection's index is first read again from disk,
    // dropping what this connection changed in it. Never a partial list.
    rx::Signal<std::vector<VLGitStatusItem>> currentStatus();
    // Whether an item's work-tree status is anything but New: untracked files do not count, changes
    // only in the index and conflicts do.
    rx::Signal<bool> hasUnstagedChanges();
    // HEAD's tree against the work tree (through the index) for the one path, matched literally,
    // with untracked files and their content.
    rx::Signal<VLGitDiffHandle> fetchDiffForLocalChangesToPath(const QByteArray &path);
    // The same for a path that is text (UTF-8 on disk).
    rx::Signal<VLGitDiffHandle> fetchDiffForLocalChangesToPath(const QString &path);
    // One conflict item per conflicted path of the index, in the index's order.
    rx::Signal<VLGitStatusItem> conflictStatusItemsWithIndex(const VLGitIndexHandle &index);
    // One item per entry of libgit2's status (untracked files one by one, renames detected, no
    // ignored files), in the status list's order.
    rx::Signal<VLGitStatusItem> statusItemsWithRepository(const VLGitRepositoryHandle &repository);

    // ---- Diffs and patches

    // The old tree against the new one with libgit2's default options; no old tree stands for the
    // empty tree (the diff of a root commit). libgit2's failures become 260 "Failed to load diff".
    rx::Signal<VLGitDiffHandle> fetchDiffBetweenLeftTree(const VLGitTreeHandle &leftTree,
                                                         const VLGitTreeHandle &rightTree);
    // The same, restricted to the path by libgit2's pathspec rules.
    rx::Signal<VLGitDiffHandle> fetchDiffOfFile(const QString &path, const VLGitTreeHandle &leftTree,
                                                const VLGitTreeHandle &rightTree);
    // Each delta of the diff in the diff's order; stops when the subscription is disposed.
    rx::Signal<VLGitDiffDelta> diffDeltasForDiff(const VLGitDiffHandle &diff);
    // The delta's patch; completes without a value for a binary delta, fails with libgit2's error
    // when the patch cannot be made.
    rx::Signal<VLGitPatchHandle> diffPatchFromDiffDelta(const VLGitDiffDelta &delta);
    // The delta's patch when git's text of it (file header included) takes at most
    // maximumPrintedSize bytes; completes without a value for a binary delta and for a longer
    // patch. The file sizes are looked at first, so that nothing is diffed when the patch is bound
    // to be longer (the file grows or shrinks by more than the limit) or when a side is larger
    // than VLGitMaximumDiffedFileSize.
    rx::Signal<VLGitPatchHandle> diffPatchFromDiffDelta(const VLGitDiffDelta &delta, qint64 maximumPrintedSize);

    // ---- Commit walks

    // The commit of the SHA; libgit2's error when there is none or the object is no commit.
    rx::Signal<VLGitCommitHandle> commitFromSHA(const QString &SHA);
    // The commits of the SHAs, one lookup after the other; the first failure ends the signal.
    rx::Signal<VLGitCommitHandle> commitsFromSHAs(const QStringList &SHAs);
    // The walker's commits in its order, streamed; with firstParent only the first parent of each
    // commit is followed. The walker must be new (made from this connection's repository) and is
    // used up.
    rx::Signal<VLGitCommitHandle> commitsWithEnumerator(const VLGitRevwalkHandle &enumerator, bool firstParent);
    // The commits reachable from head and not from base (all of head's history without a base).
    rx::Signal<VLGitCommitHandle> uniqueCommitsFromOID(const VLGitOID &headOID, const std::optional<VLGitOID> &baseOID,
                                                       bool firstParent);
    // The commits that moving from one commit to the other adds, leaving out those reachable from
    // the ignoring commit. Fails with 273 when `from` has commits that `to` lacks, with 274 when
    // nothing is added.
    rx::Signal<VLGitCommitHandle> commitsAddedFromOID(const VLGitOID &fromOID, const VLGitOID &toOID,
                                                      const std::optional<VLGitOID> &ignoringOID, bool firstParent);
    // The commits reachable from the SHA that no remote-tracking branch (of any remote) contains,
    // newest commit time first.
    rx::Signal<VLGitCommitHandle> commitsNotInDefaultRemoteOfRepository(const VLGitRepositoryHandle &repository,
                                                                        const QString &SHA);
    // The branch's commits that are not pushed: those its upstream lacks, or, without an upstream,
    // those on no remote-tracking branch.
    rx::Signal<VLGitCommitHandle> localCommitsOnBranch(const VLGitBranch &branch);
    // The same for what HEAD points at (a detached HEAD: its commit; 257 without a target).
    rx::Signal<VLGitCommitHandle> localCommitsOnCurrentBranch();
    // (ahead, behind): the commits reachable from head and not from base, and the reverse.
    rx::Signal<std::pair<size_t, size_t>> calculateAheadAndBehindForOID(const VLGitOID &headOID,
                                                                        const VLGitOID &baseOID);
    // The number of commits reachable from HEAD.
    rx::Signal<size_t> numberOfCommitsInCurrentBranch();

    // ---- Detached commits and index trees

    // A commit of HEAD's tree in which the paths carry their work-tree content (a path gone from the
    // work tree is left out), with HEAD's commit as its parent and the message; no reference, no
    // reflog, and the index file untouched (the connection's in-memory index is used as scratch
    // space). Sends on workingDirectoryUpdated when it ends, also after a failure.
    rx::Signal<VLGitCommitHandle> createDetachedCommitWithPaths(const QList<QByteArray> &paths, const QString &message);
    // The same for paths that are text (UTF-8 on disk).
    rx::Signal<VLGitCommitHandle> createDetachedCommitWithPaths(const QStringList &paths, const QString &message);
    // A commit of the tree with the repository's signature as author and committer, updating no
    // reference.
    rx::Signal<VLGitCommitHandle> createDetachedCommitWithTree(const VLGitTreeHandle &tree, const QString &message,
                                                               const std::vector<VLGitCommitHandle> &parents);
    // Completes once the in-memory index holds no entry.
    rx::Signal<rx::Unit> clearIndex(const VLGitIndexHandle &index);
    // Completes once the tree's entries are in the in-memory index.
    rx::Signal<rx::Unit> addTree(const VLGitTreeHandle &tree, const VLGitIndexHandle &index);
    // The tree objects of the in-memory index, written to the object database.
    rx::Signal<VLGitTreeHandle> writeTreeOfIndex(const VLGitIndexHandle &index);

    // ---- Fetch, push and fast-forward

    // The costs of the progress steps of git's fetch and of its push.
    static const VLGitProgressTracker::StepCosts &fetchStepCosts();
    static const VLGitProgressTracker::StepCosts &pushStepCosts();
    // git with the arguments in this connection's repository, on its scheduler, sending the
    // fraction of the run done by the costs of its steps (each run from 0 upwards); completes when
    // git has succeeded, fails with the translated git error. Timed under the command line while
    // LOG_GIT is set.
    rx::Signal<double> trackProgressOfShellWithArguments(const QStringList &arguments,
                                                         const VLGitProgressTracker::StepCosts &costsByStep);
    // A git run with the fetch step costs.
    rx::Signal<double> trackFetchProgressWithArguments(const QStringList &arguments);
    // "git fetch --progress --prune --recurse-submodules=on-demand" of the remote.
    rx::Signal<double> fetchFromRemote(const VLGitRemote &remote);
    // The fetch of every sync, pull and background fetch: the default remote and, for a fork, the
    // remote named after the fork parent's owner, each half of the progress; then the other local
    // branches that are strictly behind their upstream are fast-forwarded (a failure there is
    // logged and ignored). Fails with 256 when there is no remote. At its end, also after a
    // failure: fetchCompleted, then branchesUpdated.
    rx::Signal<double> fetchFromDefaultRemoteAndUpstream();
    // The local branches of branches().
    rx::Signal<VLGitBranch> localBranches();
    // The upstream reference to move a local branch to: only when the branch is strictly behind its
    // upstream and no automatic-stash SHA is stored for it; else nothing.
    rx::Signal<VLGitReferenceHandle> fastForwardTargetForBranch(const VLGitBranch &branch);
    // Moves every local branch but the current one that is strictly behind its upstream to the
    // upstream's commit ("sync: Fast-forward"); the work tree and the index are not touched.
    rx::Signal<rx::Unit> fastForwardOtherBranches();
    // "git lfs push" of the branch to the remote, with the Git LFS progress of the transfer. A failed
    // run counts only in a repository that uses Git LFS.
    rx::Signal<VLGitLFSProgress> uploadGitLFSFromBranch(const VLGitBranch &branch, const VLGitRemote &remote);
    // Pushes the branch under its own name to the default remote, first its Git LFS objects (the
    // first run of progress values), then the commits (the second); without a tracking branch the
    // pushed branch becomes its upstream. Fails with 256 and sends nothing when there is no remote;
    // else at its end pushCompleted, then branchesUpdated.
    rx::Signal<double> pushToRemoteFromBranch(const VLGitBranch &branch,
                                              const std::optional<VLGitBranch> &trackingBranch);
    // The same with the branch's own tracking branch.
    rx::Signal<double> pushToRemoteFromBranch(const VLGitBranch &branch);
    // Fetches the head of the pull request from the default remote into the local branch (never
    // forcing an existing branch). The number must be digits only and the name a valid branch name.
    // At its end, also after a failure: fetchCompleted, then branchesUpdated.
    rx::Signal<double> fetchPullRequest(const QString &prNumberString, const QString &branchName);
    // "FETCH_HEAD" in the git directory.
    rx::Signal<QUrl> fetchHeadURL();
    // The modification date of FETCH_HEAD: the last fetch, pull or sync; none when never fetched.
    rx::Signal<std::optional<QDateTime>> lastSyncedDate();
    // Sets FETCH_HEAD's modification date to now (creating an empty file), its contents unchanged.
    rx::Signal<rx::Unit> updateLastSyncedDate();

    // ---- Whether the repository uses Git LFS

    // YES when the attributes file names the lfs filter ("filter=lfs", spaces allowed around "=");
    // a missing file is NO.
    rx::Signal<bool> checkForGitLFSFilterWithURL(const QUrl &URL);
    // The repository's attributes files: "info/attributes" of the git directory (whether or not it
    // exists), then every ".gitattributes" of the work tree outside submodule folders.
    rx::Signal<QUrl> gitAttributesURLs();
    // Whether any attributes file names the lfs filter; YES as soon as one does.
    rx::Signal<bool> usingGitLFS();

    // ---- Git LFS: the filter, pointers and object downloads

    // A run of git-lfs's smudge or clean filter: the process signal (all of standard output once the
    // run has succeeded, then completion; else the run's error) and the Git LFS progress of its
    // transfers. The run has started already; both signals replay it.
    using GitLFSFilterRun = std::pair<rx::Signal<QByteArray>, rx::Signal<VLGitLFSProgress>>;

    // Makes sure of the user's global Git LFS set-up ("git lfs install --skip-repo", outside any
    // repository) and registers the libgit2 filter (addGitLFSFilter), both at once; completes when
    // both have, fails with the first error.
    static rx::Signal<rx::Unit> setUpGitLFSFilters();
    // The one registration of the "lfs" libgit2 filter (VLGitLFSFilter) for the process, run on the
    // main thread at the first subscription; every later subscription replays its outcome.
    static rx::Signal<rx::Unit> addGitLFSFilter();
    // Runs "git lfs smudge" (mode 0) or "git lfs clean" (any other mode) with the extra arguments in
    // the folder, with the input bytes as its whole standard input, on a scheduler of its own.
    static GitLFSFilterRun runGitLFSFilterWithMode(int mode, const QUrl &repositoryURL, const QStringList &arguments,
                                                   const QByteArray &inputData);
    // The same in the connection's repository; a failure is the translated git error.
    GitLFSFilterRun runGitLFSFilterWithMode(int mode, const QStringList &arguments, const QByteArray &inputData);
    // A smudge of the pointer: git-lfs downloads the object into the local store when it is not
    // there yet, and prints its content.
    GitLFSFilterRun gitLFSSmudgeWithPointerData(const QByteArray &pointerData);
    // Whether the path's "filter" attribute is "lfs".
    rx::Signal<bool> isGitLFSPath(const QString &path);
    // What the pointer stands for: its size, and whether (and where) the object lies in the local
    // Git LFS store. Nothing when the bytes are no Git LFS pointer.
    rx::Signal<std::optional<VLGitLFSInfo>> gitLFSInfoWithPointerData(const QByteArray &pointerData);
    // The patterns Git LFS tracks in the repository's attributes files, as git-lfs lists them
    // ("git lfs track --json"), in its order; spaces that git-lfs wrote as "[[:space:]]" are spaces.
    rx::Signal<QString> gitLFSPathspecs();

protected:
    // Runs the body on the connection's scheduler with the repository handle.
    template <class T>
    rx::Signal<T> withRepository(std::function<rx::Signal<T>(const VLGitRepositoryHandle &)> body)
    {
        return repositoryHandle().flattenMap(std::move(body));
    }

private:
    const std::shared_ptr<VLRepository> owner;
    const rx::SchedulerPtr serialScheduler;
    std::array<rx::Subject<VLGitConnectionRef>, VLGitConnectionUpdateCount> updateSubjects;
    rx::Subject<VLBenchmarkRecord> benchmarks;
    // Read and written only on the scheduler.
    VLGitRepositoryHandle cachedRepository;
};

using VLGitConnectionPtr = std::shared_ptr<VLGitConnection>;

// The largest file whose content is diffed line by line (64 MiB): a larger side makes a delta
// count as binary, so a huge file is never loaded whole to be diffed.
inline constexpr qint64 VLGitMaximumDiffedFileSize = qint64(64) * 1024 * 1024;

// The one low-priority serial scheduler of every read and write of the user's global git
// configuration, made on first use.
rx::SchedulerPtr VLGitConnectionGlobalConfigScheduler();

// The user-information key of a submodule error that holds the submodule's name.
extern const QString VLRepositorySubmoduleNameErrorKey;  // "VLRepositorySubmoduleNameErrorKey"

// Times the signal when LOG_GIT is set (else returns it unchanged): each subscription that ends
// sends (the name, seconds) on the connection's benchmarkCompleted. The name is often a command
// line; credentials in its URLs are redacted, since the records end up in the log.
template <class T>
rx::Signal<T> vl_benchmarkWithName(const rx::Signal<T> &signal, const QString &commandLine,
                                   const std::shared_ptr<VLGitConnection> &connection)
{
    if (!qEnvironmentVariableIsSet("LOG_GIT"))
        return signal;
    const QString name = vl_stringByRedactingURLCredentials(commandLine);
    std::weak_ptr<VLGitConnection> weakConnection = connection;
    return vl_benchmark(signal, [weakConnection, name](double seconds) {
        if (auto strong = weakConnection.lock())
            strong->recordBenchmark(name, seconds);
    });
}

// The same, named "-" + the operation's name.
template <class T>
rx::Signal<T> vl_benchmarkWithSelector(const rx::Signal<T> &signal, const char *selector,
                                       const std::shared_ptr<VLGitConnection> &connection)
{
    VL_ASSERT(selector != nullptr);
    VL_ASSERT(connection != nullptr);
    return vl_benchmarkWithName(signal, QStringLiteral("-%1").arg(QString::fromUtf8(selector)), connection);
}
