#pragma once

#include "Disposable.h"
#include "Scheduler.h"
#include "Subscriber.h"

#include "Error.h"
#include "Log.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

class QObject;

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
enum SignalErrorCode {
    SignalErrorTimedOut = 1,
    // The work that was to end a wait or a timeout was dropped (after the dispatch shutdown, or
    // for the main thread without an application object): it can never end otherwise.
    SignalErrorDropped = 2,
};

namespace detail {

// The SignalErrorDropped error, saying why work is being dropped now.
Error droppedWorkError();

// Blocks the calling thread until the predicate holds. On the main thread it keeps the Qt event loop
// turning meanwhile, so that work delivered to the main thread can finish what is awaited; on a
// dispatch thread the wait is a blocking scope, so other work runs in its place.
void blockUntil(std::mutex &mutex, std::condition_variable &condition, const std::function<bool()> &predicate);

// Sends one value and completes when the object is destroyed (at once when it is already gone).
// Subscribe on the object's own thread.
Signal<Unit> objectDestroyed(const QObject *object);

// Runs a step, and runs it again for every request that came in while it ran, on the thread that
// runs it: what would otherwise recurse (subscribing the next signal from inside the synchronous
// completion of the one before) becomes a loop with constant stack.
class Trampoline {
public:
    template <class F>
    void run(F &&step)
    {
        if (requests.fetch_add(1, std::memory_order_acq_rel) != 0)
            return;
        int handled = 1;
        for (;;) {
            step();
            handled = requests.fetch_sub(handled, std::memory_order_acq_rel) - handled;
            if (handled == 0)
                return;
        }
    }

private:
    std::atomic<int> requests{0};
};

}  // namespace detail

// A cold stream of values of type T that ends with one error or one completion.
//
// Nothing runs until a subscription starts, and every subscription runs the signal's work anew.
// Handles are cheap to copy and immutable; operators return new signals. A default-constructed
// handle is null, which callers treat as a programming error where a signal is required.
//
// Across threads: events of one subscription never overlap and keep their order (see Subscriber);
// operators that keep state (switching, debouncing, combining) decide and queue inside their own
// serialisation, so what they decide is what is delivered, in that order. Disposing a subscription
// on the thread that delivers its events stops them exactly; from another thread, an event already
// being delivered finishes.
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
        signal.core = std::make_shared<Core>(Core{std::move(didSubscribe), {}, {}});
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
        named.core = std::make_shared<Core>(Core{core->didSubscribe, name, core->parts});
        return named;
    }

    // ---- Subscribing

    Disposable subscribe(const SubscriberPtr<T> &subscriber) const
    {
        VL_ASSERT(core != nullptr);
        VL_ASSERT(subscriber != nullptr);
        if (subscriber->isDisposed())
            return subscriber->disposable();
        if (core->parts)
            subscribeConcatenation(core->parts, subscriber);
        else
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
        return distinctUntilChanged([](const T &a, const T &b) { return a == b; });
    }

    // The same, with the given test of equality.
    template <class F>
    Signal distinctUntilChanged(F equal) const
    {
        return create([source = *this, equal = std::move(equal)](const SubscriberPtr<T> &down) {
            auto last = std::make_shared<std::optional<T>>();
            source.subscribeFor(down, [down, last, equal](const T &value) {
                if (*last && equal(**last, value))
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

    // Sends combine(previous, value) for every value; the first value is combined with start.
    template <class F>
    auto combinePrevious(T start, F combine) const
        -> Signal<std::decay_t<std::invoke_result_t<F, const T &, const T &>>>
    {
        using U = std::decay_t<std::invoke_result_t<F, const T &, const T &>>;
        return Signal<U>::create([source = *this, start, combine](const SubscriberPtr<U> &down) {
            auto previous = std::make_shared<T>(start);
            source.subscribeFor(down, [down, previous, combine](const T &value) {
                U combined = combine(*previous, value);
                *previous = value;
                down->sendNext(combined);
            });
            return Disposable();
        });
    }

    // Sends one value, the fold of every value, when this signal completes. The running value is
    // moved into the fold, so a fold that grows it (collect) costs linear time, not quadratic.
    template <class U, class F>
    Signal<U> aggregate(U start, F combine) const
    {
        return Signal<U>::create([source = *this, start, combine](const SubscriberPtr<U> &down) {
            auto running = std::make_shared<U>(start);
            source.subscribeFor(
                down, [running, combine](const T &value) { *running = combine(std::move(*running), value); },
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

    // For enabled states: the opposite of every value.
    Signal<bool> negate() const requires std::is_same_v<T, bool>
    {
        return map([](bool value) { return !value; });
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

    // Sends values until the object is destroyed; then completes (at once when it is already gone).
    // Subscribe on the object's thread; for objects of the main thread, on the main thread.
    Signal takeUntil(const QObject *object) const { return takeUntil(detail::objectDestroyed(object)); }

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

    // Drops values until the trigger sends its first value. A trigger that fails fails this signal;
    // one that completes without a value lets nothing through.
    template <class U>
    Signal skipUntil(const Signal<U> &trigger) const
    {
        return create([source = *this, trigger](const SubscriberPtr<T> &down) {
            auto open = std::make_shared<std::atomic<bool>>(false);
            auto gate = std::make_shared<SerialDisposable>();
            down->disposable().add(*gate);
            auto opener = makeSubscriber<U>(
                [open, gate](const U &) {
                    open->store(true, std::memory_order_release);
                    gate->dispose();
                },
                [down](const Error &error) { down->sendError(error); }, {});
            gate->set(opener->disposable());
            trigger.subscribe(opener);
            source.subscribeFor(down, [down, open](const T &value) {
                if (open->load(std::memory_order_acquire))
                    down->sendNext(value);
            });
            return Disposable();
        });
    }

    // Drops values while the predicate holds; from the first value for which it does not, sends all.
    template <class F>
    Signal skipWhile(F predicate) const
    {
        return create([source = *this, predicate = std::move(predicate)](const SubscriberPtr<T> &down) {
            auto skipping = std::make_shared<bool>(true);
            source.subscribeFor(down, [down, skipping, predicate](const T &value) {
                if (*skipping && predicate(value))
                    return;
                *skipping = false;
                down->sendNext(value);
            });
            return Disposable();
        });
    }

    // ---- Combining in sequence

    Signal startWith(T value) const { return just(std::move(value)).concat(*this); }

    // Sends this signal's values, then, when it completes, the next signal's. Chains of concatenated
    // signals (and of startWith) subscribe one after another in a loop, however long they are.
    Signal concat(const Signal &next) const;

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

    // Maps each value to a signal and follows only the latest one (disposing the one before).
    template <class F>
    auto switchMap(F factory) const -> std::invoke_result_t<F, const T &>
    {
        return map(std::move(factory)).switchToLatest();
    }

    // Maps each value to a signal and sends their values one signal after another.
    template <class F>
    auto concatMap(F factory) const -> std::invoke_result_t<F, const T &>
    {
        return map(std::move(factory)).concat();
    }

    // On a signal of signals: merges the inner signals, at most maxConcurrent subscribed at a time
    // (0: no limit). Completes when the outer and every inner signal have completed.
    auto flatten(int maxConcurrent = 0) const requires isSignal<T>;
    // On a signal of signals: the inner signals one after another.
    auto concat() const requires isSignal<T> { return flatten(1); }
    // On a signal of signals: forwards only the latest inner signal, disposing the one before; once
    // a newer inner signal is selected, nothing of an older one arrives.
    // Completes when the outer signal and the latest inner signal have completed.
    auto switchToLatest() const requires isSignal<T>;

    // Pairs each value with the latest value of the other signal; values sent before the other has
    // sent are dropped. Ends with this signal; errors of either pass on.
    template <class U>
    Signal<std::tuple<T, U>> withLatestFrom(const Signal<U> &other) const
    {
        return withLatestFrom(other, [](const T &value, const U &latest) { return std::tuple<T, U>(value, latest); });
    }
    template <class U, class F>
    auto withLatestFrom(const Signal<U> &other, F combine) const
        -> Signal<std::decay_t<std::invoke_result_t<F, const T &, const U &>>>
    {
        using R = std::decay_t<std::invoke_result_t<F, const T &, const U &>>;
        return Signal<R>::create([source = *this, other, combine](const SubscriberPtr<R> &down) {
            struct Latest {
                std::mutex mutex;
                std::optional<U> value;
            };
            auto latest = std::make_shared<Latest>();
            other.subscribeFor(
                down,
                [latest](const U &value) {
                    std::lock_guard lock(latest->mutex);
                    latest->value = value;
                },
                [down](const Error &error) { down->sendError(error); }, {});
            source.subscribeFor(down, [down, latest, combine](const T &value) {
                std::optional<U> other;
                {
                    std::lock_guard lock(latest->mutex);
                    other = latest->value;
                }
                if (other)
                    down->sendNext(combine(value, *other));
            });
            return Disposable();
        });
    }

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
    Signal retry(int count = -1) const;

    // On each error, asks the handler (with the error and the number of the failure, from 1) for a
    // signal that decides: its first value resubscribes, its error ends this signal with that error,
    // and its completion without a value ends it with the original error. For back-off, return a
    // timer that grows with the failures, or an error once enough is enough.
    template <class F>
    Signal retryWhen(F handler) const;

    // Subscribes again each time this signal completes, `count` subscriptions in all (negative:
    // without end). Errors end it.
    Signal repeat(int count = -1) const;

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
                down,
                [down, scheduler](const T &value) { scheduler->schedule([down, value] { down->sendNext(value); }); },
                [down, scheduler](const Error &error) {
                    scheduler->schedule([down, error] { down->sendError(error); });
                },
                [down, scheduler] { scheduler->schedule([down] { down->sendCompleted(); }); });
            return Disposable();
        });
    }

    // Delivers on the scheduler only the newest value not yet delivered (for progress): however fast
    // values come, at most one delivery waits on the scheduler. The terminal event follows the last
    // value.
    Signal deliverLatestOn(const SchedulerPtr &scheduler) const;

    // Starts each subscription on the scheduler; events arrive wherever the signal sends them.
    Signal subscribeOn(const SchedulerPtr &scheduler) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, scheduler](const SubscriberPtr<T> &down) {
            return scheduler->schedule([source, down] { source.subscribe(down); });
        });
    }

    // Sends a value only once no newer value has followed it within the interval; a pending value is
    // sent at once when this signal completes, and dropped when it fails.
    Signal debounce(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const;

    // Sends a value at once, then drops the values that follow within the interval.
    Signal throttle(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const;

    // Delays values and completion by the interval; errors pass at once.
    Signal delay(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const;

    // Gathers the values of each interval that starts with a value and sends them together at its
    // end; what is gathered when this signal completes is sent before the completion.
    Signal<std::vector<T>> bufferWithTime(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const;

    // Fails with SignalErrorTimedOut when this signal has not ended within the interval, and with
    // SignalErrorDropped when the scheduler drops the timer (a dispatch scheduler after the dispatch
    // shutdown).
    Signal timeout(double interval, const SchedulerPtr &scheduler = Scheduler::create()) const
    {
        VL_ASSERT(scheduler != nullptr);
        return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
            // The timer is withdrawn when the subscription ends, whichever way. A timer dropped at
            // the dispatch shutdown could never end the subscription: it fails at once instead.
            down->disposable().add(scheduler->afterOrDropped(
                interval,
                [down] {
                    down->sendError(
                        Error(SignalErrorDomain, SignalErrorTimedOut,
                              {{ErrorLocalizedDescriptionKey, QStringLiteral("The operation timed out.")}}));
                },
                [down] { down->sendError(detail::droppedWorkError()); }));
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
    // Shares one subscription among the subscribers while there are any: the first subscriber starts
    // it, the last one to leave disposes it, and a subscriber after that (or after the end) starts
    // it anew. Nothing is replayed. One subscription of the source at a time: a subscriber that
    // arrives while the previous one is still being disposed is connected once that has finished,
    // by the thread that finished it.
    Signal share() const;

    // ---- Waiting (for tests and the few places that must wait)

    // The first value; success is false when the signal failed. Completing without a value gives an
    // empty optional with success true. On the main thread the event loop keeps running meanwhile.
    // When everything that could send to the subscription has let go of it without ending it (the
    // work that was to send was dropped: after the dispatch shutdown, or on the main thread without
    // an application object), the wait fails with SignalErrorDropped instead of waiting for ever.
    std::optional<T> first(bool *success = nullptr, Error *error = nullptr) const
    {
        auto state = std::make_shared<WaitState>();
        // Shared by the callbacks only, so it goes when they are released: after the end, or
        // unused when the senders let the subscription go.
        auto abandonment = std::make_shared<Abandonment>(state);
        Disposable subscription = take(1).subscribe(
            [state, abandonment](const T &value) {
                std::lock_guard lock(state->mutex);
                state->value = value;
            },
            [state, abandonment](const Error &failure) { state->finish(failure); },
            [state, abandonment] { state->finish({}); });
        abandonment.reset();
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
    struct ConcatParts;
    struct ConcatRun;
    static void subscribeConcatenation(const std::shared_ptr<const ConcatParts> &parts, const SubscriberPtr<T> &down);

    struct Core {
        DidSubscribe didSubscribe;  // null for a concatenation
        QString name;
        std::shared_ptr<const ConcatParts> parts;  // set for a concatenation of two signals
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

    // Fails the wait when released before it finished: nothing is left that could finish it.
    class Abandonment {
    public:
        explicit Abandonment(std::shared_ptr<WaitState> state) : state(std::move(state)) {}
        Abandonment(const Abandonment &) = delete;
        Abandonment &operator=(const Abandonment &) = delete;
        ~Abandonment()
        {
            // No callback runs now: they all held this.
            bool valueArrived = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->finished)
                    return;
                valueArrived = state->value.has_value();
            }
            state->finish(valueArrived ? Error() : detail::droppedWorkError());
        }

    private:
        const std::shared_ptr<WaitState> state;
    };

    std::shared_ptr<const Core> core;
};

// ---- Concatenation

template <class T>
struct Signal<T>::ConcatParts {
    Signal<T> first;
    Signal<T> second;
    ~ConcatParts();
};

template <class T>
Signal<T>::ConcatParts::~ConcatParts()
{
    // A chain of thousands of concatenations (a signal prefixed again and again) is taken apart in a
    // loop; releasing it link by link would recurse once per link. Only links nobody else holds are
    // taken apart (they were made mutable, see concat()).
    std::vector<std::shared_ptr<const Core>> detached;
    auto detach = [&detached](Signal<T> &signal) {
        if (signal.core && signal.core->parts && signal.core.use_count() == 1)
            detached.push_back(std::move(signal.core));
    };
    detach(first);
    detach(second);
    while (!detached.empty()) {
        std::shared_ptr<const Core> link = std::move(detached.back());
        detached.pop_back();
        std::shared_ptr<const ConcatParts> parts = std::move(const_cast<Core &>(*link).parts);
        if (parts.use_count() == 1) {
            auto &owned = const_cast<ConcatParts &>(*parts);
            detach(owned.first);
            detach(owned.second);
        }
    }
}

// One subscription of a concatenation. The parts still to come wait on a stack (the next on top);
// a nested concatenation is opened up there, so chains of any depth subscribe from one loop.
template <class T>
struct Signal<T>::ConcatRun : std::enable_shared_from_this<typename Signal<T>::ConcatRun> {
    explicit ConcatRun(SubscriberPtr<T> downstream) : down(std::move(downstream)) {}

    void advance()
    {
        trampoline.run([this] { subscribeNext(); });
    }

    const SubscriberPtr<T> down;
    std::vector<Signal<T>> pending;  // touched only by the step that runs
    SerialDisposable current;

private:
    void subscribeNext()
    {
        if (down->isDisposed())
            return;
        if (pending.empty()) {
            down->sendCompleted();
            return;
        }
        Signal<T> next = std::move(pending.back());
        pending.pop_back();
        while (next.core->parts) {
            Signal<T> first = next.core->parts->first;
            pending.push_back(next.core->parts->second);
            next = std::move(first);
        }
        auto self = this->shared_from_this();
        auto subscriber = makeSubscriber<T>([down = down](const T &value) { down->sendNext(value); },
                                            [down = down](const Error &error) { down->sendError(error); },
                                            [self] { self->advance(); });
        current.set(subscriber->disposable());  // the part before has ended; its record goes
        next.subscribe(subscriber);
    }

    detail::Trampoline trampoline;
};

template <class T>
Signal<T> Signal<T>::concat(const Signal &next) const
{
    VL_ASSERT(core != nullptr);
    VL_ASSERT(!next.isNull());
    Signal concatenation;
    // Made mutable (held as const) so that ~ConcatParts may take long chains apart.
    concatenation.core = std::make_shared<Core>(Core{{}, {}, std::make_shared<ConcatParts>(ConcatParts{*this, next})});
    return concatenation;
}

template <class T>
void Signal<T>::subscribeConcatenation(const std::shared_ptr<const ConcatParts> &parts, const SubscriberPtr<T> &down)
{
    auto run = std::make_shared<ConcatRun>(down);
    down->disposable().add(run->current);
    run->pending.push_back(parts->second);
    run->pending.push_back(parts->first);
    run->advance();
}

// ---- Resubscription (retry, retryWhen, repeat)

namespace detail {

// Subscribes to a source again and again, as the policy decides after each attempt. Attempts that
// end synchronously are resubscribed from a loop, and only the current attempt is kept.
template <class T>
class Resubscription : public std::enable_shared_from_this<Resubscription<T>> {
public:
    using Self = std::shared_ptr<Resubscription>;

    Resubscription(Signal<T> source, SubscriberPtr<T> downstream)
        : down(std::move(downstream)), source(std::move(source))
    {
        down->disposable().add(current);
    }

    void subscribeAgain()
    {
        trampoline.run([this] { attempt(); });
    }

    const SubscriberPtr<T> down;
    std::function<void(const Self &, const Error &)> onError;
    std::function<void(const Self &)> onCompleted;

private:
    void attempt()
    {
        if (down->isDisposed())
            return;
        Self self = this->shared_from_this();
        auto subscriber = makeSubscriber<T>([down = down](const T &value) { down->sendNext(value); },
                                            [self](const Error &error) { self->onError(self, error); },
                                            [self] { self->onCompleted(self); });
        current.set(subscriber->disposable());
        source.subscribe(subscriber);
    }

    const Signal<T> source;
    SerialDisposable current;
    Trampoline trampoline;
};

}  // namespace detail

template <class T>
Signal<T> Signal<T>::retry(int count) const
{
    return create([source = *this, count](const SubscriberPtr<T> &down) {
        auto run = std::make_shared<detail::Resubscription<T>>(source, down);
        auto failures = std::make_shared<int>(0);  // attempts run one after another
        run->onError = [count, failures](const auto &self, const Error &error) {
            if (count < 0 || (*failures)++ < count)
                self->subscribeAgain();
            else
                self->down->sendError(error);
        };
        run->onCompleted = [](const auto &self) { self->down->sendCompleted(); };
        run->subscribeAgain();
        return Disposable();
    });
}

template <class T>
template <class F>
Signal<T> Signal<T>::retryWhen(F handler) const
{
    return create([source = *this, handler = std::move(handler)](const SubscriberPtr<T> &down) {
        auto run = std::make_shared<detail::Resubscription<T>>(source, down);
        auto failures = std::make_shared<int>(0);
        SerialDisposable decision;
        down->disposable().add(decision);
        run->onError = [handler, failures, decision](const auto &self, const Error &error) {
            auto trigger = handler(error, ++*failures);
            using U = typename decltype(trigger)::ValueType;
            auto fired = std::make_shared<std::atomic<bool>>(false);
            // While the decision is pending, the decider holds the run (and through it the
            // downstream); the subscription holds only the decider's disposable. A trigger that can
            // never fire lets its subscriber go, and the run goes with it.
            auto decider = makeSubscriber<U>(
                [self, fired](const U &) {
                    if (!fired->exchange(true))
                        self->subscribeAgain();
                },
                [self](const Error &failure) { self->down->sendError(failure); },
                [self, fired, error] {
                    if (!fired->load())
                        self->down->sendError(error);
                });
            decision.set(decider->disposable());
            trigger.take(1).subscribe(decider);
        };
        run->onCompleted = [](const auto &self) { self->down->sendCompleted(); };
        run->subscribeAgain();
        return Disposable();
    });
}

template <class T>
Signal<T> Signal<T>::repeat(int count) const
{
    if (count == 0)
        return empty();
    return create([source = *this, count](const SubscriberPtr<T> &down) {
        auto run = std::make_shared<detail::Resubscription<T>>(source, down);
        auto done = std::make_shared<int>(0);
        run->onError = [](const auto &self, const Error &error) { self->down->sendError(error); };
        run->onCompleted = [count, done](const auto &self) {
            if (count < 0 || ++*done < count)
                self->subscribeAgain();
            else
                self->down->sendCompleted();
        };
        run->subscribeAgain();
        return Disposable();
    });
}

// ---- Time

template <class T>
Signal<T> Signal<T>::deliverLatestOn(const SchedulerPtr &scheduler) const
{
    VL_ASSERT(scheduler != nullptr);
    if (scheduler == Scheduler::immediate())
        return *this;
    return create([source = *this, scheduler](const SubscriberPtr<T> &down) {
        struct State {
            std::mutex mutex;
            std::optional<T> latest;
            std::optional<Error> failure;
            bool completed = false;
            bool scheduled = false;
        };
        auto state = std::make_shared<State>();
        auto deliver = [down, state] {
            std::optional<T> value;
            std::optional<Error> failure;
            bool completed = false;
            {
                std::lock_guard lock(state->mutex);
                value.swap(state->latest);
                failure = state->failure;
                completed = state->completed;
                state->scheduled = false;
            }
            if (value)
                down->sendNext(*value);
            if (failure)
                down->sendError(*failure);
            else if (completed)
                down->sendCompleted();
        };
        // Called with the state locked; true when a delivery must be scheduled.
        auto needsDelivery = [state] { return !std::exchange(state->scheduled, true); };
        auto request = [scheduler, deliver](bool schedule) {
            if (schedule)
                scheduler->schedule(deliver);
        };
        source.subscribeFor(
            down,
            [state, needsDelivery, request](const T &value) {
                bool schedule = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->latest = value;
                    schedule = needsDelivery();
                }
                request(schedule);
            },
            [state, needsDelivery, request](const Error &error) {
                bool schedule = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->failure = error;
                    schedule = needsDelivery();
                }
                request(schedule);
            },
            [state, needsDelivery, request] {
                bool schedule = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->completed = true;
                    schedule = needsDelivery();
                }
                request(schedule);
            });
        return Disposable();
    });
}

namespace detail {

// The one timer an operator keeps for a subscription. Setting a new one withdraws the old one; a
// timer set for a state that has since moved on is withdrawn at once. Nothing is disposed while the
// operator's lock is held, and the timer is withdrawn when the subscription ends.
class OperatorTimer {
public:
    explicit OperatorTimer(const CompoundDisposable &subscription)
    {
        subscription.add(Disposable::create([state = state] {
            Disposable last;
            {
                std::lock_guard lock(state->mutex);
                state->closed = true;
                last = std::exchange(state->timer, {});
            }
            last.dispose();
        }));
    }

    // Keeps the timer if the generation it was set for is still the operator's latest (read under
    // the operator's lock: its mutex and generation).
    template <class OperatorState>
    void keep(Disposable timer, unsigned long generation, OperatorState &operatorState) const
    {
        unsigned long latestGeneration = 0;
        {
            std::lock_guard lock(operatorState.mutex);
            latestGeneration = operatorState.generation;
        }
        Disposable replaced;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed || generation != latestGeneration || generation < state->generation) {
                replaced = std::move(timer);
            } else {
                state->generation = generation;
                replaced = std::exchange(state->timer, std::move(timer));
            }
        }
        replaced.dispose();
    }

private:
    struct State {
        std::mutex mutex;
        Disposable timer;
        unsigned long generation = 0;
        bool closed = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace detail

template <class T>
Signal<T> Signal<T>::debounce(double interval, const SchedulerPtr &scheduler) const
{
    VL_ASSERT(scheduler != nullptr);
    return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
        struct State {
            std::mutex mutex;
            std::optional<T> pending;
            unsigned long generation = 0;  // of the pending value
        };
        auto state = std::make_shared<State>();
        detail::OperatorTimer timer(down->disposable());
        source.subscribeFor(
            down,
            [down, state, timer, interval, scheduler](const T &value) {
                unsigned long generation = 0;
                {
                    std::lock_guard lock(state->mutex);
                    state->pending = value;
                    generation = ++state->generation;
                }
                // The timer is set without the lock: a scheduler may run the block at once.
                Disposable due = scheduler->after(interval, [down, state, generation] {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->generation != generation || !state->pending)
                            return;
                        down->pushNext(*state->pending);
                        state->pending.reset();
                    }
                    down->drain();
                });
                timer.keep(std::move(due), generation, *state);
            },
            [down, state](const Error &error) {
                {
                    std::lock_guard lock(state->mutex);
                    state->pending.reset();
                    ++state->generation;
                    down->pushError(error);
                }
                down->drain();
            },
            [down, state] {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->pending)
                        down->pushNext(*state->pending);
                    state->pending.reset();
                    ++state->generation;
                    down->pushCompleted();
                }
                down->drain();
            });
        return Disposable();
    });
}

template <class T>
Signal<T> Signal<T>::throttle(double interval, const SchedulerPtr &scheduler) const
{
    VL_ASSERT(scheduler != nullptr);
    return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
        struct State {
            std::mutex mutex;
            bool quiet = false;
            unsigned long generation = 0;  // of the quiet interval
        };
        auto state = std::make_shared<State>();
        detail::OperatorTimer timer(down->disposable());
        source.subscribeFor(down, [down, state, timer, interval, scheduler](const T &value) {
            unsigned long generation = 0;
            {
                std::lock_guard lock(state->mutex);
                if (state->quiet)
                    return;
                state->quiet = true;
                generation = ++state->generation;
                down->pushNext(value);
            }
            down->drain();
            Disposable end = scheduler->after(interval, [state, generation] {
                std::lock_guard lock(state->mutex);
                if (state->generation == generation)
                    state->quiet = false;
            });
            timer.keep(std::move(end), generation, *state);
        });
        return Disposable();
    });
}

template <class T>
Signal<T> Signal<T>::delay(double interval, const SchedulerPtr &scheduler) const
{
    VL_ASSERT(scheduler != nullptr);
    return create([source = *this, interval, scheduler](const SubscriberPtr<T> &down) {
        // One timer per event in flight; each is forgotten when it fires, so only pending events
        // are held.
        struct State {
            std::mutex mutex;
            std::map<unsigned long, Disposable> timers;
            std::vector<unsigned long> firedEarly;  // fired before their handle was kept
            unsigned long last = 0;
            bool closed = false;
        };
        auto state = std::make_shared<State>();
        down->disposable().add(Disposable::create([state] {
            std::map<unsigned long, Disposable> pending;
            {
                std::lock_guard lock(state->mutex);
                state->closed = true;
                pending.swap(state->timers);
            }
            for (auto &entry : pending)
                entry.second.dispose();
        }));
        auto later = [state, interval, scheduler](std::function<void()> event) {
            unsigned long id = 0;
            {
                std::lock_guard lock(state->mutex);
                if (state->closed)
                    return;
                id = ++state->last;
            }
            Disposable timer = scheduler->after(interval, [state, id, event = std::move(event)] {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->timers.erase(id) == 0)
                        state->firedEarly.push_back(id);
                }
                event();
            });
            std::lock_guard lock(state->mutex);
            auto early = std::find(state->firedEarly.begin(), state->firedEarly.end(), id);
            if (early != state->firedEarly.end())
                state->firedEarly.erase(early);
            else if (!state->closed)
                state->timers.emplace(id, std::move(timer));
        };
        source.subscribeFor(
            down, [down, later](const T &value) { later([down, value] { down->sendNext(value); }); },
            [down](const Error &error) { down->sendError(error); },
            [down, later] { later([down] { down->sendCompleted(); }); });
        return Disposable();
    });
}

template <class T>
Signal<std::vector<T>> Signal<T>::bufferWithTime(double interval, const SchedulerPtr &scheduler) const
{
    VL_ASSERT(scheduler != nullptr);
    using Buffer = std::vector<T>;
    return Signal<Buffer>::create([source = *this, interval, scheduler](const SubscriberPtr<Buffer> &down) {
        struct State {
            std::mutex mutex;
            Buffer buffer;
            unsigned long generation = 0;  // of the open interval
            bool open = false;
        };
        auto state = std::make_shared<State>();
        detail::OperatorTimer timer(down->disposable());
        source.subscribeFor(
            down,
            [down, state, timer, interval, scheduler](const T &value) {
                unsigned long generation = 0;
                {
                    std::lock_guard lock(state->mutex);
                    state->buffer.push_back(value);
                    if (state->open)
                        return;
                    state->open = true;
                    generation = ++state->generation;
                }
                Disposable end = scheduler->after(interval, [down, state, generation] {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->generation != generation || !state->open)
                            return;
                        state->open = false;
                        down->pushNext(std::exchange(state->buffer, {}));
                    }
                    down->drain();
                });
                timer.keep(std::move(end), generation, *state);
            },
            [down, state](const Error &error) {
                {
                    std::lock_guard lock(state->mutex);
                    state->buffer.clear();
                    state->open = false;
                    ++state->generation;
                    down->pushError(error);
                }
                down->drain();
            },
            [down, state] {
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->buffer.empty())
                        down->pushNext(std::exchange(state->buffer, {}));
                    state->open = false;
                    ++state->generation;
                    down->pushCompleted();
                }
                down->drain();
            });
        return Disposable();
    });
}

// ---- Signals of signals

namespace detail {

// The state of one flatten subscription. The inner subscribers hold it; it holds the downstream
// subscriber, never the other way round, so an abandoned subscription leaves no reference cycle.
// Waiting inner signals are started from a loop, so inner signals that complete at once do not
// nest their successors' subscriptions.
template <class Inner>
class FlattenState : public std::enable_shared_from_this<FlattenState<Inner>> {
public:
    using U = typename Inner::ValueType;

    FlattenState(SubscriberPtr<U> downstream, int maxConcurrent)
        : down(std::move(downstream)), maxConcurrent(maxConcurrent)
    {}

    void outerNext(const Inner &inner)
    {
        {
            std::lock_guard lock(mutex);
            waiting.push_back(inner);
        }
        startWaiting();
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
    void startWaiting()
    {
        trampoline.run([this] {
            for (;;) {
                std::optional<Inner> next;
                {
                    std::lock_guard lock(mutex);
                    if (waiting.empty() || (maxConcurrent > 0 && active >= maxConcurrent))
                        return;
                    next.emplace(std::move(waiting.front()));
                    waiting.pop_front();
                    ++active;
                }
                if (down->isDisposed())
                    return;
                subscribeInner(*next);
            }
        });
    }

    void subscribeInner(const Inner &inner)
    {
        auto slot = std::make_shared<Disposable>();
        auto self = this->shared_from_this();
        auto innerSubscriber = makeSubscriber<U>([self](const U &value) { self->down->sendNext(value); },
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
        bool complete = false;
        {
            std::lock_guard lock(mutex);
            --active;
            complete = outerDone && active == 0 && waiting.empty();
        }
        if (complete)
            down->sendCompleted();
        else
            startWaiting();
    }

    const int maxConcurrent;
    std::mutex mutex;
    int active = 0;
    bool outerDone = false;
    std::deque<Inner> waiting;
    Trampoline trampoline;
};

}  // namespace detail

template <class T>
auto Signal<T>::flatten(int maxConcurrent) const requires isSignal<T>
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
auto Signal<T>::switchToLatest() const requires isSignal<T>
{
    using Inner = T;
    using U = typename Inner::ValueType;
    return Inner::create([outer = *this](const SubscriberPtr<U> &down) {
        // Which inner signal is the latest is decided under this lock, and its events are queued
        // for delivery under it too: once a newer inner signal is selected, nothing of an older
        // one can still be queued behind the newer one's values.
        struct State {
            std::mutex mutex;
            unsigned long latest = 0;
            bool innerActive = false;
            bool outerDone = false;
        };
        auto state = std::make_shared<State>();
        SerialDisposable current;
        down->disposable().add(current);
        outer.subscribeFor(
            down,
            [down, state, current](const Inner &inner) {
                unsigned long id = 0;
                {
                    std::lock_guard lock(state->mutex);
                    id = ++state->latest;
                    state->innerActive = true;
                }
                auto innerSubscriber = makeSubscriber<U>(
                    [down, id, state](const U &value) {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->latest != id)
                                return;
                            down->pushNext(value);
                        }
                        down->drain();
                    },
                    [down, id, state](const Error &error) {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->latest != id)
                                return;
                            down->pushError(error);
                        }
                        down->drain();
                    },
                    [down, id, state] {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->latest != id)
                                return;
                            state->innerActive = false;
                            if (state->outerDone)
                                down->pushCompleted();
                        }
                        down->drain();
                    });
                current.set(innerSubscriber->disposable());  // disposes the previous inner subscription
                inner.subscribe(innerSubscriber);
            },
            [down, state](const Error &error) {
                {
                    std::lock_guard lock(state->mutex);
                    down->pushError(error);
                }
                down->drain();
            },
            [down, state] {
                {
                    std::lock_guard lock(state->mutex);
                    state->outerDone = true;
                    if (!state->innerActive)
                        down->pushCompleted();
                }
                down->drain();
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

// ---- Timers

// Sends 0, 1, 2, … every interval, from one interval after the subscription; never ends.
inline Signal<long> interval(double seconds, const SchedulerPtr &scheduler)
{
    VL_ASSERT(scheduler != nullptr);
    return Signal<long>::create([seconds, scheduler](const SubscriberPtr<long> &down) {
        auto count = std::make_shared<std::atomic<long>>(0);
        return scheduler->afterRepeating(seconds, seconds, [down, count] { down->sendNext(count->fetch_add(1)); });
    });
}

// Sends one value after the interval and completes.
inline Signal<Unit> timer(double seconds, const SchedulerPtr &scheduler)
{
    VL_ASSERT(scheduler != nullptr);
    return Signal<Unit>::create([seconds, scheduler](const SubscriberPtr<Unit> &down) {
        return scheduler->after(seconds, [down] {
            down->sendNext(Unit{});
            down->sendCompleted();
        });
    });
}

}  // namespace rx
