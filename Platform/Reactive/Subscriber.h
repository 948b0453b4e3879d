#pragma once

#include "Disposable.h"
#include "Error.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace rx {

// The value of signals that only signal that something happened.
struct Unit {
    bool operator==(const Unit &) const = default;
};

namespace detail {

// How many values sent by other threads one drain delivers before it hands the rest on.
inline constexpr int foreignEventsPerDrain = 128;

// The receiving end's queue and delivery, the same for every value type: a Subscriber<T> only adds
// how a value is copied into the queue and handed to its callbacks. Kept out of the template so
// that each value type costs a small callbacks class instead of its own queue and delivery loop.
class SubscriberCore {
public:
    // What a subscriber's callbacks do with each kind of event; the value points at a T.
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        virtual void next(const void *value) const = 0;
        virtual void error(const Error &error) const = 0;
        virtual void completed() const = 0;
    };

    // A new core whose subscription closes it when disposed.
    static std::shared_ptr<SubscriberCore> make(std::shared_ptr<const Callbacks> callbacks);

    // Queue an event without delivering it; call drain() afterwards. The value is a T the queue owns.
    void pushNext(std::shared_ptr<const void> value);
    void pushError(const Error &error);
    void pushCompleted();

    // Delivers the value at once when nothing is queued or being delivered, without copying it;
    // otherwise queues the copy that makeCopy returns and drains.
    static void sendNext(const std::shared_ptr<SubscriberCore> &self, const void *value,
                         std::shared_ptr<const void> (*makeCopy)(const void *));

    // Delivers the queued events unless a delivery is already under way (on this thread or another).
    static void drain(const std::shared_ptr<SubscriberCore> &self);

    const CompoundDisposable &subscription() const { return disposables; }

    SubscriberCore(const SubscriberCore &) = delete;
    SubscriberCore &operator=(const SubscriberCore &) = delete;

private:
    SubscriberCore() = default;

    enum class Kind : unsigned char { Next, Error, Completed };
    struct Queued {
        std::shared_ptr<const void> value;
        std::unique_ptr<Error> error;
        Kind kind;
        std::thread::id sender;
    };

    void push(Queued event);
    void close();
    static void deliver(const std::shared_ptr<SubscriberCore> &self, std::unique_lock<std::mutex> &lock);

    std::mutex mutex;  // guards everything below but the subscription
    std::deque<Queued> queue;
    std::shared_ptr<const Callbacks> callbacks;  // null once ended
    bool terminalQueued = false;
    bool draining = false;
    CompoundDisposable disposables;
};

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

    Subscriber(NextFn next, ErrorFn error, CompletedFn completed)
        : core(detail::SubscriberCore::make(
            std::make_shared<const Callbacks>(std::move(next), std::move(error), std::move(completed))))
    {}

    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    void sendNext(const T &value)
    {
        // The callbacks get a copy of their own, as from the queue: the sender's value may change
        // or go while they run (a property set again from its own subscriber).
        const T copy(value);
        detail::SubscriberCore::sendNext(core, &copy, &copyOf);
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
    void pushNext(const T &value) { core->pushNext(std::make_shared<const T>(value)); }
    void pushError(const Error &error) { core->pushError(error); }
    void pushCompleted() { core->pushCompleted(); }

    // Delivers the queued events unless a delivery is already under way (on this thread or another).
    void drain() { detail::SubscriberCore::drain(core); }

    bool isDisposed() const { return core->subscription().isDisposed(); }

    // The subscription's disposable: disposing it ends the subscription and everything it started.
    const CompoundDisposable &disposable() const { return core->subscription(); }

private:
    class Callbacks final : public detail::SubscriberCore::Callbacks {
    public:
        Callbacks(NextFn next, ErrorFn error, CompletedFn completed)
            : nextFn(std::move(next)), errorFn(std::move(error)), completedFn(std::move(completed))
        {}
        void next(const void *value) const override
        {
            if (nextFn)
                nextFn(*static_cast<const T *>(value));
        }
        void error(const Error &error) const override
        {
            if (errorFn)
                errorFn(error);
        }
        void completed() const override
        {
            if (completedFn)
                completedFn();
        }

    private:
        NextFn nextFn;
        ErrorFn errorFn;
        CompletedFn completedFn;
    };

    static std::shared_ptr<const void> copyOf(const void *value)
    {
        return std::make_shared<const T>(*static_cast<const T *>(value));
    }

    std::shared_ptr<detail::SubscriberCore> core;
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
