/*
 * Shows a splitter whose left pane hosts another controller's view and whose right pane lists the
 * items that arrive on a signal. makeView builds the widgets; viewDidLoad then registers the cell
 * factories and binds the signal, so that a list and the factories for its rows meet in that
 * order. An empty list swaps the scroll area for the placeholder. The hosted controller is
 * replaced through setSourceViewController, which makes its appear and disappear calls, and the
 * calls this controller gets later are passed on to it.
 */
#include "VLChangesetViewController.h"

#include "Bindings.h"
#include "Changes/VLWorkingDirectoryFileViewModel.h"
#include "Commits/VLCommitDetailCellView.h"
#include "Diff/VLDiffCellView.h"
#include "Diff/VLDiffHeaderCellView.h"
#include "Views/VLControlledView.h"
#include "Views/VLListView.h"
#include "Views/VLPlaceholderView.h"
#include "VLConflictedFileCellView.h"

#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

VLChangesetViewController::VLChangesetViewController(rx::Signal<QList<VLListItemPtr>> selectedItemsSignal,
                                                     QObject *parent)
    : VLViewController(parent), selectedItems(std::move(selectedItemsSignal))
{}

VLChangesetViewController::~VLChangesetViewController() = default;

// A fraction is rounded and not cut off: 299.5 gives 300 and 299.4 gives 299, while a bare cast
// would turn 299.9 into 299.
int VLChangesetViewController::constrainSplitPosition(double proposed)
{
    return int(std::round(proposed));
}

QSplitter *VLChangesetViewController::splitView()
{
    // The pointer is null until makeView has run, so the view is loaded before it is handed out.
    loadView();
    return splitter;
}

VLListView *VLChangesetViewController::detailView()
{
    loadView();
    return list;
}

QWidget *VLChangesetViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    sourcePane = new QWidget;
    sourcePane->setMinimumWidth(220);
    auto *sourceLayout = new QVBoxLayout(sourcePane);
    sourceLayout->setContentsMargins(0, 0, 0, 0);

    auto *detail = new QWidget;
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    list = new VLListView;
    list->setAccessibleName(QStringLiteral("Diff"));
    list->setBackgroundColor(Qt::white);
    scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(list);
    auto *placeholderView = new VLPlaceholderView;
    placeholderView->setPrimaryText(QStringLiteral("No File Selected"));
    placeholderView->setSecondaryText(QStringLiteral("Select a file to see its changes."));
    placeholder = placeholderView;
    detailLayout->addWidget(scrollArea);
    detailLayout->addWidget(placeholder);
    splitter->addWidget(sourcePane);
    splitter->addWidget(detail);
    // The detail pane takes the extra width when the window grows. The sizes work as proportions:
    // a splitter 1000 wide starts at about 300 and 700.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 700});
    layout->addWidget(splitter);
    return view;
}

void VLChangesetViewController::viewDidLoad()
{
    list->registerCellViewIdentifier(QStringLiteral("VLDiffViewModel"), [] {
        auto *cell = new VLDiffCellView;
        // A diff of the working directory keeps its picks in its changed file.
        cell->setLinePickerForDiff(
            [](const VLDiffViewModelPtr &diff) -> VLTextDiffLinePickerPtr { return diff->file(); });
        return cell;
    });
    list->registerCellViewIdentifier(QStringLiteral("VLDiffHeaderViewModel"), [] { return new VLDiffHeaderCellView; });
    list->registerCellViewIdentifier(QStringLiteral("VLConflictedFileViewModel"),
                                     [] { return new VLConflictedFileCellView; });
    list->registerCellViewIdentifier(QStringLiteral("VLCommitDetailViewModel"),
                                     [] { return new VLCommitDetailCellView; });
    list->registerRowViewIdentifier(VLListGroupRowViewIdentifier, [] { return new VLRowView; });

    // The list and the visibility bindings share these values, and a binding made later still gets
    // the latest one.
    auto items = selectedItems.takeUntil(this).replayLast();
    rx::bind(items, list, &VLListView::setItems);
    // Only a change between empty and filled gets through: lists of 3, 5 and 0 rows give true and
    // then false, so going from one file to another does not touch the visibility.
    auto hasItems = items.map([](const QList<VLListItemPtr> &list) { return !list.isEmpty(); })
                        .distinctUntilChanged()
                        .deliverLatestOn(rx::Scheduler::mainThread())
                        .replayLast();
    rx::bind(hasItems, placeholder, [](QWidget *view, bool has) { view->setHidden(has); });
    rx::bind(hasItems, scrollArea, [](QWidget *view, bool has) { view->setHidden(!has); });
    // Until the first value has been delivered the placeholder stands alone; widgets in a layout
    // are otherwise both shown.
    scrollArea->setHidden(true);
}

void VLChangesetViewController::setSourceViewController(std::shared_ptr<VLViewController> controller)
{
    loadView();
    if (source) {
        source->viewWillDisappear(false);
        // Taking the view out of the pane keeps the pane from owning it as a child; the old
        // controller is released only afterwards, when source is overwritten.
        source->view()->setParent(nullptr);
        source->viewDidDisappear(false);
    }
    source = std::move(controller);
    // A null controller is allowed and leaves the pane empty.
    if (!source)
        return;
    source->setParentViewController(this);
    source->viewWillAppear(false);
    sourcePane->layout()->addWidget(source->view());
    // Qt hides a widget when its parent changes, so a view that was hosted before must be shown
    // again.
    source->view()->show();
    source->viewDidAppear(false);
    // The focus moves only when this view is on screen; a source set earlier leaves it where it
    // is.
    if (view()->window() && view()->isVisible())
        source->view()->setFocus(Qt::OtherFocusReason);
}

void VLChangesetViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    if (source)
        source->viewWillAppear(animated);
}

void VLChangesetViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    if (source)
        source->viewDidAppear(animated);
}

void VLChangesetViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    if (source)
        source->viewWillDisappear(animated);
}

void VLChangesetViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    if (source)
        source->viewDidDisappear(animated);
}
