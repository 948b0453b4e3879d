// Publishing the current branch, pull requests of a branch and the fork parent's remote.
#include "VLExistingRepositoryViewModel.h"

// Returns the first match in the order of the open pull requests, or null if the repository has no
// counterpart or nothing matches.
APIPullRequestPtr VLExistingRepositoryViewModel::pullRequestForBranchName(const QString &branchName) const
{
    const APIRepositoryPtr counterpart = shownRepository->vantrelRepository();
    if (!counterpart)
        return nullptr;
    for (const APIPullRequestPtr &pullRequest : shownRepository->openPullRequests()) {
        // A fork can have a branch of the same name, so requests whose head lies in another
        // repository are skipped.
        if (!pullRequest || !pullRequest->headRepository() || !pullRequest->headRepository()->isEqual(*counterpart))
            continue;
        const QString head = pullRequest->headBranch();
        const qsizetype colon = head.lastIndexOf(u':');
        // The head may carry an owner prefix: “team:fix” has its colon at 4 and gives “fix”, while
        // plain “fix” gives -1 and is compared whole. Git forbids colons in branch names, so the
        // cut loses nothing.
        if ((colon < 0 ? head : head.mid(colon + 1)) == branchName)
            return pullRequest;
    }
    return nullptr;
}

rx::Signal<std::optional<VLGitRemote>> VLExistingRepositoryViewModel::findAndAddUpstreamRemote(const APIRepositoryPtr &)
{
    return rx::Signal<std::optional<VLGitRemote>>::just(std::nullopt);
}

rx::Signal<double> VLExistingRepositoryViewModel::publishCurrentBranch()
{
    return rx::Signal<double>::empty();
}

rx::Signal<rx::Unit> VLExistingRepositoryViewModel::unpublishCurrentBranch()
{
    return rx::Signal<rx::Unit>::empty();
}
