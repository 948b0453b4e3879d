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
        return Signal<T>::create(
                   [shared](const SubscriberPtr<T> &subscriber) { return shared->subscribe(subscriber, shared); })
            .setName(core->name);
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
                     [subject](const Error &error) { subject.sendError(error); },
                     [subject] { subject.sendCompleted(); });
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

namespace detail {

// The state of a shared signal. One connection of the source at a time: a connection holds the
// source from the start of its subscription until its teardown has finished, and subscribers that
// arrive meanwhile wait on a new subject until whoever finishes the teardown connects them.
//
// Lifetimes: the state holds the subject, and the subject its subscribers; a subscriber's disposal
// refers to the state only weakly, so an abandoned subscription leaves no reference cycle. While the
// source can still send, its subscriber (the forwarder) holds the state. The state holds the source
// only from a join that needs a connection until that connection subscribes: a connected source
// holds the forwarder, and a source held by the state as well would close the circle (state,
// source, the source's sender, forwarder, state), keeping a subscription to a subject that was
// dropped without ending alive for ever. The shared signal itself holds the source for later joins.
template <class T>
class ShareState : public std::enable_shared_from_this<ShareState<T>> {
public:
    void join(const SubscriberPtr<T> &subscriber, const Signal<T> &source)
    {
        std::optional<Subject<T>> joined;
        unsigned long joinedGeneration = 0;
        bool start = false;
        {
            std::lock_guard lock(mutex);
            if (!subject) {
                subject.emplace();
                ++generation;
                subscribers = 0;
                pendingSource = source;
                start = !std::exchange(occupied, true);
            }
            ++subscribers;
            joined = subject;
            joinedGeneration = generation;
        }
        joined->signal().subscribe(subscriber);
        subscriber->disposable().add(Disposable::create([weak = this->weak_from_this(), joinedGeneration] {
            if (auto self = weak.lock())
                self->leave(joinedGeneration);
        }));
        if (start)
            connect();
    }

private:
    struct Connection {
        Disposable subscription;  // the forwarder's
        bool subscribed = false;  // the source's subscribe has returned
        bool ending = false;      // its teardown is claimed: by the last subscriber leaving, or by its end
        bool tornDown = false;
    };

    // Connects the subscribers that wait for a connection, if any, for a caller that holds the
    // source; else gives the source up. A connection torn down before its subscribe returned hands
    // the source back at once, so those who arrived meanwhile are connected from this loop.
    void connect()
    {
        for (;;) {
            auto started = std::make_shared<Connection>();
            SubscriberPtr<T> forwarder;
            std::optional<Signal<T>> source;
            {
                std::lock_guard lock(mutex);
                if (!subject || connection) {
                    occupied = false;
                    if (!subject)
                        pendingSource.reset();
                    return;
                }
                source = std::exchange(pendingSource, std::nullopt);
                auto self = this->shared_from_this();
                const Subject<T> target = *subject;
                forwarder = makeSubscriber<T>([target](const T &value) { target.sendNext(value); },
                                              [self, started, target](const Error &error) {
                                                  const bool tearDown = self->sourceEnded(started);
                                                  target.sendError(error);
                                                  if (tearDown)
                                                      self->tearDown(started);
                                              },
                                              [self, started, target] {
                                                  const bool tearDown = self->sourceEnded(started);
                                                  target.sendCompleted();
                                                  if (tearDown)
                                                      self->tearDown(started);
                                              });
                started->subscription = forwarder->disposable();
                connection = started;
            }
            source->subscribe(forwarder);
            forwarder.reset();
            source.reset();
            std::lock_guard lock(mutex);
            started->subscribed = true;
            if (!started->tornDown)
                return;
        }
    }

    // The source ended: the next subscriber starts it anew. Whether the caller tears it down.
    bool sourceEnded(const std::shared_ptr<Connection> &ended)
    {
        std::lock_guard lock(mutex);
        if (connection == ended) {
            subject.reset();
            connection.reset();
            ++generation;  // the subscribers of the ended connection leave it for nothing
            subscribers = 0;
        }
        return !std::exchange(ended->ending, true);
    }

    void leave(unsigned long leftGeneration)
    {
        std::shared_ptr<Connection> ending;
        {
            std::lock_guard lock(mutex);
            if (leftGeneration != generation || --subscribers > 0)
                return;
            subject.reset();
            ending = std::exchange(connection, nullptr);
            // A connection not started yet waits for the source: whoever frees it finds nobody.
            if (!ending || std::exchange(ending->ending, true))
                return;
        }
        tearDown(ending);
    }

    void tearDown(const std::shared_ptr<Connection> &ending)
    {
        ending->subscription.dispose();
        {
            std::lock_guard lock(mutex);
            ending->tornDown = true;
            if (!ending->subscribed)
                return;  // its subscribe is still running; the source is freed when it returns
        }
        connect();
    }

    std::mutex mutex;
    std::optional<Signal<T>> pendingSource;  // the source to connect, while a connection waits for it
    std::optional<Subject<T>> subject;       // what subscribers join; none while nobody listens
    std::shared_ptr<Connection> connection;  // the joined subscribers' connection, once started
    unsigned long generation = 0;            // of the joined subscribers
    int subscribers = 0;
    bool occupied = false;  // a connection subscribes, runs or is torn down
};

}  // namespace detail

template <class T>
Signal<T> Signal<T>::share() const
{
    auto shared = std::make_shared<detail::ShareState<T>>();
    return Signal<T>::create([shared, source = *this](const SubscriberPtr<T> &subscriber) {
        shared->join(subscriber, source);
        return Disposable();
    });
}

}  // namespace rx
