#pragma once

#include "RepositoryList/VLRepositoryListItem.h"
#include "ViewModel.h"

#include <QList>
#include <QString>

#include <memory>

enum VLRepositoryListGroup {
    VLRepositoryListGroupVantrel = 0,     // the hosted counterpart lives on the public service
    VLRepositoryListGroupEnterprise = 1,  // on any other server
    VLRepositoryListGroupOther = 2,       // no hosted counterpart
};

// A group header of the sidebar: its kind, its title and its entries. Groups cannot be selected.
class VLRepositoryListGroupingItemViewModel : public rx::ViewModel, public VLRepositoryListItem {
public:
    VLRepositoryListGroupingItemViewModel(int group,
                                          const QList<VLRepositoryListItemViewModelPtr> &repositoryListItems);

    int group() const { return kind; }
    const QList<VLRepositoryListItemViewModelPtr> &repositoryListItems() const { return items; }
    std::optional<QList<VLRepositoryListItemViewModelPtr>> children() const override { return items; }
    VLRepositoryListItemViewModelPtr selectionObject() const override { return nullptr; }
    // "Vantrel", "Enterprise" or "Other".
    QString displayName() const;

    // The same kind and equal entries, in order.
    bool isEqual(const VLRepositoryListGroupingItemViewModel &other) const;

private:
    const int kind;
    const QList<VLRepositoryListItemViewModelPtr> items;
};
using VLRepositoryListGroupingItemViewModelPtr = std::shared_ptr<VLRepositoryListGroupingItemViewModel>;
