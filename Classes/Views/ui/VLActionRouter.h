#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;
class VLResponder;

// Sends actions along the responder chain of a window, which stands in for the platform's: the
// focus widget and each of its ancestors up to the window that is a responder (a VLControlledView
// is followed by its view controller), then the window's VLWindowController, which also offers the
// view controller registered for the action while that one is visible, then the application's
// responder. The first responder that serves the action is its target.
//
// Menu items and buttons name their action with routeAction(); a menu validates its routed items
// each time it opens (validateMenuWhenShown): an item is enabled when a target exists and that
// target's validation allows it. A routed action is validated again when it is sent, so a keyboard
// shortcut of an item that is not valid now does nothing. Main thread only.
class VLActionRouter {
public:
    static QList<VLResponder *> responderChain(QWidget *window);
    static VLResponder *targetForAction(const QString &action, QWidget *window);
    // Sends the action to its target when the target allows it; answers whether it was performed.
    static bool sendAction(const QString &action, QObject *sender, QWidget *window, QAction *item = nullptr);
    // Whether the item's action has a target that allows it.
    static bool validateItem(QAction *item, QWidget *window);

    // The responder at the end of every chain (the application's own actions).
    static void setApplicationResponder(VLResponder *responder);
    static VLResponder *applicationResponder();

    // Makes the item send the action along the chain of its window when triggered.
    static void routeAction(QAction *item, const QString &action);
    static QString actionOfItem(const QAction *item);
    static void validateMenuWhenShown(QMenu *menu);

    // The window an item's action goes to: the active window, else the window the item belongs to.
    static QWidget *windowForItem(const QAction *item);
    // Writes the chain to the log, one line per responder.
    static void logResponderChain(QWidget *window);
};
