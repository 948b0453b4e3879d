// The commit: whole files staged as they are, chosen lines staged as patches, everything else
// taken out of the index, all in one exclusive operation that puts the index back as it was when
// a step fails (and that refuses while a conflicted file still holds git's conflict markers); then
// the optional sync and the usage counts.

#include "VLChangesViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLIndexSnapshot.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"

#include <QFile>

namespace {

Error changesError(VLChangesViewModelErrorCode code, const char *description, const char *suggestion)
{
    return qrv_errorWithDomain(VLChangesViewModelErrorDomain, code,
                               {{ErrorLocalizedDescriptionKey, vl::localized(description)},
                                {ErrorLocalizedRecoverySuggestionKey, vl::localized(suggestion)}});
}

// The extension of the file's name: what follows its last dot; none for a name without a dot, or
// whose only dot starts it (".profile").
QString pathExtension(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return QString();
    return QString::fromUtf8(name.mid(dot + 1));
}

// The paths that must leave the index before the commit: what is staged but not included whole
// (the earlier staged state of partly included files among it). A staged rename takes both paths.
QList<QByteArray> pathsToReset(const std::vector<VLGitStatusItem> &status,
                               const std::vector<VLGitStatusItem> &fullItems)
{
    QList<QByteArray> paths;
    for (const VLGitStatusItem &item : status) {
        if (!item.isStaged() || std::find(fullItems.cbegin(), fullItems.cend(), item) != fullItems.cend())
            continue;
        if (item.indexStatus() == VLGitFileStatus::Renamed)
            paths << item.oldLocalPathBytes();
        paths << item.localPathBytes();
    }
    return paths;
}

// Whether the line opens or closes a conflict as git marks it: a run of at least seven "<" or ">"
// (the run is longer when the file's attributes ask for it) that ends the line or is followed by a
// blank.
bool isConflictMarkerLine(const QByteArray &line, char marker)
{
    qsizetype run = 0;
    while (run < line.size() && line.at(run) == marker)
        ++run;
    if (run < 7)
        return false;
    return run == line.size() || line.at(run) == ' ' || line.at(run) == '\n' || line.at(run) == '\r';
}

// Whether the file still holds a conflict git marked in it: an opening marker line and, after
// it, a closing one. A file that cannot be read (deleted on one side) holds none.
bool holdsConflictMarkers(const QByteArray &filePath)
{
    QFile file(QFile::decodeName(filePath));
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    bool opened = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!opened)
            opened = isConflictMarkerLine(line, '<');
        else if (isConflictMarkerLine(line, '>'))
            return true;
    }
    return false;
}

// Staging a conflicted file takes it as it is: with git's markers still in it, the commit would
// record them as content. The files that still hold markers, by path; none when all are resolved.
QStringList filesWithConflictMarkers(const std::vector<VLGitStatusItem> &status)
{
    QStringList paths;
    for (const VLGitStatusItem &item : status) {
        const bool conflicted = item.indexStatus() == VLGitFileStatus::Conflicted
            || item.workingDirectoryStatus() == VLGitFileStatus::Conflicted;
        if (conflicted && holdsConflictMarkers(item.filePath()))
            paths << item.localPath();
    }
    return paths;
}

Error unresolvedConflictsError(const QStringList &paths)
{
    return qrv_errorWithDomain(
        VLChangesViewModelErrorDomain, VLChangesViewModelErrorUnresolvedConflicts,
        {{ErrorLocalizedDescriptionKey, vl::localized("Unresolved Conflicts")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("These files still hold conflict markers. Resolve the conflicts and remove the markers "
                        "before committing:\n%1")
              .arg(paths.join(u'\n'))}});
}

// The index steps of a commit on the exclusive connection, in order. When one fails, the index
// file is put back as it was before the first, so that what the user had staged (outside the
// program, too) is never lost to a failed commit.
rx::Signal<rx::Unit> commitSteps(const VLExclusiveGitConnectionPtr &connection,
                                 const std::vector<VLGitStatusItem> &fullItems, const QList<QByteArray> &patches,
                                 const QString &message)
{
    return vl_snapshotIndex(connection)
        .flattenMap([connection, fullItems, patches, message](const VLIndexSnapshot &snapshot) {
            auto steps =
                connection->currentStatus()
                    .catchTo(rx::Signal<std::vector<VLGitStatusItem>>::just({}))
                    .flattenMap([connection, fullItems](const std::vector<VLGitStatusItem> &status) {
                        // Read here, right before the staging that would take the files as they are.
                        const QStringList marked = filesWithConflictMarkers(status);
                        if (!marked.isEmpty())
                            return rx::Signal<rx::Unit>::error(unresolvedConflictsError(marked));
                        const QList<QByteArray> paths = pathsToReset(status, fullItems);
                        if (paths.isEmpty())
                            return rx::Signal<rx::Unit>::empty();
                        // Without a commit yet the paths leave the index (the empty tree).
                        return connection->isHEADUnborn().flattenMap([connection, paths](const bool &unborn) {
                            if (unborn)
                                return connection->resetPathspecs(paths, VLGitCommitHandle());
                            return connection->HEADCommit().flattenMap(
                                [connection, paths](const VLGitCommitHandle &head) {
                                    return connection->resetPathspecs(paths, head);
                                });
                        });
                    })
                    .then([connection, fullItems] {
                        return fullItems.empty() ? rx::Signal<rx::Unit>::empty()
                                                 : connection->stageStatusItems(fullItems);
                    })
                    .then([connection, patches] {
                        return patches.isEmpty() ? rx::Signal<rx::Unit>::empty() : connection->stagePatches(patches);
                    })
                    .then([connection, message] { return connection->commitWithMessage(message); });
            return steps.catchError([connection, snapshot](const Error &error) {
                return vl_restoreIndex(connection, snapshot)
                    .catchError([](const Error &restoreError) {
                        VL_LOG(QStringLiteral("Could not put the index back after a failed commit: %1")
                                   .arg(qrv_description(restoreError)));
                        return rx::Signal<rx::Unit>::empty();
                    })
                    .then([error] { return rx::Signal<rx::Unit>::error(error); });
            });
        });
}

}  // namespace

void VLChangesViewModel::makeCommitCommand()
{
    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    commit = std::make_unique<rx::Command<rx::Unit, rx::Unit>>([weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->executeCommit() : rx::Signal<rx::Unit>::empty();
    });
}

rx::Signal<rx::Unit> VLChangesViewModel::executeCommit()
{
    // What is included, taken once, now.
    std::vector<VLGitStatusItem> includedItems;
    std::vector<VLGitStatusItem> fullItems;
    std::vector<VLWorkingDirectoryFileViewModelPtr> partialFiles;
    const auto &files = currentSnapshot.get()->filesByKey();
    for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
        const VLSelectionState state = selectionForKey(file.key())->state();
        if (state == VLSelectionStateNone)
            continue;
        const VLGitStatusItem item = file.value()->statusItem();
        includedItems.push_back(item);
        if (state == VLSelectionStateAll)
            fullItems.push_back(item);
        else
            partialFiles.push_back(file.value());
    }
    if (fullItems.empty() && partialFiles.empty())
        return rx::Signal<rx::Unit>::error(changesError(VLChangesViewModelErrorNoChangesSelected, "No Changes Selected",
                                                        "Select some changes to commit."));
    const QString message = messageModel->formattedCommitMessage();
    if (message.isEmpty())
        return rx::Signal<rx::Unit>::error(
            changesError(VLChangesViewModelErrorNoCommitMessage, "No Commit Message",
                         "Enter a summary or description of your changes before committing."));

    const bool partial = !partialFiles.empty();
    inputs.usageTracker->modifyCounts([&includedItems, partial](VLUsageCounts &counts) {
        counts.addToCount(VLUsageCounts::Commit);
        if (partial)
            counts.addToCount(VLUsageCounts::PartialCommit);
        for (const VLGitStatusItem &item : includedItems)
            counts.addCommittedFileWithExtension(pathExtension(item.localPathBytes()));
    });

    // The patches of the chosen lines are read before the operation: a file model builds its patch
    // from the diff it holds, never waiting for the repository, which the operation holds. A partly
    // included file without a patch (its newest diff, read after the lines were picked, lacks
    // them, or is no longer a text diff) stops the commit before anything is staged: committing
    // the rest would leave out what the user chose without a word.
    std::vector<rx::Signal<QByteArray>> patchSignals;
    for (const auto &file : partialFiles) {
        const QString path = file->statusItem().localPath();
        patchSignals.push_back(
            file->currentPatchString().collect().flattenMap([path](const std::vector<QByteArray> &texts) {
                if (texts.empty())
                    return rx::Signal<QByteArray>::error(qrv_errorWithDomain(
                        VLChangesViewModelErrorDomain, VLChangesViewModelErrorPickedLinesChanged,
                        {{ErrorLocalizedDescriptionKey, vl::localized("Picked Lines Changed")},
                         {ErrorLocalizedRecoverySuggestionKey,
                          vl::localized("The picked lines of %1 changed; pick them again.").arg(path)}}));
                return rx::Signal<QByteArray>::just(texts.front());
            }));
    }
    auto patches = rx::Signal<rx::Signal<QByteArray>>::fromValues(std::move(patchSignals)).flatten().collect();

    const std::weak_ptr<VLChangesViewModel> weakSelf = weak_from_this();
    const std::weak_ptr<VLRepository> weakRepository = inputs.repository;
    auto operation = patches.flattenMap([weakRepository, fullItems, message](const std::vector<QByteArray> &texts) {
        const auto repository = weakRepository.lock();
        if (!repository)
            return rx::Signal<rx::Unit>::empty();
        const QList<QByteArray> patchTexts(texts.cbegin(), texts.cend());
        return repository->createExclusiveOperation(
            [fullItems, patchTexts, message](const VLExclusiveGitConnectionPtr &connection) {
                return commitSteps(connection, fullItems, patchTexts, message);
            });
    });

    std::vector<std::weak_ptr<VLWorkingDirectoryFileViewModel>> weakPartialFiles(partialFiles.cbegin(),
                                                                                 partialFiles.cend());
    return vl_ensureDeliveryOnMainThread(operation.ignoreValues())
        .doCompleted([weakSelf, weakPartialFiles] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            self->messageModel->commitSummary().set(QString(QLatin1String("")));
            self->messageModel->commitDescription().set(QString(QLatin1String("")));
            for (const auto &weakFile : weakPartialFiles) {
                if (const auto file = weakFile.lock())
                    file->selectLines(std::nullopt);
            }
        })
        .then([weakSelf] {
            // The preference as it is now, when the commit is done.
            const auto self = weakSelf.lock();
            if (!self || !self->environment.preferences->commitAndSync())
                return rx::Signal<rx::Unit>::empty();
            return vl_ensureDeliveryOnMainThread(self->inputs.syncCommand().ignoreValues());
        })
        .doCompleted([weakSelf, includedItems] {
            if (const auto self = weakSelf.lock())
                self->startCommitChecks(includedItems);
        });
}

void VLChangesViewModel::startCommitChecks(const std::vector<VLGitStatusItem> &includedItems) const
{
    const VLRepositoryPtr &repository = inputs.repository;
    const std::shared_ptr<VLUsageTracker> tracker = inputs.usageTracker;
    QStringList paths;
    for (const VLGitStatusItem &item : includedItems) {
        if (!item.localPath().isEmpty())
            paths << item.localPath();
    }

    // Git LFS: at most five questions at a time; the first yes counts, once.
    auto lfs = repository->createConcurrentOperation([paths](const VLGitConnectionPtr &connection) {
        std::vector<rx::Signal<bool>> checks;
        for (const QString &path : paths)
            checks.push_back(connection->isGitLFSPath(path));
        return rx::Signal<rx::Signal<bool>>::fromValues(std::move(checks))
            .flatten(5)
            .filter([](const bool &isLFS) { return isLFS; })
            .take(1);
    });
    lfs.subscribe(
        [tracker](const bool &) {
            tracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::LFSCommit); });
        },
        [](const Error &error) {
            VL_LOG(QStringLiteral("Could not check for Git LFS files: %1").arg(qrv_description(error)));
        });

    auto submodules = repository->createConcurrentOperation(
        [](const VLGitConnectionPtr &connection) { return connection->submodulesByPath(); });
    submodules.subscribe(
        [tracker, paths](const QMap<QString, VLGitSubmoduleHandle> &byPath) {
            if (std::any_of(paths.cbegin(), paths.cend(),
                            [&byPath](const QString &path) { return byPath.contains(path); }))
                tracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::SubmoduleCommit); });
        },
        [](const Error &error) {
            VL_LOG(QStringLiteral("Could not check for submodules: %1").arg(qrv_description(error)));
        });
}
