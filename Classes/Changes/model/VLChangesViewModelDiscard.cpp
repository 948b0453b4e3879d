// Discard with a restorable backup, the restore offer and the restore, revealing and opening files,
// and the undo of the most recent commit; and the making of all the model's commands.

#include "VLChangesViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLIndexSnapshot.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"

#include <git2.h>

// Discards files behind a backup commit, offers to restore that backup while the repository stays
// as the discard left it, undoes the latest commit, and builds the commands that start this work.
// A discard writes the backup, points a reference at it, and only then touches the files; the
// backup's id lands in discardedCommit, which drives the restore command. From then on offerWatch
// compares numbered events and status lists with the moment the discard ended, and the first later
// change empties discardedCommit. Emptying or replacing that value also removes the old backup's
// reference. Results and watched events are delivered on the main thread before they change the
// model.
QString VLChangesViewModel::backupCommitMessage(const QStringList &paths)
{
    QString message = vl::localized("Vantrel Desktop: saving changes before discarding\n\nAffected files:\n");
    for (const QString &path : paths)
        message += QStringLiteral("\t%1\n").arg(path);
    return message;
}

void VLChangesViewModel::makeCommands()
{
    // weak_from_this() yields a usable pointer only once a shared_ptr owns the model, so this
    // cannot run from the constructor. The commands belong to the model, and capturing it strongly
    // in them would form a cycle that keeps it alive.
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();

    fileSelectionCommand = std::make_unique<VLFileSelectionCommand>([weakSelf](const VLFileSelectionChange &change) {
        const auto self = weakSelf.lock();
        const auto file = change.first.lock();
        // The change carries a weak file reference, so a selection that arrives after its file
        // model has gone is dropped, as is one without a selection.
        if (self && file && change.second)
            self->setSelection(change.second, file);
        return rx::Signal<rx::Unit>::empty();
    });
    fileSelectionCommand->setAllowsConcurrentExecution(true);
    toggleCommand = std::make_unique<rx::Command<VLWorkingDirectoryFileViewModelPtr, rx::Unit>>(
        [weakSelf](const VLWorkingDirectoryFileViewModelPtr &file) {
            if (const auto self = weakSelf.lock(); self && file)
                self->setSelected(!self->isFileSelected(file), file);
            return rx::Signal<rx::Unit>::empty();
        });
    toggleCommand->setAllowsConcurrentExecution(true);

    makeCommitCommand();
    makeDiscardCommands();

    // The undo command takes its enabling values from hasLocalCommits, which this binding keeps in
    // step with the throttled list of local commits.
    auto hasCommits =
        throttledLocalCommits.map([](const VLSharedComparisonGraphCommits &commits) { return !commits->empty(); });
    subscriptions.add(hasLocalCommits.bind(hasCommits));
    undoCommit = std::make_unique<VLUndoCommitCommand>(hasLocalCommits.values(), [weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->executeUndo() : rx::Signal<VLUndoneCommitMessage>::empty();
    });
}

void VLChangesViewModel::makeDiscardCommands()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    discardChanges = std::make_unique<rx::Command<std::vector<VLGitStatusItem>, rx::Unit>>(
        [weakSelf](const std::vector<VLGitStatusItem> &files) {
            const auto self = weakSelf.lock();
            return self ? self->executeDiscard(files) : rx::Signal<rx::Unit>::empty();
        });
    // Restore is available exactly while discardedCommit holds an id, so every path that sets or
    // clears that property also switches the command.
    auto offered =
        discardedCommit.values().map([](const std::optional<VLGitOID> &commit) { return commit.has_value(); });
    restoreChanges = std::make_unique<rx::Command<rx::Unit, rx::Unit>>(offered, [weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->executeRestore() : rx::Signal<rx::Unit>::empty();
    });

    // Counts the use, then hands the file to the platform.
    const std::shared_ptr<VLUsageTracker> tracker = inputs.usageTracker;
    // The returned command captures the tracker and the action, not the model. An empty action
    // still counts the use and completes normally, it just opens nothing.
    auto fileCommand = [tracker](VLUsageCounts::Counter counter, std::function<void(const QUrl &)> action) {
        auto command =
            std::make_unique<VLConflictedFileViewModel::FileCommand>([tracker, counter, action](const QUrl &url) {
                tracker->modifyCounts([counter](VLUsageCounts &counts) { counts.addToCount(counter); });
                if (action)
                    action(url);
                return rx::Signal<rx::Unit>::empty();
            });
        command->setAllowsConcurrentExecution(true);
        return command;
    };
    revealInFinder = fileCommand(VLUsageCounts::OpenOnDisk, environment.revealFile);
    openExternalEditor = fileCommand(VLUsageCounts::OpenInExternalEditor, environment.openFile);
}

// ---- Discard

rx::Signal<rx::Unit> VLChangesViewModel::executeDiscard(const std::vector<VLGitStatusItem> &files)
{
    inputs.usageTracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::DiscardChange); });

    // A new watch for this discard, whatever its outcome.
    auto mark = std::make_shared<DiscardMark>();
    // The watch starts without a baseline and remembers the current event number, so events
    // numbered up to here are ignored later. The mark is shared with the operation below, which
    // fills it in when the work ends, while the watch itself stays with the model.
    offerWatch = OfferWatch{mark, std::nullopt, 0, eventNumbers->load()};

    QStringList paths;
    for (const VLGitStatusItem &file : files)
        paths << file.localPath();
    // The message lists all the files handed in, submodules included, although those are left out
    // of the backup itself.
    const QString message = backupCommitMessage(paths);
    const auto numbers = eventNumbers;
    auto operation = inputs.repository->createExclusiveOperation([files, message, mark, numbers](
                                                                     const VLExclusiveGitConnectionPtr &connection) {
        auto work = connection->submodulesByPath().flattenMap(
            [connection, files, message](const QMap<QString, VLGitSubmoduleHandle> &submodules) {
                QList<QByteArray> backupPaths;
                // Submodules are skipped in the backup but still discarded further down. If only
                // submodules were chosen, backupPaths stays empty, the id is nullopt, and the
                // discard ends with no restore offer, clearing an earlier one as well.
                for (const VLGitStatusItem &file : files) {
                    if (!submodules.contains(file.localPath()))
                        backupPaths << file.localPathBytes();
                }
                rx::Signal<std::optional<VLGitOID>> backup = rx::Signal<std::optional<VLGitOID>>::just(std::nullopt);
                if (!backupPaths.isEmpty()) {
                    // The backup is referenced under the program's own name, so that garbage collection
                    // keeps it as long as its restore may be offered.
                    backup = connection->createDetachedCommitWithPaths(backupPaths, message)
                                 .flattenMap([connection](const VLGitCommitHandle &commit) {
                                     const VLGitOID oid(*git_commit_id(commit.get()));
                                     return vl_setReference(connection, VLDiscardedChangesReferenceName, oid,
                                                            QStringLiteral("backup before discarding"))
                                         .then([oid] { return rx::Signal<std::optional<VLGitOID>>::just(oid); });
                                 });
                }
                // The discard hangs on the backup's value, so an error while creating the commit
                // or setting its reference ends the chain with the files untouched. The id is
                // passed on only after the discard has completed, so a failed discard makes no new
                // offer.
                return backup.flattenMap([connection, files](const std::optional<VLGitOID> &oid) {
                    return connection->discardChangesForFiles(files).ignoreValues().then(
                        [oid] { return rx::Signal<std::optional<VLGitOID>>::just(oid); });
                });
            });
        // Noted before the connection announces the discard's own changes.
        return work.doFinished([mark, numbers] {
            // The number must be stored before the flag: offerStatusList tests ended first and
            // then trusts endNumber. In the other order it could pair a set flag with a stale
            // number and take too early a list as its baseline.
            mark->endNumber.store(numbers->load());
            mark->ended.store(true);
        });
    });

    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    return vl_ensureDeliveryOnMainThread(operation)
        .doNext([weakSelf](const std::optional<VLGitOID> &backup) {
            // Setting the new id replaces the previous one in a single change, which makes the
            // subscription in watchRestoreOffer drop the earlier backup.
            if (const auto self = weakSelf.lock())
                self->discardedCommit.set(backup);
        })
        .ignoreValues()
        .asUnit();
}

void VLChangesViewModel::watchRestoreOffer()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    // Only working directory and HEAD events can end an offer; other kinds are filtered out before
    // they reach the watch.
    auto endingEvents =
        vl_ensureDeliveryOnMainThread(events.signal().filter([](const std::pair<EventKind, quint64> &event) {
            return event.first == EventKind::WorkingDirectory || event.first == EventKind::HEAD;
        }));
    subscriptions.add(endingEvents.subscribeNext([weakSelf](const std::pair<EventKind, quint64> &event) {
        if (const auto self = weakSelf.lock())
            self->offerEvent(event.second);
    }));
    // A branch switch counts from the name current when the watch began; each change takes a
    // number of its own.
    const auto numbers = eventNumbers;
    subscriptions.add(vl_ensureDeliveryOnMainThread(inputs.currentBranchNameSignal)
                          .distinctUntilChanged()
                          .skip(1)
                          .subscribeNext([weakSelf, numbers](const QString &) {
                              // fetch_add returns the old value, so one is added to get the number
                              // just taken: with the counter at 20, the switch becomes event 21
                              // and the counter stands at 21 too.
                              if (const auto self = weakSelf.lock())
                                  self->offerEvent(numbers->fetch_add(1) + 1);
                          }));

    // The backup's reference goes when its offer ends; a newer discard has set it again already.
    subscriptions.add(
        discardedCommit.values()
            .combinePrevious(std::optional<VLGitOID>(),
                             [](const std::optional<VLGitOID> &previous, const std::optional<VLGitOID> &current) {
                                 // Pairs start from an empty value. Going from none to A deletes
                                 // nothing, A to none and A to B both delete A, and A to A is left
                                 // alone. The old id goes along with the name because all backups
                                 // share one reference name.
                                 return std::make_pair(previous, current);
                             })
            .subscribeNext([weakSelf](const std::pair<std::optional<VLGitOID>, std::optional<VLGitOID>> &change) {
                const auto self = weakSelf.lock();
                if (self && change.first && change.first != change.second)
                    self->deleteBackupReference(*change.first);
            }));
}

void VLChangesViewModel::offerEvent(quint64 number)
{
    if (!offerWatch.mark || number <= offerWatch.startEvent)
        return;
    // Numbers can arrive out of order from the two subscriptions, so the highest is kept. Without
    // a baseline the event is only remembered, because it may be the discard's own;
    // offerStatusList judges it later. With a baseline of 14, event 12 leaves the offer standing
    // and event 15 ends it.
    offerWatch.latestEvent = std::max(offerWatch.latestEvent, number);
    if (offerWatch.baseline && offerWatch.latestEvent > *offerWatch.baseline)
        withdrawOffer();
}

void VLChangesViewModel::offerStatusList(const VLChangesSnapshotPtr &snapshot)
{
    if (!offerWatch.mark)
        return;
    if (!offerWatch.baseline) {
        // The first list read after the discard's work ended holds the discard's own changes.
        if (offerWatch.mark->ended.load() && snapshot->number() > offerWatch.mark->endNumber.load()) {
            offerWatch.baseline = snapshot->number();
            if (offerWatch.latestEvent > *offerWatch.baseline)
                withdrawOffer();
        }
        // The baseline list must not reach the comparison below: it differs from its predecessor
        // through the discard itself and would end the offer immediately.
        return;
    }
    // Once the baseline is set, a list that differs from the one before it means the files have
    // moved on, even if no event said so.
    if (snapshot->differsFromPrevious())
        withdrawOffer();
}

void VLChangesViewModel::withdrawOffer()
{
    // Clearing the mark turns offerEvent and offerStatusList into no-ops until the next discard
    // installs a new watch.
    offerWatch = OfferWatch{};
    // The property can be empty already, after a successful restore or a discard without a backup,
    // while the watch was still running.
    if (discardedCommit.get())
        discardedCommit.set(std::nullopt);
}

void VLChangesViewModel::deleteBackupReference(const VLGitOID &oid) const
{
    // Subscribing is what starts the operation. A failure is only logged, since the offer is
    // already over and no caller waits for the result.
    inputs.repository
        ->createExclusiveOperation([oid](const VLExclusiveGitConnectionPtr &connection) {
            return vl_deleteReference(connection, VLDiscardedChangesReferenceName, oid);
        })
        .subscribeError([](const Error &error) {
            VL_LOG(QStringLiteral("Could not remove the backup of discarded changes: %1").arg(qrv_description(error)));
        });
}

// ---- Restore

rx::Signal<rx::Unit> VLChangesViewModel::executeRestore()
{
    const std::optional<VLGitOID> backup = discardedCommit.get();
    if (!backup)
        return rx::Signal<rx::Unit>::empty();
    // The id is copied now, so the restore keeps working on this backup even if a newer discard
    // changes discardedCommit meanwhile.
    const VLGitOID oid = *backup;
    auto operation = inputs.repository->createExclusiveOperation([oid](const VLExclusiveGitConnectionPtr &connection) {
        return connection->commitFromSHA(oid.SHA()).flattenMap([connection](const VLGitCommitHandle &commit) {
            return connection->applyCommitToWorkingDirectory(commit).ignoreValues().asUnit();
        });
    });
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    return vl_ensureDeliveryOnMainThread(operation.catchError([oid](const Error &error) {
               VL_LOG(QStringLiteral("Failed to restore changes from commit %1: %2")
                          .arg(oid.SHA(), qrv_description(error)));
               // Only a patch that does not apply is turned into advice for the user, with the
               // cause attached; other errors pass through unchanged. Either way the completion
               // step below is skipped, so the offer survives and the restore can be tried again.
               if (error.domain() != VLRepositoryErrorDomain || error.code() != VLRepositoryErrorPatchDoesNotApply)
                   return rx::Signal<rx::Unit>::error(error);
               return rx::Signal<rx::Unit>::error(
                   qrv_errorWithDomain(VLChangesViewModelErrorDomain, VLChangesViewModelErrorNoChangesSelected,
                                       {{ErrorLocalizedDescriptionKey, vl::localized("Failed to Restore Changes")},
                                        {ErrorLocalizedRecoverySuggestionKey,
                                         vl::localized("Your changes cannot be restored because the affected files "
                                                       "have been modified in the meantime. "
                                                       "Please reverse those changes and try again.")},
                                        {ErrorUnderlyingErrorKey, QVariant::fromValue(error)}}));
           }))
        .doCompleted([weakSelf, oid] {
            const auto self = weakSelf.lock();
            // A discard that finished in the meantime may have put its own backup here. Comparing
            // the ids keeps that newer offer; clearing a matching one also removes its reference.
            if (self && self->discardedCommit.get() == oid)
                self->discardedCommit.set(std::nullopt);
        });
}

// ---- Undo

rx::Signal<VLUndoneCommitMessage> VLChangesViewModel::executeUndo()
{
    const VLRepositoryPtr repository = inputs.repository;
    // The message has to be read before the undo, because afterwards HEAD no longer names this
    // commit.
    auto read = repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
        return connection->HEADCommit().map([](const VLGitCommitHandle &commit) {
            // Both strings belong to the commit object, so they are copied into QString while the
            // handle is alive. libgit2 returns null for the body of a message with just a summary,
            // which becomes an empty string here.
            const char *summary = git_commit_summary(commit.get());
            const char *body = git_commit_body(commit.get());
            return VLUndoneCommitMessage(summary ? QString::fromUtf8(summary) : QString(),
                                         body ? QString::fromUtf8(body) : QString());
        });
    });
    const std::weak_ptr<VLRepository> weakRepository = repository;
    auto undo = read.flattenMap([weakRepository](const VLUndoneCommitMessage &message) {
        const auto strong = weakRepository.lock();
        // If the repository has gone between the two operations, nothing is undone and the signal
        // completes without a message, leaving the commit fields as they are.
        if (!strong)
            return rx::Signal<VLUndoneCommitMessage>::empty();
        return strong
            ->createExclusiveOperation(
                [](const VLExclusiveGitConnectionPtr &connection) { return connection->undoMostRecentCommit(); })
            .then([message] { return rx::Signal<VLUndoneCommitMessage>::just(message); });
    });
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    return vl_ensureDeliveryOnMainThread(undo).doNext([weakSelf](const VLUndoneCommitMessage &message) {
        if (const auto self = weakSelf.lock())
            self->messageModel->nicelySetCommitSummary(message.first, message.second);
    });
}
