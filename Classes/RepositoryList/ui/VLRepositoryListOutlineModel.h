#pragma once

#include "RepositoryList/VLRepositoryListViewModel.h"

#include <QAbstractListModel>

// The sidebar's rows as a flat Qt item model: each group's header row followed by its entries
// (groups are always open). Rebuilt whenever the list model regroups; entry rows follow their
// entry's name, icon and busy flag. Main thread.
class VLRepositoryListOutlineModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { OwnerRole = Qt::UserRole + 1, NameRole, IconNameRole, BusyRole, GroupRole, HighlightedRole };

    explicit VLRepositoryListOutlineModel(const VLRepositoryListViewModelPtr &viewModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The row's entry; null for a group header or no row.
    VLRepositoryListItemViewModelPtr itemAtRow(int row) const;
    bool isGroupRow(int row) const;
    // The first row showing an entry equal to the item; -1 when none.
    int rowForItem(const VLRepositoryListItemViewModelPtr &item) const;

    int highlightedRow() const { return highlighted; }
    void setHighlightedRow(int row);

private:
    void reload(const QList<VLRepositoryListGroupingItemViewModelPtr> &groups);

    struct Row {
        VLRepositoryListGroupingItemViewModelPtr group;
        VLRepositoryListItemViewModelPtr item;
    };
    QList<Row> rows;
    int highlighted = -1;
    rx::CompoundDisposable itemBindings;
};
