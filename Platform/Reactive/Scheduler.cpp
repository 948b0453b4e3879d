#include "Scheduler.h"

#include "Log.h"
#include "MainThread.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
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

// A handle for a delayed block: disposing it stops a block already handed on and withdraws one
// still waiting for its time.
Disposable delayedHandle(const Disposable &flag, const vl::DelayedBlock &delayed)
{
    return Disposable::create([flag, delayed] {
        flag.dispose();
        delayed.cancel();
    });
}

// Travels with a delayed block and calls `dropped` when the block is released without having
// started, unless it was withdrawn (its flag disposed first).
class DropWatch {
public:
    DropWatch(Disposable flag, std::function<void()> dropped) : flag(std::move(flag)), dropped(std::move(dropped)) {}
    DropWatch(const DropWatch &) = delete;
    DropWatch &operator=(const DropWatch &) = delete;
    ~DropWatch()
    {
        if (!started.load(std::memory_order_acquire) && !flag.isDisposed())
            dropped();
    }
    void start() { started.store(true, std::memory_order_release); }

private:
    const Disposable flag;
    const std::function<void()> dropped;
    std::atomic<bool> started{false};
};

struct Repeating {
    std::function<void()> block;
    SerialDisposable pending;
};

// The pending timer holds the repetition's state; the state holds only the timer's handle. So the
// repetition runs until disposed, whether or not anyone keeps the handle. The timer refers to its
// scheduler weakly: a scheduler that holds its own timers (the virtual clock) would otherwise never
// be released, and one that is gone runs nothing anyway.
void scheduleRepetition(const SchedulerPtr &scheduler, const std::shared_ptr<Repeating> &state, double delay,
                        double interval)
{
    state->pending.set(scheduler->after(delay, [weak = std::weak_ptr<Scheduler>(scheduler), state, interval] {
        const SchedulerPtr self = weak.lock();
        if (!self || state->pending.isDisposed())
            return;
        state->block();
        scheduleRepetition(self, state, interval, interval);
    }));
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
    auto state = std::make_shared<Repeating>();
    state->block = std::move(block);
    scheduleRepetition(shared_from_this(), state, delay, interval);
    return state->pending;
}

Disposable Scheduler::afterOrDropped(double seconds, std::function<void()> block, std::function<void()>)
{
    return after(seconds, std::move(block));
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

ImmediateScheduler::ImmediateScheduler() : Scheduler(QStringLiteral("rx.immediate"))
{}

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

MainThreadScheduler::MainThreadScheduler() : Scheduler(QStringLiteral("rx.mainThread"))
{}

Disposable MainThreadScheduler::schedule(std::function<void()> block)
{
    Disposable disposable = Disposable::create();
    vl::postToMainThread([this, run = guarded(disposable, std::move(block))] { performAsCurrent(run); });
    return disposable;
}

Disposable MainThreadScheduler::after(double seconds, std::function<void()> block)
{
    Disposable flag = Disposable::create();
    const vl::DelayedBlock delayed =
        vl::postToMainThreadAfter(seconds, [this, run = guarded(flag, std::move(block))] { performAsCurrent(run); });
    return delayedHandle(flag, delayed);
}

QueueScheduler::QueueScheduler(vl::DispatchQueue queue, QString name)
    : Scheduler(std::move(name)), dispatchQueue(std::move(queue))
{}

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
    return afterOrDropped(seconds, std::move(block), {});
}

Disposable QueueScheduler::afterOrDropped(double seconds, std::function<void()> block, std::function<void()> dropped)
{
    Disposable flag = Disposable::create();
    std::shared_ptr<DropWatch> watch;
    if (dropped)
        watch = std::make_shared<DropWatch>(flag, std::move(dropped));
    const vl::DelayedBlock delayed = dispatchQueue.after(
        seconds, [self = shared_from_this(), run = guarded(flag, std::move(block)), watch = std::move(watch)] {
            if (watch)
                watch->start();
            static_cast<QueueScheduler *>(self.get())->performAsCurrent(run);
        });
    return delayedHandle(flag, delayed);
}

TestScheduler::TestScheduler() : Scheduler(QStringLiteral("rx.test"))
{}

std::int64_t TestScheduler::ticksOf(double seconds)
{
    return seconds <= 0 ? 0 : std::llround(seconds * double(ticksPerSecond));
}

Disposable TestScheduler::schedule(std::function<void()> block)
{
    return after(0, std::move(block));
}

Disposable TestScheduler::after(double seconds, std::function<void()> block)
{
    Key key;
    {
        std::lock_guard lock(mutex);
        key = Key{clock + ticksOf(seconds), sequence++};
        entries.emplace(key, std::move(block));
    }
    std::weak_ptr<Scheduler> weak = weak_from_this();
    return Disposable::create([weak, key] {
        if (auto self = weak.lock())
            static_cast<TestScheduler *>(self.get())->withdraw(key);
    });
}

void TestScheduler::withdraw(const Key &key)
{
    std::function<void()> withdrawn;  // released after the lock
    std::lock_guard lock(mutex);
    auto found = entries.find(key);
    if (found != entries.end()) {
        withdrawn = std::move(found->second);
        entries.erase(found);
    }
}

double TestScheduler::now() const
{
    return double(nowTicks()) / double(ticksPerSecond);
}

std::int64_t TestScheduler::nowTicks() const
{
    std::lock_guard lock(mutex);
    return clock;
}

bool TestScheduler::runNext(std::int64_t limit)
{
    std::function<void()> block;
    {
        std::lock_guard lock(mutex);
        if (entries.empty() || entries.begin()->first.first > limit)
            return false;
        clock = std::max(clock, entries.begin()->first.first);
        block = std::move(entries.begin()->second);
        entries.erase(entries.begin());
    }
    performAsCurrent(block);
    return true;
}

void TestScheduler::advanceBy(double seconds)
{
    advanceToTick(nowTicks() + ticksOf(seconds));
}

void TestScheduler::advanceTo(double time)
{
    advanceToTick(ticksOf(time));
}

void TestScheduler::advanceToTick(std::int64_t tick)
{
    while (runNext(tick)) {}
    std::lock_guard lock(mutex);
    clock = std::max(clock, tick);
}

void TestScheduler::run(int maximumBlocks)
{
    for (int i = 0; i < maximumBlocks && runNext(std::numeric_limits<std::int64_t>::max()); ++i) {}
}

bool TestScheduler::step()
{
    return runNext(std::numeric_limits<std::int64_t>::max());
}

size_t TestScheduler::pendingCount() const
{
    std::lock_guard lock(mutex);
    return entries.size();
}

}  // namespace rx
