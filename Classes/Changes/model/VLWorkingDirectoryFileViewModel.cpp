/*
 * Turns one changed file's status items into its newest diff and ties that diff to the lines
 * chosen for a partial commit. Status items enter a one-value replay subject; once prepare has
 * run, each starts a load whose last model lands in diffs, and the selected lines and the patches
 * derive from there. A pick is narrowed to the diff's selectable lines and leaves through the
 * command, while the choice in force is read from the selection signal. Patches are built on their
 * own scheduler, but picks are checked on the main thread, so the fields used for that need no
 * lock.
 */
#include "VLWorkingDirectoryFileViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLRepository.h"
#include "Log.h"
#include "SavedState/VLUsageTracker.h"

namespace {

// Patches are built here, off the main thread. Building one reads the diff's immutable document;
// the picked lines are matched to its lines by their values, which never change after the build.
const rx::SchedulerPtr &patchScheduler()
{
    // A function-local static is built once even when several threads arrive together, so all file
    // models share one scheduler.
    static const rx::SchedulerPtr scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLPartialPatch"));
    return scheduler;
}

}  // namespace

// What prepare builds: the subscriptions that live as long as the model, and the main thread's view
// of the latest diff and selection for the validation.
struct VLWorkingDirectoryFileViewModel::Pipelines {
    // The subscribed closures hold this struct by shared_ptr while the struct holds their
    // subscriptions. The model's destructor breaks that cycle by disposing them.
    rx::CompoundDisposable subscriptions;
    // Main thread only.
    VLDiffViewModelPtr latestDiffOnMainThread;
    // Stays null until the selection signal has first delivered; the check of a later diff tests
    // for that.
    VLSelectionPtr latestSelection;
    // Lines given to selectLines before the first diff arrived.
    std::optional<std::optional<VLTextDiffLineSet>> pendingLines;

    // The diffs of loads that gave several models (a file that became a link or a folder: the old
    // one deleted, the new one added). Their lines cannot be staged alone, so nothing in them can
    // be picked. Any thread.
    std::mutex unpickableLock;
    // Held weakly, so that marking a diff does not keep it alive after the pipelines have moved on
    // to a newer one.
    std::vector<std::weak_ptr<const VLDiffViewModel>> unpickable;

    void markUnpickable(const VLDiffViewModelPtr &diff)
    {
        std::lock_guard lock(unpickableLock);
        // Dropping dead entries on each insertion keeps the list to diffs still in use, however
        // often the file is reloaded.
        std::erase_if(unpickable, [](const std::weak_ptr<const VLDiffViewModel> &entry) { return entry.expired(); });
        unpickable.push_back(diff);
    }
    // The diff as a text diff whose lines can be picked; none for any other diff.
    const VLTextDiffViewModel *pickableTextDiff(const VLDiffViewModelPtr &diff)
    {
        // A null diff is fine here: dynamic_cast of a null pointer gives null, so it counts as not
        // pickable.
        const auto *text = dynamic_cast<const VLTextDiffViewModel *>(diff.get());
        if (!text)
            return nullptr;
        std::lock_guard lock(unpickableLock);
        for (const std::weak_ptr<const VLDiffViewModel> &entry : unpickable) {
            // The match is by identity, not by content. An expired entry locks to null and cannot
            // match, since diff is known to be non-null by now.
            if (entry.lock().get() == diff.get())
                return nullptr;
        }
        // This is a bare pointer into the diff, so the caller must keep its shared_ptr for as long
        // as it uses the result.
        return text;
    }
};

struct VLWorkingDirectoryFileViewModel::Loaded {
    // Shared rather than held by value, because patch signals and subscriptions capture it and may
    // still run while the model is being destroyed.
    std::shared_ptr<Pipelines> pipelines = std::make_shared<Pipelines>();
    rx::ReplaySubject<VLDiffViewModelPtr> diffs{1};
    rx::Property<std::optional<VLTextDiffLineSet>> selectedLinesProperty;
};

VLWorkingDirectoryFileViewModel::Loaded &VLWorkingDirectoryFileViewModel::loaded()
{
    // Readers on several threads may ask first at the same time; the flag lets one of them build
    // the part while the others wait for it.
    std::call_once(loadedOnce, [this] { loadedPart = std::make_unique<Loaded>(); });
    return *loadedPart;
}

VLWorkingDirectoryFileViewModel::VLWorkingDirectoryFileViewModel(const VLGitStatusItem &statusItem,
                                                                 const rx::Signal<VLSelectionPtr> &selectionSignal,
                                                                 const VLFileSelectionCommand &selectionCommand,
                                                                 const std::shared_ptr<VLUsageTracker> &usageTracker,
                                                                 VLFileDiffLoader diffLoader)
    : selection(selectionSignal), command(selectionCommand), tracker(usageTracker), loader(std::move(diffLoader))
{
    VL_ASSERT(!selectionSignal.isNull());
    // Sent before anyone can call statusItem, which dereferences the latest value without checking
    // that there is one.
    statusItems.sendNext(statusItem);
}

VLWorkingDirectoryFileViewModel::~VLWorkingDirectoryFileViewModel()
{
    // Nothing else holds the model now, so the part is read without the once flag.
    if (loadedPart)
        loadedPart->pipelines->subscriptions.dispose();
}

VLGitStatusItem VLWorkingDirectoryFileViewModel::statusItem() const
{
    return *statusItems.latestValue();
}

void VLWorkingDirectoryFileViewModel::setStatusItem(const VLGitStatusItem &item)
{
    statusItems.sendNext(item);
}

// Folds the two git states, HEAD to index and index to working directory, into one status against
// HEAD. The order of the tests matters, as several can hold at once: a file New in the index and
// Changed in the working directory must stop at New and not fall through to Changed.
VLGitFileStatus VLWorkingDirectoryFileViewModel::userFacingStatusForStatusItem(const VLGitStatusItem &item)
{
    using S = VLGitFileStatus;
    const S index = item.indexStatus();
    const S workTree = item.workingDirectoryStatus();
    if (index == S::Unchanged && workTree == S::Unchanged)
        return S::Unchanged;
    // A conflict on either side outranks everything below, including a deletion on the other side.
    if (index == S::Conflicted || workTree == S::Conflicted)
        return S::Conflicted;
    // A file added to the index and then deleted from disk is absent from both HEAD and the
    // working directory, so the two steps cancel out to Unchanged. Any other index state leaves a
    // plain deletion.
    if (workTree == S::Deleted)
        return index == S::New ? S::Unchanged : S::Deleted;
    if (index == S::New)
        return S::New;
    if (index == S::Renamed || workTree == S::Renamed)
        return S::Renamed;
    // Deleted in the index but New in the working directory means that the path exists at both
    // ends, so it shows as Changed. Without the new file, the deletion stands.
    if (index == S::Deleted)
        return workTree == S::New ? S::Changed : S::Deleted;
    // Reached only when the index side is not New, Renamed, Deleted or Conflicted; an untracked
    // file, with index Unchanged, ends here.
    if (workTree == S::New)
        return S::New;
    return S::Changed;
}

QString VLWorkingDirectoryFileViewModel::displayFileNameForStatusItem(const VLGitStatusItem &item)
{
    switch (userFacingStatusForStatusItem(item)) {
    case VLGitFileStatus::Renamed:
        return item.oldLocalPath();
    case VLGitFileStatus::Deleted:
        // A deletion need not carry an old path. Null bytes mark that case, and the current path
        // is shown instead.
        return item.oldLocalPathBytes().isNull() ? item.localPath() : item.oldLocalPath();
    default:
        return item.localPath();
    }
}

std::optional<QString> VLWorkingDirectoryFileViewModel::renamedFileNameForStatusItem(const VLGitStatusItem &item)
{
    if (userFacingStatusForStatusItem(item) == VLGitFileStatus::Renamed)
        return item.localPath();
    return std::nullopt;
}

VLChangedFileViewModelPtr VLWorkingDirectoryFileViewModel::changedFileViewModel()
{
    // Makes two threads that ask together get the same row instead of building one each.
    std::lock_guard lock(rowLock);
    if (!row) {
        const VLGitStatusItem item = statusItem();
        std::weak_ptr<VLWorkingDirectoryFileViewModel> weak = weak_from_this();
        // Deferring means that making a row starts no diff load; that happens when something
        // subscribes to the diffstat. The weak capture matters too: the model owns the row, so a
        // strong one would keep both alive for good.
        auto diffstat = rx::Signal<VLGraphicalDiffstatViewModelPtr>::defer([weak] {
            if (const auto strong = weak.lock())
                return strong->latestDiffstat();
            return rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty();
        });
        row = std::make_shared<VLChangedFileViewModel>(displayFileNameForStatusItem(item),
                                                       renamedFileNameForStatusItem(item), diffstat);
    }
    return row;
}

rx::Signal<VLDiffViewModelPtr> VLWorkingDirectoryFileViewModel::latestDiff()
{
    prepare();
    return loaded().diffs.signal();
}

rx::Signal<VLGraphicalDiffstatViewModelPtr> VLWorkingDirectoryFileViewModel::latestDiffstat()
{
    // Answered before latestDiff is touched, so asking for a conflicted file's diffstat does not
    // start a load.
    if (userFacingStatus() == VLGitFileStatus::Conflicted)
        return rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(VLGraphicalDiffstatViewModel::conflict(5));
    return latestDiff().map(
        [](const VLDiffViewModelPtr &diff) { return diff ? diff->graphicalDiffstatViewModel() : nullptr; });
}

const rx::ReadOnlyProperty<std::optional<VLTextDiffLineSet>> &VLWorkingDirectoryFileViewModel::selectedLines()
{
    prepare();
    return loaded().selectedLinesProperty;
}

void VLWorkingDirectoryFileViewModel::selectLines(const std::optional<VLTextDiffLineSet> &lines)
{
    // The pipelines must run even if nobody has looked at the diff, since a parked pick is applied
    // only when a first diff arrives.
    prepare();
    auto run = [weak = weak_from_this(), lines] {
        const auto strong = weak.lock();
        if (!strong)
            return;
        // From here on the code runs on the main thread, where these fields are also written. A
        // pick made before the first diff overwrites one already parked, so the last pick wins.
        Pipelines &state = *strong->loaded().pipelines;
        if (state.latestDiffOnMainThread)
            strong->validate(state.latestDiffOnMainThread, lines);
        else
            state.pendingLines = lines;
    };
    // A caller on the main thread gets the command executed before selectLines returns, provided a
    // diff is there; from another thread it is queued.
    if (vl::isMainThread())
        run();
    else
        rx::Scheduler::mainThread()->schedule(run);
}

void VLWorkingDirectoryFileViewModel::validate(const VLDiffViewModelPtr &diff,
                                               const std::optional<VLTextDiffLineSet> &lines)
{
    // Starts from an empty selection, so lines picked in a diff that is not text, or is marked
    // unpickable, still reach the command, as a choice of nothing.
    VLSelectionPtr validated = VLSelection::none();
    if (const VLTextDiffViewModel *text = loaded().pipelines->pickableTextDiff(diff))
        validated = VLSelection::selectionWithSelectedItems(lines)->normalizeWithSet(text->selectableLines());
    command.execute(VLFileSelectionChange(weak_from_this(), validated));
}

rx::Signal<QByteArray> VLWorkingDirectoryFileViewModel::patchString()
{
    // The signal captures the pipelines and not the model, so a patch under way does not depend on
    // the model's lifetime.
    const std::shared_ptr<Pipelines> state = loaded().pipelines;
    // A pair forms only once both a diff and a selection have been sent. With switchMap, a newer
    // pair drops the patch still being built for the older one.
    return rx::combineLatest(latestDiff(), selection)
        .switchMap([state](const std::tuple<VLDiffViewModelPtr, VLSelectionPtr> &pair) {
            return patchOfPair(*state, std::get<0>(pair), std::get<1>(pair));
        });
}

rx::Signal<QByteArray> VLWorkingDirectoryFileViewModel::currentPatchString()
{
    const std::shared_ptr<Pipelines> state = loaded().pipelines;
    // Taking one pair freezes the diff and the selection together, so a refresh during the commit
    // cannot change the patch or add a second one.
    return rx::combineLatest(latestDiff(), selection)
        .take(1)
        .flattenMap([state](const std::tuple<VLDiffViewModelPtr, VLSelectionPtr> &pair) {
            return patchOfPair(*state, std::get<0>(pair), std::get<1>(pair));
        });
}

rx::Signal<QByteArray> VLWorkingDirectoryFileViewModel::patchOfPair(Pipelines &state, const VLDiffViewModelPtr &diff,
                                                                    const VLSelectionPtr &chosen)
{
    // text points into diff, so the closure below captures diff as well to keep it alive until the
    // patch has been built on the other thread.
    const VLTextDiffViewModel *text = state.pickableTextDiff(diff);
    if (!text || !chosen || chosen->state() == VLSelectionStateNone)
        return rx::Signal<QByteArray>::empty();
    // The lines come from the same pair as the diff, so they always belong to it.
    return rx::Signal<QByteArray>::create([diff, text, chosen](const rx::SubscriberPtr<QByteArray> &subscriber) {
               const VLTextDiffLineSet lines = chosen->selectedItemsOfSet(text->selectableLines());
               // A selection can be non-empty and still share no line with this diff. It then
               // completes without a value, so an empty patch is never asked for.
               if (lines.empty()) {
                   subscriber->sendCompleted();
                   return rx::Disposable();
               }
               Error error;
               const QByteArray patch = VLPartialPatchText(*text, lines, &error);
               if (!error.isNull()) {
                   subscriber->sendError(error);
               } else {
                   subscriber->sendNext(patch);
                   subscriber->sendCompleted();
               }
               return rx::Disposable();
           })
        .subscribeOn(patchScheduler());
}

rx::Signal<VLDiffViewModelPtr> VLWorkingDirectoryFileViewModel::diffViewModelForStatusItem(const VLGitStatusItem &item)
{
    std::weak_ptr<VLWorkingDirectoryFileViewModel> weak = weak_from_this();
    rx::Signal<VLDiffViewModelPtr> load;
    // A given loader replaces the whole repository path below, including its logging and usage
    // counting; only the step that sets the file is shared.
    if (loader) {
        load = loader(item);
    } else {
        const VLRepositoryPtr repository = item.repository();
        // Without a repository there is nothing to ask, so the signal completes without a diff.
        if (!repository)
            return rx::Signal<VLDiffViewModelPtr>::empty();
        // Copied out of the member so that the load, which can outlive this model, captures the
        // tracker itself rather than the model.
        std::shared_ptr<VLUsageTracker> usage = tracker;
        VLDiffUsageCounter counter;
        if (usage)
            counter = [usage] {
                usage->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::LFSDiff); });
            };
        // Git is given the raw bytes of the path; they are decoded as UTF-8 only for the log,
        // since a file name need not be valid UTF-8.
        const QByteArray path = item.localPathBytes();
        load = repository->createConcurrentOperation([path, counter, repository](const VLGitConnectionPtr &connection) {
            // Errors become an empty signal because one that got through would end the switchMap
            // in prepare, and later status items would then load nothing.
            return connection->fetchDiffForLocalChangesToPath(path)
                .catchError([path, repository](const Error &error) {
                    VL_LOG(QStringLiteral("Error fetching diff for local changes to path %1 in repository %2: %3")
                               .arg(QString::fromUtf8(path), repository->description(), error.localizedDescription()));
                    return rx::Signal<VLGitDiffHandle>::empty();
                })
                .flattenMap([connection, counter](const VLGitDiffHandle &diff) {
                    return VLDiffViewModel::loadViewModelsForDiff(diff, connection, counter)
                        .catchError([diff](const Error &error) {
                            VL_LOG(QStringLiteral("Error loading diff view models for diff (%1): %2")
                                       .arg(QStringLiteral("0x%1").arg(quintptr(diff.get()), 0, 16),
                                            error.localizedDescription()));
                            return rx::Signal<VLDiffViewModelPtr>::empty();
                        });
                });
        });
        // A failed operation (the repository's folder is gone) is logged as well and ends quietly.
        load = load.catchError([path, repository](const Error &error) {
            VL_LOG(QStringLiteral("Error fetching diff for local changes to path %1 in repository %2: %3")
                       .arg(QString::fromUtf8(path), repository->description(), error.localizedDescription()));
            return rx::Signal<VLDiffViewModelPtr>::empty();
        });
    }
    // Runs before the value is passed on, so a subscriber never sees a model without its file. The
    // link is weak because this model keeps the diff in its replay subject.
    return load.doNext([weak](const VLDiffViewModelPtr &diff) {
        if (diff)
            diff->setFile(weak);
    });
}

VLTextDiffLineViewModelPtr
VLWorkingDirectoryFileViewModel::changesetMarkerForLine(const VLTextDiffLineViewModelPtr &line,
                                                        const VLTextDiffViewModel &diff)
{
    return VLPartialPatchHunkHeaderForLine(line, diff);
}

std::vector<VLTextDiffLineViewModelPtr>
VLWorkingDirectoryFileViewModel::patchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                         const VLTextDiffViewModel &diff)
{
    return VLPartialPatchLinesForHunkHeader(hunkHeader, diff);
}

void VLWorkingDirectoryFileViewModel::prepare()
{
    int expected = 0;
    // The first caller swaps 0 for 1 and builds; any later one sees 1 and returns. This cannot be
    // done in the constructor, where weak_from_this is still empty.
    if (!prepared.compare_exchange_strong(expected, 1))
        return;
    std::weak_ptr<VLWorkingDirectoryFileViewModel> weak = weak_from_this();
    Loaded &part = loaded();
    const std::shared_ptr<Pipelines> state = part.pipelines;

    // One diff source: only the load of the newest status item is passed on, and an equal diff is
    // not passed on again. A load that gives several models passes on its last, unpickable.
    state->subscriptions.add(statusItems.signal()
                                 .switchMap([weak, state](const VLGitStatusItem &item) {
                                     const auto strong = weak.lock();
                                     if (!strong)
                                         return rx::Signal<VLDiffViewModelPtr>::empty();
                                     // collect waits for the load to complete and sends its models
                                     // as one vector, because whether the last one may be picked
                                     // depends on how many there were.
                                     return strong->diffViewModelForStatusItem(item).collect().flattenMap(
                                         [state](const std::vector<VLDiffViewModelPtr> &models) {
                                             // No models, as after a failed load, passes nothing
                                             // on, so the previous diff stays the latest.
                                             if (models.empty())
                                                 return rx::Signal<VLDiffViewModelPtr>::empty();
                                             // With two models the second is marked and then sent.
                                             // Marking comes first so that a subscriber testing
                                             // pickableTextDiff on arrival already gets the right
                                             // answer.
                                             if (models.size() > 1)
                                                 state->markUnpickable(models.back());
                                             return rx::Signal<VLDiffViewModelPtr>::just(models.back());
                                         });
                                 })
                                 .distinctUntilChanged([](const VLDiffViewModelPtr &a, const VLDiffViewModelPtr &b) {
                                     // Two nulls count as equal, but null and a diff do not.
                                     // Suppressing an equal diff spares the views and the
                                     // selection check when a status refresh changed nothing in
                                     // this file.
                                     return a == b || (a && b && a->isEqual(*b));
                                 })
                                 .subscribe(part.diffs));

    // The selection as the changes model holds it, for the validation of later diffs.
    state->subscriptions.add(vl_ensureDeliveryOnMainThread(selection).subscribeNext(
        [state](const VLSelectionPtr &current) { state->latestSelection = current; }));

    // Validation, on the main thread. Lines picked before the first diff are checked against it. A
    // later diff checks a partial selection again (lines that are gone drop out); a whole-file or
    // empty choice, as the check box makes it, stays as it is.
    state->subscriptions.add(
        vl_ensureDeliveryOnMainThread(part.diffs.signal()).subscribeNext([weak, state](const VLDiffViewModelPtr &diff) {
            const auto strong = weak.lock();
            if (!strong)
                return;
            // Set before any validation, so from now on selectLines checks its picks at once
            // instead of parking them.
            state->latestDiffOnMainThread = diff;
            if (state->pendingLines) {
                // The outer optional says whether a pick is waiting, and the inner one may itself
                // be none, a pick of nothing. It is taken out here so that the next diff does not
                // apply it again.
                const std::optional<VLTextDiffLineSet> lines = *state->pendingLines;
                state->pendingLines.reset();
                strong->validate(diff, lines);
            } else if (state->latestSelection && state->latestSelection->state() == VLSelectionStateSome) {
                // If three lines were picked and the new diff lacks one, the other two are kept.
                // If the new diff cannot be picked from, the partial choice becomes none.
                const VLTextDiffViewModel *text = state->pickableTextDiff(diff);
                const VLSelectionPtr kept =
                    text ? state->latestSelection->normalizeWithSet(text->selectableLines()) : VLSelection::none();
                // The command runs only on a real difference, so a diff that still has all the
                // picked lines causes no needless selection change.
                if (!vl_selectionsEqual(kept, state->latestSelection))
                    strong->command.execute(VLFileSelectionChange(weak, kept));
            }
        }));

    // The selected lines of the latest diff, on the main thread.
    // Both inputs reach the main thread before they are combined, so a selection made there never
    // overtakes a combination with an older one that is still queued.
    state->subscriptions.add(part.selectedLinesProperty.bind(
        rx::combineLatest(vl_ensureDeliveryOnMainThread(part.diffs.signal()), vl_ensureDeliveryOnMainThread(selection))
            .map([state](
                     const std::tuple<VLDiffViewModelPtr, VLSelectionPtr> &pair) -> std::optional<VLTextDiffLineSet> {
                // Two results must stay apart: none means that this diff has no pickable lines,
                // while an empty set means a text diff with nothing chosen, which is also what a
                // null selection gives.
                const VLTextDiffViewModel *text = state->pickableTextDiff(std::get<0>(pair));
                if (!text)
                    return std::nullopt;
                const VLSelectionPtr &chosen = std::get<1>(pair);
                return chosen ? chosen->selectedItemsOfSet(text->selectableLines()) : VLTextDiffLineSet();
            })));
}
