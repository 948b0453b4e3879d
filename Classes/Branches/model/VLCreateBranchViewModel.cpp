/*
 * Checks names for new branches and drives the form that creates one. bind() derives the
 * from-branch choices and their default from the repository's signals, sanitizes typed text in the
 * background, and combines the results into a message, a ready state and the command's condition.
 * createBranch() gathers its inputs from the properties, checks the name again, then creates and
 * checks out the branch in one exclusive operation. A completed run disables the form for good,
 * while an error leaves it open for another try.
 */
#include "VLCreateBranchViewModel.h"

#include "VLBranchViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLExclusiveGitConnection.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"

#include <QSet>

const QString VLCreateBranchErrorDomain = QStringLiteral("VLCreateBranchErrorDomain");

namespace {

// Both a title to choose and a marker: createBranch() takes it to mean the current HEAD and
// removes it from the list of existing names.
const QString HEADTitle = QStringLiteral("HEAD");

}  // namespace

// Level -1 leaves the create command available, as that tests for level 1. The format "Will be
// created as %1" with the name my-fix gives "Will be created as my-fix".
Error vl_branchNameWillChangeWarning(const QString &format, const QString &sanitizedName)
{
    return qrv_errorWithDomain(
        VLCreateBranchErrorDomain, VLCreateBranchErrorNameWillChange,
        {{ErrorLocalizedDescriptionKey, format.arg(sanitizedName)}, {QRVProblemLevelErrorKey, -1}});
}

// The form of the name is tested before its existence: "-d" gets the invalid-name error and the
// list is not consulted.
Error vl_checkNewBranchName(const QString &name, const QStringList &existingNames)
{
    // The name goes to libgit2 and to git's command line: only a name git takes for a branch, never
    // an option.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(name))
        return VLGitBranch::invalidNameError(name);
    return VLRepository::validateBranchName(name, existingNames);
}

QStringList vl_uniqueShortNames(const std::vector<VLGitBranch> &branches)
{
    QStringList names;
    QSet<QString> seen;
    for (const VLGitBranch &branch : branches) {
        const QString name = branch.shortName();
        // An unlisted branch must not enter the set, or a listed one of the same name further on
        // would be dropped. Listed branches with the short names main, dev, main give main, dev.
        if (name.isEmpty() || seen.contains(name) || !VLBranchViewModel::isListedBranch(branch))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

VLCreateBranchViewModelPtr
VLCreateBranchViewModel::create(const VLRepositoryPtr &repository,
                                const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!branchesSignal.isNull());
    VL_ASSERT(!currentBranchSignal.isNull());
    auto model = std::make_shared<VLCreateBranchViewModel>(Private{}, repository);
    model->bind(branchesSignal, currentBranchSignal);
    return model;
}

VLCreateBranchViewModel::VLCreateBranchViewModel(Private, const VLRepositoryPtr &repository)
    : shownRepository(repository)
{}

VLCreateBranchViewModel::~VLCreateBranchViewModel()
{
    lifetime.dispose();
}

void VLCreateBranchViewModel::bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                   const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    const std::weak_ptr<VLCreateBranchViewModel> weakSelf = weak_from_this();
    // Both inputs move to the main thread before anything is derived from them, so the properties
    // bound to them are set there.
    const auto currentValues = vl_ensureDeliveryOnMainThread(currentBranchSignal).takeUntil(deallocated());
    const auto branchValues = vl_ensureDeliveryOnMainThread(branchesSignal).takeUntil(deallocated());

    lifetime.add(current.bind(currentValues));

    const auto titleValues =
        rx::combineLatest(currentValues, branchValues)
            .map([](const std::tuple<std::optional<VLGitBranch>, std::vector<VLGitBranch>> &state) {
                QStringList names = vl_uniqueShortNames(std::get<1>(state));
                // Detached, with branches main and dev, the choices are HEAD, main, dev; with main
                // checked out they are main, dev.
                if (!std::get<0>(state))
                    names.prepend(HEADTitle);
                return names;
            });
    lifetime.add(titles.bind(titleValues));

    lifetime.add(rx::combineLatest(currentValues, titleValues)
                     .subscribeNext([weakSelf](const std::tuple<std::optional<VLGitBranch>, QStringList> &state) {
                         const auto self = weakSelf.lock();
                         if (!self)
                             return;
                         // The first match wins: HEAD when detached, the checked-out branch if
                         // listed, the previous default if still listed, then the hosted default
                         // branch, which is not looked up in the titles. If topic is checked out
                         // but unlisted and main was the default, main stays. With no match the
                         // name is null, and createBranch() falls back to the checked-out branch.
                         const auto &[branch, names] = state;
                         QString name;
                         if (!branch) {
                             name = HEADTitle;
                         } else if (names.contains(branch->shortName())) {
                             name = branch->shortName();
                         } else if (!self->currentName.get().isNull() && names.contains(self->currentName.get())) {
                             name = self->currentName.get();
                         } else if (const APIRepositoryPtr hosted = self->shownRepository->vantrelRepository();
                                    hosted && !hosted->defaultBranch().isEmpty()) {
                             name = hosted->defaultBranch();
                         }
                         self->currentName.set(name);
                         self->nameArrived.set(true);
                     }));

    // Sanitizing coalesces keystrokes that come together: only the newest text is worked on.
    const rx::SchedulerPtr sanitizing = rx::Scheduler::create(vl::DispatchPriority::High);
    lifetime.add(
        sanitizedName.bind(proposedName.values()
                               .deliverLatestOn(sanitizing)
                               .map([](const QString &name) { return VLRepository::sanitizedBranchNameForName(name); })
                               .deliverOn(rx::Scheduler::mainThread())));

    // Made before enabledProperty is bound, because that binding needs this command's executing().
    // Until then the property's initial false keeps the condition false.
    command.emplace(rx::combineLatest(sanitizedName.values(), enabledProperty.values(), nameError.values())
                        .map([](const std::tuple<QString, bool, Error> &state) {
                            const auto &[name, enabled, error] = state;
                            return !name.isEmpty() && enabled && qrv_problemLevel(error) != 1;
                        }),
                    [weakSelf](const rx::Unit &) {
                        const auto self = weakSelf.lock();
                        return self ? self->createBranch() : rx::Signal<QString>::empty();
                    });

    // Only executing false, finished false and nameArrived true enable the form. finished is not
    // set back to false, so one model creates one branch.
    lifetime.add(enabledProperty.bind(rx::combineLatest(command->executing(), finished.values(), nameArrived.values())
                                          .map([](const std::tuple<bool, bool, bool> &state) {
                                              const auto &[executing, done, arrived] = state;
                                              return !executing && !done && arrived;
                                          })
                                          .takeUntil(deallocated())));

    const auto warnings = sanitizedName.values()
                              .filter([](const QString &name) { return !name.isNull(); })
                              .map([weakSelf](const QString &name) {
                                  const auto self = weakSelf.lock();
                                  // An empty name (blanks only) is no name: nothing to announce.
                                  if (!self || name.isEmpty() || name == self->proposedName.get())
                                      return Error();
                                  return vl_branchNameWillChangeWarning(vl::localized("Will be created as %1"), name);
                              });
    // Depends on the titles too, so a branch that appears while the form is open is noticed
    // without another keystroke.
    const auto validations = rx::combineLatest(sanitizedName.values(), titles.values())
                                 .map([](const std::tuple<QString, QStringList> &state) {
                                     return VLRepository::validateBranchName(std::get<0>(state), std::get<1>(state));
                                 })
                                 .startWith(Error());
    // While a creation runs or after it created the branch, the message stays as it was.
    lifetime.add(rx::combineLatest(warnings, validations, command->executing(), finished.values())
                     .filter([](const std::tuple<Error, Error, bool, bool> &state) {
                         return !std::get<2>(state) && !std::get<3>(state);
                     })
                     .map([](const std::tuple<Error, Error, bool, bool> &state) {
                         const Error &validation = std::get<1>(state);
                         // An error hides the warning: if the typed text is changed to main and
                         // main exists, the validation error is shown.
                         return validation.isNull() ? std::get<0>(state) : validation;
                     })
                     .subscribeNext([weakSelf](const Error &error) {
                         if (const auto self = weakSelf.lock())
                             self->nameError.set(error);
                     }));
}

rx::Signal<QString> VLCreateBranchViewModel::createBranch()
{
    const std::optional<VLGitBranch> currentBranch = current.get();
    // The name as typed now, made valid here: a sanitized value still on its way may be older.
    const QString name = VLRepository::sanitizedBranchNameForName(proposedName.get());
    QString from = selectedName.get().isNull() ? currentName.get() : selectedName.get();
    if (from.isEmpty() && currentBranch)
        from = currentBranch->shortName();
    QStringList existing = titles.get();
    existing.removeAll(HEADTitle);
    // The command may have been enabled for an older sanitized value, so the name made above goes
    // through the full check here.
    const Error refused = vl_checkNewBranchName(name, existing);
    if (!refused.isNull())
        return rx::Signal<QString>::error(refused);
    const bool fromHEAD = from.isEmpty() || from == HEADTitle;
    if (!fromHEAD && (from.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(from)))
        return rx::Signal<QString>::error(VLGitBranch::invalidNameError(from));
    // The changes go along when the new branch starts where the work tree is: on the checked-out
    // branch or at a detached HEAD. From any other branch they stay with the branch left.
    const bool leaveChanges = !currentBranch || from == currentBranch->shortName();

    const std::weak_ptr<VLCreateBranchViewModel> weakSelf = weak_from_this();
    // The inputs are captured by value, so edits made while the operation waits do not change what
    // it creates.
    const auto work = shownRepository->createExclusiveOperation([name, from, fromHEAD, currentBranch, leaveChanges](
                                                                    const VLExclusiveGitConnectionPtr &connection) {
        return connection->isHEADUnborn().take(1).flattenMap([=](const bool &unborn) {
            // Without commits there is nothing to start from: the unborn branch takes the name.
            if (unborn)
                return connection->renameUnbornBranch(name).then([name] { return rx::Signal<QString>::just(name); });
            // Detached with HEAD chosen, there is no branch name to start from, so the current
            // HEAD is used. Detached with dev chosen, or with a branch checked out, the start is
            // given by name.
            const rx::Signal<VLGitBranch> created = currentBranch || !fromHEAD
                ? connection->createBranchNamedFromBranchNamed(name, from)
                : connection->createBranchFromCurrentHEADWithName(name);
            return created.flattenMap([connection, leaveChanges](const VLGitBranch &branch) {
                const QString shortName = branch.shortName();
                // The checkout's own values are dropped and the name follows once it completes, so
                // the command sends one string. If the checkout fails, the error arrives with the
                // branch already created.
                return connection->checkoutBranch(branch, leaveChanges).ignoreValues().asUnit().then([shortName] {
                    return rx::Signal<QString>::just(shortName);
                });
            });
        });
    });
    // Comes after the move to the main thread because it sets a property; an error skips it.
    return vl_ensureDeliveryOnMainThread(work).doCompleted([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->finished.set(true);
    });
}
