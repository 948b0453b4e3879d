// Staging and committing: whole files through libgit2's index, chosen lines through "git apply",
// commits, reverts, and the changes of a commit applied back to the work tree (how a discard's
// backup is restored).

#include "VLExclusiveGitConnection.h"

#include "Localized.h"
#include "VLFileWriting.h"
#include "VLGitError.h"
#include "QRVErrorExtensions.h"
#include "VLRepositoryErrors.h"
#include "VLRepositoryPaths.h"

#include <QFile>

namespace {

// The id of git's empty tree: a root commit diffed against it shows every file as added.
const char *const emptyTreeSHA = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

QString SHAOfCommit(const VLGitCommitHandle &commit)
{
    return VLGitOID(*git_commit_id(commit.get())).SHA();
}

// Writes the bytes to a new file in the temporary folder and runs git with the arguments followed
// by the file's path; the file is removed when git has ended, whether it succeeded or not.
rx::Signal<QByteArray> runWithTemporaryFile(const std::shared_ptr<VLExclusiveGitConnection> &connection,
                                            const QByteArray &contents, const QString &extension,
                                            const QStringList &arguments)
{
    const QString path = vl_uniqueTemporaryFilePath(extension);
    if (const auto error = vl_writeFileAtomically(path, contents))
        return rx::Signal<QByteArray>::error(*error);
    return connection->runShellWithArguments(QStringList(arguments) << path).doFinished([path] {
        QFile::remove(path);
    });
}

Error patchDoesNotApplyError(const QString &suggestion)
{
    return qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorPatchDoesNotApply,
                               {{ErrorLocalizedDescriptionKey, vl::localized("Changes Do Not Apply")},
                                {ErrorLocalizedRecoverySuggestionKey, suggestion}});
}

// Why the patch cannot be applied to the index as it is now, or the null error. Hunks without
// context lines fit anywhere, so git would apply them at their line numbers even to another
// version of the file: each file's patch must have been made from the version the index holds,
// as its "index <old>..<new>" line says.
Error staleIndexErrorForPatch(const QByteArray &patch, git_index *index)
{
    git_diff *parsed = nullptr;
    if (git_diff_from_buffer(&parsed, patch.constData(), size_t(patch.size())) < 0) {
        const Error parseError = vl_gitError(GIT_ERROR);
        return patchDoesNotApplyError(
            vl::localized("The changes are not a patch that can be applied: %1").arg(qrv_description(parseError)));
    }
    VLGitOwned<git_diff> diff(parsed);
    for (size_t position = 0; position < git_diff_num_deltas(parsed); ++position) {
        const git_diff_delta *delta = git_diff_get_delta(parsed, position);
        // A new file has no version to match; git refuses one that the index holds already.
        if (delta->status == GIT_DELTA_ADDED)
            continue;
        const QByteArray path(delta->old_file.path);
        const git_index_entry *entry = git_index_get_bypath(index, path.constData(), 0);
        const bool sameVersion = entry && delta->old_file.id_abbrev >= 4
            && git_oid_ncmp(&entry->id, &delta->old_file.id, delta->old_file.id_abbrev) == 0;
        if (!sameVersion) {
            return patchDoesNotApplyError(
                vl::localized(
                    "“%1” was changed in the index since its changes were read, so the chosen lines cannot be placed "
                    "with certainty. Look at the file's changes again, then choose the lines once more.")
                    .arg(vl_displayPath(path)));
        }
    }
    return Error();
}

}  // namespace

rx::Signal<rx::Unit> VLExclusiveGitConnection::stageStatusItems(const std::vector<VLGitStatusItem> &statusItems)
{
    auto self = sharedExclusive();
    using Inputs = std::tuple<QMap<QString, VLGitSubmoduleHandle>, VLGitIndexHandle>;
    auto stage = rx::zip(submodulesByPath(), indexHandle()).flattenMap([statusItems](const Inputs &inputs) {
        const auto &[submodulesByPath, index] = inputs;
        // What other connections or git wrote since this connection read the index counts; what this
        // connection changed in memory does not.
        int code = git_index_read(index.get(), 1);
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));

        for (const VLGitStatusItem &item : statusItems) {
            const VLGitFileStatus status = item.workingDirectoryStatus();
            if (status != VLGitFileStatus::Deleted && status != VLGitFileStatus::Renamed)
                continue;
            const QByteArray path =
                status == VLGitFileStatus::Renamed ? item.oldLocalPathBytes() : item.localPathBytes();
            code = git_index_remove_bypath(index.get(), path.constData());
            if (code < 0)
                return rx::Signal<rx::Unit>::error(vl_gitError(code));
        }

        for (const VLGitStatusItem &item : statusItems) {
            if (item.workingDirectoryStatus() == VLGitFileStatus::Deleted
                || item.indexStatus() == VLGitFileStatus::Deleted)
                continue;
            const QByteArray path = item.localPathBytes();
            // The submodules are keyed by text; the submodule's own path must be the item's bytes.
            const auto submodule = submodulesByPath.constFind(vl_displayPath(path));
            if (submodule != submodulesByPath.constEnd() && QByteArray(git_submodule_path(submodule->get())) == path)
                // The commit checked out in the submodule; written with the index below.
                code = git_submodule_add_to_index(submodule->get(), 0);
            else
                code = git_index_add_bypath(index.get(), path.constData());
            if (code < 0)
                return rx::Signal<rx::Unit>::error(vl_gitError(code));
        }

        code = git_index_write(index.get());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitIndexError(code, index.get()));
        return rx::Signal<rx::Unit>::empty();
    });
    return vl_benchmarkWithSelector(stage, "stageStatusItems", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::stagePatches(const QList<QByteArray> &patches)
{
    auto self = sharedExclusive();
    const QByteArray joined = patches.join();
    auto stage =
        indexHandle()
            .flattenMap([joined](const VLGitIndexHandle &index) {
                // The index as it is on disk now: a "git add" from outside counts.
                const int code = git_index_read(index.get(), 1);
                if (code < 0)
                    return rx::Signal<rx::Unit>::error(vl_gitError(code));
                if (const Error stale = staleIndexErrorForPatch(joined, index.get()); !stale.isNull())
                    return rx::Signal<rx::Unit>::error(stale);
                return rx::Signal<rx::Unit>::empty();
            })
            .then([self, joined] {
                return runWithTemporaryFile(self, joined, QStringLiteral("patch"),
                                            {QStringLiteral("apply"), QStringLiteral("--unidiff-zero"),
                                             QStringLiteral("--whitespace=nowarn"), QStringLiteral("--cached")});
            })
            .ignoreValues()
            .asUnit();
    return vl_benchmarkWithSelector(stage, "stagePatches", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::commitWithMessage(const QString &message)
{
    VL_ASSERT(!message.isNull());
    auto self = sharedExclusive();
    const std::weak_ptr<VLExclusiveGitConnection> weakSelf = self;
    auto commit =
        runShellWithArguments({QStringLiteral("commit"), QStringLiteral("-m"), message})
            .ignoreValues()
            .asUnit()
            .catchError([](const Error &error) {
                if (error.domain() == VLRepositoryErrorDomain && error.code() == VLRepositoryErrorNothingToCommit)
                    return rx::Signal<rx::Unit>::empty();
                return rx::Signal<rx::Unit>::error(error);
            })
            .doCompleted([weakSelf] {
                if (const auto strong = weakSelf.lock()) {
                    strong->sendUpdate(VLGitConnectionUpdate::HEAD);
                    strong->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                }
            });
    return vl_benchmarkWithSelector(commit, "commitWithMessage", self);
}

rx::Signal<QByteArray> VLExclusiveGitConnection::revertCommit(const VLGitCommitHandle &commit)
{
    VL_ASSERT(commit != nullptr);
    auto self = sharedExclusive();
    const std::weak_ptr<VLExclusiveGitConnection> weakSelf = self;
    auto revert = rx::Signal<QByteArray>::defer([self, commit] {
                      QStringList arguments{QStringLiteral("revert"), QStringLiteral("--no-edit")};
                      // One argument: git reads the number after the option letter and the blank as
                      // the mainline parent.
                      if (git_commit_parentcount(commit.get()) >= 2)
                          arguments << QStringLiteral("-m 1");
                      arguments << SHAOfCommit(commit);
                      return self->runShellWithArguments(arguments);
                  })
                      .doCompleted([weakSelf] {
                          if (const auto strong = weakSelf.lock()) {
                              strong->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                              strong->sendUpdate(VLGitConnectionUpdate::HEAD);
                          }
                      })
                      .setName(QStringLiteral("%1 -revertCommit: %2").arg(description(), SHAOfCommit(commit)));
    return vl_benchmarkWithSelector(revert, "revertCommit", self);
}

rx::Signal<QByteArray> VLExclusiveGitConnection::applyCommitToWorkingDirectory(const VLGitCommitHandle &commit)
{
    VL_ASSERT(commit != nullptr);
    auto self = sharedExclusive();
    const std::weak_ptr<VLExclusiveGitConnection> weakSelf = self;
    auto apply =
        rx::Signal<QByteArray>::defer([self, commit] {
            // "--binary": without it a binary file's change reads "Binary files differ",
            // which cannot be applied, and a restored backup would lack the file.
            QStringList arguments{QStringLiteral("diff-tree"), QStringLiteral("-p"), QStringLiteral("--binary")};
            if (git_commit_parentcount(commit.get()) == 0)
                arguments << QString::fromLatin1(emptyTreeSHA);
            arguments << SHAOfCommit(commit);
            return self->runShellWithArguments(arguments).flattenMap([self](const QByteArray &patch) {
                return runWithTemporaryFile(
                    self, patch, QString(),
                    {QStringLiteral("apply"), QStringLiteral("--whitespace=nowarn"), QStringLiteral("--")});
            });
        }).doCompleted([weakSelf] {
            if (const auto strong = weakSelf.lock())
                strong->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
        });
    return vl_benchmarkWithSelector(apply, "applyCommitToWorkingDirectory", self);
}
