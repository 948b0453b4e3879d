/*
 * Places, finds and paints rows by arithmetic over a short list of expanded rows. Changes to the
 * model or to the expansion end in rowsChanged, which prunes and sorts that list, marks the layout
 * stale and refreshes the scroll range; ensureLayout then rebuilds the sections and heights when
 * next needed. Positions are computed in content coordinates, and the scroll bar's value converts
 * them to the viewport. visualRect goes from a row to its place and indexAtContentY back, while
 * painting, selection and the arrow keys walk from row to row with indexBelow and indexAbove.
 */
#include "VLCommitOutlineView.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

VLCommitOutlineView::VLCommitOutlineView(QWidget *parent) : QAbstractItemView(parent)
{
    // Per-pixel scrolling makes the bar's value a pixel distance, which verticalOffset uses
    // unconverted.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

VLCommitOutlineView::~VLCommitOutlineView() = default;

void VLCommitOutlineView::setModel(QAbstractItemModel *newModel)
{
    if (rowsRemovedConnection)
        disconnect(rowsRemovedConnection);
    // Cleared before the base call, which resets the view and so lays it out: indexes of the old
    // model would otherwise be read against the new one.
    expandedRows.clear();
    QAbstractItemView::setModel(newModel);
    // rowsRemoved comes after the rows are gone, when their persistent indexes are already invalid
    // and rowsChanged can prune them. The connection is kept so that the next setModel can cut the
    // old model off.
    if (newModel)
        rowsRemovedConnection = connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanged(); });
    rowsChanged();
}

void VLCommitOutlineView::reset()
{
    // A model reset invalidates the persistent indexes, so nothing stays expanded across it.
    expandedRows.clear();
    QAbstractItemView::reset();
    rowsChanged();
}

void VLCommitOutlineView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    // A new font or style brings a relayout, and the delegate may then give other heights, so they
    // are measured again.
    rowsChanged();
}

void VLCommitOutlineView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Persistent indexes move with their rows, but sections hold plain row numbers. With row 5
    // expanded, two rows inserted at the top make it row 7, and its section must be rebuilt.
    rowsChanged();
}

void VLCommitOutlineView::rowsChanged()
{
    // Rows the model dropped leave invalid indexes behind; the layout reads the rest top down.
    std::erase_if(expandedRows, [](const QPersistentModelIndex &row) { return !row.isValid(); });
    // expand appends in the order of the user's clicks, say 5 and then 2. The running child count
    // in ensureLayout and the binary searches over sections both need ascending rows.
    std::sort(expandedRows.begin(), expandedRows.end(),
              [](const QPersistentModelIndex &a, const QPersistentModelIndex &b) { return a.row() < b.row(); });
    // Marked stale before updateGeometries, which lays out again to find the new scroll range.
    layoutValid = false;
    updateGeometries();
    viewport()->update();
}

// ---- Layout

bool VLCommitOutlineView::isTopLevel(const QModelIndex &index) const
{
    return index.isValid() && index.model() == model() && index.parent() == rootIndex();
}

void VLCommitOutlineView::ensureLayout() const
{
    if (layoutValid)
        return;
    // Set before measuring, so a delegate that calls back into the view from sizeHint does not
    // start a second layout.
    layoutValid = true;
    sections.clear();
    topLevelRows = 0;
    childRows = 0;
    QAbstractItemModel *items = model();
    if (!items)
        return;
    topLevelRows = items->rowCount(rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    if (topLevelRows > 0) {
        const QModelIndex first = items->index(0, 0, rootIndex());
        // At least 1, because indexAtContentY divides by the height. Without rows the old value
        // stays, but the content height is then 0 and no division is reached.
        rowHeight = std::max(1, itemDelegateForIndex(first)->sizeHint(option, first).height());
    }
    bool measuredChildren = false;
    for (const QPersistentModelIndex &row : expandedRows) {
        if (!row.isValid())
            continue;
        const int children = items->rowCount(row);
        // The first expanded row that has children gives the height for all child rows.
        if (children > 0 && !measuredChildren) {
            const QModelIndex child = items->index(0, 0, row);
            childRowHeight = std::max(1, itemDelegateForIndex(child)->sizeHint(option, child).height());
            measuredChildren = true;
        }
        // An expanded row without children gets a section too, with 0 children. Example used
        // below: ten commits 30 high, files 20 high, row 2 expanded with 3 files and row 5 with 2.
        // The sections are {2, 3, 0} and {5, 2, 3}, and childRows ends at 5.
        sections.push_back(Section{row.row(), children, childRows});
        childRows += children;
    }
}

int VLCommitOutlineView::childRowsAbove(int row) const
{
    // Finds the first section at or after the row, then reads the one before it, so a row's own
    // children do not count. In the example row 5 gives 3 and row 6 gives 3 + 2 = 5. Like topOfRow
    // and sectionOf it reads sections as they are: the caller must have run ensureLayout.
    const auto after = std::lower_bound(sections.begin(), sections.end(), row,
                                        [](const Section &section, int value) { return section.row < value; });
    return after == sections.begin() ? 0 : std::prev(after)->childrenAbove + std::prev(after)->children;
}

int VLCommitOutlineView::topOfRow(int row) const
{
    // The expanded rows above the row push it down by their children.
    return row * rowHeight + childRowsAbove(row) * childRowHeight;
}

int VLCommitOutlineView::topOfFirstChild(const Section &section) const
{
    // Just under the commit's own row: for row 5 of the example, 6 * 30 + 3 * 20 = 240.
    return (section.row + 1) * rowHeight + section.childrenAbove * childRowHeight;
}

const VLCommitOutlineView::Section *VLCommitOutlineView::sectionOf(int row) const
{
    const auto found = std::lower_bound(sections.begin(), sections.end(), row,
                                        [](const Section &section, int value) { return section.row < value; });
    return found != sections.end() && found->row == row ? &*found : nullptr;
}

int VLCommitOutlineView::contentHeight() const
{
    ensureLayout();
    // In the example 10 * 30 + 5 * 20 = 400.
    return topLevelRows * rowHeight + childRows * childRowHeight;
}

int VLCommitOutlineView::shownRowCount() const
{
    ensureLayout();
    return topLevelRows + childRows;
}

int VLCommitOutlineView::shownRow(const QModelIndex &index) const
{
    // As placing a row, with every row one high.
    const QRect rect = visualRect(index);
    // visualRect also runs ensureLayout and returns a rectangle only for a shown row, so past this
    // point a child row is sure to have a section.
    if (!rect.isValid())
        return -1;
    const QModelIndex row = index.siblingAtColumn(0);
    if (isTopLevel(row))
        return row.row() + childRowsAbove(row.row());
    const Section *section = sectionOf(row.parent().row());
    // The second file of row 5 in the example is number 5 + 1 + 3 + 1 = 10.
    return section->row + 1 + section->childrenAbove + row.row();
}

QModelIndex VLCommitOutlineView::indexAtShownRow(int number) const
{
    if (number < 0 || number >= shownRowCount())
        return {};
    // The last expanded row whose children start at or above the number.
    const auto after =
        std::upper_bound(sections.begin(), sections.end(), number, [](int value, const Section &section) {
            return value < section.row + 1 + section.childrenAbove;
        });
    // No files are shown above this number, so it is the commit's row itself.
    if (after == sections.begin())
        return model()->index(number, 0, rootIndex());
    const Section &section = *std::prev(after);
    const int childrenStart = section.row + 1 + section.childrenAbove;
    if (number < childrenStart + section.children)
        return model()->index(number - childrenStart, 0, model()->index(section.row, 0, rootIndex()));
    // Past the section's files, what is left counts commits. In the example the files of row 2
    // start at number 3, so number 7 gives 2 + 1 + (7 - 3 - 3) = commit 4.
    return model()->index(section.row + 1 + (number - childrenStart - section.children), 0, rootIndex());
}

QModelIndex VLCommitOutlineView::indexAtContentY(int y) const
{
    ensureLayout();
    // Without a model the content height is 0, so this also keeps the code below from using a null
    // model.
    if (y < 0 || y >= contentHeight())
        return {};
    // The last expanded row whose children start at or above y.
    const auto after = std::upper_bound(sections.begin(), sections.end(), y, [this](int value, const Section &section) {
        return value < topOfFirstChild(section);
    });
    if (after == sections.begin())
        return model()->index(y / rowHeight, 0, rootIndex());
    const Section &section = *std::prev(after);
    const int childrenTop = topOfFirstChild(section);
    const int childrenBottom = childrenTop + section.children * childRowHeight;
    // In the example y 130 falls in the files of row 2, which span 90 to 150: (130 - 90) / 20 is
    // file 2. y 285 lies past those of row 5, which end at 280, and gives commit 5 + 1 + 5 / 30 =
    // 6. A section without children has equal top and bottom and falls through to the commits.
    if (y < childrenBottom)
        return model()->index((y - childrenTop) / childRowHeight, 0, model()->index(section.row, 0, rootIndex()));
    return model()->index(section.row + 1 + (y - childrenBottom) / rowHeight, 0, rootIndex());
}

QModelIndex VLCommitOutlineView::indexAt(const QPoint &point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // Adding the scroll offset turns the viewport's y into a content y; the space below the last
    // row gives an invalid index.
    return indexAtContentY(point.y() + verticalOffset());
}

QRect VLCommitOutlineView::visualRect(const QModelIndex &index) const
{
    // A rectangle is returned for rows scrolled out of view too, above or below the viewport.
    // scrollTo, shownRow and moveCursor depend on that; an invalid rectangle means the row is not
    // shown at all.
    if (!index.isValid() || index.model() != model())
        return {};
    ensureLayout();
    const QModelIndex row = index.siblingAtColumn(0);
    const int width = viewport()->width();
    if (isTopLevel(row))
        return QRect(0, topOfRow(row.row()) - verticalOffset(), width, rowHeight);
    const QModelIndex parent = row.parent();
    if (!isTopLevel(parent))
        return {};
    const Section *section = sectionOf(parent.row());
    // Files of a collapsed commit have no section, and rows beyond the count taken at layout have
    // no place yet.
    if (!section || row.row() >= section->children)
        return {};
    return QRect(0, topOfFirstChild(*section) + row.row() * childRowHeight - verticalOffset(), width, childRowHeight);
}

bool VLCommitOutlineView::isIndexHidden(const QModelIndex &index) const
{
    const QModelIndex parent = index.parent();
    return parent != rootIndex() && !(isTopLevel(parent) && isExpanded(parent));
}

void VLCommitOutlineView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    ensureLayout();
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(page);
    bar->setSingleStep(std::max(1, rowHeight));
    // The largest value puts the last row at the bottom edge: 400 of content in a viewport of 150
    // scrolls to 250. Content that fits gives 0, and the bar pulls its value back into a range
    // that shrank.
    bar->setRange(0, std::max(0, contentHeight() - page));
}

int VLCommitOutlineView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void VLCommitOutlineView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Screen readers follow the row that takes the keys.
    if (QAccessible::isActive() && hasFocus() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The shown row number is also the child number in VLCommitOutlineAccessible, so the event
        // names the right item.
        event.setChild(shownRow(current));
        QAccessible::updateAccessibility(&event);
    }
}

// ---- Expanding

bool VLCommitOutlineView::isExpanded(const QModelIndex &index) const
{
    const QModelIndex row = index.siblingAtColumn(0);
    return std::any_of(expandedRows.begin(), expandedRows.end(),
                       [&](const QPersistentModelIndex &expandedRow) { return expandedRow == row; });
}

void VLCommitOutlineView::setExpanded(const QModelIndex &index, bool expand)
{
    if (expand)
        this->expand(index);
    else
        collapse(index);
}

void VLCommitOutlineView::expand(const QModelIndex &index)
{
    const QModelIndex row = index.siblingAtColumn(0);
    // Expanding a file row or an expanded row again changes nothing and emits nothing. A commit
    // without files is accepted and takes no extra room until some arrive.
    if (!isTopLevel(row) || isExpanded(row))
        return;
    expandedRows.emplace_back(row);
    rowsChanged();
    // Emitted after rowsChanged, so whoever listens already sees the new positions.
    Q_EMIT expanded(row);
}

void VLCommitOutlineView::collapse(const QModelIndex &index)
{
    const QModelIndex row = index.siblingAtColumn(0);
    const auto found = std::find(expandedRows.begin(), expandedRows.end(), QPersistentModelIndex(row));
    if (found == expandedRows.end())
        return;
    expandedRows.erase(found);
    // The current row inside the collapsed one moves to it, as in a tree.
    if (currentIndex().isValid() && currentIndex().parent() == row)
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    rowsChanged();
    Q_EMIT collapsed(row);
}

// ---- Moving through the rows

QModelIndex VLCommitOutlineView::indexBelow(const QModelIndex &index) const
{
    if (!index.isValid() || !model())
        return {};
    if (isTopLevel(index)) {
        if (isExpanded(index) && model()->rowCount(index) > 0)
            return model()->index(0, 0, index);
        // Walks down the list rely on the model answering a row past its last with an invalid
        // index.
        return model()->index(index.row() + 1, 0, rootIndex());
    }
    const QModelIndex parent = index.parent();
    if (index.row() + 1 < model()->rowCount(parent))
        return model()->index(index.row() + 1, 0, parent);
    return model()->index(parent.row() + 1, 0, rootIndex());
}

QModelIndex VLCommitOutlineView::indexAbove(const QModelIndex &index) const
{
    if (!index.isValid() || !model())
        return {};
    if (isTopLevel(index)) {
        // For row 0 this asks for row -1, which must come back invalid. The row above a commit is
        // the last file of an expanded commit before it: from row 6 of the example, the second
        // file of row 5.
        const QModelIndex previous = model()->index(index.row() - 1, 0, rootIndex());
        const int children = previous.isValid() && isExpanded(previous) ? model()->rowCount(previous) : 0;
        return children > 0 ? model()->index(children - 1, 0, previous) : previous;
    }
    if (index.row() > 0)
        return model()->index(index.row() - 1, 0, index.parent());
    return index.parent();
}

QModelIndex VLCommitOutlineView::lastShownIndex() const
{
    if (!model())
        return {};
    const QModelIndex last = model()->index(model()->rowCount(rootIndex()) - 1, 0, rootIndex());
    const int children = last.isValid() && isExpanded(last) ? model()->rowCount(last) : 0;
    return children > 0 ? model()->index(children - 1, 0, last) : last;
}

QModelIndex VLCommitOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model())
        return {};
    const QModelIndex current = currentIndex();
    const QModelIndex first = model()->index(0, 0, rootIndex());
    // With no current row, End goes to the bottom and any other key to the top.
    if (!current.isValid())
        return cursorAction == MoveEnd ? lastShownIndex() : first;
    const QRect rect = visualRect(current);
    // At either end of the list the current row stays, so the arrow keys do not lose it.
    const auto valid = [&](const QModelIndex &index) { return index.isValid() ? index : current; };
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        return valid(indexAbove(current));
    case MoveDown:
    case MoveNext:
        return valid(indexBelow(current));
    case MovePageUp: {
        // One viewport height up from the top of the row. A row at 210 in a viewport of 300 aims
        // at -90, above the content, and so goes to the first row.
        const QModelIndex target = indexAtContentY(rect.top() + verticalOffset() - viewport()->height());
        return target.isValid() ? target : first;
    }
    case MovePageDown: {
        const QModelIndex target = indexAtContentY(rect.top() + verticalOffset() + viewport()->height());
        return target.isValid() ? target : lastShownIndex();
    }
    case MoveHome:
        return first;
    case MoveEnd:
        return lastShownIndex();
    case MoveLeft:
        // Left on a file goes to its commit without collapsing it; a second Left then collapses
        // the commit.
        if (!isTopLevel(current))
            return current.parent();
        collapse(current);
        return current;
    case MoveRight:
        // The first Right expands and stays on the commit, the next one goes to its first file.
        // hasChildren can be true while rowCount is still 0, and then the current row does not
        // move.
        if (isTopLevel(current) && !isExpanded(current) && model()->hasChildren(current)) {
            expand(current);
            return current;
        }
        if (isExpanded(current) && model()->rowCount(current) > 0)
            return model()->index(0, 0, current);
        return current;
    }
    return current;
}

// ---- Selection

void VLCommitOutlineView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || !model())
        return;
    const QRect rows = rect.normalized();
    // The rectangle may reach past the rows when the user drags beyond them: with 400 of content a
    // bottom at 450 becomes 399, inside the last row.
    const int contentTop = std::max(0, rows.top() + verticalOffset());
    const int contentBottom = std::min(contentHeight() - 1, rows.bottom() + verticalOffset());
    QItemSelection selection;
    QModelIndex index = indexAtContentY(contentTop);
    const QModelIndex last = indexAtContentY(contentBottom);
    while (index.isValid()) {
        // Added row by row, because one selection range cannot span rows of different parents.
        selection.select(index, index);
        if (index == last)
            break;
        index = indexBelow(index);
    }
    // Called for an empty selection too, so that a command that clears still clears.
    selectionModel()->select(selection, command);
}

QRegion VLCommitOutlineView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Only the rows on screen: a selection can span more rows than fit in a region.
    QRegion region;
    const int bottom = viewport()->height();
    // Starts at the topmost row on screen and stops at the first one below the viewport, so the
    // cost follows the rows in view and not the selection.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
        const QRect rect = visualRect(index);
        if (rect.top() >= bottom)
            break;
        if (selection.contains(index))
            region += rect;
    }
    return region;
}

// ---- Painting

void VLCommitOutlineView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const bool enabled = isEnabled();
    const QPalette::ColorGroup group =
        !enabled ? QPalette::Disabled : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus() && current.isValid();
    const QRect area = event->rect();
    // Begins at the row under the top of the area to repaint; rows outside the area are not drawn.
    for (QModelIndex index = indexAt(QPoint(0, std::max(0, area.top()))); index.isValid(); index = indexBelow(index)) {
        // A fresh copy for each row, so that one row's selected, disabled or focus state does not
        // carry over to the next.
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (option.rect.top() > area.bottom())
            break;
        option.index = index;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        QPalette::ColorGroup rowGroup = group;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            rowGroup = QPalette::Disabled;
        }
        option.palette.setCurrentColorGroup(rowGroup);
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void VLCommitOutlineView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = rect.top() + verticalOffset();
    const int page = viewport()->height();
    int value = bar->value();
    switch (hint) {
    case EnsureVisible:
        // Moves no further than needed. For a row at 280, 30 high, with a page of 150 scrolled to
        // 100, the bottom 310 is past 250, so the value becomes 310 - 150 = 160.
        if (top < value)
            value = top;
        else if (top + rect.height() > value + page)
            value = top + rect.height() - page;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + rect.height() - page;
        break;
    case PositionAtCenter:
        value = top + rect.height() / 2 - page / 2;
        break;
    }
    // The bar limits the value to its range, so centring a row near an end stops at that end.
    bar->setValue(value);
}
