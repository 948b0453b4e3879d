#pragma once

#include "BindingAnchor.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace rx {

// How a command shows on its control beyond enabled state and trigger.
struct CommandBindingOptions {
    // Shown while the command executes and hidden otherwise: the spinner beside a button.
    QPointer<QWidget> executingIndicator = {};
    // Receives every error of the command (whoever started the execution), on the main thread.
    std::function<void(const Error &)> presentError = {};
    // Ends the binding when it sends or completes: pass the owning view model's deallocated(), so
    // a control that outlives its view model no longer runs the view model's command.
    Signal<Unit> until = {};
};

// Binds a command to a button or an action: the control is enabled exactly while the command is,
// clicking or triggering it executes the command (with the input the function gives, or a default
// value), and the options' indicator and presenter follow the executing state and the errors. The
// binding ends with the control, with `until`, or when the returned disposable is disposed.
template <class In, class Out, class Control>
Disposable bindCommand(const Command<In, Out> &command, Control *control, CommandBindingOptions options = {},
                       std::function<In()> input = {})
{
    static_assert(std::is_base_of_v<QAbstractButton, Control> || std::is_base_of_v<QAction, Control>,
                  "Commands bind to buttons and actions");
    auto *anchor = detail::BindingAnchor::attach(control);
    if (!options.until.isNull())
        anchor->follow(options.until.take(1).ignoreValues(), [](const Unit &) {});

    QPointer<Control> guard(control);
    anchor->follow(command.enabled(), [guard](const bool &enabled) {
        if (guard)
            guard->setEnabled(enabled);
    });
    if (options.executingIndicator) {
        anchor->follow(command.executing(), [indicator = options.executingIndicator](const bool &executing) {
            if (indicator)
                indicator->setVisible(executing);
        });
    }
    if (options.presentError)
        anchor->follow(command.errors(), options.presentError);

    auto trigger = [command, input = std::move(input)] {
        // A refusal (disabled or busy) is the command's own answer; it has no error to present.
        command.execute(input ? input() : In{});
    };
    if constexpr (std::is_base_of_v<QAbstractButton, Control>)
        anchor->addConnection(QObject::connect(control, &QAbstractButton::clicked, anchor, trigger));
    else
        anchor->addConnection(QObject::connect(control, &QAction::triggered, anchor, trigger));
    return anchor->ending();
}

}  // namespace rx
