#pragma once

#include "Disposable.h"
#include "Error.h"

#include <functional>
#include <memory>
#include <mutex>

namespace rx {

// The value of signals that only signal that something happened.
struct Unit {
    bool operator==(const Unit &) const = default;
};

// One subscription's receiving end. It enforces the signal contract whoever sends to it: events
// never overlap (a recursive lock serialises them, so a callback may send to the same subscriber
// again on its own thread), exactly one terminal event is delivered, and nothing is delivered after
// the terminal event or after the subscription was disposed.
template <class T>
class Subscriber {
public:
    using NextFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(const Error &)>;
    using CompletedFn = std::function<void()>;

    Subscriber(NextFn next, ErrorFn error, CompletedFn completed) : core(std::make_shared<Core>())
    {
        core->callbacks = std::make_shared<const Callbacks>(Callbacks{std::move(next), std::move(error), std::move(completed)});
        // Release what the callbacks hold as soon as the subscription is disposed. When a callback
        // is running on another thread the lock is busy; the callbacks then go with the subscriber.
        subscription.add(Disposable::create([weak = std::weak_ptr<Core>(core)] {
            if (auto strong = weak.lock()) {
                std::unique_lock lock(strong->mutex, std::try_to_lock);
                if (lock.owns_lock())
                    strong->callbacks.reset();
            }
        }));
    }

    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    void sendNext(const T &value)
    {
        std::lock_guard lock(core->mutex);
        if (!core->callbacks || subscription.isDisposed())
            return;
        // A local reference keeps the callbacks alive while they run, even if they end this subscription.
        const auto held = core->callbacks;
        if (held->next)
            held->next(value);
    }

    void sendError(const Error &error)
    {
        // The callbacks are released and the subscription is disposed only after the lock is given
        // up, so that tearing down upstream work never happens while this subscriber is locked.
        std::shared_ptr<const Callbacks> held;
        {
            std::lock_guard lock(core->mutex);
            if (!core->callbacks || subscription.isDisposed())
                return;
            held = std::move(core->callbacks);
            core->callbacks = nullptr;
            if (held->error)
                held->error(error);
        }
        subscription.dispose();
    }

    void sendCompleted()
    {
        // The callbacks are released and the subscription is disposed only after the lock is given
        // up, so that tearing down upstream work never happens while this subscriber is locked.
        std::shared_ptr<const Callbacks> held;
        {
            std::lock_guard lock(core->mutex);
            if (!core->callbacks || subscription.isDisposed())
                return;
            held = std::move(core->callbacks);
            core->callbacks = nullptr;
            if (held->completed)
                held->completed();
        }
        subscription.dispose();
    }

    bool isDisposed() const { return subscription.isDisposed(); }

    // The subscription's disposable: disposing it ends the subscription and everything it started.
    const CompoundDisposable &disposable() const { return subscription; }

private:
    struct Callbacks {
        NextFn next;
        ErrorFn error;
        CompletedFn completed;
    };
    struct Core {
        std::recursive_mutex mutex;
        std::shared_ptr<const Callbacks> callbacks;
    };

    std::shared_ptr<Core> core;
    CompoundDisposable subscription;
};

template <class T>
using SubscriberPtr = std::shared_ptr<Subscriber<T>>;

template <class T>
SubscriberPtr<T> makeSubscriber(typename Subscriber<T>::NextFn next, typename Subscriber<T>::ErrorFn error = {},
                                typename Subscriber<T>::CompletedFn completed = {})
{
    return std::make_shared<Subscriber<T>>(std::move(next), std::move(error), std::move(completed));
}

}  // namespace rx
