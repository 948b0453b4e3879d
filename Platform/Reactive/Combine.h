#pragma once

#include "Signal.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>

namespace rx {

namespace detail {

// Queues events for a subscriber while the operator holds its state lock, so that the order of the
// events always matches the order of the state changes, and delivers them after the lock is released.
template <class T>
class OrderedEmitter {
public:
    explicit OrderedEmitter(SubscriberPtr<T> downstream) : downstream(std::move(downstream)) {}

    void pushNext(T value) { downstream->pushNext(value); }
    void pushError(const Error &error) { downstream->pushError(error); }
    void pushCompleted() { downstream->pushCompleted(); }

    // Call after releasing the state lock.
    void drain() { downstream->drain(); }

private:
    SubscriberPtr<T> downstream;
};

template <class... Ts>
struct CombineState {
    explicit CombineState(SubscriberPtr<std::tuple<Ts...>> downstream) : emitter(std::move(downstream)) {}
    std::mutex mutex;
    std::tuple<std::optional<Ts>...> latest;
    size_t completed = 0;
    OrderedEmitter<std::tuple<Ts...>> emitter;

    bool allPresent() const
    {
        return std::apply([](const auto &...values) { return (values.has_value() && ...); }, latest);
    }
    std::tuple<Ts...> values() const
    {
        return std::apply([](const auto &...values) { return std::tuple<Ts...>(*values...); }, latest);
    }
};

template <size_t I, class State, class D, class S>
void subscribeCombineMember(const std::shared_ptr<State> &state, const SubscriberPtr<D> &down, const S &signal,
                            size_t count)
{
    using V = typename S::ValueType;
    signal.subscribeFor(
        down,
        [state](const V &value) {
            {
                std::lock_guard lock(state->mutex);
                std::get<I>(state->latest) = value;
                if (state->allPresent())
                    state->emitter.pushNext(state->values());
            }
            state->emitter.drain();
        },
        [state](const Error &error) {
            state->emitter.pushError(error);
            state->emitter.drain();
        },
        [state, count] {
            {
                std::lock_guard lock(state->mutex);
                if (++state->completed == count)
                    state->emitter.pushCompleted();
            }
            state->emitter.drain();
        });
}

template <class State, class D, size_t... Is, class... Ss>
void subscribeCombine(const std::shared_ptr<State> &state, const SubscriberPtr<D> &down, std::index_sequence<Is...>,
                      const Ss &...signals)
{
    (subscribeCombineMember<Is>(state, down, signals, sizeof...(Ss)), ...);
}

template <class... Ts>
struct ZipState {
    explicit ZipState(SubscriberPtr<std::tuple<Ts...>> downstream) : emitter(std::move(downstream)) {}
    std::mutex mutex;
    std::tuple<std::deque<Ts>...> queues;
    std::array<bool, sizeof...(Ts)> completed{};
    OrderedEmitter<std::tuple<Ts...>> emitter;

    // Emits every complete row; completes once a finished source has nothing left to pair.
    void emitRows()
    {
        for (;;) {
            const bool ready = std::apply([](const auto &...queue) { return (!queue.empty() && ...); }, queues);
            if (!ready)
                break;
            emitter.pushNext(std::apply(
                [](auto &...queue) {
                    std::tuple<Ts...> row(std::move(queue.front())...);
                    (queue.pop_front(), ...);
                    return row;
                },
                queues));
        }
        if (finishedAndDrained())
            emitter.pushCompleted();
    }

    bool finishedAndDrained() const
    {
        bool done = false;
        size_t index = 0;
        std::apply([&](const auto &...queue) { ((done = done || (completed[index] && queue.empty()), ++index), ...); },
                   queues);
        return done;
    }
};

template <size_t I, class State, class D, class S>
void subscribeZipMember(const std::shared_ptr<State> &state, const SubscriberPtr<D> &down, const S &signal)
{
    using V = typename S::ValueType;
    signal.subscribeFor(
        down,
        [state](const V &value) {
            {
                std::lock_guard lock(state->mutex);
                std::get<I>(state->queues).push_back(value);
                state->emitRows();
            }
            state->emitter.drain();
        },
        [state](const Error &error) {
            state->emitter.pushError(error);
            state->emitter.drain();
        },
        [state] {
            {
                std::lock_guard lock(state->mutex);
                state->completed[I] = true;
                state->emitRows();
            }
            state->emitter.drain();
        });
}

template <class State, class D, size_t... Is, class... Ss>
void subscribeZip(const std::shared_ptr<State> &state, const SubscriberPtr<D> &down, std::index_sequence<Is...>,
                  const Ss &...signals)
{
    (subscribeZipMember<Is>(state, down, signals), ...);
}

}  // namespace detail

// Sends a tuple of the latest values whenever any input sends, once every input has sent at least
// once. Completes when every input has completed; fails with the first error.
template <class... Ts>
Signal<std::tuple<Ts...>> combineLatest(const Signal<Ts> &...signals)
{
    static_assert(sizeof...(Ts) > 0);
    using Tuple = std::tuple<Ts...>;
    return Signal<Tuple>::create([signals...](const SubscriberPtr<Tuple> &down) {
        auto state = std::make_shared<detail::CombineState<Ts...>>(down);
        detail::subscribeCombine(state, down, std::index_sequence_for<Ts...>{}, signals...);
        return Disposable();
    });
}

// The same for any number of signals of one type; no signals complete at once.
template <class T>
Signal<std::vector<T>> combineLatest(std::vector<Signal<T>> signals)
{
    if (signals.empty())
        return Signal<std::vector<T>>::empty();
    return Signal<std::vector<T>>::create([signals](const SubscriberPtr<std::vector<T>> &down) {
        struct State {
            explicit State(SubscriberPtr<std::vector<T>> downstream, size_t count)
                : latest(count), emitter(std::move(downstream))
            {}
            std::mutex mutex;
            std::vector<std::optional<T>> latest;
            size_t present = 0;
            size_t completed = 0;
            detail::OrderedEmitter<std::vector<T>> emitter;
        };
        auto state = std::make_shared<State>(down, signals.size());
        const size_t count = signals.size();
        for (size_t index = 0; index < count; ++index) {
            signals[index].subscribeFor(
                down,
                [state, index, count](const T &value) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (!state->latest[index])
                            ++state->present;
                        state->latest[index] = value;
                        if (state->present == count) {
                            std::vector<T> row;
                            row.reserve(count);
                            for (const auto &entry : state->latest)
                                row.push_back(*entry);
                            state->emitter.pushNext(std::move(row));
                        }
                    }
                    state->emitter.drain();
                },
                [state](const Error &error) {
                    state->emitter.pushError(error);
                    state->emitter.drain();
                },
                [state, count] {
                    {
                        std::lock_guard lock(state->mutex);
                        if (++state->completed == count)
                            state->emitter.pushCompleted();
                    }
                    state->emitter.drain();
                });
        }
        return Disposable();
    });
}

// Pairs the n-th values of every input. Completes as soon as an input that has completed has no
// value left to pair.
template <class... Ts>
Signal<std::tuple<Ts...>> zip(const Signal<Ts> &...signals)
{
    static_assert(sizeof...(Ts) > 0);
    using Tuple = std::tuple<Ts...>;
    return Signal<Tuple>::create([signals...](const SubscriberPtr<Tuple> &down) {
        auto state = std::make_shared<detail::ZipState<Ts...>>(down);
        detail::subscribeZip(state, down, std::index_sequence_for<Ts...>{}, signals...);
        return Disposable();
    });
}

// For enabled states: true while the latest value of every signal is true, once each has sent.
inline Signal<bool> allOf(std::vector<Signal<bool>> signals)
{
    if (signals.empty())
        return Signal<bool>::just(true);
    return combineLatest(std::move(signals)).map([](const std::vector<bool> &values) {
        return std::all_of(values.begin(), values.end(), [](bool value) { return value; });
    });
}

// For enabled states: true while the latest value of any signal is true, once each has sent.
inline Signal<bool> anyOf(std::vector<Signal<bool>> signals)
{
    if (signals.empty())
        return Signal<bool>::just(false);
    return combineLatest(std::move(signals)).map([](const std::vector<bool> &values) {
        return std::any_of(values.begin(), values.end(), [](bool value) { return value; });
    });
}

}  // namespace rx
