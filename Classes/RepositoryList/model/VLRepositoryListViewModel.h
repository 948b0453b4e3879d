#pragma once

#include "RepositoryList/VLMainWindowRepositoryList.h"
#include "RepositoryList/VLRepositoryListGroupingItemViewModel.h"
#include "RepositoryList/VLRepositoryListItemViewModel.h"
#include "ViewModel.h"

#include <QHash>
#include <QString>

#include <memory>

class VLCloningRepositoriesManager;
class VLPersistentStateManager;
class VLUsageTracker;

// The model behind a main window's sidebar: one entry per tracked repository, sorted by name;
// the entries that match the search text, grouped by where their hosted counterpart lives
// (Vantrel, Enterprise, Other, in that order, empty groups left out); and the one selected entry
// that decides what the window shows.
//
// Entries are rebuilt whenever the state store's list changes; the selection keeps its object,
// which finds its row again because entries compare by repository. Main thread only.
class VLRepositoryListViewModel : public rx::ViewModel,
                                  public VLMainWindowRepositoryList,
                                  public std::enable_shared_from_this<VLRepositoryListViewModel> {
    struct Private {};

public:
    using ItemEnvironment = VLRepositoryListItemViewModel::Environment;

    // Wires the pipelines, then selects the first entry (when the store's list is known already).
    static std::shared_ptr<VLRepositoryListViewModel>
    create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
           const std::shared_ptr<VLUsageTracker> &usageTracker,
           const std::shared_ptr<VLPersistentStateManager> &stateManager,
           ItemEnvironment itemEnvironment = VLRepositoryListItemViewModel::standardEnvironment());
    VLRepositoryListViewModel(Private, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                              const std::shared_ptr<VLUsageTracker> &usageTracker,
                              const std::shared_ptr<VLPersistentStateManager> &stateManager,
                              ItemEnvironment itemEnvironment);
    ~VLRepositoryListViewModel() override;

    // Empty or null: no filtering.
    const rx::Property<QString> &filterString() const { return filterProperty; }
    void setFilterString(const QString &filter) { filterProperty.set(filter); }

    // Every entry, sorted.
    const QList<VLRepositoryListItemViewModelPtr> &viewModels() const { return items; }
    // The filtered entries in groups; none until the first list arrived.
    const rx::ReadOnlyProperty<std::optional<QList<VLRepositoryListGroupingItemViewModelPtr>>> &groupedItems() const
    {
        return groupsProperty;
    }
    // The entries of groupedItems in display order.
    QList<VLRepositoryListItemViewModelPtr> repositoryListItems() const;

    const rx::ReadOnlyProperty<VLRepositoryListItemViewModelPtr> &selectedRepositoryListItem() const
    {
        return selectionProperty;
    }
    // Sets the selection as it is, without the rules of selectRepositoryListItem.
    void setSelectedRepositoryListItem(const VLRepositoryListItemViewModelPtr &item) { selectionProperty.set(item); }
    // A user's choice: clears the filter and selects the entry (nothing when it is the very object
    // selected); null selects the first entry shown after clearing the filter.
    void selectRepositoryListItem(const VLRepositoryListItemViewModelPtr &item);

    // The first value set is paired once with the first non-empty list and selects the entry of
    // that folder (else the first entry).
    void setSelectedPathToRestore(const QString &path);

    // The grouping of the entries, without side effects.
    static QList<VLRepositoryListGroupingItemViewModelPtr>
    groupRepositoryItems(const QList<VLRepositoryListItemViewModelPtr> &items);

    // VLMainWindowRepositoryList
    rx::Signal<VLRepositoryPtr> selectedRepositoryValues() const override;
    // Selects the first shown entry of the repository (the first entry when none is shown).
    void selectRepository(const VLRepositoryPtr &repository) override;
    // When subscribed: moves the selection to the following entry when the repository's entry is
    // selected, stops tracking it (nothing on disk is touched) and, when nothing is selected then,
    // selects the last entry. Completes on the main thread.
    rx::Signal<rx::Unit> removeRepository(const VLRepositoryPtr &repository) override;

private:
    void setUp();
    void rebuildItems(const QList<VLRepositoryPtr> &repositories);
    void regroup();
    bool matchesFilter(const VLRepositoryListItemViewModelPtr &item, const QString &foldedFilter);
    void restoreIfReady();

    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const std::shared_ptr<VLUsageTracker> tracker;
    const std::shared_ptr<VLPersistentStateManager> stateManager;
    const ItemEnvironment itemEnvironment;

    rx::Property<QString> filterProperty;
    QList<VLRepositoryListItemViewModelPtr> items;
    rx::Property<std::optional<QList<VLRepositoryListGroupingItemViewModelPtr>>> groupsProperty;
    rx::Property<VLRepositoryListItemViewModelPtr> selectionProperty;
    // The searchable form of each entry's shown name, made again only when that name changes.
    QHash<const VLRepositoryListItemViewModel *, std::pair<QString, QString>> foldedNames;
    std::optional<QString> pathToRestore;
    bool restored = false;
    std::vector<rx::Disposable> itemSubscriptions;
    rx::CompoundDisposable lifetime;
};
using VLRepositoryListViewModelPtr = std::shared_ptr<VLRepositoryListViewModel>;
