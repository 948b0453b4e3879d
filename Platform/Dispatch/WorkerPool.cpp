/*
 * Runs submitted jobs on detached threads whose number follows the work, and fires delayed jobs
 * when they fall due. A submission queues its job under the mutex, then wakes or starts threads;
 * they take jobs from the highest waiting level and run them with the mutex released. The pool's
 * counters change only under that mutex, so they agree whenever it is held. Timers sit in a map
 * sorted by due time, served by one thread of its own.
 */
#include "WorkerPool.h"

#include "Log.h"

#include <pthread.h>
#include <algorithm>
#include <thread>

namespace vl::detail {

namespace {

int levelOf(DispatchPriority priority)
{
    switch (priority) {
    case DispatchPriority::High:
        return 0;
    case DispatchPriority::Default:
        return 1;
    case DispatchPriority::Low:
        return 2;
    case DispatchPriority::Background:
        return 3;
    }
    return 1;
}

thread_local bool isWorker = false;

}  // namespace

WorkerPool &WorkerPool::shared()
{
    // Never destroyed: detached workers may still run while the process exits.
    static WorkerPool *pool = new WorkerPool;
    return *pool;
}

WorkerPool::WorkerPool() : computeLimit(std::max(4, int(std::thread::hardware_concurrency())))
{}

// The bound applies to all computing blocks together, not to those of this level alone. With a
// limit of 8 the levels get 10, 8, 4 and 2, so background work starts only while fewer than 2
// blocks compute.
int WorkerPool::capacity(int level) const
{
    switch (level) {
    case 0:
        return computeLimit + 2;
    case 1:
        return computeLimit;
    case 2:
        return std::max(2, computeLimit / 2);
    default:
        return std::max(1, computeLimit / 4);
    }
}

int WorkerPool::startableLevel() const
{
    for (int level = 0; level < priorityLevels; ++level) {
        // Only the first non-empty level is examined. Capacities never rise from one level to the
        // next, so when this one has no slot, a lower one has none either.
        if (!ready[level].empty())
            return computing < capacity(level) ? level : -1;
    }
    return -1;
}

long WorkerPool::startableCount() const
{
    // Higher levels first: what they would start uses up the slots lower levels may have.
    long startable = 0;
    int used = computing;
    for (int level = 0; level < priorityLevels; ++level) {
        // With a limit of 8, 7 computing, 2 high and 3 default jobs, high has 3 free and takes 2;
        // used becomes 9, default gets max(0, 8 - 9) = 0, and the result is 2.
        const long free = std::max(0, capacity(level) - used);
        const long take = std::min<long>(free, long(ready[level].size()));
        startable += take;
        used += int(take);
        if (take < long(ready[level].size()))
            break;  // work of this level waits; lower levels wait behind it
    }
    return startable;
}

void WorkerPool::dispatchLocked()
{
    const long startable = startableCount();
    if (startable == 0)
        return;
    const long available = idleThreads + starting;
    for (long woken = 0; woken < std::min<long>(startable, idleThreads); ++woken)
        wake.notify_one();
    const int maximumThreads = capacity(0) + blockingAllowance;
    // Idle and starting threads will look for work themselves, so only the shortfall is created: 5
    // startable jobs with 2 idle and 1 starting make 2 new threads.
    for (long missing = startable - available; missing > 0 && threads < maximumThreads; --missing) {
        ++threads;
        ++starting;
        peakThreads = std::max(peakThreads, threads);
        std::thread(&WorkerPool::work, this).detach();
    }
}

void WorkerPool::submit(std::function<void()> job, DispatchPriority priority)
{
    std::unique_lock lock(mutex);
    if (closed) {
        const bool first = !std::exchange(droppedAfterClose, true);
        lock.unlock();
        if (first)
            VL_LOG(QStringLiteral("Work submitted after the dispatch pool shut down was dropped."));
        return;  // the job is released here, unrun
    }
    ready[levelOf(priority)].push_back(std::move(job));
    ++readyCount;
    dispatchLocked();
}

bool WorkerPool::waitUntilQuiet(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    return quiet.wait_for(lock, timeout, [this] { return isQuietLocked(); });
}

bool WorkerPool::shutdown(std::chrono::milliseconds timeout)
{
    const bool wentQuiet = waitUntilQuiet(timeout);
    // Declared outside the locked block so that the jobs are destroyed after the mutex is free;
    // releasing what they captured may run code that calls the pool.
    std::deque<std::function<void()>> dropped[priorityLevels];
    {
        std::lock_guard lock(mutex);
        closed = true;
        for (int level = 0; level < priorityLevels; ++level)
            dropped[level].swap(ready[level]);
        readyCount = 0;
        wake.notify_all();
    }
    if (!wentQuiet)
        VL_LOG(QStringLiteral("Blocks were still running when the dispatch pool shut down."));
    return wentQuiet;
}

bool WorkerPool::isShutDown()
{
    std::lock_guard lock(mutex);
    return closed;
}

bool WorkerPool::enterBlocking()
{
    std::lock_guard lock(mutex);
    if (blocking >= blockingAllowance)
        return false;
    ++blocking;
    // busy stays as it is, so a waiting block still keeps the pool from counting as quiet.
    --computing;
    dispatchLocked();
    return true;
}

void WorkerPool::leaveBlocking()
{
    std::lock_guard lock(mutex);
    --blocking;
    // The slot is taken back without waiting, so computing may pass the limit for a while; new
    // work holds off until it drops.
    ++computing;
}

bool WorkerPool::isWorkerThread()
{
    return isWorker;
}

WorkerPool::Statistics WorkerPool::statistics()
{
    std::lock_guard lock(mutex);
    return Statistics{threads, peakThreads, computing, blocking, readyCount};
}

void WorkerPool::work()
{
    pthread_setname_np(pthread_self(), "vl-worker");
    isWorker = true;
    std::unique_lock lock(mutex);
    --starting;
    for (;;) {
        const int level = closed ? -1 : startableLevel();
        if (level < 0) {
            ++idleThreads;
            if (isQuietLocked())
                quiet.notify_all();
            // A thread that finds no work within the timeout ends. Once closed, the predicate
            // stays false, so even a woken thread waits out its time and leaves.
            const bool hasWork = wake.wait_for(lock, idleTimeout, [this] { return !closed && startableLevel() >= 0; });
            --idleThreads;
            if (!hasWork) {
                --threads;
                return;
            }
            continue;
        }
        std::function<void()> job = std::move(ready[level].front());
        ready[level].pop_front();
        --readyCount;
        ++computing;
        ++busy;
        lock.unlock();
        job();
        job = nullptr;  // release what the block captured before taking the lock again
        lock.lock();
        --computing;
        --busy;
        if (isQuietLocked())
            quiet.notify_all();
    }
}

TimerThread &TimerThread::shared()
{
    static TimerThread *timer = new TimerThread;
    return *timer;
}

DelayedBlock TimerThread::add(std::chrono::steady_clock::time_point due, std::function<void()> fire)
{
    std::unique_lock lock(mutex);
    if (closed)
        return {};
    const std::uint64_t id = ++lastId;
    // The id keeps timers with the same due time apart and orders them as they were added.
    timers.emplace(Key{due, id}, std::move(fire));
    if (!started) {
        started = true;
        std::thread(&TimerThread::run, this).detach();
    }
    changed.notify_one();
    return DelayedBlock([this, due, id] { cancel(due, id); });
}

void TimerThread::cancel(std::chrono::steady_clock::time_point due, std::uint64_t id)
{
    std::function<void()> withdrawn;  // released after the lock
    std::lock_guard lock(mutex);
    // A timer that run() has already taken out is not found, so cancelling it then does nothing.
    auto found = timers.find(Key{due, id});
    if (found != timers.end()) {
        withdrawn = std::move(found->second);
        timers.erase(found);
    }
}

size_t TimerThread::pendingCount()
{
    std::lock_guard lock(mutex);
    return timers.size();
}

void TimerThread::shutdown()
{
    std::map<Key, std::function<void()>> dropped;
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(timers);
}

void TimerThread::run()
{
    pthread_setname_np(pthread_self(), "vl-timers");
    std::unique_lock lock(mutex);
    for (;;) {
        if (timers.empty()) {
            changed.wait(lock);
            continue;
        }
        const auto due = timers.begin()->first.first;
        if (std::chrono::steady_clock::now() < due) {
            changed.wait_until(lock, due);
            continue;
        }
        auto fire = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        lock.unlock();
        // Runs without the lock, so it may add or cancel timers; later timers wait until it
        // returns.
        fire();
        fire = nullptr;
        lock.lock();
    }
}

}  // namespace vl::detail
