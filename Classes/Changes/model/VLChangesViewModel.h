#pragma once

#include "Changes/VLChangesSnapshot.h"
#include "Changes/VLCommitMessageViewModel.h"
#include "Changes/VLConflictedFileViewModel.h"
#include "Changes/VLMostRecentCommitViewModel.h"
#include "Changes/VLSelection.h"
#include "Changes/VLWorkingDirectoryFileViewModel.h"
#include "Diff/VLDiffHeaderViewModel.h"
#include "Diff/VLDiffViewModel.h"
#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitOID.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Command.h"
#include "Reactive/Property.h"
#include "Reactive/Reactive.h"
#include "UserDefaults.h"
#include "ViewModel.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class VLIssuesCache;
class VLUsageTracker;
class VLUserDefaults;

// The error domain of the commit and the restore of discarded changes.
extern const QString VLChangesViewModelErrorDomain;  // "VLChangesViewModelErrorDomain"
enum VLChangesViewModelErrorCode {
    VLChangesViewModelErrorNoChangesSelected = 0,  // also the restore that does not apply
    VLChangesViewModelErrorNoCommitMessage = 1,
    VLChangesViewModelErrorPickedLinesChanged = 2,   // a partly included file has no patch to commit
    VLChangesViewModelErrorUnresolvedConflicts = 3,  // a conflicted file still holds conflict markers
};
// The preferences key of the switch that skips the discard confirmation.
extern const QString VLSuppressDiscardChangesWarningKey;  // "VLSuppressDiscardChangesWarning"
// The reference that keeps the backup of the last discard while its restore is offered.
extern const QString VLDiscardedChangesReferenceName;  // "refs/vantrel/discarded-changes"

// One item of the selected file's diff rows: the header naming the file, then its diff, or for a
// file in conflict the item that offers to resolve it.
using VLChangesDiffItem = std::variant<VLDiffHeaderViewModelPtr, VLDiffViewModelPtr, VLConflictedFileViewModelPtr>;

// The model of the changes pane of one open repository: the working directory's uncommitted
// changes as one file model per listed file (kept across refreshes by the file's key, so diffs and
// line picks survive), and what the user includes of each file in the next commit: nothing, the
// whole file, or some lines. Around the list it offers whether there are changes, the select-all
// state, the selected file's diff rows, the commit button's title and the action area (the commit
// composer, or the form that copies a branch from the fork parent), and the commands to commit,
// discard with a restorable backup, restore, reveal and open files, and undo the last commit.
//
// The status list is read again at creation, when the application becomes active and whenever the
// repository announces a working-directory update; only the newest read delivers, and a read that
// fails keeps the list and the choices as they are. Each list becomes a VLChangesSnapshot off the
// main thread (keys, sorting, file models); the main thread swaps it in and updates the choices by
// what changed, so a refresh of a hundred thousand files costs the main thread next to nothing.
//
// All state lives on the main thread. Make it with create(); the blocks it hands out hold it weakly.
class VLChangesViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLChangesViewModel> {
public:
    // Runs the open repository's sync and completes when it is done (fails with its error).
    using SyncAction = std::function<rx::Signal<rx::Unit>()>;
    // Makes the copy-branch-from-fork form for the repository, the fork parent's branch that the
    // current branch tracks, and the branch list.
    using CopyBranchFromForkFactory =
        std::function<std::shared_ptr<rx::ViewModel>(const VLRepositoryPtr &repository, const VLBranchPtr &sourceBranch,
                                                     const rx::Signal<std::vector<VLGitBranch>> &branchesSignal)>;
    // Reads the status list once (tests replace it; the default reads it in a concurrent operation).
    using StatusReader = std::function<rx::Signal<std::vector<VLGitStatusItem>>()>;

    struct Inputs {
        VLRepositoryPtr repository;
        // The current branch's unsynced commits, newest first.
        rx::Signal<VLSharedComparisonGraphCommits> localCommitsSignal;
        // The checked-out branch; none when HEAD is detached.
        rx::Signal<std::optional<VLGitBranch>> currentBranchSignal;
        // The current branch's name; a null string when HEAD is detached.
        rx::Signal<QString> currentBranchNameSignal;
        rx::Signal<std::vector<VLGitBranch>> branchesSignal;
        std::shared_ptr<VLUsageTracker> usageTracker;
        SyncAction syncCommand;
        rx::Signal<APIUserPtr> userSignal;
        rx::Signal<std::shared_ptr<VLIssuesCache>> issuesCacheSignal;
        // A value each time the application becomes active.
        rx::Signal<rx::Unit> becameActiveSignal;
        CopyBranchFromForkFactory copyBranchFromForkFactory;
    };

    // What the model reaches of its surroundings; tests give their own.
    struct Environment {
        std::shared_ptr<VLUserDefaults> preferences;  // the commit-and-sync switch
        std::shared_ptr<UserDefaults> store;          // the discard-warning switch
        // Shows a file in the file manager, and opens a file in its default application.
        std::function<void(const QUrl &)> revealFile;
        std::function<void(const QUrl &)> openFile;
        StatusReader readStatus;                     // empty: the repository's current status
        VLFileDiffLoader diffLoader;                 // handed to the file models; empty: their own
        rx::SchedulerPtr inactiveThrottleScheduler;  // empty: the main thread
    };
    static Environment standardEnvironment();

    static std::shared_ptr<VLChangesViewModel> create(Inputs inputs, Environment environment = standardEnvironment());
    ~VLChangesViewModel() override;

    // ---- Listing

    static QString keyWithStatusItem(const VLGitStatusItem &item) { return VLChangesSnapshot::keyWithStatusItem(item); }

    const VLRepositoryPtr &repository() const { return inputs.repository; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return inputs.usageTracker; }
    const rx::Signal<std::shared_ptr<VLIssuesCache>> &issuesCacheSignal() const { return inputs.issuesCacheSignal; }
    // The given local commits, held back while the model is inactive.
    const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal() const { return throttledLocalCommits; }

    // Whether the latest status list holds any item (unlisted ones too); repeats are not sent.
    rx::Signal<bool> hasChangedFiles() const { return hasChangedFilesProperty.values().distinctUntilChanged(); }
    // The latest snapshot: the listed files, their keys in display order, what changed.
    const rx::Property<VLChangesSnapshotPtr> &snapshot() const { return currentSnapshot; }
    const QHash<QString, VLWorkingDirectoryFileViewModelPtr> &changedFilesByKey() const
    {
        return currentSnapshot.get()->filesByKey();
    }
    // The keys of the listed files in display order; a new list only when the order changed.
    const rx::Property<QStringList> &sortedChangedFileKeys() const { return sortedKeys; }
    // The status of the select-all box; repeats are not sent.
    const rx::Property<qint64> &selectionState() const { return selectionStateProperty; }

    // ---- Choices

    // The choice for each listed file; a file without an entry is not included.
    QHash<QString, VLSelectionPtr> selectionsByKey() const;
    // Replaces the choices by the entries (listed files without one are not included).
    void setSelectionsByKey(const QHash<QString, VLSelectionPtr> &selections);
    // The keys whose choice changed, after each change (files that come and go are in the snapshot).
    rx::Signal<QStringList> selectionsByKeyChanges() const { return selectionChanges.signal(); }
    bool isFileSelected(const VLWorkingDirectoryFileViewModelPtr &file) const;
    void setSelection(const VLSelectionPtr &selection, const VLWorkingDirectoryFileViewModelPtr &file);
    void setSelected(bool selected, const VLWorkingDirectoryFileViewModelPtr &file);
    void setAllChangedFilesSelected(bool selected);
    // The status items of the included files.
    std::vector<VLGitStatusItem> selectedStatusItems() const;
    // The command every file model hands its new choice to.
    const VLFileSelectionCommand &selectionCommand() const { return *fileSelectionCommand; }
    // Includes an excluded file whole, excludes any other.
    const rx::Command<VLWorkingDirectoryFileViewModelPtr, rx::Unit> &toggleSelectionCommand() const
    {
        return *toggleCommand;
    }

    // ---- The selected file, the composer, the action area

    // A file model that views may keep; the model never reads it.
    const rx::Property<VLWorkingDirectoryFileViewModelPtr> &selectedFile() const { return selectedFileProperty; }
    // The file whose diff is shown.
    const rx::Property<VLWorkingDirectoryFileViewModelPtr> &selectedFileViewModel() const
    {
        return selectedFileViewModelProperty;
    }
    // The selected file's diff rows, on the main thread; empty without a file.
    const rx::Signal<std::vector<VLChangesDiffItem>> &selectedItemsSignal() const { return selectedItems; }
    const std::shared_ptr<VLCommitMessageViewModel> &commitMessageViewModel() const { return messageModel; }
    const std::shared_ptr<VLMostRecentCommitViewModel> &mostRecentCommitViewModel() const { return recentCommitModel; }
    // "Commit to <branch>" or "Commit and Sync <branch>"; a null string without a branch.
    const rx::Signal<QString> &commitButtonTitleSignal() const { return commitButtonTitle; }
    // The commit composer's model, or the copy-branch-from-fork form.
    const rx::Property<std::shared_ptr<rx::ViewModel>> &currentActionViewModel() const { return currentAction; }

    // ---- Commands

    const rx::Command<rx::Unit, rx::Unit> &commitCommand() const { return *commit; }
    const VLUndoCommitCommand &undoCommitCommand() const { return *undoCommit; }
    const rx::Command<std::vector<VLGitStatusItem>, rx::Unit> &discardChangesCommand() const { return *discardChanges; }
    const rx::Command<rx::Unit, rx::Unit> &restoreChangesCommand() const { return *restoreChanges; }
    const VLConflictedFileViewModel::FileCommand &revealInFinderCommand() const { return *revealInFinder; }
    const VLConflictedFileViewModel::FileCommand &openExternalEditorCommand() const { return *openExternalEditor; }

    // The backup commit of the last discard while its restore is offered.
    const rx::Property<std::optional<VLGitOID>> &discardedChangesCommit() const { return discardedCommit; }
    void setDiscardedChangesCommit(const std::optional<VLGitOID> &commit) { discardedCommit.set(commit); }
    // Whether the pane skips the discard confirmation; follows the preference both ways.
    const rx::Property<bool> &suppressDiscardChangesWarning() const { return *suppressWarning; }

    // Whether the item may be ignored (no ".gitignore" file, no submodule); one value.
    rx::Signal<bool> canIgnoreFile(const VLGitStatusItem &file) const;
    // Whether one of the items is a submodule; one value.
    rx::Signal<bool> containsSubmodule(const std::vector<VLGitStatusItem> &files) const;

    // The message of a discard's backup commit for the paths.
    static QString backupCommitMessage(const QStringList &paths);

    // Shows a snapshot made from the one shown now (the status pipeline's last step, on the main
    // thread); public for measuring it.
    void applySnapshot(const VLChangesSnapshotPtr &snapshot);

private:
    struct Private {};

public:
    VLChangesViewModel(Private, Inputs inputs, Environment environment);

private:
    // One status list and the number of the trigger whose read made it.
    struct StatusList {
        quint64 number = 0;
        std::vector<VLGitStatusItem> items;
    };
    // A trigger of a status read or an event that ends the restore offer, numbered in order.
    enum class EventKind { Creation, BecameActive, WorkingDirectory, HEAD, BranchName };

    void start();
    void startStatusPipeline();
    void startActionArea();
    void startSelectedItems();
    void makeCommands();
    void makeCommitCommand();
    void makeDiscardCommands();
    void watchRestoreOffer();

    VLWorkingDirectoryFileViewModelPtr makeFile(const VLGitStatusItem &item,
                                                const rx::Signal<VLSelectionPtr> &selection) const;
    VLSelectionPtr selectionForKey(const QString &key) const;
    // Sets the choice of a listed key; false when it was that already.
    bool writeSelection(const QString &key, const VLSelectionPtr &selection);
    void updateSelectionState();

    // Commit steps (VLChangesViewModelCommit.cpp).
    rx::Signal<rx::Unit> executeCommit();
    void startCommitChecks(const std::vector<VLGitStatusItem> &includedItems) const;
    // Discard steps (VLChangesViewModelDiscard.cpp).
    rx::Signal<rx::Unit> executeDiscard(const std::vector<VLGitStatusItem> &files);
    rx::Signal<rx::Unit> executeRestore();
    rx::Signal<VLUndoneCommitMessage> executeUndo();
    void offerEvent(quint64 number);
    void offerStatusList(const VLChangesSnapshotPtr &snapshot);
    void withdrawOffer();
    void deleteBackupReference(const VLGitOID &oid) const;

    const Inputs inputs;
    const Environment environment;

    rx::Signal<VLSharedComparisonGraphCommits> throttledLocalCommits;
    std::shared_ptr<VLCommitMessageViewModel> messageModel;
    std::shared_ptr<VLMostRecentCommitViewModel> recentCommitModel;

    rx::Property<bool> hasChangedFilesProperty{false};
    rx::Property<VLChangesSnapshotPtr> currentSnapshot{VLChangesSnapshot::empty()};
    const rx::SchedulerPtr releaseScheduler = rx::Scheduler::create(
        vl::DispatchPriority::Background, QStringLiteral("com.vantrel.VLChangesViewModel.release"));
    rx::Property<QStringList> sortedKeys;
    rx::Property<qint64> selectionStateProperty{VLSelectionStateAll};
    // The listed files whose choice is not the whole file, and how many of them include nothing;
    // every other listed file is included whole.
    QHash<QString, VLSelectionPtr> partialOrExcluded;
    qsizetype excludedCount = 0;
    rx::Subject<QStringList> selectionChanges;

    rx::Property<VLWorkingDirectoryFileViewModelPtr> selectedFileProperty;
    rx::Property<VLWorkingDirectoryFileViewModelPtr> selectedFileViewModelProperty;
    rx::Signal<std::vector<VLChangesDiffItem>> selectedItems;
    rx::Signal<QString> commitButtonTitle;
    rx::Property<std::shared_ptr<rx::ViewModel>> currentAction;

    std::unique_ptr<VLFileSelectionCommand> fileSelectionCommand;
    std::unique_ptr<rx::Command<VLWorkingDirectoryFileViewModelPtr, rx::Unit>> toggleCommand;
    std::unique_ptr<rx::Command<rx::Unit, rx::Unit>> commit;
    std::unique_ptr<VLUndoCommitCommand> undoCommit;
    std::unique_ptr<rx::Command<std::vector<VLGitStatusItem>, rx::Unit>> discardChanges;
    std::unique_ptr<rx::Command<rx::Unit, rx::Unit>> restoreChanges;
    std::unique_ptr<VLConflictedFileViewModel::FileCommand> revealInFinder;
    std::unique_ptr<VLConflictedFileViewModel::FileCommand> openExternalEditor;

    rx::Property<std::optional<VLGitOID>> discardedCommit;
    std::shared_ptr<rx::Property<bool>> suppressWarning = std::make_shared<rx::Property<bool>>(false);
    rx::Property<bool> hasLocalCommits{false};

    // The watch that ends the restore offer of the latest discard (main thread). The discard's
    // work notes, when it ends, the number of the newest event then; the first status list read
    // after that is the baseline, which includes the discard's own changes. Any later
    // working-directory or HEAD event, branch switch or differing status list ends the offer.
    struct DiscardMark {
        std::atomic<bool> ended{false};
        std::atomic<quint64> endNumber{0};
    };
    struct OfferWatch {
        std::shared_ptr<DiscardMark> mark;  // none: no discard has started
        std::optional<quint64> baseline;
        quint64 latestEvent = 0;  // the number of the newest ending event seen since the discard began
        quint64 startEvent = 0;   // the newest event number when the discard began
    } offerWatch;
    std::shared_ptr<std::atomic<quint64>> eventNumbers = std::make_shared<std::atomic<quint64>>(0);
    rx::Subject<std::pair<EventKind, quint64>> events;

    rx::CompoundDisposable subscriptions;
};

using VLChangesViewModelPtr = std::shared_ptr<VLChangesViewModel>;
