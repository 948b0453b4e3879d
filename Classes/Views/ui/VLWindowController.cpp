/*
 * Keeps the map from action names to the view controllers that serve them through weak pointers,
 * so an entry whose controller has been destroyed reads as null, both to the responder chain and
 * to the checks here.
 */
#include "VLWindowController.h"

#include "VLViewController.h"

#include "Log.h"

VLWindowController::VLWindowController(QObject *parent) : QRVWindowController(parent)
{}

VLWindowController *VLWindowController::forWindow(const QWidget *window)
{
    // The cast gives null for a window controller of another class.
    return qobject_cast<VLWindowController *>(controllerOfWindow(window));
}

void VLWindowController::registerViewController(VLViewController *controller, const QString &action)
{
    VL_ASSERT(actions.value(action) == nullptr);
    actions.insert(action, controller);
}

void VLWindowController::unregisterViewController(VLViewController *controller, const QString &action)
{
    VL_ASSERT(actions.value(action) == controller);
    actions.remove(action);
}

VLViewController *VLWindowController::supplementalTargetForAction(const QString &action, QObject *) const
{
    return actions.value(action);
}

QString VLWindowController::responderDescription() const
{
    return QString::fromLatin1(metaObject()->className());
}
