#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QApplication>
#include <QList>
#include <QPointer>

class QKeyEvent;
class QMenu;
class QRVWindowController;

// The program's application object. Besides Qt's, it offers the process-wide signal of the
// application becoming active, the build's version, the search for the front window controller of
// a class (key window, then the front-most window that has one, by the order windows were last
// activated, then any window) and an error presentation that never shows an empty alert.
//
// Main thread only, except bundleVersion.
class VLApplication : public QApplication {
    Q_OBJECT
public:
    VLApplication(int &argc, char **argv);
    ~VLApplication() override;

    static VLApplication *sharedApplication();

    // One value each time the application becomes active, to the subscribers present then; never
    // completes. Exists before any application object and lives for the process.
    static rx::Signal<rx::Unit> applicationBecameActiveSignal();
    // Sends on the became-active signal (the application object does it on activation).
    static void sendApplicationBecameActive();

    static QString bundleVersion();

    // The windows with a controller, front first: the order in which they were last activated,
    // then the other top-level windows.
    static QList<QWidget *> orderedWindows();
    // The front-most window controller of the class, or null; visibility is not looked at.
    template <class T>
    static T *topWindowControllerOfClass()
    {
        for (QWidget *window : orderedWindows()) {
            if (auto *controller = qobject_cast<T *>(controllerOfWindow(window)))
                return controller;
        }
        return nullptr;
    }

    // Shows the error in an application-modal alert (with its recovery options as buttons) when it
    // has a description or a recovery suggestion; otherwise shows nothing and logs where it was
    // called from. Always answers true.
    static bool presentError(const Error &error);

    // The hidden key commands: a menu that is never shown, whose items carry a key with its
    // modifiers (the item's shortcut) and a routed action. A key press that matches an item exactly
    // sends the item's action along the responder chain of the window it happened in, before the
    // window sees the key: for keys that should work without a visible menu item.
    QMenu *hiddenKeyCommands() const { return hiddenCommands; }
    // The program's own: Ctrl+Q quits from any window, Ctrl+Enter on the keypad commits as
    // Ctrl+Return does, and Ctrl+Page Up and Ctrl+Page Down switch to the changes and the history.
    static QMenu *makeHiddenKeyCommands();
    // Walks the items in order; the first whose key and modifiers equal the press's and whose
    // action has a target in the window takes it: the action is sent when the target allows it,
    // else the display beeps. Answers whether an item took the press.
    static bool performHiddenKeyCommand(const QMenu *commands, const QKeyEvent *event, QWidget *window);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    static QRVWindowController *controllerOfWindow(QWidget *window);
    void noteActivation(QWidget *window);

    QList<QPointer<QWidget>> activationOrder;
    QMenu *hiddenCommands = nullptr;
};
