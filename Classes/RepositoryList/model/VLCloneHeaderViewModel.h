#pragma once

#include "APIEntity.h"
#include "Reactive/Reactive.h"
#include "RepositoryList/VLCloneItemViewModel.h"
#include "ViewModel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// One section of the clone tab: a signed-in user or one of its organizations, with the hosted
// repositories of that account that match the filter and are not tracked locally yet, sorted by
// name. The rows are made once per repository list of the account, so filtering and tracking only
// hide and show the same row objects; the filtering runs on a background scheduler and only the
// newest answer counts. Main thread.
class VLCloneHeaderViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLCloneHeaderViewModel> {
    struct Private {};

public:
    // trackedWebURLs: the web pages of the hosted counterparts of the tracked repositories, now and
    // after every change.
    static std::shared_ptr<VLCloneHeaderViewModel> create(const std::shared_ptr<const APIEntity> &entity,
                                                          const rx::Signal<QSet<QUrl>> &trackedWebURLs);
    VLCloneHeaderViewModel(Private, const std::shared_ptr<const APIEntity> &entity);
    ~VLCloneHeaderViewModel() override;

    std::shared_ptr<const APIEntity> entity() const { return entityProperty.get(); }
    // The store hands out a changed copy of an account: its repository list replaces the rows.
    void setEntity(const std::shared_ptr<const APIEntity> &entity);
    QString displayName() const { return entityProperty.get()->login(); }
    // The Enterprise server's host; empty for the public service.
    QString displayContext() const;
    bool isUser() const;

    // None until first computed.
    const rx::ReadOnlyProperty<std::optional<QList<VLCloneItemViewModelPtr>>> &itemViewModels() const
    {
        return itemsProperty;
    }
    const rx::Property<QString> &filterString() const { return filterProperty; }
    void setFilterString(const QString &filter) { filterProperty.set(filter); }

    // Users before organizations, then by name ignoring case.
    static bool sortsBefore(const VLCloneHeaderViewModel &a, const VLCloneHeaderViewModel &b);
    // The rows of the list that match the filter (a plain substring ignoring case) and whose web
    // page is not tracked, in order.
    static QList<VLCloneItemViewModelPtr> filteredItems(const QList<VLCloneItemViewModelPtr> &items,
                                                        const QString &filter, const QSet<QUrl> &trackedWebURLs);

private:
    void setUp(const rx::Signal<QSet<QUrl>> &trackedWebURLs);

    rx::Property<std::shared_ptr<const APIEntity>> entityProperty;
    rx::Property<std::optional<QList<VLCloneItemViewModelPtr>>> itemsProperty;
    rx::Property<QString> filterProperty;
    rx::CompoundDisposable lifetime;
};
using VLCloneHeaderViewModelPtr = std::shared_ptr<VLCloneHeaderViewModel>;
