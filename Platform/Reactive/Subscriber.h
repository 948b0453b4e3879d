#pragma once

#include "Disposable.h"
#include "Error.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace rx {

// The value of signals that only signal that something happened.
struct Unit {
    bool operator==(const Unit &) const = default;
};

namespace detail {

// Runs a subscriber's remaining deliveries on a worker thread (see Subscriber::drain).
void handOffDelivery(std::function<void()> delivery);

// How many values sent by other threads one drain delivers before it hands the rest on.
inline constexpr int foreignEventsPerDrain = 128;

}  // namespace detail

// One subscription's receiving end. It enforces the signal contract whoever sends to it, from any
// number of threads:
// - events never overlap and arrive in the order they were queued: a sender queues its event and
//   then delivers the queue unless another delivery is under way, in which case that one delivers
//   it. No lock is held while a callback runs, so a callback may send anywhere, wait for other
//   threads, or turn a nested event loop; an event sent meanwhile (even from the callback itself)
//   is delivered after the callback returns;
// - a sender delivers at most a bounded number of events that other threads queued; the rest is
//   handed on to a worker thread, so a flood on one thread never holds up a sender on another;
// - exactly one terminal event is delivered, and nothing after it or after disposal. Disposal on
//   the thread that delivers is exact; from another thread, a callback already running finishes.
//
// Operators that combine sources queue with pushNext/pushError/pushCompleted while holding their own
// state lock, so that the order of events matches the order of their state changes, and call
// drain() after releasing it.
template <class T>
class Subscriber {
public:
    using NextFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(const Error &)>;
    using CompletedFn = std::function<void()>;

    Subscriber(NextFn next, ErrorFn error, CompletedFn completed) : core(std::make_shared<Core>())
    {
        core->callbacks =
            std::make_shared<const Callbacks>(Callbacks{std::move(next), std::move(error), std::move(completed)});
        // Disposal drops what is queued and releases what the callbacks hold (a callback running
        // right now keeps its own reference until it returns).
        core->subscription.add(Disposable::create([weak = std::weak_ptr<Core>(core)] {
            if (auto strong = weak.lock())
                strong->close();
        }));
    }

    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    void sendNext(const T &value)
    {
        pushNext(value);
        drain();
    }
    void sendError(const Error &error)
    {
        pushError(error);
        drain();
    }
    void sendCompleted()
    {
        pushCompleted();
        drain();
    }

    // Queue an event without delivering it; call drain() afterwards.
    void pushNext(const T &value) { core->push(Event(std::in_place_index<0>, value)); }
    void pushError(const Error &error) { core->push(Event(std::in_place_index<1>, error)); }
    void pushCompleted() { core->push(Event(std::in_place_index<2>)); }

    // Delivers the queued events unless a delivery is already under way (on this thread or another).
    void drain() { Core::drain(core); }

    bool isDisposed() const { return core->subscription.isDisposed(); }

    // The subscription's disposable: disposing it ends the subscription and everything it started.
    const CompoundDisposable &disposable() const { return core->subscription; }

private:
    struct Callbacks {
        NextFn next;
        ErrorFn error;
        CompletedFn completed;
    };
    using Event = std::variant<T, Error, std::monostate>;
    struct Queued {
        Event event;
        std::thread::id sender;
    };

    struct Core {
        std::mutex mutex;  // guards everything below but the subscription
        std::deque<Queued> queue;
        std::shared_ptr<const Callbacks> callbacks;  // null once ended
        bool terminalQueued = false;
        bool draining = false;
        CompoundDisposable subscription;

        void push(Event event)
        {
            const bool terminal = event.index() != 0;
            std::lock_guard lock(mutex);
            if (terminalQueued || !callbacks)
                return;
            terminalQueued = terminal;
            queue.push_back(Queued{std::move(event), std::this_thread::get_id()});
        }

        void close()
        {
            std::shared_ptr<const Callbacks> released;
            std::deque<Queued> dropped;
            {
                std::lock_guard lock(mutex);
                released = std::move(callbacks);
                callbacks = nullptr;
                terminalQueued = true;
                dropped.swap(queue);
            }
        }

        static void drain(const std::shared_ptr<Core> &self)
        {
            std::unique_lock lock(self->mutex);
            if (self->draining)
                return;
            self->draining = true;
            deliver(self, lock);
        }

        // Delivers with the draining role held; returns without it.
        static void deliver(const std::shared_ptr<Core> &self, std::unique_lock<std::mutex> &lock)
        {
            const std::thread::id me = std::this_thread::get_id();
            int foreign = 0;
            for (;;) {
                if (self->queue.empty() || !self->callbacks) {
                    self->draining = false;
                    return;
                }
                if (foreign >= detail::foreignEventsPerDrain) {
                    lock.unlock();
                    detail::handOffDelivery([self] {
                        std::unique_lock handedLock(self->mutex);
                        deliver(self, handedLock);
                    });
                    return;
                }
                Queued item = std::move(self->queue.front());
                self->queue.pop_front();
                if (item.sender != me)
                    ++foreign;
                std::shared_ptr<const Callbacks> held = self->callbacks;
                const bool terminal = item.event.index() != 0;
                if (terminal)
                    self->callbacks = nullptr;
                lock.unlock();
                switch (item.event.index()) {
                case 0:
                    if (held->next)
                        held->next(std::get<0>(item.event));
                    break;
                case 1:
                    if (held->error)
                        held->error(std::get<1>(item.event));
                    break;
                default:
                    if (held->completed)
                        held->completed();
                    break;
                }
                held.reset();
                if (terminal) {
                    // Tearing down upstream work happens after the terminal callback, unlocked.
                    self->subscription.dispose();
                    lock.lock();
                    self->draining = false;
                    return;
                }
                lock.lock();
            }
        }
    };

    std::shared_ptr<Core> core;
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
