#pragma once

#include "Reactive/Reactive.h"
#include "VLFirstResponderValidatingTableView.h"
#include "Views/VLListItemViewModel.h"

#include <QHash>
#include <QMap>

// The row view identifier of group rows; the screen registers a row view under it.
inline const QString VLListGroupRowViewIdentifier = QStringLiteral("VLListGroupRowViewIdentifier");

// A table of item view models, one row per item, each row as high as its cell says it wants to be.
// A screen registers its cells (VLTableCellView subclasses) under the items' identifiers and sets
// `items`; the list makes a cell only for the rows on screen. Until a row's cell is measured the
// row is the item's estimate, else the row height; a measured row only grows, until the items or
// the list's width change. Rows are never selected. Main thread only.
class VLListView : public VLFirstResponderValidatingTableView {
    Q_OBJECT
public:
    explicit VLListView(QWidget *parent = nullptr);
    ~VLListView() override;

    QList<VLListItemPtr> items() const { return listItems; }
    // A list equal to the one shown changes nothing; any other reloads and scrolls to the top.
    void setItems(const QList<VLListItemPtr> &items);

    VLListItemPtr itemForRow(int row) const { return listItems.value(row); }
    bool isGroupRow(int row) override;
    // Stores the height, rounded up, for the item's row when it is taller than the stored one.
    void cacheHeight(double height, const VLListItemPtr &item);
    // The estimate or the largest measured height of each row that has one.
    QMap<int, double> heightsByRow() const { return rowHeights; }

protected:
    int numberOfRowsInTableView() override { return int(listItems.size()); }
    double heightOfRow(int row) override;
    QWidget *viewForRow(int row) override;
    VLRowView *rowViewForRow(int row) override;
    void didAddRowView(VLRowView *rowView, int row) override;
    void didRemoveRowView(VLRowView *rowView, int row) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cacheHeightForRow(double height, const VLListItemPtr &item, int row);
    void storeHeight(double height, int row);

    QList<VLListItemPtr> listItems;
    bool itemsAssigned = false;
    QMap<int, double> rowHeights;
    QHash<const VLRowView *, rx::Disposable> measurements;
};
