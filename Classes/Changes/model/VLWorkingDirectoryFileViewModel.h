#pragma once

#include "Changes/VLPartialPatch.h"
#include "Changes/VLSelection.h"
#include "Commits/VLChangedFileViewModel.h"
#include "Diff/VLDiffViewModel.h"
#include "Diff/VLTextDiffLinePicker.h"
#include "Diff/VLTextDiffViewModel.h"
#include "GitEngine/VLGitStatusItem.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class VLUsageTracker;
class VLWorkingDirectoryFileViewModel;

// What a file model hands to the changes model's selection command: the file (held weakly) and its
// new selection.
using VLFileSelectionChange = std::pair<std::weak_ptr<VLWorkingDirectoryFileViewModel>, VLSelectionPtr>;
using VLFileSelectionCommand = rx::Command<VLFileSelectionChange, rx::Unit>;
// How a file model loads the diff models of one status item; the default runs a concurrent
// operation on the item's repository. Tests hand in their own.
using VLFileDiffLoader = std::function<rx::Signal<VLDiffViewModelPtr>(const VLGitStatusItem &item)>;

// One changed file of the working directory in the changes pane: its status item (replaced on each
// status refresh), the status and names the user sees, its latest diff against HEAD and that diff's
// diffstat, the lines of the diff the file's selection includes, and the patch of those lines that
// a partial commit stages.
//
// Nothing is loaded until something reads latestDiff or selectedLines (directly or through the
// diffstat, the selected lines or the patch); then each status item loads its diff once, and only
// the diff of the newest status item is passed on. Lines picked in the diff gutter go through
// selectLines, are checked against the diff's selectable lines and reach the changes model through
// the selection command; when the file's diff changes later, a partial pick is checked again
// against the new diff, while a whole-file or empty choice made with the check box stays as it is.
// A load that gives several diff models (a file that became a link: the old file deleted, the link
// added) passes on the last, and its lines cannot be picked: such a file is committed whole.
//
// Main thread, but for statusItem (any thread) and the diff loads (the connection's scheduler).
// Must be owned by a shared_ptr: its pipelines hold it weakly. A list of 100,000 changed files
// makes as many of these, most never looked at: what only a looked-at file needs (its diffs, its
// selected lines, the pipelines) is made when first asked for, so a file model weighs little.
class VLWorkingDirectoryFileViewModel : public VLTextDiffLinePicker,
                                        public std::enable_shared_from_this<VLWorkingDirectoryFileViewModel> {
public:
    // The usage tracker may be null; an empty loader loads through the item's repository.
    VLWorkingDirectoryFileViewModel(const VLGitStatusItem &statusItem,
                                    const rx::Signal<VLSelectionPtr> &selectionSignal,
                                    const VLFileSelectionCommand &selectionCommand,
                                    const std::shared_ptr<VLUsageTracker> &usageTracker,
                                    VLFileDiffLoader diffLoader = {});
    ~VLWorkingDirectoryFileViewModel() override;

    VLGitStatusItem statusItem() const;
    // A changed item starts a new diff load once the model is prepared.
    void setStatusItem(const VLGitStatusItem &item);
    const rx::Signal<VLSelectionPtr> &selectionSignal() const { return selection; }
    const VLFileSelectionCommand &selectionCommand() const { return command; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }

    VLGitFileStatus userFacingStatus() const { return userFacingStatusForStatusItem(statusItem()); }
    static VLGitFileStatus userFacingStatusForStatusItem(const VLGitStatusItem &item);
    // The path the file list shows: the old path of a rename or a deletion, else the path.
    static QString displayFileNameForStatusItem(const VLGitStatusItem &item);
    // The new path of a rename; none otherwise.
    static std::optional<QString> renamedFileNameForStatusItem(const VLGitStatusItem &item);

    // The row model of the file list, made on first use from the names of the status item of that
    // moment.
    VLChangedFileViewModelPtr changedFileViewModel();
    // The latest diff model; a new subscriber gets the current one first. Sends on the loading
    // connection's scheduler.
    rx::Signal<VLDiffViewModelPtr> latestDiff();
    // The diffstat of the latest diff; for a conflicted file the conflict diffstat, once.
    rx::Signal<VLGraphicalDiffstatViewModelPtr> latestDiffstat();
    // The lines of the latest text diff that the selection includes; none while the diff is not a
    // text diff (or not loaded yet). Changes on the main thread.
    const rx::ReadOnlyProperty<std::optional<VLTextDiffLineSet>> &selectedLines();
    // Lines picked in the gutter (none or empty: nothing). Checked against the latest diff and sent
    // through the selection command, now or when the diff arrives.
    void selectLines(const std::optional<VLTextDiffLineSet> &lines) override;
    // The values of selectedLines, for the diff views.
    rx::Signal<std::optional<VLTextDiffLineSet>> selectedLinesSignal() override { return selectedLines().values(); }
    // The partial patch of the latest diff and selected lines: one text per pair, built off the
    // main thread; nothing for an empty selection or a diff that is not a text diff; fails with
    // VLWorkingDirectoryFileViewModelErrorDomain code 0 when a line has no hunk header.
    rx::Signal<QByteArray> patchString();
    // The partial patch a commit stages now: the patch of the latest diff and the current selection,
    // built once, then completion. Completes without a text when that pair has none (the picked
    // lines are not in the newest diff, or it is no longer a text diff); fails as patchString does.
    rx::Signal<QByteArray> currentPatchString();

    // The diff models of the item, loaded in a concurrent operation of its repository (or by the
    // loader given); each gets this model as its file. A failed load is logged and sends nothing.
    rx::Signal<VLDiffViewModelPtr> diffViewModelForStatusItem(const VLGitStatusItem &item);
    static VLTextDiffLineViewModelPtr changesetMarkerForLine(const VLTextDiffLineViewModelPtr &line,
                                                             const VLTextDiffViewModel &diff);
    static std::vector<VLTextDiffLineViewModelPtr> patchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                                           const VLTextDiffViewModel &diff);

    // Builds the pipelines, once, from whichever thread comes first.
    void prepare();

private:
    struct Pipelines;
    // What prepare() and the diff readers use; made at the first use, once.
    struct Loaded;
    Loaded &loaded();

    void validate(const VLDiffViewModelPtr &diff, const std::optional<VLTextDiffLineSet> &lines);
    // The patch of one pair of diff and selection, built off the main thread; empty when it has none.
    static rx::Signal<QByteArray> patchOfPair(Pipelines &state, const VLDiffViewModelPtr &diff,
                                              const VLSelectionPtr &chosen);

    const rx::Signal<VLSelectionPtr> selection;
    const VLFileSelectionCommand command;
    const std::shared_ptr<VLUsageTracker> tracker;
    const VLFileDiffLoader loader;

    rx::ReplaySubject<VLGitStatusItem> statusItems{1};
    std::once_flag loadedOnce;
    std::unique_ptr<Loaded> loadedPart;
    std::atomic<int> prepared{0};

    std::mutex rowLock;
    VLChangedFileViewModelPtr row;
};

using VLWorkingDirectoryFileViewModelPtr = std::shared_ptr<VLWorkingDirectoryFileViewModel>;
