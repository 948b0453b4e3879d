#pragma once

#include "Disposable.h"
#include "Dispatch/DispatchQueue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace rx {

class Scheduler;
using SchedulerPtr = std::shared_ptr<Scheduler>;

// Where and when blocks run. Every scheduler runs the blocks it is given one at a time, in the
// order they are due; disposing what schedule() or after() returned withdraws a block that has not
// started and releases what it captured.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    virtual ~Scheduler() = default;

    virtual Disposable schedule(std::function<void()> block) = 0;
    // Runs the block after the delay, in seconds.
    virtual Disposable after(double seconds, std::function<void()> block) = 0;
    // The same, for a block that must not be lost: when the block can never run (a dispatch
    // scheduler's block dropped at the dispatch shutdown), `dropped` is called instead, on the thread
    // that dropped it. A block withdrawn by disposing the handle is not dropped. Only the dispatch
    // schedulers (create, onQueue) report drops; the others never call it.
    virtual Disposable afterOrDropped(double seconds, std::function<void()> block, std::function<void()> dropped);
    // Runs the block after the delay and then every interval until disposed. As with every other
    // disposable, dropping the handle does not stop it.
    virtual Disposable afterRepeating(double delay, double interval, std::function<void()> block);
    // The scheduler's clock in seconds. Real schedulers use a monotonic clock; the test scheduler
    // its virtual time.
    virtual double now() const;

    QString name() const { return schedulerName; }

    // The scheduler whose block is running on this thread; on the main thread outside any block,
    // the main-thread scheduler; else null.
    static SchedulerPtr current();

    static SchedulerPtr immediate();
    static SchedulerPtr mainThread();
    // A new serial scheduler on a background thread.
    static SchedulerPtr create(vl::DispatchPriority priority = vl::DispatchPriority::Default,
                               const QString &name = QStringLiteral("rx.scheduler"));
    // A serial scheduler that runs its blocks on an existing queue.
    static SchedulerPtr onQueue(const vl::DispatchQueue &queue, const QString &name = {});

protected:
    explicit Scheduler(QString name) : schedulerName(std::move(name)) {}
    // Marks this scheduler as current while the block runs.
    void performAsCurrent(const std::function<void()> &block);

private:
    QString schedulerName;
};

// Runs blocks at once, on the calling thread. A delayed block sleeps the calling thread first.
class ImmediateScheduler final : public Scheduler {
public:
    ImmediateScheduler();
    Disposable schedule(std::function<void()> block) override;
    Disposable after(double seconds, std::function<void()> block) override;
};

// Runs blocks on the main thread's event loop, always in a later turn of the loop. Without an
// application object the blocks are dropped (see vl::postToMainThread).
class MainThreadScheduler final : public Scheduler {
public:
    MainThreadScheduler();
    Disposable schedule(std::function<void()> block) override;
    Disposable after(double seconds, std::function<void()> block) override;
};

// Runs blocks one at a time on a serial dispatch queue. After the dispatch shutdown its blocks are
// dropped (see vl::shutDownDispatch).
class QueueScheduler final : public Scheduler {
public:
    QueueScheduler(vl::DispatchQueue queue, QString name);
    Disposable schedule(std::function<void()> block) override;
    Disposable after(double seconds, std::function<void()> block) override;
    Disposable afterOrDropped(double seconds, std::function<void()> block, std::function<void()> dropped) override;
    const vl::DispatchQueue &queue() const { return dispatchQueue; }

private:
    vl::DispatchQueue dispatchQueue;
};

// Virtual time for tests: nothing runs until the test advances the clock, and then every block that
// became due runs on the advancing thread, in order of due time and then of scheduling. Time is kept
// in whole ticks of a nanosecond, so intervals add up exactly: ten steps of 0.1 s make one second.
class TestScheduler final : public Scheduler {
public:
    static constexpr std::int64_t ticksPerSecond = 1'000'000'000;
    static std::int64_t ticksOf(double seconds);

    TestScheduler();
    Disposable schedule(std::function<void()> block) override;
    Disposable after(double seconds, std::function<void()> block) override;
    double now() const override;
    std::int64_t nowTicks() const;

    void advanceBy(double seconds);
    void advanceTo(double time);
    // Runs blocks until none is left (at most the given number, so a repeating timer cannot loop
    // for ever); the clock moves to each block's due time.
    void run(int maximumBlocks = 100000);
    // Runs the earliest block; false when none is waiting.
    bool step();
    size_t pendingCount() const;

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;  // due tick, order of scheduling
    bool runNext(std::int64_t limit);
    void advanceToTick(std::int64_t tick);
    void withdraw(const Key &key);

    mutable std::mutex mutex;
    std::int64_t clock = 0;
    std::uint64_t sequence = 0;
    std::map<Key, std::function<void()>> entries;
};

}  // namespace rx
