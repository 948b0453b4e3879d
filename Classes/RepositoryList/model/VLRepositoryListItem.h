#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class VLRepositoryListItemViewModel;
using VLRepositoryListItemViewModelPtr = std::shared_ptr<VLRepositoryListItemViewModel>;

// One row of the sidebar: a tracked repository (a leaf that can be selected) or a group header
// (which holds its entries and cannot be selected).
class VLRepositoryListItem {
public:
    virtual ~VLRepositoryListItem() = default;
    // None for a repository entry; the entries of a group.
    virtual std::optional<QList<VLRepositoryListItemViewModelPtr>> children() const = 0;
    // What selecting the row selects: the entry itself; null for a group.
    virtual VLRepositoryListItemViewModelPtr selectionObject() const = 0;
};
