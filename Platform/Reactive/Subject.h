#pragma once

#include "Signal.h"

#include <limits>

namespace rx {

namespace detail {

// The shared state of a subject. Each subscriber has its own outlet queue: senders append under the
// lock and then drain outlets without holding it, so a subject never calls out while locked, values
// reach each subscriber exactly once and in the order they were sent, and a subscriber that sends to
// the same subject from its callback gets that value after the current one.
template <class T>
class SubjectCore {
public:
    SubjectCore(size_t capacity, QString name) : capacity(capacity), name(std::move(name)) {}

    void sendNext(const T &value)
    {
        std::vector<std::shared_ptr<Outlet>> targets;
        {
            std::lock_guard lock(mutex);
            if (terminated)
                return;
            if (capacity > 0) {
                history.push_back(value);
                if (history.size() > capacity)
                    history.pop_front();
            }
            for (const auto &outlet : outlets)
                outlet->queue.push_back(value);
            targets = outlets;
        }
        for (const auto &outlet : targets)
            drain(outlet);
    }

    void sendTerminal(const Error &error)
    {
        std::vector<std::shared_ptr<Outlet>> targets;
        {
            std::lock_guard lock(mutex);
            if (terminated)
                return;
            terminated = true;
            failure = error;
            for (const auto &outlet : outlets)
                outlet->terminalQueued = true;
            targets.swap(outlets);
        }
        for (const auto &outlet : targets)
            drain(outlet);
    }

    Disposable subscribe(const SubscriberPtr<T> &subscriber, const std::shared_ptr<SubjectCore> &self)
    {
        auto outlet = std::make_shared<Outlet>();
        outlet->subscriber = subscriber;
        {
            std::lock_guard lock(mutex);
            outlet->queue.assign(history.begin(), history.end());
            if (terminated)
                outlet->terminalQueued = true;
            else
                outlets.push_back(outlet);
        }
        drain(outlet);
        std::weak_ptr<SubjectCore> weakSelf = self;
        Outlet *identity = outlet.get();
        return Disposable::create([weakSelf, identity] {
            if (auto core = weakSelf.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase_if(core->outlets, [identity](const auto &candidate) { return candidate.get() == identity; });
            }
        });
    }

    bool hasSubscribers() const
    {
        std::lock_guard lock(mutex);
        return !outlets.empty();
    }

    std::optional<T> latest() const
    {
        std::lock_guard lock(mutex);
        if (history.empty())
            return std::nullopt;
        return history.back();
    }

    const size_t capacity;
    const QString name;

private:
    struct Outlet {
        SubscriberPtr<T> subscriber;
        std::deque<T> queue;          // guarded by the core's mutex
        bool terminalQueued = false;  // guarded by the core's mutex
        bool terminalSent = false;    // guarded by the core's mutex
        std::atomic<int> pendingDrains{0};
    };

    // Delivers what the outlet holds. Only one thread drains an outlet at a time; a thread that
    // finds another draining leaves its work to it.
    void drain(const std::shared_ptr<Outlet> &outlet)
    {
        if (outlet->pendingDrains.fetch_add(1, std::memory_order_acq_rel) != 0)
            return;
        int missed = 1;
        for (;;) {
            for (;;) {
                std::optional<T> value;
                bool sendTerminal = false;
                Error terminalError;
                {
                    std::lock_guard lock(mutex);
                    if (!outlet->queue.empty()) {
                        value.emplace(std::move(outlet->queue.front()));
                        outlet->queue.pop_front();
                    } else if (outlet->terminalQueued && !outlet->terminalSent) {
                        outlet->terminalSent = true;
                        sendTerminal = true;
                        terminalError = failure;
                    }
                }
                if (value) {
                    outlet->subscriber->sendNext(*value);
                    continue;
                }
                if (sendTerminal) {
                    if (terminalError.isNull())
                        outlet->subscriber->sendCompleted();
                    else
                        outlet->subscriber->sendError(terminalError);
                }
                break;
            }
            missed = outlet->pendingDrains.fetch_sub(missed, std::memory_order_acq_rel) - missed;
            if (missed == 0)
                return;
        }
    }

    mutable std::mutex mutex;
    std::deque<T> history;
    std::vector<std::shared_ptr<Outlet>> outlets;
    bool terminated = false;
    Error failure;  // null after completion
};

}  // namespace detail

// A hot signal that the owner sends to by hand. Subscribers receive what is sent after they
// subscribed; once the subject has ended, a new subscriber receives its terminal event at once.
// Copies of a subject are the same subject.
template <class T>
class Subject {
public:
    explicit Subject(const QString &name = {}) : core(std::make_shared<detail::SubjectCore<T>>(0, name)) {}

    void sendNext(const T &value) const { core->sendNext(value); }
    void sendError(const Error &error) const
    {
        VL_ASSERT(!error.isNull());
        core->sendTerminal(error);
    }
    void sendCompleted() const { core->sendTerminal(Error()); }

    Signal<T> signal() const
    {
        auto shared = core;
        return Signal<T>::create([shared](const SubscriberPtr<T> &subscriber) {
            return shared->subscribe(subscriber, shared);
        }).setName(core->name);
    }
    operator Signal<T>() const { return signal(); }

    QString name() const { return core->name; }
    bool hasSubscribers() const { return core->hasSubscribers(); }

protected:
    Subject(size_t capacity, const QString &name) : core(std::make_shared<detail::SubjectCore<T>>(capacity, name)) {}

    std::shared_ptr<detail::SubjectCore<T>> core;
};

// A subject that also replays to each new subscriber the values sent before it subscribed (the
// latest `capacity` of them) and its terminal event.
template <class T>
class ReplaySubject : public Subject<T> {
public:
    static constexpr size_t unlimited = std::numeric_limits<size_t>::max();
    explicit ReplaySubject(size_t capacity = unlimited, const QString &name = {}) : Subject<T>(capacity, name)
    {
        VL_ASSERT(capacity > 0);
    }

    // The newest value it would replay, if any.
    std::optional<T> latestValue() const { return this->core->latest(); }
};

template <class T>
Disposable Signal<T>::subscribe(const Subject<T> &subject) const
{
    return subscribe([subject](const T &value) { subject.sendNext(value); },
                     [subject](const Error &error) { subject.sendError(error); }, [subject] { subject.sendCompleted(); });
}

template <class T>
Disposable Signal<T>::subscribe(const ReplaySubject<T> &subject) const
{
    return subscribe(static_cast<const Subject<T> &>(subject));
}

template <class T>
Signal<T> Signal<T>::replay() const
{
    ReplaySubject<T> subject;
    subscribe(subject);
    return subject.signal();
}

template <class T>
Signal<T> Signal<T>::replayLast() const
{
    ReplaySubject<T> subject(1);
    subscribe(subject);
    return subject.signal();
}

template <class T>
Signal<T> Signal<T>::replayLazily() const
{
    struct Shared {
        std::once_flag connected;
        ReplaySubject<T> subject;
    };
    auto shared = std::make_shared<Shared>();
    return Signal<T>::create([source = *this, shared](const SubscriberPtr<T> &subscriber) {
        std::call_once(shared->connected, [&] { source.subscribe(shared->subject); });
        return shared->subject.signal().subscribe(subscriber);
    });
}

}  // namespace rx
