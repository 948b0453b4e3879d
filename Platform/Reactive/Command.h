#pragma once

#include "Subject.h"

#include <map>

namespace rx {

extern const QString CommandErrorDomain;  // "rx.Command"
enum CommandErrorCode { CommandErrorNotEnabled = 1, CommandErrorCancelled = 2 };

// A user action: an enabled state plus a block that returns the signal of one execution.
//
// execute() refuses (with CommandErrorNotEnabled) while the enabled signal's latest value is false,
// or while an execution runs unless concurrent execution is allowed. An accepted execution starts at
// once; the returned signal replays its events to every subscriber. The command keeps each running
// execution's subscription, so cancel() can end them: their work is disposed, the returned signals
// fail with CommandErrorCancelled, and nothing reaches errors() for them (a cancellation is not a
// failure to report). executing, enabled, executionSignals and errors are delivered on the delivery
// scheduler (the main thread unless given); executing and enabled send their current value first.
// Copies of a command are the same command.
template <class In, class Out>
class Command {
public:
    using Block = std::function<Signal<Out>(const In &)>;

    explicit Command(Block block, const SchedulerPtr &deliveryScheduler = Scheduler::mainThread())
        : Command(Signal<bool>(), std::move(block), deliveryScheduler)
    {}

    Command(const Signal<bool> &enabledSignal, Block block,
            const SchedulerPtr &deliveryScheduler = Scheduler::mainThread())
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
                        strong->recordState();
                    }
                    strong->deliverStates();
                }
            });
            // Nobody can follow the command yet, so its first state is set directly.
            std::lock_guard lock(state->mutex);
            state->pendingStates.clear();
            if (!state->userEnabled && state->enabledSubject.latestValue() != false)
                state->enabledSubject.sendNext(false);
        }
    }

    Signal<Out> execute(const In &input) const
    {
        unsigned long id = 0;
        {
            std::lock_guard lock(state->mutex);
            if (!state->canExecute()) {
                return Signal<Out>::error(Error(CommandErrorDomain, CommandErrorNotEnabled,
                                                {{ErrorLocalizedDescriptionKey,
                                                  QStringLiteral("The command is disabled and cannot be executed")}}));
            }
            ++state->running;
            id = ++state->lastExecution;
            state->recordState();
        }
        state->deliverStates();

        Signal<Out> execution = state->block(input);
        VL_ASSERT_MSG(!execution.isNull(), QStringLiteral("The command's block returned a null signal"));

        ReplaySubject<Out> results;
        Signal<Out> shared = results.signal();
        auto weak = std::weak_ptr<State>(state);
        state->deliveryScheduler->schedule([weak, shared] {
            if (auto strong = weak.lock())
                strong->executionSignalsSubject.sendNext(shared.catchTo(Signal<Out>::empty()));
        });
        auto subscriber = makeSubscriber<Out>([results](const Out &value) { results.sendNext(value); },
                                              [results, weak, id](const Error &error) {
                                                  auto strong = weak.lock();
                                                  if (strong && !strong->finishOne(id))
                                                      return;  // cancelled meanwhile
                                                  results.sendError(error);
                                                  if (strong) {
                                                      strong->deliveryScheduler->schedule([weak, error] {
                                                          if (auto s = weak.lock())
                                                              s->errorsSubject.sendNext(error);
                                                      });
                                                  }
                                              },
                                              [results, weak, id] {
                                                  auto strong = weak.lock();
                                                  if (strong && !strong->finishOne(id))
                                                      return;
                                                  results.sendCompleted();
                                              });
        {
            std::lock_guard lock(state->mutex);
            state->executions.emplace(id, Execution{subscriber->disposable(), results});
        }
        execution.subscribe(subscriber);
        return shared;
    }

    // For commands that take no input.
    Signal<Out> execute() const requires std::is_same_v<In, Unit> { return execute(Unit{}); }

    // Ends every running execution: disposes its work and fails its signal with CommandErrorCancelled.
    void cancel() const
    {
        std::map<unsigned long, Execution> cancelled;
        {
            std::lock_guard lock(state->mutex);
            cancelled.swap(state->executions);
            state->running -= int(cancelled.size());
            if (!cancelled.empty())
                state->recordState();
        }
        const Error error(CommandErrorDomain, CommandErrorCancelled,
                          {{ErrorLocalizedDescriptionKey, QStringLiteral("The operation was cancelled.")}});
        for (auto &entry : cancelled) {
            entry.second.subscription.dispose();
            entry.second.results.sendError(error);
        }
        if (!cancelled.empty())
            state->deliverStates();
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
            state->recordState();
        }
        state->deliverStates();
    }

private:
    struct Execution {
        Disposable subscription;
        ReplaySubject<Out> results;
    };

    struct State : std::enable_shared_from_this<State> {
        State(Block block, SchedulerPtr deliveryScheduler)
            : block(std::move(block)), deliveryScheduler(std::move(deliveryScheduler)), executingSubject(1),
              enabledSubject(1)
        {
            executingSubject.sendNext(false);
            enabledSubject.sendNext(true);
        }
        ~State() { enabledSubscription.dispose(); }

        bool canExecute() const { return userEnabled && (allowsConcurrent || running == 0); }

        // Ends the execution unless cancel() ended it first; whether it did.
        bool finishOne(unsigned long id)
        {
            {
                std::lock_guard lock(mutex);
                if (executions.erase(id) == 0)
                    return false;
                --running;
                recordState();
            }
            deliverStates();
            return true;
        }

        // Notes the state as it is now, for delivery in order. Called with the mutex held.
        void recordState() { pendingStates.push_back({running > 0, canExecute()}); }

        // Delivers every recorded state, in the order recorded, on the delivery scheduler; unchanged
        // values are not sent again. A fast execution is still seen as executing and then not.
        void deliverStates()
        {
            deliveryScheduler->schedule([weak = this->weak_from_this()] {
                auto strong = weak.lock();
                if (!strong)
                    return;
                std::lock_guard delivering(strong->deliveryMutex);
                for (;;) {
                    std::pair<bool, bool> next;
                    {
                        std::lock_guard lock(strong->mutex);
                        if (strong->pendingStates.empty())
                            return;
                        next = strong->pendingStates.front();
                        strong->pendingStates.pop_front();
                    }
                    const auto [executing, enabled] = next;
                    if (strong->executingSubject.latestValue() != executing)
                        strong->executingSubject.sendNext(executing);
                    if (strong->enabledSubject.latestValue() != enabled)
                        strong->enabledSubject.sendNext(enabled);
                }
            });
        }

        Block block;
        SchedulerPtr deliveryScheduler;
        mutable std::mutex mutex;
        std::recursive_mutex deliveryMutex;               // keeps deliveries in order when the scheduler does not
        std::deque<std::pair<bool, bool>> pendingStates;  // (executing, enabled), guarded by mutex
        bool userEnabled = true;
        bool allowsConcurrent = false;
        int running = 0;
        unsigned long lastExecution = 0;
        std::map<unsigned long, Execution> executions;  // running ones, guarded by mutex
        ReplaySubject<bool> executingSubject;
        ReplaySubject<bool> enabledSubject;
        Subject<Signal<Out>> executionSignalsSubject;
        Subject<Error> errorsSubject;
        Disposable enabledSubscription;
    };

    std::shared_ptr<State> state;
};

}  // namespace rx
