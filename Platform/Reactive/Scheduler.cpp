#include "Scheduler.h"

#include "Log.h"
#include "MainThread.h"

#include <chrono>
#include <thread>

namespace rx {

namespace {

thread_local Scheduler *currentScheduler = nullptr;

// Wraps a block so that it does nothing once its disposable has been disposed.
std::function<void()> guarded(const Disposable &disposable, std::function<void()> block)
{
    return [disposable, block = std::move(block)] {
        if (!disposable.isDisposed())
            block();
    };
}

}  // namespace

void Scheduler::performAsCurrent(const std::function<void()> &block)
{
    Scheduler *previous = currentScheduler;
    currentScheduler = this;
    block();
    currentScheduler = previous;
}

Disposable Scheduler::afterRepeating(double delay, double interval, std::function<void()> block)
{
    VL_ASSERT(interval > 0);
    SerialDisposable serial;
    auto shared = std::make_shared<std::function<void()>>(std::move(block));
    // Each firing schedules the next one; the serial disposable always holds the pending one.
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakTick = tick;
    auto self = shared_from_this();
    *tick = [self, serial, shared, interval, weakTick] {
        if (serial.isDisposed())
            return;
        (*shared)();
        if (auto next = weakTick.lock())
            serial.set(self->after(interval, *next));
    };
    serial.set(after(delay, *tick));
    // The tick function lives as long as the returned disposable.
    return Disposable::create([serial, tick] { serial.dispose(); });
}

double Scheduler::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SchedulerPtr Scheduler::current()
{
    if (currentScheduler)
        return currentScheduler->shared_from_this();
    if (vl::isMainThread())
        return mainThread();
    return nullptr;
}

SchedulerPtr Scheduler::immediate()
{
    // Never destroyed: blocks on other threads may still ask for it while the program exits.
    static const SchedulerPtr *const scheduler = new SchedulerPtr(std::make_shared<ImmediateScheduler>());
    return *scheduler;
}

SchedulerPtr Scheduler::mainThread()
{
    // Never destroyed: blocks on other threads may still ask for it while the program exits.
    static const SchedulerPtr *const scheduler = new SchedulerPtr(std::make_shared<MainThreadScheduler>());
    return *scheduler;
}

SchedulerPtr Scheduler::create(vl::DispatchPriority priority, const QString &name)
{
    return std::make_shared<QueueScheduler>(vl::DispatchQueue::createSerial(name, priority), name);
}

SchedulerPtr Scheduler::onQueue(const vl::DispatchQueue &queue, const QString &name)
{
    VL_ASSERT(queue.isSerial());
    return std::make_shared<QueueScheduler>(queue, name.isEmpty() ? queue.label() : name);
}

ImmediateScheduler::ImmediateScheduler() : Scheduler(QStringLiteral("rx.immediate")) {}

Disposable ImmediateScheduler::schedule(std::function<void()> block)
{
    block();
    return {};
}

Disposable ImmediateScheduler::after(double seconds, std::function<void()> block)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    block();
    return {};
}

MainThreadScheduler::MainThreadScheduler() : Scheduler(QStringLiteral("rx.mainThread")) {}

Disposable MainThreadScheduler::schedule(std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    vl::postToMainThread([this, run = guarded(disposable, std::move(block))] { performAsCurrent(run); });
    return disposable;
}

Disposable MainThreadScheduler::after(double seconds, std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    vl::postToMainThreadAfter(seconds, [this, run = guarded(disposable, std::move(block))] { performAsCurrent(run); });
    return disposable;
}

QueueScheduler::QueueScheduler(vl::DispatchQueue queue, QString name)
    : Scheduler(std::move(name)), dispatchQueue(std::move(queue))
{
}

Disposable QueueScheduler::schedule(std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    // The block keeps the scheduler alive until it has run.
    dispatchQueue.async([self = shared_from_this(), run = guarded(disposable, std::move(block))] {
        static_cast<QueueScheduler *>(self.get())->performAsCurrent(run);
    });
    return disposable;
}

Disposable QueueScheduler::after(double seconds, std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    dispatchQueue.after(seconds, [self = shared_from_this(), run = guarded(disposable, std::move(block))] {
        static_cast<QueueScheduler *>(self.get())->performAsCurrent(run);
    });
    return disposable;
}

TestScheduler::TestScheduler() : Scheduler(QStringLiteral("rx.test")) {}

Disposable TestScheduler::schedule(std::function<void()> block) { return after(0, std::move(block)); }

Disposable TestScheduler::after(double seconds, std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    std::lock_guard lock(mutex);
    entries.emplace(std::make_pair(clock + std::max(0.0, seconds), sequence++), Entry{std::move(block), disposable});
    return disposable;
}

double TestScheduler::now() const
{
    std::lock_guard lock(mutex);
    return clock;
}

bool TestScheduler::runNext(double limit)
{
    Entry entry;
    {
        std::lock_guard lock(mutex);
        if (entries.empty() || entries.begin()->first.first > limit)
            return false;
        clock = std::max(clock, entries.begin()->first.first);
        entry = std::move(entries.begin()->second);
        entries.erase(entries.begin());
    }
    if (!entry.disposable.isDisposed())
        performAsCurrent(entry.block);
    return true;
}

void TestScheduler::advanceBy(double seconds) { advanceTo(now() + seconds); }

void TestScheduler::advanceTo(double time)
{
    while (runNext(time)) {
    }
    std::lock_guard lock(mutex);
    clock = std::max(clock, time);
}

void TestScheduler::run(int maximumBlocks)
{
    for (int i = 0; i < maximumBlocks && runNext(std::numeric_limits<double>::infinity()); ++i) {
    }
}

bool TestScheduler::step() { return runNext(std::numeric_limits<double>::infinity()); }

size_t TestScheduler::pendingCount() const
{
    std::lock_guard lock(mutex);
    return entries.size();
}

}  // namespace rx
