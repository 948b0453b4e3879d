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

    // Runs the block on the queue as one entry of the group. A block dropped at shutdown leaves the
    // group unrun, and marks the group's work as dropped.
    void async(const DispatchQueue &queue, std::function<void()> block) const;
    void notify(const DispatchQueue &queue, std::function<void()> block) const;
    // Waits until the group is empty; a negative timeout waits for ever. Returns whether it emptied
    // with its work done: false when the time ran out, and false (with a log line) once a block
    // submitted through async() was dropped at shutdown. Work entered by hand must leave by hand.
    bool wait(double timeoutSeconds = -1) const;

    long count() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace vl
