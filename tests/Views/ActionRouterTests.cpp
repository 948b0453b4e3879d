/*
 * Follows an action from its name to the handler that serves it. The router walks the responders
 * from the focused widget up to the application and takes the first one that handles the name;
 * actions that a controller registers for its window are found even when the focus is elsewhere.
 * Menu items are validated when their menu opens and again when they are sent. The application
 * responder is shared by the whole process, so the fixture sets it on creation and clears it on
 * destruction, and only one fixture may be alive at a time. A last test covers moving the focus
 * with Tab.
 */
#include "Views/VLActionRouter.h"
#include "Views/VLControlledView.h"
#include "Views/VLParticipateInKeyViewLoop.h"
#include "Views/VLViewController.h"
#include "Views/VLWindowController.h"

#include "QtPrinters.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A responding widget with a name.
class ResponderWidget : public QWidget, public VLResponder {
public:
    explicit ResponderWidget(QString name, QWidget *parent = nullptr) : QWidget(parent), name(std::move(name)) {}
    QString responderDescription() const override { return name; }
    QString name;
};

// Has no widget, so it has no place in a window and joins a chain only as the application
// responder.
class NamedResponder : public VLResponder {
public:
    explicit NamedResponder(QString name) : name(std::move(name)) {}
    QString responderDescription() const override { return name; }
    QString name;
};

// The action names given here are what the controller offers to its window; with the default empty
// list it is reachable only through the focus.
class NamedController : public VLViewController {
public:
    explicit NamedController(QStringList actions = {}) : actions(std::move(actions)) {}
    QStringList windowActions() const override { return actions; }
    QString responderDescription() const override { return QStringLiteral("controller"); }
    QStringList actions;
};

// A window controller's window: an outer responder, a controlled view with its controller, and a
// focusable field inside.
struct Window {
    // Declared first and so destroyed last, after the controller whose view sits in its window.
    VLWindowController windowController;
    NamedController controller;
    // The fixture does not own these three widgets; adding them to the layouts or passing a parent
    // hands them to Qt's widget tree.
    ResponderWidget *outer = nullptr;
    VLControlledView *controlled = nullptr;
    QLineEdit *field = nullptr;
    NamedResponder application{QStringLiteral("application")};

    Window()
    {
        QWidget *window = windowController.window();
        auto *layout = new QVBoxLayout(window);
        outer = new ResponderWidget(QStringLiteral("outer"));
        layout->addWidget(outer);
        // The cast gives null if the controller's view were of another class; the tests rely on
        // the default view being a VLControlledView.
        controlled = qobject_cast<VLControlledView *>(controller.view());
        auto *inner = new QVBoxLayout(outer);
        inner->addWidget(controlled);
        field = new QLineEdit(controlled);
        window->show();
        field->setFocus();
        // The router keeps a pointer to a member of this fixture.
        VLActionRouter::setApplicationResponder(&application);
    }
    // Runs before the members are destroyed, so the router never points to a dead application
    // responder.
    ~Window() { VLActionRouter::setApplicationResponder(nullptr); }
};

// Compares names instead of pointers, so a failing test prints a readable chain in its order.
QStringList describe(const QList<VLResponder *> &chain)
{
    QStringList names;
    for (VLResponder *responder : chain)
        names << responder->responderDescription();
    return names;
}

}  // namespace

TEST(ActionRouter, ChainRunsFromTheFocusUpToTheApplication)
{
    Window window;
    // focusWidget() names the child that last took the focus inside the window, even if the window
    // itself is not active.
    ASSERT_EQ(window.windowController.window()->focusWidget(), window.field);
    // The field has the focus but is a plain QLineEdit and no responder, so the chain starts at
    // the view around it. The controller follows its own view directly, ahead of the widgets
    // further out.
    EXPECT_EQ(describe(VLActionRouter::responderChain(window.windowController.window())),
              (QStringList{QStringLiteral("VLControlledView"), QStringLiteral("controller"), QStringLiteral("outer"),
                           QStringLiteral("VLWindowController"), QStringLiteral("application")}));
}

TEST(ActionRouter, FirstRespondingResponderIsTheTarget)
{
    Window window;
    QWidget *top = window.windowController.window();
    std::vector<QString> performed;
    // Both the application and the outer widget handle the name. The first sending stops at outer;
    // once that handler is removed, the second goes on to the application.
    window.application.setActionHandler(QStringLiteral("refresh"),
                                        [&](QObject *) { performed.push_back(QStringLiteral("application")); });
    window.outer->setActionHandler(QStringLiteral("refresh"),
                                   [&](QObject *) { performed.push_back(QStringLiteral("outer")); });
    EXPECT_TRUE(VLActionRouter::sendAction(QStringLiteral("refresh"), nullptr, top));
    window.outer->removeActionHandler(QStringLiteral("refresh"));
    EXPECT_TRUE(VLActionRouter::sendAction(QStringLiteral("refresh"), nullptr, top));
    EXPECT_EQ(performed, (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("application")}));
}

TEST(ActionRouter, AnUnregisteredActionFindsNoTarget)
{
    Window window;
    EXPECT_EQ(VLActionRouter::targetForAction(QStringLiteral("toggleAll"), window.windowController.window()), nullptr);
    EXPECT_FALSE(VLActionRouter::sendAction(QStringLiteral("toggleAll"), nullptr, window.windowController.window()));
    // A null window is allowed and gives no target here.
    EXPECT_EQ(VLActionRouter::targetForAction(QStringLiteral("toggleAll"), nullptr), nullptr);
}

TEST(ActionRouter, ARegisteredWindowActionReachesItsControllerWithTheFocusElsewhere)
{
    Window window;
    QWidget *top = window.windowController.window();
    NamedController list({QStringLiteral("toggleAll")});
    int toggles = 0;
    // The last argument validates the action. It is needed because a view controller's action
    // without a validator counts as disabled.
    list.setActionHandler(
        QStringLiteral("toggleAll"), [&](QObject *) { ++toggles; }, [](QAction *) { return true; });
    list.view()->setParent(top);  // in the window, but not on the focus's way up
    EXPECT_EQ(VLActionRouter::targetForAction(QStringLiteral("toggleAll"), top), nullptr) << "not registered yet";

    // Called by hand, since nothing else drives the appearance of this controller. Registration
    // happens during this pair of calls and ends with the disappearing pair below.
    list.viewWillAppear(false);
    list.viewDidAppear(false);
    // The target is the controller itself, although neither it nor its view is on the chain from
    // the field.
    EXPECT_EQ(VLActionRouter::targetForAction(QStringLiteral("toggleAll"), top), &list);
    EXPECT_TRUE(VLActionRouter::sendAction(QStringLiteral("toggleAll"), nullptr, top));
    EXPECT_EQ(toggles, 1);

    list.viewWillDisappear(false);
    list.viewDidDisappear(false);
    EXPECT_EQ(VLActionRouter::targetForAction(QStringLiteral("toggleAll"), top), nullptr);
}

TEST(ActionRouter, MenusValidateTheirItemsWhenTheyOpen)
{
    Window window;
    QWidget *top = window.windowController.window();
    // Captured by reference, so changing it later changes what the next validation answers.
    bool canCommit = false;
    int commits = 0;
    window.controller.setActionHandler(
        QStringLiteral("commit"), [&](QObject *) { ++commits; },
        [&](QAction *item) {
            // Validation may change the item as well as judge it: the text is set here, and the
            // returned value decides whether it is enabled.
            item->setText(canCommit ? QStringLiteral("Commit") : QStringLiteral("Nothing to Commit"));
            return canCommit;
        });
    // These two handlers have no validator and differ only in the kind of responder, which gives
    // them opposite defaults.
    window.controller.setActionHandler(QStringLiteral("unvalidated"), [](QObject *) {});
    window.application.setActionHandler(QStringLiteral("quit"), [](QObject *) {});

    QMenu menu(top);
    QAction *commit = menu.addAction(QStringLiteral("Commit"));
    QAction *orphan = menu.addAction(QStringLiteral("Toggle All"));
    QAction *unvalidated = menu.addAction(QStringLiteral("Unvalidated"));
    QAction *quit = menu.addAction(QStringLiteral("Quit"));
    VLActionRouter::routeAction(commit, QStringLiteral("commit"));
    VLActionRouter::routeAction(orphan, QStringLiteral("toggleAll"));
    VLActionRouter::routeAction(unvalidated, QStringLiteral("unvalidated"));
    VLActionRouter::routeAction(quit, QStringLiteral("quit"));
    VLActionRouter::validateMenuWhenShown(&menu);

    // Emitting the signal directly runs the validation without showing a menu on the screen.
    Q_EMIT menu.aboutToShow();
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_EQ(commit->text(), QStringLiteral("Nothing to Commit"));
    EXPECT_FALSE(orphan->isEnabled()) << "no target";
    EXPECT_FALSE(unvalidated->isEnabled()) << "a view controller validates its own actions";
    EXPECT_TRUE(quit->isEnabled()) << "other responders allow what they serve";

    canCommit = true;
    Q_EMIT menu.aboutToShow();
    EXPECT_TRUE(commit->isEnabled());
    EXPECT_EQ(commit->text(), QStringLiteral("Commit"));

    // Items are enabled again on closing because Qt ignores the shortcut of a disabled action.
    // Otherwise a state from the last opening would block a shortcut that has become valid since.
    Q_EMIT menu.aboutToHide();
    EXPECT_TRUE(orphan->isEnabled()) << "closed menus leave shortcuts to the check at sending";
    orphan->trigger();  // finds no target: nothing happens
    commit->trigger();
    EXPECT_EQ(commits, 1);
    canCommit = false;
    // The item is still enabled from before, so the trigger reaches the router; the validator now
    // answers false and the count stays at 1.
    commit->trigger();
    EXPECT_EQ(commits, 1) << "validated again when sent";
}

// The return value tells the view whether the key was used up: true after the focus moved, false
// when the view should handle the key itself.
TEST(KeyViewLoop, TabMovesTheFocusAndOtherKeysAreLeftToTheView)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit;
    auto *second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    first->setFocus();

    // The events are passed straight to the function, so Qt's own Tab handling cannot move the
    // focus instead.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(VLParticipateInKeyViewLoop(first, &enter));
    EXPECT_EQ(window.focusWidget(), first);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(VLParticipateInKeyViewLoop(first, &tab));
    EXPECT_EQ(window.focusWidget(), second);
    // Qt reports Shift+Tab as a key of its own, so this is not Key_Tab with a modifier.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(VLParticipateInKeyViewLoop(second, &backtab));
    EXPECT_EQ(window.focusWidget(), first);
}
