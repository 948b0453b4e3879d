/*
 * Turns the grouped repository list into rows and serves them to the view. Each row holds either a
 * group or an entry, and that decides its data and flags. A new grouping resets everything,
 * including the highlight and the bindings to the old entries; between groupings a change in an
 * entry only announces its row, and the view then reads the current value from the entry.
 */
#include "VLRepositoryListOutlineModel.h"

#include "Bindings/Bindings.h"

VLRepositoryListOutlineModel::VLRepositoryListOutlineModel(const VLRepositoryListViewModelPtr &viewModel,
                                                           QObject *parent)
    : QAbstractListModel(parent)
{
    rx::bind(viewModel->groupedItems().values(), this,
             [](VLRepositoryListOutlineModel *model,
                const std::optional<QList<VLRepositoryListGroupingItemViewModelPtr>> &groups) {
                 // A grouping that has no value yet counts as an empty list and clears the rows.
                 model->reload(groups.value_or(QList<VLRepositoryListGroupingItemViewModelPtr>()));
             });
}

void VLRepositoryListOutlineModel::reload(const QList<VLRepositoryListGroupingItemViewModelPtr> &groups)
{
    beginResetModel();
    // The old bindings end before the rows are replaced, so entries that have left the list no
    // longer cause updates here.
    itemBindings.dispose();
    itemBindings = rx::CompoundDisposable();
    rows.clear();
    // The highlight is a row number, which could point at a different entry once the rows are
    // rebuilt.
    highlighted = -1;
    for (const VLRepositoryListGroupingItemViewModelPtr &group : groups) {
        // A group with two entries takes rows 0 to 2, so the next header is row 3.
        rows.append(Row{group, nullptr});
        for (const VLRepositoryListItemViewModelPtr &item : group->repositoryListItems())
            rows.append(Row{nullptr, item});
    }
    endResetModel();

    // Each entry repaints its row when what it shows changes (the values now are already shown).
    for (int row = 0; row < rows.size(); ++row) {
        const VLRepositoryListItemViewModelPtr item = rows[row].item;
        if (!item)
            continue;
        // The handler is tied to the entry's own signals; a strong pointer in it could keep the
        // entry alive.
        const std::weak_ptr<VLRepositoryListItemViewModel> weak = item;
        auto changed = [this, weak](const auto &) {
            if (const auto strong = weak.lock()) {
                // The row is looked up at the time of the change rather than remembered.
                const int at = rowForItem(strong);
                if (at >= 0)
                    Q_EMIT dataChanged(index(at), index(at));
            }
        };
        itemBindings.add(
            rx::bind(item->displayName().changes(), this,
                     [changed](VLRepositoryListOutlineModel *, const VLRepositoryListDisplayName &v) { changed(v); }));
        itemBindings.add(rx::bind(item->icon().changes(), this,
                                  [changed](VLRepositoryListOutlineModel *, const QString &v) { changed(v); }));
        itemBindings.add(rx::bind(item->cloningOrSyncing().changes(), this,
                                  [changed](VLRepositoryListOutlineModel *, const bool &v) { changed(v); }));
    }
}

int VLRepositoryListOutlineModel::rowCount(const QModelIndex &parent) const
{
    // Qt asks for children with a valid parent; a flat list must answer zero there.
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant VLRepositoryListOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Row &row = rows[index.row()];
    // A header gives an empty value for the entry roles, which reads as false or as an empty
    // string, so it has no busy mark, icon or highlight.
    if (row.group) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.group->displayName();
        case GroupRole:
            return true;
        default:
            return QVariant();
        }
    }
    const VLRepositoryListDisplayName name = row.item->displayName().get();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return name.plainText();
    case OwnerRole:
        return name.owner;
    case NameRole:
        return name.name;
    case IconNameRole:
        return row.item->icon().get();
    case BusyRole:
        return row.item->cloningOrSyncing().get();
    case GroupRole:
        return false;
    case HighlightedRole:
        return index.row() == highlighted;
    default:
        return QVariant();
    }
}

Qt::ItemFlags VLRepositoryListOutlineModel::flags(const QModelIndex &index) const
{
    // Headers stay enabled but cannot be selected, which keeps clicks and arrow keys in the list
    // from choosing one.
    if (!index.isValid() || index.row() >= rows.size() || rows[index.row()].group)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

VLRepositoryListItemViewModelPtr VLRepositoryListOutlineModel::itemAtRow(int row) const
{
    // Out of range rows give null, so callers may pass -1 for no row.
    return row >= 0 && row < rows.size() ? rows[row].item : nullptr;
}

bool VLRepositoryListOutlineModel::isGroupRow(int row) const
{
    return row >= 0 && row < rows.size() && rows[row].group != nullptr;
}

int VLRepositoryListOutlineModel::rowForItem(const VLRepositoryListItemViewModelPtr &item) const
{
    if (!item)
        return -1;
    for (int row = 0; row < rows.size(); ++row) {
        // Entries are compared by isEqual, not by pointer, so another object for the same entry
        // still finds its row after a regrouping.
        if (rows[row].item && rows[row].item->isEqual(*item))
            return row;
    }
    return -1;
}

void VLRepositoryListOutlineModel::setHighlightedRow(int row)
{
    const int previous = highlighted;
    // A row outside the list clears the highlight: with five rows, asking for 7 stores -1.
    highlighted = row >= 0 && row < rows.size() ? row : -1;
    // Both the old and the new row are announced, since one loses the background and the other
    // gains it.
    if (previous >= 0 && previous < rows.size())
        Q_EMIT dataChanged(index(previous), index(previous));
    if (highlighted >= 0)
        Q_EMIT dataChanged(index(highlighted), index(highlighted));
}
