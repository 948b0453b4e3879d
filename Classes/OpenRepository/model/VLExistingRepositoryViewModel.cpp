/*
 * Turns the git and hosting state of one repository into observable properties and replayed
 * signals. Ticks from the repository, from the application becoming active and from other values
 * start background reads, and the results are set on properties on the main thread. The
 * current-branch signal feeds the tracking branch, the branch name, the branch list and the
 * pull-request lookup, and the name feeds the compare branch. The order in setUp matters, because
 * later steps copy signals and use commands that earlier steps assign. Subscriptions live in one
 * compound disposable that the destructor disposes.
 */
#include "VLExistingRepositoryViewModel.h"

#include "Accounts/VLIssuesCache.h"
#include "GitEngine/VLUpstreamRemoteName.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLCopyBranchFromForkViewModel.h"
#include "Changes/VLChangesViewModel.h"
#include "Extensions/VLSignalExtensions.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "Tracking/VLBackgroundFetchManager.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QRegularExpression>
#include <QCoreApplication>

#include <algorithm>

const QString VLExistingRepositoryViewModelErrorDomain = QStringLiteral("VLExistingRepositoryViewModelErrorDomain");

namespace {

using rx::Unit;

// One unit now: the "once at start" of a trigger.
rx::Signal<Unit> once()
{
    return rx::Signal<Unit>::just(Unit{});
}

// Drops the repository payload so that signals of different kinds can be merged into one plain
// trigger.
rx::Signal<Unit> units(const rx::Signal<VLRepositoryPtr> &signal)
{
    return signal.mapReplace(Unit{});
}

// The repository's fork parent and its open pull requests are set by the state store, which
// refreshes them from the server and replaces the repository's hosted counterpart as it does; they
// are read again at each of those changes, as the application becomes active and as the
// repository's remotes change.
rx::Signal<Unit> hostingChanges(const VLRepositoryPtr &repository, const rx::Signal<Unit> &becameActive)
{
    // The first hosted counterpart is skipped because once() already causes the initial read;
    // without the skip the start would be read twice.
    return once()
        .merge(repository->vantrelRepositoryValues().skip(1).mapReplace(Unit{}))
        .merge(becameActive)
        .merge(units(repository->remoteUpdated()))
        .merge(units(repository->HEADUpdated()))
        .merge(units(repository->branchesUpdated()));
}

// Reads the parent afresh at each trigger but passes it on only when it differs. Two nulls count
// as equal through a == b, null against an object counts as a change, and two distinct objects
// with equal content do not, so a refresh that brings the same parent restarts nothing downstream.
rx::Signal<APIRepositoryPtr> parentRepositoryValues(const VLRepositoryPtr &repository,
                                                    const rx::Signal<Unit> &becameActive)
{
    return hostingChanges(repository, becameActive)
        .map([repository](const Unit &) { return repository->parentVantrelRepository(); })
        .distinctUntilChanged(
            [](const APIRepositoryPtr &a, const APIRepositoryPtr &b) { return a == b || (a && b && a->isEqual(*b)); });
}

// Unlike the parent signal this one does not filter repeats, so subscribers get the list again at
// each trigger even when it holds the same pull requests.
rx::Signal<QList<APIPullRequestPtr>> openPullRequestValues(const VLRepositoryPtr &repository,
                                                           const rx::Signal<Unit> &becameActive)
{
    // Also each time the set is assigned: a pull request just created here joins it at once.
    return hostingChanges(repository, becameActive)
        .merge(repository->openPullRequestsValues().skip(1).mapReplace(Unit{}))
        .map([repository](const Unit &) { return repository->openPullRequests(); });
}

// Names as the desktop sorts them: runs of digits compare by value, letters without regard to case.
bool branchNameLess(const QString &a, const QString &b)
{
    // Walks both names in step, one index for each, because digit runs of equal value can differ
    // in length. Example: "fix-9" and "fix-10" match up to the dash, then the runs "9" and "10"
    // are compared as numbers and "fix-9" comes first.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Strips leading zeros but keeps the last character, so "007" becomes "7" and "000"
            // becomes "0". Comparing the lengths first and the text second gives numeric order
            // without converting to an integer, so a very long run of digits cannot overflow.
            const QString numberA = a.mid(i, endA - i).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            const QString numberB = b.mid(j, endB - j).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            // The numbers are equal, so both indexes jump past their own run; "v01" and "v1" carry
            // on level after it.
            i = endA;
            j = endB;
            continue;
        }
        // Only a case-insensitive difference decides here; letters that differ in case alone count
        // as equal and the walk goes on.
        if (const int order = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive); order != 0)
            return order < 0;
        ++i;
        ++j;
    }
    // At least one name is used up, and the one with less left sorts first, so "main" precedes
    // "main-2". When both are used up the result is false either way round, which makes "Main" and
    // "main" equivalent, as a strict ordering for the sort requires.
    return (a.size() - i) < (b.size() - j);
}

}  // namespace

// Leaves requireLogin unset. With the never-sending becameActive, a model made from this
// environment re-reads only on repository signals and changes of its own values, so a caller that
// wants refreshes on activation must replace that field.
VLExistingRepositoryViewModel::Environment VLExistingRepositoryViewModel::standardEnvironment()
{
    Environment environment;
    environment.becameActive = rx::Signal<Unit>::never();
    environment.usersController = VLUsersController::sharedUsersController();
    environment.repositoryTracker = VLRepositoryTracker::sharedTracker();
    // A factory rather than a ready object, because the repository is known only when a model is
    // set up.
    environment.makeFetchManager = [](const VLRepositoryPtr &repository) {
        return VLBackgroundFetchManager::create(repository);
    };
    environment.makeIssuesCache = [](const VLClientPtr &client, const QString &name) {
        return std::make_shared<VLIssuesCache>(client, name);
    };
    environment.revealFile = vl_revealFileInFileManager;
    return environment;
}

VLExistingRepositoryViewModelPtr VLExistingRepositoryViewModel::create(
    const VLRepositoryPtr &repository, const std::shared_ptr<VLUsageTracker> &usageTracker,
    const std::shared_ptr<VLPersistentStateManager> &stateManager, Environment environment)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(usageTracker != nullptr);
    VL_ASSERT(stateManager != nullptr);
    auto viewModel = std::make_shared<VLExistingRepositoryViewModel>(Private{}, repository, usageTracker, stateManager,
                                                                     std::move(environment));
    // Set-up cannot run in the constructor: weak_from_this() yields an empty pointer until
    // make_shared has handed the object to a shared pointer, and the pipelines would then find no
    // model to lock.
    viewModel->setUp();
    return viewModel;
}

VLExistingRepositoryViewModel::VLExistingRepositoryViewModel(
    Private, const VLRepositoryPtr &repository, const std::shared_ptr<VLUsageTracker> &usageTracker,
    const std::shared_ptr<VLPersistentStateManager> &stateManager, Environment environment)
    : shownRepository(repository), tracker(usageTracker), store(stateManager), world(std::move(environment))
{
    // becameActive() calls takeUntil on this signal unconditionally, so a caller that left it null
    // gets one that never sends.
    if (world.becameActive.isNull())
        world.becameActive = rx::Signal<Unit>::never();
    syncStatusProperty.set(QCoreApplication::translate("Localizable", "Syncing"));
}

VLExistingRepositoryViewModel::~VLExistingRepositoryViewModel()
{
    // The model's own subscriptions are cut first, so completing the two subjects afterwards
    // reaches only outside subscribers, whose streams end here.
    lifetime.dispose();
    earlierCommitOperations.sendCompleted();
    loginRequiredMessagesSubject.sendCompleted();
}

// Runs once, from create(). Moving a step needs a check of the signals and commands it reads: a
// signal member that is copied before it is assigned stays null in the copy.
void VLExistingRepositoryViewModel::setUp()
{
    // 1. Fixed parts.
    backgroundFetchManager = world.makeFetchManager ? world.makeFetchManager(shownRepository) : nullptr;
    HEADChanged = units(shownRepository->HEADUpdated()).deliverOn(rx::Scheduler::mainThread());
    // Must be assigned before makeChangesViewModel, which derives the changes pane's user signal
    // from it.
    primaryUser = store->primaryUserSignal();

    // 2. The folder's location follows renames for as long as the repository is shown.
    if (const VLFileLocationPtr location = shownRepository->fileLocation())
        keep(location->watchForRenames().subscribe());

    // 3. Commands.
    setUpCommands();

    // 4. Bindings.
    bindRemoteAndBranches();
    // Needs the commands, since it dereferences selectCompareBranch, and the branch name signal
    // assigned by bindRemoteAndBranches. The upstream name is bound only later, in
    // bindHostingState; that works because its property already exists and sends again once it is
    // set.
    bindCompareBranch();
    bindComparisonGraph();
    bindBranchFlags();
    bindSyncState();
    bindBranchList();
    bindHostingState();

    // 5 to 7.
    keep(startAutomaticBackgroundFetching());
    startStepsAfterSync();
    startFetchAfterRemoteChange();
    keepIssuesCacheUpToDate();

    // 8.
    makeChangesViewModel();
}

// Builds the chain remote, current branch, tracking branch, branch name. The lambdas capture the
// repository or a weak pointer instead of this, so a read that finishes late cannot touch a
// destroyed model or keep it alive.
void VLExistingRepositoryViewModel::bindRemoteAndBranches()
{
    const VLRepositoryPtr repository = shownRepository;
    const rx::SchedulerPtr main = rx::Scheduler::mainThread();

    // The error is caught inside the read for one trigger. Caught further out, the first failed
    // read would end the whole pipeline and later triggers would go unheard.
    const auto readRemote = [repository](const Unit &) {
        return repository
            ->createConcurrentOperation(
                [](const VLGitConnectionPtr &connection) { return connection->findDefaultRemote(); })
            .catchTo(rx::Signal<std::optional<VLGitRemote>>::just(std::nullopt));
    };
    keep(remoteProperty.bind(once()
                                 .merge(becameActive())
                                 .merge(units(repository->remoteUpdated()))
                                 .flattenMap(readRemote)
                                 .distinctUntilChanged()
                                 .deliverOn(main)));

    // A failed read gives the same none as a detached or unborn HEAD, so none alone does not tell
    // which of them happened.
    const auto readCurrentBranch = [repository](const Unit &) {
        return repository
            ->createConcurrentOperation(
                [](const VLGitConnectionPtr &connection) { return connection->currentBranch(); })
            .catchTo(rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt));
    };
    // Replayed because several pipelines subscribe at different times; each gets the latest branch
    // without another git read. The hop to the main thread is left to the subscribers, so derived
    // background reads need not pass through it.
    currentBranchValues = untilGone(once()
                                        .merge(units(repository->HEADUpdated()))
                                        .merge(becameActive())
                                        .merge(units(repository->branchesUpdated()))
                                        // Newest only: an older read finishing last must not win.
                                        .switchMap(readCurrentBranch)
                                        .distinctUntilChanged())
                              .replayLast()
                              .setName(QStringLiteral("currentBranchSignal"));
    keep(currentBranchProperty.bind(currentBranchValues.deliverOn(main)));

    const auto readTrackingBranch = [repository](const std::tuple<std::optional<VLGitBranch>, Unit> &input) {
        const std::optional<VLGitBranch> branch = std::get<0>(input);
        return repository
            ->createConcurrentOperation(
                [branch](const VLGitConnectionPtr &connection) { return connection->trackingBranchForBranch(branch); })
            .catchTo(rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt));
    };
    // Restarts for a new current branch and also when branches change, since the upstream setting
    // can change while the branch stays the same. Repeats are not filtered: an unchanged tracking
    // branch is sent again after each re-read.
    trackingBranchValues =
        untilGone(rx::combineLatest(currentBranchValues, once().merge(units(repository->branchesUpdated())))
                      .switchMap(readTrackingBranch))
            .replayLast()
            .setName(QStringLiteral("trackingBranchSignal"));
    keep(trackingBranchProperty.bind(trackingBranchValues.deliverOn(main)));

    // The name: a branch's own at once; without one (detached or unborn HEAD) what HEAD names,
    // read again as HEAD moves.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    // With a branch the name is known without a read. Without one, the inner signal keeps
    // re-reading until switchMap replaces it with the signal for the next branch.
    const auto nameOfBranch = [repository, weakSelf](const std::optional<VLGitBranch> &branch) {
        if (branch)
            return rx::Signal<QString>::just(branch->shortName());
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<QString>::empty();
        // currentBranchValues drops a repeated none, so HEAD moving from one unborn branch to
        // another sends nothing there. These triggers of its own are what let the name follow such
        // a move.
        return once()
            .merge(units(repository->HEADUpdated()))
            .merge(self->becameActive())
            .switchMap([repository](const Unit &) {
                return repository
                    ->createConcurrentOperation(
                        [](const VLGitConnectionPtr &connection) { return connection->currentBranchName(); })
                    .catchTo(rx::Signal<QString>::just(QStringLiteral("HEAD")));
            });
    };
    // The main-thread hop comes before the replay here, so the property below binds directly.
    currentBranchNameValues =
        untilGone(vl_ensureDeliveryOnMainThread(currentBranchValues.switchMap(nameOfBranch).distinctUntilChanged()))
            .replayLast()
            .setName(QStringLiteral("currentBranchNameSignal"));
    keep(currentBranchNameProperty.bind(currentBranchNameValues));
}

// Picks the branch to compare with from the current branch name and the upstream remote name, and
// lets a manual choice override it until either name changes.
void VLExistingRepositoryViewModel::bindCompareBranch()
{
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    // The first rule that applies wins: the base of an open pull request, the fork parent's
    // default branch, the repository's own default branch, none. Example: "fix" with a pull
    // request into "develop" of the parent, and an upstream remote named "up", gives "develop" on
    // "up".
    const auto candidate = [weakSelf](const std::tuple<QString, QString> &names) -> VLBranchPtr {
        const auto self = weakSelf.lock();
        if (!self)
            return nullptr;
        const auto &[branchName, upstreamName] = names;
        const VLRepositoryPtr &repository = self->shownRepository;
        if (const APIPullRequestPtr pullRequest = self->pullRequestForBranchName(branchName)) {
            const APIRepositoryPtr counterpart = repository->vantrelRepository();
            const APIRepositoryPtr base = pullRequest->baseRepository();
            // Without a hosted counterpart or a base repository this is false, and the branch
            // takes the upstream name, which may itself be empty. A base in the repository itself
            // gets an empty remote name.
            const bool baseIsOwn = counterpart && base && base->isEqual(*counterpart);
            return VLBranch::create(pullRequest->baseBranch(), baseIsOwn ? QString() : upstreamName);
        }
        const APIRepositoryPtr parent = repository->parentVantrelRepository();
        if (parent && !parent->defaultBranch().isEmpty()) {
            // The upstream name starts out empty, so a fork can first fall through to its own
            // default branch; the candidate is worked out again when the name arrives.
            if (!upstreamName.isEmpty())
                return VLBranch::create(parent->defaultBranch(), upstreamName);
            VL_LOG(QStringLiteral("Remote for upstream repository doesn't exist: %1").arg(parent->description()));
        }
        const QString defaultBranchName = repository->defaultBranchName();
        if (!defaultBranchName.isEmpty())
            return VLBranch::create(defaultBranchName);
        return nullptr;
    };
    // Each new candidate, then every manual choice until the next candidate. The first candidate
    // waits for the first name read: one made for the property's placeholder would be followed by
    // another as soon as the read arrives, and that one would drop a choice made in between.
    const rx::Signal<VLBranchPtr> choices = commands.selectCompareBranch->executionSignals().flatten();
    // The pair of names is filtered before the candidate is made, so an unchanged pair leaves a
    // manual choice in place. Example: for ("fix", "") the user picks "dev"; when the pair becomes
    // ("fix", "up"), switchMap starts over with the new candidate and "dev" is dropped.
    compareBranchValues =
        untilGone(rx::combineLatest(currentBranchNameValues, upstreamRemoteNameProperty.values())
                      .distinctUntilChanged()
                      .map(candidate)
                      .switchMap([choices](const VLBranchPtr &branch) { return choices.startWith(branch); }))
            .replayLast()
            .setName(QStringLiteral("compareBranchSignal"));
    keep(compareBranchProperty.bind(vl_ensureDeliveryOnMainThread(compareBranchValues)));
}

void VLExistingRepositoryViewModel::bindBranchFlags()
{
    const VLRepositoryPtr repository = shownRepository;
    const rx::SchedulerPtr main = rx::Scheduler::mainThread();

    // Compares plain names. Until the first read, the placeholder name "master" takes part in the
    // comparison.
    keep(onDefaultBranchProperty.bind(vl_ensureDeliveryOnMainThread(
        rx::combineLatest(currentBranchNameProperty.values(), repository->defaultBranchNameValues())
            .map([](const std::tuple<QString, QString> &names) { return std::get<0>(names) == std::get<1>(names); }))));

    // A failed read sends nothing, so the last known date stays instead of being replaced by none.
    const auto readDate = [repository](const Unit &) {
        return repository
            ->createConcurrentOperation(
                [](const VLGitConnectionPtr &connection) { return connection->lastSyncedDate(); })
            .catchTo(rx::Signal<std::optional<QDateTime>>::empty());
    };
    // The repository's signals are moved to the main thread before the merge, because the
    // property's changes arrive there. Repeats of the tracking branch are filtered, as that signal
    // sends again whenever branches change, and each repeat would cost a read.
    lastSyncedDates = untilGone(once()
                                    .merge(units(repository->fetchCompleted()))
                                    .merge(units(repository->pushCompleted()))
                                    .deliverOn(main)
                                    .merge(trackingBranchProperty.changes().distinctUntilChanged().mapReplace(Unit{}))
                                    .flattenMap(readDate)
                                    .deliverOn(main))
                          .replayLast()
                          .setName(QStringLiteral("lastSyncedDate"));

    // True while either check-out runs. The value for two idle commands is skipped, as the
    // property already starts false. If the second check-out starts before the first ends, the
    // states give true, true, true, false, and after filtering only one true and one false are
    // set.
    keep(switchingBranchesProperty.bind(
        rx::combineLatest(commands.checkOutLatestBranch->executing(), commands.checkOutLatestPullRequest->executing())
            .map([](const std::tuple<bool, bool> &states) { return std::get<0>(states) || std::get<1>(states); })
            .distinctUntilChanged()
            .skip(1)));

    // Read separately because a missing current branch can also mean an unborn HEAD. A failed read
    // counts as not detached.
    const auto readDetached = [repository](const Unit &) {
        return repository
            ->createConcurrentOperation(
                [](const VLGitConnectionPtr &connection) { return connection->isHEADDetached(); })
            .catchTo(rx::Signal<bool>::just(false));
    };
    keep(detachedHEADProperty.bind(
        once().merge(units(repository->HEADUpdated())).merge(becameActive()).flattenMap(readDetached).deliverOn(main)));

    emptyValues = untilGone(repository->empty());
    keep(emptyProperty.bind(emptyValues.deliverOn(main)));
}

// Works in two stages: a git read that gathers the branches on offer, and a sort that puts the
// current branch first. Switching branches repeats the sort by itself, without waiting for a new
// read.
void VLExistingRepositoryViewModel::bindBranchList()
{
    const VLRepositoryPtr repository = shownRepository;
    // Local branches, and the remote branches of the default and the upstream remote.
    const auto readBranches = [repository](const std::tuple<Unit, APIRepositoryPtr> &input) {
        const APIRepositoryPtr parent = std::get<1>(input);
        return repository->createConcurrentOperation([parent](const VLGitConnectionPtr &connection) {
            // combineLatest sends only after each input has sent, so a repository without a parent
            // supplies none at once instead of leaving the upstream input silent.
            const rx::Signal<std::optional<VLGitRemote>> upstream = parent
                ? connection->findRemoteWithName(vl_upstreamRemoteName(*parent))
                : rx::Signal<std::optional<VLGitRemote>>::just(std::nullopt);
            return rx::combineLatest(
                       connection->findDefaultRemote(), upstream,
                       connection->branches().collect().catchTo(rx::Signal<std::vector<VLGitBranch>>::just({})))
                .take(1)
                .map([](const std::tuple<std::optional<VLGitRemote>, std::optional<VLGitRemote>,
                                         std::vector<VLGitBranch>> &read) {
                    const auto &[defaultRemote, upstreamRemote, all] = read;
                    std::vector<VLGitBranch> kept;
                    // With "origin" as default and "up" as upstream remote, the local "main" and
                    // the remote branches of "origin" and "up" are kept, while those of a third
                    // remote "bob" are dropped. A missing remote matches nothing.
                    for (const VLGitBranch &branch : all) {
                        const bool offered = branch.branchType() == VLGitBranch::Type::Local
                            || (defaultRemote && branch.remoteName() == defaultRemote->name())
                            || (upstreamRemote && branch.remoteName() == upstreamRemote->name());
                        if (offered)
                            kept.push_back(branch);
                    }
                    return kept;
                });
        });
    };
    // A new trigger or parent abandons the read in progress, and a list equal to the last one is
    // not sent on, so it causes no new sort.
    const rx::Signal<std::vector<VLGitBranch>> sortable =
        untilGone(rx::combineLatest(once().merge(becameActive()).merge(units(repository->branchesUpdated())),
                                    parentRepositoryValues(repository, becameActive()))
                      .switchMap(readBranches)
                      .distinctUntilChanged())
            .replayLast()
            .setName(QStringLiteral("sortableBranches"));

    const auto sorted = [](const std::tuple<std::optional<VLGitBranch>, std::vector<VLGitBranch>> &input) {
        const auto &[current, list] = input;
        std::vector<VLGitBranch> branches = list;
        // The current branch outranks the others; the rest go by name. With "topic" current, the
        // list main, fix-10, topic, fix-9 becomes topic, fix-9, fix-10, main. The stable sort
        // keeps the read order of names that branchNameLess treats as equal, such as a local
        // branch and its remote namesake if their short names match.
        std::stable_sort(branches.begin(), branches.end(), [&current](const VLGitBranch &a, const VLGitBranch &b) {
            const bool aCurrent = current && a == *current;
            const bool bCurrent = current && b == *current;
            if (aCurrent != bCurrent)
                return aCurrent;
            return branchNameLess(a.shortName(), b.shortName());
        });
        return branches;
    };
    keep(branchesProperty.bind(rx::combineLatest(currentBranchValues, sortable)
                                   .map(sorted)
                                   .deliverOn(rx::Scheduler::mainThread())
                                   .setName(QStringLiteral("branches"))));
}

// Binds what depends on the hosting service: the upstream remote's name, whether pull requests can
// be created, the current branch's pull request and the remembered remote address.
void VLExistingRepositoryViewModel::bindHostingState()
{
    const VLRepositoryPtr repository = shownRepository;
    const rx::SchedulerPtr main = rx::Scheduler::mainThread();
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();

    // The upstream remote of a fork: looked up, added when missing.
    const auto upstreamName = [repository, weakSelf](const APIRepositoryPtr &parent) {
        // A repository without a parent still sends a value, so a name left from an earlier parent
        // is cleared.
        if (!parent)
            return rx::Signal<QString>::just(QString());
        const QString name = vl_upstreamRemoteName(*parent);
        return repository
            ->createConcurrentOperation(
                [name](const VLGitConnectionPtr &connection) { return connection->findRemoteWithName(name); })
            .switchMap([weakSelf, parent](const std::optional<VLGitRemote> &remote) {
                if (remote)
                    return rx::Signal<std::optional<VLGitRemote>>::just(remote);
                // If the model has gone in the meantime, no remote is added and the lookup answers
                // none.
                const auto self = weakSelf.lock();
                return self ? self->findAndAddUpstreamRemote(parent)
                            : rx::Signal<std::optional<VLGitRemote>>::just(std::nullopt);
            })
            .map([](const std::optional<VLGitRemote> &remote) { return remote ? remote->name() : QString(); })
            .catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Error finding upstream remote name: %1").arg(qrv_description(error)));
                return rx::Signal<QString>::just(QString());
            });
    };
    // The parent signal filters equal parents, so a remote update caused by adding the upstream
    // remote does not start this lookup again. A different parent replaces a lookup still in
    // progress.
    keep(upstreamRemoteNameProperty.bind(
        parentRepositoryValues(repository, becameActive()).switchMap(upstreamName).deliverOn(main)));

    const std::shared_ptr<VLUsersController> users = world.usersController;
    // Without an accounts registry an empty map takes its place, so that combineLatest can still
    // send and the flag is worked out.
    const rx::Signal<VLClientsByServer> clients =
        users ? users->clientsByServerValues() : rx::Signal<VLClientsByServer>::just(VLClientsByServer());
    keep(canCreatePullRequestsProperty.bind(
        rx::combineLatest(repository->vantrelRepositoryValues(), clients)
            .map([repository](const std::tuple<APIRepositoryPtr, VLClientsByServer> &input) {
                const auto &[counterpart, clientsByServer] = input;
                // A tutorial repository qualifies without any account; others need a hosted
                // counterpart and a signed-in client for that counterpart's server.
                if (repository->isTutorial())
                    return true;
                return counterpart && clientsByServer.contains(counterpart->server());
            })
            .deliverOn(main)));

    // The lookup runs away from the main thread; only its answer comes back to it.
    const rx::SchedulerPtr lookUp = rx::Scheduler::create(
        vl::DispatchPriority::Default, QStringLiteral("com.vantrel.VLExistingRepositoryViewModel.pullRequest"));
    // The deliverOn before the map is what makes the lookup run on the background scheduler. Only
    // the branch is taken from the combined values; the pull requests and the counterpart serve as
    // triggers for looking again.
    keep(pullRequestProperty.bind(
        rx::combineLatest(currentBranchValues.distinctUntilChanged(), openPullRequestValues(repository, becameActive()),
                          repository->vantrelRepositoryValues().distinctUntilChanged())
            .deliverOn(lookUp)
            .map([weakSelf](
                     const std::tuple<std::optional<VLGitBranch>, QList<APIPullRequestPtr>, APIRepositoryPtr> &input) {
                const auto self = weakSelf.lock();
                // Without a branch the lookup gets a null name, and its answer still replaces the
                // earlier pull request.
                const std::optional<VLGitBranch> &branch = std::get<0>(input);
                return self ? self->pullRequestForBranchName(branch ? branch->shortName() : QString())
                            : APIPullRequestPtr();
            })
            .deliverOn(main)));

    // The remembered remote address; like every result read in the background, it is handed to the
    // main thread before it is set.
    keep(once()
             .merge(becameActive())
             .switchMap([repository](const Unit &) {
                 // A failed read sends nothing, so the address already stored is not overwritten.
                 return repository->remoteURLString().catchTo(rx::Signal<QString>::empty());
             })
             .deliverOn(main)
             .subscribeNext(
                 [repository](const QString &URLString) { repository->setDefaultRemoteURLString(URLString); }));
}

// Fetches after each change of the remotes, but not at opening, as there is no initial tick. The
// empty subscriber is needed because subscribing is what sets the pipeline to work; progress
// values are discarded.
void VLExistingRepositoryViewModel::startFetchAfterRemoteChange()
{
    const VLRepositoryPtr repository = shownRepository;
    keep(untilGone(units(repository->remoteUpdated()))
             .flattenMap([repository](const Unit &) {
                 return repository
                     ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                         return connection->fetchFromDefaultRemoteAndUpstream();
                     })
                     .ignoreValues()
                     .catchError([](const Error &error) {
                         // A failed fetch is logged and ends quietly, which keeps the outer signal
                         // listening for the next remote change.
                         VL_LOG(QStringLiteral("Error fetching after remote changed: %1").arg(qrv_description(error)));
                         return rx::Signal<double>::empty();
                     });
             })
             .subscribeNext([](const double &) {}));
}

// Hands the changes pane its signals and callbacks. The signal members are copied as they stand at
// this moment, so the binding steps must have run before.
void VLExistingRepositoryViewModel::makeChangesViewModel()
{
    VLChangesViewModel::Inputs inputs;
    inputs.repository = shownRepository;
    inputs.localCommitsSignal = localCommits;
    inputs.currentBranchSignal = currentBranchValues;
    // The property's values are used instead of currentBranchNameValues, so the pane has a name
    // from the start, if only the placeholder.
    inputs.currentBranchNameSignal = currentBranchNameProperty.values();
    inputs.branchesSignal = branchesProperty.values();
    inputs.usageTracker = tracker;
    // Commit-and-sync runs this repository's sync; the changes pane needs only its end.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    // This model owns the changes model, which receives this callback; a strong pointer here would
    // form a cycle and neither would be freed.
    inputs.syncCommand = [weakSelf] {
        const auto self = weakSelf.lock();
        // ignoreValues drops the progress numbers, so the map never runs on a value; it only turns
        // the signal's type into the one the callback returns. Completion and errors still pass
        // through.
        return self ? self->syncCommand().execute().ignoreValues().map([](double) { return rx::Unit{}; })
                    : rx::Signal<rx::Unit>::empty();
    };
    // The changes model reads the user on the main thread; nothing of it is changed there.
    inputs.userSignal =
        primaryUser
            .map([](const std::shared_ptr<const APIUser> &user) { return std::const_pointer_cast<APIUser>(user); })
            .deliverOn(rx::Scheduler::mainThread());
    inputs.issuesCacheSignal = issuesCacheProperty.values();
    inputs.becameActiveSignal = becameActive();
    // While the checked-out branch tracks a branch of the fork parent, the pane offers to copy it.
    inputs.copyBranchFromForkFactory = [](const VLRepositoryPtr &repository, const VLBranchPtr &sourceBranch,
                                          const rx::Signal<std::vector<VLGitBranch>> &branchesSignal) {
        // Captures nothing from this model and works only from its arguments; the result is handed
        // over as the base view model type.
        return std::static_pointer_cast<rx::ViewModel>(
            VLCopyBranchFromForkViewModel::create(repository, sourceBranch, branchesSignal));
    };
    changes = VLChangesViewModel::create(std::move(inputs));
}
