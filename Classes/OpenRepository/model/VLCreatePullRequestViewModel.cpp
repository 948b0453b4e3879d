/*
 * Derives a pull-request composer's state from the open repository's current and compare branches,
 * then creates the request on the hosting service. Data flows one way through properties: the
 * branch names are looked up as handles, each pair of handles feeds a merge analysis and a short
 * commit walk, and those results drive the status text, the proposed title and body, and whether
 * the create command is enabled. These pipelines are wired once in bind(), which create() must
 * call before anyone asks for the create command. Creation is a chain of its own: it waits for a
 * running sync, syncs what is unpushed, looks the destination up again, publishes it if needed and
 * sends the request. Its errors are translated on their way to errors().
 */
#include "VLCreatePullRequestViewModel.h"

#include "APIClientError.h"
#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Changes/VLAutocompleteTextViewUsernameDataSource.h"
#include "Changes/VLEmojiAutocompleteDataSource.h"
#include "Changes/VLIssueAutocompleteDataSource.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLRepository.h"
#include "Localized.h"
#include "Log.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"

#include <git2.h>

const QString VLCreatePullRequestViewModelErrorDomain = QStringLiteral("VLCreatePullRequestViewModelErrorDomain");

namespace {

using OptionalBranch = std::optional<VLGitBranch>;
using BranchPair = std::tuple<OptionalBranch, OptionalBranch>;

// Returned when the repository has no hosted counterpart or no client is signed in to its server.
// Its code is not the one translatedCreationError rewrites, so this text reaches errors()
// unchanged.
Error missingAccountError()
{
    return qrv_errorWithDomain(APIClientErrorDomain, APIClientErrorAuthenticationFailed,
                               {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Create Pull Request")},
                                {ErrorLocalizedRecoverySuggestionKey,
                                 vl::localized("Sign in to the account of the repository's server, then try again.")}});
}

}  // namespace

// Construction takes two steps because bind() calls weak_from_this(), which yields an empty
// pointer until a shared_ptr owns the object. Calling bind() from the constructor would leave
// every pipeline with a dead model.
VLCreatePullRequestViewModelPtr VLCreatePullRequestViewModel::create(Dependencies dependencies)
{
    VL_ASSERT(dependencies.repositoryViewModel != nullptr);
    VL_ASSERT(dependencies.usersController != nullptr);
    // The tracker and the scheduler are used only late in createPullRequest(), for an upstream
    // request and for a first publish. Checking them here reports a missing one at construction
    // and not in the middle of a creation.
    VL_ASSERT(dependencies.usageTracker != nullptr);
    VL_ASSERT(dependencies.scheduler != nullptr);
    // The Private tag lets make_shared reach a public constructor while keeping code outside the
    // class from naming the argument it needs.
    auto model = std::make_shared<VLCreatePullRequestViewModel>(Private{}, std::move(dependencies));
    model->bind();
    return model;
}

VLCreatePullRequestViewModel::VLCreatePullRequestViewModel(Private, Dependencies dependencies)
    : given(std::move(dependencies))
{
    creatingStatusProperty.set(vl::localized("Creating…"));
}

VLCreatePullRequestViewModel::~VLCreatePullRequestViewModel()
{
    // The subscriptions go first, among them the one that forwards the create command's errors, so
    // nothing is sent to errorsSubject after it has completed.
    lifetime.dispose();
    errorsSubject.sendCompleted();
}

const rx::ReadOnlyProperty<APIPullRequestPtr> &VLCreatePullRequestViewModel::pullRequest() const
{
    return given.repositoryViewModel->pullRequestForCurrentBranch();
}

const rx::Command<VLBranchPtr, VLBranchPtr> &VLCreatePullRequestViewModel::selectDestinationBranchCommand() const
{
    return given.repositoryViewModel->selectCompareBranchCommand();
}

// Only a destination without a remote name can match. With source "main", the local "main" is the
// same branch, while "main" on the remote "origin" is a different one and a valid destination. A
// null source or destination never matches.
bool VLCreatePullRequestViewModel::isSameBranch(const QString &sourceBranchName, const VLBranchPtr &destination)
{
    return destination && !sourceBranchName.isNull() && sourceBranchName == destination->shortName()
        && destination->remoteName().isEmpty();
}

QString VLCreatePullRequestViewModel::statusTextFor(qint64 mergeState, bool hasUniqueCommits,
                                                    const QString &sourceBranchName, const VLBranchPtr &destination)
{
    // Tested before the commit count because a branch adds no commits to itself: in the other
    // order the person would read that there is nothing to merge and miss the real cause.
    if (isSameBranch(sourceBranchName, destination))
        return vl::localized("The source and destination branches are the same.");
    // Also the answer while the commit walk is pending, since bind() holds hasUniqueCommits at
    // false until the walk ends. The merge state is therefore shown only once at least one commit
    // is known.
    if (!hasUniqueCommits)
        return vl::localized("There aren't any commits to merge.");
    switch (mergeState) {
    case VLPullRequestMergeStateMergeable:
        return vl::localized("This pull request can be automatically merged.");
    case VLPullRequestMergeStateConflicted:
        return vl::localized("This pull request can’t be automatically merged.");
    case VLPullRequestMergeStateDetermining:
        return vl::localized("Determining if this pull request can be automatically merged…");
    }
    // Reached only by a value outside the three states, which a plain qint64 allows. A new state
    // needs its own case above.
    VL_ASSERT_MSG(false, QStringLiteral("Unknown merge state: %1").arg(mergeState));
    return QString();
}

// The walk in bind() stops at two commits, so a size of 1 means exactly one. Both an empty list
// and a list of two fall through to the branch name.
QString VLCreatePullRequestViewModel::defaultTitleFor(const VLComparisonGraphCommits &uniqueCommits,
                                                      const QString &sourceBranchName)
{
    if (uniqueCommits.size() == 1)
        return uniqueCommits.front()->messageSummary();
    // "fix-login_page" becomes "fix login page" here and "Fix login page" at the return. Only the
    // first letter is raised; the rest keeps its case.
    QString words = sourceBranchName;
    words.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    // A null or empty branch name gives no title, and the proposal handler in bind() ignores an
    // empty one.
    if (words.isEmpty())
        return QString();
    return words.left(1).toUpper() + words.mid(1);
}

Error VLCreatePullRequestViewModel::translatedCreationError(const Error &error)
{
    // Both the domain and the code must match, since a code has meaning only within its domain.
    if (error.domain() != APIClientErrorDomain || error.code() != APIClientErrorServiceRequestFailed)
        return error;
    // Every message is followed by a line break, the last one too: "a" and "b" become "a\nb\n".
    // Without messages the suggestion is an empty string.
    QString messages;
    for (const QString &message : error.userInfo().value(APIClientErrorMessagesKey).toStringList())
        messages += message + QLatin1Char('\n');
    return qrv_errorWithDomain(VLCreatePullRequestViewModelErrorDomain,
                               VLCreatePullRequestViewModelErrorServiceRequestFailed,
                               {{ErrorLocalizedDescriptionKey, error.localizedDescription()},
                                {ErrorLocalizedRecoverySuggestionKey, messages}});
}

// Resolves a name to the branch as the repository has it when the signal runs. Failures are passed
// on: the lookups in bind() turn them into "no branch", while createPullRequest() lets them end
// the creation.
rx::Signal<std::optional<VLGitBranch>> VLCreatePullRequestViewModel::lookUpBranch(const QString &name,
                                                                                  const QString &remoteName) const
{
    // A null name means there is no current branch, which is an answer and not an error, so the
    // repository is not asked.
    if (name.isNull())
        return rx::Signal<OptionalBranch>::just(std::nullopt);
    return given.repositoryViewModel->repository()
        ->createConcurrentOperation([name, remoteName](const VLGitConnectionPtr &connection) {
            // A branch picked on a remote is that remote's branch, never a local one of its name.
            return connection->branchNamedBy(*VLBranch::create(name, remoteName)).take(1);
        })
        .map([](const VLGitBranch &branch) { return OptionalBranch(branch); });
}

// Each subscription is added to lifetime, so it ends with the model. A later section reads
// properties fed by an earlier one, and createCommand stays empty until this method fills it.
void VLCreatePullRequestViewModel::bind()
{
    // The model owns lifetime, and lifetime owns the subscriptions with their lambdas. A strong
    // pointer captured in one of them would close a cycle and the model would never be destroyed.
    const std::weak_ptr<VLCreatePullRequestViewModel> weakSelf = weak_from_this();
    const auto repositoryModel = given.repositoryViewModel;
    const VLRepositoryPtr repository = repositoryModel->repository();

    // ---- The two branches
    // The screen lays out its branch buttons at every change of the names: they change on the main
    // thread, not on the worker that read the branch.
    lifetime.add(sourceNameProperty.bind(vl_ensureDeliveryOnMainThread(
        repositoryModel->currentBranchSignal()
            .map([](const OptionalBranch &branch) { return branch ? branch->shortName() : QString(); })
            .distinctUntilChanged())));

    const std::weak_ptr<VLRepository> weakRepository = repository;
    lifetime.add(destinationProperty.bind(vl_ensureDeliveryOnMainThread(
        repositoryModel->compareBranch().values().switchMap([weakRepository](const VLBranchPtr &compare) {
            // A picked branch wins. The outer switchMap also drops the default-branch subscription
            // below, so a default name that arrives later can't replace the pick.
            if (compare)
                return rx::Signal<VLBranchPtr>::just(compare);
            const auto repository = weakRepository.lock();
            if (!repository)
                return rx::Signal<VLBranchPtr>::empty();
            // Stays subscribed to the name: if the first listed branch was proposed because no
            // name was known, a name arriving later switches away from that listing and takes its
            // place.
            return repository->defaultBranchNameValues().switchMap([weakRepository](const QString &name) {
                if (!name.isEmpty())
                    return rx::Signal<VLBranchPtr>::just(VLBranch::create(name));
                // No default branch known yet: the first branch the repository lists.
                const auto repository = weakRepository.lock();
                if (!repository)
                    return rx::Signal<VLBranchPtr>::empty();
                // A failed listing becomes an empty signal, which leaves the destination as it
                // was. An error let through would end the whole destination binding.
                return repository
                    ->createConcurrentOperation(
                        [](const VLGitConnectionPtr &connection) { return connection->branches().take(1); })
                    .map([](const VLGitBranch &branch) { return VLBranch::create(branch.shortName()); })
                    .catchError([](const Error &) { return rx::Signal<VLBranchPtr>::empty(); });
            });
        }))));

    // ---- Their handles
    const auto lookUp = [weakSelf](const QString &name, const QString &remoteName) {
        // With the model gone the lookup completes without a value, so no handle is reported for
        // it.
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<OptionalBranch>::empty();
        // The error is caught inside the inner signal, before the switchMap that calls this
        // lambda. Caught outside, the first failed lookup would end the binding and later branch
        // changes would go unseen.
        return self->lookUpBranch(name, remoteName).catchError([name, remoteName](const Error &error) {
            // Logs "origin/main" for a branch on a remote and plain "main" for a local one.
            VL_LOG(
                QStringLiteral("Couldn't get branch %1: %2")
                    .arg(remoteName.isEmpty() ? name : remoteName + QLatin1Char('/') + name, qrv_description(error)));
            return rx::Signal<OptionalBranch>::just(std::nullopt);
        });
    };
    // Only the moment matters here, so the repository each signal carries is dropped.
    const rx::Signal<rx::Unit> repositoryMoved =
        repository->HEADUpdated().merge(repository->fetchCompleted()).map([](const VLRepositoryPtr &) {
            return rx::Unit{};
        });
    const rx::Signal<VLBranchPtr> destinationValues = destinationProperty.values();
    // A handle records the commit its branch pointed to when it was read. After a HEAD update or a
    // fetch the same destination is looked up again, so that the merge analysis and the commit
    // walk don't work from the old commit.
    lifetime.add(destinationHandle.bind(vl_ensureDeliveryOnMainThread(
        destinationValues
            .merge(repositoryMoved.map([weakSelf](const rx::Unit &) {
                const auto self = weakSelf.lock();
                return self ? self->destinationProperty.get() : VLBranchPtr();
            }))
            .switchMap([lookUp](const VLBranchPtr &destination) {
                return destination ? lookUp(destination->shortName(), destination->remoteName())
                                   : rx::Signal<OptionalBranch>::just(std::nullopt);
            }))));
    lifetime.add(sourceHandle.bind(vl_ensureDeliveryOnMainThread(
        sourceNameProperty.values().switchMap([lookUp](const QString &name) { return lookUp(name, QString()); }))));

    // Emits a new pair when either handle changes. The merge analysis and the commit walk each
    // switch on it, which drops a result still under way for the previous pair.
    const rx::Signal<BranchPair> handles = rx::combineLatest(sourceHandle.values(), destinationHandle.values());
    const std::weak_ptr<VLRepository> weakRepo = repository;

    // ---- Merge analysis
    lifetime.add(mergeStateProperty.bind(vl_ensureDeliveryOnMainThread(handles.switchMap([weakRepo](
                                                                                             const BranchPair &pair) {
        const auto &[source, destination] = pair;
        const auto repository = weakRepo.lock();
        if (!source || !destination || !repository)
            return rx::Signal<qint64>::just(VLPullRequestMergeStateDetermining);
        // Copies, because pair is a reference valid only during this call while the operation runs
        // later.
        const VLGitBranch from = *source;
        const VLGitBranch into = *destination;
        const auto analysis =
            repository
                ->createConcurrentOperation([from, into](const VLGitConnectionPtr &connection) {
                    // The order matters: the source is merged into the destination, the direction
                    // the pull request would take.
                    return connection->indexByMergingBranch(from, into).take(1).map([](const VLGitIndexHandle &index) {
                        // git_index_has_conflicts() answers non-zero when the merged index holds
                        // conflict entries. The cast gives both outcomes the property's type.
                        return qint64(git_index_has_conflicts(index.get()) ? VLPullRequestMergeStateConflicted
                                                                           : VLPullRequestMergeStateMergeable);
                    });
                })
                .catchError([from, into](const Error &error) {
                    VL_LOG(QStringLiteral("Error creating an index by merging %1 into %2: %3")
                               .arg(from.name(), into.name(), qrv_description(error)));
                    // Handled within the switchMap, so one failed merge doesn't stop the analysis
                    // of later pairs.
                    return rx::Signal<qint64>::just(VLPullRequestMergeStateConflicted);
                });
        // Sent before the result, so that the verdict on the previous pair is not shown for the
        // new one while the merge is computed.
        return analysis.startWith(VLPullRequestMergeStateDetermining);
    }))));

    // ---- Unique commits: none, one or more matters
    using Walk = std::optional<VLComparisonGraphCommits>;
    // Three outcomes are kept apart: no value means unknown or still walking, an empty list means
    // the walk ended without commits, and one or two commits are what the source adds.
    const rx::Signal<Walk> walks = vl_ensureDeliveryOnMainThread(handles.switchMap([weakRepo](const BranchPair &pair) {
        const auto &[source, destination] = pair;
        const auto repository = weakRepo.lock();
        // The source's commit is dereferenced where the walk starts, so a source without one must
        // stop here. The destination's is handed on as an optional and needs no check.
        if (!source || !destination || !repository || !source->targetOID())
            return rx::Signal<Walk>::just(std::nullopt);
        const VLGitBranch from = *source;
        const VLGitBranch into = *destination;
        const auto walk = repository
                              ->createConcurrentOperation([from, into](const VLGitConnectionPtr &connection) {
                                  // Two commits settle everything asked of the walk: 0 disables
                                  // creation, 1 supplies the title, and 2 already means the title
                                  // comes from the branch name, so a long history isn't read to
                                  // its end.
                                  return connection->uniqueCommitsFromOID(*from.targetOID(), into.targetOID(), false)
                                      .take(2)
                                      .map([](const VLGitCommitHandle &commit) {
                                          return VLComparisonGraphCommit::withCommit(commit);
                                      })
                                      .collect();
                              })
                              .map([](const std::vector<VLComparisonGraphCommitPtr> &commits) {
                                  return Walk(VLComparisonGraphCommits(commits.begin(), commits.end()));
                              })
                              .catchError([from, into](const Error &error) {
                                  VL_LOG(QStringLiteral("Couldn't determine the unique commits between %1 and %2: %3")
                                             .arg(from.name(), into.name(), qrv_description(error)));
                                  // A failed walk counts as one that ended without commits, not as
                                  // pending: creation stays disabled and the proposed title falls
                                  // back to the branch name.
                                  return rx::Signal<Walk>::just(VLComparisonGraphCommits());
                              });
        // Pending: no unique commits until the walk says otherwise, and no proposal from a walk that
        // has not ended.
        return walk.startWith(Walk(std::nullopt));
    }));
    lifetime.add(walks.subscribeNext([weakSelf](const Walk &walk) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // A pending walk sets this to false, so creation can't start on the previous pair's
        // answer.
        self->uniqueProperty.set(walk && !walk->empty());
        // A pending walk leaves the last list in place. The proposals then change once, from the
        // old commits to the new, without passing through an empty list in between.
        if (walk)
            self->lastUniqueCommits.set(*walk);
    }));
    // The source name takes part because the title falls back to it. Both inputs already change on
    // the main thread, so the result needs no hop of its own.
    lifetime.add(defaultTitleProperty.bind(rx::combineLatest(lastUniqueCommits.values(), sourceNameProperty.values())
                                               .map([](const std::tuple<VLComparisonGraphCommits, QString> &state) {
                                                   return defaultTitleFor(std::get<0>(state), std::get<1>(state));
                                               })
                                               .distinctUntilChanged()));
    // Uses the first listed commit even when there are two, unlike the title: two commits give a
    // title from the branch name and a body from that commit's details.
    lifetime.add(defaultBodyProperty.bind(lastUniqueCommits.values()
                                              .map([](const VLComparisonGraphCommits &commits) {
                                                  return commits.empty() ? QString()
                                                                         : commits.front()->messageDetails();
                                              })
                                              .distinctUntilChanged()));
    // A new proposal takes the place of the one before it while the text is empty or still that
    // proposal; text the person typed is theirs and stays.
    const auto propose = [weakSelf](rx::Property<QString> VLCreatePullRequestViewModel::*field) {
        // Each call of propose makes its own memory, so the title and the body are tracked apart.
        // It is shared because copies of the handler must see the same last proposal.
        auto proposed = std::make_shared<QString>();
        return [weakSelf, field, proposed](const QString &proposal) {
            const auto self = weakSelf.lock();
            // An empty proposal neither clears the field nor replaces the remembered one, so the
            // next real proposal can still take over the text it left.
            if (!self || proposal.isEmpty())
                return;
            // With "Fix login" proposed and untouched, a proposal "Add tests" replaces it. Once
            // edited to "Fix login now" the text stays, though "Add tests" is still remembered as
            // the latest proposal.
            const QString text = ((*self).*field).get();
            if (text.isEmpty() || text == *proposed)
                ((*self).*field).set(proposal);
            *proposed = proposal;
        };
    };
    lifetime.add(defaultTitleProperty.values().subscribeNext(propose(&VLCreatePullRequestViewModel::titleProperty)));
    lifetime.add(defaultBodyProperty.values().subscribeNext(propose(&VLCreatePullRequestViewModel::bodyProperty)));

    // ---- Unpushed commits
    // Each answer comes to the main thread before the switch to the next destination, so that an
    // answer for a destination no longer picked (the local default branch proposed first) is dropped
    // with its subscription instead of arriving after the answer for the one picked now.
    lifetime.add(destinationHasLocalCommits.bind(
        destinationHandle.values().switchMap([weakRepo](const OptionalBranch &destination) {
            const auto repository = weakRepo.lock();
            // Only a local destination can hold commits of its own; a remote one is what the remote has.
            if (!destination || !repository || destination->branchType() == VLGitBranch::Type::Remote)
                return rx::Signal<bool>::just(false);
            const VLGitBranch branch = *destination;
            return vl_ensureDeliveryOnMainThread(
                repository
                    ->createConcurrentOperation([branch](const VLGitConnectionPtr &connection) {
                        // One commit is enough for the answer. collect() turns a walk without
                        // commits into an empty list, so the signal says false and doesn't end in
                        // silence.
                        return connection->localCommitsOnBranch(branch).take(1).collect().map(
                            [](const std::vector<VLGitCommitHandle> &commits) { return !commits.empty(); });
                    })
                    .catchError([](const Error &) { return rx::Signal<bool>::just(false); }));
        })));
    // The tutorial's practice pull request stays on the computer: creating it syncs nothing, so the
    // panel never says it will.
    lifetime.add(localCommitsProperty.bind(
        repositoryModel->repository()->isTutorial()
            ? rx::Signal<bool>::just(false)
            : vl_ensureDeliveryOnMainThread(
                rx::combineLatest(repositoryModel->localCommitsSignal().map(
                                      [](const VLSharedComparisonGraphCommits &commits) { return !commits->empty(); }),
                                  destinationHasLocalCommits.values())
                    .map([](const std::tuple<bool, bool> &flags) {
                        // Either branch is enough: a fully pushed source still reports true when
                        // the local destination has unpushed commits, since creation pushes that
                        // one as well.
                        return std::get<0>(flags) || std::get<1>(flags);
                    }))));

    // ---- Status and enabling
    lifetime.add(statusProperty.bind(rx::combineLatest(mergeStateProperty.values(), uniqueProperty.values(),
                                                       sourceNameProperty.values(), destinationProperty.values())
                                         .map([](const std::tuple<qint64, bool, QString, VLBranchPtr> &state) {
                                             return statusTextFor(std::get<0>(state), std::get<1>(state),
                                                                  std::get<2>(state), std::get<3>(state));
                                         })));
    // The merge state is left out on purpose of the condition: a conflicted or still undetermined
    // pull request can be created. The destination check is what createPullRequest() relies on
    // when it asserts one.
    const rx::Signal<bool> canCreate = rx::combineLatest(titleProperty.values(), sourceNameProperty.values(),
                                                         destinationProperty.values(), uniqueProperty.values())
                                           .map([](const std::tuple<QString, QString, VLBranchPtr, bool> &state) {
                                               const auto &[title, source, destination, unique] = state;
                                               return !title.isEmpty() && !source.isNull() && destination && unique
                                                   && !isSameBranch(source, destination);
                                           });
    // createPullRequestCommand() dereferences this optional, so it must be filled before create()
    // hands the model out.
    createCommand.emplace(canCreate, [weakSelf](const rx::Unit &) {
        const auto self = weakSelf.lock();
        return self ? self->createPullRequest() : rx::Signal<APIPullRequestPtr>::empty();
    });
    // The handler captures the subject and not the model, so forwarding an error needs no live
    // model pointer.
    const rx::Subject<Error> errorSink = errorsSubject;
    lifetime.add(createCommand->errors().subscribeNext(
        [errorSink](const Error &error) { errorSink.sendNext(translatedCreationError(error)); }));

    // ---- Completion in the description
    const APIRepositoryPtr hosted = repository->vantrelRepository();
    if (given.userCache)
        completions.append(std::make_shared<VLAutocompleteTextViewUsernameDataSource>(given.userCache, hosted));
    // The dependency only decides whether issues are completed. The entries come from the
    // repository model's own cache values.
    if (given.issuesCache) {
        completions.append(VLIssueAutocompleteDataSource::create(repositoryModel->issuesCache().values(), hosted));
    }
    completions.append(std::make_shared<VLEmojiAutocompleteDataSource>());
}

// Checks what can fail at once, then returns a chain in which each step starts when the one before
// it completes: wait, sync, look up, publish, request. An error in a step ends the chain, so no
// request follows a failed sync.
rx::Signal<APIPullRequestPtr> VLCreatePullRequestViewModel::createPullRequest()
{
    const auto repositoryModel = given.repositoryViewModel;
    const VLRepositoryPtr repository = repositoryModel->repository();
    // The practice pull request is an empty object added to the repository's open list. The
    // account check, the sync and the service are all skipped.
    if (repository->isTutorial()) {
        const auto empty = std::make_shared<APIPullRequest>();
        repository->setOpenPullRequests(repository->openPullRequests() << empty);
        return rx::Signal<APIPullRequestPtr>::just(empty);
    }

    const APIRepositoryPtr hosted = repository->vantrelRepository();
    const VLClientPtr client = hosted ? given.usersController->clientsByServer().value(hosted->server()) : nullptr;
    // Tested before the chain is built, so a missing account is reported before anything is
    // pushed.
    if (!hosted || !client)
        return rx::Signal<APIPullRequestPtr>::error(missingAccountError());
    // The inputs are read once here. Text edited or a branch picked while the sync runs doesn't
    // change the request under way.
    const QString source = sourceNameProperty.get();
    const VLBranchPtr destination = destinationProperty.get();
    const QString title = titleProperty.get();
    const QString body = bodyProperty.get();
    VL_ASSERT(destination != nullptr);
    const std::weak_ptr<VLCreatePullRequestViewModel> weakSelf = weak_from_this();
    const auto setStatus = [weakSelf](const QString &text) {
        if (const auto self = weakSelf.lock())
            self->creatingStatusProperty.set(text);
    };

    // A sync, push or pull that runs already holds the branch (and the sync command): the request
    // waits for it to end, then syncs what is still unpushed.
    // The command's enabled values reach their subscribers on the main thread, after its own state
    // changed: just after a push began they can still say "enabled". A sync that runs now is waited
    // for past the values from before it (up to its "disabled"), so the request never runs into it.
    const rx::Command<rx::Unit, double> syncCommand = repositoryModel->syncCommand();
    const bool busy = !syncCommand.isEnabled();
    if (busy)
        setStatus(vl::localized("Syncing…"));
    // For a busy command whose values run true, false, true, skipWhile drops the stale first true,
    // filter drops the false, and the last true lets the request go on. An idle command passes at
    // once.
    const rx::Signal<rx::Unit> idle = busy ? syncCommand.enabled()
                                                 .skipWhile([](const bool &enabled) { return enabled; })
                                                 .filter([](const bool &enabled) { return enabled; })
                                                 .take(1)
                                                 .mapReplace(rx::Unit{})
                                           : rx::Signal<rx::Unit>::just(rx::Unit{});
    const rx::Signal<rx::Unit> sync = idle.flattenMap([repositoryModel, setStatus](const rx::Unit &) {
        // Read only after the wait, so commits the earlier sync has already pushed don't cause a
        // second one.
        return repositoryModel->localCommitsSignal().take(1).flattenMap(
            [repositoryModel, setStatus](const VLSharedComparisonGraphCommits &local) {
                // An empty signal completes at once, and completion is what then() below waits
                // for, so the creation moves on without a sync.
                if (local->empty())
                    return rx::Signal<rx::Unit>::empty();
                setStatus(vl::localized("Syncing…"));
                // The sync's progress numbers are dropped; mapReplace only gives the signal the
                // type the chain expects.
                return repositoryModel->syncCommand().execute().ignoreValues().mapReplace(rx::Unit{});
            });
    });

    const auto usage = given.usageTracker;
    const rx::SchedulerPtr scheduler = given.scheduler;
    const bool destinationUnpushed = destinationHasLocalCommits.get();
    // The two callers differ in repository and head: the fork's parent with "owner:branch", or the
    // hosted repository with the plain branch name.
    const auto requestFor = [client, title, body](const APIRepositoryPtr &base, const QString &baseBranch,
                                                  const QString &head) {
        return client->createPullRequest(*base, title, body, baseBranch, head).take(1);
    };

    const auto created =
        sync.then([weakSelf, destination] {
                // Looked up again and not taken from destinationHandle, since the sync just done
                // may have moved the branch.
                const auto self = weakSelf.lock();
                if (!self)
                    return rx::Signal<OptionalBranch>::empty();
                return self->lookUpBranch(destination->shortName(), destination->remoteName());
            })
            .flattenMap([setStatus, repositoryModel, hosted, usage, client, source, requestFor, repository,
                         destinationUnpushed, scheduler](const OptionalBranch &found) {
                setStatus(vl::localized("Creating…"));
                // lookUpBranch() gives no value only for a null name, and the name here comes from
                // a picked or proposed destination.
                VL_ASSERT(found.has_value());
                const VLGitBranch base = *found;
                const QString upstream = repositoryModel->upstreamRemoteName().get();
                // The upstream name must not be empty: it could otherwise equal the empty remote
                // name of a local base and send a request within the fork to the parent.
                if (hosted->isFork() && !upstream.isEmpty() && base.remoteName() == upstream) {
                    usage->modifyCounts(
                        [](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::UpstreamPullRequest); });
                    // The request is made on the parent, where the source must be named with its
                    // owner: "octo" and "fix-login" give "octo:fix-login".
                    const QString head = QStringLiteral("%1:%2").arg(hosted->ownerLogin(), source);
                    return client->fetchRepository(hosted->name(), hosted->ownerLogin())
                        .take(1)
                        .flattenMap([requestFor, base, head](const APIRepositoryPtr &fetched) {
                            // Built with the service-failure code on purpose:
                            // translatedCreationError() then moves the message into the recovery
                            // suggestion, as it does for a refusal by the service.
                            if (!fetched->parent()) {
                                return rx::Signal<APIPullRequestPtr>::error(qrv_errorWithDomain(
                                    APIClientErrorDomain, APIClientErrorServiceRequestFailed,
                                    {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Create Pull Request")},
                                     {APIClientErrorMessagesKey,
                                      QStringList(vl::localized("The fork's parent repository is not known."))}}));
                            }
                            return requestFor(fetched->parent(), base.shortName(), head);
                        });
                }
                // Completes at once when the destination has nothing to push, so the request below
                // follows directly.
                rx::Signal<rx::Unit> pushed = rx::Signal<rx::Unit>::empty();
                if (destinationUnpushed) {
                    pushed = repository
                                 ->createConcurrentOperation([base](const VLGitConnectionPtr &connection) {
                                     // The tracking branch tells a first publish from a later
                                     // push. The value added after the push passes the filter only
                                     // when there was none, and that value starts the settling
                                     // wait. For a branch already tracked the signal just
                                     // completes and the request goes out at once.
                                     return connection->trackingBranchForBranch(base).take(1).flattenMap(
                                         [connection, base](const OptionalBranch &tracking) {
                                             return connection->pushToRemoteFromBranch(base, tracking)
                                                 .ignoreValues()
                                                 .mapReplace(rx::Unit{})
                                                 .concat(rx::Signal<rx::Unit>::just(rx::Unit{}))
                                                 .filter([tracking](const rx::Unit &) { return !tracking; });
                                         });
                                 })
                                 .take(1)
                                 // Published just now: the service sees the new branch a little later.
                                 // One timer ends the wait (a delayed value and its delayed completion
                                 // were two, and a clock that moved between them left the completion
                                 // a whole interval later).
                                 .flattenMap([scheduler](const rx::Unit &) {
                                     // Sends no value, only a completion after
                                     // firstPushSettlingInterval (5.0 seconds), which is all
                                     // then() needs. Returning the timer's handle ties it to the
                                     // subscription.
                                     return rx::Signal<rx::Unit>::create(
                                         [scheduler](const rx::SubscriberPtr<rx::Unit> &down) {
                                             return scheduler->after(firstPushSettlingInterval,
                                                                     [down] { down->sendCompleted(); });
                                         });
                                 });
                }
                return pushed.then(
                    [requestFor, hosted, base, source] { return requestFor(hosted, base.shortName(), source); });
            });

    // The new pull request is added to the open list on the main thread before the command's
    // subscribers receive it, so they find the list already up to date.
    return vl_ensureDeliveryOnMainThread(created).doNext([weakSelf](const APIPullRequestPtr &pullRequest) {
        const auto self = weakSelf.lock();
        if (!self || !pullRequest)
            return;
        const VLRepositoryPtr shown = self->given.repositoryViewModel->repository();
        shown->setOpenPullRequests(shown->openPullRequests() << pullRequest);
    });
}
