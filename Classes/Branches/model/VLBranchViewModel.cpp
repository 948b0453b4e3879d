/*
 * Builds branch rows that put off most of their work until a view looks at them. A row starts with
 * its branch, its name and a pointer to sources that several rows can share; shown() makes the
 * observable properties on the first request for one, and from then on the active flag decides
 * whether the date and checked-out signals are followed. Name changes go through setName(), which
 * updates the plain name and, if it exists, the property. A row has to be owned by a shared
 * pointer before bindName() or shown() is called.
 */
#include "VLBranchViewModel.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Extensions/VLDateFormatterExtensions.h"
#include "Extensions/VLSignalExtensions.h"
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

VLBranchViewModelPtr VLBranchViewModel::create(const VLGitBranch &model,
                                               const rx::Signal<QDateTime> &targetCommitDateSignal,
                                               const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                               const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal,
                                               const rx::Signal<APIRepositoryPtr> &forkParentSignal)
{
    VL_ASSERT(!model.referenceName().isEmpty());
    VL_ASSERT(!targetCommitDateSignal.isNull());
    VL_ASSERT(!currentBranchSignal.isNull());
    VL_ASSERT(!trackingBranchSignal.isNull());
    VL_ASSERT(!forkParentSignal.isNull());
    // The date and tracking signals are wrapped in functions that ignore their branch argument, so
    // both overloads share one way of building a row.
    auto sources = std::make_shared<Sources>();
    sources->targetCommitDate = [targetCommitDateSignal](const VLGitBranch &) { return targetCommitDateSignal; };
    sources->currentBranch = currentBranchSignal;
    sources->trackingBranch = [trackingBranchSignal](const VLGitBranch &) { return trackingBranchSignal; };
    sources->forkParent = forkParentSignal;
    return create(model, sources);
}

VLBranchViewModelPtr VLBranchViewModel::create(const VLGitBranch &model, const std::shared_ptr<const Sources> &sources)
{
    VL_ASSERT(!model.referenceName().isEmpty());
    VL_ASSERT(sources && sources->targetCommitDate && !sources->currentBranch.isNull() && sources->trackingBranch
              && !sources->forkParent.isNull());
    auto row = std::make_shared<VLBranchViewModel>(Private(), model, sources);
    row->bindName();
    return row;
}

// With no tracking branch or fork parent yet, a local branch starts as "main" and one on the
// remote "origin" as "origin/main".
VLBranchViewModel::VLBranchViewModel(Private, const VLGitBranch &model, const std::shared_ptr<const Sources> &sources)
    : branch(model), sources(sources), currentName(nameForBranch(model, std::nullopt, nullptr))
{}

VLBranchViewModel::~VLBranchViewModel()
{
    nameBinding.dispose();
    if (shownState) {
        shownState->activation.dispose();
        shownState->dateStringDisposable.dispose();
        shownState->currentBranchDisposable.dispose();
    }
}

bool VLBranchViewModel::isEqual(const VLBranchListItem &other) const
{
    const auto *row = dynamic_cast<const VLBranchViewModel *>(&other);
    return row && isEqualToBranchViewModel(*row);
}

QString VLBranchViewModel::name() const
{
    std::lock_guard lock(stateMutex);
    return currentName;
}

const rx::ReadOnlyProperty<QString> &VLBranchViewModel::nameValues() const
{
    return shown().name;
}

const rx::ReadOnlyProperty<QString> &VLBranchViewModel::dateString() const
{
    return shown().dateString;
}

const rx::ReadOnlyProperty<bool> &VLBranchViewModel::currentBranch() const
{
    return shown().currentBranch;
}

VLBranchViewModel::Shown &VLBranchViewModel::shown() const
{
    std::unique_lock lock(stateMutex);
    if (shownState)
        return *shownState;
    // Stored before the subscription below: its handler leads back into shown(), which has to find
    // this state and not make a second one.
    shownState = std::make_unique<Shown>(currentName);
    Shown &made = *shownState;
    // The subscription may deliver at once, and its handler calls shown(), which locks the same
    // non-recursive mutex; still holding it here would deadlock.
    lock.unlock();
    // From now on the row follows its active flag, starting with the flag as it is.
    const std::weak_ptr<const VLBranchViewModel> weakSelf = weak_from_this();
    made.activation = active().values().subscribeNext([weakSelf](const bool &isActive) {
        if (const auto self = weakSelf.lock())
            self->activeDidChange(self->shown(), isActive);
    });
    return made;
}

void VLBranchViewModel::setName(const QString &name)
{
    Shown *state = nullptr;
    {
        std::lock_guard lock(stateMutex);
        currentName = name;
        state = shownState.get();
    }
    // Set outside the lock, since a subscriber may react by calling name() or searchKey(), which
    // take it. The pointer still holds, as the state is made once and kept until the row goes.
    if (state)
        state->name.set(name);
}

bool VLBranchViewModel::isListedBranch(const VLGitBranch &branch)
{
    // A remote's HEAD only points at one of its branches and is left out; a local branch of that
    // name stays listed.
    return branch.branchType() != VLGitBranch::Type::Remote || branch.shortName() != QLatin1String("HEAD");
}

QString VLBranchViewModel::nameForBranch(const VLGitBranch &branch, const std::optional<VLGitBranch> &trackingBranch,
                                         const APIRepositoryPtr &forkParent)
{
    if (branch.branchType() != VLGitBranch::Type::Remote)
        return branch.shortName();
    if (forkParent && trackingBranch) {
        const QString upstream = vl_upstreamRemoteName(*forkParent);
        // If the tracking branch is on the upstream remote and the owner is "octo", short name
        // "main" gives "octo/main". The empty check keeps a missing upstream name from matching a
        // missing remote name.
        if (!upstream.isEmpty() && trackingBranch->remoteName() == upstream)
            return QStringLiteral("%1/%2").arg(forkParent->ownerLogin(), branch.shortName());
    }
    // A remote branch carries its remote's name: beside the local branch of the same name the two
    // rows would otherwise read the same, and choosing one is not choosing the other.
    return branch.remoteName().isEmpty() ? branch.shortName()
                                         : QStringLiteral("%1/%2").arg(branch.remoteName(), branch.shortName());
}

void VLBranchViewModel::bindName()
{
    // Only a remote branch can be shown with its owner: a local one keeps its short name, so its
    // tracking branch is never looked up.
    if (branch.branchType() != VLGitBranch::Type::Remote)
        return;
    const VLGitBranch model = branch;
    // The start values let combineLatest produce a name at once, the same as the constructor's;
    // either input may then change it. An error from the tracking signal only ends that input, so
    // the fork parent is still followed.
    const rx::Signal<QString> names =
        rx::combineLatest(sources->trackingBranch(branch)
                              .catchTo(rx::Signal<std::optional<VLGitBranch>>::empty())
                              .startWith(std::nullopt),
                          sources->forkParent.startWith(nullptr))
            .map([model](const std::tuple<std::optional<VLGitBranch>, APIRepositoryPtr> &inputs) {
                return nameForBranch(model, std::get<0>(inputs), std::get<1>(inputs));
            })
            .distinctUntilChanged();
    // What the signals know at once is the row's name from the start (nobody shows the row yet);
    // later changes reach the name on the main thread.
    const auto building = std::make_shared<std::atomic<bool>>(true);
    const std::weak_ptr<VLBranchViewModel> weakSelf = weak_from_this();
    nameBinding = names.subscribeNext([weakSelf, building](const QString &name) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // Names delivered during the subscribeNext() call are stored directly, so create() returns
        // a row that already has them.
        if (building->load()) {
            self->setName(name);
            return;
        }
        rx::Scheduler::mainThread()->schedule([weakSelf, name] {
            // The queued task holds the row weakly, as it may be gone by now; an unchanged name is
            // not set again, which spares its subscribers.
            if (const auto strong = weakSelf.lock(); strong && strong->name() != name)
                strong->setName(name);
        });
    });
    building->store(false);
}

void VLBranchViewModel::activeDidChange(Shown &state, bool active) const
{
    if (!active) {
        state.dateStringDisposable.set(rx::Disposable());
        state.currentBranchDisposable.set(rx::Disposable());
        return;
    }
    // The handlers look the state up again through this weak pointer; capturing the reference
    // would leave it dangling once the row is gone.
    const std::weak_ptr<const VLBranchViewModel> weakSelf = weak_from_this();
    // The date signal is asked for here and not in create(), so a row that never becomes active
    // never requests its date.
    const auto dates = sources->targetCommitDate(branch)
                           .map([](const QDateTime &date) { return vl_compactStringFromDate(date); })
                           .catchTo(rx::Signal<QString>::empty())
                           .distinctUntilChanged();
    state.dateStringDisposable.set(vl_ensureDeliveryOnMainThread(dates).subscribeNext([weakSelf](const QString &text) {
        if (const auto self = weakSelf.lock())
            self->shown().dateString.set(text);
    }));
    const VLGitBranch model = branch;
    const auto checkedOut =
        sources->currentBranch
            .map([model](const std::optional<VLGitBranch> &current) { return current && *current == model; })
            .distinctUntilChanged();
    state.currentBranchDisposable.set(
        vl_ensureDeliveryOnMainThread(checkedOut).subscribeNext([weakSelf](const bool &isCurrent) {
            if (const auto self = weakSelf.lock())
                self->shown().currentBranch.set(isCurrent);
        }));
}

QString VLBranchViewModel::foldedForMatching(const QString &text)
{
    if (isPlainASCII(text))
        return text.toLower();
    // "Été" decomposes to E, accent, t, e, accent; without the accents it folds to "ete".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        const QChar::Category category = character.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(character);
    }
    return folded.toCaseFolded();
}

// Makes only the folded text; the sort key waits for its first use, so filtering without sorting
// never collates.
VLBranchViewModel::SearchKey::SearchKey(const QString &name) : name(name), folded(foldedForMatching(name))
{}

const QCollatorSortKey &VLBranchViewModel::SearchKey::sortKey() const
{
    // One key may be shared by several threads through searchKey(): the first caller makes the
    // sort key with its own thread's collator, the others wait and read the same one.
    std::call_once(sortKeyOnce, [this] { madeSortKey.emplace(standardCollator().sortKey(name)); });
    return *madeSortKey;
}

std::shared_ptr<const VLBranchViewModel::SearchKey> VLBranchViewModel::searchKey() const
{
    QString current;
    {
        std::lock_guard lock(stateMutex);
        if (cachedSearchKey && cachedSearchKey->name == currentName)
            return cachedSearchKey;
        current = currentName;
    }
    auto made = std::make_shared<const SearchKey>(current);
    std::lock_guard lock(stateMutex);
    // The name may have changed meanwhile, say from "origin/main" to "octo/main". The key is then
    // returned for the name that was read but not cached, so it cannot replace one for the newer
    // name.
    if (currentName == current)
        cachedSearchKey = made;
    return made;
}
