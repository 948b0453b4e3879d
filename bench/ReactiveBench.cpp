// Costs of the reactive and dispatch layers on their hot paths: delivering values through operator
// chains and subjects, and hopping between queues.
#include "Dispatch/DispatchQueue.h"
#include "Reactive/Reactive.h"

#include <benchmark/benchmark.h>

#include <latch>

static void SignalMapFilterChain(benchmark::State &state)
{
    const auto count = int(state.range(0));
    auto source = rx::Signal<int>::create([count](const rx::SubscriberPtr<int> &subscriber) {
        for (int i = 0; i < count && !subscriber->isDisposed(); ++i)
            subscriber->sendNext(i);
        subscriber->sendCompleted();
        return rx::Disposable();
    });
    auto chain = source.map([](int v) { return v * 2; }).filter([](int v) { return v % 3 != 0; }).map([](int v) { return v + 1; });
    for (auto _ : state) {
        long sum = 0;
        chain.subscribeNext([&sum](int v) { sum += v; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SignalMapFilterChain)->Arg(10000);

static void SubjectFanOut(benchmark::State &state)
{
    rx::Subject<int> subject;
    long sum = 0;
    std::vector<rx::Disposable> subscriptions;
    for (int i = 0; i < state.range(0); ++i)
        subscriptions.push_back(subject.signal().subscribeNext([&sum](int v) { sum += v; }));
    for (auto _ : state)
        subject.sendNext(1);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SubjectFanOut)->Arg(1)->Arg(16);

static void SubscribeAndComplete(benchmark::State &state)
{
    auto signal = rx::Signal<int>::just(1).map([](int v) { return v; });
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
        queue.async([&done] { done.count_down(); });
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(SerialQueueThroughput);

static void QueueHop(benchmark::State &state)
{
    auto queue = vl::DispatchQueue::createSerial(QStringLiteral("bench.hop"));
    for (auto _ : state)
        queue.sync([] {});
}
BENCHMARK(QueueHop);

BENCHMARK_MAIN();
