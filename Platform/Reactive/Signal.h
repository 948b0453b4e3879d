#pragma once

#include "Disposable.h"
#include "Scheduler.h"
#include "Subscriber.h"

#include "Error.h"
#include "Log.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace rx {

template <class T>
class Signal;
template <class T>
class Subject;
template <class T>
class ReplaySubject;

template <class>
struct IsSignal : std::false_type {};
template <class U>
struct IsSignal<Signal<U>> : std::true_type {};
template <class T>
inline constexpr bool isSignal = IsSignal<std::decay_t<T>>::value;

// Errors that the operators themselves produce.
extern const QString SignalErrorDomain;  // "rx.Signal"
enum SignalErrorCode { SignalErrorTimedOut = 1 };

namespace detail {

// Blocks the calling thread until the predicate holds. On the main thread it keeps the Qt event loop
// turning meanwhile, so that work delivered to the main thread can finish what is awaited.
void blockUntil(std::mutex &mutex, std::condition_variable &condition, const std::function<bool()> &predicate);

}  // namespace detail

// A cold stream of values of type T that ends with one error or one completion.
//
// Nothing runs until a subscription starts, and every subscription runs the signal's work anew.
// Handles are cheap to copy and immutable; operators return new signals. A default-constructed
// handle is null, which callers treat as a programming error where a signal is required.
template <class T>
class Signal {
public:
    using ValueType = T;
    using NextFn = typename Subscriber<T>::NextFn;
    using ErrorFn = typename Subscriber<T>::ErrorFn;
    using CompletedFn = typename Subscriber<T>::CompletedFn;
    using DidSubscribe = std::function<Disposable(const SubscriberPtr<T> &)>;

    Signal() = default;

    // The block runs once per subscription with the subscriber; what it returns is disposed when the
    // subscription ends.
    static Signal create(DidSubscribe didSubscribe)
    {
        Signal signal;
        signal.core = std::make_shared<const Core>(Core{std::move(didSubscribe), {}});
        return signal;
    }

    static Signal just(T value)
    {
        return create([value = std::move(value)](const SubscriberPtr<T> &subscriber) {
            subscriber->sendNext(value);
            subscriber->sendCompleted();
            return Disposable();
        });
    }

    static Signal fromValues(std::vector<T> values)
    {
        return create([values = std::move(values)](const SubscriberPtr<T> &subscriber) {
            for (const T &value : values) {
                if (subscriber->isDisposed())
                    return Disposable();
                subscriber->sendNext(value);
            }
            subscriber->sendCompleted();
            return Disposable();
        });
    }

    static Signal empty()
    {
        return create([](const SubscriberPtr<T> &subscriber) {
            subscriber->sendCompleted();
            return Disposable();
        });
    }

    static Signal never()
    {
        return create([](const SubscriberPtr<T> &) { return Disposable(); });
    }

    static Signal error(Error error)
    {
        return create([error = std::move(error)](const SubscriberPtr<T> &subscriber) {
            subscriber->sendError(error);
            return Disposable();
        });
    }

    // Calls the factory anew for every subscription and subscribes to the signal it returns.
    template <class F>
    static Signal defer(F factory)
    {
        return create([factory = std::move(factory)](const SubscriberPtr<T> &subscriber) {
            Signal signal = factory();
            return signal.subscribe(subscriber);
        });
    }

    bool isNull() const { return !core; }

    QString name() const { return core ? core->name : QString(); }
    Signal setName(const QString &name) const
    {
        VL_ASSERT(core != nullptr);
        Signal named;
        named.core = std::make_shared<const Core>(Core{core->didSubscribe, name});
        return named;
    }

    // ---- Subscribing

    Disposable subscribe(const SubscriberPtr<T> &subscriber) const
    {
        VL_ASSERT(core != nullptr);
        VL_ASSERT(subscriber != nullptr);
        if (subscriber->isDisposed())
            return subscriber->disposable();
        subscriber->disposable().add(core->didSubscribe(subscriber));
        return subscriber->disposable();
    }

    Disposable subscribe(NextFn next = {}, ErrorFn error = {}, CompletedFn completed = {}) const
    {
        return subscribe(makeSubscriber<T>(std::move(next), std::move(error), std::move(completed)));
    }
    Disposable subscribeNext(NextFn next) const { return subscribe(std::move(next)); }
    Disposable subscribeError(ErrorFn error) const { return subscribe({}, std::move(error)); }
    Disposable subscribeCompleted(CompletedFn completed) const { return subscribe({}, {}, std::move(completed)); }

    // Sends every event of this signal to the subject.
    Disposable subscribe(const Subject<T> &subject) const;
    Disposable subscribe(const ReplaySubject<T> &subject) const;

    // Subscribes on behalf of an operator's downstream subscriber: disposing the downstream disposes
    // this subscription, even while this signal is still inside its subscription block.
    template <class D>
    SubscriberPtr<T> subscribeFor(const SubscriberPtr<D> &downstream, NextFn next, ErrorFn error,
                                  CompletedFn completed) const
    {
        auto upstream = makeSubscriber<T>(std::move(next), std::move(error), std::move(completed));
        downstream->disposable().add(upstream->disposable());
        subscribe(upstream);
        return upstream;
    }

    // Forwards errors and completion unchanged, with the given handling of values.
    template <class D>
    SubscriberPtr<T> subscribeFor(const SubscriberPtr<D> &downstream, NextFn next) const
    {
        return subscribeFor(
            downstream, std::move(next), [downstream](const Error &error) { downstream->sendError(error); },
            [downstream] { downstream->sendCompleted(); });
    }

    // ---- Transforming values

    template <class F>
    auto map(F transform) const -> Signal<std::decay_t<std::invoke_result_t<F, const T &>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T &>>;
        return Signal<U>::create([source = *this, transform = std::move(transform)](const SubscriberPtr<U> &down) {
            source.subscribeFor(down, [down, transform](const T &value) { down->sendNext(transform(value)); });
            return Disposable();
        });
    }

    template <class U>
    Signal<U> mapReplace(U replacement) const
    {
        return map([replacement = std::move(replacement)](const T &) { return replacement; });
    }

    Signal<Unit> asUnit() const
    {
        return map([](const T &) { return Unit{}; });
    }

    template <class F>
    Signal filter(F predicate) const
    {
        return create([source = *this, predicate = std::move(predicate)](const SubscriberPtr<T> &down) {
            source.subscribeFor(down, [down, predicate](const T &value) {
                if (predicate(value))
                    down->sendNext(value);
            });
            return Disposable();
        });
    }

    Signal ignoreValues() const
    {
        return filter([](const T &) { return false; });
    }

    // Drops values equal to the one sent before them.
    Signal distinctUntilChanged() const
    {
        return create([source = *this](const SubscriberPtr<T> &down) {
            auto last = std::make_shared<std::optional<T>>();
            source.subscribeFor(down, [down, last](const T &value) {
                if (*last && **last == value)
                    return;
                *last = value;
                down->sendNext(value);
            });
            return Disposable();
        });
    }

    template <class U, class F>
    Signal<U> scan(U start, F combine) const
    {
        return Signal<U>::create([source = *this, start, combine](const SubscriberPtr<U> &down) {
            auto running = std::make_shared<U>(start);
            source.subscribeFor(down, [down, running, combine](const T &value) {
                *running = combine(*running, value);
                down->sendNext(*running);
            });
            return Disposable();
        });
    }

    // Sends one value, the fold of every value, when this signal completes.
    template <class U, class F>
    Signal<U> aggregate(U start, F combine) const
    {
        return Signal<U>::create([source = *this, start, combine](const SubscriberPtr<U> &down) {
            auto running = std::make_shared<U>(start);
            source.subscribeFor(
                down, [running, combine](const T &value) { *running = combine(*running, value); },
                [down](const Error &error) { down->sendError(error); },
                [down, running] {
                    down->sendNext(*running);
                    down->sendCompleted();
                });
            return Disposable();
        });
    }

    Signal<std::vector<T>> collect() const
    {
        return aggregate(std::vector<T>(), [](std::vector<T> all, const T &value) {
            all.push_back(value);
            return all;
        });
    }

    // ---- Side effects

    Signal doNext(std::function<void(const T &)> action) const
    {
        return create([source = *this, action = std::move(action)](const SubscriberPtr<T> &down) {
            source.subscribeFor(down, [down, action](const T &value) {
                action(value);
                down->sendNext(value);
            });
            return Disposable();
        });
    }

    Signal doError(std::function<void(const Error &)> action) const
    {
        return create([source = *this, action = std::move(action)](const SubscriberPtr<T> &down) {
            source.subscribeFor(
                down, [down](const T &value) { down->sendNext(value); },
                [down, action](const Error &error) {
                    action(error);
                    down->sendError(error);
                },
                [down] { down->sendCompleted(); });
            return Disposable();
        });
    }

    Signal doCompleted(std::function<void()> action) const
    {
        return create([source = *this, action = std::move(action)](const SubscriberPtr<T> &down) {
            source.subscribeFor(
                down, [down](const T &value) { down->sendNext(value); },
                [down](const Error &error) { down->sendError(error); },
                [down, action] {
                    action();
                    down->sendCompleted();
                });
            return Disposable();
        });
    }

    // Runs the action once when this signal errors or completes, before the event is passed on.
    Signal doFinished(std::function<void()> action) const
    {
        return doError([action](const Error &) { action(); }).doCompleted(action);
    }

    // Runs the action when a subscription ends for any reason: error, completion or disposal.
    Signal doDisposed(std::function<void()> action) const
    {
        return create([source = *this, action = std::move(action)](const SubscriberPtr<T> &down) {
            down->disposable().add(Disposable::create(action));
            return source.subscribe(down);
        });
    }

    // ---- Taking parts

    Signal take(size_t count) const
    {
        if (count == 0)
            return empty();
        return create([source = *this, count](const SubscriberPtr<T> &down) {
            auto taken = std::make_shared<std::atomic<size_t>>(0);
            source.subscribeFor(down, [down, taken, count](const T &value) {
                const size_t index = taken->fetch_add(1);
                if (index >= count)
                    return;
                down->sendNext(value);
                if (index + 1 == count)
                    down->sendCompleted();
            });
            return Disposable();
        });
    }

    Signal skip(size_t count) const
    {
        return create([source = *this, count](const SubscriberPtr<T> &down) {
            auto seen = std::make_shared<size_t>(0);
            source.subscribeFor(down, [down, seen, count](const T &value) {
                if ((*seen)++ >= count)
                    down->sendNext(value);
            });
            return Disposable();
        });
    }

    // Sends the last values once this signal completes.
    Signal takeLast(size_t count) const
    {
        return create([source = *this, count](const SubscriberPtr<T> &down) {
            auto kept = std::make_shared<std::deque<T>>();
            source.subscribeFor(
                down,
                [kept, count](const T &value) {
                    kept->push_back(value);
                    if (kept->size() > count)
                        kept->pop_front();
                },
                [down](const Error &error) { down->sendError(error); },
                [down, kept] {
                    for (const T &value : *kept)
                        down->sendNext(value);
                    down->sendCompleted();
                });
            return Disposable();
        });
    }

    // Sends values until the trigger sends a value or completes; then completes.
    template <class U>
    Signal takeUntil(const Signal<U> &trigger) const
    {
        return create([source = *this, trigger](const SubscriberPtr<T> &down) {
            trigger.subscribeFor(
                down, [down](const U &) { down->sendCompleted(); }, [](const Error &) {},
                [down] { down->sendCompleted(); });
            source.subscribeFor(down, [down](const T &value) { down->sendNext(value); });
            return Disposable();
        });
    }

    template <class F>
    Signal takeWhile(F predicate) const
    {
        return create([source = *this, predicate = std::move(predicate)](const SubscriberPtr<T> &down) {
            source.subscribeFor(down, [down, predicate](const T &value) {
                if (predicate(value))
                    down->sendNext(value);
                else
                    down->sendCompleted();
            });
            return Disposable();
        });
    }

    // ---- Combining in sequence

    Signal startWith(T value) const { return just(std::move(value)).concat(*this); }

    // Sends this signal's values, then, when it completes, the next signal's.
    Signal concat(const Signal &next) const
    {
        return create([first = *this, next](const SubscriberPtr<T> &down) {
            auto forward = [down](const T &value) { down->sendNext(value); };
            first.subscribeFor(down, forward, [down](const Error &error) { down->sendError(error); },
                               [down, next, forward] { next.subscribeFor(down, forward); });
            return Disposable();
        });
    }

    // Ignores this signal's values; when it completes, subscribes to the signal the factory returns.
    template <class F>
    auto then(F factory) const -> std::invoke_result_t<F>
    {
        using Next = std::invoke_result_t<F>;
        using U = typename Next::ValueType;
        return Next::create([source = *this, factory = std::move(factory)](const SubscriberPtr<U> &down) {
            source.subscribeFor(
                down, [](const T &) {}, [down](const Error &error) { down->sendError(error); },
                [down, factory] {
                    Next next = factory();
                    next.subscribeFor(down, [down](const U &value) { down->sendNext(value); });
                });
            return Disposable();
        });
    }

    Signal merge(const Signal &other) const;

    // Maps each value to a signal and merges them all.
    template <class F>
    auto flattenMap(F factory) const -> std::invoke_result_t<F, const T &>
    {
        return map(std::move(factory)).flatten();
    }

    // On a signal of signals: merges the inner signals, at most maxConcurrent subscribed at a time
    // (0: no limit). Completes when the outer and every inner signal have completed.
    auto flatten(int maxConcurrent = 0) const
        requires isSignal<T>;
    // On a signal of signals: the inner signals one after another.
    auto concat() const
        requires isSignal<T>
    {
        return flatten(1);
    }
    // On a signal of signals: forwards only the latest inner signal, disposing the one before.
    // Completes when the outer signal and the latest inner signal have completed.
    auto switchToLatest() const
        requires isSignal<T>;

    // ---- Errors

    // On error, continues with the signal the handler returns for it.
    template <class F>
    Signal catchError(F handler) const
    {
        return create([source = *this, handler = std::move(handler)](const SubscriberPtr<T> &down) {
            source.subscribeFor(
                down, [down](const T &value) { down->sendNext(value); },
                [down, handler](const Error &error) {
                    Signal replacement = handler(error);
                    replacement.subscribeFor(down, [down](const T &value) { down->sendNext(value); });
                },
                [down] { down->sendCompleted(); });
            return Disposable();
        });
    }

    Signal catchTo(const Signal &replacement) const
    {
        return catchError([replacement](const Error &) { return replacement; });
    }

    // Resubscribes after an error, at most `count` times (negative: without limit).
    Signal retry(int count = -1) const
    {
        return create([source = *this, count](const SubscriberPtr<T> &down) {
            struct Retrying : std::enable_shared_from_this<Retrying> {
                Retrying(Signal source, SubscriberPtr<T> down, int count) : source(std::move(source)), down(std::move(down)), count(count) {}
                void attempt(int failures)
                {
                    auto self = this->shared_from_this();
                    source.subscribeFor(
                        down, [self](const T &value) { self->down->sendNext(value); },
                        [self, failures](const Error &error) {
                            if (self->count < 0 || failures < self->count)
                                self->attempt(failures + 1);
                            else
                                self->down->sendError(error);
                        },
                        [self] { self->down->sendCompleted(); });
                }
                const Signal source;
                const SubscriberPtr<T> down;
                const int count;
            };
            std::make_shared<Retrying>(source, down, count)->attempt(0);
            return Disposable();
        });
    }

    // ---- Threads and time

    // Delivers every event on the scheduler, in order. Disposing the subscription drops events still
    // waiting for delivery.
    Signal deliverOn(const SchedulerPtr &scheduler) const
    {
        VL_ASSERT(scheduler != nullptr);
        if (scheduler == Scheduler::immediate())
            return *this;
        return create([source = *this, scheduler](const SubscriberPtr<T> &down) {
            source.subscribeFor(
                down, [down, scheduler](const T &value) { scheduler->schedule([down, value] { down->sendNext(value); }); },
                [down, scheduler](const Error &error) { scheduler->schedule([down, error] { down->sendError(error); }); },
                [down, scheduler] { scheduler->schedule([down] { down->sendCompleted(); }); });
            return Disposable();
        });
    }

    // Starts each subscription on the scheduler; events arrive wherever the signal sends them.
    Signal subscribeOn(const SchedulerPtr &scheduler) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, scheduler](const SubscriberPtr<T> &down) {
            return scheduler->schedule([source, down] { source.subscribe(down); });
        });
    }

    // Sends a value only once no newer value has followed it within the interval; a pending value is
    // sent at once when this signal completes.
    Signal throttle(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
            struct State {
                std::mutex mutex;
                std::optional<T> pending;
                SerialDisposable timer;
            };
            auto state = std::make_shared<State>();
            down->disposable().add(state->timer);
            auto flush = [down, state] {
                std::optional<T> value;
                {
                    std::lock_guard lock(state->mutex);
                    value.swap(state->pending);
                }
                if (value)
                    down->sendNext(*value);
            };
            source.subscribeFor(
                down,
                [state, interval, scheduler, flush](const T &value) {
                    std::lock_guard lock(state->mutex);
                    state->pending = value;
                    state->timer.set(scheduler->after(interval, flush));
                },
                [down, state](const Error &error) {
                    state->timer.dispose();
                    down->sendError(error);
                },
                [down, state, flush] {
                    state->timer.dispose();
                    flush();
                    down->sendCompleted();
                });
            return Disposable();
        });
    }

    // Delays values and completion by the interval; errors pass at once.
    Signal delay(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
            CompoundDisposable pending;
            down->disposable().add(pending);
            source.subscribeFor(
                down,
                [down, pending, interval, scheduler](const T &value) {
                    pending.add(scheduler->after(interval, [down, value] { down->sendNext(value); }));
                },
                [down](const Error &error) { down->sendError(error); },
                [down, pending, interval, scheduler] {
                    pending.add(scheduler->after(interval, [down] { down->sendCompleted(); }));
                });
            return Disposable();
        });
    }

    // Fails with SignalErrorTimedOut when this signal has not ended within the interval.
    Signal timeout(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
            down->disposable().add(scheduler->after(interval, [down] {
                down->sendError(Error(SignalErrorDomain, SignalErrorTimedOut,
                                      {{ErrorLocalizedDescriptionKey, QStringLiteral("The operation timed out.")}}));
            }));
            source.subscribeFor(down, [down](const T &value) { down->sendNext(value); });
            return Disposable();
        });
    }

    // Calls the block with the seconds from the subscription's start to its error or completion.
    Signal timed(std::function<void(double)> terminationBlock) const
    {
        return defer([source = *this, terminationBlock] {
            using clock = std::chrono::steady_clock;
            const auto start = clock::now();
            auto report = [terminationBlock, start] {
                terminationBlock(std::chrono::duration<double>(clock::now() - start).count());
            };
            return source.doFinished(report);
        });
    }

    // ---- Sharing

    // Subscribes at once and shares the events with every subscriber, replaying all of them.
    Signal replay() const;
    // The same, replaying only the latest value (and the terminal event).
    Signal replayLast() const;
    // Subscribes at the first subscription and shares the events, replaying all of them.
    Signal replayLazily() const;

    // ---- Waiting (for tests and the few places that must wait)

    // The first value; success is false when the signal failed. Completing without a value gives an
    // empty optional with success true. On the main thread the event loop keeps running meanwhile.
    std::optional<T> first(bool *success = nullptr, Error *error = nullptr) const
    {
        auto state = std::make_shared<WaitState>();
        Disposable subscription = take(1).subscribe(
            [state](const T &value) {
                std::lock_guard lock(state->mutex);
                state->value = value;
            },
            [state](const Error &failure) { state->finish(failure); }, [state] { state->finish({}); });
        detail::blockUntil(state->mutex, state->done, [state] { return state->finished; });
        subscription.dispose();
        std::lock_guard lock(state->mutex);
        if (success)
            *success = state->failure.isNull();
        if (error && !state->failure.isNull())
            *error = state->failure;
        return state->value;
    }

    // Waits until the signal ends; returns whether it completed.
    bool waitUntilCompleted(Error *error = nullptr) const
    {
        bool success = false;
        ignoreValues().first(&success, error);
        return success;
    }

    // Every value, once the signal has ended.
    std::vector<T> toVector(bool *success = nullptr, Error *error = nullptr) const
    {
        return collect().first(success, error).value_or(std::vector<T>());
    }

private:
    struct Core {
        DidSubscribe didSubscribe;
        QString name;
    };

    struct WaitState {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> value;
        Error failure;
        void finish(const Error &error)
        {
            std::lock_guard lock(mutex);
            failure = error;
            finished = true;
            done.notify_all();
        }
    };

    std::shared_ptr<const Core> core;
};

// ---- Signals of signals

namespace detail {

// The state of one flatten subscription. The inner subscribers hold it; it holds the downstream
// subscriber, never the other way round, so an abandoned subscription leaves no reference cycle.
template <class Inner>
class FlattenState : public std::enable_shared_from_this<FlattenState<Inner>> {
public:
    using U = typename Inner::ValueType;

    FlattenState(SubscriberPtr<U> downstream, int maxConcurrent) : down(std::move(downstream)), maxConcurrent(maxConcurrent) {}

    void outerNext(const Inner &inner)
    {
        {
            std::lock_guard lock(mutex);
            if (maxConcurrent > 0 && active >= maxConcurrent) {
                waiting.push_back(inner);
                return;
            }
            ++active;
        }
        subscribeInner(inner);
    }

    void outerCompleted()
    {
        bool complete = false;
        {
            std::lock_guard lock(mutex);
            outerDone = true;
            complete = active == 0 && waiting.empty();
        }
        if (complete)
            down->sendCompleted();
    }

    const SubscriberPtr<U> down;

private:
    void subscribeInner(const Inner &inner)
    {
        auto slot = std::make_shared<Disposable>();
        auto self = this->shared_from_this();
        auto innerSubscriber = makeSubscriber<U>(
            [self](const U &value) { self->down->sendNext(value); },
            [self](const Error &error) { self->down->sendError(error); },
            [self, slot] {
                self->down->disposable().remove(*slot);
                self->innerEnded();
            });
        *slot = innerSubscriber->disposable();
        down->disposable().add(*slot);
        inner.subscribe(innerSubscriber);
    }

    // Starts the next waiting inner signal in the slot that came free, or completes.
    void innerEnded()
    {
        std::optional<Inner> next;
        bool complete = false;
        {
            std::lock_guard lock(mutex);
            if (!waiting.empty()) {
                next = std::move(waiting.front());
                waiting.pop_front();
            } else {
                --active;
                complete = outerDone && active == 0;
            }
        }
        if (next)
            subscribeInner(*next);
        else if (complete)
            down->sendCompleted();
    }

    const int maxConcurrent;
    std::mutex mutex;
    int active = 0;
    bool outerDone = false;
    std::deque<Inner> waiting;
};

}  // namespace detail

template <class T>
auto Signal<T>::flatten(int maxConcurrent) const
    requires isSignal<T>
{
    using Inner = T;
    using U = typename Inner::ValueType;
    return Inner::create([outer = *this, maxConcurrent](const SubscriberPtr<U> &down) {
        auto state = std::make_shared<detail::FlattenState<Inner>>(down, maxConcurrent);
        outer.subscribeFor(
            down, [state](const Inner &inner) { state->outerNext(inner); },
            [state](const Error &error) { state->down->sendError(error); }, [state] { state->outerCompleted(); });
        return Disposable();
    });
}

template <class T>
auto Signal<T>::switchToLatest() const
    requires isSignal<T>
{
    using Inner = T;
    using U = typename Inner::ValueType;
    return Inner::create([outer = *this](const SubscriberPtr<U> &down) {
        struct State {
            std::mutex mutex;
            unsigned long latest = 0;
            bool innerActive = false;
            bool outerDone = false;
        };
        auto state = std::make_shared<State>();
        SerialDisposable current;
        down->disposable().add(current);
        auto isLatest = [state](unsigned long id) {
            std::lock_guard lock(state->mutex);
            return state->latest == id;
        };
        outer.subscribeFor(
            down,
            [down, state, current, isLatest](const Inner &inner) {
                unsigned long id;
                {
                    std::lock_guard lock(state->mutex);
                    id = ++state->latest;
                    state->innerActive = true;
                }
                auto innerSubscriber = makeSubscriber<U>(
                    [down, id, isLatest](const U &value) {
                        if (isLatest(id))
                            down->sendNext(value);
                    },
                    [down, id, isLatest](const Error &error) {
                        if (isLatest(id))
                            down->sendError(error);
                    },
                    [down, id, state] {
                        bool complete = false;
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->latest != id)
                                return;
                            state->innerActive = false;
                            complete = state->outerDone;
                        }
                        if (complete)
                            down->sendCompleted();
                    });
                current.set(innerSubscriber->disposable());  // disposes the previous inner subscription
                inner.subscribe(innerSubscriber);
            },
            [down](const Error &error) { down->sendError(error); },
            [down, state] {
                bool complete = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->outerDone = true;
                    complete = !state->innerActive;
                }
                if (complete)
                    down->sendCompleted();
            });
        return Disposable();
    });
}

template <class T>
Signal<T> Signal<T>::merge(const Signal &other) const
{
    return Signal<Signal<T>>::fromValues({*this, other}).flatten();
}

// Merges the signals: every value of each, completing when all have completed.
template <class T>
Signal<T> merge(std::vector<Signal<T>> signals)
{
    return Signal<Signal<T>>::fromValues(std::move(signals)).flatten();
}

// The signals one after another.
template <class T>
Signal<T> concat(std::vector<Signal<T>> signals)
{
    return Signal<Signal<T>>::fromValues(std::move(signals)).flatten(1);
}

}  // namespace rx
