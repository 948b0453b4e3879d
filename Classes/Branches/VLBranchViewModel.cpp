/*
 * Builds the row for one branch out of signals for its date, the checked-out branch, its tracking
 * branch and the fork parent. create() has to make the row under a shared pointer first, because
 * the name binding and the activity handler that follow reach it through weak pointers. The date
 * and the checked-out flag are subscribed on activation and dropped on deactivation, while a
 * remote branch's name is bound once in create(). searchKey() derives the filter's text and sort
 * key from the current name and keeps them until the name differs.
 */
#include "VLBranchViewModel.h"

#include "Accounts/VLUpstreamRemoteName.h"
#include "Categories/VLDateFormatterExtensions.h"
#include "Categories/VLSignalExtensions.h"
#include "Log.h"

#include <QCollator>
#include <QLocale>

#include <atomic>

namespace {

// The locale's order with runs of digits compared by value and letters without regard to case.
// The C locale has no such order (it compares code points, "Zeta" before "alpha"): it takes the
// language-neutral order instead. One per thread: a collator may not be shared between threads.
const QCollator &standardCollator()
{
    thread_local const QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made{locale};
        // Numeric mode puts "fix-9" before "fix-10", where a comparison by character would put the
        // 1 before the 9.
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

bool isPlainASCII(const QString &text)
{
    for (const QChar character : text) {
        if (character.unicode() >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

VLBranchViewModelPtr VLBranchViewModel::create(const VLGitBranch &model, const rx::Signal<QDateTime> &targetCommitDateSignal,
                                               const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                               const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal,
                                               const rx::Signal<APIRepositoryPtr> &forkParentSignal)
{
    VL_ASSERT_MSG(!model.referenceName().isEmpty(), QStringLiteral("Invalid parameter not satisfying: model != nil"));
    VL_ASSERT_MSG(!targetCommitDateSignal.isNull(), QStringLiteral("Invalid parameter not satisfying: targetCommitDateSignal != nil"));
    VL_ASSERT_MSG(!currentBranchSignal.isNull(), QStringLiteral("Invalid parameter not satisfying: currentBranchSignal != nil"));
    VL_ASSERT_MSG(!trackingBranchSignal.isNull(), QStringLiteral("Invalid parameter not satisfying: trackingBranchSignal != nil"));
    VL_ASSERT_MSG(!forkParentSignal.isNull(), QStringLiteral("Invalid parameter not satisfying: forkParentSignal != nil"));
    auto row = std::make_shared<VLBranchViewModel>(Private(), model, targetCommitDateSignal, currentBranchSignal);
    // This cannot move into the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the row.
    row->bindName(trackingBranchSignal, forkParentSignal);
    const std::weak_ptr<VLBranchViewModel> weakRow = row;
    // The subscription is stored in the row itself, so a strong capture would let the row keep
    // itself alive.
    row->lifetime.add(row->active().changes().subscribeNext([weakRow](const bool &active) {
        if (const auto strong = weakRow.lock())
            strong->activeDidChange(active);
    }));
    return row;
}

// The short name set here is final for a local branch, since bindName() returns early for those.
VLBranchViewModel::VLBranchViewModel(Private, const VLGitBranch &model, const rx::Signal<QDateTime> &targetCommitDateSignal,
                                     const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal)
    : branch(model), targetCommitDates(targetCommitDateSignal), currentBranches(currentBranchSignal), nameProperty(model.shortName())
{
}

VLBranchViewModel::~VLBranchViewModel()
{
    dateStringDisposable.dispose();
    currentBranchDisposable.dispose();
    lifetime.dispose();
}

bool VLBranchViewModel::isEqual(const VLBranchListItem &other) const
{
    const auto *row = dynamic_cast<const VLBranchViewModel *>(&other);
    return row && isEqualToBranchViewModel(*row);
}

QString VLBranchViewModel::nameForBranch(const VLGitBranch &branch, const std::optional<VLGitBranch> &trackingBranch,
                                         const APIRepositoryPtr &forkParent)
{
    // With owner "octo" and short name "main", a remote branch whose tracking branch is on the
    // upstream remote reads "octo/main"; if a condition fails it reads "main".
    if (forkParent && trackingBranch && branch.branchType() == VLGitBranch::Type::Remote) {
        const QString upstream = vl_upstreamRemoteName(*forkParent);
        // An empty upstream name has to be ruled out first, or it would match a tracking branch
        // with no remote name.
        if (!upstream.isEmpty() && trackingBranch->remoteName() == upstream)
            return QStringLiteral("%1/%2").arg(forkParent->ownerLogin(), branch.shortName());
    }
    return branch.shortName();
}

void VLBranchViewModel::bindName(const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal,
                                 const rx::Signal<APIRepositoryPtr> &forkParentSignal)
{
    // Only a remote branch can be shown with its owner: a local one keeps its short name, so its
    // tracking branch is never looked up.
    if (branch.branchType() != VLGitBranch::Type::Remote)
        return;
    const VLGitBranch model = branch;
    // combineLatest gives nothing until both inputs have a value, so each starts with none and the
    // first name is the short one. A failing tracking signal is turned into a finished one, which
    // leaves the fork parent still followed.
    const rx::Signal<QString> names =
        rx::combineLatest(trackingBranchSignal.catchTo(rx::Signal<std::optional<VLGitBranch>>::empty()).startWith(std::nullopt),
                          forkParentSignal.startWith(nullptr))
            .map([model](const std::tuple<std::optional<VLGitBranch>, APIRepositoryPtr> &inputs) {
                return nameForBranch(model, std::get<0>(inputs), std::get<1>(inputs));
            })
            .distinctUntilChanged();
    // What the signals know at once is the row's name from the start (nobody shows the row yet);
    // later changes reach the name on the main thread.
    const auto building = std::make_shared<std::atomic<bool>>(true);
    const std::weak_ptr<VLBranchViewModel> weakSelf = weak_from_this();
    lifetime.add(names.subscribeNext([weakSelf, building](const QString &name) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (building->load()) {
            self->nameProperty.set(name);
            return;
        }
        rx::Scheduler::mainThread()->schedule([weakSelf, name] {
            // By the time this runs the row may be gone or already have this name, so both are
            // checked again.
            if (const auto strong = weakSelf.lock(); strong && strong->nameProperty.get() != name)
                strong->nameProperty.set(name);
        });
    }));
    // Names that arrive after this take the path through the main thread. The flag is shared
    // because the handler outlives this call, and atomic because a signal may deliver on another
    // thread.
    building->store(false);
}

void VLBranchViewModel::activeDidChange(bool active)
{
    if (!active) {
        // Putting in an empty disposable ends the running subscription but leaves the holder
        // usable for the next activation.
        dateStringDisposable.set(rx::Disposable());
        currentBranchDisposable.set(rx::Disposable());
        return;
    }
    const std::weak_ptr<VLBranchViewModel> weakSelf = weak_from_this();
    // Duplicates are dropped after formatting, so successive dates that shorten to the same text
    // set the property once.
    const auto dates = targetCommitDates.map([](const QDateTime &date) { return vl_compactStringFromDate(date); })
                           .catchTo(rx::Signal<QString>::empty())
                           .distinctUntilChanged();
    dateStringDisposable.set(vl_ensureDeliveryOnMainThread(dates).subscribeNext([weakSelf](const QString &text) {
        if (const auto self = weakSelf.lock())
            self->dateStringProperty.set(text);
    }));
    const VLGitBranch model = branch;
    // No checked-out branch, as on a detached HEAD, counts as false.
    const auto checkedOut =
        currentBranches.map([model](const std::optional<VLGitBranch> &current) { return current && *current == model; }).distinctUntilChanged();
    currentBranchDisposable.set(vl_ensureDeliveryOnMainThread(checkedOut).subscribeNext([weakSelf](const bool &isCurrent) {
        if (const auto self = weakSelf.lock())
            self->currentBranchProperty.set(isCurrent);
    }));
}

QString VLBranchViewModel::foldedForMatching(const QString &text)
{
    // ASCII text has no combining marks to drop, so lower-casing gives the same result as the
    // longer way below.
    if (isPlainASCII(text))
        return text.toLower();
    // "Café" becomes "Cafe" plus a separate accent (U+0301); the loop drops the accent and folding
    // gives "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        const QChar::Category category = character.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            continue;
        folded.append(character);
    }
    return folded.toCaseFolded();
}

std::shared_ptr<const VLBranchViewModel::SearchKey> VLBranchViewModel::searchKey() const
{
    const QString current = nameProperty.get();
    {
        std::lock_guard lock(searchKeyMutex);
        // Comparing names stands in for explicit invalidation: a key made for an earlier name does
        // not match and is replaced.
        if (cachedSearchKey && cachedSearchKey->name == current)
            return cachedSearchKey;
    }
    // Folding and collating run outside the lock. Two threads may both build a key; each returns
    // its own and the last one stored stays cached.
    auto made = std::make_shared<const SearchKey>(SearchKey{current, foldedForMatching(current), standardCollator().sortKey(current)});
    std::lock_guard lock(searchKeyMutex);
    cachedSearchKey = made;
    return made;
}
