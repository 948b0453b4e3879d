/*
 * These tests check the order of the appear and disappear calls, when a controller's view is
 * loaded, and how controllers, containers and windows connect. RecordingController writes one line
 * per call into a log that the test owns, with the state of its view model, so a single comparison
 * covers both order and activity. Some tests make the four calls by hand; others let
 * addViewController, dismissViewController or VLContainerView make them. The log has to outlive
 * the controllers, which keep a bare pointer to it.
 */
#include "Views/VLContainerView.h"
#include "Views/VLControlledView.h"
#include "Views/VLViewController.h"
#include "Views/VLWindowController.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Records its four calls and whether its view model was active in each.
class RecordingController : public VLViewController {
public:
    RecordingController(QString name, std::vector<QString> *log, QStringList actions = {})
        : VLViewController(std::make_shared<rx::ViewModel>()), name(std::move(name)), log(log),
          actions(std::move(actions))
    {}
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool animated) override
    {
        // The base class runs first here and in the three overrides below, so the log shows the
        // activity after the base class has acted. Recording first would log willAppear as
        // inactive.
        VLViewController::viewWillAppear(animated);
        record(QStringLiteral("willAppear"));
    }
    void viewDidAppear(bool animated) override
    {
        VLViewController::viewDidAppear(animated);
        record(QStringLiteral("didAppear"));
    }
    void viewWillDisappear(bool animated) override
    {
        VLViewController::viewWillDisappear(animated);
        record(QStringLiteral("willDisappear"));
    }
    void viewDidDisappear(bool animated) override
    {
        VLViewController::viewDidDisappear(animated);
        record(QStringLiteral("didDisappear"));
    }
    QStringList windowActions() const override { return actions; }

    int loads = 0;

private:
    void record(const QString &call)
    {
        // Gives a line such as "A willAppear active"; the name tells controllers apart when two
        // share one log.
        log->push_back(
            QStringLiteral("%1 %2 %3")
                .arg(name, call, viewModel()->isActive() ? QStringLiteral("active") : QStringLiteral("inactive")));
    }
    QString name;
    std::vector<QString> *log;
    QStringList actions;
};

}  // namespace

TEST(ViewController, ViewModelIsActiveExactlyBetweenWillAppearAndDidDisappear)
{
    std::vector<QString> log;
    RecordingController controller(QStringLiteral("A"), &log);
    controller.viewWillAppear(false);
    controller.viewDidAppear(false);
    // The view model stays active through willDisappear and is switched off in didDisappear.
    controller.viewWillDisappear(false);
    controller.viewDidDisappear(false);
    EXPECT_EQ(
        log,
        (std::vector<QString>{QStringLiteral("A willAppear active"), QStringLiteral("A didAppear active"),
                              QStringLiteral("A willDisappear active"), QStringLiteral("A didDisappear inactive")}));
}

TEST(ViewController, LoadsItsViewOnceUntilTheViewIsDropped)
{
    std::vector<QString> log;
    RecordingController controller(QStringLiteral("A"), &log);
    EXPECT_FALSE(controller.hasViewLoaded());
    QWidget *first = controller.view();
    // An explicit loadView on a loaded controller must do nothing: the same widget stays and
    // viewDidLoad is not called again.
    controller.loadView();
    EXPECT_EQ(controller.view(), first);
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(qobject_cast<VLControlledView *>(first)->viewController(), &controller);

    controller.setView(nullptr);
    EXPECT_FALSE(controller.hasViewLoaded());
    // Asking for the view loads it on demand, so after the drop this one call builds a new view
    // and raises the load count to 2.
    EXPECT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.loads, 2);
}

TEST(ViewControllerDeathTest, ANullViewModelIsAProgrammingError)
{
    // EXPECT_DEATH runs the statement in a child process and matches the pattern against what it
    // prints to standard error, so the abort does not end the test run.
    EXPECT_DEATH(VLViewController(std::shared_ptr<rx::ViewModel>()),
                 "Invalid parameter not satisfying: viewModel != nullptr");
}

TEST(ViewController, IsVisibleOnlyInAShownParent)
{
    std::vector<QString> log;
    RecordingController controller(QStringLiteral("A"), &log);
    EXPECT_FALSE(controller.isVisible()) << "no parent";
    QWidget outer;
    // Declared after outer so that it is destroyed first and detaches itself. The other way round,
    // outer would try to delete a child that lives on the stack.
    QWidget middle(&outer);
    outer.show();
    controller.view()->setParent(&middle);
    controller.view()->show();  // a widget given a new parent stays hidden until shown
    EXPECT_TRUE(controller.isVisible());
    // The view's own state does not change here; hiding an ancestor is enough to make the
    // controller count as not visible.
    middle.hide();
    EXPECT_FALSE(controller.isVisible()) << "inside a hidden parent";
}

TEST(ViewController, WindowActionsAreServedThroughTheWindowControllerWhileVisible)
{
    std::vector<QString> log;
    VLWindowController windowController;
    RecordingController controller(QStringLiteral("A"), &log, {QStringLiteral("toggleAll")});
    // The view has to sit inside the window controller's window before it appears, since that is
    // how the two come together; neither is handed to the other directly.
    controller.view()->setParent(windowController.window());

    controller.viewWillAppear(false);
    // The action is served from didAppear until willDisappear, a shorter span than the one in
    // which the view model is active.
    EXPECT_EQ(windowController.supplementalTargetForAction(QStringLiteral("toggleAll"), nullptr), nullptr);
    controller.viewDidAppear(false);
    EXPECT_EQ(windowController.supplementalTargetForAction(QStringLiteral("toggleAll"), nullptr), &controller);
    controller.viewWillDisappear(false);
    EXPECT_EQ(windowController.supplementalTargetForAction(QStringLiteral("toggleAll"), nullptr), nullptr);
    EXPECT_TRUE(windowController.registeredActions().isEmpty());

    // A window without a controller of ours registers nothing.
    QWidget plainWindow;
    RecordingController other(QStringLiteral("B"), &log, {QStringLiteral("toggleAll")});
    other.view()->setParent(&plainWindow);
    // There is nothing to compare here: the pair of calls just has to run through without a window
    // controller to register with or to leave.
    other.viewDidAppear(false);
    other.viewWillDisappear(false);
}

TEST(ViewControllerDeathTest, ASecondRegistrationOfAnActionIsAProgrammingError)
{
    // Wrapped in a lambda so that the whole sequence runs in the child process of the death test.
    // Different controllers claiming the same action name is what fails.
    auto registerTwice = [] {
        VLWindowController windowController;
        VLViewController first;
        VLViewController second;
        windowController.registerViewController(&first, QStringLiteral("toggleAll"));
        windowController.registerViewController(&second, QStringLiteral("toggleAll"));
    };
    EXPECT_DEATH(registerTwice(), "Invalid parameter not satisfying");
}

TEST(ViewController, AddingAndDismissingAChild)
{
    std::vector<QString> log;
    RecordingController parent(QStringLiteral("P"), &log);
    RecordingController child(QStringLiteral("C"), &log);
    // Adding makes both appear calls on the child and dismissing makes both disappear calls. The
    // parent writes to the same log, yet gets none of them.
    parent.addViewController(&child, true);
    EXPECT_EQ(child.view()->parentWidget(), parent.view());
    EXPECT_EQ(child.parentViewController(), &parent);
    child.dismissViewController(true);
    EXPECT_EQ(child.view()->parentWidget(), nullptr);
    EXPECT_EQ(
        log,
        (std::vector<QString>{QStringLiteral("C willAppear active"), QStringLiteral("C didAppear active"),
                              QStringLiteral("C willDisappear active"), QStringLiteral("C didDisappear inactive")}));
}

TEST(ContainerView, SwappingSendsTheFourCallsInOrder)
{
    std::vector<QString> log;
    auto first = std::make_shared<RecordingController>(QStringLiteral("A"), &log);
    auto second = std::make_shared<RecordingController>(QStringLiteral("B"), &log);
    VLContainerView container;
    container.resize(300, 200);

    container.setViewController(first);
    EXPECT_EQ(first->view()->parentWidget(), &container);
    // The old controller is taken out completely before the new one comes in, so A's two disappear
    // calls precede B's first appear call and the two are never active together.
    container.setViewController(second);
    EXPECT_EQ(first->view()->parentWidget(), nullptr);
    EXPECT_EQ(second->view()->parentWidget(), &container);
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("A willAppear active"), QStringLiteral("A didAppear active"),
                                    QStringLiteral("A willDisappear active"), QStringLiteral("A didDisappear inactive"),
                                    QStringLiteral("B willAppear active"), QStringLiteral("B didAppear active")}));

    // The embedded view fills the container.
    container.show();
    container.resize(320, 240);
    // Resize and layout work can arrive as posted events, so they are delivered before the
    // geometry is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(second->view()->geometry(), container.rect());

    log.clear();
    // Setting the controller that is already embedded is not skipped: it goes through a full round
    // of leaving and entering.
    container.setViewController(second);
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("B willDisappear active"), QStringLiteral("B didDisappear inactive"),
                                    QStringLiteral("B willAppear active"), QStringLiteral("B didAppear active")}));
    log.clear();
    // Null empties the container: the old controller gets its two disappear calls and its view
    // loses its parent.
    container.setViewController(nullptr);
    EXPECT_EQ(
        log,
        (std::vector<QString>{QStringLiteral("B willDisappear active"), QStringLiteral("B didDisappear inactive")}));
    EXPECT_EQ(second->view()->parentWidget(), nullptr);
}

TEST(ContainerView, DestroyingTheContainerSendsNoDisappearCalls)
{
    std::vector<QString> log;
    auto controller = std::make_shared<RecordingController>(QStringLiteral("A"), &log);
    {
        VLContainerView container;
        container.setViewController(controller);
        // Drops the appear calls made by embedding, so whatever is in the log afterwards comes
        // from the container's destruction.
        log.clear();
    }
    EXPECT_TRUE(log.empty());
    // The model is switched off in viewDidDisappear, which destruction does not call. Code that
    // needs the model inactive has to set the container's controller to null first.
    EXPECT_TRUE(controller->viewModel()->isActive());
}

TEST(ControlledView, TellsItsControllerWhenItEntersAWindow)
{
    struct Controller : VLViewController {
        void viewDidMoveToWindow() override { ++moves; }
        int moves = 0;
    } controller;
    auto *view = qobject_cast<VLControlledView *>(controller.view());
    QWidget window;
    view->setParent(&window);
    window.show();
    // A lower bound, because the number of notifications for one entry is not fixed. The later
    // checks compare with a snapshot for the same reason.
    EXPECT_GE(controller.moves, 1);
    const int moves = controller.moves;
    window.hide();
    window.show();
    EXPECT_EQ(controller.moves, moves) << "the same window again is no move";
    QWidget other;
    // Moving to a different window does count, unlike hiding and showing the same one.
    view->setParent(&other);
    other.show();
    EXPECT_GT(controller.moves, moves);
}
