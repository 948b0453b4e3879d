#pragma once

#include "Subject.h"

#include <thread>

namespace rx {

// An observable value: state that views and other objects follow and bind to.
//
// values() sends the current value and then every value set; changes() only the values set later.
// Every set sends, even when the value is unchanged (followers that care use distinctUntilChanged).
// When the property is destroyed its signals complete and its bindings end.
template <class T>
class Property {
public:
    explicit Property(T initial = T{}, const QString &name = {}) : state(std::make_shared<State>(std::move(initial), name)) {}
    ~Property() { state->destroyed.sendCompleted(); }
    Property(const Property &) = delete;
    Property &operator=(const Property &) = delete;

    T get() const { return *state->subject.latestValue(); }

    void set(const T &value) const { state->set(value); }

    Signal<T> values() const { return state->subject.signal().takeUntil(state->destroyed.signal()); }
    Signal<T> changes() const { return values().skip(1); }

    // Sets the property from every value of the source until either ends.
    Disposable bind(const Signal<T> &source) const
    {
        std::weak_ptr<State> weak = state;
        return source.takeUntil(state->destroyed.signal()).subscribeNext([weak](const T &value) {
            if (auto strong = weak.lock())
                strong->set(value);
        });
    }

    // Binds two properties both ways: this one takes the other's current value, and from then on a
    // value set on either is set on the other. A value set on one side is not echoed back to it.
    // Set the two sides from one thread at a time: each side's follower runs under its own
    // subscription lock, so two threads setting opposite sides at once could wait on each other.
    Disposable bindTwoWay(const Property &other) const
    {
        struct Guard {
            std::atomic<std::thread::id> updating{};
        };
        auto guard = std::make_shared<Guard>();
        auto follow = [guard](std::weak_ptr<State> target) {
            return [guard, target](const T &value) {
                if (guard->updating.load() == std::this_thread::get_id())
                    return;
                auto strong = target.lock();
                if (!strong)
                    return;
                guard->updating.store(std::this_thread::get_id());
                strong->set(value);
                guard->updating.store(std::thread::id());
            };
        };
        CompoundDisposable bindings;
        bindings.add(other.values().takeUntil(state->destroyed.signal()).subscribeNext(follow(state)));
        bindings.add(changes().takeUntil(other.state->destroyed.signal()).subscribeNext(follow(other.state)));
        return bindings;
    }

private:
    struct State {
        // The subject's newest value is the property's value, so readers and followers always agree
        // on the order of concurrent sets.
        State(T initial, const QString &name) : subject(1, name) { subject.sendNext(std::move(initial)); }
        void set(const T &newValue) { subject.sendNext(newValue); }
        ReplaySubject<T> subject;
        Subject<Unit> destroyed;
    };
    std::shared_ptr<State> state;
};

}  // namespace rx
