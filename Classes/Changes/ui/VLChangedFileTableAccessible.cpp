/*
 * Describes the changed-file table to screen readers as a table of cells with text, check state
 * and actions. The table interface creates cell and header objects on demand, registers them with
 * Qt and remembers their ids by row and column, with -1 standing for a header position. A request
 * for a cell goes through one lookup, which reuses a remembered object while it still fits its row
 * and replaces it otherwise. A model change or the table's destruction drops the remembered
 * objects. Cell actions go back to the view and its delegate, so they act as the mouse does.
 */
#include "VLChangedFileTableAccessible.h"

#include "VLChangedFileItemDelegate.h"
#include "Views/VLAccessibleLeaf.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

namespace {

// One cell of the table.
class CellAccessible : public VLAccessibleLeaf,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
public:
    CellAccessible(QTableView *view, const QModelIndex &index) : VLAccessibleLeaf(view), view(view), index(index) {}

    // A client may hold a cell after its row or the table is gone. The weak view pointer and the
    // persistent index both turn invalid then, and comparing models catches a table that was given
    // another one.
    bool isValid() const override { return view && index.isValid() && view->model() == index.model(); }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return QString();
        switch (kind) {
        case QAccessible::Name: {
            // The model's accessible text wins; the displayed text is the fallback when there is
            // none.
            const QString text = index.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? index.data(Qt::DisplayRole).toString() : text;
        }
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect cell = view->visualRect(index);
        // The view reports the cell in viewport coordinates, so it is the viewport, not the table
        // widget, that maps it to the screen.
        return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown = view->viewport()->rect();
        // A cell scrolled out of sight stays valid and is merely marked invisible.
        if (!shown.intersects(view->visualRect(index)))
            state.invisible = true;
        state.selectable = true;
        if (view->selectionModel() && view->selectionModel()->isSelected(index))
            state.selected = true;
        // This follows the table's current cell, whether or not the table itself has the keyboard
        // focus.
        if (view->currentIndex() == index)
            state.focused = true;
        const QVariant check = index.data(Qt::CheckStateRole);
        // Both the flag and a check value are required, so cells without a check box are not
        // announced as unchecked.
        if ((index.flags() & Qt::ItemIsUserCheckable) && check.isValid()) {
            state.checkable = true;
            switch (check.value<Qt::CheckState>()) {
            case Qt::Checked:
                state.checked = true;
                break;
            case Qt::PartiallyChecked:
                state.checkStateMixed = true;
                break;
            case Qt::Unchecked:
                break;
            }
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The class has several bases, each at its own address within the object. The cast to the
        // exact interface must come before the conversion to void pointer, or the caller would use
        // the wrong base.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && view->selectionModel() && view->selectionModel()->isSelected(index);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return index.column(); }
    int rowIndex() const override { return index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        // Toggle is put ahead of press, so a check box cell offers it first.
        if (state().checkable)
            names.prepend(toggleAction());
        return names;
    }
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        if (action == toggleAction() && state().checkable) {
            // As a click on the check box: the whole file in, or out when it was all in.
            if (auto *delegate = qobject_cast<VLChangedFileItemDelegate *>(view->itemDelegate()))
                delegate->toggleRow(index.row());
        } else if (action == pressAction()) {
            // Making the cell current also selects its row under the table's selection settings,
            // and the controller then makes that file the selected one.
            view->setCurrentIndex(index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTableView> view;
    QPersistentModelIndex index;
};

// A header cell of the table's hidden headers (and their corner), which Qt counts among the table's
// children when it tells screen readers which cell took the focus.
class HeaderAccessible : public VLAccessibleLeaf {
public:
    HeaderAccessible(QTableView *view, int row, int column)
        : VLAccessibleLeaf(view), view(view), row(row), column(column)
    {}

    bool isValid() const override { return view; }
    QString text(QAccessible::Text) const override { return QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override
    {
        // Both numbers negative mean the corner, a negative row alone a column header, and
        // otherwise it is a row header.
        return row < 0 && column < 0 ? QAccessible::Pane : row < 0 ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

private:
    QPointer<QTableView> view;
    const int row;
    const int column;
};

}  // namespace

VLChangedFileTableAccessible::VLChangedFileTableAccessible(QTableView *table)
    : QAccessibleWidget(table, QAccessible::Table)
{}

VLChangedFileTableAccessible::~VLChangedFileTableAccessible()
{
    forgetCells();
}

QAccessibleInterface *VLChangedFileTableAccessible::factory(const QString &className, QObject *object)
{
    // The match is by class name, and the cast relies on that class being a QTableView. Null tells
    // Qt that this factory does not serve the object.
    if (className == QLatin1String("VLChangedFileTableView") && object && object->isWidgetType())
        return new VLChangedFileTableAccessible(static_cast<QTableView *>(object));
    return nullptr;
}

QTableView *VLChangedFileTableAccessible::view() const
{
    return static_cast<QTableView *>(widget());
}

void *VLChangedFileTableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int VLChangedFileTableAccessible::rowCount() const
{
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
}

int VLChangedFileTableAccessible::columnCount() const
{
    return view()->model() ? view()->model()->columnCount(view()->rootIndex()) : 0;
}

// The children are laid out as Qt's own table lays out its own, whose numbers the view uses when it
// tells screen readers which cell took the focus: the corner, a row of column headers, then each
// row as its row header and its cells (the headers are hidden here).
int VLChangedFileTableAccessible::childCount() const
{
    // Two rows of three columns give (2 + 1) * (3 + 1) = 12 children, headers and corner included.
    // Without a model there are none, not even a corner.
    return view()->model() ? (rowCount() + 1) * (columnCount() + 1) : 0;
}

QAccessibleInterface *VLChangedFileTableAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // With three columns, child 6 gives row 6 / 4 - 1 = 0 and column 6 % 4 - 1 = 1, a real cell.
    // Child 0 gives -1 and -1, the corner, and child 4 gives row 0 and column -1, the header of
    // the first row.
    const int row = index / (columnCount() + 1) - 1;
    const int column = index % (columnCount() + 1) - 1;
    if (row >= 0 && column >= 0)
        return cellAt(row, column);
    const QPair<int, int> key(row, column);
    if (const auto known = cells.constFind(key); known != cells.constEnd())
        return QAccessible::accessibleInterface(*known);
    auto *header = new HeaderAccessible(view(), row, column);
    // Registering hands the object to Qt's cache, which owns it from then on. Just the id is kept
    // here, and the object must be released through that id.
    cells.insert(key, QAccessible::registerAccessibleInterface(header));
    return header;
}

int VLChangedFileTableAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto entry = cells.constBegin(); entry != cells.constEnd(); ++entry) {
        // The reverse of the numbering in child: row 0, column 1 of a three-column table gives (0
        // + 1) * 4 + 1 + 1 = 6. An object that is not among the remembered ones gives -1.
        if (entry.value() == id)
            return (entry.key().first + 1) * (columnCount() + 1) + entry.key().second + 1;
    }
    return -1;
}

QAccessibleInterface *VLChangedFileTableAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(inViewport);
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *VLChangedFileTableAccessible::cellAt(int row, int column) const
{
    QAbstractItemModel *model = view()->model();
    if (!model || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    const QModelIndex index = model->index(row, column, view()->rootIndex());
    const QPair<int, int> key(row, column);
    if (const auto known = cells.constFind(key); known != cells.constEnd()) {
        QAccessibleInterface *cell = QAccessible::accessibleInterface(*known);
        // A persistent index moves with its row. When a file inserted above pushes row 2 to row 3,
        // the object stored under row 2 reports 3, so it no longer fits its key and is replaced.
        if (cell && cell->isValid() && cell->tableCellInterface()->rowIndex() == row)
            return cell;
        // The old object is released before its key is reused; otherwise its id would be lost and
        // forgetCells could not free it.
        QAccessible::deleteAccessibleInterface(*known);
        cells.remove(key);
    }
    auto *cell = new CellAccessible(view(), index);
    cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int VLChangedFileTableAccessible::selectedCellCount() const
{
    // This counts cells, not rows: one selected row of three columns counts as 3.
    return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface *> VLChangedFileTableAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> selected;
    if (!view()->selectionModel())
        return selected;
    for (const QModelIndex &index : view()->selectionModel()->selectedIndexes()) {
        if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
            selected << cell;
    }
    return selected;
}

int VLChangedFileTableAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<int> VLChangedFileTableAccessible::selectedRows() const
{
    QList<int> rows;
    if (!view()->selectionModel())
        return rows;
    for (const QModelIndex &index : view()->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

bool VLChangedFileTableAccessible::isRowSelected(int row) const
{
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
}

bool VLChangedFileTableAccessible::selectRow(int row)
{
    if (!view()->model() || row < 0 || row >= rowCount())
        return false;
    // How this affects an earlier selection is up to the view's selection mode; in single
    // selection the new row replaces the old one.
    view()->selectRow(row);
    return true;
}

bool VLChangedFileTableAccessible::unselectRow(int row)
{
    if (!view()->selectionModel() || row < 0 || row >= rowCount())
        return false;
    // The Rows flag widens the first cell's index to the whole row, and Deselect leaves other rows
    // as they are.
    view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void VLChangedFileTableAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // The kind of change is not examined: the remembered objects are dropped together and made
    // anew when next asked for.
    forgetCells();
}

void VLChangedFileTableAccessible::forgetCells()
{
    // The ids are released first and the map emptied afterwards, so no id of a deleted object
    // stays behind to be looked up.
    for (const QAccessible::Id id : std::as_const(cells))
        QAccessible::deleteAccessibleInterface(id);
    cells.clear();
}
