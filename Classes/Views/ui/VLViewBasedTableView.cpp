/*
 * Shows a long list of rows with widgets only for those in view. The subclass supplies the row
 * count, heights, row views and cells; reloadData measures the rows, sizes the table to their
 * total height and fills the visible part. Scrolling and viewport resizes lead to
 * updateRowsOnScreen, which removes rows that left the visible range, adds those that entered and
 * places them all. Row widgets and identified cells go back to pools for reuse, while row views
 * are made anew and deleted with their row. Heights may change while rows are being added, so that
 * update runs in bounded passes and refuses to be re-entered.
 */
#include "VLViewBasedTableView.h"

#include "Views/VLViewExtensions.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <cmath>

namespace {

// Dynamic property that marks a cell with the pool it returns to; recycleCell reads it back.
const char *const cellIdentifierProperty = "vlCellIdentifier";

}  // namespace

// The widget of one row on screen: paints its row view and holds the row's cell.
class VLViewBasedTableView::RowWidget : public QWidget {
public:
    explicit RowWidget(QWidget *parent) : QWidget(parent) {}
    // Null while the widget waits in the reuse pool, in which case nothing is painted.
    QPointer<VLRowView> rowView;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!rowView)
            return;
        QPainter painter(this);
        rowView->drawRect(painter, QRectF(event->rect()));
    }
};

VLViewBasedTableView::VLViewBasedTableView(QWidget *parent) : QWidget(parent), grid(QColor(0xe0, 0xe0, 0xe0))
{
    background = palette().color(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    connections.append(
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusDidChange(now); }));
    // The base constructor sets the parent before this class's event() can be reached, so no
    // ParentChange arrives here and the scroll area is joined by hand.
    if (parent)
        joinScrollView();
}

VLViewBasedTableView::~VLViewBasedTableView()
{
    leaveScrollView();
    // Connections to this object would otherwise last until the QObject destructor, when the
    // members their lambdas use are already gone.
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        disconnect(connection);
}

void VLViewBasedTableView::setBackgroundColor(const QColor &color)
{
    background = color;
    update();
}

void VLViewBasedTableView::registerCellViewIdentifier(const QString &identifier, CellFactory factory)
{
    cellFactories.insert(identifier, std::move(factory));
}

void VLViewBasedTableView::registerRowViewIdentifier(const QString &identifier, RowViewFactory factory)
{
    rowViewFactories.insert(identifier, std::move(factory));
}

// Takes a pooled cell if one is still alive, otherwise makes one; null when the identifier was
// never registered. A reused cell keeps its earlier content, so the caller must fill it again.
QWidget *VLViewBasedTableView::makeViewWithIdentifier(const QString &identifier, QObject *)
{
    QList<QPointer<QWidget>> &pool = reusableCells[identifier];
    while (!pool.isEmpty()) {
        // A pooled cell may have been deleted meanwhile; its null pointer is dropped and the
        // search goes on.
        if (QWidget *cell = pool.takeLast())
            return cell;
    }
    const auto factory = cellFactories.constFind(identifier);
    if (factory == cellFactories.constEnd())
        return nullptr;
    QWidget *cell = (*factory)();
    cell->setProperty(cellIdentifierProperty, identifier);
    return cell;
}

VLRowView *VLViewBasedTableView::makeRowViewWithIdentifier(const QString &identifier)
{
    const auto factory = rowViewFactories.constFind(identifier);
    return factory == rowViewFactories.constEnd() ? nullptr : (*factory)();
}

double VLViewBasedTableView::heightOfRow(int)
{
    return defaultRowHeight;
}

VLRowView *VLViewBasedTableView::rowViewForRow(int)
{
    // Null makes addRow use a plain VLRowView.
    return nullptr;
}

bool VLViewBasedTableView::isGroupRow(int)
{
    return false;
}

void VLViewBasedTableView::didAddRowView(VLRowView *, int)
{}

void VLViewBasedTableView::didRemoveRowView(VLRowView *, int)
{}

// An override must accept a null event, since focusDidChange passes one.
bool VLViewBasedTableView::validateProposedFirstResponder(QWidget *responder, QEvent *)
{
    return isEditableResponder(responder);
}

// Runs for each focus change in the application. Changes made with no mouse button held, by Tab or
// from code, are left as they are.
void VLViewBasedTableView::focusDidChange(QWidget *now)
{
    // A click that gave the focus to a widget inside a row that may not have it gives it to the
    // table instead.
    if (!now || now == this || !isAncestorOf(now) || QGuiApplication::mouseButtons() == Qt::NoButton)
        return;
    for (const auto &[row, entry] : onScreen) {
        if (entry.widget && entry.widget->isAncestorOf(now)) {
            if (!validateProposedFirstResponder(now, nullptr))
                setFocus(Qt::MouseFocusReason);
            return;
        }
    }
}

// MARK: Scroll area

QAbstractScrollArea *VLViewBasedTableView::enclosingScrollView() const
{
    auto *scrollArea = vl_enclosingViewOfClass<QAbstractScrollArea>(this);
    // A table elsewhere in the scroll area, outside its viewport, does not scroll with it and
    // counts as having none.
    return scrollArea && scrollArea->viewport()->isAncestorOf(this) ? scrollArea : nullptr;
}

bool VLViewBasedTableView::event(QEvent *event)
{
    // The old scroll area is let go before the parent changes and the new one is looked up
    // afterwards, when the parent chain is complete.
    if (event->type() == QEvent::ParentAboutToChange)
        leaveScrollView();
    else if (event->type() == QEvent::ParentChange && parentWidget())
        joinScrollView();
    return QWidget::event(event);
}

void VLViewBasedTableView::joinScrollView()
{
    // Leaving first keeps a repeated join from connecting to the same scroll bar twice.
    leaveScrollView();
    QAbstractScrollArea *scrollArea = enclosingScrollView();
    if (!scrollArea)
        return;
    observedScrollArea = scrollArea;
    scrollArea->viewport()->installEventFilter(this);
    connections.append(
        connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateRowsOnScreen(); }));
    sizeToFit();
}

void VLViewBasedTableView::leaveScrollView()
{
    if (observedScrollArea) {
        observedScrollArea->viewport()->removeEventFilter(this);
        disconnect(observedScrollArea->verticalScrollBar(), nullptr, this, nullptr);
    }
    observedScrollArea = nullptr;
}

bool VLViewBasedTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (observedScrollArea && watched == observedScrollArea->viewport() && event->type() == QEvent::Resize) {
        sizeToFit();
        updateRowsOnScreen();
    }
    // The resize is only observed; the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

void VLViewBasedTableView::sizeToFit()
{
    QWidget *clip = parentWidget();
    if (!clip)
        return;
    QAbstractScrollArea *scrollArea = enclosingScrollView();
    const int notedY = scrollArea ? scrollArea->verticalScrollBar()->value() : 0;
    // Fills the clip's width and at least its height: three rows of 17.5 total 52.5 and give 53 in
    // a clip 40 high, but 200 in one 200 high.
    const QSize size(clip->width(), std::max(int(std::ceil(heights.totalHeight())), clip->height()));
    if (this->size() != size) {
        resize(size);
        // Resizing can move the scroll bar, so the offset noted beforehand is put back, within the
        // new range.
        if (scrollArea)
            scrollArea->verticalScrollBar()->setValue(notedY);
    }
}

QRectF VLViewBasedTableView::visibleRect() const
{
    QAbstractScrollArea *scrollArea = enclosingScrollView();
    if (!scrollArea)
        return QRectF(rect());
    // The viewport's rectangle in table coordinates, cut to the table: scrolled down by 100, a
    // viewport 300 by 200 gives y from 100 to 300.
    return QRectF(QRect(mapFrom(scrollArea->viewport(), QPoint(0, 0)), scrollArea->viewport()->size()) & rect());
}

void VLViewBasedTableView::scrollToTop()
{
    if (QAbstractScrollArea *scrollArea = enclosingScrollView())
        scrollArea->verticalScrollBar()->setValue(0);
}

// MARK: Rows

void VLViewBasedTableView::reloadData()
{
    // The old rows go first, while their numbers still match the old heights; removeRow erases the
    // entry, which ends the loop.
    while (!onScreen.empty())
        removeRow(onScreen.begin()->first);
    const int count = std::max(0, numberOfRowsInTableView());
    heights.reset(size_t(count), [this](size_t row) { return heightOfRow(int(row)); });
    sizeToFit();
    updateRowsOnScreen();
}

void VLViewBasedTableView::noteHeightOfRowsWithIndexesChanged(const std::set<int> &rows)
{
    bool changed = false;
    for (const int row : rows) {
        // The call stands left of the "or" so that each row is measured even after a change has
        // been found.
        if (row >= 0 && size_t(row) < heights.count())
            changed = heights.setHeight(size_t(row), heightOfRow(row)) || changed;
    }
    if (!changed)
        return;
    // A cell being added may report a new height from inside updateRowsOnScreen. The change is
    // only noted, and the running update makes another pass.
    if (updating) {
        heightsChangedWhileUpdating = true;
        return;
    }
    sizeToFit();
    updateRowsOnScreen();
}

QRect VLViewBasedTableView::rectOfRow(int row) const
{
    if (row < 0 || size_t(row) >= heights.count())
        return {};
    const double top = heights.offsetOfRow(size_t(row));
    // Both edges are rounded rather than the height, so neighbours meet without gaps: with rows of
    // 17.5, row 0 covers 0 to 18 and row 1 covers 18 to 35, 17 high.
    return QRect(0, int(std::lround(top)), width(),
                 int(std::lround(top + heights.heightOfRow(size_t(row)))) - int(std::lround(top)));
}

void VLViewBasedTableView::updateRowsOnScreen()
{
    // Resizing the table or moving the scroll bar during an update leads back here; the nested
    // call must not alter the rows being walked.
    if (updating)
        return;
    updating = true;
    // Measuring a cell as it comes may change heights; a few passes settle the rows on screen.
    for (int pass = 0; pass < 8; ++pass) {
        heightsChangedWhileUpdating = false;
        const QRectF visible = visibleRect();
        // The range is half open: end is the first row no longer needed.
        const auto [first, end] = heights.rowsInRange(visible.top(), visible.bottom());
        for (auto it = onScreen.begin(); it != onScreen.end();) {
            const int row = it->first;
            // Step on before removeRow erases the entry the iterator stood on.
            ++it;
            if (size_t(row) < first || size_t(row) >= end)
                removeRow(row);
        }
        for (size_t row = first; row < end; ++row) {
            if (!onScreen.count(int(row)))
                addRow(int(row));
        }
        if (!heightsChangedWhileUpdating)
            break;
        // New heights move the rows and may change the visible range, so the next pass works it
        // out again. The limit of eight passes stops heights that never settle.
        sizeToFit();
    }
    // Rows that stayed are placed too, since a height change above shifts them.
    for (const auto &[row, entry] : onScreen)
        placeRow(row, entry);
    updating = false;
}

// The row widget and the row view get the frame in table coordinates; the cell lies inside the row
// widget and so starts at (0, 0).
void VLViewBasedTableView::placeRow(int row, const Row &entry)
{
    const QRect frame = rectOfRow(row);
    if (entry.rowView)
        entry.rowView->attach(this, row, QRectF(frame));
    if (entry.widget && entry.widget->geometry() != frame)
        entry.widget->setGeometry(frame);
    if (entry.cell && entry.cell->geometry() != QRect(QPoint(0, 0), frame.size()))
        entry.cell->setGeometry(QRect(QPoint(0, 0), frame.size()));
}

// Makes the row view, takes or creates a row widget and asks the subclass for the cell. The entry
// is stored before didAddRowView runs, so the hook can look the row up.
void VLViewBasedTableView::addRow(int row)
{
    Row entry;
    VLRowView *rowView = rowViewForRow(row);
    if (!rowView)
        rowView = new VLRowView;
    rowView->setParent(this);
    rowView->setGroupRowStyle(isGroupRow(row));
    entry.rowView = rowView;
    RowWidget *widget = nullptr;
    // Pool entries that have become null are skipped until a live one turns up.
    while (!widget && !reusableRowWidgets.isEmpty())
        widget = reusableRowWidgets.takeLast();
    if (!widget)
        widget = new RowWidget(this);
    widget->rowView = rowView;
    entry.widget = widget;
    QWidget *cell = viewForRow(row);
    if (cell) {
        cell->setParent(widget);
        entry.cell = cell;
    }
    rowView->setCellViews({cell});
    onScreen[row] = entry;
    placeRow(row, entry);
    // Giving a widget a new parent hides it, and a pooled cell was hidden as well, so it has to be
    // shown explicitly.
    if (cell)
        cell->show();
    widget->show();
    didAddRowView(rowView, row);
}

// Takes a row off screen; a row that has no entry is ignored.
void VLViewBasedTableView::removeRow(int row)
{
    const auto found = onScreen.find(row);
    if (found == onScreen.end())
        return;
    // Copied before the erase, which destroys the stored entry. From then on lookups no longer
    // find the row, even from within didRemoveRowView.
    const Row entry = found->second;
    onScreen.erase(found);
    if (entry.rowView)
        didRemoveRowView(entry.rowView, row);
    if (entry.cell)
        recycleCell(entry.cell);
    if (entry.widget) {
        entry.widget->hide();
        // Cleared so that a pooled widget does not paint for a row view about to be deleted.
        entry.widget->rowView = nullptr;
        reusableRowWidgets.append(entry.widget);
    }
    // Deleted last, because didRemoveRowView still receives it alive; the table owns it, so
    // callers must not keep the pointer.
    delete entry.rowView.data();
}

void VLViewBasedTableView::recycleCell(QWidget *cell)
{
    cell->hide();
    const QString identifier = cell->property(cellIdentifierProperty).toString();
    // A cell not made by makeViewWithIdentifier has no pool and is deleted once control returns to
    // the event loop.
    if (identifier.isEmpty()) {
        cell->deleteLater();
        return;
    }
    // The row widget will be reused for another row, so the cell moves to the table itself while
    // it waits.
    cell->setParent(this);
    cell->hide();
    reusableCells[identifier].append(cell);
}

VLRowView *VLViewBasedTableView::rowViewAtRow(int row, bool makeIfNecessary)
{
    const auto found = onScreen.find(row);
    if (found != onScreen.end())
        return found->second.rowView;
    if (!makeIfNecessary || row < 0 || size_t(row) >= heights.count())
        return nullptr;
    // A row made this way may lie outside the visible range; the next updateRowsOnScreen then
    // removes it and deletes its view.
    addRow(row);
    return onScreen[row].rowView;
}

QWidget *VLViewBasedTableView::viewAtRow(int row) const
{
    const auto found = onScreen.find(row);
    return found == onScreen.end() ? nullptr : found->second.cell.data();
}

QList<int> VLViewBasedTableView::rowsOnScreen() const
{
    QList<int> rows;
    for (const auto &[row, entry] : onScreen)
        rows.append(row);
    return rows;
}

void VLViewBasedTableView::setNeedsDisplayForRowView(VLRowView *rowView)
{
    // A row view has no widget of its own, so the redraw goes to the row widget that paints it; a
    // row not on screen needs none.
    const auto found = onScreen.find(rowView->row());
    if (found != onScreen.end() && found->second.widget)
        found->second.widget->update();
}

// MARK: Drawing

void VLViewBasedTableView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The background goes first so that the grid lies on top of it; the row widgets, being
    // children, paint over both.
    drawBackgroundInClipRect(painter, event->rect());
    drawGridInClipRect(painter, event->rect());
}

void VLViewBasedTableView::drawBackgroundInClipRect(QPainter &painter, const QRect &clipRect)
{
    painter.fillRect(clipRect, background);
}

// Draws no grid by itself; the hook is there for subclasses.
void VLViewBasedTableView::drawGridInClipRect(QPainter &, const QRect &)
{}
