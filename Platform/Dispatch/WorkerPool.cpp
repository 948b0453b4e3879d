#include "WorkerPool.h"

#include <pthread.h>
#include <thread>

namespace vl::detail {

namespace {

int levelOf(DispatchPriority priority)
{
    switch (priority) {
    case DispatchPriority::High: return 0;
    case DispatchPriority::Default: return 1;
    case DispatchPriority::Low: return 2;
    case DispatchPriority::Background: return 3;
    }
    return 1;
}

}  // namespace

WorkerPool &WorkerPool::shared()
{
    // Never destroyed: detached workers may still run while the process exits.
    static WorkerPool *pool = new WorkerPool;
    return *pool;
}

void WorkerPool::submit(std::function<void()> job, DispatchPriority priority)
{
    std::unique_lock lock(mutex);
    ready[levelOf(priority)].push_back(std::move(job));
    ++readyCount;
    if (readyCount > idleThreads && threads < maximumThreads) {
        ++threads;
        std::thread(&WorkerPool::work, this).detach();
    } else if (idleThreads > 0) {
        wake.notify_one();
    }
}

bool WorkerPool::waitUntilQuiet(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    return quiet.wait_for(lock, timeout, [this] { return readyCount == 0 && idleThreads == threads; });
}

void WorkerPool::work()
{
    pthread_setname_np(pthread_self(), "vl-worker");
    std::unique_lock lock(mutex);
    for (;;) {
        if (readyCount == 0) {
            ++idleThreads;
            if (idleThreads == threads)
                quiet.notify_all();
            const bool hasWork = wake.wait_for(lock, idleTimeout, [this] { return readyCount > 0; });
            --idleThreads;
            if (!hasWork) {
                --threads;
                return;
            }
        }
        std::function<void()> job;
        for (auto &level : ready) {
            if (!level.empty()) {
                job = std::move(level.front());
                level.pop_front();
                break;
            }
        }
        --readyCount;
        lock.unlock();
        job();
        job = nullptr;  // release what the block captured before taking the lock again
        lock.lock();
    }
}

TimerThread &TimerThread::shared()
{
    static TimerThread *timer = new TimerThread;
    return *timer;
}

void TimerThread::add(std::chrono::steady_clock::time_point due, std::function<void()> fire)
{
    std::unique_lock lock(mutex);
    timers.emplace(due, std::move(fire));
    if (!started) {
        started = true;
        std::thread(&TimerThread::run, this).detach();
    }
    changed.notify_one();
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
        const auto due = timers.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            changed.wait_until(lock, due);
            continue;
        }
        auto fire = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        lock.unlock();
        fire();
        fire = nullptr;
        lock.lock();
    }
}

}  // namespace vl::detail
