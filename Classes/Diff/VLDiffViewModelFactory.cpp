// The diff view-model factory: one diff model per file delta of a libgit2 diff.

#include "VLBinaryDiffViewModel.h"
#include "VLDiffFileReading.h"
#include "VLDiffViewModel.h"
#include "VLGitLFSDiffViewModel.h"
#include "VLTextDiffViewModel.h"

#include "Categories/VLSignalExtensions.h"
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
    return error.domain() == VLBinaryDiffViewModelErrorDomain && error.code() == VLBinaryDiffViewModelErrorPreviewTooLarge;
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
        .flattenMap([delta, pointerData, connection, repository](const std::optional<VLGitLFSInfo> &info) {
            if (!info) {
                VL_LOG(QStringLiteral("Error getting Git LFS info: \u201c%1\u201d holds no Git LFS pointer")
                           .arg(VLDiffViewModel::fileToPreviewInDiffDelta(delta).path));
                return rx::Signal<VLDiffViewModelPtr>::empty();
            }
            if (info->isLocal() && info->isValid()) {
                const QString path = VLDiffViewModel::fileToPreviewInDiffDelta(delta).path;
                const qint64 size = info->size();
                const auto objectData = rx::Signal<QByteArray>::defer([connection, pointerData, path, size] {
                    // git-lfs checks the object against the pointer, so its size bounds the output.
                    if (size > VLBinaryDiffViewModel::maximumPreviewDataSize)
                        return rx::Signal<QByteArray>::error(vl_diffPreviewTooLargeError(path));
                    return connection->gitLFSSmudgeWithPointerData(pointerData).first;
                });
                return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(delta, objectData));
            }
            return rx::Signal<VLDiffViewModelPtr>::just(
                VLGitLFSDiffViewModel::create(delta, *info, repository, &VLDiffViewModel::sharedGitLFSObjectDownloader()));
        })
        .catchError([](const Error &error) {
            VL_LOG(QStringLiteral("Error getting Git LFS info: %1").arg(qrv_description(error)));
            return rx::Signal<VLDiffViewModelPtr>::empty();
        });
}

// A text diff when the patch is short enough, else (also for binary content) a binary diff. The
// binary model is made only when no text model came, from the delta as the patch left it.
rx::Signal<VLDiffViewModelPtr> textOrBinaryViewModel(const VLGitDiffDelta &delta, const VLGitConnectionPtr &connection)
{
    const auto text = connection->diffPatchFromDiffDelta(delta, VLDiffViewModel::maximumTextDiffPatchSize)
                          .map([](const VLGitPatchHandle &patch) -> VLDiffViewModelPtr {
                              return std::make_shared<VLTextDiffViewModel>(patch.get());
                          });
    const VLRepositoryPtr repository = connection->repository();
    const auto binary = rx::Signal<VLDiffViewModelPtr>::defer([delta, repository] {
        return rx::Signal<VLDiffViewModelPtr>::just(
            VLBinaryDiffViewModel::create(VLDiffDeltaValue::fromGitDelta(*delta.gitDelta()), repository));
    });
    return vl_ifEmptyConcat(text, binary);
}

}  // namespace

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::loadViewModelsForDiff(const VLGitDiffHandle &diff, const VLGitConnectionPtr &connection,
                                                                      const VLDiffUsageCounter &usageCounter)
{
    VL_ASSERT_MSG(diff != nullptr, QStringLiteral("Invalid parameter not satisfying: diff != nil"));
    VL_ASSERT_MSG(connection != nullptr, QStringLiteral("Invalid parameter not satisfying: connection != nil"));
    return connection->diffDeltasForDiff(diff)
        .map([connection, usageCounter](const VLGitDiffDelta &delta) { return diffViewModelWithDelta(delta, connection, usageCounter); })
        .concat();
}

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::diffViewModelWithDelta(const VLGitDiffDelta &delta, const VLGitConnectionPtr &connection,
                                                                       const VLDiffUsageCounter &usageCounter)
{
    VL_ASSERT_MSG(!delta.isNull(), QStringLiteral("Invalid parameter not satisfying: delta != nil"));
    VL_ASSERT_MSG(connection != nullptr, QStringLiteral("Invalid parameter not satisfying: connection != nil"));
    // libgit2's delta is read only on the connection's scheduler.
    return rx::Signal<VLDiffViewModelPtr>::defer([delta, connection, usageCounter] {
               const QString path = VLDiffViewModel::fileToPreviewInDiffDelta(VLDiffDeltaValue::fromGitDelta(*delta.gitDelta())).path;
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

rx::Signal<VLDiffViewModelPtr> VLDiffViewModel::diffViewModelForGitLFSDelta(const VLGitDiffDelta &delta, const VLGitConnectionPtr &connection)
{
    VL_ASSERT_MSG(!delta.isNull(), QStringLiteral("Invalid parameter not satisfying: delta != nil"));
    VL_ASSERT_MSG(connection != nullptr, QStringLiteral("Invalid parameter not satisfying: connection != nil"));
    return rx::Signal<VLDiffViewModelPtr>::defer([delta, connection] {
               const VLDiffDeltaValue value = VLDiffDeltaValue::fromGitDelta(*delta.gitDelta());
               const VLRepositoryPtr repository = connection->repository();
               // An untracked file holds its real content, never a pointer.
               if (value.status == GIT_DELTA_UNTRACKED)
                   return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(value, repository));
               const VLDiffFileValue file = fileToPreviewInDiffDelta(value);
               return connection->repositoryHandle().flattenMap([value, file, connection, repository](const VLGitRepositoryHandle &handle) {
                   if (!file.oid.isZero()) {
                       return vl_diffObjectData(handle.get(), file, maximumGitLFSPointerReadSize)
                           .flattenMap([value, connection](const QByteArray &pointerData) { return modelOfPointer(value, pointerData, connection); })
                           .catchError([](const Error &error) {
                               VL_LOG(QStringLiteral("Error getting Git LFS info: %1").arg(qrv_description(error)));
                               return rx::Signal<VLDiffViewModelPtr>::empty();
                           });
                   }
                   // Only in the work tree: the file holds a pointer, or content not cleaned into one yet.
                   const char *workdir = git_repository_workdir(handle.get());
                   const QByteArray path = QByteArray(workdir ? workdir : "") + file.pathBytes;
                   return vl_diffWorkTreeFileData(path, maximumGitLFSPointerReadSize)
                       .map([](const QByteArray &data) { return std::optional<QByteArray>(data); })
                       .catchError([](const Error &error) {
                           // Too large for a pointer: the real content.
                           if (isTooLargeError(error))
                               return rx::Signal<std::optional<QByteArray>>::just(std::nullopt);
                           return rx::Signal<std::optional<QByteArray>>::error(error);
                       })
                       .flattenMap([value, connection, repository](const std::optional<QByteArray> &data) {
                           if (!data || git_blob_data_is_binary(data->constData(), size_t(data->size())))
                               return rx::Signal<VLDiffViewModelPtr>::just(VLBinaryDiffViewModel::create(value, repository));
                           return modelOfPointer(value, *data, connection);
                       });
               });
           })
        .subscribeOn(connection->scheduler());
}

VLGitLFSObjectDownloader &VLDiffViewModel::sharedGitLFSObjectDownloader() { return VLGitLFSObjectDownloader::shared(); }
