#pragma once

#include "DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace vl::detail {

// The threads that run every queue's blocks. It grows whenever work is waiting and no thread is
// idle, and threads that stay idle for a while end, so blocked work never starves other work and
// an idle program keeps no threads. Waiting work starts in priority order.
class WorkerPool {
public:
    static WorkerPool &shared();
    void submit(std::function<void()> job, DispatchPriority priority);
    // Waits until no block waits or runs, or the time is up; whether it became quiet. For the end
    // of a program that must not tear down its statics under running blocks (the test programs).
    bool waitUntilQuiet(std::chrono::milliseconds timeout);

private:
    WorkerPool() = default;
    void work();

    static constexpr int priorityLevels = 4;
    static constexpr int maximumThreads = 1024;
    static constexpr std::chrono::seconds idleTimeout{10};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable quiet;
    std::deque<std::function<void()>> ready[priorityLevels];
    long readyCount = 0;
    int idleThreads = 0;
    int threads = 0;
};

// One thread that submits delayed blocks when they become due.
class TimerThread {
public:
    static TimerThread &shared();
    void add(std::chrono::steady_clock::time_point due, std::function<void()> fire);

private:
    TimerThread() = default;
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
    bool started = false;
};

}  // namespace vl::detail
