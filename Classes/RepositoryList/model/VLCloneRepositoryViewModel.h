#pragma once

#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "RepositoryList/VLCloneHeaderViewModel.h"
#include "ViewModel.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class VLCloningRepositoriesManager;
class VLPersistentStateManager;

// What the clone tab lists: the sections that have rows, or the no-matches placeholder when a
// filter matches nothing.
struct VLCloneSections {
    QList<VLCloneHeaderViewModelPtr> sections;
    bool noMatches = false;

    bool operator==(const VLCloneSections &other) const
    {
        return sections == other.sections && noMatches == other.noMatches;
    }
};

// The clone tab's model: one section per signed-in user and per organization of theirs (kept
// across store updates, so their rows and expansion survive refreshes), narrowed by the filter,
// without the repositories tracked locally already; the row to clone, which is always one the
// user sees after the filter has been applied; and the commands that ask for a destination and
// clone the selected repository there over https. Main thread.
class VLCloneRepositoryViewModel : public rx::ViewModel,
                                   public std::enable_shared_from_this<VLCloneRepositoryViewModel> {
    struct Private {};

public:
    static std::shared_ptr<VLCloneRepositoryViewModel>
    create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
           const std::shared_ptr<VLPersistentStateManager> &stateManager);
    VLCloneRepositoryViewModel(Private, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                               const std::shared_ptr<VLPersistentStateManager> &stateManager);
    ~VLCloneRepositoryViewModel() override;

    // None until the first section list is known.
    const rx::ReadOnlyProperty<std::optional<VLCloneSections>> &headerViewModels() const { return sectionsProperty; }
    const rx::Property<QString> &filterString() const { return filterProperty; }
    void setFilterString(const QString &filter) { filterProperty.set(filter); }
    const rx::ReadOnlyProperty<VLCloneItemViewModelPtr> &selectedItem() const { return selectionProperty; }
    void setSelectedItem(const VLCloneItemViewModelPtr &item) { selectionProperty.set(item); }
    // "Clone name" or "Clone Repository".
    const rx::ReadOnlyProperty<QString> &cloneActionTitle() const { return titleProperty; }

    // The user's request to clone; the view answers it with the destination panel.
    const rx::Command<rx::Unit, rx::Unit> &promptForDirectoryCommand() const { return *promptCommand; }
    // Input: the destination folder. Sends the repository once its clone started.
    const rx::Command<QUrl, VLRepositoryPtr> &cloneRepositoryCommand() const { return *cloneCommand; }

    // The shown rows of all sections, in order.
    QList<VLCloneItemViewModelPtr> visibleItems() const;

    // The indexes removed from the old list and inserted into the new one, by identity.
    template <class T>
    static std::pair<QList<qsizetype>, QList<qsizetype>> identityChanges(const QList<T> &oldList,
                                                                         const QList<T> &newList);

private:
    void setUp();
    void updateSections(const QList<std::shared_ptr<const APIEntity>> &entities);
    void updateVisibleSections();
    void selectFirstShownRow();

    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const std::shared_ptr<VLPersistentStateManager> stateManager;
    rx::Signal<QSet<QUrl>> trackedWebURLs;
    QList<VLCloneHeaderViewModelPtr> allSections;
    std::vector<rx::Disposable> sectionSubscriptions;
    rx::Property<std::optional<VLCloneSections>> sectionsProperty;
    rx::Property<QString> filterProperty;
    rx::Property<VLCloneItemViewModelPtr> selectionProperty;
    rx::Property<QString> titleProperty;
    std::optional<rx::Command<rx::Unit, rx::Unit>> promptCommand;
    std::optional<rx::Command<QUrl, VLRepositoryPtr>> cloneCommand;
    rx::CompoundDisposable lifetime;
};
using VLCloneRepositoryViewModelPtr = std::shared_ptr<VLCloneRepositoryViewModel>;

template <class T>
std::pair<QList<qsizetype>, QList<qsizetype>> VLCloneRepositoryViewModel::identityChanges(const QList<T> &oldList,
                                                                                          const QList<T> &newList)
{
    const QSet<const void *> oldSet = [&] {
        QSet<const void *> set;
        for (const T &element : oldList)
            set.insert(element.get());
        return set;
    }();
    QSet<const void *> newSet;
    for (const T &element : newList)
        newSet.insert(element.get());
    QList<qsizetype> removed;
    QList<qsizetype> inserted;
    for (qsizetype i = 0; i < oldList.size(); ++i) {
        if (!newSet.contains(oldList[i].get()))
            removed.append(i);
    }
    for (qsizetype i = 0; i < newList.size(); ++i) {
        if (!oldSet.contains(newList[i].get()))
            inserted.append(i);
    }
    return {removed, inserted};
}
