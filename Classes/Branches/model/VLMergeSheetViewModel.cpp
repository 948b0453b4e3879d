/*
 * Turns the checked-out branch and the chosen source branch into a button title and a sentence
 * about the merge. create() builds the model and then bind() sets up two pipelines: one maps the
 * branch to the title, the other finds the commit merged into, pairs it with the source and counts
 * commits through the repository's concurrent operations. Results return to the main thread before
 * they reach a property. Both pipelines sit in lifetime, which the destructor disposes.
 */
#include "VLMergeSheetViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLUpstreamRemoteName.h"
#include "Localized.h"

#include <git2/commit.h>

namespace {

// The default source: the fork parent's default branch on the parent's remote, else the
// repository's default branch (still on the parent's remote when there is a parent).
VLBranchPtr defaultSourceBranch(const VLRepository &repository)
{
    // With a parent whose default branch is empty, the name comes from this repository while the
    // remote still comes from the parent. A parent with "develop" gives "develop" on the parent's
    // remote.
    const APIRepositoryPtr parent = repository.parentVantrelRepository();
    QString name = parent && !parent->defaultBranch().isEmpty() ? parent->defaultBranch() : QString();
    if (name.isEmpty())
        name = repository.defaultBranchName();
    // QString tells null from empty, and VLBranch::create is given an empty name here, not a null
    // one.
    if (name.isNull())
        name = QStringLiteral("");
    return VLBranch::create(name, parent ? vl_upstreamRemoteName(*parent) : QString());
}

}  // namespace

VLMergeSheetViewModelPtr
VLMergeSheetViewModel::create(const VLRepositoryPtr &repository,
                              const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!currentBranchSignal.isNull());
    auto model = std::make_shared<VLMergeSheetViewModel>(Private{}, repository);
    // bind() calls weak_from_this(), which yields an empty pointer until a shared_ptr owns the
    // object, so it cannot run inside the constructor.
    model->bind(currentBranchSignal);
    return model;
}

VLMergeSheetViewModel::VLMergeSheetViewModel(Private, const VLRepositoryPtr &repository)
    : shownRepository(repository), buttonTitle(vl::localized("Merge")), source(defaultSourceBranch(*repository))
{}

VLMergeSheetViewModel::~VLMergeSheetViewModel()
{
    lifetime.dispose();
}

QString VLMergeSheetViewModel::detailTextForCount(size_t count, const QString &branchName)
{
    if (count == 0)
        return vl::localized("no commits differ");
    if (count == 1)
        return vl::localized("1 commit will be merged into %1").arg(branchName);
    // Both values go into one arg() call, which substitutes in a single pass, so a "%1" inside a
    // branch name stays as it is. Untranslated, 3 and "main" give "3 commits will be merged into
    // main".
    return vl::localized("%1 commits will be merged into %2").arg(QString::number(count), branchName);
}

void VLMergeSheetViewModel::bind(const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    const auto currentValues = vl_ensureDeliveryOnMainThread(currentBranchSignal).takeUntil(deallocated());
    lifetime.add(buttonTitle.bind(currentValues.map([](const std::optional<VLGitBranch> &branch) {
        return branch && !branch->shortName().isEmpty() ? vl::localized("Merge into %1").arg(branch->shortName())
                                                        : vl::localized("Merge");
    })));

    // The closures below hold the repository and not the model, so a count still running does not
    // keep the model alive.
    const VLRepositoryPtr repository = shownRepository;
    // The commit merged into: the branch's tip, or the HEAD commit when detached.
    const auto targets = currentValues
                             .map([repository](const std::optional<VLGitBranch> &branch) {
                                 // A known tip needs no git work and is sent at once; only the
                                 // other case opens a connection to ask for HEAD.
                                 if (branch && branch->targetOID())
                                     return rx::Signal<VLGitOID>::just(*branch->targetOID());
                                 return vl_ensureDeliveryOnMainThread(
                                     repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                                         // git_commit_id points into the commit, so the id is
                                         // copied out while the handle is alive.
                                         return connection->HEADCommit().map([](const VLGitCommitHandle &commit) {
                                             return VLGitOID(*git_commit_id(commit.get()));
                                         });
                                     }));
                             })
                             .switchToLatest();

    using Request = std::tuple<VLBranchPtr, std::optional<VLGitBranch>, VLGitOID>;
    // combineLatest waits for all three inputs, so there is no sentence until the target commit is
    // known. After that a change of source, branch or target starts a new count, and
    // switchToLatest drops the older one.
    const auto sentences =
        rx::combineLatest(source.values(), currentValues, targets)
            .map([repository](const Request &request) {
                const auto &[branch, current, target] = request;
                const QString into =
                    current && !current->shortName().isEmpty() ? current->shortName() : QStringLiteral("HEAD");
                // Plain copies are made because the inner lambda runs later, and C++17 lambdas
                // cannot capture structured bindings such as target.
                const QString shortName = branch ? branch->shortName() : QString();
                const QString remoteName = branch ? branch->remoteName() : QString();
                const VLGitOID targetOID = target;
                const auto count = repository->createConcurrentOperation(
                    [shortName, remoteName, targetOID](const VLGitConnectionPtr &connection) {
                        return connection
                            ->branchNamedBy(
                                *VLBranch::create(shortName.isNull() ? QStringLiteral("") : shortName, remoteName))
                            .take(1)
                            .flattenMap([connection, targetOID](const VLGitBranch &found) {
                                if (!found.targetOID())
                                    return rx::Signal<size_t>::error(
                                        Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch));
                                // The target goes first and the source second, and the second
                                // count is the one shown: a pair of 2 and 5 gives a sentence about
                                // 5 commits.
                                return connection->calculateAheadAndBehindForOID(targetOID, *found.targetOID())
                                    .map([](const std::pair<size_t, size_t> &counts) { return counts.second; });
                            });
                    });
                return vl_ensureDeliveryOnMainThread(count.map([into](const size_t &commits) {
                    return VLMergeSheetViewModel::detailTextForCount(commits, into);
                }));
            })
            .switchToLatest();
    // A failure ends the counting; the sentence stays as it was.
    const std::weak_ptr<VLMergeSheetViewModel> weakSelf = weak_from_this();
    // The weak pointer avoids a cycle, since the model owns this subscription through lifetime.
    lifetime.add(sentences.takeUntil(deallocated()).subscribeNext([weakSelf](const QString &text) {
        if (const auto self = weakSelf.lock())
            self->detail.set(text);
    }));
}
