/*
 * Paints a tree model as flat, numbered rows, each with a row view drawn beneath its cells. The
 * numbering is built when first asked for and is thrown away together with the row views whenever
 * rows change, because both depend on row numbers. Painting creates the row views that are needed,
 * and scrolling deletes those that have left the viewport. A click or key becomes a set of row
 * numbers and then a change in the selection model, whose report back updates the row views'
 * selected state.
 */
#include "VLItemTableView.h"

#include "Style/VLColorCatalog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

VLItemTableView::VLItemTableView(QWidget *parent) : QTreeView(parent), grid(vl_gridColor())
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Row views draw the selection; the style's own selection fill is made invisible.
    QPalette palette = this->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(palette);
    // The signal covers the whole application, so this reacts only to focus landing inside the
    // viewport while a mouse button is down; focus moved by the keyboard stays where it went.
    // Taking the focus back raises the signal again, with this table as the new widget, and the
    // second test stops there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now != this && viewport()->isAncestorOf(now) && QGuiApplication::mouseButtons() != Qt::NoButton
            && !validateProposedFirstResponder(now, nullptr))
            setFocus(Qt::MouseFocusReason);
    });
}

VLItemTableView::~VLItemTableView()
{
    // The table owns its row views. didRemoveRowView is not called here: a subclass's override
    // could no longer be reached from this destructor.
    for (const auto &[row, rowView] : rowViews)
        delete rowView;
}

bool VLItemTableView::validateProposedFirstResponder(QWidget *responder, QEvent *)
{
    return isEditableResponder(responder);
}

void VLItemTableView::setModel(QAbstractItemModel *newModel)
{
    // The list also holds connections to the table's own expanded and collapsed signals. Those
    // would outlive the old model and pile up with each new one.
    for (const QMetaObject::Connection &connection : std::as_const(modelConnections))
        disconnect(connection);
    modelConnections.clear();
    QTreeView::setModel(newModel);
    invalidateRows();
    if (newModel) {
        auto invalidate = [this] { invalidateRows(); };
        modelConnections = {
            connect(newModel, &QAbstractItemModel::rowsRemoved, this, invalidate),
            connect(newModel, &QAbstractItemModel::rowsMoved, this, invalidate),
            connect(newModel, &QAbstractItemModel::layoutChanged, this, invalidate),
            connect(this, &QTreeView::expanded, this, invalidate),
            connect(this, &QTreeView::collapsed, this, invalidate),
        };
    }
}

void VLItemTableView::reset()
{
    QTreeView::reset();
    invalidateRows();
}

void VLItemTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    invalidateRows();
}

void VLItemTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The numbering stays in place here because the rows still exist; a rebuild at this point
    // would count them again. It is dropped on rowsRemoved.
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void VLItemTableView::invalidateRows()
{
    rowsValid = false;
    std::map<int, VLRowView *> gone;
    // The map is emptied before the hooks run, so a hook that looks up a row cannot get a view
    // that is about to be deleted. The hooks receive the old row numbers.
    gone.swap(rowViews);
    for (const auto &[row, rowView] : gone) {
        didRemoveRowView(rowView, row);
        delete rowView;
    }
    viewport()->update();
}

void VLItemTableView::rebuildRows() const
{
    if (rowsValid)
        return;
    rows.clear();
    rowsByItem.clear();
    if (model()) {
        // indexBelow follows the rows as displayed and skips the children of collapsed items. With
        // A expanded over B and C, followed by D, the numbers are A 0, B 1, C 2, D 3; with A
        // collapsed, D is 1. An empty model yields an invalid first index and no rows.
        for (QModelIndex index = model()->index(0, 0, rootIndex()); index.isValid(); index = indexBelow(index)) {
            rowsByItem.insert(QPersistentModelIndex(index), int(rows.size()));
            rows.emplace_back(index);
        }
    }
    rowsValid = true;
}

int VLItemTableView::numberOfRows() const
{
    rebuildRows();
    return int(rows.size());
}

QModelIndex VLItemTableView::itemAtRow(int row) const
{
    rebuildRows();
    return row >= 0 && size_t(row) < rows.size() ? QModelIndex(rows[size_t(row)]) : QModelIndex();
}

int VLItemTableView::rowForItem(const QModelIndex &item) const
{
    rebuildRows();
    // Rows are keyed by their first column, so a cell of another column is moved there first. An
    // item under a collapsed parent gives -1.
    return rowsByItem.value(QPersistentModelIndex(item.siblingAtColumn(0)), -1);
}

VLRowView *VLItemTableView::rowViewForRow(int row)
{
    return rowViewProvider ? rowViewProvider(row) : nullptr;
}

void VLItemTableView::didAddRowView(VLRowView *, int)
{}

void VLItemTableView::didRemoveRowView(VLRowView *, int)
{}

bool VLItemTableView::emphasized() const
{
    return hasFocus() && isActiveWindow();
}

VLRowView *VLItemTableView::rowViewAtRow(int row, bool makeIfNecessary)
{
    const auto found = rowViews.find(row);
    if (found != rowViews.end())
        return found->second;
    // The range is checked before a row view is requested, so rowViewForRow is called from here
    // only for existing rows.
    if (!makeIfNecessary || row < 0 || row >= numberOfRows())
        return nullptr;
    // The table deletes whatever it gets here, so a provider must hand over a new object each time
    // and not keep ownership.
    VLRowView *rowView = rowViewForRow(row);
    if (!rowView)
        rowView = new VLRowView;
    QRect frame = visualRect(itemAtRow(row));
    // visualRect covers a single cell, and the row view spans the full width of the viewport.
    frame.setLeft(0);
    frame.setWidth(viewport()->width());
    rowView->attach(this, row, QRectF(frame));
    rowView->setSelected(isRowSelected(row));
    rowView->setEmphasized(emphasized());
    // Stored before the hook runs, so a hook asking for this row gets this view and does not
    // create a second one.
    rowViews[row] = rowView;
    didAddRowView(rowView, row);
    return rowView;
}

void VLItemTableView::setNeedsDisplayForRowView(VLRowView *rowView)
{
    QRect frame = visualRect(itemAtRow(rowView->row()));
    frame.setLeft(0);
    frame.setWidth(viewport()->width());
    viewport()->update(frame);
}

void VLItemTableView::dropRowViewsOffScreen()
{
    const QRect visible = viewport()->rect();
    for (auto it = rowViews.begin(); it != rowViews.end();) {
        const QRect frame = visualRect(itemAtRow(it->first));
        if (frame.isValid() && frame.intersects(visible)) {
            ++it;
            continue;
        }
        VLRowView *rowView = it->second;
        const int row = it->first;
        it = rowViews.erase(it);
        didRemoveRowView(rowView, row);
        delete rowView;
    }
}

void VLItemTableView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Runs after the base class has scrolled, so the rectangles it tests are the new positions.
    dropRowViewsOffScreen();
}

void VLItemTableView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painting is const, but it may have to create the row view and store it in the map.
    auto *self = const_cast<VLItemTableView *>(this);
    const int row = rowForItem(index);
    if (VLRowView *rowView = self->rowViewAtRow(row, true)) {
        QRectF frame(0, option.rect.top(), viewport()->width(), option.rect.height());
        // The frame is passed again at each paint because scrolling moves the row.
        rowView->attach(self, row, frame);
        painter->save();
        painter->translate(frame.topLeft());
        rowView->drawRect(*painter, QRectF(QPointF(0, 0), frame.size()));
        painter->restore();
    }
    // The cells come last, over the row view's background.
    QTreeView::drawRow(painter, option, index);
}

std::set<int> VLItemTableView::selectedRowIndexes() const
{
    std::set<int> selected;
    if (!selectionModel())
        return selected;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        selected.insert(rowForItem(index));
    // Selected items hidden under a collapsed parent have no row number; their -1 is removed.
    selected.erase(-1);
    return selected;
}

bool VLItemTableView::isRowSelected(int row) const
{
    const QModelIndex index = itemAtRow(row);
    // The selection model counts rows within a parent. In the example of A, B, C and D, C is table
    // row 2 but row 1 of A.
    return index.isValid() && selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
}

void VLItemTableView::selectRowIndexes(const std::set<int> &rowIndexes, bool extendSelection)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    for (const int row : rowIndexes) {
        const QModelIndex index = itemAtRow(row);
        if (index.isValid())
            selection.select(index, index);
    }
    // While this is set, a call that comes back into setSelection goes straight to QTreeView and
    // does not start another round here.
    insideSelection = true;
    selectionModel()->select(selection,
                             (extendSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
                                 | QItemSelectionModel::Rows);
    // The set is sorted, so {2, 5, 7} makes row 7 current. NoUpdate moves the current item without
    // touching the selection.
    if (!rowIndexes.empty() && !extendSelection)
        selectionModel()->setCurrentIndex(itemAtRow(*rowIndexes.rbegin()), QItemSelectionModel::NoUpdate);
    insideSelection = false;
}

void VLItemTableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // Clicks and keys select through selectRowIndexes too.
    if (insideSelection || !selectionModel()) {
        QTreeView::setSelection(rect, command);
        return;
    }
    std::set<int> picked;
    const QModelIndex top = indexAt(rect.topLeft());
    const QModelIndex bottom = indexAt(rect.bottomLeft());
    // A corner below the last row hits nothing and borrows the other corner's row. If both miss,
    // the two are -1 and no row is picked. A drag upwards from 6 to 3 picks 3 to 6.
    const int first = rowForItem(top.isValid() ? top : bottom);
    const int last = rowForItem(bottom.isValid() ? bottom : top);
    for (int row = std::min(first, last); row >= 0 && row <= std::max(first, last); ++row)
        picked.insert(row);
    if (command & QItemSelectionModel::Toggle) {
        // The toggled result is worked out in full and then replaces the selection: {1, 3} with 3
        // and 4 picked becomes {1, 4}.
        std::set<int> current = selectedRowIndexes();
        for (const int row : picked) {
            if (!current.erase(row))
                current.insert(row);
        }
        selectRowIndexes(current, false);
        return;
    }
    selectRowIndexes(picked, !(command & QItemSelectionModel::Clear));
}

void VLItemTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    updateRowViewStates();
}

void VLItemTableView::updateRowViewStates()
{
    const bool isEmphasized = emphasized();
    // Only existing row views are updated; later ones read the same states when rowViewAtRow
    // creates them.
    for (const auto &[row, rowView] : rowViews) {
        rowView->setSelected(isRowSelected(row));
        rowView->setEmphasized(isEmphasized);
    }
}

void VLItemTableView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    updateRowViewStates();
}

void VLItemTableView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    updateRowViewStates();
}
