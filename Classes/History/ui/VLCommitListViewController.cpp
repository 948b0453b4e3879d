/*
 * Shows the commit history in an outline, or a placeholder in its place, and keeps the outline and
 * the list view model in step. Node lists from the model go through the item model, whose answer
 * (rows added at an end, or a reset) decides what happens to selection and scrolling. Selection
 * runs both ways, and selectingProgrammatically marks the changes that are not the user's.
 * Scrolling, resizing, expanding and new rows all lead to one deferred update, which reports the
 * visible commits to the model and watches just those rows for repaints. The widgets must exist
 * before viewDidLoad binds them.
 */
#include "VLCommitListViewController.h"

#include "Style/VLColorCatalog.h"
#include "History/VLCommitCellView.h"
#include "History/VLCommitListItemModel.h"
#include "History/VLCommitOutlineView.h"
#include "Views/VLControlledView.h"
#include "Views/VLPlaceholderView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

VLCommitListViewController::VLCommitListViewController(const VLCommitListViewModelPtr &viewModel, QObject *parent)
    : VLViewController(viewModel, parent)
{
    VL_ASSERT(viewModel != nullptr);
    setObjectName(QStringLiteral("VLCommitListViewController"));
    // Until the outline is laid out and updateVisibleRange can measure it, the model takes the
    // first row as the visible one.
    viewModel->setVisibleRange(VLRange{0, 1});

    // Takes the command's getter rather than the command, so the model is asked for it when the
    // action runs and both copy actions can share the code.
    const auto copyHandler = [this](const VLPasteboardCommand &(VLCommitListViewModel::*command)() const) {
        return [this, command](QObject *) {
            if (const auto model = commitListViewModel())
                ((*model).*command)().execute(QGuiApplication::clipboard()).subscribe({}, [](const Error &) {});
        };
    };
    // Asked each time the action is validated: without a model, or with a disabled command, the
    // action is off.
    const auto copyValidator = [this](const VLPasteboardCommand &(VLCommitListViewModel::*command)() const) {
        return [this, command](QAction *) {
            const auto model = commitListViewModel();
            return model && ((*model).*command)().isEnabled();
        };
    };
    setActionHandler(QStringLiteral("copy"), copyHandler(&VLCommitListViewModel::writeSelectionToPasteboardCommand),
                     copyValidator(&VLCommitListViewModel::writeSelectionToPasteboardCommand));
    setActionHandler(QStringLiteral("copySHA"),
                     copyHandler(&VLCommitListViewModel::writeSelectionSHAToPasteboardCommand),
                     copyValidator(&VLCommitListViewModel::writeSelectionSHAToPasteboardCommand));
}

VLCommitListViewController::~VLCommitListViewController()
{
    // Subscriptions end before anything else is taken apart, so no delivery meets a half-destroyed
    // controller. The outline is checked because the view may not have been loaded.
    visibleRowWatch.dispose();
    lifetime.dispose();
    if (outline) {
        outline->removeEventFilter(this);
        outline->viewport()->removeEventFilter(this);
    }
}

VLCommitOutlineView *VLCommitListViewController::outlineView()
{
    // The outline is created in makeView, so a caller that asks early makes the view load here.
    loadView();
    return outline;
}

bool VLCommitListViewController::showsOutline() const
{
    // The stack is missing until makeView has run; the answer is then false.
    return stack && stack->currentWidget() == outline;
}

// Returns true as well when the focus is merely promised: eventFilter hands it over at the
// viewport's next Show event.
bool VLCommitListViewController::becomeFirstResponder()
{
    VLCommitOutlineView *list = outlineView();
    if (!list->isVisible()) {
        // The list shows once the history is on screen and its commits are read; a hidden widget
        // takes no focus, so the keys go to it when it shows, unless they went elsewhere meanwhile.
        focusWhenShown = true;
        focusAtRequest = QApplication::focusWidget();
        return true;
    }
    list->setFocus(Qt::OtherFocusReason);
    // In a window that is not active, setFocus just records the widget that gets the keys on
    // activation, so hasFocus is still false there. That counts as accepted.
    return list->hasFocus() || list->isAncestorOf(QApplication::focusWidget()) || !list->window()->isActiveWindow();
}

QWidget *VLCommitListViewController::makeView()
{
    auto *root = new VLControlledView;
    root->setViewController(this);
    root->setObjectName(QStringLiteral("VLCommitListView"));
    stack = new QStackedLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);

    outline = new VLCommitOutlineView;
    outline->setObjectName(QStringLiteral("commitsOutlineView"));
    outline->setAccessibleName(tr("Commits"));
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline->setFrameShape(QFrame::NoFrame);
    outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The context menu consists of the actions added to the outline, which bindCopy does.
    outline->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The outline is the parent of the item model, so the model is deleted with it.
    items = new VLCommitListItemModel(outline);
    outline->setModel(items);
    cells = new VLCommitCellView(items, outline);
    outline->setItemDelegate(cells);

    placeholder = new VLPlaceholderView(true);
    placeholder->setObjectName(QStringLiteral("placeholderView"));
    // Adding a widget to the stack makes it a child of root, which then owns it.
    stack->addWidget(placeholder);
    stack->addWidget(outline);
    stack->setCurrentWidget(placeholder);
    return root;
}

void VLCommitListViewController::viewDidLoad()
{
    const VLCommitListViewModelPtr model = commitListViewModel();
    placeholder->setPrimaryText(model->primaryPlaceholderText());
    placeholder->setSecondaryText(model->secondaryPlaceholderText());

    // The subscription is tied to both the outline and this controller; the guarded pointer covers
    // a delivery that still arrives after the controller is gone.
    const QPointer<VLCommitListViewController> guarded(this);
    lifetime.add(model->showPlaceholder().takeUntil(outline).subscribeNext([guarded](bool show) {
        if (guarded)
            guarded->stack->setCurrentWidget(show ? static_cast<QWidget *>(guarded->placeholder) : guarded->outline);
    }));

    bindTree();
    bindSelection();
    bindVisibleRange();
    bindCopy();
}

void VLCommitListViewController::bindTree()
{
    const VLCommitListViewModelPtr model = commitListViewModel();
    const QPointer<VLCommitListViewController> guarded(this);
    lifetime.add(model->treeNodes().values().takeUntil(outline).subscribeNext(
        [guarded](const VLCommitListViewModel::Nodes &nodes) {
            if (!guarded)
                return;
            // The selection the outline drops while it reloads is not the user's.
            guarded->selectingProgrammatically = true;
            // For example, 100 rows shown and 150 new ones that begin with the same 100 nodes:
            // rows 100 to 149 are inserted, and the outline keeps its selection and expanded rows.
            // A list that matches at neither end is a reset, which loses both.
            const VLCommitListItemModel::Change change = guarded->items->setNodes(nodes);
            guarded->selectingProgrammatically = false;
            if (change == VLCommitListItemModel::Change::InsertedAtEnd)
                guarded->followEnd();
            if (change == VLCommitListItemModel::Change::Reset) {
                // A reset shows another list, so a wish to reach the end of the old one is
                // dropped.
                guarded->endFollowing = EndFollowing::None;
                guarded->outline->scrollToTop();
                // The first row, unless the model already selected a row of the new list (the graph's
                // commit, picked before this reload reached the outline).
                const auto list = guarded->commitListViewModel();
                // Read after setNodes, so that indexForNode below looks the node up among the new
                // rows.
                const VLTreeNodePtr current = list->selectedTreeNode().get();
                if (nodes.isEmpty())
                    list->setSelectedTreeNode(nullptr);
                else if (current && guarded->items->indexForNode(current).isValid())
                    guarded->selectNodeInOutline(current);
                else
                    guarded->selectNodeInOutline(nodes.first());
            } else {
                // The model may have selected one of the new rows before they reached the outline
                // (the graph's commit, picked as soon as its row existed): the outline follows it.
                const VLTreeNodePtr current = guarded->commitListViewModel()->selectedTreeNode().get();
                // With no current row, nodeForIndex gives null, which differs from the model's
                // node, so that node gets selected. When the model has no selection, the outline
                // is left as it is.
                const QModelIndex shown = guarded->outline->selectionModel()->currentIndex();
                if (current && guarded->items->nodeForIndex(shown) != current.get())
                    guarded->selectNodeInOutline(current);
            }
            // Rows inserted at the start shift the numbers of the visible rows without the user
            // scrolling, so the range is measured again after every list.
            guarded->scheduleVisibleRangeUpdate();
        }));
    // A commit's files arrived: its rows go in, and an expanded commit stays expanded.
    lifetime.add(model->childNodesChanged().takeUntil(outline).subscribeNext([guarded](const VLTreeNodePtr &node) {
        if (!guarded)
            return;
        // The old file rows are removed before the new ones go in. If one of them was selected,
        // the outline changes its selection by itself, and that must not be reported as the user's
        // choice.
        guarded->selectingProgrammatically = true;
        guarded->items->childNodesChanged(node);
        guarded->selectingProgrammatically = false;
        const auto row = node->representedObjectAs<VLCommitViewModel>();
        // Expanding comes after the insertion, because a commit row has nothing to open until its
        // files are announced.
        if (row && row->isDisclosed())
            guarded->outline->expand(guarded->items->indexForNode(node));
    }));

    connect(outline, &VLCommitOutlineView::expanded, this, [this](const QModelIndex &index) {
        // The state is written to the row's view model, since the outline forgets it when rows are
        // removed or reset.
        if (const VLTreeNode *node = items->nodeForIndex(index); node)
            if (const auto row = node->representedObjectAs<VLCommitViewModel>())
                row->disclosed().set(true);
        scheduleVisibleRangeUpdate();
    });
    connect(outline, &VLCommitOutlineView::collapsed, this, [this](const QModelIndex &index) {
        if (const VLTreeNode *node = items->nodeForIndex(index); node)
            if (const auto row = node->representedObjectAs<VLCommitViewModel>())
                row->disclosed().set(false);
        scheduleVisibleRangeUpdate();
    });
    // The delegate just reports the click. Changing the outline emits expanded or collapsed, and
    // the two handlers above record the new state.
    connect(cells, &VLCommitCellView::disclosureClicked, this,
            [this](const QModelIndex &index) { outline->setExpanded(index, !outline->isExpanded(index)); });
}

void VLCommitListViewController::bindSelection()
{
    const VLCommitListViewModelPtr model = commitListViewModel();
    const QPointer<VLCommitListViewController> guarded(this);
    lifetime.add(
        model->selectedTreeNode().values().takeUntil(outline).subscribeNext([guarded](const VLTreeNodePtr &node) {
            // A node whose row has not reached the outline is skipped here; the handler in
            // bindTree selects it once the rows are in.
            if (guarded && node && guarded->items->indexForNode(node).isValid())
                guarded->selectNodeInOutline(node);
        }));
    // setModel gives the view a new selection model, so this connection relies on makeView having
    // set the item model already.
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineSelectionChanged(); });
}

void VLCommitListViewController::selectNodeInOutline(const VLTreeNodePtr &node)
{
    const QModelIndex index = items->indexForNode(node);
    if (!index.isValid())
        return;
    // selectionChanged is emitted during setCurrentIndex, so the flag has to be up just for this
    // call.
    selectingProgrammatically = true;
    outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectingProgrammatically = false;
    outline->scrollTo(index);
    const auto model = commitListViewModel();
    // When the change came from the model, the nodes are equal and the round trip ends here.
    // Otherwise, as with the first row after a reset, the model learns of the selection.
    if (model->selectedTreeNode().get() != node)
        model->setSelectedTreeNode(node);
}

void VLCommitListViewController::outlineSelectionChanged()
{
    // Without this check, a selection made by selectNodeInOutline or dropped in a reload would go
    // back to the model as the user's.
    if (selectingProgrammatically)
        return;
    // Single selection leaves at most one row here; none is reported to the model as null.
    const QModelIndexList selected = outline->selectionModel()->selectedRows();
    const VLTreeNodePtr node = selected.isEmpty() ? nullptr : items->sharedNodeForIndex(selected.first());
    commitListViewModel()->userDidSelectTreeNode(node);
}

// ---- Visible rows

void VLCommitListViewController::bindVisibleRange()
{
    QScrollBar *bar = outline->verticalScrollBar();
    // valueChanged covers every way of scrolling, including keys and scrollTo, whereas sliderMoved
    // below needs the slider to be held.
    connect(bar, &QScrollBar::valueChanged, this, [this] { scheduleVisibleRangeUpdate(); });
    // The scroll bar dragged to its bottom goes to the end of the history, not of the loaded page.
    connect(bar, &QScrollBar::sliderMoved, this, [this, bar](int value) {
        if (value >= bar->maximum())
            goToEnd(EndFollowing::Scroll);
        else
            endFollowing = EndFollowing::None;
    });
    // Two filters, because keys go to the outline itself while mouse, wheel, resize and show
    // events of the rows go to its viewport.
    outline->installEventFilter(this);
    outline->viewport()->installEventFilter(this);
}

void VLCommitListViewController::goToEnd(EndFollowing following)
{
    // Set before the load is requested, so that rows arriving during the call are already
    // followed.
    endFollowing = following;
    commitListViewModel()->loadRemainingCommits();
}

void VLCommitListViewController::followEnd()
{
    // The mode is not cleared after a page, so each later page is followed too, until a key, a
    // click, the wheel, a drag away from the bottom or a reset ends it.
    if (endFollowing == EndFollowing::None || items->rowCount() == 0)
        return;
    outline->scrollToBottom();
    if (endFollowing != EndFollowing::Select)
        return;
    // As the End key moves it: the user's selection. In a pass of its own: the graph then looks the
    // selected commit up among all the rows that just arrived, which for a million commits takes a
    // while of its own.
    const QPointer<VLCommitListViewController> guarded(this);
    QMetaObject::invokeMethod(
        this,
        [guarded] {
            // Checked again, since the user may have cancelled in the meantime. The row count is
            // also read now: if the list grew from 200 to 500 rows and then to 800 before this
            // pass, row 799 is selected.
            if (!guarded || guarded->endFollowing != EndFollowing::Select || guarded->items->rowCount() == 0)
                return;
            // selectingProgrammatically is not set, so outlineSelectionChanged passes this on as
            // the user's selection.
            guarded->outline->selectionModel()->setCurrentIndex(
                guarded->items->index(guarded->items->rowCount() - 1, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        },
        Qt::QueuedConnection);
}

bool VLCommitListViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (outline && watched == outline && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // End with Ctrl counts too; with Shift or Alt it ends the following like any other key.
        // The event is not consumed here but goes on to the base class below.
        if (key->key() == Qt::Key_End && !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
            goToEnd(EndFollowing::Select);
        else
            endFollowing = EndFollowing::None;
    }
    if (outline && watched == outline->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel))
        endFollowing = EndFollowing::None;
    if (outline && watched == outline->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleVisibleRangeUpdate();
    if (outline && watched == outline->viewport() && event->type() == QEvent::Show && focusWhenShown) {
        // One attempt per request: the flag falls even if the focus has moved elsewhere and the
        // outline leaves it there.
        focusWhenShown = false;
        if (QApplication::focusWidget() == focusAtRequest.data())
            outline->setFocus(Qt::OtherFocusReason);
    }
    return VLViewController::eventFilter(watched, event);
}

void VLCommitListViewController::scheduleVisibleRangeUpdate()
{
    // Calls that come before the timer fires share one update, so a burst of scroll and expand
    // signals measures the rows once, after control is back in the event loop.
    if (visibleRangeUpdatePending)
        return;
    visibleRangeUpdatePending = true;
    const QPointer<VLCommitListViewController> guarded(this);
    QTimer::singleShot(0, this, [guarded] {
        if (!guarded)
            return;
        // Cleared before the update, so that a change caused by the update can schedule the next
        // one.
        guarded->visibleRangeUpdatePending = false;
        guarded->updateVisibleRange();
    });
}

VLRange VLCommitListViewController::visibleCommitRange() const
{
    if (!outline || items->rowCount() == 0)
        return VLRange{0, 0};
    // A file row counts as the commit above it, because the range is in commits.
    const auto topLevelRow = [](QModelIndex index) {
        while (index.parent().isValid())
            index = index.parent();
        return index.row();
    };
    const QRect area = outline->viewport()->rect();
    const QModelIndex top = outline->indexAt(QPoint(1, area.top() + 1));
    const QModelIndex bottom = outline->indexAt(QPoint(1, area.bottom() - 1));
    // With commit 4 at the top and a file of commit 9 at the bottom, the range starts at 4 and has
    // length 6. No row at the bottom edge means the list ends above it, so the last commit is
    // taken.
    const int first = top.isValid() ? topLevelRow(top) : 0;
    const int last = bottom.isValid() ? topLevelRow(bottom) : items->rowCount() - 1;
    return VLRange{first, std::max(0, last - first + 1)};
}

void VLCommitListViewController::updateVisibleRange()
{
    if (!outline)
        return;
    const VLRange range = visibleCommitRange();
    const auto model = commitListViewModel();
    // An empty range is not reported, so the model keeps the last one it was given; an unchanged
    // range is not sent again.
    if (range.length > 0 && model->visibleRange().get() != range)
        model->setVisibleRange(range);
    // Renewed even for an equal range, since after a reset or an insertion the same row numbers
    // can stand for other commits.
    watchVisibleRows(range);
}

void VLCommitListViewController::watchVisibleRows(VLRange range)
{
    // Only the rows on screen are watched: a changed date, file count or remote state repaints.
    std::vector<rx::Signal<rx::Unit>> changes;
    const VLCommitListViewModel::Nodes &nodes = items->nodes();
    // Indexing makes the node of a row that has none yet, so the loop stays within the rows on
    // screen. The second bound keeps it inside the list.
    for (qsizetype i = range.location; i < range.max() && i < nodes.size(); ++i) {
        const auto row = nodes[i]->representedObjectAs<VLCommitViewModel>();
        if (!row)
            continue;
        changes.push_back(row->attribution().changes().asUnit());
        changes.push_back(row->countOfDiffs().changes().asUnit());
        changes.push_back(row->synced().changes().asUnit());
        changes.push_back(row->avatarURL().changes().asUnit());
    }
    const QPointer<QWidget> viewport = outline->viewport();
    // Four signals per commit are merged into one subscription, 48 for 12 visible rows, and it
    // replaces the one for the previous range. Delivery is moved to the main thread because
    // widgets may be touched only there.
    visibleRowWatch.set(rx::merge(std::move(changes))
                            .deliverOn(rx::Scheduler::mainThread())
                            .subscribeNext([viewport](const rx::Unit &) {
                                if (viewport)
                                    viewport->update();
                            }));
}

// ---- Copy

void VLCommitListViewController::bindCopy()
{
    const VLCommitListViewModelPtr model = commitListViewModel();
    copyAction = new QAction(tr("Copy"), outline);
    copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut works while the outline or a child of it has the focus, so the same keys keep
    // their meaning in other views.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    copySHAAction = new QAction(tr("Copy SHA"), outline);
    copySHAAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copySHAAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    outline->addAction(copyAction);
    outline->addAction(copySHAAction);
    const auto bindAction = [this](QAction *action, const VLPasteboardCommand &command, const QString &name) {
        action->setObjectName(name);
        // The state is set directly first, because the subscription below delivers through the
        // scheduler and may come later.
        action->setEnabled(command.isEnabled());
        const QPointer<QAction> guardedAction(action);
        lifetime.add(
            command.enabled().deliverOn(rx::Scheduler::mainThread()).subscribeNext([guardedAction](bool enabled) {
                if (guardedAction)
                    guardedAction->setEnabled(enabled);
            }));
        // The name must equal the one given to setActionHandler in the constructor, as it is the
        // link between the menu action and its handler.
        connect(action, &QAction::triggered, this, [this, name] { performAction(name, this); });
    };
    bindAction(copyAction, model->writeSelectionToPasteboardCommand(), QStringLiteral("copy"));
    bindAction(copySHAAction, model->writeSelectionSHAToPasteboardCommand(), QStringLiteral("copySHA"));
}
