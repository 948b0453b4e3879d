// Publishing the current branch, pull requests of a branch and the fork parent's remote.
#include "VLExistingRepositoryViewModel.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Accounts/VLUsersController.h"
#include "Extensions/VLSignalExtensions.h"
#include "QRVErrorExtensions.h"

#include <QCoreApplication>

// Gives the first open pull request whose head is the named branch in this repository's own server
// counterpart, or null. The head repository is compared as well as the name because a fork can
// have a branch of the same name.
APIPullRequestPtr VLExistingRepositoryViewModel::pullRequestForBranchName(const QString &branchName) const
{
    const APIRepositoryPtr counterpart = shownRepository->vantrelRepository();
    if (!counterpart)
        return nullptr;
    for (const APIPullRequestPtr &pullRequest : shownRepository->openPullRequests()) {
        if (!pullRequest || !pullRequest->headRepository() || !pullRequest->headRepository()->isEqual(*counterpart))
            continue;
        const QString head = pullRequest->headBranch();
        // A head may carry an owner prefix: in octo:feature/x the last colon is at index 4 and the
        // name compared is feature/x, while a plain feature/x is compared whole. Git forbids
        // colons in branch names, so the cut cannot fall inside one.
        const qsizetype colon = head.lastIndexOf(u':');
        if ((colon < 0 ? head : head.mid(colon + 1)) == branchName)
            return pullRequest;
    }
    return nullptr;
}

// Answers in three ways: the remote once added, an empty value when there is no parent, account
// client or fetched repository, and an error when the owner's login yields no usable remote name
// or the git work fails. Callers have to treat the empty value apart from the error.
rx::Signal<std::optional<VLGitRemote>>
VLExistingRepositoryViewModel::findAndAddUpstreamRemote(const APIRepositoryPtr &parentRepository)
{
    using Answer = std::optional<VLGitRemote>;
    const auto users = world.usersController;
    if (!parentRepository || !users)
        return rx::Signal<Answer>::just(std::nullopt);
    // The callbacks below run later, so they hold the repository itself and do not touch this view
    // model.
    const VLRepositoryPtr repository = shownRepository;
    // Just the first set of clients counts; a later account change does not start a second
    // attempt.
    return users->clientsByServerValues()
        .take(1)
        .flattenMap([parentRepository, repository](const VLClientsByServer &clients) {
            const VLClientPtr client = clients.value(parentRepository->server());
            if (!client)
                return rx::Signal<Answer>::just(std::nullopt);
            const QString owner = parentRepository->ownerLogin();
            const QString name = parentRepository->name();
            return client->fetchRepository(name, owner)
                .map([](const APIRepositoryPtr &fetched) { return fetched; })
                .catchError([owner, name](const Error &error) {
                    VL_LOG(
                        QStringLiteral("Error fetching repository %1/%2: %3").arg(owner, name, qrv_description(error)));
                    // A failed fetch is logged and turned into null, which the next step answers
                    // with the empty value, so this error does not reach the caller.
                    return rx::Signal<APIRepositoryPtr>::just(nullptr);
                })
                .take(1)
                .flattenMap([repository](const APIRepositoryPtr &fetched) {
                    if (!fetched)
                        return rx::Signal<Answer>::just(std::nullopt);
                    // The owner's login becomes a remote name and a reference prefix: only a safe name does.
                    const QString remoteName = vl_upstreamRemoteName(*fetched);
                    if (remoteName.isEmpty() || !VLGitRemote::isValidName(remoteName))
                        return rx::Signal<Answer>::error(VLGitRemote::invalidNameError(fetched->ownerLogin()));
                    const QString URLString = fetched->httpsURL().toString();
                    // Adding a remote changes the configuration: an exclusive operation.
                    return repository->createExclusiveOperation(
                        [remoteName, URLString](const VLExclusiveGitConnectionPtr &connection) {
                            // The lookup starts after the addition has completed, on the same
                            // connection, so the answer is the remote as the repository now has
                            // it.
                            return connection->addRemoteWithName(remoteName, URLString).then([connection, remoteName] {
                                return connection->findRemoteWithName(remoteName);
                            });
                        });
                });
        })
        .take(1);
}

// Pushes the branch read inside the exclusive operation, not one remembered earlier, and delivers
// the progress on the main thread. With no current branch it fails with the detached HEAD error.
rx::Signal<double> VLExistingRepositoryViewModel::publishCurrentBranch()
{
    // A push changes the remote-tracking references and the upstream: an exclusive operation.
    const auto push = shownRepository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        return connection->currentBranch().flattenMap([connection](const std::optional<VLGitBranch> &branch) {
            if (!branch)
                return rx::Signal<double>::error(
                    detachedHEADErrorWithTitle(QCoreApplication::translate("Localizable", "Cannot Push")));
            return connection->pushToRemoteFromBranch(*branch);
        });
    });
    return vl_ensureDeliveryOnMainThread(push);
}

// Each step feeds the next on one connection: the current branch, the branch it tracks, that
// branch's remote, then the deletion. A missing link ends in the refused error before anything is
// deleted. For a local topic tracking origin/feature, the tracked branch, not topic, goes to
// deleteBranch.
rx::Signal<rx::Unit> VLExistingRepositoryViewModel::unpublishCurrentBranch()
{
    const auto refused = [](const QString &suggestion) {
        return rx::Signal<rx::Unit>::error(Error(
            VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
            {{ErrorLocalizedDescriptionKey, QCoreApplication::translate("Localizable", "Cannot Unpublish Branch")},
             {ErrorLocalizedRecoverySuggestionKey, suggestion}}));
    };
    // The branch removed is the one the current branch tracks, on the remote it lies on: a branch of
    // the same name on the default remote may be someone else's.
    const auto deletion =
        shownRepository->createExclusiveOperation([refused](const VLExclusiveGitConnectionPtr &connection) {
            return connection->currentBranch().take(1).flattenMap([connection,
                                                                   refused](const std::optional<VLGitBranch> &branch) {
                if (!branch)
                    return refused(QCoreApplication::translate("Localizable", "You currently aren't on any branch."));
                const QString name = branch->shortName();
                return connection->trackingBranchForBranch(branch).take(1).flattenMap(
                    [connection, refused, name](const std::optional<VLGitBranch> &tracking) {
                        // Git lets a branch track another local branch, which has no remote name;
                        // here that counts as tracking nothing.
                        if (!tracking || tracking->remoteName().isEmpty())
                            return refused(
                                QCoreApplication::translate("Localizable", "The branch “%1” tracks no remote branch.")
                                    .arg(name));
                        const VLGitBranch remoteBranch = *tracking;
                        return connection->findRemoteWithName(remoteBranch.remoteName())
                            .take(1)
                            .flattenMap([connection, refused, remoteBranch](const std::optional<VLGitRemote> &remote) {
                                if (!remote)
                                    return refused(
                                        QCoreApplication::translate("Localizable", "The remote “%1” does not exist.")
                                            .arg(remoteBranch.remoteName()));
                                // The cast starts name lookup in VLGitConnection, so overloads of
                                // deleteBranch declared in the exclusive class take no part.
                                return static_cast<VLGitConnection &>(*connection).deleteBranch(remoteBranch, *remote);
                            });
                    });
            });
        });
    return vl_ensureDeliveryOnMainThread(deletion);
}
