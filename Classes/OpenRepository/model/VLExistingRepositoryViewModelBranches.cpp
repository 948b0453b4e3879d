// The branch, merge and publish commands' work.
#include "VLExistingRepositoryViewModel.h"

#include "APIClientError.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLPushRepositoryViewModel.h"
#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"

namespace {

// Accepts ASCII digits only, so "42" passes while "", "-1", "4a" and digits from other scripts do
// not. QChar::isDigit would let those other digits through.
bool isDigitsOnly(const QString &text)
{
    // The empty check is needed because std::all_of returns true for an empty range, which would
    // let an empty number pass.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// Shared by both checkout methods, so that their refusals have the same domain, code and title and
// differ only in the suggestion text.
Error refusedCheckOutError(const QString &suggestion)
{
    return Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                 {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Check Out")},
                  {ErrorLocalizedRecoverySuggestionKey, suggestion}});
}

}  // namespace

// Looks the branch up, fetches if the lookup fails, checks it out, and pulls only if it was
// already known before any fetch. A bad name is refused as an error signal before an exclusive
// operation is created. The steps all run on the one connection handed to the operation, and the
// signal carries no value of its own, just completion or an error.
rx::Signal<rx::Unit> VLExistingRepositoryViewModel::checkOutLatestBranch(const QString &branchName)
{
    VL_ASSERT(!branchName.isNull());
    // The name comes from a link: it must be a name git takes for a branch, never an option.
    if (branchName.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(branchName))
        return rx::Signal<rx::Unit>::error(
            refusedCheckOutError(vl::localized("“%1” is not a valid branch name.").arg(branchName)));
    return shownRepository->createExclusiveOperation([branchName](const VLExclusiveGitConnectionPtr &connection) {
        using Found = std::pair<VLGitBranch, bool>;
        // The bool in the pair is true when the branch was found without fetching, and it later
        // decides whether to pull. Any error from the first lookup leads to the fetch, not just a
        // missing branch.
        const auto found =
            connection->branchWithName(branchName)
                .map([](const VLGitBranch &branch) { return Found(branch, true); })
                .catchError([connection, branchName](const Error &) {
                    // Unknown here: fetch it first; a branch fetched just now is not pulled.
                    return connection->fetchFromDefaultRemoteAndUpstream().ignoreValues().asUnit().then(
                        [connection, branchName] {
                            // This second lookup has no fallback: a name still unknown after the
                            // fetch ends the whole operation with the lookup's error.
                            return connection->branchWithName(branchName).map([](const VLGitBranch &branch) {
                                return Found(branch, false);
                            });
                        });
                });
        return found.flattenMap([connection](const Found &target) {
            // Both outcomes share this checkout step. For a branch just fetched it is the last
            // one; otherwise the pull is chained after it and runs only if the checkout succeeds.
            const auto checkout = connection->checkoutBranch(target.first, false).ignoreValues().asUnit();
            if (!target.second)
                return checkout;
            // The branch now checked out is the local one (a remote branch got its local branch).
            return checkout.then([connection] {
                // The current branch is read after the checkout, since target.first may still be
                // the remote branch that was looked up. The optional is passed on as it is, and
                // only the tracking branch is tested for absence.
                return connection->currentBranch()
                    .flattenMap([connection](const std::optional<VLGitBranch> &current) {
                        return connection->trackingBranchForBranch(current);
                    })
                    .flattenMap([connection](const std::optional<VLGitBranch> &tracking) {
                        // A branch that tracks none (every branch of a repository without a remote)
                        // has nothing to be brought up to date from: pulling would only fail.
                        if (!tracking)
                            return rx::Signal<rx::Unit>::empty();
                        return connection->pullFromTrackingBranch(tracking, true).ignoreValues().asUnit();
                    });
            });
        });
    });
}

// Works in a fixed order: leave the local pull request branch if it is checked out, fetch the pull
// request into it, then look it up and check it out. An error in one step stops the later ones.
// There is no separate pull, because the fetch itself brings the local branch up to date.
rx::Signal<rx::Unit> VLExistingRepositoryViewModel::checkOutLatestPullRequest(const QString &pullRequestNumber)
{
    VL_ASSERT(!pullRequestNumber.isNull());
    // The number becomes part of a branch name and an argument of the fetch, so anything but
    // digits is refused before either is built.
    if (!isDigitsOnly(pullRequestNumber)) {
        return rx::Signal<rx::Unit>::error(
            refusedCheckOutError(vl::localized("“%1” is not a pull request number.").arg(pullRequestNumber)));
    }
    // Number "42" gives "pr/42". The same name serves the current branch test, the fetch and the
    // final lookup, so the three must stay in step.
    const QString localName = QStringLiteral("pr/%1").arg(pullRequestNumber);
    return shownRepository->createExclusiveOperation([pullRequestNumber,
                                                      localName](const VLExclusiveGitConnectionPtr &connection) {
        // On the pull request's branch: leave it first, so that it can be fetched again.
        const auto leaveBranch =
            connection->currentBranch().flattenMap([connection, localName](const std::optional<VLGitBranch> &current) {
                // With a detached HEAD or another branch checked out there is nothing to leave.
                // The empty signal completes at once, and the chain goes on to the fetch.
                if (!current || current->shortName() != localName)
                    return rx::Signal<rx::Unit>::empty();
                // Detaching to the commit the branch already points at keeps HEAD on the same
                // commit. It is needed because git refuses to fetch into a branch that is checked
                // out.
                return connection->targetCommitForBranch(*current).flattenMap(
                    [connection](const VLGitCommitHandle &commit) {
                        return connection->detachToCommit(commit).ignoreValues().asUnit();
                    });
            });
        return leaveBranch
            .then([connection, pullRequestNumber, localName] {
                return connection->fetchPullRequest(pullRequestNumber, localName).ignoreValues().asUnit();
            })
            .then([connection, localName] {
                // The lookup waits until the fetch has completed, as on a first checkout the local
                // branch does not exist before that.
                return connection->branchWithName(localName).flattenMap([connection](const VLGitBranch &branch) {
                    return connection->checkoutBranch(branch, false).ignoreValues().asUnit();
                });
            });
    });
}

// The branch is read when the method is called, not when the returned signal is subscribed to.
// Nothing here asks for confirmation, so a caller that wants one must get it first.
rx::Signal<rx::Unit> VLExistingRepositoryViewModel::deleteCurrentBranchNow()
{
    const auto current = currentBranchProperty.get();
    if (!current) {
        return rx::Signal<rx::Unit>::error(
            Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                  {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Delete Branch")},
                   {ErrorLocalizedRecoverySuggestionKey, vl::localized("You currently aren't on any branch.")}}));
    }
    return shownRepository->deleteBranchCommand().execute(
        VLBranch::create(current->shortName(), current->remoteName()));
}

// Checks both preconditions up front and reports a failed one as an error signal; the merge
// itself, and the bool it yields, come from the merge command.
rx::Signal<bool> VLExistingRepositoryViewModel::mergeFromDefaultBranch()
{
    // On a detached or unborn HEAD there is no branch to bring up to date.
    if (!currentBranchProperty.get()) {
        return rx::Signal<bool>::error(
            Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                  {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Merge")},
                   {ErrorLocalizedRecoverySuggestionKey, vl::localized("You currently aren't on any branch.")}}));
    }
    // An empty name means the default branch is unknown. Stopping here keeps an empty branch name
    // from reaching the merge command.
    const QString defaultBranchName = shownRepository->defaultBranchName();
    if (defaultBranchName.isEmpty()) {
        return rx::Signal<bool>::error(Error(
            VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
            {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Merge")},
             {ErrorLocalizedRecoverySuggestionKey, vl::localized("The repository's default branch is not known.")}}));
    }
    return mergeCommand().execute(VLBranch::create(defaultBranchName));
}

// Yields one view model for the publish sheet, or completes without a value when nobody is logged
// in. Callers must handle that empty completion, because it is not reported as an error.
rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>> VLExistingRepositoryViewModel::promptToPublish()
{
    const auto users = world.usersController;
    // A missing users controller and one without any clients are treated alike, as not logged in.
    if (!users || users->clientsByServer().isEmpty()) {
        loginRequiredMessagesSubject.sendNext(vl::localized("Please log in before pushing to Vantrel"));
        return rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>>::empty();
    }
    return rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>>::just(
        VLPushRepositoryViewModel::create(shownRepository, store));
}

// Reads the choices once, at the call, and passes them on as values. A later "Try Again" repeats
// these values and does not look at the options model again.
rx::Signal<double> VLExistingRepositoryViewModel::publish(const std::shared_ptr<VLPushRepositoryViewModel> &options)
{
    VL_ASSERT(options != nullptr);
    const auto &choices = *options->optionsViewModel();
    const auto owner = choices.selectedEntity().get();
    // The sheet only confirms with an owner; a model confirmed without one says so instead of
    // reaching the client without a server to ask.
    if (!owner) {
        return rx::Signal<double>::error(qrv_errorWithDomain(
            VLExistingRepositoryViewModelErrorDomain, VLExistingRepositoryViewModelErrorNoPublishOwner,
            {{ErrorLocalizedDescriptionKey, vl::localized("Error Publishing Repository")},
             {ErrorLocalizedRecoverySuggestionKey,
              vl::localized("Choose the account or organization to publish the repository to.")}}));
    }
    return publishRepository(options->name().get(), options->repoDescription().get(), owner,
                             choices.selectedTeam().get(), choices.isPrivate().get());
}

// Starts a new publish with its own "created" flag, initially false. Retries bypass this method
// and call publishRepositorySteps with the same flag; coming back through here would forget that
// the hosted repository already exists.
rx::Signal<double> VLExistingRepositoryViewModel::publishRepository(const QString &name, const QString &description,
                                                                    const std::shared_ptr<const APIEntity> &entity,
                                                                    const APITeamPtr &team, bool isPrivate)
{
    return publishRepositorySteps(PublishRequest{name, description, entity, team, isPrivate},
                                  std::make_shared<std::atomic_bool>(false));
}

// Creates the hosted repository unless the flag says that is done, then pushes, and turns a
// failure into an error offering "Try Again". That option calls this method again with the same
// request and flag, so each retry can itself be retried.
rx::Signal<double>
VLExistingRepositoryViewModel::publishRepositorySteps(const PublishRequest &request,
                                                      const std::shared_ptr<std::atomic_bool> &created)
{
    // The callbacks below hold the view model weakly, so a pending publish or an error still on
    // display does not keep it alive. The repository is held strongly, as the push needs it.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    const VLRepositoryPtr repository = shownRepository;
    // Once the hosted repository exists and is the remote, trying again only pushes: creating it a
    // second time would be refused because of the remote the first attempt added.
    const rx::Signal<rx::Unit> creation = created->load()
        ? rx::Signal<rx::Unit>::empty()
        : VLClient::createVantrelRepositoryForAndAddRemoteToRepository(repository, request.name, request.description,
                                                                       request.entity, request.team, request.isPrivate,
                                                                       world.usersController, store)
              .ignoreValues()
              .mapReplace(rx::Unit{})
              .doCompleted([created] { created->store(true); });
    // mapReplace only changes the signal's type here: creation emits no values, so progress comes
    // from the push alone. defer postpones the branch check and the push command until creation
    // has completed.
    const auto pushed = creation.mapReplace(0.0).concat(rx::Signal<double>::defer([weakSelf, repository] {
        const auto self = weakSelf.lock();
        // With the view model gone or no current branch, the publish completes successfully
        // without a push, leaving the hosted repository created but nothing sent to it.
        if (!self || !self->currentBranchProperty.get())
            return rx::Signal<double>::empty();
        return repository->pushCommand().execute();
    }));
    // Delivery is moved to the main thread before catchError, so the handler below runs there as
    // well.
    return pushed.deliverOn(rx::Scheduler::mainThread()).catchError([weakSelf, request, created](const Error &error) {
        // The service says what it refused in its detail messages ("name already exists on this
        // account"), which its error keeps as the failure reason.
        const bool fromService = error.domain() == APIClientErrorDomain;
        QString reason = error.userInfo().value(ErrorLocalizedDescriptionKey).toString();
        const QString details = fromService ? error.localizedFailureReason() : QString();
        // A description "Validation failed" with details "Name already exists" gives both, on two
        // lines. Identical texts are shown once, and an empty description leaves the details
        // alone.
        if (!details.isEmpty() && details != reason)
            reason = reason.isEmpty() ? details : reason + u'\n' + details;
        // The shared flag decides what a retry does. If creation failed, it is still false and
        // creation runs again; if only the push failed, it is true and the retry goes straight to
        // pushing.
        auto tryAgain = std::make_shared<QRVErrorRecoveryOption>(
            vl::localized("Try Again"), [weakSelf, request, created](const Error &) {
                const auto self = weakSelf.lock();
                return self ? qrv_variantSignal(self->publishRepositorySteps(request, created))
                            : rx::Signal<QVariant>::empty();
            });
        const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
            QList<QRVErrorRecoveryOptionPtr>{tryAgain, QRVErrorRecoveryOption::cancelRecoveryOption()});
        // The title is always the general one; the original description moves to the suggestion,
        // so the cause stays visible under it. Other entries of the original user info are not
        // copied.
        QVariantMap userInfo{{ErrorLocalizedDescriptionKey, vl::localized("Error Publishing Repository")}};
        if (!reason.isEmpty())
            userInfo.insert(ErrorLocalizedRecoverySuggestionKey, reason);
        // An error of the service's domain would be shown as a bare "Request Failed" with our
        // description, and the reason would go unseen: it becomes ours, the service's underneath.
        if (fromService) {
            userInfo.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(error));
            return rx::Signal<double>::error(qrv_errorWithDomain(VLExistingRepositoryViewModelErrorDomain,
                                                                 VLExistingRepositoryViewModelErrorPublishRequestFailed,
                                                                 attempter, userInfo));
        }
        // Other errors keep their domain and code, so code that matches on them still works; only
        // the texts and the recovery options are replaced.
        return rx::Signal<double>::error(qrv_errorWithDomain(error.domain(), error.code(), attempter, userInfo));
    });
}

// Renames a local branch and, if it was the checked-out one, checks it out again under its new
// name. Refusals come back as error signals before an exclusive operation is created.
rx::Signal<rx::Unit> VLExistingRepositoryViewModel::renameBranch(const std::optional<VLGitBranch> &branch,
                                                                 const QString &newName)
{
    // Gives the refusals below a common domain, code and title.
    const auto refused = [](const QString &suggestion) {
        return rx::Signal<rx::Unit>::error(Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                                                 {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Rename Branch")},
                                                  {ErrorLocalizedRecoverySuggestionKey, suggestion}}));
    };
    // No branch and a branch that is not local get the same message.
    if (!branch || branch->branchType() != VLGitBranch::Type::Local)
        return refused(vl::localized("You currently aren't on any branch."));
    // The name goes to libgit2: only a name git takes for a branch, never an option.
    if (newName.isEmpty() || newName.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(newName))
        return refused(vl::localized("“%1” is not a valid branch name.").arg(newName));
    // Copied out of the optional so that the operation's callbacks own the value and do not depend
    // on the caller's reference.
    const VLGitBranch renamed = *branch;
    const auto rename =
        shownRepository->createExclusiveOperation([renamed, newName](const VLExclusiveGitConnectionPtr &connection) {
            // An unborn HEAD cannot be read as a branch: then the branch is not the checked-out one.
            const auto current = connection->currentBranch().take(1).catchError(
                [](const Error &) { return rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt); });
            return current.flattenMap([connection, renamed, newName](const std::optional<VLGitBranch> &checkedOut) {
                // Must be settled before the rename, since the old reference name no longer
                // identifies the branch afterwards. Full reference names are compared, so a remote
                // branch with a similar short name cannot match.
                const bool wasCheckedOut = checkedOut && checkedOut->referenceName() == renamed.referenceName();
                return connection->renameBranch(renamed, newName)
                    .flattenMap([connection, wasCheckedOut, newName](const VLGitBranch &) {
                        if (!wasCheckedOut)
                            return rx::Signal<rx::Unit>::empty();
                        // The branch is looked up afresh by its new name, because the renamed copy
                        // still describes the old one.
                        return connection->branchWithName(newName).take(1).flattenMap(
                            [connection](const VLGitBranch &branch) {
                                return connection->checkoutBranch(branch, true).ignoreValues().asUnit();
                            });
                    });
            });
        });
    // Covers the operation's signal only; the refusals above are returned directly.
    return vl_ensureDeliveryOnMainThread(rename);
}
