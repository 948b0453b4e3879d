#pragma once

#include "DispatchQueue.h"

#include <functional>
#include <memory>

namespace vl {

// Counts outstanding work: enter when work starts, leave when it ends. Notification blocks are
// submitted to their queues once the count is back at zero (at once when it already is).
class DispatchGroup {
public:
    DispatchGroup();

    void enter() const;
    void leave() const;  // a leave without a matching enter is a programming error

    // Runs the block on the queue as one entry of the group.
    void async(const DispatchQueue &queue, std::function<void()> block) const;
    void notify(const DispatchQueue &queue, std::function<void()> block) const;
    // Waits until the group is empty; a negative timeout waits for ever. Returns whether it emptied.
    bool wait(double timeoutSeconds = -1) const;

    long count() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace vl
