/*
 * Finds the responder for a named action and sends the action there. responderChain() collects
 * responders from the focus widget up to the window, then the window controller and the
 * application's responder. targetForAction() picks the first that responds, and both sendAction()
 * and validateItem() use it, so a menu item is enabled by the same rule that later delivers its
 * action. routeAction() stores the action in a property of the item, from which the click handler
 * and the menu hooks read it.
 */
#include "VLActionRouter.h"

#include "VLControlledView.h"
#include "VLResponder.h"
#include "VLViewController.h"
#include "VLWindowController.h"

#include "Log.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

namespace {

const char *const actionPropertyName = "vl_action";

VLResponder *&applicationResponderSlot()
{
    static VLResponder *responder = nullptr;
    return responder;
}

}  // namespace

QList<VLResponder *> VLActionRouter::responderChain(QWidget *window)
{
    QList<VLResponder *> chain;
    if (!window)
        return chain;
    QWidget *widget = window->focusWidget();
    // Without a focus widget in this very window, the chain starts at the window itself.
    if (!widget || widget->window() != window)
        widget = window;
    for (; widget; widget = widget->parentWidget()) {
        if (auto *responder = dynamic_cast<VLResponder *>(widget))
            chain.append(responder);
        // A view comes before its controller, so it is asked first when both respond to an action.
        if (auto *controlled = qobject_cast<VLControlledView *>(widget)) {
            if (VLViewController *controller = controlled->viewController())
                chain.append(controller);
        }
        // The parent of a dialog or a popup can be a widget in another window; stopping here keeps
        // that window's responders out of the chain.
        if (widget == window)
            break;
    }
    if (VLWindowController *windowController = VLWindowController::forWindow(window))
        chain.append(windowController);
    if (VLResponder *application = applicationResponder())
        chain.append(application);
    return chain;
}

VLResponder *VLActionRouter::targetForAction(const QString &action, QWidget *window)
{
    for (VLResponder *responder : responderChain(window)) {
        if (responder->respondsToAction(action))
            return responder;
        // The window controller's supplemental target: the view controller registered for the
        // action, reached even though the focus is elsewhere.
        if (auto *windowController = dynamic_cast<VLWindowController *>(responder)) {
            // The registered controller is asked after the window controller itself and before the
            // application's responder, which comes last in the chain.
            if (VLViewController *registered = windowController->supplementalTargetForAction(action, nullptr)) {
                if (registered->respondsToAction(action))
                    return registered;
            }
        }
    }
    return nullptr;
}

bool VLActionRouter::sendAction(const QString &action, QObject *sender, QWidget *window, QAction *item)
{
    VLResponder *target = targetForAction(action, window);
    // A target that refuses the action ends the search: responders further along the chain are not
    // tried.
    if (!target || !target->validateAction(action, item))
        return false;
    target->performAction(action, sender);
    return true;
}

bool VLActionRouter::validateItem(QAction *item, QWidget *window)
{
    const QString action = actionOfItem(item);
    // An item without an action has no target to ask, so it keeps its present state.
    if (action.isEmpty())
        return item->isEnabled();
    VLResponder *target = targetForAction(action, window);
    return target && target->validateAction(action, item);
}

void VLActionRouter::setApplicationResponder(VLResponder *responder)
{
    // Only the pointer is kept, without ownership, so a responder must be taken out of the slot
    // before it is destroyed.
    applicationResponderSlot() = responder;
}

VLResponder *VLActionRouter::applicationResponder()
{
    return applicationResponderSlot();
}

void VLActionRouter::routeAction(QAction *item, const QString &action)
{
    VL_ASSERT(item != nullptr);
    VL_ASSERT(!action.isEmpty());
    // Read before the property is overwritten. An item routed earlier already has its connection,
    // and a second one would send the action twice. The handler looks the action up when
    // triggered, so a new action takes effect through the old connection.
    const bool alreadyRouted = !actionOfItem(item).isEmpty();
    item->setProperty(actionPropertyName, action);
    if (alreadyRouted)
        return;
    QPointer<QAction> guard(item);
    QObject::connect(item, &QAction::triggered, item, [guard] {
        if (guard)
            sendAction(actionOfItem(guard), guard, windowForItem(guard), guard);
    });
}

QString VLActionRouter::actionOfItem(const QAction *item)
{
    return item ? item->property(actionPropertyName).toString() : QString();
}

void VLActionRouter::validateMenuWhenShown(QMenu *menu)
{
    VL_ASSERT(menu != nullptr);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction *item : menu->actions()) {
            if (!actionOfItem(item).isEmpty())
                item->setEnabled(validateItem(item, windowForItem(item)));
        }
    });
    // Closed menus keep their items enabled, so that shortcuts reach sendAction, which validates
    // against the chain as it is when the key is pressed.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction *item : menu->actions()) {
            if (!actionOfItem(item).isEmpty())
                item->setEnabled(true);
        }
    });
}

QWidget *VLActionRouter::windowForItem(const QAction *item)
{
    // When a menu is the active window, or none is, the item's parents are searched instead, past
    // any menus. An item in a submenu of a main window's menu thus leads to the main window; one
    // with only menus above it gives null.
    if (QWidget *active = QApplication::activeWindow(); active && !qobject_cast<QMenu *>(active))
        return active;
    for (QObject *owner = item ? item->parent() : nullptr; owner; owner = owner->parent()) {
        auto *widget = qobject_cast<QWidget *>(owner);
        if (widget && !qobject_cast<QMenu *>(widget))
            return widget->window();
    }
    return nullptr;
}

void VLActionRouter::logResponderChain(QWidget *window)
{
    // The log follows the order in which targetForAction() asks, but leaves out view controllers
    // registered for single actions.
    for (VLResponder *responder : responderChain(window))
        VL_LOG(QStringLiteral("%1 => ").arg(responder->responderDescription()));
    VL_LOG(QStringLiteral(" // DONE"));
}
