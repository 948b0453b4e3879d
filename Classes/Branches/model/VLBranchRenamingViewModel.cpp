/*
 * Turns the typed branch name into a sanitized name, a warning or error about it, and the state
 * and title of the Rename button. Text flows from the proposed name through background sanitizing
 * into the sanitized name, which feeds both a "will be changed" warning and a validation against
 * the existing branch names; the two merge into one error, and that error with the sanitized name
 * decides whether renaming is allowed. create() has to own the object through a shared pointer
 * before bind() runs, because bind() takes a weak pointer to it.
 */
#include "VLBranchRenamingViewModel.h"

#include "VLCreateBranchViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"

VLBranchRenamingViewModelPtr
VLBranchRenamingViewModel::create(const VLRepositoryPtr &repository,
                                  const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                  const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!branchesSignal.isNull());
    VL_ASSERT(!currentBranchSignal.isNull());
    auto model = std::make_shared<VLBranchRenamingViewModel>(Private{});
    model->bind(branchesSignal, currentBranchSignal);
    return model;
}

VLBranchRenamingViewModel::VLBranchRenamingViewModel(Private)
{}

VLBranchRenamingViewModel::~VLBranchRenamingViewModel()
{
    lifetime.dispose();
}

void VLBranchRenamingViewModel::bind(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                     const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
{
    const std::weak_ptr<VLBranchRenamingViewModel> weakSelf = weak_from_this();

    // Level -1, a name that will be changed, still allows renaming; level 1, a taken name, does
    // not, and neither does an empty sanitized name.
    lifetime.add(canRenameProperty.bind(
        rx::combineLatest(sanitized.values(), nameError.values()).map([](const std::tuple<QString, Error> &state) {
            return !std::get<0>(state).isEmpty() && qrv_problemLevel(std::get<1>(state)) != 1;
        })));

    lifetime.add(buttonTitle.bind(vl_ensureDeliveryOnMainThread(currentBranchSignal)
                                      .map([](const std::optional<VLGitBranch> &branch) {
                                          return branch ? vl::localized("Rename %1").arg(branch->shortName())
                                                        : vl::localized("Rename");
                                      })
                                      .takeUntil(deallocated())));

    // Keystrokes that come together are sanitized once, for the newest text.
    lifetime.add(
        sanitized.bind(proposed.values()
                           .deliverLatestOn(rx::Scheduler::create(vl::DispatchPriority::High))
                           .map([](const QString &name) { return VLRepository::sanitizedBranchNameForName(name); })
                           .deliverOn(rx::Scheduler::mainThread())));

    // A null name, as before the first sanitizing, is skipped. An empty one has to pass, since the
    // blank error it produces clears an earlier warning.
    const auto warnings = sanitized.values()
                              .filter([](const QString &name) { return !name.isNull(); })
                              .map([weakSelf](const QString &name) {
                                  const auto self = weakSelf.lock();
                                  // An empty name (blanks only) is no name: nothing to announce.
                                  if (!self || name.isEmpty() || name == self->proposed.get())
                                      return Error();
                                  return vl_branchNameWillChangeWarning(vl::localized("Will be renamed as %1"), name);
                              });
    const auto names = vl_ensureDeliveryOnMainThread(branchesSignal)
                           .map([](const std::vector<VLGitBranch> &branches) {
                               QStringList shortNames;
                               for (const VLGitBranch &branch : branches)
                                   shortNames.append(branch.shortName());
                               return shortNames;
                           })
                           .takeUntil(deallocated());
    // Runs again when either the name or the branch list changes, so a name can become taken
    // without a keystroke. The initial blank error lets a warning show before the branch list
    // arrives.
    const auto validations = rx::combineLatest(sanitized.values(), names)
                                 .map([](const std::tuple<QString, QStringList> &state) {
                                     return VLRepository::validateBranchName(std::get<0>(state), std::get<1>(state));
                                 })
                                 .startWith(Error());
    // A validation error hides the warning, which shows only when validation has nothing to
    // report.
    lifetime.add(nameError.bind(rx::combineLatest(warnings, validations).map([](const std::tuple<Error, Error> &state) {
        return std::get<1>(state).isNull() ? std::get<0>(state) : std::get<1>(state);
    })));
}
