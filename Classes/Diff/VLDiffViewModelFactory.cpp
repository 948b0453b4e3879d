// The diff view-model factory: one diff model per file delta of a libgit2 diff.

#include "VLBinaryDiffViewModel.h"
#include "VLDiffViewModel.h"
#include "VLTextDiffViewModel.h"

#include "Categories/VLSignalExtensions.h"
#include "Log.h"

namespace {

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
    Q_UNUSED(usageCounter);
    // libgit2's delta is read only on the connection's scheduler.
    return rx::Signal<VLDiffViewModelPtr>::defer([delta, connection] { return textOrBinaryViewModel(delta, connection); })
        .subscribeOn(connection->scheduler());
}
