#pragma once

#include "DelayedBlock.h"
#include "DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace vl::detail {

// The threads that run every queue's blocks.
//
// Computing work gets a bounded number of threads, about one per processor, and waiting work starts
// in priority order. Lower priorities may occupy only part of them (background work a quarter, low
// priority work half), and high-priority work may go two threads beyond, so a high-priority block
// finds a thread even while lower priorities keep every processor busy.
//
// A block that waits for something outside the program's computing work (a child process, another
// queue, a group) says so with a BlockingScope; while it waits its thread does not count against the
// computing threads, so other work runs in its place. At most `blockingAllowance` threads wait that
// way at a time; a wait beyond the allowance keeps its computing thread. So the number of threads
// is bounded by the computing threads plus the allowance.
//
// Threads start when work waits and none is free, and end after ten idle seconds.
class WorkerPool {
public:
    static WorkerPool &shared();

    void submit(std::function<void()> job, DispatchPriority priority);

    // Waits until no block waits or runs, or the time is up; whether it became quiet.
    bool waitUntilQuiet(std::chrono::milliseconds timeout);
    // For the end of a program: waits until quiet (as above), then refuses further work, which is
    // dropped with one log line, so nothing starts while the program's statics go away.
    bool shutdown(std::chrono::milliseconds timeout);
    bool isShutDown();

    // For BlockingScope: whether this thread's computing slot was handed over for the wait.
    bool enterBlocking();
    void leaveBlocking();
    static bool isWorkerThread();

    struct Statistics {
        int threads = 0;      // threads that exist now
        int peakThreads = 0;  // the most that existed at once
        int computing = 0;    // blocks running on computing slots
        int blocking = 0;     // blocks waiting in a blocking scope, off their computing slot
        long waiting = 0;     // blocks submitted and not started
    };
    Statistics statistics();

    static constexpr int blockingAllowance = 64;
    // Computing threads: one per processor, at least four.
    int computingThreads() const { return computeLimit; }

private:
    WorkerPool();
    void work();
    int capacity(int level) const;
    int startableLevel() const;  // the highest level whose next block may start now, or -1
    long startableCount() const;
    void dispatchLocked();  // wakes or starts threads for work that may start now
    bool isQuietLocked() const { return readyCount == 0 && busy == 0; }

    static constexpr int priorityLevels = 4;
    static constexpr std::chrono::seconds idleTimeout{10};

    const int computeLimit;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable quiet;
    std::deque<std::function<void()>> ready[priorityLevels];
    long readyCount = 0;
    int threads = 0;
    int starting = 0;  // started, not yet looking for work
    int idleThreads = 0;
    int computing = 0;  // holders of computing slots
    int blocking = 0;   // blocks in a blocking scope that handed their slot over
    int busy = 0;       // blocks running, whether computing or blocking
    int peakThreads = 0;
    bool closed = false;
    bool droppedAfterClose = false;
};

// One thread that submits delayed blocks when they become due. A cancelled block is withdrawn at once.
class TimerThread {
public:
    static TimerThread &shared();
    DelayedBlock add(std::chrono::steady_clock::time_point due, std::function<void()> fire);
    size_t pendingCount();
    // Drops every pending block and every later one (the end of a program).
    void shutdown();

private:
    TimerThread() = default;
    void run();
    void cancel(std::chrono::steady_clock::time_point due, std::uint64_t id);

    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Key, std::function<void()>> timers;
    std::uint64_t lastId = 0;
    bool started = false;
    bool closed = false;
};

}  // namespace vl::detail
