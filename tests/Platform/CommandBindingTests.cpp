/*
 * Exercises the binding of a command to a button or an action: the control follows the command's
 * enabled state, a click or trigger executes the command, and the options add a spinner, an error
 * presenter and an end signal. A hand-driven command lets a test hold an execution open and look
 * at the control meanwhile. Command state reaches the widgets later through the main thread, so
 * the tests wait for it, while the execution itself starts within the click.
 */
#include "CommandBinding.h"
#include "QtPrinters.h"
#include "ViewModel.h"
#include "Waiting.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using UnitCommand = rx::Command<rx::Unit, int>;

// A command whose executions the test ends by hand.
struct ManualCommand {
    // Members are initialized in declaration order, and the command reads allowed while it is
    // built, so allowed must stay above it. The command's functions capture this, so the struct
    // must stay at one address.
    rx::Property<bool> allowed{true};
    std::vector<rx::SubscriberPtr<int>> running;
    int executions = 0;
    UnitCommand command{allowed.values(), [this](const rx::Unit &) {
                            ++executions;
                            return rx::Signal<int>::create([this](const rx::SubscriberPtr<int> &subscriber) {
                                // Keeping the subscriber leaves the execution open until a test
                                // sends a completion or an error through it. The empty Disposable
                                // means that disposing does no work here.
                                running.push_back(subscriber);
                                return rx::Disposable();
                            });
                        }};
};

}  // namespace

TEST(CommandBinding, ButtonFollowsEnabledAndRunsTheCommand)
{
    ManualCommand model;
    QPushButton button;
    rx::bindCommand(model.command, &button);
    // A click on a disabled button does nothing, so the test has to wait for the enabled state
    // first.
    ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));

    model.allowed.set(false);
    ASSERT_TRUE(waitUntil([&] { return !button.isEnabled(); }));
    model.allowed.set(true);
    ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(model.executions, 1);
    ASSERT_TRUE(waitUntil([&] { return !button.isEnabled(); })) << "a running command is not enabled";
    model.running.back()->sendCompleted();
    ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));
}

TEST(CommandBinding, SpinnerShowsExactlyWhileExecutingAndErrorsReachThePresenter)
{
    ManualCommand model;
    QPushButton button;
    QLabel spinner;
    std::vector<Error> presented;
    rx::bindCommand(model.command, &button, {.executingIndicator = &spinner, .presentError = [&](const Error &error) {
                                                 presented.push_back(error);
                                             }});
    ASSERT_TRUE(waitUntil([&] { return spinner.isHidden(); }));

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !spinner.isHidden(); }));
    model.running.back()->sendError(Error(QStringLiteral("test"), 7));
    // The spinner and the presenter are updated separately, so the wait covers both and does not
    // depend on which comes first.
    ASSERT_TRUE(waitUntil([&] { return spinner.isHidden() && !presented.empty(); }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].code(), 7);
}

TEST(CommandBinding, ActionTakesItsInputFromTheGivenFunction)
{
    std::vector<QString> inputs;
    rx::Command<QString, int> command([&](const QString &input) {
        inputs.push_back(input);
        return rx::Signal<int>::just(1);
    });
    QAction action;
    // A trigger carries no input for a command that takes a string, so this function provides it.
    // The input is recorded before trigger() returns, hence no wait.
    rx::bindCommand(command, &action, {}, std::function<QString()>([] { return QStringLiteral("main"); }));
    action.trigger();
    EXPECT_EQ(inputs, std::vector<QString>{QStringLiteral("main")});
}

TEST(CommandBinding, EndsWithTheViewModelSoAClickRunsNothing)
{
    auto model = std::make_unique<ManualCommand>();
    auto viewModel = std::make_unique<rx::ViewModel>();
    QPushButton button;
    UnitCommand command = model->command;
    // The model outlives the view model here, so a click that still got through would be counted
    // in executions.
    rx::bindCommand(command, &button, {.until = viewModel->deallocated()});
    ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));
    viewModel.reset();
    button.click();
    EXPECT_EQ(model->executions, 0);
}

TEST(CommandBinding, EndsWithTheControl)
{
    ManualCommand model;
    auto button = std::make_unique<QPushButton>();
    QLabel spinner;
    rx::bindCommand(model.command, button.get(), {.executingIndicator = &spinner});
    button.reset();
    // Executed directly, which gives the single expected execution. It is never completed, so the
    // spinner stays hidden because the binding has ended and not because the work has.
    model.command.execute();
    model.allowed.set(false);
    // Deliveries queued for the destroyed button must find nothing to touch.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.executions, 1);
    EXPECT_TRUE(spinner.isHidden());
}
