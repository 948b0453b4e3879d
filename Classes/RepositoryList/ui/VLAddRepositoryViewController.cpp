/*
 * Hosts three tab controllers, one at a time, under a segmented control, and merges the outcomes
 * of their models' commands into the signals the window listens to. The constructor builds those
 * signals; viewDidLoad then connects the control and the shortcuts and opens the create tab. Tab
 * changes run through switchToSegment, which keeps the control in step, and then
 * setCurrentViewController, which swaps the views and sends the appear and disappear calls. The
 * tab on show also sets the popover's height, both on a switch and when its layout changes.
 */
#include "VLAddRepositoryViewController.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "RepositoryList/VLAddLocalRepositoryViewController.h"
#include "RepositoryList/VLCloneRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "Views/VLSegmentedControl.h"

#include <QEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The popover's width, and its height on the clone tab, whose list takes what room it gets. The
// add and create tabs are forms: the popover is as tall as their fields and button.
constexpr int popoverWidth = 420;
constexpr int cloneTabHeight = 340;

// executionSignals sends one inner signal per run; flattening them gives subscribers the values
// the runs produce instead of the runs themselves.
template <class In, class Out>
rx::Signal<Out> valuesOfExecutions(const rx::Command<In, Out> &command)
{
    return command.executionSignals().flatten();
}

}  // namespace

VLAddRepositoryViewController::VLAddRepositoryViewController(
    QWidget *sheetWindow, const VLCreateRepositoryViewModelPtr &createRepositoryViewModel,
    const VLCloneRepositoryViewModelPtr &cloneRepositoryViewModel,
    const VLAddLocalRepositoryViewModelPtr &addLocalRepositoryViewModel, const rx::Signal<bool> &hasAccounts,
    QObject *parent)
    : VLViewController(parent)
{
    VL_ASSERT(createRepositoryViewModel != nullptr);
    VL_ASSERT(cloneRepositoryViewModel != nullptr);
    VL_ASSERT(addLocalRepositoryViewModel != nullptr);
    createController = std::make_unique<VLCreateRepositoryViewController>(createRepositoryViewModel);
    cloneController =
        std::make_unique<VLCloneRepositoryViewController>(cloneRepositoryViewModel, sheetWindow, hasAccounts);
    addLocalController = std::make_unique<VLAddLocalRepositoryViewController>(addLocalRepositoryViewModel);
    createController->setParentViewController(this);
    cloneController->setParentViewController(this);
    addLocalController->setParentViewController(this);

    // The signals are built from the view models' commands and not from the tabs' views, so the
    // window can subscribe before a view is loaded.
    const auto &cloneCommand = cloneRepositoryViewModel->cloneRepositoryCommand();
    const auto &createCommand = createRepositoryViewModel->createRepositoryCommand();
    const auto &addCommand = addLocalRepositoryViewModel->addRepositoryCommand();
    added = vl_ensureDeliveryOnMainThread(valuesOfExecutions(cloneCommand)
                                              .merge(valuesOfExecutions(createCommand))
                                              .merge(valuesOfExecutions(addCommand)));
    // The moments differ by tab: cloning and adding count as soon as a run of their command
    // starts, but creating counts only when a run yields a repository. A failed creation therefore
    // sends nothing here.
    userAction = cloneRepositoryViewModel->promptForDirectoryCommand()
                     .executionSignals()
                     .mapReplace(rx::Unit())
                     .merge(vl_ensureDeliveryOnMainThread(valuesOfExecutions(createCommand)).mapReplace(rx::Unit()))
                     .merge(addCommand.executionSignals().mapReplace(rx::Unit()));
    // Creating shows its failure in the tab, which stays open; adding and cloning close the
    // popover first, so their failures go to the window.
    errors = addCommand.errors().merge(cloneCommand.errors());
    setCurrentViewController(nullptr);
}

VLAddRepositoryViewController::~VLAddRepositoryViewController()
{
    // Qt deletes child widgets with their parent, so the shown tab's view is taken out of the
    // popover's view first. The tabs left earlier were already detached by
    // setCurrentViewController. The tab controllers are members and still exist while this body
    // runs.
    if (current && hasViewLoaded())
        current->view()->setParent(nullptr);
}

QWidget *VLAddRepositoryViewController::makeView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("VLAddRepositoryView"));
    view->resize(popoverWidth, cloneTabHeight);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 12, 0, 0);
    segments = new VLSegmentedControl(view);
    // The number of tabs is also built into the Segment enum, the range check in switchToSegment
    // and the wrap-around in showNextTab and showPreviousTab; a new tab has to change them
    // together.
    segments->setSegmentCount(3);
    segments->setLabel(vl::localized("Add"), AddSegment);
    segments->setLabel(vl::localized("Create"), CreateSegment);
    segments->setLabel(vl::localized("Clone"), CloneSegment);
    segments->setAccessibleName(vl::localized("Add, create or clone"));
    layout->addWidget(segments, 0, Qt::AlignHCenter);
    contentView = new QWidget(view);
    auto *contentLayout = new QVBoxLayout(contentView);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView, 1);
    return view;
}

void VLAddRepositoryViewController::viewDidLoad()
{
    QObject::connect(segments, &VLSegmentedControl::segmentSelected, segments,
                     [this](int segment) { switchToSegment(segment); });
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight), view());
    QObject::connect(next, &QShortcut::activated, view(), [this] { showNextTab(); });
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft), view());
    QObject::connect(previous, &QShortcut::activated, view(), [this] { showPreviousTab(); });
    cloneController->setCreateRepositoryHandler([this] { switchToCreateView(); });
    // This also runs when switchToAddView or switchToCloneView is what loads the view: the create
    // tab is put in first and then replaced by the one asked for.
    switchToCreateView();
}

void VLAddRepositoryViewController::switchToSegment(int segment)
{
    VL_ASSERT_MSG(segment >= AddSegment && segment <= CloneSegment, QStringLiteral("Unknown segment: %1").arg(segment));
    // After a click the control already shows the segment; after a shortcut or a call from code it
    // still has to be moved.
    if (segments->selectedSegment() != segment)
        segments->setSelectedSegment(segment);
    // The casts give the three unrelated pointer types the common type the conditional operator
    // needs.
    setCurrentViewController(segment == AddSegment          ? static_cast<VLViewController *>(addLocalController.get())
                                 : segment == CreateSegment ? static_cast<VLViewController *>(createController.get())
                                                            : static_cast<VLViewController *>(cloneController.get()));
}

void VLAddRepositoryViewController::switchToAddView()
{
    // Called for its effect: loading the view creates the segmented control, which switchToSegment
    // uses without a null check.
    view();
    switchToSegment(AddSegment);
}

void VLAddRepositoryViewController::switchToCreateView()
{
    view();
    switchToSegment(CreateSegment);
}

void VLAddRepositoryViewController::switchToCloneView()
{
    view();
    switchToSegment(CloneSegment);
}

void VLAddRepositoryViewController::showNextTab()
{
    // Wraps from the last tab to the first: from Clone, (2 + 1) % 3 is 0, Add.
    switchToSegment((segments->selectedSegment() + 1) % 3);
}
void VLAddRepositoryViewController::showPreviousTab()
{
    const int selected = segments->selectedSegment();
    // Wraps the other way: Add is 0, so it goes to Clone and not to -1.
    switchToSegment(selected > 0 ? selected - 1 : CloneSegment);
}

void VLAddRepositoryViewController::setCurrentViewController(VLViewController *controller)
{
    if (controller == current)
        return;
    // Read once, so that each tab gets its will and did calls as a pair or not at all. While the
    // popover is off screen none are sent here; the new tab gets them from the overrides below
    // when the popover appears.
    const bool shown = isVisible();
    if (current) {
        if (shown)
            current->viewWillDisappear(false);
        // The filter goes first, so that hiding and detaching the old view does not ask for
        // another fit. The view is hidden before it loses its parent because a parentless widget
        // is a window of its own.
        current->view()->removeEventFilter(this);
        current->view()->hide();
        contentView->layout()->removeWidget(current->view());
        current->view()->setParent(nullptr);
        if (shown)
            current->viewDidDisappear(false);
    }
    // Set before the new view goes in, since fitToCurrentTab and eventFilter both go by the
    // current tab.
    current = controller;
    if (current) {
        if (shown)
            current->viewWillAppear(false);
        // Adding the view to the layout makes contentView its parent again, after an earlier
        // switch may have left it with none.
        contentView->layout()->addWidget(current->view());
        current->view()->show();
        current->view()->installEventFilter(this);
        // Has to follow show(), because a Qt layout leaves hidden widgets out of its size.
        fitToCurrentTab();
        if (shown)
            current->viewDidAppear(false);
    }
}

void VLAddRepositoryViewController::fitToCurrentTab()
{
    QWidget *popoverView = view();
    if (!current)
        return;
    QLayout *layout = popoverView->layout();
    // Brings the layout up to date now, so the sizes read below already count the tab just added
    // or the message that came or went.
    layout->activate();
    // The clone tab gets its fixed 340. A form with wrapping text is measured at the popover's
    // width of 420, as its height depends on the width; other forms use their size hint.
    const int height = current == cloneController.get() ? cloneTabHeight
        : layout->hasHeightForWidth()                   ? layout->totalHeightForWidth(popoverWidth)
                                                        : layout->totalSizeHint().height();
    popoverView->resize(popoverWidth, height);
}

bool VLAddRepositoryViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A form that grows or shrinks (a message under a field comes or goes) resizes the popover.
    if (current && hasViewLoaded() && watched == current->view() && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(
            this, [this] { fitToCurrentTab(); }, Qt::QueuedConnection);
    return VLViewController::eventFilter(watched, event);
}

// This and the three overrides below pass the popover's own appearance on to the current tab only;
// a tab switched to or from while the popover is visible gets its calls from
// setCurrentViewController.
void VLAddRepositoryViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    if (current)
        current->viewWillAppear(animated);
}

void VLAddRepositoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    if (current)
        current->viewDidAppear(animated);
}

void VLAddRepositoryViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    if (current)
        current->viewWillDisappear(animated);
}

void VLAddRepositoryViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    if (current)
        current->viewDidDisappear(animated);
}
