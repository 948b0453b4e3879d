/*
 * Lays the sections of a list model out as one run of numbered rows and moves a single selection
 * through them by key and mouse. A new filtered row from the model makes the table copy the
 * sections into sectionRows and placeholder, reload, and then move the selection. Row counts,
 * heights, cells and key steps are worked out from those copies, with indexPathForRow turning a
 * flat row into a section and an index. A click and Return both end in selectViewModel, which
 * sends the row model to the subscribers.
 */
#include "VLBranchesListTableView.h"

#include "VLBranchPopoverCellView.h"
#include "VLLoadingCellView.h"
#include "Branches/VLLoadingViewModel.h"
#include "Branches/VLNoBranchesViewModel.h"
#include "Branches/VLNoMatchesViewModel.h"

#include "Style/VLColorCatalog.h"
#include "Log.h"
#include "Views/VLTableRowView.h"
#include "Views/VLTableSectionRowView.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

const QString VLBranchesListTableView::sectionCellIdentifier = QStringLiteral("VLBranchSectionCellViewIdentifier");
const QString VLBranchesListTableView::loadingCellIdentifier = QStringLiteral("VLBranchLoadingCellViewIdentifier");
const QString VLBranchesListTableView::noBranchesCellIdentifier =
    QStringLiteral("VLBranchNoBranchesCellViewIdentifier");
const QString VLBranchesListTableView::noMatchesCellIdentifier = QStringLiteral("VLBranchNoMatchesCellViewIdentifier");
const QString VLBranchesListTableView::branchCellIdentifier = QStringLiteral("VLBranchCellViewIdentifier");

namespace {

// Makes the label for a header or for a placeholder text. Plain text format keeps Qt from reading
// markup into the string.
QLabel *makeTextCell(const QString &text, bool header)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    QPalette colours = label->palette();
    if (header) {
        // A font sized in pixels reports a point size of -1, and setPointSizeF needs a positive
        // value, so the result is held at 1 or more: 13 becomes 12, -1 becomes 1.
        font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1));
        font.setBold(true);
        colours.setColor(QPalette::WindowText, QColor(vl_branchPopoverDefaultDateTextColor()).darker(150));
        label->setContentsMargins(12, 0, 12, 0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        colours.setColor(QPalette::WindowText, QColor(vl_branchPopoverDefaultDateTextColor()).darker(130));
        label->setAlignment(Qt::AlignCenter);
    }
    label->setFont(font);
    label->setPalette(colours);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

VLBranchesListTableView::VLBranchesListTableView(QWidget *parent) : VLViewBasedTableView(parent)
{
    setBackgroundColor(Qt::white);
    setAccessibleName(tr("Branches"));
    // Each identifier fixes the widget type of its cells, and viewForRow casts by identifier, so a
    // factory and its cast must change together. Header cells start without text and get it in
    // viewForRow; the two placeholder labels carry theirs from here.
    registerCellViewIdentifier(sectionCellIdentifier, [] { return makeTextCell(QString(), true); });
    registerCellViewIdentifier(loadingCellIdentifier, [] { return new VLLoadingCellView; });
    registerCellViewIdentifier(noBranchesCellIdentifier, [] { return makeTextCell(tr("No branches"), false); });
    registerCellViewIdentifier(noMatchesCellIdentifier, [] { return makeTextCell(tr("No matching branches"), false); });
    registerCellViewIdentifier(branchCellIdentifier, [] { return new VLBranchPopoverCellView; });
}

VLBranchesListTableView::~VLBranchesListTableView()
{
    // The model's rows stop arriving before the subscribers are told that no further choice will
    // come.
    modelBinding.dispose();
    chosen.sendCompleted();
}

// Drops the subscription to the former model before clearing what was copied from it. A null model
// leaves an empty table, reloaded at once; otherwise the reload comes with the filtered row.
void VLBranchesListTableView::setViewModel(const VLBranchesListViewModelPtr &viewModel)
{
    model = viewModel;
    modelBinding.set(rx::Disposable());
    sectionRows = {};
    placeholder = nullptr;
    selected = -1;
    if (!model) {
        reloadRows();
        return;
    }
    // The model sets its rows before its filtered row, on the main thread: each filtered row
    // finds the new rows in place.
    QPointer<VLBranchesListTableView> guard(this);
    modelBinding.set(model->filteredRow().values().takeUntil(this).subscribeNext([guard](const qint64 &row) {
        if (guard)
            guard->followFilteredRow(row);
    }));
}

void VLBranchesListTableView::followFilteredRow(qint64 filteredRow)
{
    // The reload comes first because filteredRow counts in the new rows; checked against the old
    // ones it could be out of range or name another row.
    reloadRows();
    if (filteredRow < 0) {
        scrollToTop();
        return;
    }
    int row = int(filteredRow);
    if (isGroupRowAtIndex(row))
        row = numberOfRows() >= 2 ? numberOfRows() - 1 : 0;
    selectAndScrollToRow(row);
}

// Takes a fresh copy of the model's sections, so the table answers from one consistent set of rows
// until the next reload. A section key that the model does not hold gives an empty list.
void VLBranchesListTableView::reloadRows()
{
    const VLBranchSections sections = model ? model->viewModelsBySection().get() : VLBranchSections();
    for (int section = 0; section < numberOfSections; ++section)
        sectionRows[size_t(section)] = sections.value(sectionKeyForSection(section));
    const QList<VLBranchListItemPtr> placeholders = sections.value(VLBranchesViewModelNonBranches);
    placeholder = placeholders.isEmpty() ? nullptr : placeholders.front();
    // The selection is a row number, not a branch: it stays on the same number while that exists
    // and is dropped otherwise. This precedes reloadData so that cells and row views are not
    // compared with a row past the end.
    if (selected >= numberOfRowsInTableView())
        selected = -1;
    reloadData();
    updateGeometry();
    // Sent last, since a listener measures contentHeight, which needs the reloaded rows.
    Q_EMIT rowsReloaded();
}

// MARK: Rows

int VLBranchesListTableView::numberOfRowsInSection(int section) const
{
    VL_ASSERT(section < numberOfSections);
    // A section with branches takes one row more for its header, and an empty section takes none,
    // header included: sizes 1, 0 and 3 give 2, 0 and 4 rows.
    const qsizetype count = section >= 0 ? sectionRows[size_t(section)].size() : 0;
    return count > 0 ? int(count) + 1 : 0;
}

int VLBranchesListTableView::numberOfRowsInTableView()
{
    int count = 0;
    for (int section = 0; section < numberOfSections; ++section)
        count += numberOfRowsInSection(section);
    // The placeholder counts only when no section has rows, so it never stands beside branches.
    return count > 0 ? count : (placeholder ? 1 : 0);
}

// Walks the sections, taking each one's rows off the number until it falls inside one. With 2, 0
// and 4 rows, row 4 becomes 2 after the first section, stays 2 after the empty one and ends as (2,
// 2). The placeholder row belongs to no section and gives nothing.
std::optional<std::pair<int, int>> VLBranchesListTableView::indexPathForRow(int row) const
{
    if (row < 0)
        return std::nullopt;
    for (int section = 0; section < numberOfSections; ++section) {
        const int count = numberOfRowsInSection(section);
        if (row < count)
            return std::make_pair(section, row);
        row -= count;
    }
    return std::nullopt;
}

VLBranchListItemPtr
VLBranchesListTableView::viewModelForIndexPath(const std::optional<std::pair<int, int>> &indexPath) const
{
    if (!indexPath)
        return placeholder;
    const QList<VLBranchListItemPtr> &rows = sectionRows[size_t(indexPath->first)];
    // Index 0 is the header, so branches start at 1: (2, 2) reads element 1 of the third list. A
    // header yields null.
    const int index = indexPath->second - 1;
    return index >= 0 && index < rows.size() ? rows.at(index) : nullptr;
}

QString VLBranchesListTableView::sectionKeyForSection(int section)
{
    const QStringList &keys = VLBranchesListViewModel::branchSectionKeys();
    return section >= 0 && section < keys.size() ? keys.at(section) : QString();
}

// The titles go by section number while the rows go by the order of branchSectionKeys, so a change
// to that order needs the same change here.
QString VLBranchesListTableView::groupRowTitleForSection(int section)
{
    switch (section) {
    case 0:
        return tr("Default Branch");
    case 1:
        return tr("Recent Branches");
    case 2:
        return tr("Other Branches");
    default:
        return QString();
    }
}

QString VLBranchesListTableView::identifierForRow(int row) const
{
    const auto indexPath = indexPathForRow(row);
    // Headers are told apart first, because their row model is null and would otherwise fall
    // through to the branch identifier at the end.
    if (indexPath && indexPath->second == 0)
        return sectionCellIdentifier;
    const VLBranchListItemPtr item = viewModelForIndexPath(indexPath);
    if (dynamic_cast<const VLLoadingViewModel *>(item.get()))
        return loadingCellIdentifier;
    if (dynamic_cast<const VLNoBranchesViewModel *>(item.get()))
        return noBranchesCellIdentifier;
    if (dynamic_cast<const VLNoMatchesViewModel *>(item.get()))
        return noMatchesCellIdentifier;
    return branchCellIdentifier;
}

bool VLBranchesListTableView::isGroupRowAtIndex(int row) const
{
    const auto indexPath = indexPathForRow(row);
    return indexPath && indexPath->second == 0;
}

bool VLBranchesListTableView::isGroupRow(int row)
{
    return isGroupRowAtIndex(row);
}

bool VLBranchesListTableView::isBranchRow(int row) const
{
    const auto indexPath = indexPathForRow(row);
    // The placeholder row has no index path, so it is refused here together with the headers; this
    // is what keeps both out of key steps, clicks and choices.
    if (!indexPath || indexPath->second == 0)
        return false;
    return dynamic_cast<const VLBranchViewModel *>(viewModelForIndexPath(indexPath).get()) != nullptr;
}

// With rows header, branch, header, branch, the step from 1 goes to 3. Without a selection the row
// is -1 and the search starts at 0.
int VLBranchesListTableView::nextRowFromRow(int row) const
{
    const int count = numberOfRows();
    for (int next = std::max(row + 1, 0); next < count; ++next) {
        if (isBranchRow(next))
            return next;
    }
    return notFound;
}

int VLBranchesListTableView::previousRowFromRow(int row) const
{
    // A row past the end is brought back to the count, so the search starts at the last row. From
    // -1 the loop does not run and the result is notFound.
    for (int previous = std::min(row, numberOfRows()) - 1; previous >= 0; --previous) {
        if (isBranchRow(previous))
            return previous;
    }
    return notFound;
}

// Asked for every row at each reload, ten thousand times for a large repository: the index path
// alone tells a header from a branch row, and only the placeholder row is looked at.
double VLBranchesListTableView::heightOfRow(int row)
{
    const auto indexPath = indexPathForRow(row);
    if (indexPath)
        return indexPath->second == 0 ? headerRowHeight : rowHeight;
    if (dynamic_cast<const VLLoadingViewModel *>(placeholder.get()))
        return loadingHeight > 0 ? loadingHeight : rowHeight;
    return rowHeight;
}

// A cell may have served another row before, so its text or row model and its selected look are
// set every time. The index path is read for a header only under the section identifier, which
// identifierForRow gives just to rows that have one.
QWidget *VLBranchesListTableView::viewForRow(int row)
{
    const QString identifier = identifierForRow(row);
    QWidget *cell = makeViewWithIdentifier(identifier, this);
    const auto indexPath = indexPathForRow(row);
    if (identifier == sectionCellIdentifier) {
        auto *label = static_cast<QLabel *>(cell);
        label->setText(groupRowTitleForSection(indexPath->first));
        label->setAccessibleName(label->text());
    } else if (identifier == branchCellIdentifier) {
        auto *branchCell = static_cast<VLBranchPopoverCellView *>(cell);
        branchCell->setObjectValue(std::dynamic_pointer_cast<VLBranchViewModel>(viewModelForIndexPath(indexPath)));
        branchCell->setBackgroundStyle(row == selected ? VLBranchPopoverCellView::BackgroundStyle::Dark
                                                       : VLBranchPopoverCellView::BackgroundStyle::Light);
    }
    return cell;
}

VLRowView *VLBranchesListTableView::rowViewForRow(int row)
{
    if (isGroupRowAtIndex(row))
        return new VLTableSectionRowView;
    if (isBranchRow(row))
        return new VLAlwaysEmphasizedTableRowView;
    return new VLBorderedTableRowView;
}

void VLBranchesListTableView::didAddRowView(VLRowView *rowView, int row)
{
    rowView->setGroupRowStyle(false);
    if (!isBranchRow(row))
        rowView->setBackgroundColor(vl_groupRowBackgroundColor());
    // A row view that comes into being after the selection moved takes its state here;
    // updateSelectionLook reaches only the views that exist at that time.
    rowView->setSelected(row == selected);
}

void VLBranchesListTableView::didRemoveRowView(VLRowView *, int)
{}

int VLBranchesListTableView::contentHeight() const
{
    const int count = numberOfRows();
    if (count == 0)
        return 0;
    // QRect::bottom() is one less than y plus height, so the sum is used to get the full height.
    const QRect last = rectOfRow(count - 1);
    return last.y() + last.height();
}

QSize VLBranchesListTableView::sizeHint() const
{
    return QSize(VLViewBasedTableView::sizeHint().width(), contentHeight());
}

// MARK: Selection

void VLBranchesListTableView::updateSelectionLook(int row)
{
    // Rows without a view are passed over, which covers both a row scrolled away and the -1 of an
    // empty selection.
    if (VLRowView *rowView = rowViewAtRow(row, false))
        rowView->setSelected(row == selected);
    if (auto *cell = qobject_cast<VLBranchPopoverCellView *>(viewAtRow(row))) {
        cell->setBackgroundStyle(row == selected ? VLBranchPopoverCellView::BackgroundStyle::Dark
                                                 : VLBranchPopoverCellView::BackgroundStyle::Light);
    }
}

// The new number is stored before either row is redrawn, because updateSelectionLook compares with
// it: the former row then turns light and the new one dark.
void VLBranchesListTableView::setSelectedRow(int row)
{
    const int previous = selected;
    selected = row;
    updateSelectionLook(previous);
    updateSelectionLook(row);
}

// Does not ask whether the row is a branch; callers that step or click pick branch rows
// beforehand. A row out of range leaves the selection as it was.
void VLBranchesListTableView::selectAndScrollToRow(int row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    setSelectedRow(row);
    if (auto *scrollArea = qobject_cast<QScrollArea *>(enclosingScrollView())) {
        const QRect frame = rectOfRow(row);
        // Half the height as margin around the centre brings the whole row into view: for a row 30
        // high, 15 above and 15 below.
        scrollArea->ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2);
    }
}

void VLBranchesListTableView::selectViewModel()
{
    // Return with nothing selected, or on a header or placeholder, ends here, so the assertions
    // below hold for whatever passes.
    if (selected < 0 || !isBranchRow(selected))
        return;
    const auto indexPath = indexPathForRow(selected);
    VL_ASSERT_MSG(indexPath.has_value(), QStringLiteral("Index out of bounds: %1").arg(selected));
    const auto row = std::dynamic_pointer_cast<VLBranchViewModel>(viewModelForIndexPath(indexPath));
    VL_ASSERT_MSG(row != nullptr, QStringLiteral("Selectable rows should have a view model."));
    chosen.sendNext(row);
}

// MARK: Events

void VLBranchesListTableView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up: {
        // With nothing selected the result is notFound as well, so Up then also hands the focus
        // back.
        const int previous = previousRowFromRow(selected);
        if (previous == notFound)
            Q_EMIT moveUpFromTopRow();
        else
            selectAndScrollToRow(previous);
        return;
    }
    case Qt::Key_Down: {
        const int next = nextRowFromRow(selected);
        // Down on the last branch keeps the selection and still uses up the key.
        if (next != notFound)
            selectAndScrollToRow(next);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        selectViewModel();
        return;
    default:
        VLViewBasedTableView::keyPressEvent(event);
    }
}

int VLBranchesListTableView::rowAtY(int y) const
{
    for (const int row : rowsOnScreen()) {
        const QRect frame = rectOfRow(row);
        // QRect::bottom() belongs to the row, so neighbours do not overlap: a row at 25 with
        // height 30 covers 25 to 54.
        if (y >= frame.top() && y <= frame.bottom())
            return row;
    }
    return -1;
}

// A press selects and the release chooses, so the user can still back out by moving to another row
// before letting go. Outside the rows rowAtY gives -1, which isBranchRow refuses.
void VLBranchesListTableView::mousePressEvent(QMouseEvent *event)
{
    pressedRow = -1;
    if (event->button() != Qt::LeftButton) {
        VLViewBasedTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int row = rowAtY(event->position().toPoint().y());
    if (isBranchRow(row)) {
        selectAndScrollToRow(row);
        pressedRow = row;
    }
}

void VLBranchesListTableView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAtY(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && pressedRow >= 0 && row == pressedRow)
        selectViewModel();
    pressedRow = -1;
}
