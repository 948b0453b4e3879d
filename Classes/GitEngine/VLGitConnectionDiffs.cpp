// Diffs and patches: tree diffs, the stream of a diff's deltas and the patch of one delta.

#include "VLGitConnection.h"

#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepositoryErrors.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QString localized(const char *text) { return QCoreApplication::translate("Localizable", text); }

// libgit2's failure to diff becomes the repository's "Failed to load diff"; a repository error
// (the folder is gone) passes as it is.
rx::Signal<VLGitDiffHandle> diffLoadError(const Error &error)
{
    if (error.domain() == VLRepositoryErrorDomain)
        return rx::Signal<VLGitDiffHandle>::error(error);
    // The original error stays underneath as the underlying error, so a caller can still reach the
    // libgit2 code and class behind the general message.
    return rx::Signal<VLGitDiffHandle>::error(qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorDiffLoadFailed,
        {{ErrorLocalizedDescriptionKey, localized("Failed to load diff")}, {ErrorUnderlyingErrorKey, QVariant::fromValue(error)}}));
}

}  // namespace

// Only the right tree is required. A null left tree stands for an empty tree in libgit2, so every
// file of the right tree then comes out as added, which suits a commit without a parent.
rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffBetweenLeftTree(const VLGitTreeHandle &leftTree, const VLGitTreeHandle &rightTree)
{
    VL_ASSERT_MSG(rightTree != nullptr, QStringLiteral("Invalid parameter not satisfying: rightTree != nil"));
    const auto diff = withRepository<VLGitDiffHandle>([leftTree, rightTree](const VLGitRepositoryHandle &repository) {
        git_diff *result = nullptr;
        const int code = git_diff_tree_to_tree(&result, repository.get(), leftTree.get(), rightTree.get(), nullptr);
        if (code < 0)
            return rx::Signal<VLGitDiffHandle>::error(vl_gitError(code));
        // A diff refers to its repository without owning it, so the repository handle is passed
        // along with the new diff.
        return rx::Signal<VLGitDiffHandle>::just(vl_gitShare(result, repository));
    });
    // The catch sits outside withRepository, so it sees failures to get the repository as well as
    // failed diffs; diffLoadError tells them apart by domain.
    return vl_benchmarkWithSelector(diff.catchError(diffLoadError), "fetchDiffBetweenLeftTree", shared_from_this());
}

rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffOfFile(const QString &path, const VLGitTreeHandle &leftTree,
                                                             const VLGitTreeHandle &rightTree)
{
    VL_ASSERT_MSG(!path.isNull(), QStringLiteral("Invalid parameter not satisfying: path != nil"));
    VL_ASSERT_MSG(rightTree != nullptr, QStringLiteral("Invalid parameter not satisfying: rightTree != nil"));
    const auto diff = withRepository<VLGitDiffHandle>([path, leftTree, rightTree](const VLGitRepositoryHandle &repository) {
        // The pathspec holds a bare pointer into these bytes, so they must stay in scope until the
        // diff call returns. The cast only satisfies the C signature; libgit2 does not write to
        // the path.
        const QByteArray pathBytes = QFile::encodeName(path);
        char *paths[] = {const_cast<char *>(pathBytes.constData())};
        git_diff_options options = GIT_DIFF_OPTIONS_INIT;
        options.pathspec.strings = paths;
        options.pathspec.count = 1;
        git_diff *result = nullptr;
        const int code = git_diff_tree_to_tree(&result, repository.get(), leftTree.get(), rightTree.get(), &options);
        if (code < 0)
            return rx::Signal<VLGitDiffHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitDiffHandle>::just(vl_gitShare(result, repository));
    });
    return vl_benchmarkWithSelector(diff.catchError(diffLoadError), "fetchDiffOfFile", shared_from_this());
}

rx::Signal<VLGitDiffDelta> VLGitConnection::diffDeltasForDiff(const VLGitDiffHandle &diff)
{
    VL_ASSERT_MSG(diff != nullptr, QStringLiteral("Invalid parameter not satisfying: diff != nil"));
    auto self = shared_from_this();
    const auto deltas = rx::Signal<VLGitDiffDelta>::create([self, diff](const rx::SubscriberPtr<VLGitDiffDelta> &subscriber) {
        // One block keeps the scheduler until every delta is sent or the subscriber has gone.
        return self->serialScheduler->schedule([diff, subscriber] {
            // A diff without deltas skips the loop and completes without a value.
            const size_t count = git_diff_num_deltas(diff.get());
            for (size_t index = 0; index < count; ++index) {
                // Each delta carries the diff handle, so it stays usable after this signal has
                // ended.
                subscriber->sendNext(VLGitDiffDelta(diff, index));
                // Sending a value can itself end the subscription. A subscriber that takes one of
                // five deltas is gone after index 0, and the block returns without reading the
                // other four or sending completion.
                if (subscriber->isDisposed())
                    return;
            }
            subscriber->sendCompleted();
        });
    });
    return vl_benchmarkWithSelector(deltas, "diffDeltasForDiff", self);
}

// Ends in one of three ways: one patch, completion without a value for a binary file, or an error.
// The work is deferred, so each subscription makes its own patch.
rx::Signal<VLGitPatchHandle> VLGitConnection::diffPatchFromDiffDelta(const VLGitDiffDelta &delta)
{
    VL_ASSERT_MSG(!delta.isNull(), QStringLiteral("Invalid parameter not satisfying: delta != nil"));
    const auto patch = rx::Signal<VLGitPatchHandle>::defer([delta] {
        git_patch *result = nullptr;
        const int code = git_patch_from_diff(&result, delta.diff().get(), delta.index());
        // Taken at once, because libgit2 keeps only the last error of the thread and a later call
        // could replace it.
        const Error failure = code < 0 ? vl_gitError(code) : Error();
        // The binary flag is read only now: making the patch loads the content, which is when
        // libgit2 learns that a file is binary.
        const VLGitDiffHandle diff = delta.diff();
        // The deleter's captured diff keeps the diff alive as long as the patch. The handle takes
        // ownership before the returns below, so a patch made for a binary file is freed too; a
        // failed call leaves a null result, hence the test.
        VLGitPatchHandle handle(result, [diff](git_patch *owned) {
            if (owned)
                git_patch_free(owned);
        });
        // Tested before the result, so a binary delta ends empty even when making its patch
        // failed.
        if (delta.isBinary())
            return rx::Signal<VLGitPatchHandle>::empty();
        if (result)
            return rx::Signal<VLGitPatchHandle>::just(handle);
        return rx::Signal<VLGitPatchHandle>::error(failure);
    });
    // Moves the deferred block to the serial scheduler, the same one that diffDeltasForDiff reads
    // the diff on.
    return vl_benchmarkWithSelector(patch.subscribeOn(serialScheduler), "diffPatchFromDiffDelta", shared_from_this());
}
