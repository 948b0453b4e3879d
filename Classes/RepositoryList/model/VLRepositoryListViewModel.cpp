/*
 * Turns the state store's list of repositories into the sidebar's rows and keeps one of them
 * selected. Each new list goes through rebuildItems, which makes or reuses entries and sorts them,
 * and then through regroup, which applies the filter and publishes the groups. Selecting,
 * restoring and removing read the rows back from those published groups, so they work on what the
 * filter lets through and need regroup to have run first. A filter change or a changed hosted
 * counterpart runs regroup alone and leaves the entries as they are.
 */
#include "VLRepositoryListViewModel.h"

#include "Extensions/VLSearchFolding.h"
#include "Extensions/VLSignalExtensions.h"
#include "SavedState/VLPersistentStateManager.h"

#include <QSet>

#include <algorithm>

std::shared_ptr<VLRepositoryListViewModel>
VLRepositoryListViewModel::create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                  const std::shared_ptr<VLUsageTracker> &usageTracker,
                                  const std::shared_ptr<VLPersistentStateManager> &stateManager,
                                  ItemEnvironment itemEnvironment)
{
    VL_ASSERT(stateManager != nullptr);
    auto model = std::make_shared<VLRepositoryListViewModel>(Private(), cloningRepositoriesManager, usageTracker,
                                                             stateManager, std::move(itemEnvironment));
    // The wiring can't move into the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, and the callbacks would then do nothing.
    model->setUp();
    // This finds a row only if the store delivered its list during setUp; otherwise the selection
    // is null at this point.
    model->selectRepositoryListItem(nullptr);
    return model;
}

VLRepositoryListViewModel::VLRepositoryListViewModel(
    Private, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const std::shared_ptr<VLUsageTracker> &usageTracker, const std::shared_ptr<VLPersistentStateManager> &stateManager,
    ItemEnvironment itemEnvironment)
    : cloningManager(cloningRepositoriesManager), tracker(usageTracker), stateManager(stateManager),
      itemEnvironment(std::move(itemEnvironment))
{}

VLRepositoryListViewModel::~VLRepositoryListViewModel()
{
    // These are kept apart from lifetime because every rebuild replaces them, while the
    // subscriptions in lifetime last as long as the model.
    for (rx::Disposable &subscription : itemSubscriptions)
        subscription.dispose();
    lifetime.dispose();
}

void VLRepositoryListViewModel::setUp()
{
    const std::weak_ptr<VLRepositoryListViewModel> weak = weak_from_this();
    lifetime.add(vl_ensureDeliveryOnMainThread(stateManager->localRepositoriesSignal())
                     .subscribeNext([weak](const VLLocalRepositories &list) {
                         if (const auto self = weak.lock())
                             self->rebuildItems(list);
                     }));
    lifetime.add(filterProperty.changes().distinctUntilChanged().subscribeNext([weak](const QString &) {
        if (const auto self = weak.lock())
            self->regroup();
    }));
}

void VLRepositoryListViewModel::rebuildItems(const QList<VLRepositoryPtr> &repositories)
{
    // Counts how often each short name occurs. With "app", "app" and "lib", both "app" entries
    // show their owner and "lib" does not; once one "app" is gone, the other is remade without it.
    QHash<QString, int> nameCounts;
    for (const VLRepositoryPtr &repository : repositories)
        ++nameCounts[repository->shortDisplayName()];

    // A repository the list already shows keeps its entry unless its owner now shows or hides, so
    // tracking many folders one after another makes one entry each time, not the whole list again.
    QHash<const VLRepository *, VLRepositoryListItemViewModelPtr> shown;
    // The raw pointers stay valid as keys because the entries in items still hold their
    // repositories. The lookup goes by object, so a new object for the same folder gets a new
    // entry.
    for (const VLRepositoryListItemViewModelPtr &item : std::as_const(items))
        shown.insert(item->repository().get(), item);
    QList<VLRepositoryListItemViewModelPtr> made;
    made.reserve(repositories.size());
    for (const VLRepositoryPtr &repository : repositories) {
        const bool showOwner = nameCounts.value(repository->shortDisplayName()) > 1;
        const VLRepositoryListItemViewModelPtr kept = shown.value(repository.get());
        made.append(kept && kept->showsOwner() == showOwner
                        ? kept
                        : VLRepositoryListItemViewModel::create(repository, cloningManager, tracker, showOwner,
                                                                itemEnvironment));
    }
    std::stable_sort(made.begin(), made.end(),
                     [](const VLRepositoryListItemViewModelPtr &a, const VLRepositoryListItemViewModelPtr &b) {
                         return VLRepositoryListItemViewModel::sortsBefore(*a, *b);
                     });

    // Kept entries are subscribed again below, so the old subscriptions have to end first or one
    // change would regroup several times.
    for (rx::Disposable &subscription : itemSubscriptions)
        subscription.dispose();
    itemSubscriptions.clear();
    // The cache is keyed by address, and an entry dropped here can leave its address to a later
    // one, so the cache starts empty with each list.
    foldedNames.clear();
    items = made;

    // A repository that gains, loses or changes its hosted counterpart moves to its new group.
    const std::weak_ptr<VLRepositoryListViewModel> weak = weak_from_this();
    for (const VLRepositoryListItemViewModelPtr &item : items) {
        // The first value of each stream is skipped, as the regroup below reads the present
        // counterpart of every entry anyway.
        itemSubscriptions.push_back(vl_ensureDeliveryOnMainThread(item->repository()->vantrelRepositoryValues().skip(1))
                                        .subscribeNext([weak](const APIRepositoryPtr &) {
                                            if (const auto self = weak.lock())
                                                self->regroup();
                                        }));
    }
    // Has to come before restoreIfReady, which looks for its row in the groups published here.
    regroup();
    restoreIfReady();
}

bool VLRepositoryListViewModel::matchesFilter(const VLRepositoryListItemViewModelPtr &item, const QString &foldedFilter)
{
    const QString shown = item->displayName().get().plainText();
    // A missing key yields a pair of null strings. The isNull test catches that case even when the
    // shown name is itself empty, where comparing the names alone would find no difference.
    auto &entry = foldedNames[item.get()];
    if (entry.second.isNull() || entry.first != shown)
        entry = {shown, vl_foldedForSearch(shown)};
    // Matches anywhere in the shown text, so an owner can be searched for only where the row
    // displays it.
    return entry.second.contains(foldedFilter);
}

void VLRepositoryListViewModel::regroup()
{
    const QString filter = filterProperty.get();
    QList<VLRepositoryListItemViewModelPtr> shown;
    if (filter.isEmpty()) {
        shown = items;
    } else {
        const QString folded = vl_foldedForSearch(filter);
        // Walks the sorted entries in order, so the filtered rows and later the groups need no
        // sorting of their own.
        for (const VLRepositoryListItemViewModelPtr &item : items) {
            if (matchesFilter(item, folded))
                shown.append(item);
        }
    }
    groupsProperty.set(groupRepositoryItems(shown));
}

QList<VLRepositoryListGroupingItemViewModelPtr>
VLRepositoryListViewModel::groupRepositoryItems(const QList<VLRepositoryListItemViewModelPtr> &items)
{
    // The group constants index this array directly, so they have to stay within 0 to 2, with
    // Vantrel lowest and Other highest for the loop below to reach each group.
    QList<VLRepositoryListItemViewModelPtr> byGroup[3];
    for (const VLRepositoryListItemViewModelPtr &item : items) {
        const APIRepositoryPtr hosted = item->repository()->vantrelRepository();
        const int group = !hosted
            ? VLRepositoryListGroupOther
            : (hosted->server().isEnterprise() ? VLRepositoryListGroupEnterprise : VLRepositoryListGroupVantrel);
        byGroup[group].append(item);
    }
    QList<VLRepositoryListGroupingItemViewModelPtr> groups;
    // Entries a (no counterpart), b (Enterprise) and c (no counterpart) give two groups,
    // Enterprise with b and Other with a and c; Vantrel is left out.
    for (int group = VLRepositoryListGroupVantrel; group <= VLRepositoryListGroupOther; ++group) {
        if (!byGroup[group].isEmpty())
            groups.append(std::make_shared<VLRepositoryListGroupingItemViewModel>(group, byGroup[group]));
    }
    return groups;
}

QList<VLRepositoryListItemViewModelPtr> VLRepositoryListViewModel::repositoryListItems() const
{
    QList<VLRepositoryListItemViewModelPtr> shown;
    // Until regroup has run once the optional is empty, and callers get an empty list just as when
    // the filter hides every row.
    if (const auto &groups = groupsProperty.get()) {
        for (const VLRepositoryListGroupingItemViewModelPtr &group : *groups)
            shown.append(group->repositoryListItems());
    }
    return shown;
}

void VLRepositoryListViewModel::selectRepositoryListItem(const VLRepositoryListItemViewModelPtr &item)
{
    if (item) {
        // Compares objects, not repositories, and returns before the filter is touched, so
        // choosing the selected row again keeps the search. An equal entry made by a later rebuild
        // is a different object and does clear it.
        if (item == selectionProperty.get())
            return;
        filterProperty.set(QString());
        selectionProperty.set(item);
        return;
    }
    // Cleared before the rows are read, because the change runs regroup and the first row has to
    // come from the unfiltered list.
    filterProperty.set(QString());
    const QList<VLRepositoryListItemViewModelPtr> shown = repositoryListItems();
    selectionProperty.set(shown.isEmpty() ? nullptr : shown.first());
}

void VLRepositoryListViewModel::selectRepository(const VLRepositoryPtr &repository)
{
    VLRepositoryListItemViewModelPtr found;
    if (repository) {
        // Searches only the rows the filter lets through. Without a match found stays null, which
        // makes the call below clear the filter and take the first row.
        for (const VLRepositoryListItemViewModelPtr &item : repositoryListItems()) {
            if (item->repository()->isEqual(*repository)) {
                found = item;
                break;
            }
        }
    }
    selectRepositoryListItem(found);
}

void VLRepositoryListViewModel::setSelectedPathToRestore(const QString &path)
{
    // The first path that is not null wins, even if no list has arrived yet. This method and
    // rebuildItems both call restoreIfReady, so whichever comes last triggers the restore.
    if (pathToRestore || path.isNull())
        return;
    pathToRestore = path;
    restoreIfReady();
}

void VLRepositoryListViewModel::restoreIfReady()
{
    if (restored || !pathToRestore)
        return;
    const QList<VLRepositoryListItemViewModelPtr> shown = repositoryListItems();
    // Leaves restored unset, so the next rebuild tries again.
    if (shown.isEmpty())
        return;
    // Set before the selection changes, so that nothing reacting to that change can start a second
    // restore.
    restored = true;
    VLRepositoryListItemViewModelPtr match;
    for (const VLRepositoryListItemViewModelPtr &item : shown) {
        const auto location = item->repository()->fileLocation();
        // An exact text comparison: "/w/app/" does not find "/w/app". Entries without a location
        // are passed over, and with no match the first row is selected.
        if (location && location->lastSeenFilePathURL().toLocalFile() == *pathToRestore) {
            match = item;
            break;
        }
    }
    selectRepositoryListItem(match);
}

rx::Signal<VLRepositoryPtr> VLRepositoryListViewModel::selectedRepositoryValues() const
{
    return selectionProperty.values().map(
        [](const VLRepositoryListItemViewModelPtr &item) { return item ? item->repository() : VLRepositoryPtr(); });
}

rx::Signal<rx::Unit> VLRepositoryListViewModel::removeRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    const std::weak_ptr<VLRepositoryListViewModel> weak = weak_from_this();
    // Deferred, so the selection is examined at subscription and not when the signal is made. If
    // the model is gone by then, the signal completes without asking the store.
    return rx::Signal<rx::Unit>::defer([weak, repository] {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        const VLRepositoryListItemViewModelPtr selected = self->selectionProperty.get();
        if (selected && selected->repository()->isEqual(*repository)) {
            const QList<VLRepositoryListItemViewModelPtr> shown = self->repositoryListItems();
            const qsizetype index = shown.indexOf(selected);
            // With rows a, b, c, removing the selected b moves to c. The selection becomes null
            // when the removed row is the last one or the filter hides it.
            self->selectionProperty.set(index >= 0 && index + 1 < shown.size() ? shown[index + 1] : nullptr);
        }
        // Only the tracking ends: the folder and everything in it stay as they are.
        return self->stateManager->removeLocalRepository(repository)
            .deliverOn(rx::Scheduler::mainThread())
            .doCompleted([weak] {
                // Fills only an empty selection, so a row chosen while the removal ran is kept.
                // This step runs on completion alone; after an error the selection stays where it
                // was moved to.
                const auto strong = weak.lock();
                if (!strong || strong->selectionProperty.get())
                    return;
                const QList<VLRepositoryListItemViewModelPtr> shown = strong->repositoryListItems();
                strong->selectionProperty.set(shown.isEmpty() ? nullptr : shown.last());
            });
    });
}
