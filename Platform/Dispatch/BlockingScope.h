#pragma once

namespace vl {

// Marks a wait inside a dispatch block for something other than the program's own computing work:
// a child process, another queue, a dispatch group, a signal's first value. While the scope lasts,
// the block's thread does not count against the worker pool's computing threads, so other work runs
// in its place instead of starving behind the wait (within the pool's allowance of waiting threads;
// see WorkerPool). Outside a dispatch block, and inside another scope, it does nothing.
//
// The layer's own waits (DispatchQueue::sync, DispatchGroup::wait, Signal::first off the main thread)
// open one themselves.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope &) = delete;
    BlockingScope &operator=(const BlockingScope &) = delete;

private:
    bool outermost = false;
    bool handedOver = false;
};

}  // namespace vl
