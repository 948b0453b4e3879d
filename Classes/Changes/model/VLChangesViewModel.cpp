// The changes model: its creation, the status list, the choices per file, the selected file's diff
// rows and the action area. The commands are in VLChangesViewModelCommit.cpp and
// VLChangesViewModelDiscard.cpp.

#include "VLChangesViewModel.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Changes/VLCommitTextPreferencesViewModel.h"
#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"

#include <QDesktopServices>
#include <QFileInfo>

const QString VLChangesViewModelErrorDomain = QStringLiteral("VLChangesViewModelErrorDomain");
// The key under which start() binds suppressWarning to the user's stored defaults; a changed text
// would no longer find the choice a user has already stored.
const QString VLSuppressDiscardChangesWarningKey = QStringLiteral("VLSuppressDiscardChangesWarning");
const QString VLDiscardedChangesReferenceName = QStringLiteral("refs/vantrel/discarded-changes");

namespace {

// The serial scheduler on which status lists become snapshots, one after the other.
rx::SchedulerPtr makeSnapshotScheduler()
{
    // Each call makes a scheduler of its own, so every model has its own queue. Because the work
    // on it is serial, the pipeline can keep the previous snapshot in a plain field without a
    // lock.
    return rx::Scheduler::create(vl::DispatchPriority::Default,
                                 QStringLiteral("com.vantrel.VLChangesViewModel.snapshots"));
}

}  // namespace

// The status reader, the diff loader and the throttle scheduler are left empty here. start() and
// startStatusPipeline() put the main thread and the repository's own status in place of the
// scheduler and the reader; an empty diff loader goes on to the file models as it is.
VLChangesViewModel::Environment VLChangesViewModel::standardEnvironment()
{
    Environment environment;
    environment.preferences = VLUserDefaults::sharedDefaults();
    environment.store = UserDefaults::standardUserDefaults();
    // Without a file manager's own call, the folder holding the file is opened.
    environment.revealFile = [](const QUrl &url) {
        // absolutePath() drops the file's own name: for /work/app/main.c the folder /work/app is
        // opened, and the file is not picked out in it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    };
    environment.openFile = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return environment;
}

// Creation takes two steps because start() uses weak_from_this(), which gives an empty pointer
// until a shared_ptr owns the object. Run from the constructor, the blocks would hold empty weak
// pointers and do nothing.
std::shared_ptr<VLChangesViewModel> VLChangesViewModel::create(Inputs inputs, Environment environment)
{
    // make_shared needs a public constructor; the Private argument keeps it closed to others,
    // since outside code cannot name that type.
    auto model = std::make_shared<VLChangesViewModel>(Private{}, std::move(inputs), std::move(environment));
    model->start();
    return model;
}

VLChangesViewModel::VLChangesViewModel(Private, Inputs givenInputs, Environment givenEnvironment)
    : inputs(std::move(givenInputs)), environment(std::move(givenEnvironment))
{
    // The checks read the members, as the parameters have been moved from. The became-active
    // signal and the copy-branch factory are not checked here because they may be missing: both
    // are tested where they are used.
    VL_ASSERT_MSG(inputs.repository != nullptr, QStringLiteral("repository != nil"));
    VL_ASSERT_MSG(inputs.usageTracker != nullptr, QStringLiteral("usageTracker != nil"));
    VL_ASSERT_MSG(inputs.syncCommand != nullptr, QStringLiteral("syncCommand != nil"));
    VL_ASSERT_MSG(!inputs.userSignal.isNull(), QStringLiteral("userSignal != nil"));
    VL_ASSERT(!inputs.localCommitsSignal.isNull());
    VL_ASSERT(!inputs.currentBranchSignal.isNull());
    VL_ASSERT(!inputs.currentBranchNameSignal.isNull());
    VL_ASSERT(environment.preferences != nullptr);
    VL_ASSERT(environment.store != nullptr);
}

VLChangesViewModel::~VLChangesViewModel()
{
    // Ends the subscriptions before the members they work on are destroyed. The signals that are
    // kept with replayLast() end through deallocated() instead.
    subscriptions.dispose();
}

void VLChangesViewModel::start()
{
    // The order of the steps below matters. The throttled commits come first, as both commit
    // models take them; makeCommands() comes before the recent commit model, which dereferences
    // undoCommit, and before any file model, which needs fileSelectionCommand. The action area
    // needs messageModel at once. The status pipeline comes last because it sends the first
    // trigger itself.
    const rx::SchedulerPtr throttleScheduler =
        environment.inactiveThrottleScheduler ? environment.inactiveThrottleScheduler : rx::Scheduler::mainThread();
    // The shared signals the model keeps end with it.
    throttledLocalCommits =
        throttleSignalWhileInactive(vl_ensureDeliveryOnMainThread(inputs.localCommitsSignal), 1.0, throttleScheduler)
            .takeUntil(deallocated())
            .replayLast();
    messageModel = std::make_shared<VLCommitMessageViewModel>(
        inputs.repository, inputs.currentBranchNameSignal, inputs.userSignal, throttledLocalCommits, throttleScheduler);
    makeCommands();
    recentCommitModel = std::make_shared<VLMostRecentCommitViewModel>(throttledLocalCommits, *undoCommit);
    subscriptions.add(vl_bindPropertyToBoolKey(suppressWarning, environment.store, VLSuppressDiscardChangesWarningKey));

    // A title comes only once both the branch name and the preference have a value, and again when
    // either changes. On branch "main" it is "Commit and Sync main" with the switch on and "Commit
    // to main" with it off, in the user's language.
    commitButtonTitle =
        vl_ensureDeliveryOnMainThread(
            rx::combineLatest(inputs.currentBranchNameSignal, environment.preferences->commitAndSyncProperty().values())
                .map([](const std::tuple<QString, bool> &values) {
                    const auto &[branchName, commitAndSync] = values;
                    // A null name stands for a detached HEAD, and the null title passes that on,
                    // so that a listener can tell it from a real title.
                    if (branchName.isNull())
                        return QString();
                    return (commitAndSync ? vl::localized("Commit and Sync %1") : vl::localized("Commit to %1"))
                        .arg(branchName);
                }))
            .takeUntil(deallocated())
            .replayLast();

    startActionArea();
    startSelectedItems();
    watchRestoreOffer();
    startStatusPipeline();
}

// ---- Status list

void VLChangesViewModel::startStatusPipeline()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    // The blocks share the counter itself, not the model, so numbering an event does not keep the
    // model alive.
    const auto numbers = eventNumbers;
    auto numbered = [numbers](EventKind kind) {
        // The number is taken when the event passes through, not when the pipeline is built. The
        // first event gets 1, which leaves 0 to mean that no event has come yet.
        return [numbers, kind](const auto &) { return std::make_pair(kind, numbers->fetch_add(1) + 1); };
    };

    StatusReader readStatus = environment.readStatus;
    if (!readStatus) {
        // Held weakly so that the reader, which the pipeline keeps, does not hold the repository
        // open. With the repository gone a read ends without a list, and the shown list stays.
        const std::weak_ptr<VLRepository> weakRepository = inputs.repository;
        readStatus = [weakRepository] {
            const auto repository = weakRepository.lock();
            if (!repository)
                return rx::Signal<std::vector<VLGitStatusItem>>::empty();
            return repository->createConcurrentOperation(
                [](const VLGitConnectionPtr &connection) { return connection->currentStatus(); });
        };
    }

    // Only the newest read delivers; a failed read delivers nothing, so the list and the choices
    // stay as they are until a read succeeds.
    auto lists = events.signal()
                     .filter([](const std::pair<EventKind, quint64> &event) {
                         // HEAD and branch-name events share the subject but are dropped before
                         // switchMap. They start no read, and they do not cancel one that is under
                         // way either.
                         return event.first == EventKind::Creation || event.first == EventKind::BecameActive
                             || event.first == EventKind::WorkingDirectory;
                     })
                     .switchMap([readStatus](const std::pair<EventKind, quint64> &event) {
                         const quint64 number = event.second;
                         // The list keeps the number of the trigger that asked for it, however
                         // late the read ends. If event 6 arrives while the read for event 5 is
                         // running, the read for 5 is dropped and the list carries 6. The error is
                         // caught inside this inner signal; caught outside switchMap, the first
                         // failed read would end the pipeline and later triggers would read
                         // nothing.
                         return readStatus()
                             .map([number](const std::vector<VLGitStatusItem> &items) {
                                 return StatusList{number, items};
                             })
                             .catchError([](const Error &error) {
                                 VL_LOG(QStringLiteral("Error getting status: %1").arg(qrv_description(error)));
                                 return rx::Signal<StatusList>::empty();
                             });
                     });

    // Snapshots are made one after the other from the previous one, off the main thread.
    struct Stage {
        // Starts with an empty snapshot, just as currentSnapshot does, so the changes in the first
        // real snapshot fit what the main thread shows at that moment.
        VLChangesSnapshotPtr previous = VLChangesSnapshot::empty();
    };
    auto stage = std::make_shared<Stage>();
    // Runs on the snapshot scheduler, not the main thread. makeFile() may therefore read only what
    // stays fixed after start(): the inputs, the environment and the selection command.
    const VLChangesSnapshot::FileFactory makeFileModel = [weakSelf](const VLGitStatusItem &item,
                                                                    const rx::Signal<VLSelectionPtr> &selection) {
        const auto strong = weakSelf.lock();
        return strong ? strong->makeFile(item, selection) : VLWorkingDirectoryFileViewModelPtr();
    };
    // This map has a memory: each list moves the stage on. It must have one subscriber, and every
    // snapshot must reach applySnapshot(). Were one skipped, its removed keys would never be seen,
    // and the choice for a file that left would stay in partialOrExcluded and apply again when the
    // file came back.
    auto snapshots = lists.deliverOn(makeSnapshotScheduler()).map([stage, makeFileModel](const StatusList &list) {
        stage->previous = VLChangesSnapshot::make(stage->previous, list.items, list.number, makeFileModel);
        return stage->previous;
    });
    // Subscribed before any trigger is sent, since the subject does not keep values: a creation
    // event sent earlier would be lost, and the list would stay empty until the next trigger.
    subscriptions.add(
        vl_ensureDeliveryOnMainThread(snapshots).subscribeNext([weakSelf](const VLChangesSnapshotPtr &snapshot) {
            if (const auto strong = weakSelf.lock())
                strong->applySnapshot(snapshot);
        }));

    // The triggers, numbered in the order they come, for the reads and for the restore offer.
    const VLRepositoryPtr &repository = inputs.repository;
    rx::Signal<std::pair<EventKind, quint64>> sources =
        repository->workingDirectoryUpdated().map(numbered(EventKind::WorkingDirectory));
    sources = sources.merge(repository->HEADUpdated().map(numbered(EventKind::HEAD)));
    if (!inputs.becameActiveSignal.isNull())
        sources = sources.merge(inputs.becameActiveSignal.map(numbered(EventKind::BecameActive)));
    subscriptions.add(sources.subscribe(events));
    // Sent by hand through the same numbering as the other triggers, after they are connected, so
    // that the first list is read without waiting for a change in the working directory.
    events.sendNext(numbered(EventKind::Creation)(rx::Unit{}));
}

VLWorkingDirectoryFileViewModelPtr VLChangesViewModel::makeFile(const VLGitStatusItem &item,
                                                                const rx::Signal<VLSelectionPtr> &selection) const
{
    return std::make_shared<VLWorkingDirectoryFileViewModel>(item, selection, *fileSelectionCommand,
                                                             inputs.usageTracker, environment.diffLoader);
}

// The snapshot must be made from the one shown now, because its removed keys are relative to that
// one. Choices are cleaned up first, then the snapshot is swapped in, and only then is the
// select-all state worked out, from the new list and the cleaned choices together.
void VLChangesViewModel::applySnapshot(const VLChangesSnapshotPtr &snapshot)
{
    // Files that left take their choices with them: a file that comes back is new again.
    QStringList changedKeys;
    // With no stored choice there is nothing to clean up, so the removed keys are not walked at
    // all. After a commit of 50,000 whole files this loop does nothing.
    for (const QString &key : partialOrExcluded.isEmpty() ? QStringList() : snapshot->removedKeys()) {
        const auto found = partialOrExcluded.constFind(key);
        if (found == partialOrExcluded.constEnd())
            continue;
        if ((*found)->state() == VLSelectionStateNone)
            --excludedCount;
        partialOrExcluded.erase(found);
        changedKeys << key;
    }

    hasChangedFilesProperty.set(snapshot->hasStatusItems());
    // The models of files that left go with the snapshot before; they are released off the main
    // thread (a commit of many files drops many at once).
    VLChangesSnapshotPtr previous = currentSnapshot.get();
    currentSnapshot.set(snapshot);
    // The pointer is moved into the block, not copied. A copy left in this method could be the
    // last one and would release the file models here, on the main thread.
    releaseScheduler->schedule([previous = std::move(previous)] {});
    if (snapshot->sortedKeysChanged())
        sortedKeys.set(snapshot->sortedKeys());
    // Needed even when no stored choice was dropped, as the length of the list counts too. With
    // three files listed and one excluded the state is Some; if the two included files leave, one
    // excluded file of one is left and the state becomes None.
    updateSelectionState();
    if (!changedKeys.isEmpty())
        selectionChanges.sendNext(changedKeys);
    offerStatusList(snapshot);
}

// ---- Choices

VLSelectionPtr VLChangesViewModel::selectionForKey(const QString &key) const
{
    // A missing entry means the whole file, and so does a key that is not listed. Callers for whom
    // that matters must check the listing themselves, as isFileSelected() does.
    return partialOrExcluded.value(key, VLSelection::all());
}

// Updates the stored choice, the count and the file's own signal, but neither the select-all state
// nor selectionChanges. The caller does both once after its last write, so a change of many files
// is announced as one.
bool VLChangesViewModel::writeSelection(const QString &key, const VLSelectionPtr &selection)
{
    const auto entry = currentSnapshot.get()->entriesByKey().constFind(key);
    if (entry == currentSnapshot.get()->entriesByKey().constEnd())
        return false;  // not listed: a file that comes back later is included whole anyway
    const VLSelectionPtr current = selectionForKey(key);
    if (vl_selectionsEqual(current, selection))
        return false;
    // The old choice is taken out of the count before the new one is added, which keeps
    // excludedCount equal to the number of None entries. From None to some lines it goes from 2 to
    // 1; from some lines to None it goes from 1 to 2. None to None has already returned above.
    if (current->state() == VLSelectionStateNone)
        --excludedCount;
    if (selection->state() == VLSelectionStateAll) {
        partialOrExcluded.remove(key);
    } else {
        partialOrExcluded.insert(key, selection);
        if (selection->state() == VLSelectionStateNone)
            ++excludedCount;
    }
    // Sent after the map and the count are updated, so a listener that asks the model back gets
    // the new choice. The select-all state is still the old one at this point.
    entry->selection.sendNext(selection);
    return true;
}

void VLChangesViewModel::updateSelectionState()
{
    // Relies on partialOrExcluded holding listed keys only. With four files listed: no entry gives
    // All, one file with some lines picked gives Some (no file is excluded), one excluded file
    // gives Some, and four excluded files give None. An empty list counts as All.
    const qsizetype listed = currentSnapshot.get()->sortedKeys().size();
    qint64 state = VLSelectionStateNone;
    if (listed == 0 || partialOrExcluded.isEmpty())
        state = VLSelectionStateAll;
    else if (excludedCount < listed)
        state = VLSelectionStateSome;
    if (selectionStateProperty.get() != state)
        selectionStateProperty.set(state);
}

// Here a missing key means that the file is not included, the opposite of partialOrExcluded, where
// a missing key means the whole file. The result can be handed back to setSelectionsByKey() to
// bring the same choices back for the same list.
QHash<QString, VLSelectionPtr> VLChangesViewModel::selectionsByKey() const
{
    QHash<QString, VLSelectionPtr> selections;
    for (const QString &key : currentSnapshot.get()->sortedKeys()) {
        const VLSelectionPtr selection = selectionForKey(key);
        if (selection->state() != VLSelectionStateNone)
            selections.insert(key, selection);
    }
    return selections;
}

void VLChangesViewModel::setSelectionsByKey(const QHash<QString, VLSelectionPtr> &selections)
{
    QStringList changedKeys;
    for (const QString &key : currentSnapshot.get()->sortedKeys()) {
        // A key without an entry yields a null pointer, which is taken as None. With a, b and c
        // listed, the entries {a: whole, z: whole} include a, exclude b and c, and ignore z,
        // because only listed keys are walked.
        const VLSelectionPtr selection = selections.value(key);
        if (writeSelection(key, selection ? selection : VLSelection::none()))
            changedKeys << key;
    }
    updateSelectionState();
    if (!changedKeys.isEmpty())
        selectionChanges.sendNext(changedKeys);
}

bool VLChangesViewModel::isFileSelected(const VLWorkingDirectoryFileViewModelPtr &file) const
{
    VL_ASSERT_MSG(file != nullptr, QStringLiteral("file != nil"));
    const QString key = keyWithStatusItem(file->statusItem());
    // The listing is checked first because selectionForKey() answers "whole" for an unknown key.
    // The test goes by key alone, so an older model of a file that is listed again gets the answer
    // for the current one.
    return currentSnapshot.get()->entriesByKey().contains(key) && selectionForKey(key)->state() != VLSelectionStateNone;
}

void VLChangesViewModel::setSelection(const VLSelectionPtr &selection, const VLWorkingDirectoryFileViewModelPtr &file)
{
    VL_ASSERT_MSG(selection != nullptr, QStringLiteral("selection != nil"));
    VL_ASSERT_MSG(file != nullptr, QStringLiteral("file != nil"));
    const QString key = keyWithStatusItem(file->statusItem());
    // A model that is no longer listed (its file left, maybe to come back under a new model) has
    // no say over the key.
    if (currentSnapshot.get()->fileWithKey(key) != file)
        return;
    if (!writeSelection(key, selection))
        return;
    updateSelectionState();
    selectionChanges.sendNext({key});
}

void VLChangesViewModel::setSelected(bool selected, const VLWorkingDirectoryFileViewModelPtr &file)
{
    VL_ASSERT_MSG(file != nullptr, QStringLiteral("file != nil"));
    setSelection(VLSelection::selectionWithSelected(selected), file);
}

void VLChangesViewModel::setAllChangedFilesSelected(bool selected)
{
    // Left empty when deselecting: setSelectionsByKey() takes each listed file without an entry as
    // not included, so the empty map excludes them all.
    QHash<QString, VLSelectionPtr> selections;
    if (selected) {
        for (const QString &key : currentSnapshot.get()->sortedKeys())
            selections.insert(key, VLSelection::all());
    }
    setSelectionsByKey(selections);
}

std::vector<VLGitStatusItem> VLChangesViewModel::selectedStatusItems() const
{
    std::vector<VLGitStatusItem> items;
    // Walks a hash, so the items come in no particular order; a caller that needs the display
    // order must go by sortedKeys().
    const auto &files = currentSnapshot.get()->filesByKey();
    for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
        if (selectionForKey(file.key())->state() != VLSelectionStateNone)
            items.push_back(file.value()->statusItem());
    }
    return items;
}

// ---- Selected file and action area

void VLChangesViewModel::startSelectedItems()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    const auto background = rx::Scheduler::create(vl::DispatchPriority::Default,
                                                  QStringLiteral("com.vantrel.VLChangesViewModel.selectedItems"));
    // Setting the same file again does not start its diff anew, and choosing another file drops
    // the running one, so a slow diff cannot put its rows under the file chosen after it.
    auto items = selectedFileViewModelProperty.values().distinctUntilChanged().switchMap(
        [weakSelf, background](const VLWorkingDirectoryFileViewModelPtr &file) {
            using Items = std::vector<VLChangesDiffItem>;
            // An empty list is sent, not an empty signal: the latter would deliver nothing, and
            // the rows of the file selected before would stay as the kept value.
            if (!file)
                return rx::Signal<Items>::just(Items());
            // The chain belongs to the file's own diff signal, so it holds the file weakly and
            // does not keep a model alive after its file has left the list.
            const std::weak_ptr<VLWorkingDirectoryFileViewModel> weakFile = file;
            return file->latestDiff()
                .subscribeOn(background)
                .distinctUntilChanged([](const VLDiffViewModelPtr &a, const VLDiffViewModelPtr &b) {
                    // Two missing diffs count as equal, while a missing and a present one differ.
                    // An equal diff in a new object does not rebuild the rows.
                    return a == b || (a && b && a->isEqual(*b));
                })
                .catchError([weakFile](const Error &error) {
                    const auto strongFile = weakFile.lock();
                    VL_LOG(QStringLiteral("Could not get latest diff for %1: %2")
                               .arg(strongFile ? strongFile->statusItem().description() : QString(),
                                    qrv_description(error)));
                    // Ends only this file's rows. As the error does not reach the outer signal,
                    // the next selected file still gets its diff.
                    return rx::Signal<VLDiffViewModelPtr>::empty();
                })
                .deliverOn(rx::Scheduler::mainThread())
                .map([weakSelf, weakFile](const VLDiffViewModelPtr &diff) {
                    const auto self = weakSelf.lock();
                    const auto strongFile = weakFile.lock();
                    Items rows;
                    if (!self || !strongFile)
                        return rows;
                    rows.emplace_back(std::make_shared<VLDiffHeaderViewModel>(
                        strongFile->changedFileViewModel()->fileName(), strongFile->latestDiffstat()));
                    // The status is read each time a diff arrives, not when the file is selected,
                    // so a file whose conflict is resolved in the meantime gets its diff with the
                    // next one delivered.
                    if (strongFile->userFacingStatus() == VLGitFileStatus::Conflicted)
                        rows.emplace_back(std::make_shared<VLConflictedFileViewModel>(
                            strongFile->statusItem().fileURL(), *self->revealInFinder, *self->openExternalEditor));
                    else
                        rows.emplace_back(diff);
                    return rows;
                });
        });
    // Shared and kept; it ends with the model (the selected file's diff never ends by itself).
    selectedItems = items.takeUntil(deallocated()).replayLast();
}

void VLChangesViewModel::startActionArea()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    const std::weak_ptr<VLRepository> weakRepository = inputs.repository;
    // The newest branch's lookup wins: a slow lookup of a branch left meanwhile must not bring back
    // its action area.
    auto trackingBranches =
        inputs.currentBranchSignal.switchMap([weakRepository](const std::optional<VLGitBranch> &branch) {
            const auto repository = weakRepository.lock();
            if (!repository)
                return rx::Signal<VLBranchPtr>::empty();
            return repository
                ->createConcurrentOperation([branch](const VLGitConnectionPtr &connection) {
                    return connection->trackingBranchForBranch(branch);
                })
                .map([](const std::optional<VLGitBranch> &tracking) -> VLBranchPtr {
                    // No tracking branch, one without a short name and a failed lookup all become
                    // null, and null leads to the commit composer below.
                    if (!tracking)
                        return nullptr;
                    if (tracking->shortName().isEmpty()) {
                        VL_LOG(QStringLiteral("Tracking branch has nil shortName: %1").arg(tracking->referenceName()));
                        return nullptr;
                    }
                    return VLBranch::create(tracking->shortName(), tracking->remoteName());
                })
                .catchError([branch](const Error &error) {
                    vl::logPlain(QStringLiteral("Couldn't load tracking branch for '%1': %2")
                                     .arg(branch ? branch->shortName() : QString(), qrv_description(error)));
                    // A null branch is sent where an empty signal would deliver nothing; otherwise
                    // a failed lookup would leave the form of the branch checked out before in the
                    // action area.
                    return rx::Signal<VLBranchPtr>::just(nullptr);
                });
        });
    // The leading null puts the composer up at once, before the first lookup ends. If that lookup
    // also finds nothing, the two nulls count as equal and the action is not set again. A repeated
    // tracking branch likewise does not make a new form.
    auto distinctBranches = vl_ensureDeliveryOnMainThread(trackingBranches)
                                .startWith(nullptr)
                                .distinctUntilChanged([](const VLBranchPtr &a, const VLBranchPtr &b) {
                                    return a == b || (a && b && a->isEqual(*b));
                                });
    subscriptions.add(distinctBranches.subscribeNext([weakSelf](const VLBranchPtr &tracking) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        std::shared_ptr<rx::ViewModel> action = self->messageModel;
        const APIRepositoryPtr parent = self->inputs.repository->parentVantrelRepository();
        if (tracking && parent && self->inputs.copyBranchFromForkFactory) {
            const QString upstreamRemote = vl_upstreamRemoteName(*parent);
            // The form is shown only when the tracked branch is on the remote named for the fork
            // parent. A branch that tracks any other remote keeps the composer, as does a
            // repository without a parent.
            if (!upstreamRemote.isNull() && tracking->remoteName() == upstreamRemote) {
                self->messageModel->setActive(false);
                action = self->inputs.copyBranchFromForkFactory(self->inputs.repository, tracking,
                                                                self->inputs.branchesSignal);
            }
        }
        // The factory may return nothing. The composer then takes over again, and the call below
        // makes it active once more after it was set inactive above.
        if (!action)
            action = self->messageModel;
        action->setActive(true);
        self->currentAction.set(action);
    }));
}

// ---- Ignore and submodule checks

rx::Signal<bool> VLChangesViewModel::canIgnoreFile(const VLGitStatusItem &file) const
{
    // Only the last part of the path counts, so docs/.gitignore is refused as well as the one at
    // the top, and without asking the repository.
    if (QFileInfo(file.localPath()).fileName() == QLatin1String(".gitignore"))
        return rx::Signal<bool>::just(false);
    const QString path = file.localPath();
    return inputs.repository
        ->createConcurrentOperation(
            [path](const VLGitConnectionPtr &connection) { return connection->submoduleWithPath(path); })
        .map([](const std::optional<VLGitSubmoduleHandle> &submodule) { return !submodule.has_value(); });
}

rx::Signal<bool> VLChangesViewModel::containsSubmodule(const std::vector<VLGitStatusItem> &files) const
{
    // The paths are copied out because the answer is worked out later, when the caller's items may
    // be gone.
    QStringList paths;
    for (const VLGitStatusItem &file : files)
        paths << file.localPath();
    // All submodules are read once and the paths are looked up in that one map, instead of one
    // read per file. An empty list of files gives false. A failed read is not caught here and
    // reaches the subscriber as an error.
    return inputs.repository
        ->createConcurrentOperation([](const VLGitConnectionPtr &connection) { return connection->submodulesByPath(); })
        .map([paths](const QMap<QString, VLGitSubmoduleHandle> &submodules) {
            return std::any_of(paths.cbegin(), paths.cend(),
                               [&submodules](const QString &path) { return submodules.contains(path); });
        })
        .take(1);
}
