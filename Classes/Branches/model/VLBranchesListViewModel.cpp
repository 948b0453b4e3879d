/*
 * Turns a stream of branch lists into what a branch chooser shows, and checks a chosen branch out.
 * A branch list becomes row models on a background scheduler. The rows are then combined with the
 * default branch, the recent names, the checked-out branch and the include flag into unfiltered
 * sections, which are kept in a property. Those sections and the filter text pass through
 * filtering and then ranking, and the result is set on the main thread, sections before row index.
 * The pipelines are wired up once, after construction, because they need a weak pointer to the
 * finished object. Being active gates the inputs, so an idle model keeps its last output.
 */
#include "VLBranchesListViewModel.h"

#include "Localized.h"
#include "VLLoadingViewModel.h"
#include "VLNoBranchesViewModel.h"
#include "VLNoMatchesViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLBranch.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"

#include <QSet>

#include <git2/commit.h>

#include <algorithm>

const QString VLBranchesViewModelDefaultBranch = QStringLiteral("VLBranchesViewModelDefaultBranch");
const QString VLBranchesViewModelRecentBranches = QStringLiteral("VLBranchesViewModelRecentBranches");
const QString VLBranchesViewModelOtherBranches = QStringLiteral("VLBranchesViewModelOtherBranches");
// Left out of branchSectionKeys, so flattening a placeholder result gives an empty list and a
// placeholder has no flat row index.
const QString VLBranchesViewModelNonBranches = QStringLiteral("VLBranchesViewModelNonBranches");
const QString VLBranchesListViewModelErrorDomain = QStringLiteral("VLBranchesListViewModel");

namespace {

using Rows = std::vector<VLBranchViewModelPtr>;
// Every stage of a signal keeps its own copy of a value passing through, and a copy of ten
// thousand branches or rows costs about a millisecond: the lists travel as shared, unchanging
// vectors.
using SharedBranches = std::shared_ptr<const std::vector<VLGitBranch>>;
using SharedRows = std::shared_ptr<const Rows>;
using OptionalBranch = std::optional<VLGitBranch>;

// The sections after filtering, with the filter that made them.
struct FilteredSections {
    VLBranchSections sections;
    QString filterText;
    // The filter text is part of equality because ranking depends on it. "Ma" and "ma" can keep
    // the same rows, yet the case-sensitive prefix test may then select a different one. Comparing
    // the text first also saves comparing the sections when the text differs.
    bool operator==(const FilteredSections &other) const
    {
        return filterText == other.filterText && vl_branchSectionsEqual(sections, other.sections);
    }
};

// The repository's fork parent, read again whenever the state store may have replaced it: it sets
// the parent together with the hosted counterpart, and refreshes both as the remotes change.
rx::Signal<APIRepositoryPtr> forkParentValues(const VLRepositoryPtr &repository)
{
    // Held weakly, so that a subscription to the result does not keep the repository alive through
    // this lambda. The leading unit causes one read at subscription. The hosted counterpart's
    // first value is skipped because that read already covers it; later values and both update
    // signals each cause another read.
    const std::weak_ptr<VLRepository> weakRepository = repository;
    return rx::Signal<rx::Unit>::just(rx::Unit())
        .merge(repository->vantrelRepositoryValues().skip(1).asUnit())
        .merge(repository->remoteUpdated().asUnit())
        .merge(repository->branchesUpdated().asUnit())
        .map([weakRepository](const rx::Unit &) {
            const auto strong = weakRepository.lock();
            // Once the repository is gone this reads as no fork parent. The comparison below
            // treats two nulls as equal and a null as different from a parent, so gaining or
            // losing the parent is passed on, while a refreshed but equal parent is not.
            return strong ? strong->parentVantrelRepository() : APIRepositoryPtr();
        })
        .distinctUntilChanged(
            [](const APIRepositoryPtr &a, const APIRepositoryPtr &b) { return a == b || (a && b && a->isEqual(*b)); });
}

VLBranchesFilteredRows placeholderRows(const VLBranchListItemPtr &placeholder)
{
    // The row index keeps its default of -1, as a placeholder is not to be selected.
    VLBranchesFilteredRows rows;
    rows.sections.insert(VLBranchesViewModelNonBranches, {placeholder});
    return rows;
}

// One pass over the rows: the checked-out branch left out when asked, the default branch, the
// recent ones, and all others in their order; a remote's HEAD is left out (isListedBranch).
VLBranchSections sectionsOfRows(const Rows &rows, const OptionalBranch &defaultBranch, const QStringList &recentNames,
                                const OptionalBranch &currentBranch, bool includeCurrentBranch,
                                const VLRepositoryPtr &repository)
{
    // With no checked-out branch there is nothing to leave out, even when the flag asks for it.
    // The optional is dereferenced on the next line under this condition alone.
    const bool leaveOutCurrent = !includeCurrentBranch && currentBranch;
    const QString current = leaveOutCurrent ? currentBranch->referenceName() : QString();
    // Used both for finding the default row and for the main pass, so the two agree. If the
    // default branch is checked out and the current branch is to be left out, there is no default
    // section at all, and the branch does not turn up among the others either.
    const auto listed = [&](const VLBranchViewModelPtr &row) {
        const VLGitBranch &branch = row->model();
        if (!VLBranchViewModel::isListedBranch(branch))
            return false;
        return !leaveOutCurrent || branch.referenceName() != current;
    };
    VLBranchSections sections;
    // Remembers which row object went into the default section, so that the pass below skips it
    // and it is not listed twice. It stays null when there is no default branch or its row is not
    // listed, and then no row is skipped for this reason.
    const VLBranchViewModel *defaultRow = nullptr;
    if (defaultBranch) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const VLBranchViewModelPtr &row) {
            return listed(row) && row->model() == *defaultBranch;
        });
        if (found != rows.end()) {
            sections.insert(VLBranchesViewModelDefaultBranch, {*found});
            defaultRow = found->get();
        }
    }
    // Without recent names, or when the repository has gone, no row is looked up and whatever is
    // not the default row goes to the others.
    const bool splitRecent = !recentNames.isEmpty() && repository;
    const QSet<QString> recent = splitRecent ? QSet<QString>(recentNames.begin(), recentNames.end()) : QSet<QString>();
    QList<VLBranchListItemPtr> recentRows;
    QList<VLBranchListItemPtr> others;
    others.reserve(qsizetype(rows.size()));
    for (const VLBranchViewModelPtr &row : rows) {
        if (row.get() == defaultRow || !listed(row))
            continue;
        if (splitRecent) {
            // A local branch's local name is its short name.
            const VLGitBranch &branch = row->model();
            // Recent names are local names, so a remote branch is first translated by the
            // repository. A local branch and a remote one that translates to the same name can
            // therefore both be in the recent section. Rows there keep the order of the branch
            // list, not the newest-first order of the names.
            const QString localName = branch.remoteName().isEmpty()
                ? branch.shortName()
                : repository->localBranchNameWithBranch(VLBranch::create(branch.shortName(), branch.remoteName()));
            if (recent.contains(localName)) {
                recentRows.append(row);
                continue;
            }
        }
        others.append(row);
    }
    // Empty sections are not inserted. Flattening gives a header to each key it finds, so an empty
    // one would show a header with nothing beneath it.
    if (!recentRows.isEmpty())
        sections.insert(VLBranchesViewModelRecentBranches, recentRows);
    if (!others.isEmpty())
        sections.insert(VLBranchesViewModelOtherBranches, others);
    return sections;
}

FilteredSections filterSections(const VLBranchSections &all, const QString &filterText)
{
    if (filterText.isEmpty())
        return {all, filterText};
    // The filter text must be folded the same way as the row names or the two would not compare.
    // For example "CAFÉ" folds to "cafe" and is then found anywhere in a folded name, as in
    // "menu/cafe-list".
    const QString folded = VLBranchViewModel::foldedForMatching(filterText);
    VLBranchSections filtered;
    for (auto section = all.constBegin(); section != all.constEnd(); ++section) {
        QList<VLBranchListItemPtr> matches;
        for (const VLBranchListItemPtr &item : *section) {
            // Items that are not branch rows fail the cast and never match, which rankedRows
            // relies on when a filter is set.
            const auto *row = dynamic_cast<const VLBranchViewModel *>(item.get());
            if (row && row->searchKey()->folded.contains(folded))
                matches.append(item);
        }
        // A section that lost all its rows is dropped, so a filter with no match gives empty
        // sections, and ranking turns those into the "no matches" placeholder.
        if (!matches.isEmpty())
            filtered.insert(section.key(), matches);
    }
    return {filtered, filterText};
}

// The row to select: among the branch rows, one whose name starts with the filter (case counts)
// before one that does not, then one of the recent section, then by the locale's order.
VLBranchesFilteredRows rankedRows(const FilteredSections &input)
{
    const std::vector<VLBranchListItemPtr> flat =
        VLBranchesListViewModel::branchesAndSectionsWithDictionary(input.sections);
    // Headers are null in the flat list, so a non-null item means there is a row to show. Without
    // one, the filter text tells a list with no branches from a filter that matched none.
    const bool anyRow =
        std::any_of(flat.begin(), flat.end(), [](const VLBranchListItemPtr &item) { return item != nullptr; });
    if (!anyRow) {
        return input.filterText.isEmpty() ? placeholderRows(std::make_shared<VLNoBranchesViewModel>())
                                          : placeholderRows(std::make_shared<VLNoMatchesViewModel>());
    }
    // With no filter the sections are passed on whole and no row is named for selection.
    if (input.filterText.isEmpty())
        return {-1, input.sections};

    const QList<VLBranchListItemPtr> recentRows = input.sections.value(VLBranchesViewModelRecentBranches);
    // Membership is tested by address. This works because the flat list holds the same row objects
    // as the recent section, and the input keeps them alive during the ranking.
    const QSet<const VLBranchListItem *> recent = [&] {
        QSet<const VLBranchListItem *> set;
        for (const VLBranchListItemPtr &row : recentRows)
            set.insert(row.get());
        return set;
    }();
    // The best row so far and what it is judged by. The index counts header rows too, since it is
    // an index into the flat list.
    struct Candidate {
        qint64 index = -1;
        bool prefix = false;
        bool recent = false;
        std::shared_ptr<const VLBranchViewModel::SearchKey> key;
    };
    std::optional<Candidate> best;
    for (size_t index = 0; index < flat.size(); ++index) {
        const auto *row = dynamic_cast<const VLBranchViewModel *>(flat[index].get());
        if (!row)
            continue;
        Candidate candidate{qint64(index), false, recent.contains(row), row->searchKey()};
        // Matching ignored case and accents, but this test uses the shown name and the text as
        // typed. Take "ma" with Main as default and feature/map and master as others: the flat
        // list is header, Main, header, feature/map, master. Main at 1 comes first, feature/map at
        // 3 replaces it by locale order as neither has the prefix, and master at 4 wins because it
        // starts with "ma". The result is 4.
        candidate.prefix = candidate.key->name.startsWith(input.filterText, Qt::CaseSensitive);
        if (!best) {
            best = candidate;
            continue;
        }
        // A difference in prefix settles the matter before the recent section is considered, and a
        // difference in that before the names are compared.
        if (candidate.prefix != best->prefix) {
            if (candidate.prefix)
                best = candidate;
            continue;
        }
        if (candidate.recent != best->recent) {
            if (candidate.recent)
                best = candidate;
            continue;
        }
        // Reached only on a tie in both tests above, so the costly sort keys are not asked for
        // when a cheaper test decides. Being strictly less is required, so of two rows with equal
        // keys the earlier one stays.
        if (candidate.key->sortKey().compare(best->key->sortKey()) < 0)
            best = candidate;
    }
    // A best row exists here: the list is not empty, and with a filter set filterSections let
    // through branch rows only.
    return {best->index, input.sections};
}

}  // namespace

const QStringList &VLBranchesListViewModel::branchSectionKeys()
{
    // This order is the order of the sections on screen and fixes the flat row indices, so
    // changing it changes which row an index names.
    static const QStringList keys{VLBranchesViewModelDefaultBranch, VLBranchesViewModelRecentBranches,
                                  VLBranchesViewModelOtherBranches};
    return keys;
}

std::vector<VLBranchListItemPtr>
VLBranchesListViewModel::branchesAndSectionsWithDictionary(const VLBranchSections &sections)
{
    std::vector<VLBranchListItemPtr> flat;
    for (const QString &key : branchSectionKeys()) {
        const auto section = sections.constFind(key);
        if (section == sections.constEnd())
            continue;
        // The null stands for the header. With one default row and three others the list is null,
        // default, null and the three others: six entries, with the others starting at index 3.
        flat.push_back(nullptr);
        flat.insert(flat.end(), section->begin(), section->end());
    }
    return flat;
}

VLBranchesListViewModelPtr
VLBranchesListViewModel::create(const VLRepositoryPtr &repository,
                                const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                const std::shared_ptr<VLUsageTracker> &usageTracker)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!branchesSignal.isNull());
    VL_ASSERT(!currentBranchSignal.isNull());
    auto model = std::make_shared<VLBranchesListViewModel>(Private(), repository, currentBranchSignal, usageTracker);
    // Wiring up is separate from construction because weak_from_this() gives an empty pointer
    // until a shared_ptr owns the object. A model made without this call would publish nothing.
    model->setUp(branchesSignal);
    return model;
}

// Stores the inputs and makes two schedulers, subscribing to nothing yet. The sort keys have their
// own, of low priority, so that working through a long list of them does not hold up the
// sectioning and filtering on the other.
VLBranchesListViewModel::VLBranchesListViewModel(Private, const VLRepositoryPtr &repository,
                                                 const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                                 const std::shared_ptr<VLUsageTracker> &usageTracker)
    : shownRepository(repository), tracker(usageTracker), currentBranches(currentBranchSignal),
      background(rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLBranchesListViewModel"))),
      sortKeyScheduler(
          rx::Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("VLBranchesListViewModel.sortKeys")))
{}

VLBranchesListViewModel::~VLBranchesListViewModel()
{
    // Ends the bindings and the subscription while the properties they set still exist.
    lifetime.dispose();
}

template <class T>
rx::Signal<T> VLBranchesListViewModel::forwardWhileActive(const rx::Signal<T> &signal) const
{
    // While inactive the source is replaced by a signal that sends nothing and does not complete,
    // so whatever combines the result keeps the last value it had. Dropping repeated states keeps
    // a second "active" from subscribing to the source again.
    return active().values().distinctUntilChanged().switchMap(
        [signal](const bool &isActive) { return isActive ? signal : rx::Signal<T>::never(); });
}

void VLBranchesListViewModel::setUp(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal)
{
    const rx::Signal<rx::Unit> gone = deallocated();
    const rx::SchedulerPtr scheduler = background;
    const std::weak_ptr<VLRepository> weakRepository = shownRepository;

    const rx::Signal<QString> filterTexts = filterTextProperty.values().distinctUntilChanged();

    const rx::Signal<OptionalBranch> defaultBranch =
        rx::combineLatest(branchesSignal.distinctUntilChanged(), shownRepository->defaultBranchNameValues())
            .deliverOn(scheduler)
            .map([](const std::tuple<std::vector<VLGitBranch>, QString> &inputs) -> OptionalBranch {
                const auto &[branches, name] = inputs;
                // The first branch in list order with that short name is taken. Finding none still
                // sends a value, an empty one, which matters because the sections wait for a value
                // from each of their inputs.
                const auto found = std::find_if(branches.begin(), branches.end(),
                                                [&](const VLGitBranch &branch) { return branch.shortName() == name; });
                return found == branches.end() ? std::nullopt : OptionalBranch(*found);
            })
            .takeUntil(gone)
            .replayLast()
            .setName(QStringLiteral("defaultBranch"));

    // Starting from an empty list lets the sections form before the names have been read; they are
    // formed again when the names arrive.
    lifetime.add(
        recentBranchNamesProperty.bind(shownRepository->recentBranchNames().startWith(QStringList()).takeUntil(gone)));

    // The replay sits inside the gate, so each activation hears the latest checked-out branch
    // again instead of waiting for the next change.
    const rx::Signal<OptionalBranch> currentBranch = forwardWhileActive(currentBranches.takeUntil(gone).replayLast());

    // The date and the tracking branch of a row are read only when the row asks for them, and the
    // date only while the list is shown.
    const rx::Signal<rx::Unit> activeMarker =
        forwardWhileActive(rx::Signal<rx::Unit>::just(rx::Unit()).concat(rx::Signal<rx::Unit>::never()));
    const rx::Signal<APIRepositoryPtr> forkParents = forkParentValues(shownRepository).takeUntil(gone).replayLast();
    auto rowSources = std::make_shared<VLBranchViewModel::Sources>();
    rowSources->targetCommitDate = [weakRepository, activeMarker](const VLGitBranch &branch) {
        // The marker sends one unit at each activation, so a followed date is looked up again
        // whenever the list is shown. The repository is held weakly, because rows can outlive the
        // list, and a lookup after it has gone simply ends without a date.
        return activeMarker.switchMap([weakRepository, branch](const rx::Unit &) {
            const auto repository = weakRepository.lock();
            if (!repository)
                return rx::Signal<QDateTime>::empty();
            return repository->createConcurrentOperation([branch](const VLGitConnectionPtr &connection) {
                return connection->targetCommitForBranch(branch).map([](const VLGitCommitHandle &commit) {
                    // libgit2 gives the committer's time in seconds since the epoch, which is read
                    // here as UTC.
                    return QDateTime::fromSecsSinceEpoch(git_commit_time(commit.get()), Qt::UTC);
                });
            });
        });
    };
    rowSources->currentBranch = currentBranch;
    rowSources->trackingBranch = [weakRepository](const VLGitBranch &branch) {
        if (branch.branchType() == VLGitBranch::Type::Remote)
            return rx::Signal<OptionalBranch>::just(branch);  // a remote branch is its own tracking branch
        // Deferred, so the lookup in git starts when a row subscribes and not when the signal is
        // made.
        return rx::Signal<OptionalBranch>::defer([weakRepository, branch] {
            const auto repository = weakRepository.lock();
            if (!repository)
                return rx::Signal<OptionalBranch>::empty();
            return repository->createConcurrentOperation(
                [branch](const VLGitConnectionPtr &connection) { return connection->trackingBranchForBranch(branch); });
        });
    };
    rowSources->forkParent = forkParents;
    const std::shared_ptr<const VLBranchViewModel::Sources> sharedSources = rowSources;
    // The collator's keys are the dearest part of a row: the rows are published without them, and
    // this queue works them out meanwhile, so that the first keystroke finds them made (one that
    // comes sooner makes those it needs itself).
    const rx::SchedulerPtr keyMaker = sortKeyScheduler;
    const rx::Signal<SharedBranches> branchLists = branchesSignal.map([](const std::vector<VLGitBranch> &branches) {
        return std::make_shared<const std::vector<VLGitBranch>>(branches);
    });
    // Lists are compared by content, since the mapping above allocates a new vector for each one
    // and the pointers would always differ. When an activation brings the same list again, the
    // existing rows stay, together with the names and keys they have cached. A list that did
    // change replaces any row building still under way for the older one.
    const rx::Signal<SharedRows> rows =
        forwardWhileActive(branchLists)
            .distinctUntilChanged([](const SharedBranches &a, const SharedBranches &b) { return *a == *b; })
            .switchMap([scheduler, sharedSources, keyMaker](const SharedBranches &branches) {
                // Deferring puts the loop inside the subscription, and subscribeOn then moves it
                // to the background. Without the defer the rows would be made on whichever thread
                // delivered the list.
                return rx::Signal<SharedRows>::defer([branches, sharedSources, keyMaker] {
                           Rows made;
                           made.reserve(branches->size());
                           for (const VLGitBranch &branch : *branches)
                               made.push_back(VLBranchViewModel::create(branch, sharedSources));
                           // Weakly: rows the list has dropped meanwhile are neither worked on nor kept
                           // (nor freed on that queue).
                           std::vector<std::weak_ptr<VLBranchViewModel>> keyRows(made.begin(), made.end());
                           keyMaker->schedule([keyRows = std::move(keyRows)] {
                               for (const std::weak_ptr<VLBranchViewModel> &weakRow : keyRows) {
                                   if (const VLBranchViewModelPtr row = weakRow.lock())
                                       row->searchKey()->sortKey();
                               }
                           });
                           // The vector is moved from last, because the weak pointers for the key
                           // queue were taken from it above.
                           return rx::Signal<SharedRows>::just(std::make_shared<const Rows>(std::move(made)));
                       })
                    .subscribeOn(scheduler);
            })
            .setName(QStringLiteral("branchViewModels"));

    const std::shared_ptr<VLRepository> repositoryForSections = shownRepository;
    const std::weak_ptr<VLRepository> weakForSections = repositoryForSections;
    // Nothing is sent until each of the five inputs has a value; after that a change in any one of
    // them sorts all rows again. The tuple keeps the order of the arguments, which the unpacking
    // below relies on.
    const rx::Signal<VLBranchSections> sections =
        rx::combineLatest(rows, defaultBranch, recentBranchNamesProperty.values(), currentBranch,
                          includeCurrentBranchProperty.values().distinctUntilChanged())
            .deliverOn(scheduler)
            .map([weakForSections](
                     const std::tuple<SharedRows, OptionalBranch, QStringList, OptionalBranch, bool> &inputs) {
                const auto &[made, defaultRow, recent, current, include] = inputs;
                // The repository is locked for this one call. If it has gone, sectionsOfRows gets
                // null and does without the recent section.
                return sectionsOfRows(*made, defaultRow, recent, current, include, weakForSections.lock());
            });
    // Wrapped in an optional to tell "not sorted yet" from "sorted, but no branches". The first
    // leaves the loading placeholder in place, the second leads to the one for no branches.
    lifetime.add(allSectionsProperty.bind(
        sections.map([](const VLBranchSections &all) { return std::optional<VLBranchSections>(all); })));

    // Filtering starts from the stored sections, so typing does not build or sort in rows again. A
    // result equal in both sections and text is dropped before ranking, and so does not make a
    // chooser reload.
    filteredRowAndViewModels =
        rx::combineLatest(allSectionsProperty.values()
                              .filter([](const std::optional<VLBranchSections> &all) { return all.has_value(); })
                              .map([](const std::optional<VLBranchSections> &all) { return *all; }),
                          filterTexts.deliverOn(scheduler))
            .deliverOn(scheduler)
            .map([](const std::tuple<VLBranchSections, QString> &inputs) {
                return filterSections(std::get<0>(inputs), std::get<1>(inputs));
            })
            .distinctUntilChanged()
            .map(rankedRows)
            .setName(QStringLiteral("filteredRowAndViewModelsSignal"));

    const std::weak_ptr<VLBranchesListViewModel> weakSelf = weak_from_this();
    // The loading placeholder is put in front on this path only, so subscribers to
    // filteredRowAndViewModelsSignal do not receive it. It is what a chooser shows until the first
    // sections have been filtered.
    const auto published = vl_ensureDeliveryOnMainThread(
        filteredRowAndViewModels.startWith(placeholderRows(std::make_shared<VLLoadingViewModel>())).takeUntil(gone));
    lifetime.add(published.subscribeNext([weakSelf](const VLBranchesFilteredRows &rows) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // The order matters: the row index refers to these sections, so whoever reacts to the
        // index must find the matching sections already set.
        self->viewModelsBySectionProperty.set(rows.sections);
        self->filteredRowProperty.set(rows.filteredRow);
    }));
}

rx::Signal<VLGitLFSProgress> VLBranchesListViewModel::checkoutBranchViewModel(const VLBranchListItemPtr &row) const
{
    // A header, which is null, and a placeholder both fail this cast and get the error below
    // without any git operation being started.
    const auto branchRow = std::dynamic_pointer_cast<VLBranchViewModel>(row);
    if (!branchRow) {
        return rx::Signal<VLGitLFSProgress>::error(
            qrv_errorWithDomain(VLBranchesListViewModelErrorDomain, -1,
                                {{ErrorLocalizedDescriptionKey, vl::localized("Unable to checkout branch")}}));
    }
    const VLGitBranch branch = branchRow->model();
    // The pointer is captured in place of the model, so a checkout still running when the
    // chooser's model goes can count its switch.
    const std::shared_ptr<VLUsageTracker> usage = tracker;
    const auto checkout =
        shownRepository
            ->createExclusiveOperation([branch](const VLExclusiveGitConnectionPtr &connection) {
                return connection->checkoutBranch(branch, false);
            })
            .doCompleted([usage] {
                // Only a switch that happened counts.
                if (usage)
                    usage->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::BranchSwitch); });
            })
            .catchError([](const Error &error) {
                QString reason = error.userInfo().value(ErrorLocalizedDescriptionKey).toString();
                const QString suggestion = error.userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString();
                // The original description and suggestion are joined before the description is
                // replaced, or git's reason would be lost. "Conflict" with "Commit first" becomes
                // those two on separate lines, one alone is used as it is, and with neither no
                // suggestion is added.
                if (!suggestion.isEmpty())
                    reason = reason.isEmpty() ? suggestion : reason + QLatin1Char('\n') + suggestion;
                QVariantMap additions{{ErrorLocalizedDescriptionKey, vl::localized("Unable to checkout branch")}};
                if (!reason.isEmpty())
                    additions.insert(ErrorLocalizedRecoverySuggestionKey, reason);
                return rx::Signal<VLGitLFSProgress>::error(qrv_errorByAddingOptionalUserInfo(error, additions));
            });
    return vl_ensureDeliveryOnMainThread(checkout);
}
