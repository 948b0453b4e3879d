/*
 * Builds the chooser's view, joins its filter field and table to the shared list model, and runs
 * the popover around them. Keys pressed in the field are caught by the event filter and turned
 * into moves or a choice in the table. A chosen row passes from the table through selections to
 * the subscribers, one of which, set up by chooseBranchRelativeToRect, turns it into a branch and
 * closes the popover. The view outlives each popover, so it is lent to a holder widget and taken
 * back on closing.
 */
#include "VLBranchesPopoverViewController.h"

#include "VLBranchSearchField.h"
#include "VLBranchesListTableView.h"

#include "Bindings.h"
#include "Log.h"
#include "Views/VLPopover.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int margin = 8;

}  // namespace

VLBranchesPopoverViewController::VLBranchesPopoverViewController(const VLBranchesListViewModelPtr &viewModel,
                                                                 QObject *parent)
    : VLViewController(
        [&viewModel] {
            // Runs while the base class's arguments are being made, so a null model is caught
            // before the base class receives it.
            VL_ASSERT(viewModel != nullptr);
            return std::static_pointer_cast<rx::ViewModel>(viewModel);
        }(),
        parent)
{}

VLBranchesPopoverViewController::~VLBranchesPopoverViewController()
{
    // The field is null when the view was never loaded or is already gone.
    if (field)
        field->removeEventFilter(this);
    selections.sendCompleted();
}

// The field, scroll area and table exist only after makeView, so each of these getters loads the
// view first.
VLBranchSearchField *VLBranchesPopoverViewController::filterField()
{
    loadView();
    return field;
}

QScrollArea *VLBranchesPopoverViewController::scrollView()
{
    loadView();
    return scroll;
}

VLBranchesListTableView *VLBranchesPopoverViewController::tableView()
{
    loadView();
    return table;
}

// Only builds and lays out the widgets; viewDidLoad connects them. The container owns the field
// and the scroll area, and setWidget hands the table to the scroll area.
QWidget *VLBranchesPopoverViewController::makeView()
{
    auto *container = new QWidget;
    container->setAccessibleName(tr("Branches"));
    container->setFixedWidth(width);
    QPalette colours = container->palette();
    colours.setColor(QPalette::Window, Qt::white);
    container->setPalette(colours);
    container->setAutoFillBackground(true);

    field = new VLBranchSearchField(container);
    field->setPlaceholderText(tr("Filter branches"));
    field->setAccessibleName(tr("Filter branches"));
    scroll = new QScrollArea(container);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table = new VLBranchesListTableView;
    scroll->setWidget(table);

    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, margin, 0, 0);
    layout->setSpacing(margin);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(margin, 0, margin, 0);
    fieldRow->addWidget(field);
    layout->addLayout(fieldRow);
    layout->addWidget(scroll);
    return container;
}

void VLBranchesPopoverViewController::viewDidLoad()
{
    const VLBranchesListViewModelPtr model = listViewModel();
    // The height and both connections are in place before the table gets its model, so a reload
    // caused by setViewModel already uses them.
    table->setLoadingRowHeight(VLBranchesListTableView::rowHeight);
    connect(table, &VLBranchesListTableView::rowsReloaded, this, &VLBranchesPopoverViewController::resizeToRows);
    connect(table, &VLBranchesListTableView::moveUpFromTopRow, this, [this] { field->setFocus(Qt::OtherFocusReason); });
    table->setViewModel(model);

    // The text typed in an earlier showing is still the model's.
    field->setText(model->filterText().get());
    // Bound after the text was restored, so field and model agree when the binding starts.
    rx::bindFromWidget(field.data(), &QLineEdit::textChanged, &QLineEdit::text, model->filterText());
    field->installEventFilter(this);

    QPointer<VLBranchesPopoverViewController> guard(this);
    table->selectedViewModelSignal().takeUntil(this).subscribeNext([guard](const VLBranchViewModelPtr &row) {
        if (guard)
            guard->selectBranchViewModel(row);
    });
    resizeToRows();
}

void VLBranchesPopoverViewController::resizeToRows()
{
    if (!scroll || !table)
        return;
    // An empty table still gets the height of one row: 0 gives 30, 85 stays 85, and 1000 gives 360
    // and scrolls.
    const int height = std::clamp(table->contentHeight(), int(VLBranchesListTableView::rowHeight), maximumTableHeight);
    scroll->setFixedHeight(height);
    QWidget *content = view();
    content->adjustSize();
    QWidget *holder = content->parentWidget();
    // Without a parent the view stands alone and there is nothing further to fit.
    if (!holder)
        return;
    // The window's height beyond the holder must be measured before the holder is resized. With a
    // window of 220 and a holder of 200 it is 20, so a holder grown to 260 asks for a window of
    // 280.
    const int arrowRoom =
        shownPopover && shownPopover->window() ? shownPopover->window()->height() - holder->height() : 0;
    holder->adjustSize();
    // A shown popover follows the list's height, its arrow staying where it points.
    if (shownPopover && shownPopover->isShown()) {
        QWidget *window = shownPopover->window();
        QRect frame = window->geometry();
        // Above its anchor the popover keeps its bottom and moves its top. A frame from 100 with
        // height 220 has its bottom at 319; for a height of 280 the top becomes 320 - 280 = 40. At
        // the other edges the top stays.
        if (shownPopover->popoverEdge() == Qt::TopEdge)
            frame.setTop(frame.bottom() + 1 - (holder->height() + arrowRoom));
        else
            frame.setHeight(holder->height() + arrowRoom);
        window->setGeometry(frame);
    }
}

// Returning true keeps a handled key from the field itself. Other keys go on to the base class, so
// typing still edits the filter.
bool VLBranchesPopoverViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveDown();
            return true;
        case Qt::Key_Up:
            moveUp();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            table->setFocus(Qt::OtherFocusReason);
            table->selectViewModel();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return VLViewController::eventFilter(watched, event);
}

void VLBranchesPopoverViewController::moveUp()
{
    // tableView() loads the view when needed, which is why it comes before the direct uses of
    // table and field.
    const int previous = tableView()->previousRowFromRow(table->selectedRow());
    if (previous == VLBranchesListTableView::notFound)
        field->setFocus(Qt::OtherFocusReason);
    else
        table->selectAndScrollToRow(previous);
}

void VLBranchesPopoverViewController::moveDown()
{
    const int next = tableView()->nextRowFromRow(table->selectedRow());
    if (next != VLBranchesListTableView::notFound)
        table->selectAndScrollToRow(next);
}

void VLBranchesPopoverViewController::selectBranchViewModel(const VLBranchViewModelPtr &row)
{
    selections.sendNext(row);
}

void VLBranchesPopoverViewController::close()
{
    if (shownPopover)
        shownPopover->close();
}

// Calling this shows nothing yet; the block runs at each subscription. It holds the controller and
// the anchor weakly, and if either has gone by then it completes without a popover.
rx::Signal<VLBranchPtr> VLBranchesPopoverViewController::chooseBranchRelativeToRect(const QRect &rect, QWidget *view,
                                                                                    Qt::Edge preferredEdge,
                                                                                    bool includeCurrentBranch)
{
    QPointer<VLBranchesPopoverViewController> guard(this);
    QPointer<QWidget> anchorView(view);
    return rx::Signal<VLBranchPtr>::create([guard, anchorView, rect, preferredEdge,
                                            includeCurrentBranch](const rx::SubscriberPtr<VLBranchPtr> &subscriber) {
        if (!guard || !anchorView) {
            subscriber->sendCompleted();
            return rx::Disposable();
        }
        VLBranchesPopoverViewController *self = guard.data();
        const VLBranchesListViewModelPtr model = self->listViewModel();
        // Active first: the model works out its rows on its own thread while this one makes the
        // view and the popover.
        model->setActive(true);
        // The model is shared, so this setting stays in force after the popover closes.
        model->setIncludeCurrentBranch(includeCurrentBranch);
        auto *popover = new VLPopover(self);
        popover->setBehavior(VLPopover::Behavior::Transient);
        // The popover owns what it shows: the chooser's view stays the controller's, in a holder.
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *content = self->view();
        layout->addWidget(content);
        // A chooser shown before was hidden when its popover closed; a hidden view would give the
        // holder no size.
        content->show();
        holder->adjustSize();
        popover->setContentWidget(holder);

        QPointer<VLPopover> popoverGuard(popover);
        // Undoes the showing. The view must leave the holder before the popover is deleted,
        // because Qt deletes child widgets with their parent and the next showing needs this view
        // again. The popover is deleted later since its own signal is still being delivered.
        QObject::connect(popover, &VLPopover::didClose, self, [guard, popoverGuard, subscriber, model] {
            if (guard) {
                guard->viewWillDisappear(false);
                guard->viewDidDisappear(false);
                // Asking for view() unchecked could build one just to hide it.
                if (guard->hasViewLoaded()) {
                    QWidget *chooser = guard->view();
                    chooser->hide();
                    chooser->setParent(nullptr);
                }
            }
            model->setActive(false);
            if (popoverGuard)
                popoverGuard->deleteLater();
            subscriber->sendCompleted();
        });
        const rx::Disposable choices =
            self->branchSelectedSignal().subscribeNext([subscriber, popoverGuard](const VLBranchViewModelPtr &row) {
                // The branch is sent before the popover is closed, because closing completes the
                // subscriber and a value sent after that would be lost.
                subscriber->sendNext(VLBranch::create(row->model().shortName(), row->model().remoteName()));
                if (popoverGuard)
                    popoverGuard->close();
            });

        // The popover is given a plain widget and not the controller, so the appearance calls are
        // made by hand here and matched by the disappearance calls in the didClose handler.
        self->viewWillAppear(false);
        // Stored before showing, so that a resize or a close during the showing finds the popover.
        self->shownPopover = popover;
        content->show();
        popover->showRelativeToRect(rect, anchorView.data(), preferredEdge);
        self->viewDidAppear(false);
        if (self->field) {
            self->field->setFocus(Qt::PopupFocusReason);
            // Text kept from an earlier showing is selected, so the first key typed replaces it.
            self->field->selectAll();
        }
        // Disposing stops listening for a choice; the popover stays until it closes.
        return choices;
    });
}
