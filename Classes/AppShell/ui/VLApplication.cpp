/*
 * Adds window ordering, error alerts and hidden key commands to the Qt application object. Focus
 * changes feed a list of recently activated windows, which the search for the front window reads
 * after the active one. Key presses pass through notify, where a matching hidden command is sent
 * to the responder chain before normal delivery.
 */
#include "VLApplication.h"

#include "Bundle.h"
#include "Log.h"
#include "QRVErrorRecoveryAttempting.h"
#include "QRVWindowController.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPlainText.h"
#include "Views/VLResponder.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <execinfo.h>

namespace {

// Built on first use, so subscribers can come before the application object exists.
const rx::Subject<rx::Unit> &becameActiveSubject()
{
    static const rx::Subject<rx::Unit> subject(QStringLiteral("VLApplicationBecameActiveSignal"));
    return subject;
}

QString callStackSymbols()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; symbols && i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    // backtrace_symbols returns one allocated block holding the strings too, so only the array is
    // freed. If it returned null, the loop is skipped and the text is empty.
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

VLApplication::VLApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    connect(this, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            sendApplicationBecameActive();
    });
    connect(this, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now)
            noteActivation(now->window());
    });
    // Also catches a window that becomes active without any of its widgets taking focus.
    connect(this, &QGuiApplication::focusWindowChanged, this, [this](QWindow *) {
        if (QWidget *active = activeWindow())
            noteActivation(active);
    });
    hiddenCommands = makeHiddenKeyCommands();
}

VLApplication::~VLApplication()
{
    // The menu has no parent, so it is deleted here.
    delete hiddenCommands;
}

VLApplication *VLApplication::sharedApplication()
{
    return qobject_cast<VLApplication *>(QCoreApplication::instance());
}

rx::Signal<rx::Unit> VLApplication::applicationBecameActiveSignal()
{
    return becameActiveSubject().signal();
}

void VLApplication::sendApplicationBecameActive()
{
    becameActiveSubject().sendNext(rx::Unit{});
}

QString VLApplication::bundleVersion()
{
    // The static is initialised once, even when several threads call this first at the same time.
    static const QString version = vl::bundleVersion();
    return version;
}

void VLApplication::noteActivation(QWidget *window)
{
    if (!window)
        return;
    // Removes destroyed windows and the window's old entry, so each appears once. With A, B, C in
    // the list, activating C gives C, A, B.
    activationOrder.removeIf([window](const QPointer<QWidget> &known) { return !known || known == window; });
    activationOrder.prepend(window);
}

QRVWindowController *VLApplication::controllerOfWindow(QWidget *window)
{
    return QRVWindowController::controllerOfWindow(window);
}

QList<QWidget *> VLApplication::orderedWindows()
{
    QList<QWidget *> windows;
    if (QWidget *key = activeWindow())
        windows.append(key);
    // Null when the running application object is not of this class; the active and top-level
    // windows are still listed.
    if (VLApplication *application = sharedApplication()) {
        for (const QPointer<QWidget> &window : application->activationOrder) {
            if (window && !windows.contains(window.data()))
                windows.append(window.data());
        }
    }
    for (QWidget *window : topLevelWidgets()) {
        if (!windows.contains(window))
            windows.append(window);
    }
    return windows;
}

bool VLApplication::presentError(const Error &error)
{
    if (error.isNull() || (error.localizedDescription().isEmpty() && error.localizedRecoverySuggestion().isEmpty())) {
        VL_LOG(QStringLiteral("%1").arg(callStackSymbols()));
        return true;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel"), error.localizedDescription());
    // The alert has no parent and open() returns at once, so it must delete itself when closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setInformativeText(error.localizedRecoverySuggestion());
    // An error's texts may quote git, the server or a path.
    vl_showPlainText(alert);
    const QRVErrorRecoveryAttemptingPtr attempter = qrv_recoveryAttempter(error);
    // Without an attempter the options could not be carried out, so they are dropped and a plain
    // OK button is shown.
    const QStringList options = attempter ? error.localizedRecoveryOptions() : QStringList();
    if (options.isEmpty()) {
        alert->addButton(QMessageBox::Ok);
    } else {
        for (qsizetype i = 0; i < options.size(); ++i) {
            QPushButton *button = alert->addButton(options[i], QMessageBox::AcceptRole);
            // The click comes after this function has returned, so the handler keeps its own
            // copies. The index tells the attempter which option was chosen.
            QObject::connect(button, &QPushButton::clicked, alert,
                             [attempter, error, i] { attempter->attemptRecoveryFromError(error, i); });
        }
    }
    alert->open();
    return true;
}

QMenu *VLApplication::makeHiddenKeyCommands()
{
    auto *menu = new QMenu;
    const auto add = [menu](const QKeySequence &keys, const QString &action) {
        QAction *item = menu->addAction(action);
        item->setShortcut(keys);
        // The item belongs to no window, so Qt's own shortcut handling never sees it.
        item->setShortcutContext(Qt::WidgetShortcut);
        VLActionRouter::routeAction(item, action);
    };
    // Quit from every window, also those without the main window's menu (the welcome window, the
    // preferences, About).
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("terminate"));
    // Key_Enter is the keypad's key; the main one is Key_Return and does not match this item.
    add(QKeySequence(Qt::CTRL | Qt::Key_Enter), QStringLiteral("defaultAction"));
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStringLiteral("switchToChangesView"));
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStringLiteral("switchToHistoryView"));
    return menu;
}

bool VLApplication::performHiddenKeyCommand(const QMenu *commands, const QKeyEvent *event, QWidget *window)
{
    if (!commands || !event || event->type() != QEvent::KeyPress)
        return false;
    // The keypad's own flag says where the key is, not which modifiers are held.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Keypad Enter with Ctrl held arrives as Ctrl plus the keypad flag, and equals the Ctrl+Enter
    // item once the flag is removed. Ctrl+Shift+Q does not equal Ctrl+Q, since the other modifiers
    // must match exactly.
    const QKeyCombination pressed(modifiers, Qt::Key(event->key()));
    for (QAction *item : commands->actions()) {
        const QKeySequence keys = item->shortcut();
        if (keys.count() != 1 || keys[0] != pressed)
            continue;
        const QString action = VLActionRouter::actionOfItem(item);
        VLResponder *target = action.isEmpty() ? nullptr : VLActionRouter::targetForAction(action, window);
        // With no target the search goes on, and the press reaches the window normally if no later
        // item takes it.
        if (!target)
            continue;
        // A refused action still uses up the press, so the window does not also act on it.
        if (target->validateAction(action, item))
            target->performAction(action, item);
        else
            QApplication::beep();
        return true;
    }
    return false;
}

bool VLApplication::notify(QObject *receiver, QEvent *event)
{
    // Qt delivers a key press to the native window object first and then to a widget. Acting only
    // on widgets avoids running a command twice and makes the cast below valid.
    if (event->type() == QEvent::KeyPress && hiddenCommands && receiver->isWidgetType()) {
        QWidget *window = static_cast<QWidget *>(receiver)->window();
        if (performHiddenKeyCommand(hiddenCommands, static_cast<QKeyEvent *>(event), window))
            return true;
    }
    return QApplication::notify(receiver, event);
}
