#include "DispatchQueue.h"

#include "BlockingScope.h"
#include "Log.h"
#include "MainThread.h"
#include "WorkerPool.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace vl::detail {

class QueueCore : public std::enable_shared_from_this<QueueCore> {
public:
    struct Item {
        std::function<void()> block;
        bool barrier = false;
    };

    QueueCore(QString label, DispatchPriority priority, bool serial, bool global)
        : label(std::move(label)), priority(priority), serial(serial), global(global)
    {}

    const QString label;
    const DispatchPriority priority;
    const bool serial;
    const bool global;

    void enqueue(Item item)
    {
        std::vector<Item> startable;
        {
            std::lock_guard lock(mutex);
            if (abandoned)
                return;  // the item is released by the caller, after the lock, unrun
            pending.push_back(std::move(item));
            takeStartable(startable);
        }
        launch(std::move(startable));
    }

    // Runs a block whose submission was dropped (the pool has shut down) on the calling thread,
    // for `sync`: blocks of a serial queue and barriers still run one at a time.
    void runDropped(const std::function<void()> &block, bool barrier)
    {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            VL_LOG(QStringLiteral(
                "A synchronous block submitted after the dispatch pool shut down ran on its caller's thread."));
        std::unique_lock exclusive(droppedRunMutex, std::defer_lock);
        if (serial || (barrier && !global))
            exclusive.lock();
        const QueueCore *previous = current;
        current = this;
        block();
        current = previous;
    }

    void suspend()
    {
        if (global)
            return;
        std::lock_guard lock(mutex);
        ++suspendCount;
    }

    void resume()
    {
        if (global)
            return;
        std::vector<Item> startable;
        {
            std::lock_guard lock(mutex);
            VL_ASSERT_MSG(suspendCount > 0, QStringLiteral("Unbalanced resume of queue %1").arg(label));
            if (--suspendCount == 0)
                takeStartable(startable);
        }
        launch(std::move(startable));
    }

    static thread_local const QueueCore *current;

private:
    // Moves every block that may start now out of the pending list. Called with the mutex held.
    void takeStartable(std::vector<Item> &out)
    {
        while (suspendCount == 0 && !barrierRunning && !pending.empty()) {
            Item &front = pending.front();
            const bool isBarrier = front.barrier && !global && !serial;
            if (isBarrier) {
                if (running > 0)
                    break;
                barrierRunning = true;
            } else if (serial && running > 0) {
                break;
            }
            ++running;
            out.push_back(std::move(front));
            pending.pop_front();
        }
    }

    // A block handed to the pool. The pool drops the blocks it is given once it has shut down; this
    // queue's next block waits for one that will never run, so the queue drops the rest of its
    // blocks with it (and so ends the waits of `sync` on them).
    class Launched {
    public:
        Launched(std::shared_ptr<QueueCore> core, Item item) : core(std::move(core)), item(std::move(item)) {}
        Launched(const Launched &) = delete;
        Launched &operator=(const Launched &) = delete;
        ~Launched()
        {
            if (!started)
                core->abandon();
        }
        void run()
        {
            started = true;
            core->run(std::move(item));
        }

    private:
        std::shared_ptr<QueueCore> core;
        Item item;
        bool started = false;
    };

    void launch(std::vector<Item> items)
    {
        for (Item &item : items) {
            auto launched = std::make_shared<Launched>(shared_from_this(), std::move(item));
            WorkerPool::shared().submit([launched = std::move(launched)] { launched->run(); }, priority);
        }
    }

    void abandon()
    {
        std::deque<Item> dropped;  // released after the lock, unrun
        std::lock_guard lock(mutex);
        abandoned = true;
        dropped.swap(pending);
    }

    // Runs one block, then keeps running whatever became startable on this thread, which saves a
    // thread hop per block for a busy serial queue.
    void run(Item item)
    {
        for (;;) {
            {
                const QueueCore *previous = current;
                current = this;
                item.block();
                current = previous;
            }
            const bool wasBarrier = item.barrier && !global && !serial;
            item.block = nullptr;
            std::vector<Item> startable;
            {
                std::lock_guard lock(mutex);
                --running;
                if (wasBarrier)
                    barrierRunning = false;
                takeStartable(startable);
            }
            if (startable.empty())
                return;
            item = std::move(startable.front());
            startable.erase(startable.begin());
            launch(std::move(startable));
        }
    }

    std::mutex mutex;
    std::deque<Item> pending;
    int running = 0;
    bool barrierRunning = false;
    int suspendCount = 0;
    bool abandoned = false;      // a block was dropped by the pool: every later one is dropped too
    std::mutex droppedRunMutex;  // serialises synchronous blocks run on their callers' threads
};

thread_local const QueueCore *QueueCore::current = nullptr;

}  // namespace vl::detail

namespace vl {

using detail::QueueCore;

DispatchQueue::DispatchQueue() = default;

DispatchQueue::DispatchQueue(std::shared_ptr<QueueCore> core) : core(std::move(core))
{}

DispatchQueue DispatchQueue::createSerial(const QString &label, DispatchPriority priority)
{
    return DispatchQueue(std::make_shared<QueueCore>(label, priority, true, false));
}

DispatchQueue DispatchQueue::createConcurrent(const QString &label, DispatchPriority priority)
{
    return DispatchQueue(std::make_shared<QueueCore>(label, priority, false, false));
}

DispatchQueue DispatchQueue::global(DispatchPriority priority)
{
    static const DispatchQueue high(
        std::make_shared<QueueCore>(QStringLiteral("global.high"), DispatchPriority::High, false, true));
    static const DispatchQueue normal(
        std::make_shared<QueueCore>(QStringLiteral("global.default"), DispatchPriority::Default, false, true));
    static const DispatchQueue low(
        std::make_shared<QueueCore>(QStringLiteral("global.low"), DispatchPriority::Low, false, true));
    static const DispatchQueue background(
        std::make_shared<QueueCore>(QStringLiteral("global.background"), DispatchPriority::Background, false, true));
    switch (priority) {
    case DispatchPriority::High:
        return high;
    case DispatchPriority::Default:
        return normal;
    case DispatchPriority::Low:
        return low;
    case DispatchPriority::Background:
        return background;
    }
    return normal;
}

QString DispatchQueue::label() const
{
    return core ? core->label : QString();
}
DispatchPriority DispatchQueue::priority() const
{
    return core ? core->priority : DispatchPriority::Default;
}
bool DispatchQueue::isSerial() const
{
    return core && core->serial;
}
bool DispatchQueue::isCurrent() const
{
    return core && QueueCore::current == core.get();
}

void DispatchQueue::submit(std::function<void()> block, bool barrier) const
{
    VL_ASSERT(core != nullptr);
    VL_ASSERT(block != nullptr);
    core->enqueue({std::move(block), barrier});
}

void DispatchQueue::submitAndWait(std::function<void()> block, bool barrier) const
{
    VL_ASSERT_MSG(
        !(isCurrent() && (core->serial || barrier)),
        QStringLiteral("A synchronous block submitted from the queue %1 itself would never run.").arg(label()));
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
        bool dropped = false;
    };
    // Released with the submitted block: when that happens before the block ran, the block was
    // dropped (the pool has shut down) and the waiter would wait for ever.
    class Notice {
    public:
        explicit Notice(std::shared_ptr<Wait> wait) : wait(std::move(wait)) {}
        Notice(const Notice &) = delete;
        Notice &operator=(const Notice &) = delete;
        ~Notice()
        {
            std::lock_guard lock(wait->mutex);
            if (wait->ran)
                return;
            wait->dropped = true;
            wait->changed.notify_one();
        }
        void ran() const
        {
            std::lock_guard lock(wait->mutex);
            wait->ran = true;
            wait->changed.notify_one();
        }

    private:
        std::shared_ptr<Wait> wait;
    };
    auto wait = std::make_shared<Wait>();
    submit(
        [&block, notice = std::make_shared<Notice>(wait)] {
            block();
            notice->ran();
        },
        barrier);
    bool dropped = false;
    {
        BlockingScope waiting;
        std::unique_lock lock(wait->mutex);
        wait->changed.wait(lock, [&] { return wait->ran || wait->dropped; });
        dropped = wait->dropped;
    }
    // The caller waits for exactly this block and nothing else runs it any more: it runs here.
    if (dropped)
        core->runDropped(block, barrier);
}

void DispatchQueue::async(std::function<void()> block) const
{
    submit(std::move(block), false);
}
void DispatchQueue::sync(std::function<void()> block) const
{
    submitAndWait(std::move(block), false);
}
void DispatchQueue::barrierAsync(std::function<void()> block) const
{
    submit(std::move(block), true);
}
void DispatchQueue::barrierSync(std::function<void()> block) const
{
    submitAndWait(std::move(block), true);
}

DelayedBlock DispatchQueue::after(double seconds, std::function<void()> block) const
{
    VL_ASSERT(core != nullptr);
    const auto delay = std::chrono::duration<double>(seconds < 0 ? 0 : seconds);
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    return detail::TimerThread::shared().add(
        due, [queue = *this, block = std::move(block)]() mutable { queue.async(std::move(block)); });
}

bool shutDownDispatch(double timeoutSeconds)
{
    detail::TimerThread::shared().shutdown();
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    // Blocks may be waiting for work of the main thread: its event loop keeps turning meanwhile.
    if (isMainThread() && QCoreApplication::instance()) {
        while (!detail::WorkerPool::shared().waitUntilQuiet(std::chrono::milliseconds(5))
               && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto left =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    return detail::WorkerPool::shared().shutdown(std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

bool dispatchHasShutDown()
{
    return detail::WorkerPool::shared().isShutDown();
}

void DispatchQueue::suspend() const
{
    VL_ASSERT(core != nullptr);
    core->suspend();
}

void DispatchQueue::resume() const
{
    VL_ASSERT(core != nullptr);
    core->resume();
}

}  // namespace vl
