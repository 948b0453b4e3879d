/*
 * Keeps the rows of a completion list, shows them in a list view built on first use, and tracks
 * which row is selected. New completions reset the model, resize the container from the current
 * cell's size hint and select the first row. Selection changes and scrolling both end in
 * announceSelection, which emits the selected row with the rows in view; the popover's fill colour
 * can be kept in step from that signal. The view is held by guarded pointers because it can be
 * destroyed before the controller.
 */
#include "VLAutocompletePopoverViewController.h"

#include "Log.h"
#include "Style/VLColorCatalog.h"
#include "VLAutocompleteCellViews.h"
#include "Views/VLPopover.h"

#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// ---- Rows

void VLAutocompleteCompletionsModel::setCompletions(std::vector<VLAutocompleteItem> completions)
{
    // A model reset clears the view's current row and selection without selection signals, so the
    // caller has to select a row again afterwards.
    beginResetModel();
    items = std::move(completions);
    endResetModel();
}

int VLAutocompleteCompletionsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(items.size());
}

QVariant VLAutocompleteCompletionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(items.size()))
        return QVariant();
    const VLAutocompleteItem &item = items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case AutocompleteStringRole:
        return item.autocompleteString();
    case RepresentedObjectRole:
        return item.representedObject();
    default:
        return QVariant();
    }
}

void VLAutocompletePopoverTableRowView::drawSelection(QPainter *painter, const QRect &rect)
{
    // The gradient runs upwards, so stop 0 is the bottom edge and stop 1 the top edge, where the
    // row meets the popover's fill.
    QLinearGradient gradient(rect.bottomLeft(), rect.topLeft());
    gradient.setColorAt(0, vl_selectedCellBackgroundGradientStartColor().toQColor());
    gradient.setColorAt(1, topColor());
    painter->fillRect(rect, gradient);
}

void VLAutocompletePopoverBackgroundView::setTopRowSelected(bool selected)
{
    // Stored even when the popover is gone. The colour also depends on the popover's edge, so this
    // has to be called again with the same flag after the popover has been placed.
    topRowSelected = selected;
    if (!popover)
        return;
    popover->setFillColor(selected && popover->popoverEdge() == Qt::BottomEdge
                              ? VLAutocompletePopoverTableRowView::topColor()
                              : QColor(Qt::white));
    if (QWidget *window = popover->window())
        window->update();
}

// ---- The list

VLAutocompletePopoverViewController::VLAutocompletePopoverViewController(QObject *parent)
    : QObject(parent), model(new VLAutocompleteCompletionsModel(this))
{}

VLAutocompletePopoverViewController::~VLAutocompletePopoverViewController()
{
    // The popover owns the view; the list must not keep drawing with a cell that is gone.
    if (list)
        list->setItemDelegate(nullptr);
}

QWidget *VLAutocompletePopoverViewController::view()
{
    if (container)
        return container;
    // Created without a parent, so whoever shows it must take ownership. Focus is refused here and
    // on the list itself, so that clicks do not take it from the text.
    container = new QWidget;
    container->setFocusPolicy(Qt::NoFocus);
    container->setAccessibleName(QStringLiteral("Completions"));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 4, 0, 4);
    list = new QListView;
    list->setModel(model);
    list->setFocusPolicy(Qt::NoFocus);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row and reuse the result, which requires every row of a cell to
    // have the same size.
    list->setUniformItemSizes(true);
    list->setAccessibleName(QStringLiteral("Completion list"));
    // Applies a cell that was set before the view existed.
    if (delegate)
        list->setItemDelegate(delegate.get());
    layout->addWidget(list);
    // An invalid current index, as left by clearing, makes this select call clear the selection
    // too.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        // Clicking a row selects it; the text keeps the focus.
        list->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        announceSelection();
    });
    // Scrolling changes which row is the first in view even when the selection stays, so listeners
    // have to be told here as well.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { announceSelection(); });
    // The 8 covers the layout's top and bottom margins of 4 each. Before a cell is set the row
    // height is 26, giving 26 * 6 + 8 = 164.
    container->resize(260, rowHeight() * visibleRows + 8);
    return container;
}

QListView *VLAutocompletePopoverViewController::tableView()
{
    view();
    return list;
}

void VLAutocompletePopoverViewController::setTableCellViewClass(const QString &cellViewClass)
{
    if (cellViewClass == cellClass)
        return;
    std::unique_ptr<QStyledItemDelegate> made = vl_makeAutocompleteCellView(cellViewClass);
    VL_ASSERT_MSG(made != nullptr, QStringLiteral("%1 must provide a cell view class").arg(cellViewClass));
    cellClass = cellViewClass;
    // The list gets the new cell before the old one is destroyed by the move below; in the other
    // order it would briefly point at a deleted delegate.
    tableView()->setItemDelegate(made.get());
    delegate = std::move(made);
}

int VLAutocompletePopoverViewController::rowHeight() const
{
    if (!delegate)
        return 26;
    // Asked with an invalid index, so a cell's size hint has to work without a row.
    return delegate->sizeHint(QStyleOptionViewItem(), QModelIndex()).height();
}

void VLAutocompletePopoverViewController::setCurrentCompletions(std::vector<VLAutocompleteItem> completions)
{
    // Creates the view if needed, which the container access below relies on.
    QListView *table = tableView();
    model->setCompletions(std::move(completions));
    // The list takes the cell's width and as many rows as it shows, at most the fixed number.
    const QSize cell = delegate ? delegate->sizeHint(QStyleOptionViewItem(), QModelIndex()) : QSize(260, 26);
    // Ten completions give 6 rows and three give 3. An empty list still gets the height of one
    // row.
    const int rows = std::clamp(int(model->completions().size()), 1, int(visibleRows));
    container->resize(cell.width(), cell.height() * rows + 8);
    table->verticalScrollBar()->setValue(0);
    selectRow(model->completions().empty() ? -1 : 0);
}

int VLAutocompletePopoverViewController::selectedRow() const
{
    if (!list)
        return -1;
    // The list has a single column, so a selected item is also a full selected row.
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void VLAutocompletePopoverViewController::selectRow(int row)
{
    QListView *table = tableView();
    // Any row out of range, such as the -1 passed for an empty list, clears the selection.
    if (row < 0 || row >= model->rowCount()) {
        table->selectionModel()->clear();
        announceSelection();
        return;
    }
    const QModelIndex index = model->index(row);
    table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Announces even if the row was already current, when the view sends no change. If it did
    // change, the handler in view has announced it too, so listeners may hear the same values
    // twice.
    announceSelection();
}

std::optional<VLAutocompleteItem> VLAutocompletePopoverViewController::selectedCompletion() const
{
    const int row = selectedRow();
    if (row < 0 || row >= int(model->completions().size()))
        return std::nullopt;
    return model->completions()[size_t(row)];
}

QString VLAutocompletePopoverViewController::currentlySelectedCompletion() const
{
    const std::optional<VLAutocompleteItem> item = selectedCompletion();
    return item ? item->autocompleteString() : QString();
}

void VLAutocompletePopoverViewController::moveDown()
{
    const int row = selectedRow();
    // With nothing selected the row is -1, so the first press selects row 0; with no rows, 0 >= 0
    // stops here.
    if (row + 1 >= model->rowCount())
        return;
    selectRow(row + 1);
    // One row below the selection stays in view.
    if (row + 2 < model->rowCount())
        list->scrollTo(model->index(row + 2));
    else
        list->scrollTo(model->index(row + 1));
}

void VLAutocompletePopoverViewController::moveUp()
{
    const int row = selectedRow();
    if (row <= 0)
        return;
    selectRow(row - 1);
    // From row 5 the selection goes to 4 and row 3 is scrolled into view; from row 1 both are row
    // 0.
    list->scrollTo(model->index(row - 1 > 0 ? row - 2 : 0));
}

std::pair<int, int> VLAutocompletePopoverViewController::visibleRange() const
{
    if (!list || model->rowCount() == 0)
        return {0, 0};
    const QRect area = list->viewport()->rect();
    // Probes one pixel inside the corner. A row that is only partly visible counts as in view.
    const QModelIndex first = list->indexAt(area.topLeft() + QPoint(1, 1));
    if (!first.isValid())
        return {0, 0};
    QModelIndex last = list->indexAt(QPoint(1, area.bottom() - 1));
    // When the rows end above the bottom of the area the probe hits nothing, and the last row is
    // taken. First row 2 and last row 7 give {2, 6}.
    if (!last.isValid())
        last = model->index(model->rowCount() - 1);
    return {first.row(), last.row() - first.row() + 1};
}

void VLAutocompletePopoverViewController::announceSelection()
{
    const auto [first, count] = visibleRange();
    Q_EMIT selectionChanged(selectedRow(), first, count);
}
