// The clean-up of merged local branches after a sync.
#include "VLExistingRepositoryViewModel.h"

rx::Signal<rx::Unit> VLExistingRepositoryViewModel::deleteMergedBranches()
{
    const VLRepositoryPtr repository = shownRepository;
    // Each deletion is its own exclusive operation, queued as the branch is found.
    return mergedBranchesEligibleForDeletion()
        .flattenMap([repository](const VLGitBranch &branch) {
            return repository->createExclusiveOperation(
                [branch](const VLExclusiveGitConnectionPtr &connection) { return connection->deleteBranch(branch); });
        })
        .ignoreValues();
}

rx::Signal<VLGitBranch> VLExistingRepositoryViewModel::mergedBranchesEligibleForDeletion()
{
    const QString defaultBranchName = shownRepository->defaultBranchName();
    if (defaultBranchName.isEmpty())
        return rx::Signal<VLGitBranch>::empty();
    const VLRepositoryPtr repository = shownRepository;
    // The recent names are read first: a concurrent operation started inside another one could wait
    // behind an exclusive operation that waits for the outer one.
    return repository->recentBranchNames().take(1).flattenMap(
        [repository, defaultBranchName](const QStringList &recentNames) {
            return repository->createConcurrentOperation(
                [defaultBranchName, recentNames](const VLGitConnectionPtr &connection) {
                    return connection->branchWithName(defaultBranchName)
                        .flattenMap([connection, recentNames](const VLGitBranch &defaultBranch) {
                            if (!defaultBranch.targetOID())
                                return rx::Signal<VLGitBranch>::empty();
                            const VLGitOID defaultTip = *defaultBranch.targetOID();
                            // Only a branch with no commit of its own beyond the default branch goes.
                            return localBranchesEligibleForDeletion(defaultBranch, connection, recentNames)
                                .concatMap([connection, defaultTip](const VLGitBranch &branch) {
                                    if (!branch.targetOID())
                                        return rx::Signal<VLGitBranch>::empty();
                                    return connection->calculateAheadAndBehindForOID(*branch.targetOID(), defaultTip)
                                        .filter([](const std::pair<size_t, size_t> &aheadBehind) {
                                            return aheadBehind.first == 0;
                                        })
                                        .map([branch](const std::pair<size_t, size_t> &) { return branch; });
                                });
                        });
                });
        });
}

rx::Signal<VLGitBranch>
VLExistingRepositoryViewModel::localBranchesEligibleForDeletionWithDefaultBranch(const VLGitBranch &defaultBranch,
                                                                                 const VLGitConnectionPtr &connection)
{
    VL_ASSERT(connection != nullptr);
    return shownRepository->recentBranchNames().take(1).flattenMap(
        [defaultBranch, connection](const QStringList &recentNames) {
            return localBranchesEligibleForDeletion(defaultBranch, connection, recentNames);
        });
}

rx::Signal<VLGitBranch> VLExistingRepositoryViewModel::localBranchesEligibleForDeletion(
    const VLGitBranch &defaultBranch, const VLGitConnectionPtr &connection, const QStringList &recent)
{
    const QString defaultName = defaultBranch.shortName();
    // An unborn HEAD has no current branch: it excludes nothing.
    const auto current =
        connection->currentBranch().catchTo(rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt));
    return rx::combineLatest(connection->localBranches().collect(), current)
        .take(1)
        .flattenMap([defaultName, connection,
                     recent](const std::tuple<std::vector<VLGitBranch>, std::optional<VLGitBranch>> &state) {
            const auto &[branches, currentBranch] = state;
            std::vector<VLGitBranch> candidates;
            for (const VLGitBranch &branch : branches) {
                const QString name = branch.shortName();
                if (name == defaultName || (currentBranch && name == currentBranch->shortName())
                    || recent.contains(name))
                    continue;
                candidates.push_back(branch);
            }
            return rx::Signal<VLGitBranch>::fromValues(candidates).concatMap([connection](const VLGitBranch &branch) {
                return connection->stashSHAForBranchNamed(branch.shortName())
                    .filter([](const QString &stashSHA) { return stashSHA.isEmpty(); })
                    .map([branch](const QString &) { return branch; });
            });
        });
}
