#pragma once

#include "DelayedBlock.h"

#include <QString>

#include <functional>
#include <memory>

namespace vl {

// Priorities of queues and of the global pools, highest first.
enum class DispatchPriority : int { High = 2, Default = 0, Low = -2, Background = -32768 };

namespace detail {
class QueueCore;
}

// A queue of blocks, as the git engine's scheduling is specified in terms of.
//
// A serial queue runs one block at a time in submission order; a concurrent queue starts blocks in
// submission order and runs them together, except that a barrier block waits for the ones before it
// and runs alone. Both can be suspended: no further block starts until the matching resume.
//
// Blocks run on a bounded pool of threads that serves higher priorities first (see WorkerPool). A
// block that waits for something outside the program's computing work (a child process) opens a
// BlockingScope, so that other queues' blocks run meanwhile.
class DispatchQueue {
public:
    DispatchQueue();  // a null queue; using it is a programming error

    static DispatchQueue createSerial(const QString &label, DispatchPriority priority = DispatchPriority::Default);
    static DispatchQueue createConcurrent(const QString &label, DispatchPriority priority = DispatchPriority::Default);
    // The process-wide concurrent queue of a priority. Suspending it or submitting barriers to it
    // behaves as on a plain concurrent queue without barriers: barriers run as ordinary blocks.
    static DispatchQueue global(DispatchPriority priority = DispatchPriority::Default);

    bool isNull() const { return !core; }
    QString label() const;
    DispatchPriority priority() const;
    bool isSerial() const;

    void async(std::function<void()> block) const;
    // Waits until the block has run (a blocking scope for the waiting block). Calling it from a block
    // of the same serial queue deadlocks, which is a programming error and stopped by an assertion.
    // After the dispatch shutdown the block runs on the calling thread (see shutDownDispatch).
    void sync(std::function<void()> block) const;
    void barrierAsync(std::function<void()> block) const;
    void barrierSync(std::function<void()> block) const;
    // Submits the block after the delay (seconds); cancelling the handle withdraws it until then.
    DelayedBlock after(double seconds, std::function<void()> block) const;

    void suspend() const;
    void resume() const;

    // Whether the calling thread is running a block of this queue.
    bool isCurrent() const;

    bool operator==(const DispatchQueue &other) const { return core == other.core; }

private:
    explicit DispatchQueue(std::shared_ptr<detail::QueueCore> core);
    void submit(std::function<void()> block, bool barrier) const;
    void submitAndWait(std::function<void()> block, bool barrier) const;
    std::shared_ptr<detail::QueueCore> core;
    friend class DispatchGroup;
};

// For the end of a program, after its event loop has ended: waits (up to the timeout) until no
// dispatch block waits or runs, then drops every block submitted or falling due later, with one log
// line, so that no block starts while the program's statics and its application object go away.
// Returns whether everything had ended in time.
//
// Waits for dropped blocks end all the same: `sync` and `barrierSync` run their block on the calling
// thread (a serial queue's blocks and barriers still one at a time), and DispatchGroup::wait fails
// when a block of the group was dropped.
bool shutDownDispatch(double timeoutSeconds);

// Whether shutDownDispatch has run: blocks submitted now are dropped.
bool dispatchHasShutDown();

}  // namespace vl
