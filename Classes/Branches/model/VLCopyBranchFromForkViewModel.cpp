/*
 * Turns a typed branch name into a sanitized name, a message about it and a command that renames
 * the local branch and clears its upstream. create() builds the object, then bind() seeds the name
 * and connects the pipelines. Each name is sanitized, paired with its typed form and judged
 * against the newest branch list, and the result decides whether the command may run. The command
 * calls copyBranch(), which reads the newest sanitized name when its operation starts.
 */
#include "VLCopyBranchFromForkViewModel.h"

#include "VLCreateBranchViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLExclusiveGitConnection.h"

const QString VLCopyBranchFromForkViewModel::Errors::Domain = QStringLiteral("VLCopyBranchFromForkViewModel");

// Built in two steps because bind() uses weak_from_this(), which is empty until a shared_ptr owns
// the object. copyCommand() dereferences an optional that bind() fills.
VLCopyBranchFromForkViewModelPtr
VLCopyBranchFromForkViewModel::create(const VLRepositoryPtr &repository, const VLBranchPtr &sourceBranch,
                                      const rx::Signal<std::vector<VLGitBranch>> &branchesSignal)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(sourceBranch != nullptr);
    VL_ASSERT(!branchesSignal.isNull());
    auto model = std::make_shared<VLCopyBranchFromForkViewModel>(Private{}, repository, sourceBranch);
    model->bind(branchesSignal);
    return model;
}

VLCopyBranchFromForkViewModel::VLCopyBranchFromForkViewModel(Private, const VLRepositoryPtr &repository,
                                                             const VLBranchPtr &sourceBranch)
    : shownRepository(repository), source(sourceBranch)
{}

VLCopyBranchFromForkViewModel::~VLCopyBranchFromForkViewModel()
{
    // The pipelines are cut first so that none sends into a subject being completed; completing
    // then ends the streams for subscribers that outlive the model.
    lifetime.dispose();
    destinationNames.sendCompleted();
    sanitizedNames.sendCompleted();
    validationErrors.sendCompleted();
}

void VLCopyBranchFromForkViewModel::bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal)
{
    const VLRepositoryPtr repository = shownRepository;
    const QString shortName = source->shortName();
    // Seeded before the subscriptions: a replay subject of size 1 hands its last value to a later
    // subscriber, so the source's short name runs through the steps below as if typed.
    destinationNames.sendNext(shortName);
    sanitizedNames.sendNext(shortName);

    // Each typed name gives exactly one sanitized name, on the thread the name came on.
    const auto sanitized = destinationNames.signal().map(
        [](const QString &name) { return VLRepository::sanitizedBranchNameForName(name); });
    const auto sanitizedSubject = sanitizedNames;
    lifetime.add(sanitized.subscribeNext([sanitizedSubject](const QString &name) { sanitizedSubject.sendNext(name); }));

    // The n-th sanitized name beside the n-th typed one, with the newest branch list.
    const auto pairs = rx::zip(sanitized, destinationNames.signal());
    using Check = std::tuple<std::tuple<QString, QString>, std::vector<VLGitBranch>>;
    const auto validationSubject = validationErrors;
    // Zipping keeps both forms of one edit together. Combined by latest value instead, a new typed
    // name could meet the previous sanitized one and be reported as changed when it is not.
    // Nothing is sent before the first branch list arrives.
    lifetime.add(rx::combineLatest(pairs, branchesSignal.takeUntil(deallocated()))
                     .map([repository](const Check &check) {
                         const auto &[names, branches] = check;
                         const auto &[sanitizedName, typedName] = names;
                         // An empty name (blanks only) is no name: nothing to announce.
                         if (sanitizedName.isEmpty())
                             return Error();
                         if (sanitizedName != typedName)
                             return Error(Errors::Domain, Errors::Sanitized);
                         QStringList localNames;
                         for (const VLGitBranch &branch : branches)
                             localNames.append(repository->localBranchNameWithBranch(
                                 VLBranch::create(branch.shortName(), branch.remoteName())));
                         const Error duplicate = VLRepository::validateBranchName(sanitizedName, localNames);
                         if (duplicate.isNull())
                             return Error();
                         // Whatever the repository's reason, the outer code is Duplicate, the one
                         // code the command tests; the reason stays reachable as the underlying
                         // error.
                         return Error(Errors::Domain, Errors::Duplicate,
                                      {{ErrorUnderlyingErrorKey, QVariant::fromValue(duplicate)}});
                     })
                     .subscribeNext([validationSubject](const Error &error) { validationSubject.sendNext(error); }));

    const std::weak_ptr<VLCopyBranchFromForkViewModel> weakSelf = weak_from_this();
    command.emplace(rx::combineLatest(sanitizedNames.signal(), validationErrors.signal())
                        .map([](const std::tuple<QString, Error> &state) {
                            const auto &[name, error] = state;
                            // A code of -1 (Sanitized) passes because it differs from -2
                            // (Duplicate), which blocks. An empty name blocks whatever the error.
                            return !name.isEmpty() && (error.isNull() || error.code() != Errors::Duplicate);
                        })
                        .takeUntil(deallocated()),
                    [weakSelf](const rx::Unit &) {
                        const auto self = weakSelf.lock();
                        return self ? self->copyBranch() : rx::Signal<VLGitBranch>::empty();
                    });
}

rx::Signal<VLGitBranch> VLCopyBranchFromForkViewModel::copyBranch()
{
    const VLBranchPtr sourceBranch = source;
    const rx::ReplaySubject<QString> names = sanitizedNames;
    const auto copy = shownRepository->createExclusiveOperation([sourceBranch,
                                                                 names](const VLExclusiveGitConnectionPtr &connection) {
        const QString localName = connection->repository()->localBranchNameWithBranch(sourceBranch);
        // Read at this moment, on the operation's thread: the newest name typed.
        const QString newName = names.latestValue().value_or(QString());
        // The operation may start after further edits, so the command's earlier check need not
        // cover this name. A subject without a value yields an empty name, which is refused here
        // too.
        if (newName.isEmpty() || newName.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(newName))
            return rx::Signal<VLGitBranch>::error(VLGitBranch::invalidNameError(newName));
        return connection->branchWithName(localName, sourceBranch->remoteName())
            .take(1)
            .flattenMap([connection, newName](const VLGitBranch &branch) {
                // Renamed first: the upstream goes along with the name, so a refused rename leaves
                // the branch as it was, still tracking the parent's branch.
                return connection->renameBranch(branch, newName).flattenMap([connection](const VLGitBranch &renamed) {
                    // The renamed branch is sent after the upstream has been cleared. An error at
                    // this point arrives with the rename already made.
                    return connection->setTrackingBranchForBranch(renamed, std::nullopt).then([renamed] {
                        return rx::Signal<VLGitBranch>::just(renamed);
                    });
                });
            });
    });
    return vl_ensureDeliveryOnMainThread(copy);
}
