/*
 * Feeds a table from one list of item view models and one map of row heights. Assigning items
 * refills the map with the items' estimates and reloads. When the table adds a row view, a
 * subscription to its cell's height signal begins and passes each height to storeHeight, which
 * raises the row's entry and tells the table. The subscription ends when the row view is removed
 * or the list is destroyed.
 */
#include "VLListView.h"

#include "Style/VLColorCatalog.h"
#include "VLTableCellView.h"

#include <QResizeEvent>

#include <cmath>

VLListView::VLListView(QWidget *parent) : VLFirstResponderValidatingTableView(parent)
{}

VLListView::~VLListView()
{
    // The callbacks guard themselves with a QPointer, but that is cleared only in the base
    // destructors, after this class's members are gone, so the subscriptions have to end here.
    for (rx::Disposable &measuring : measurements)
        measuring.dispose();
}

void VLListView::setItems(const QList<VLListItemPtr> &items)
{
    // The flag lets the very first assignment through even when it is empty and so equal to the
    // initial list.
    if (itemsAssigned && vl_listItemArraysEqual(items, listItems))
        return;
    itemsAssigned = true;
    listItems = items;
    rowHeights.clear();
    for (qsizetype row = 0; row < listItems.size(); ++row) {
        // A null item or one without an estimate gets no entry, which heightOfRow answers with the
        // default row height.
        if (const std::optional<double> estimate =
                listItems[row] ? listItems[row]->underestimatedHeight() : std::nullopt)
            rowHeights.insert(int(row), *estimate);
    }
    reloadData();
    scrollToTop();
}

bool VLListView::isGroupRow(int row)
{
    const VLListItemPtr item = itemForRow(row);
    return item && item->isGroupItem().value_or(false);
}

double VLListView::heightOfRow(int row)
{
    // A missing entry reads as 0, so an estimate of zero or less counts as none.
    const double stored = rowHeights.value(row, 0);
    return stored > 0 ? stored : rowHeight();
}

QWidget *VLListView::viewForRow(int row)
{
    const VLListItemPtr item = itemForRow(row);
    if (!item)
        return nullptr;
    // Without an identifier of its own an item is looked up by className(). A view that is not a
    // VLTableCellView is returned without being given the item.
    QWidget *view = makeViewWithIdentifier(item->cellViewIdentifier().value_or(item->className()), this);
    if (auto *cell = qobject_cast<VLTableCellView *>(view))
        cell->setObjectValue(item);
    return view;
}

VLRowView *VLListView::rowViewForRow(int row)
{
    return isGroupRow(row) ? makeRowViewWithIdentifier(VLListGroupRowViewIdentifier) : nullptr;
}

void VLListView::didAddRowView(VLRowView *rowView, int row)
{
    VLFirstResponderValidatingTableView::didAddRowView(rowView, row);
    rowView->setBackgroundColor(isGroupRow(row) ? QColor(vl_groupRowBackgroundColor()) : backgroundColor());
    auto *cell = qobject_cast<VLTableCellView *>(rowView->viewAtColumn(0));
    if (!cell)
        return;
    // The cell's height with the item it was given, for as long as the row is on screen.
    QPointer<VLListView> list(this);
    // Each height is paired with the first item the cell delivers, since take(1) ignores later
    // ones, and a repeated pair is dropped.
    rx::Disposable measuring = rx::combineLatest(cell->intrinsicHeightSignal(), cell->objectValue().values().take(1))
                                   .distinctUntilChanged()
                                   .subscribeNext([list, row](const std::tuple<double, VLListItemPtr> &measured) {
                                       if (list)
                                           list->cacheHeightForRow(std::get<0>(measured), std::get<1>(measured), row);
                                   });
    measurements.insert(rowView, measuring);
}

void VLListView::didRemoveRowView(VLRowView *rowView, int row)
{
    // Taking the entry out of the hash leaves room for a new subscription should the same row view
    // be added again.
    if (auto measuring = measurements.take(rowView); !measuring.isNull())
        measuring.dispose();
    VLFirstResponderValidatingTableView::didRemoveRowView(rowView, row);
}

void VLListView::cacheHeight(double height, const VLListItemPtr &item)
{
    // Among equal items only the first row gets the height.
    for (qsizetype row = 0; row < listItems.size(); ++row) {
        if (vl_listItemsEqual(listItems[row], item)) {
            storeHeight(height, int(row));
            return;
        }
    }
}

// When the item is no longer in that row, the height goes to the first equal item, or nowhere if
// none is left.
void VLListView::cacheHeightForRow(double height, const VLListItemPtr &item, int row)
{
    // The row the cell stands in, while it still shows that row's item: equal items in other rows
    // keep their own heights.
    if (row >= 0 && row < listItems.size() && listItems[row] == item)
        storeHeight(height, row);
    else
        cacheHeight(height, item);
}

void VLListView::storeHeight(double height, int row)
{
    // A height of 41.2 is stored as 42; a later 41.8 also rounds to 42 and is ignored, while 42.3
    // raises the row to 43. An estimate of 50 outlasts both.
    const double rounded = std::ceil(height);
    if (rounded <= 0 || rowHeights.value(row, 0) >= rounded)
        return;
    // Stored before the table is told, so heightOfRow already answers with the new value.
    rowHeights.insert(row, rounded);
    noteHeightOfRowsWithIndexesChanged({row});
}

void VLListView::resizeEvent(QResizeEvent *event)
{
    // At another width every row is measured again, and may shrink.
    if (event->size().width() != event->oldSize().width())
        rowHeights.clear();
    // The estimates are not put back after a width change: rows use the default height until a
    // cell reports one. A change of height alone keeps the map.
    VLFirstResponderValidatingTableView::resizeEvent(event);
}
