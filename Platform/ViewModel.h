#pragma once

#include "Reactive/Property.h"
#include "Reactive/Subject.h"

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

private:
    Property<bool> activeProperty{false};
    ReplaySubject<Unit> deallocatedSubject{1};
};

}  // namespace rx
