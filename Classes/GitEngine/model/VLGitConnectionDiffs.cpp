// Diffs and patches: tree diffs, the stream of a diff's deltas and the patch of one delta.

#include "VLGitConnection.h"

#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepositoryErrors.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

// libgit2's failure to diff becomes the repository's "Failed to load diff"; a repository error
// (the folder is gone) passes as it is.
rx::Signal<VLGitDiffHandle> diffLoadError(const Error &error)
{
    if (error.domain() == VLRepositoryErrorDomain)
        return rx::Signal<VLGitDiffHandle>::error(error);
    return rx::Signal<VLGitDiffHandle>::error(
        qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorDiffLoadFailed,
                            {{ErrorLocalizedDescriptionKey, vl::localized("Failed to load diff")},
                             {ErrorUnderlyingErrorKey, QVariant::fromValue(error)}}));
}

// The size of one side of a delta, as far as it is known without reading the content: the size
// the delta records, else the object's size in the object database, else the work-tree file's
// size; 0 for an absent side and -1 when nothing tells.
qint64 knownSizeOfSide(git_repository *repository, const git_diff_file &file)
{
    if (file.flags & GIT_DIFF_FLAG_VALID_SIZE)
        return qint64(file.size);
    const bool zeroID = git_oid_is_zero(&file.id);
    if (zeroID && !(file.flags & GIT_DIFF_FLAG_EXISTS))
        return 0;
    if (!zeroID) {
        git_odb *database = nullptr;
        if (git_repository_odb(&database, repository) == 0) {
            size_t size = 0;
            git_object_t type = GIT_OBJECT_INVALID;
            const int found = git_odb_read_header(&size, &type, database, &file.id);
            git_odb_free(database);
            if (found == 0)
                return qint64(size);
        }
    }
    const char *workdir = git_repository_workdir(repository);
    struct stat status {};
    if (workdir && file.path && lstat((QByteArray(workdir) + file.path).constData(), &status) == 0)
        return qint64(status.st_size);
    return -1;
}

// The diff of two trees that both public forms run; a null path diffs the whole trees.
std::function<rx::Signal<VLGitDiffHandle>(const VLGitRepositoryHandle &)>
treeDiff(const VLGitTreeHandle &leftTree, const VLGitTreeHandle &rightTree, const QString &path)
{
    return [path, leftTree, rightTree](const VLGitRepositoryHandle &repository) {
        git_diff_options options = GIT_DIFF_OPTIONS_INIT;
        options.max_size = VLGitMaximumDiffedFileSize;
        const QByteArray pathBytes = QFile::encodeName(path);
        char *paths[] = {const_cast<char *>(pathBytes.constData())};
        if (!path.isNull()) {
            options.pathspec.strings = paths;
            options.pathspec.count = 1;
        }
        git_diff *result = nullptr;
        const int code = git_diff_tree_to_tree(&result, repository.get(), leftTree.get(), rightTree.get(), &options);
        if (code < 0)
            return rx::Signal<VLGitDiffHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitDiffHandle>::just(vl_gitShare(result, repository));
    };
}

}  // namespace

rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffBetweenLeftTree(const VLGitTreeHandle &leftTree,
                                                                      const VLGitTreeHandle &rightTree)
{
    VL_ASSERT(rightTree != nullptr);
    const auto diff = withRepository<VLGitDiffHandle>(treeDiff(leftTree, rightTree, QString()));
    return vl_benchmarkWithSelector(diff.catchError(diffLoadError), "fetchDiffBetweenLeftTree", shared_from_this());
}

rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffOfFile(const QString &path, const VLGitTreeHandle &leftTree,
                                                             const VLGitTreeHandle &rightTree)
{
    VL_ASSERT(!path.isNull());
    VL_ASSERT(rightTree != nullptr);
    const auto diff = withRepository<VLGitDiffHandle>(treeDiff(leftTree, rightTree, path));
    return vl_benchmarkWithSelector(diff.catchError(diffLoadError), "fetchDiffOfFile", shared_from_this());
}

rx::Signal<VLGitDiffDelta> VLGitConnection::diffDeltasForDiff(const VLGitDiffHandle &diff)
{
    VL_ASSERT(diff != nullptr);
    auto self = shared_from_this();
    const auto deltas =
        rx::Signal<VLGitDiffDelta>::create([self, diff](const rx::SubscriberPtr<VLGitDiffDelta> &subscriber) {
            // One block keeps the scheduler until every delta is sent or the subscriber has gone.
            return self->serialScheduler->schedule([diff, subscriber] {
                const size_t count = git_diff_num_deltas(diff.get());
                for (size_t index = 0; index < count; ++index) {
                    subscriber->sendNext(VLGitDiffDelta(diff, index));
                    if (subscriber->isDisposed())
                        return;
                }
                subscriber->sendCompleted();
            });
        });
    return vl_benchmarkWithSelector(deltas, "diffDeltasForDiff", self);
}

rx::Signal<VLGitPatchHandle> VLGitConnection::diffPatchFromDiffDelta(const VLGitDiffDelta &delta)
{
    VL_ASSERT(!delta.isNull());
    const auto patch = rx::Signal<VLGitPatchHandle>::defer([delta] {
        git_patch *result = nullptr;
        const int code = git_patch_from_diff(&result, delta.diff().get(), delta.index());
        const Error failure = code < 0 ? vl_gitError(code) : Error();
        // The binary flag is read only now: making the patch loads the content, which is when
        // libgit2 learns that a file is binary.
        const VLGitDiffHandle diff = delta.diff();
        VLGitPatchHandle handle(result, [diff](git_patch *owned) {
            if (owned)
                git_patch_free(owned);
        });
        if (delta.isBinary())
            return rx::Signal<VLGitPatchHandle>::empty();
        if (result)
            return rx::Signal<VLGitPatchHandle>::just(handle);
        return rx::Signal<VLGitPatchHandle>::error(failure);
    });
    return vl_benchmarkWithSelector(patch.subscribeOn(serialScheduler), "diffPatchFromDiffDelta", shared_from_this());
}

rx::Signal<VLGitPatchHandle> VLGitConnection::diffPatchFromDiffDelta(const VLGitDiffDelta &delta,
                                                                     qint64 maximumPrintedSize)
{
    VL_ASSERT(!delta.isNull());
    auto self = shared_from_this();
    const auto patch =
        withRepository<VLGitPatchHandle>([self, delta, maximumPrintedSize](const VLGitRepositoryHandle &repository) {
            if (delta.isBinary())
                return rx::Signal<VLGitPatchHandle>::empty();
            const qint64 oldSize = knownSizeOfSide(repository.get(), delta.gitDelta()->old_file);
            const qint64 newSize = knownSizeOfSide(repository.get(), delta.gitDelta()->new_file);
            // Every byte a file grows or shrinks by stands on an added or deleted line of the patch.
            const bool boundToBeLonger =
                oldSize >= 0 && newSize >= 0 && std::abs(newSize - oldSize) > maximumPrintedSize;
            if (boundToBeLonger || std::max(oldSize, newSize) > VLGitMaximumDiffedFileSize)
                return rx::Signal<VLGitPatchHandle>::empty();
            return self->diffPatchFromDiffDelta(delta).filter([maximumPrintedSize](const VLGitPatchHandle &handle) {
                // libgit2 counts exactly what it prints, its "\ No newline at end of file" lines included.
                return qint64(git_patch_size(handle.get(), 1, 1, 1)) <= maximumPrintedSize;
            });
        });
    return vl_benchmarkWithSelector(patch, "diffPatchFromDiffDelta:maximumPrintedSize:", self);
}
