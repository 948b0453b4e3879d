#pragma once

#include "Subject.h"

namespace rx {

extern const QString CommandErrorDomain;  // "rx.Command"
enum CommandErrorCode { CommandErrorNotEnabled = 1 };

// A user action: an enabled state plus a block that returns the signal of one execution.
//
// execute() refuses (with CommandErrorNotEnabled) while the enabled signal's latest value is false,
// or while an execution runs unless concurrent execution is allowed. An accepted execution starts at
// once; the returned signal replays its events to every subscriber. executing, enabled,
// executionSignals and errors are delivered on the delivery scheduler (the main thread unless given);
// executing and enabled send their current value first. Copies of a command are the same command.
template <class In, class Out>
class Command {
public:
    using Block = std::function<Signal<Out>(const In &)>;

    explicit Command(Block block, const SchedulerPtr &deliveryScheduler = Scheduler::mainThread())
        : Command(Signal<bool>(), std::move(block), deliveryScheduler)
    {
    }

    Command(const Signal<bool> &enabledSignal, Block block, const SchedulerPtr &deliveryScheduler = Scheduler::mainThread())
        : state(std::make_shared<State>(std::move(block), deliveryScheduler))
    {
        VL_ASSERT(state->block != nullptr);
        VL_ASSERT(deliveryScheduler != nullptr);
        if (!enabledSignal.isNull()) {
            std::weak_ptr<State> weak = state;
            state->enabledSubscription = enabledSignal.subscribeNext([weak](const bool &enabled) {
                if (auto strong = weak.lock()) {
                    {
                        std::lock_guard lock(strong->mutex);
                        strong->userEnabled = enabled;
                    }
                    strong->publish();
                }
            });
            // Nobody can follow the command yet, so its first state is set directly.
            std::lock_guard lock(state->mutex);
            if (!state->userEnabled)
                state->enabledSubject.sendNext(false);
        }
    }

    Signal<Out> execute(const In &input) const
    {
        {
            std::lock_guard lock(state->mutex);
            if (!state->canExecute()) {
                return Signal<Out>::error(Error(
                    CommandErrorDomain, CommandErrorNotEnabled,
                    {{ErrorLocalizedDescriptionKey, QStringLiteral("The command is disabled and cannot be executed")}}));
            }
            ++state->running;
        }
        state->publish();

        Signal<Out> execution = state->block(input);
        VL_ASSERT_MSG(!execution.isNull(), QStringLiteral("The command's block returned a null signal"));

        ReplaySubject<Out> results;
        Signal<Out> shared = results.signal();
        auto weak = std::weak_ptr<State>(state);
        state->deliveryScheduler->schedule([weak, shared] {
            if (auto strong = weak.lock())
                strong->executionSignalsSubject.sendNext(shared.catchTo(Signal<Out>::empty()));
        });
        execution.subscribe([results](const Out &value) { results.sendNext(value); },
                            [results, weak](const Error &error) {
                                results.sendError(error);
                                if (auto strong = weak.lock()) {
                                    strong->finishOne();
                                    strong->deliveryScheduler->schedule([weak, error] {
                                        if (auto s = weak.lock())
                                            s->errorsSubject.sendNext(error);
                                    });
                                }
                            },
                            [results, weak] {
                                results.sendCompleted();
                                if (auto strong = weak.lock())
                                    strong->finishOne();
                            });
        return shared;
    }

    // For commands that take no input.
    Signal<Out> execute() const
        requires std::is_same_v<In, Unit>
    {
        return execute(Unit{});
    }

    Signal<Signal<Out>> executionSignals() const { return state->executionSignalsSubject.signal(); }
    Signal<bool> executing() const { return state->executingSubject.signal(); }
    Signal<bool> enabled() const { return state->enabledSubject.signal(); }
    Signal<Error> errors() const { return state->errorsSubject.signal(); }

    bool isExecuting() const
    {
        std::lock_guard lock(state->mutex);
        return state->running > 0;
    }
    bool isEnabled() const
    {
        std::lock_guard lock(state->mutex);
        return state->canExecute();
    }

    bool allowsConcurrentExecution() const
    {
        std::lock_guard lock(state->mutex);
        return state->allowsConcurrent;
    }
    void setAllowsConcurrentExecution(bool allowed) const
    {
        {
            std::lock_guard lock(state->mutex);
            state->allowsConcurrent = allowed;
        }
        state->publish();
    }

private:
    struct State : std::enable_shared_from_this<State> {
        State(Block block, SchedulerPtr deliveryScheduler)
            : block(std::move(block)), deliveryScheduler(std::move(deliveryScheduler)), executingSubject(1), enabledSubject(1)
        {
            executingSubject.sendNext(false);
            enabledSubject.sendNext(true);
        }
        ~State() { enabledSubscription.dispose(); }

        bool canExecute() const { return userEnabled && (allowsConcurrent || running == 0); }

        void finishOne()
        {
            {
                std::lock_guard lock(mutex);
                --running;
            }
            publish();
        }

        // Delivers the state as it was at this change, in the order of the changes: each change takes
        // a number under the lock, and a delivery that runs after the delivery of a later change is
        // dropped. So a short execution still shows executing YES then NO, and whatever order
        // concurrent changes were scheduled in, the last delivery shows the latest state.
        void publish()
        {
            bool executing, enabled;
            unsigned long change;
            {
                std::lock_guard lock(mutex);
                executing = running > 0;
                enabled = canExecute();
                change = ++changeCount;
            }
            auto deliver = [weak = this->weak_from_this(), executing, enabled, change] {
                auto strong = weak.lock();
                if (!strong)
                    return;
                {
                    std::lock_guard lock(strong->mutex);
                    if (change < strong->deliveredChange)
                        return;
                    strong->deliveredChange = change;
                }
                if (strong->executingSubject.latestValue() != executing)
                    strong->executingSubject.sendNext(executing);
                if (strong->enabledSubject.latestValue() != enabled)
                    strong->enabledSubject.sendNext(enabled);
            };
            deliveryScheduler->schedule(std::move(deliver));
        }

        Block block;
        SchedulerPtr deliveryScheduler;
        mutable std::mutex mutex;
        bool userEnabled = true;
        bool allowsConcurrent = false;
        int running = 0;
        unsigned long changeCount = 0;
        unsigned long deliveredChange = 0;
        ReplaySubject<bool> executingSubject;
        ReplaySubject<bool> enabledSubject;
        Subject<Signal<Out>> executionSignalsSubject;
        Subject<Error> errorsSubject;
        Disposable enabledSubscription;
    };

    std::shared_ptr<State> state;
};

}  // namespace rx
