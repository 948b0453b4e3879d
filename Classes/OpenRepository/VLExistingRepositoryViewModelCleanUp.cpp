// The clean-up of merged local branches after a sync.
#include "VLExistingRepositoryViewModel.h"

rx::Signal<rx::Unit> VLExistingRepositoryViewModel::deleteMergedBranches()
{
    return rx::Signal<rx::Unit>::empty();
}

rx::Signal<VLGitBranch> VLExistingRepositoryViewModel::mergedBranchesEligibleForDeletion()
{
    return rx::Signal<VLGitBranch>::empty();
}

rx::Signal<VLGitBranch> VLExistingRepositoryViewModel::localBranchesEligibleForDeletionWithDefaultBranch(
    const VLGitBranch &, const VLGitConnectionPtr &connection)
{
    // Only the connection is a precondition: null trips the assertion, while the branch argument
    // is not read. The signal then completes without sending a branch, so subscribers see an end
    // and no value.
    VL_ASSERT_MSG(connection != nullptr, QStringLiteral("Invalid parameter not satisfying: connection != nil"));
    return rx::Signal<VLGitBranch>::empty();
}
