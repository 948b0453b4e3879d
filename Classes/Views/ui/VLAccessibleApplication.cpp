/*
 * Supplies the accessible elements of the application object, popovers and segmented controls, and
 * asks the session bus whether assistive technology is on. vl_installAccessibleApplication()
 * registers factory(), which Qt calls when it needs an element for an object. The application
 * element works out its children from the current top-level windows on each call, so there is no
 * stored list to keep up to date.
 */
#include "VLAccessibleApplication.h"

#include "VLPopover.h"
#include "VLSegmentedControl.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>

namespace {

class VLAccessibleApplication : public QAccessibleApplication {
public:
    int childCount() const override { return int(shownWindows().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QObjectList windows = shownWindows();
        // Windows may have closed since the reader asked for the count, so an index out of range
        // gives null.
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index))
                                                    : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Elements are matched by their object; a null child or a window that is not listed gives
        // -1.
        return child ? int(shownWindows().indexOf(child->object())) : -1;
    }

private:
    // The element of each window a person can see: shown, made on the screen (a render target the
    // web engine keeps off screen never is), not the desktop.
    static QObjectList shownWindows()
    {
        QObjectList windows;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            // handle() is null until the platform window has been created.
            if (window->type() == Qt::Desktop || !window->isVisible() || !window->handle())
                continue;
            // A window whose root element or object is missing is left out, since child() and
            // indexOfChild() both work by object.
            if (QAccessibleInterface *root = window->accessibleRoot())
                if (QObject *object = root->object())
                    windows.append(object);
        }
        return windows;
    }
};

// The class name is ignored, as the object itself decides. Null tells Qt to go on to its other
// factories.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object)
        return nullptr;
    if (object == QCoreApplication::instance())
        return new VLAccessibleApplication;
    if (QAccessibleInterface *popover = VLPopover::accessibleInterface(object))
        return popover;
    return VLSegmentedControl::accessibleInterface(object);
}

}  // namespace

void vl_installAccessibleApplication()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

bool vl_isScreenReaderListening()
{
    const QString service = QStringLiteral("org.a11y.Bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked only when it runs: a call to it would start it.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    // Both settings in one call: the start waits for the answer.
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    // GetAll takes the name of an interface and answers with one map from property name to value.
    getAll << QStringLiteral("org.a11y.Status");
    // Blocks for at most 200 ms. A timeout comes back as an error message and not as a reply, so
    // it counts as nobody listening.
    const QDBusMessage answer = bus.call(getAll, QDBus::Block, 200);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    const QVariantMap settings = qdbus_cast<QVariantMap>(answer.arguments().first());
    // A property missing from the map gives an invalid variant, which toBool() reads as false.
    return settings.value(QStringLiteral("ScreenReaderEnabled")).toBool()
        || settings.value(QStringLiteral("IsEnabled")).toBool();
}
