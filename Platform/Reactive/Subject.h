#pragma once

#include "Signal.h"

#include <algorithm>
#include <limits>

namespace rx {

namespace detail {

// The shared state of a subject. A sender queues its value to every subscriber while holding the
// subject's lock, so that every subscriber receives the values of concurrent senders in one and the
// same order (and a late subscriber of a replaying subject gets each value exactly once, either
// replayed or sent), and delivers after releasing it: a subject never calls out while locked.
template <class T>
class SubjectCore {
public:
    SubjectCore(size_t capacity, QString name) : capacity(capacity), name(std::move(name)) {}

    void sendNext(const T &value)
    {
        std::vector<SubscriberPtr<T>> targets;
        {
            std::lock_guard lock(mutex);
            if (terminated)
                return;
            if (capacity > 0) {
                history.push_back(value);
                if (history.size() > capacity)
                    history.pop_front();
            }
            for (const auto &entry : subscribers)
                entry.second->pushNext(value);
            targets.reserve(subscribers.size());
            for (const auto &entry : subscribers)
                targets.push_back(entry.second);
        }
        for (const auto &subscriber : targets)
            subscriber->drain();
    }

    void sendTerminal(const Error &error)
    {
        std::vector<std::pair<unsigned long, SubscriberPtr<T>>> targets;
        {
            std::lock_guard lock(mutex);
            if (terminated)
                return;
            terminated = true;
            failure = error;
            for (const auto &entry : subscribers)
                pushTerminal(*entry.second);
            targets.swap(subscribers);
        }
        for (const auto &entry : targets)
            entry.second->drain();
    }

    Disposable subscribe(const SubscriberPtr<T> &subscriber, const std::shared_ptr<SubjectCore> &self)
    {
        unsigned long identity = 0;
        {
            std::lock_guard lock(mutex);
            for (const T &value : history)
                subscriber->pushNext(value);
            if (terminated) {
                pushTerminal(*subscriber);
            } else {
                identity = ++lastIdentity;
                subscribers.emplace_back(identity, subscriber);
            }
        }
        subscriber->drain();
        if (identity == 0)
            return {};
        std::weak_ptr<SubjectCore> weakSelf = self;
        return Disposable::create([weakSelf, identity] {
            if (auto core = weakSelf.lock()) {
                SubscriberPtr<T> removed;  // released after the lock
                std::lock_guard lock(core->mutex);
                auto found = std::find_if(core->subscribers.begin(), core->subscribers.end(),
                                          [identity](const auto &entry) { return entry.first == identity; });
                if (found != core->subscribers.end()) {
                    removed = std::move(found->second);
                    core->subscribers.erase(found);
                }
            }
        });
    }

    bool hasSubscribers() const
    {
        std::lock_guard lock(mutex);
        return !subscribers.empty();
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
    void pushTerminal(Subscriber<T> &subscriber) const
    {
        if (failure.isNull())
            subscriber.pushCompleted();
        else
            subscriber.pushError(failure);
    }

    mutable std::mutex mutex;
    std::deque<T> history;
    std::vector<std::pair<unsigned long, SubscriberPtr<T>>> subscribers;
    unsigned long lastIdentity = 0;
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

template <class T>
Signal<T> Signal<T>::share() const
{
    // One connection at a time; a generation tells a connection's leftovers from the next one's.
    struct Shared {
        std::mutex mutex;
        std::optional<Subject<T>> subject;
        Disposable connection;
        int subscribers = 0;
        unsigned long generation = 0;
    };
    auto shared = std::make_shared<Shared>();
    return Signal<T>::create([source = *this, shared](const SubscriberPtr<T> &subscriber) {
        std::optional<Subject<T>> subject;
        unsigned long generation = 0;
        bool connect = false;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->subject) {
                shared->subject.emplace();
                ++shared->generation;
                connect = true;
            }
            subject = shared->subject;
            generation = shared->generation;
            ++shared->subscribers;
        }
        subject->signal().subscribe(subscriber);
        subscriber->disposable().add(Disposable::create([shared, generation] {
            Disposable connection;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->generation != generation || --shared->subscribers > 0)
                    return;
                connection = std::exchange(shared->connection, {});
                shared->subject.reset();
            }
            connection.dispose();
        }));
        if (!connect)
            return Disposable();
        // The source ended: the next subscriber starts it anew.
        auto ended = [shared, generation] {
            std::lock_guard lock(shared->mutex);
            if (shared->generation != generation)
                return;
            shared->subject.reset();
            shared->connection = {};
            shared->subscribers = 0;
        };
        Subject<T> target = *subject;
        Disposable connection = source.subscribe([target](const T &value) { target.sendNext(value); },
                                                 [target, ended](const Error &error) {
                                                     ended();
                                                     target.sendError(error);
                                                 },
                                                 [target, ended] {
                                                     ended();
                                                     target.sendCompleted();
                                                 });
        Disposable stale;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->generation == generation && shared->subject)
                shared->connection = connection;
            else
                stale = connection;
        }
        stale.dispose();
        return Disposable();
    });
}

}  // namespace rx
