/*
 * Supplies the diff tests with patches, models and previews, and turns asynchronous signals into
 * plain return values. Models come by two routes: from two texts in memory straight through
 * libgit2, or from a repository by an operation that fetches a diff on a connection and runs the
 * model factory on it. Failures are reported with EXPECT, which does not stop the helper, so a
 * caller still has to check for a null or empty result.
 */
#include "DiffTestSupport.h"

#include "GitEngineTestSupport.h"
#include "Waiting.h"

#include <mutex>

VLGitPatchHandle patchOfTexts(const QByteArray &oldText, const QByteArray &newText)
{
    // This route opens no repository, yet libgit2 must be initialised before any other call to it.
    vl_initializeLibgit2();
    git_patch *patch = nullptr;
    // The lengths are passed along, so the texts may hold zero bytes; the null options mean
    // libgit2's defaults.
    const int code = git_patch_from_buffers(&patch, oldText.constData(), size_t(oldText.size()), "a",
                                            newText.constData(), size_t(newText.size()), "b", nullptr);
    EXPECT_EQ(code, 0) << "libgit2 made no patch of the texts";
    return VLGitPatchHandle(patch, VLGitFreer());
}

VLTextDiffViewModelPtr textModelOfTexts(const QByteArray &oldText, const QByteArray &newText)
{
    const VLGitPatchHandle patch = patchOfTexts(oldText, newText);
    // The model gets a bare pointer and the handle goes at the return, so the model has to take
    // what it needs while it is built.
    return patch ? std::make_shared<VLTextDiffViewModel>(patch.get()) : nullptr;
}

QByteArray printedPatch(const VLGitPatchHandle &patch)
{
    VLGitBuffer buffer;
    EXPECT_EQ(git_patch_to_buf(buffer.get(), patch.get()), 0);
    return QByteArray(buffer.data(), qsizetype(buffer.get()->size));
}

std::vector<VLDiffViewModelPtr> modelsOfLocalChanges(const VLRepositoryPtr &repository, const QString &path)
{
    // The path is captured by value and the inner step holds the connection, so both last as long
    // as the operation needs them.
    return valuesOf(repository->createConcurrentOperation([path](const VLGitConnectionPtr &connection) {
        return connection->fetchDiffForLocalChangesToPath(path).flattenMap([connection](const VLGitDiffHandle &diff) {
            return VLDiffViewModel::loadViewModelsForDiff(diff, connection, {});
        });
    }));
}

namespace {

rx::Signal<VLGitTreeHandle> treeOf(const VLGitConnectionPtr &connection, const QString &SHA)
{
    return connection->commitFromSHA(SHA).flattenMap([connection](const VLGitCommitHandle &commit) {
        return connection->repositoryHandle().map([commit](const VLGitRepositoryHandle &repository) {
            git_tree *tree = nullptr;
            EXPECT_EQ(git_commit_tree(&tree, commit.get()), 0);
            // The tree is shared together with the repository handle, because a libgit2 object
            // must not outlive its repository.
            return vl_gitShare(tree, repository);
        });
    });
}

}  // namespace

std::vector<VLDiffViewModelPtr> modelsBetweenCommits(const VLRepositoryPtr &repository, const QString &oldSHA,
                                                     const QString &newSHA, const VLDiffUsageCounter &counter)
{
    return valuesOf(
        repository->createConcurrentOperation([oldSHA, newSHA, counter](const VLGitConnectionPtr &connection) {
            // zip waits for both trees and keeps their order: the old one is the left side, so
            // what only the new commit has shows as additions.
            return rx::zip(treeOf(connection, oldSHA), treeOf(connection, newSHA))
                .flattenMap([connection](const std::tuple<VLGitTreeHandle, VLGitTreeHandle> &trees) {
                    return connection->fetchDiffBetweenLeftTree(std::get<0>(trees), std::get<1>(trees));
                })
                .flattenMap([connection, counter](const VLGitDiffHandle &diff) {
                    return VLDiffViewModel::loadViewModelsForDiff(diff, connection, counter);
                });
        }));
}

std::vector<std::string> lineSummaries(const VLTextDiffViewModel &model)
{
    std::vector<std::string> summaries;
    for (const VLTextDiffLineViewModelPtr &line : model.lines()) {
        // Indexed by the number of the line's type: 0 context, 1 addition, 2 deletion. An added
        // line "x" becomes "+x". Hunk headers are sorted out below before the index is used.
        const char marks[] = {' ', '+', '-'};
        const std::string content = line->content().toStdString();
        summaries.push_back(line->isHunkHeader() ? content : std::string(1, marks[int(line->type())]) + content);
    }
    return summaries;
}

std::optional<QImage> previewOf(const VLBinaryDiffViewModel &model, Error *error)
{
    // Shared by the callbacks and the waiting caller. The callbacks hold their own reference, so
    // one that arrives after the wait has given up still writes to live memory; the lock covers
    // callbacks on another thread.
    struct Outcome {
        std::mutex lock;
        bool done = false;
        std::optional<QImage> image;
        Error error;
    };
    auto outcome = std::make_shared<Outcome>();
    model.previewImage().subscribe(
        [outcome](const QImage &image) {
            std::lock_guard guard(outcome->lock);
            // An image alone does not end the wait; only completion or an error sets done.
            outcome->image = image;
        },
        [outcome](const Error &failure) {
            std::lock_guard guard(outcome->lock);
            outcome->error = failure;
            outcome->done = true;
        },
        [outcome] {
            std::lock_guard guard(outcome->lock);
            outcome->done = true;
        });
    const bool finished = waitUntil([outcome] {
        std::lock_guard guard(outcome->lock);
        return outcome->done;
    });
    EXPECT_TRUE(finished) << "the preview did not end";
    std::lock_guard guard(outcome->lock);
    // Written on success too, then with an Error that no failure has filled in.
    if (error)
        *error = outcome->error;
    return outcome->image;
}
