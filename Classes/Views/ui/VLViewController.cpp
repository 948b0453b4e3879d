/*
 * Runs a screen from first view access to removal: loadView builds and stores the view once, and
 * the appear and disappear calls switch the view model and the window's action registrations on
 * and off in mirrored order. addViewController and dismissViewController place those calls around
 * reparenting, because registering and unregistering look up the window through the view. View and
 * overlay are held by QPointer, since Qt deletes a widget together with its parent. A delayed
 * notification is a single replaceable handle, disposed when it fires, is hidden or the controller
 * dies.
 */
#include "VLViewController.h"

#include "VLControlledView.h"
#include "VLNotificationView.h"
#include "VLWindowController.h"

#include "Log.h"

VLViewController::VLViewController(QObject *parent)
    : QObject(parent), notificationScheduler(rx::Scheduler::mainThread())
{}

VLViewController::VLViewController(std::shared_ptr<rx::ViewModel> viewModel, QObject *parent) : VLViewController(parent)
{
    VL_ASSERT(viewModel != nullptr);
    model = std::move(viewModel);
}

VLViewController::~VLViewController()
{
    delayedNotification.dispose();
    // The overlay is created without a parent, so it is deleted here; if it is already gone the
    // pointer reads null and the delete does nothing.
    delete overlay.data();
    if (hasViewLoaded()) {
        // A view embedded in a parent outlives this controller, so its back pointer is cleared
        // before the controller goes away.
        if (auto *controlled = qobject_cast<VLControlledView *>(viewWidget.data()))
            controlled->setViewController(nullptr);
        if (!viewWidget->parentWidget())
            delete viewWidget.data();
    }
}

QWidget *VLViewController::view()
{
    loadView();
    return viewWidget;
}

void VLViewController::loadView()
{
    if (hasViewLoaded())
        return;
    // The view is stored before viewDidLoad runs, so an override that calls view() gets it instead
    // of starting a second load.
    setView(makeView());
    viewDidLoad();
}

void VLViewController::setView(QWidget *view)
{
    // Setting the current view again must stop here, or the next step would delete the very widget
    // being set.
    if (viewWidget == view)
        return;
    if (viewWidget && !viewWidget->parentWidget())
        delete viewWidget.data();
    viewWidget = view;
}

QWidget *VLViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    return view;
}

void VLViewController::viewWillAppear(bool)
{
    if (model)
        model->setActive(true);
}

void VLViewController::viewDidAppear(bool)
{
    // Needs the view in its window already: without a window controller nothing is registered, and
    // nothing here tries again later.
    if (VLWindowController *windowController = this->windowController()) {
        for (const QString &action : windowActions())
            windowController->registerViewController(this, action);
    }
}

void VLViewController::viewWillDisappear(bool)
{
    // Hides without animation whatever the caller asked, and also cancels a pending delayed
    // notification, which could otherwise fire after the view has gone.
    hideNotification(false);
    if (VLWindowController *windowController = this->windowController()) {
        for (const QString &action : windowActions())
            windowController->unregisterViewController(this, action);
    }
}

void VLViewController::viewDidDisappear(bool)
{
    if (model)
        model->setActive(false);
}

bool VLViewController::isVisible() const
{
    if (!viewWidget || !viewWidget->parentWidget())
        return false;
    // isHidden tells only about the widget itself: a child of a hidden panel does not count as
    // hidden, so each ancestor is asked in turn.
    for (const QWidget *widget = viewWidget; widget; widget = widget->parentWidget()) {
        if (widget->isHidden())
            return false;
    }
    return true;
}

VLWindowController *VLViewController::windowController() const
{
    return viewWidget ? VLWindowController::forWindow(viewWidget->window()) : nullptr;
}

void VLViewController::addViewController(VLViewController *child, bool animated)
{
    VL_ASSERT(child != nullptr);
    // The parent is known before the child's first call. On a first showing viewWillAppear runs
    // before view() loads the view, so an active view model precedes viewDidLoad.
    child->setParentViewController(this);
    child->viewWillAppear(animated);
    QWidget *childView = child->view();
    childView->setParent(view());
    // QWidget::setParent hides the widget, so it has to be shown again explicitly.
    childView->show();
    child->viewDidAppear(animated);
}

void VLViewController::dismissViewController(bool animated)
{
    // Must come before the view leaves its parent: afterwards windowController() would no longer
    // find the window whose actions are to be unregistered.
    viewWillDisappear(animated);
    if (viewWidget)
        viewWidget->setParent(nullptr);
    viewDidDisappear(animated);
}

QString VLViewController::autosaveNameForWindow(QWidget *) const
{
    return {};
}

bool VLViewController::validateAction(const QString &action, QAction *item)
{
    if (hasValidatorForAction(action))
        return VLResponder::validateAction(action, item);
    return parentController && parentController->validateAction(action, item);
}

QString VLViewController::responderDescription() const
{
    return QString::fromLatin1(metaObject()->className());
}

// ---- Notification overlay

VLNotificationView *VLViewController::notificationView()
{
    if (!overlay)
        overlay = new VLNotificationView;
    return overlay;
}

void VLViewController::configureNotification(const QString &text, bool activityIndicator)
{
    VLNotificationView *notification = notificationView();
    notification->setLabel(text);
    notification->setShowsActivityIndicator(activityIndicator);
}

void VLViewController::showAnimatedActivityNotificationWithText(const QString &text)
{
    showNotificationWithText(text, true, true);
}

void VLViewController::showNotificationWithText(const QString &text, bool animated)
{
    showNotificationWithText(text, false, animated);
}

void VLViewController::showNotificationWithText(const QString &text, bool activityIndicator, bool animated)
{
    // Text and spinner are updated even when the overlay is already showing; only the showing
    // itself is skipped then.
    configureNotification(text, activityIndicator);
    if (!overlay->visible())
        overlay->showInView(view(), animated);
}

void VLViewController::showNotificationWithText(const QString &text, bool activityIndicator, double delay,
                                                bool animated)
{
    configureNotification(text, activityIndicator);
    if (overlay->visible())
        return;
    delayedNotification.dispose();
    // The guarded pointer keeps the waiting callback from keeping the controller alive or calling
    // into a deleted one.
    QPointer<VLViewController> self(this);
    delayedNotification = notificationScheduler->after(delay, [self, animated] {
        if (self)
            self->showNotificationAfterDelay(animated);
    });
}

void VLViewController::showNotificationAfterDelay(bool animated)
{
    delayedNotification.dispose();
    // hasPendingDelayedNotification tests the handle for null, so an empty one replaces the
    // disposed one.
    delayedNotification = rx::Disposable();
    notificationView()->showInView(view(), animated);
}

void VLViewController::hideNotification(bool animated)
{
    // A delayed overlay whose work finished in time is never shown.
    delayedNotification.dispose();
    delayedNotification = rx::Disposable();
    if (overlay)
        overlay->hideAnimated(animated);
}
