// The diff view-model factory: one diff model per file delta of a libgit2 diff.

#include "VLBinaryDiffViewModel.h"
#include "VLDiffFileReading.h"
#include "VLDiffViewModel.h"
#include "VLGitLFSDiffViewModel.h"
#include "VLTextDiffViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLGitLFSObjectDownloader.h"
#include "QRVErrorExtensions.h"
#include "Log.h"

#include <git2/blob.h>
#include <git2/repository.h>

namespace {

// A Git LFS pointer takes a few hundred bytes; a work-tree file of the path that takes more than
// this holds the real content, and a blob that does is no pointer. Neither is read further.
constexpr qint64 maximumGitLFSPointerReadSize = 64 * 1024;

bool isTooLargeError(const Error &error)
{
    return error.domain() == VLBinaryDiffViewModelErrorDomain
        && error.code() == VLBinaryDiffViewModelErrorPreviewTooLarge;
}

// What a Git LFS pointer read from the object database or the work tree gives: no model when it
// cannot be described (logged, and the load goes on with the next delta); a binary diff previewing
// the object when the local store holds it with some content, which git-lfs's smudge gives only
// when the preview is first asked for; else the diff of the pointer, which offers the download.
rx::Signal<VLDiffViewModelPtr> modelOfPointer(const VLDiffDeltaValue &delta, const QByteArray &pointerData,
                                              const VLGitConnectionPtr &connection)
{
    const VLRepositoryPtr repository = connection->repository();
    return connection->gitLFSInfoWithPointerData(pointerData)
        .flattenMap([delta, pointerData, repository](const std::optional<VLGitLFSInfo> &info) {
            if (!info) {
                VL_LOG(QStringLiteral("Error getting Git LFS info: \u201c%1\u201d holds no Git LFS pointer")
                           .arg(VLDiffViewModel::fileToPreviewInDiffDelta(delta).path));
                return rx::Signal<VLDiffViewModelPtr>::empty();
            }
            if (info->isLocal() && info->isValid()) {
                // git-lfs checks the object against the pointer, so its size bounds the output.
                // The smudge is an operation of the repository, like every other read of it: the
                // preview is asked for on the main thread, long after this load's connection ended.
                const auto objectData = info->size() > VLBinaryDiffViewModel::maximumPreviewDataSize
                    ? rx::Signal<QByteArray>::error(
                        vl_diffPreviewTooLargeError(VLDiffViewModel::fileToPreviewInDiffDelta(delta).path))
                    : repository->createConcurrentOperation(
                        [pointerData](const VLGitConnectionPtr &operationConnection) {
                            return operationConnection->gitLFSSmudgeWithPointerData(pointerData).first;
                        });
                return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(delta, objectData));
            }
            return rx::Signal<VLDiffViewModelPtr>::just(VLGitLFSDiffViewModel::create(
                delta, *info, repository, &VLDiffViewModel::sharedGitLFSObjectDownloader()));
        })
        .catchError([](const Error &error) {
            VL_LOG(QStringLiteral("Error getting Git LFS info: %1").arg(qrv_description(error)));
            return rx::Signal<VLDiffViewModelPtr>::empty();
        });
}

// A text diff when the patch is short enough, else (also for binary content) a binary diff. The
// binary model is made only when no text model came, from the delta as the patch left it. A text
// diff's document is made here, once, from the patch; the model is built on it.
rx::Signal<VLDiffViewModelPtr> textOrBinaryViewModel(const VLGitDiffDelta &delta, const VLGitConnectionPtr &connection)
{
    const auto text = connection->diffPatchFromDiffDelta(delta, VLDiffViewModel::maximumTextDiffPatchSize)
                          .map([](const VLGitPatchHandle &patch) -> VLDiffViewModelPtr {
                              return std::make_shared<VLTextDiffViewModel>(VLDiffDocument::fromPatch(patch.get()));
                          });
    const VLRepositoryPtr repository = connection->repository();
    const auto binary = rx::Signal<VLDiffViewModelPtr>::defer([delta, repository] {
        return rx::Signal<VLDiffViewModelPtr>::just(
            VLBinaryDiffViewModel::create(VLDiffDeltaValue::fromGitDelta(*delta.gitDelta()), repository, true));
    });
    return vl_ifEmptyConcat(text, binary);
}

// A Git LFS file that exists only in the work tree: binary content (or more than a pointer takes)
// is the real content, shown as a binary diff; anything else is taken for the pointer.
rx::Signal<VLDiffViewModelPtr> modelOfWorkTreeFile(const VLDiffDeltaValue &delta, const QByteArray &path,
                                                   const VLGitConnectionPtr &connection)
{
    const VLRepositoryPtr repository = connection->repository();
    return vl_diffWorkTreeFileData(path, maximumGitLFSPointerReadSize)
        .map([](const QByteArray &data) { return std::optional<QByteArray>(data); })
        .catchError([](const Error &error) {
            if (isTooLargeError(error))
                return rx::Signal<std::optional<QByteArray>>::just(std::nullopt);
            return rx::Signal<std::optional<QByteArray>>::error(error);
        })
        .flattenMap([delta, connection, repository](const std::optional<QByteArray> &data) {
            if (!data || git_blob_data_is_binary(data->constData(), size_t(data->size())))
                return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(delta, repository));
            return modelOfPointer(delta, *data, connection);
        });
}

}  // namespace

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::loadViewModelsForDiff(const VLGitDiffHandle &diff,
                                                                      const VLGitConnectionPtr &connection,
                                                                      const VLDiffUsageCounter &usageCounter)
{
    VL_ASSERT(diff != nullptr);
    VL_ASSERT(connection != nullptr);
    return connection->diffDeltasForDiff(diff)
        .map([connection, usageCounter](const VLGitDiffDelta &delta) {
            return diffViewModelWithDelta(delta, connection, usageCounter);
        })
        .concat();
}

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::diffViewModelWithDelta(const VLGitDiffDelta &delta,
                                                                       const VLGitConnectionPtr &connection,
                                                                       const VLDiffUsageCounter &usageCounter)
{
    VL_ASSERT(!delta.isNull());
    VL_ASSERT(connection != nullptr);
    // libgit2's delta is read only on the connection's scheduler.
    return rx::Signal<VLDiffViewModelPtr>::defer([delta, connection, usageCounter] {
               const QString path =
                   VLDiffViewModel::fileToPreviewInDiffDelta(VLDiffDeltaValue::fromGitDelta(*delta.gitDelta())).path;
               return connection->isGitLFSPath(path).flattenMap([delta, connection, usageCounter](const bool &gitLFS) {
                   if (!gitLFS)
                       return textOrBinaryViewModel(delta, connection);
                   if (usageCounter)
                       usageCounter();
                   return diffViewModelForGitLFSDelta(delta, connection);
               });
           })
        .subscribeOn(connection->scheduler());
}

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::diffViewModelForGitLFSDelta(const VLGitDiffDelta &delta,
                                                                            const VLGitConnectionPtr &connection)
{
    VL_ASSERT(!delta.isNull());
    VL_ASSERT(connection != nullptr);
    return rx::Signal<VLDiffViewModelPtr>::defer([delta, connection] {
               const VLDiffDeltaValue value = VLDiffDeltaValue::fromGitDelta(*delta.gitDelta());
               const VLRepositoryPtr repository = connection->repository();
               // An untracked file holds its real content, never a pointer.
               if (value.status == GIT_DELTA_UNTRACKED)
                   return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(value, repository));
               const VLDiffFileValue file = fileToPreviewInDiffDelta(value);
               return connection->repositoryHandle().flattenMap(
                   [value, file, connection](const VLGitRepositoryHandle &handle) {
                       const char *workdir = git_repository_workdir(handle.get());
                       const QByteArray workTreePath = QByteArray(workdir ? workdir : "") + file.pathBytes;
                       if (file.oid.isZero())
                           return modelOfWorkTreeFile(value, workTreePath, connection);
                       return vl_diffObjectData(handle.get(), file, maximumGitLFSPointerReadSize)
                           .flattenMap([value, connection](const QByteArray &pointerData) {
                               return modelOfPointer(value, pointerData, connection);
                           })
                           .catchError([value, workTreePath, connection,
                                        hasWorkTree = workdir != nullptr](const Error &error) {
                               // A work-tree file that differs from the index is named by the id of its
                               // content, which is in no object database yet: the work tree has it.
                               if (hasWorkTree && error.domain() == VLGitErrorDomain && error.code() == GIT_ENOTFOUND) {
                                   return modelOfWorkTreeFile(value, workTreePath, connection)
                                       .catchError([error](const Error &readError) {
                                           if (readError.domain() != ErrorCocoaDomain || readError.code() != 260)
                                               return rx::Signal<VLDiffViewModelPtr>::error(readError);
                                           VL_LOG(QStringLiteral("Error getting Git LFS info: %1")
                                                      .arg(qrv_description(error)));
                                           return rx::Signal<VLDiffViewModelPtr>::empty();
                                       });
                               }
                               VL_LOG(QStringLiteral("Error getting Git LFS info: %1").arg(qrv_description(error)));
                               return rx::Signal<VLDiffViewModelPtr>::empty();
                           });
                   });
           })
        .subscribeOn(connection->scheduler());
}

VLGitLFSObjectDownloader &VLDiffViewModel::sharedGitLFSObjectDownloader()
{
    return VLGitLFSObjectDownloader::shared();
}
