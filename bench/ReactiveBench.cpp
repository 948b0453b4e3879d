// Costs of the reactive and dispatch layers on their hot paths: delivering values through operator
// chains and subjects, and hopping between queues.
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"
#include "Reactive/Reactive.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

static void SignalMapFilterChain(benchmark::State &state)
{
    const auto count = int(state.range(0));
    // The block runs for each subscription, so every iteration sends the whole series again. It
    // checks for disposal before each value and has nothing left to cancel once the loop is over,
    // hence the empty disposable.
    auto source = rx::Signal<int>::create([count](const rx::SubscriberPtr<int> &subscriber) {
        for (int i = 0; i < count && !subscriber->isDisposed(); ++i)
            subscriber->sendNext(i);
        subscriber->sendCompleted();
        return rx::Disposable();
    });
    // A value v is doubled, dropped if divisible by 3, then raised by 1: 4 becomes 8 and arrives
    // as 9, while 3 becomes 6 and is dropped. Of 10,000 values, 6,666 reach the subscriber.
    auto chain = source.map([](int v) { return v * 2; }).filter([](int v) { return v % 3 != 0; }).map([](int v) {
        return v + 1;
    });
    for (auto _ : state) {
        // The sum is a local read right after subscribing, so the benchmark relies on all values
        // arriving before subscribeNext returns.
        long sum = 0;
        chain.subscribeNext([&sum](int v) { sum += v; });
        benchmark::DoNotOptimize(sum);
    }
    // Counts the values sent by the source, including those the filter drops.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SignalMapFilterChain)->Arg(10000);

static void SubjectFanOut(benchmark::State &state)
{
    rx::Subject<int> subject;
    // A plain long is enough because all sending happens on this thread.
    long sum = 0;
    std::vector<rx::Disposable> subscriptions;
    for (int i = 0; i < state.range(0); ++i)
        subscriptions.push_back(subject.signal().subscribeNext([&sum](int v) { sum += v; }));
    for (auto _ : state)
        subject.sendNext(1);
    benchmark::DoNotOptimize(sum);
    // Counts deliveries: with 16 subscribers, one sendNext is 16 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SubjectFanOut)->Arg(1)->Arg(16);

static void SubscribeAndComplete(benchmark::State &state)
{
    auto signal = rx::Signal<int>::just(1).map([](int v) { return v; });
    // Subscribes without handlers, so what is measured is setting up, running and ending a
    // subscription that carries a single value.
    for (auto _ : state)
        signal.subscribe();
}
BENCHMARK(SubscribeAndComplete);

static void SerialQueueThroughput(benchmark::State &state)
{
    auto queue = vl::DispatchQueue::createSerial(QStringLiteral("bench.serial"));
    for (auto _ : state) {
        std::latch done(1);
        for (int i = 0; i < 999; ++i)
            queue.async([] {});
        // A serial queue runs its blocks in order, so when this last one counts down, the 999
        // before it have finished. Waiting for it is enough to cover all 1,000 blocks.
        queue.async([&done] { done.count_down(); });
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(SerialQueueThroughput);

static void QueueHop(benchmark::State &state)
{
    auto queue = vl::DispatchQueue::createSerial(QStringLiteral("bench.hop"));
    // sync() returns after the block has run, so an iteration is the full way to the queue and
    // back with an empty block.
    for (auto _ : state)
        queue.sync([] {});
}
BENCHMARK(QueueHop);

// Four threads send into four subjects whose signals are merged and mapped into one subscriber.
static void MergePipelineFromFourThreads(benchmark::State &state)
{
    constexpr int threads = 4;
    const auto perThread = int(state.range(0));
    for (auto _ : state) {
        // One subject for each thread, so the senders meet only where the signals are merged.
        std::vector<rx::Subject<int>> sources(threads);
        std::vector<rx::Signal<int>> signals;
        for (const auto &source : sources)
            signals.push_back(source.signal());
        // Atomic because the handler may run on several sender threads at once. Relaxed order is
        // enough, since only the total matters and no other data is published through it.
        std::atomic<long> received{0};
        rx::Disposable subscription = rx::merge(signals).map([](int v) { return v + 1; }).subscribeNext([&](int) {
            received.fetch_add(1, std::memory_order_relaxed);
        });
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    sources[size_t(t)].sendNext(i);
            });
        for (auto &sender : senders)
            sender.join();
        // Joining shows that the sending has ended; this loop waits for the deliveries, 4 * 50,000
        // = 200,000 in an iteration. A lost value would keep it waiting forever.
        while (received.load() < long(threads) * perThread)
            std::this_thread::yield();
        // The handler refers to the local counter, so the subscription ends before that goes out
        // of scope.
        subscription.dispose();
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread);
}
// Wall time, because the work is done on the sender threads and their CPU time is not part of this
// thread's.
BENCHMARK(MergePipelineFromFourThreads)->Arg(50000)->UseRealTime();

// One subject with ten subscribers, sent to from four threads; items are deliveries.
static void SubjectTenSubscribersFourThreads(benchmark::State &state)
{
    constexpr int threads = 4;
    constexpr int subscribers = 10;
    const auto perThread = int(state.range(0));
    for (auto _ : state) {
        // All four threads send into this one subject, so they compete for it, unlike the merge
        // benchmark with its subject per thread.
        rx::Subject<int> subject;
        std::atomic<long> received{0};
        std::vector<rx::Disposable> subscriptions;
        for (int i = 0; i < subscribers; ++i)
            subscriptions.push_back(
                subject.signal().subscribeNext([&](int) { received.fetch_add(1, std::memory_order_relaxed); }));
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([&] {
                for (int i = 0; i < perThread; ++i)
                    subject.sendNext(i);
            });
        for (auto &sender : senders)
            sender.join();
        // Each value is counted once per subscriber: 4 * 20,000 * 10 = 800,000 deliveries before
        // the iteration may end.
        while (received.load() < long(threads) * perThread * subscribers)
            std::this_thread::yield();
        for (auto &subscription : subscriptions)
            subscription.dispose();
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread * subscribers);
}
BENCHMARK(SubjectTenSubscribersFourThreads)->Arg(20000)->UseRealTime();

// How long a 50 ms high-priority block takes from submission to its end while 64 background blocks
// keep computing, and how many threads the pool has meanwhile.
static void HighPriorityBlockUnderBackgroundLoad(benchmark::State &state)
{
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    // The blocks spin until told to stop and refer to the two locals above, so the function must
    // not return while any of them can still run.
    for (int i = 0; i < 64; ++i) {
        vl::DispatchQueue::global(vl::DispatchPriority::Background).async([&] {
            running.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {}
            running.fetch_sub(1);
        });
    }
    // Waits for the first background block only; the pool decides how many of the 64 run at the
    // same time.
    while (running.load() == 0)
        std::this_thread::yield();
    double latencyMilliseconds = 0;
    for (auto _ : state) {
        std::latch done(1);
        const auto submitted = std::chrono::steady_clock::now();
        vl::DispatchQueue::global(vl::DispatchPriority::High).async([&] {
            const auto start = std::chrono::steady_clock::now();
            volatile long spins = 0;
            // Spins instead of sleeping, so the block needs a processor for its 50 ms. The
            // volatile counter keeps the loop's work from being optimized away.
            while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50))
                spins = spins + 1;
            done.count_down();
        });
        done.wait();
        // Measured from submission, so the value is at least 50 ms and the excess is the delay
        // before the block started and after it ended. 62 ms, for example, means 12 ms of delay.
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - submitted).count();
        latencyMilliseconds += elapsed;
        // The library expects seconds, so 62 ms is passed as 0.062.
        state.SetIterationTime(elapsed / 1000.0);
    }
    // Read before the background blocks are stopped, so that the counters show the pool under
    // load.
    const auto statistics = vl::detail::WorkerPool::shared().statistics();
    state.counters["threads"] = statistics.threads;
    state.counters["backgroundRunning"] = running.load();
    state.counters["ms"] = latencyMilliseconds / double(state.iterations());
    stop = true;
    // Blocks still queued have not counted themselves as running, so the pool's waiting count is
    // checked too. Once started, they find the flag set and end at once.
    while (running.load() > 0 || vl::detail::WorkerPool::shared().statistics().waiting > 0)
        std::this_thread::yield();
}
// Manual time makes the library use the values given to SetIterationTime. Ten iterations of at
// least 50 ms keep the measured part to about half a second or more.
BENCHMARK(HighPriorityBlockUnderBackgroundLoad)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
