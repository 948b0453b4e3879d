#pragma once

#include "ReadOnlyProperty.h"

#include <map>
#include <mutex>
#include <thread>

namespace rx {

// An observable value that anyone may set: state that views and other objects follow and bind to.
//
// Every set sends, even when the value is unchanged (followers that care use distinctUntilChanged).
// When the property is destroyed its signals complete and its bindings end.
template <class T>
class Property : public ReadOnlyProperty<T> {
public:
    explicit Property(T initial = T{}, const QString &name = {}) : ReadOnlyProperty<T>(std::move(initial), name) {}

    void set(const T &value) const { this->state->set(value); }

    // Sets the property from every value of the source until either ends.
    Disposable bind(const Signal<T> &source) const
    {
        std::weak_ptr<typename ReadOnlyProperty<T>::State> weak = this->state;
        return source.takeUntil(this->state->destroyed.signal()).subscribeNext([weak](const T &value) {
            if (auto strong = weak.lock())
                strong->set(value);
        });
    }

    // Binds two properties both ways: this one takes the other's current value, and from then on a
    // value set on either is set on the other. A value set on one side is not echoed back to it:
    // while a thread passes a value across, what comes back to it from the other side is dropped.
    // The binding ends when it is disposed or either property is destroyed.
    Disposable bindTwoWay(const Property &other) const
    {
        struct Guard {
            std::mutex mutex;
            std::map<std::thread::id, int> passing;  // how deep each thread is in passing values across
        };
        auto guard = std::make_shared<Guard>();
        using StatePtr = std::weak_ptr<typename ReadOnlyProperty<T>::State>;
        auto follow = [guard](StatePtr target) {
            return [guard, target](const T &value) {
                const std::thread::id me = std::this_thread::get_id();
                {
                    std::lock_guard lock(guard->mutex);
                    if (guard->passing.count(me) != 0)
                        return;
                    guard->passing[me] = 1;
                }
                if (auto strong = target.lock())
                    strong->set(value);
                std::lock_guard lock(guard->mutex);
                guard->passing.erase(me);
            };
        };
        CompoundDisposable bindings;
        bindings.add(other.values().takeUntil(this->state->destroyed.signal()).subscribeNext(follow(this->state)));
        bindings.add(this->changes().takeUntil(other.state->destroyed.signal()).subscribeNext(follow(other.state)));
        return bindings;
    }
};

}  // namespace rx
