#pragma once

#include "Reactive/Property.h"
#include "Reactive/Subject.h"

#include <mutex>
#include <optional>

namespace rx {

// The base of every view model: plain state and commands that a view shows, plus whether that view
// is on screen. The view controller makes the view model active between its view's will-appear
// and did-disappear; a view model starts work that only matters while it is shown (refreshes,
// timers) when it becomes active and stops it when it becomes inactive.
//
// Main thread only, like the views that show it.
class ViewModel {
public:
    ViewModel();
    virtual ~ViewModel();
    ViewModel(const ViewModel &) = delete;
    ViewModel &operator=(const ViewModel &) = delete;

    // Starts false.
    const Property<bool> &active() const { return activeProperty; }
    bool isActive() const { return activeProperty.get(); }
    void setActive(bool active) const;

    // A unit value each time the view model turns active, and each time it turns inactive.
    Signal<Unit> didBecomeActive() const;
    Signal<Unit> didBecomeInactive() const;

    // Sends one value and completes when the view model is destroyed; also to a subscriber that
    // comes later through a copy of the signal. Bindings that outlive their screen end with it.
    Signal<Unit> deallocated() const { return deallocatedSubject.signal(); }

    // Passes the signal's values on at once while the view model is active. While it is inactive
    // only the latest value is kept, and it is sent once no new value came for the interval, or
    // at once when the view model becomes active again; so work that follows the values is not
    // done for every burst of changes nobody is looking at. Completion sends a held value first.
    template <class T>
    Signal<T> throttleSignalWhileInactive(const Signal<T> &signal, double interval = 1.0,
                                          const SchedulerPtr &scheduler = Scheduler::mainThread()) const;

private:
    Property<bool> activeProperty{false};
    ReplaySubject<Unit> deallocatedSubject{1};
};

template <class T>
Signal<T> ViewModel::throttleSignalWhileInactive(const Signal<T> &signal, double interval,
                                                 const SchedulerPtr &scheduler) const
{
    VL_ASSERT(!signal.isNull());
    VL_ASSERT(scheduler != nullptr);
    // Taken now: the returned signal may be subscribed after the view model is gone.
    const Signal<bool> activeValues = activeProperty.values();
    return Signal<T>::create([signal, activeValues, interval, scheduler](const SubscriberPtr<T> &down) {
        struct State {
            std::mutex mutex;
            bool active = false;
            std::optional<T> pending;
            unsigned long generation = 0;  // of the pending value
            Disposable timer;
        };
        auto state = std::make_shared<State>();
        // Sends the held value, if it is still the one of that generation (0: whichever is held).
        // Queued under the lock, so that a value passed on meanwhile cannot overtake it.
        auto flush = [down, state](unsigned long generation) {
            {
                std::lock_guard lock(state->mutex);
                if (!state->pending || (generation != 0 && generation != state->generation))
                    return;
                down->pushNext(*state->pending);
                state->pending.reset();
            }
            down->drain();
        };
        down->disposable().add(Disposable::create([state] {
            Disposable timer;
            {
                std::lock_guard lock(state->mutex);
                timer = state->timer;
                state->pending.reset();
            }
            timer.dispose();
        }));
        down->disposable().add(activeValues.subscribeNext([state, flush](const bool &active) {
            {
                std::lock_guard lock(state->mutex);
                state->active = active;
            }
            if (active)
                flush(0);
        }));
        signal.subscribeFor(
            down,
            [down, state, flush, interval, scheduler](const T &value) {
                unsigned long generation = 0;
                Disposable previous;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->active) {
                        state->pending.reset();
                        ++state->generation;
                        down->pushNext(value);
                    } else {
                        state->pending = value;
                        generation = ++state->generation;
                        previous = state->timer;
                    }
                }
                if (generation == 0) {
                    down->drain();
                    return;
                }
                // The timer is set without the lock: a scheduler may run the block at once.
                previous.dispose();
                Disposable timer = scheduler->after(interval, [flush, generation] { flush(generation); });
                std::lock_guard lock(state->mutex);
                if (state->generation == generation)
                    state->timer = timer;
            },
            [down](const Error &error) { down->sendError(error); },
            [down, flush] {
                flush(0);
                down->sendCompleted();
            });
        return Disposable();
    });
}

}  // namespace rx
