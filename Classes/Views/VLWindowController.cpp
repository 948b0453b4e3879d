/*
 * Makes a window on first use, links it back to its controller and keeps a table of view
 * controllers by action. loadWindow() stores the controller in a property of the window, and
 * forWindow() reads it back, so a plain widget pointer is enough to find the controller.
 */
#include "VLWindowController.h"

#include "VLViewController.h"

#include "Log.h"

namespace {
const char *const controllerPropertyName = "vl_windowController";
}

VLWindowController::VLWindowController(QObject *parent) : QObject(parent) {}

// The window goes with its controller. Deleting null does nothing, so a window that was not loaded
// needs no check.
VLWindowController::~VLWindowController() { delete windowWidget.data(); }

QWidget *VLWindowController::window()
{
    loadWindow();
    return windowWidget;
}

void VLWindowController::loadWindow()
{
    if (isWindowLoaded())
        return;
    windowWidget = makeWindow();
    VL_ASSERT(windowWidget != nullptr);
    // Set before windowDidLoad(), so that forWindow() already finds the controller in there.
    windowWidget->setProperty(controllerPropertyName, QVariant::fromValue<QObject *>(this));
    windowDidLoad();
}

QWidget *VLWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->resize(480, 320);
    return window;
}

VLWindowController *VLWindowController::forWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    return qobject_cast<VLWindowController *>(window->property(controllerPropertyName).value<QObject *>());
}

void VLWindowController::registerViewController(VLViewController *controller, const QString &action)
{
    // An action has one registered controller at a time; the present one must be unregistered
    // before another takes its place.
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

QString VLWindowController::responderDescription() const { return QString::fromLatin1(metaObject()->className()); }
