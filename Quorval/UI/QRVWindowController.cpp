/*
 * Makes a controller's window on first request and records the controller in a property of that
 * window, so each leads to the other.
 */
#include "QRVWindowController.h"

#include "Log.h"

namespace {
const char *const controllerPropertyName = "qrv_windowController";
}

QRVWindowController::QRVWindowController(QObject *parent) : QObject(parent)
{}

QRVWindowController::~QRVWindowController()
{
    // The QPointer is null if the window was already destroyed elsewhere, and deleting null does
    // nothing.
    delete windowWidget.data();
}

QString QRVWindowController::nibName() const
{
    return QString::fromLatin1(metaObject()->className());
}

QWidget *QRVWindowController::window()
{
    loadWindow();
    return windowWidget;
}

void QRVWindowController::loadWindow()
{
    if (isWindowLoaded())
        return;
    windowWidget = makeWindow();
    VL_ASSERT(windowWidget != nullptr);
    windowWidget->setObjectName(nibName());
    windowWidget->setProperty(controllerPropertyName, QVariant::fromValue<QObject *>(this));
    // Runs last, so an override that calls window() gets the finished widget instead of building a
    // second one.
    windowDidLoad();
}

QWidget *QRVWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->resize(480, 320);
    return window;
}

QRVWindowController *QRVWindowController::controllerOfWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    // A widget without the property yields an invalid QVariant, hence a null pointer, which the
    // cast passes on.
    return qobject_cast<QRVWindowController *>(window->property(controllerPropertyName).value<QObject *>());
}
