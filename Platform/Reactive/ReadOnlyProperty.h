#pragma once

#include "Subject.h"

namespace rx {

// An observable value that only its owner changes: state that views follow.
//
// values() sends the current value and then every later one; changes() only the later ones. A
// derived property follows a signal (a combination of other properties, say): it holds the initial
// value until the signal sends and then the signal's latest value, and nobody else can set it.
// When the property is destroyed its signals complete and what it follows is disposed.
//
// Values are set and sent on the thread that sets them; followers of a property of the main thread
// therefore run on the main thread.
template <class T>
class ReadOnlyProperty {
public:
    ReadOnlyProperty(T initial, const Signal<T> &source, const QString &name = {})
        : ReadOnlyProperty(std::move(initial), name)
    {
        VL_ASSERT(!source.isNull());
        std::weak_ptr<State> weak = state;
        sourceSubscription = source.subscribeNext([weak](const T &value) {
            if (auto strong = weak.lock())
                strong->set(value);
        });
    }
    virtual ~ReadOnlyProperty()
    {
        sourceSubscription.dispose();
        state->destroyed.sendCompleted();
    }
    ReadOnlyProperty(const ReadOnlyProperty &) = delete;
    ReadOnlyProperty &operator=(const ReadOnlyProperty &) = delete;

    T get() const { return *state->subject.latestValue(); }

    Signal<T> values() const { return state->subject.signal().takeUntil(state->destroyed.signal()); }
    Signal<T> changes() const { return values().skip(1); }

protected:
    explicit ReadOnlyProperty(T initial, const QString &name = {})
        : state(std::make_shared<State>(std::move(initial), name))
    {}

    struct State {
        // The subject's newest value is the property's value, so readers and followers always agree
        // on the order of concurrent sets.
        State(T initial, const QString &name) : subject(1, name) { subject.sendNext(std::move(initial)); }
        void set(const T &newValue) { subject.sendNext(newValue); }
        ReplaySubject<T> subject;
        Subject<Unit> destroyed;
    };
    std::shared_ptr<State> state;

private:
    Disposable sourceSubscription;
};

}  // namespace rx
