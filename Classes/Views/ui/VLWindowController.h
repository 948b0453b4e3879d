#pragma once

#include "VLResponder.h"

#include "QRVWindowController.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

class VLViewController;

// The base of the program's window controllers: it owns one top-level window (built in code by
// makeWindow, loaded on first access, as the library's base does) and keeps the registry of window actions: the view
// controller that serves each action name while it is visible. When an action travels the
// responder chain to the window controller, the registered view controller is offered as its
// supplemental target, so it receives the action even though the focus is elsewhere.
class VLWindowController : public QRVWindowController, public VLResponder {
    Q_OBJECT
public:
    explicit VLWindowController(QObject *parent = nullptr);

    // The controller of the window, if it has one of ours.
    static VLWindowController *forWindow(const QWidget *window);

    const QHash<QString, QPointer<VLViewController>> &registeredActions() const { return actions; }
    // Registers the controller for the action; registering a second one for it is a programming error.
    void registerViewController(VLViewController *controller, const QString &action);
    // Removes the registration, which must be this controller's.
    void unregisterViewController(VLViewController *controller, const QString &action);
    // The view controller registered for the action, or null.
    VLViewController *supplementalTargetForAction(const QString &action, QObject *sender) const;

    QString responderDescription() const override;

private:
    QHash<QString, QPointer<VLViewController>> actions;
};
