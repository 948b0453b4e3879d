#pragma once

#include "Reactive/Reactive.h"

// The hover flag of the hover-tracking views and buttons: the pointer's entered, moved and exited
// events, as signals, become one flag that starts false, turns true at the first entered or moved
// event and false at the exited one; repeated moves send nothing. Main thread only.
class VLHoverTracking {
public:
    VLHoverTracking();
    VLHoverTracking(const VLHoverTracking &) = delete;
    VLHoverTracking &operator=(const VLHoverTracking &) = delete;
    ~VLHoverTracking();

    void mouseEntered() { entered.sendNext(rx::Unit()); }
    void mouseMoved() { moved.sendNext(rx::Unit()); }
    void mouseExited() { exited.sendNext(rx::Unit()); }

    const rx::Property<bool> &hovering() const { return flag; }

private:
    rx::Subject<rx::Unit> entered;
    rx::Subject<rx::Unit> moved;
    rx::Subject<rx::Unit> exited;
    rx::Property<bool> flag{false};
    rx::Disposable binding;
};
