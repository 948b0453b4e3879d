#pragma once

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
// Blocks run on an elastic pool of threads: when every thread is busy a new one is started, so a
// serial queue whose block waits on a child process never holds up another queue.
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
    // Waits until the block has run. Calling it from a block of the same serial queue deadlocks,
    // which is a programming error and stopped by an assertion.
    void sync(std::function<void()> block) const;
    void barrierAsync(std::function<void()> block) const;
    void barrierSync(std::function<void()> block) const;
    // Submits the block after the delay (seconds).
    void after(double seconds, std::function<void()> block) const;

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

}  // namespace vl
