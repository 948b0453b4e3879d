// A program for the shutdown tests: it does, in a process of its own, what a program does around the
// end of its application object's life, and exits with 0 when nothing aborted.
#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"
#include "MainThread.h"
#include "Reactive/Reactive.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Background work that finishes after the application object is gone and sends its results to the
// main thread, while another thread keeps posting to the main thread across the destruction.
int workAfterTheApplication(int argc, char **argv)
{
    std::latch applicationGone(1);
    std::latch workDone(1);
    std::atomic<bool> stopPosting{false};
    auto scheduler = rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("probe.work"));
    auto poster = std::make_unique<std::thread>([&] {
        while (!stopPosting.load())
            vl::postToMainThread([] {});
    });
    {
        QCoreApplication application(argc, argv);
        scheduler->schedule([&] {
            applicationGone.wait();
            rx::Scheduler::mainThread()->schedule([] { std::puts("ran without an application"); });
            rx::Scheduler::mainThread()->after(0.01, [] { std::puts("ran without an application"); });
            rx::Signal<int>::just(1).deliverOn(rx::Scheduler::mainThread()).subscribe();
            workDone.count_down();
        });
        vl::postToMainThread([] {});  // waiting when the application object goes
    }
    applicationGone.count_down();
    workDone.wait();
    stopPosting = true;
    poster->join();
    return vl::shutDownDispatch(5) ? 0 : 2;
}

// A command executed where there is no application object (a tool, a test without one).
int commandWithoutApplication()
{
    rx::Command<rx::Unit, int> command([](const rx::Unit &) { return rx::Signal<int>::just(7); });
    const bool ran = command.execute().first() == 7;
    command.cancel();
    return ran && vl::shutDownDispatch(5) ? 0 : 3;
}

// Timers still pending at the end: withdrawn with the pool's shutdown, never fired into a program
// whose statics are going away.
int pendingTimersAtTheEnd(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    rx::Scheduler::mainThread()->after(3600, [] { std::puts("fired"); });
    rx::Scheduler::create()->after(0.05, [] { std::puts("fired"); });
    vl::DispatchQueue::global().after(3600, [] { std::puts("fired"); });
    return vl::shutDownDispatch(5) ? 0 : 4;
}

// ---- Waits whose work is dropped end: each scenario exits with 0 once its waits have ended as
// they should (a wait that never ends keeps the program from exiting).

// Whether the wait failed because its work was dropped; says why on standard error.
bool failedAsDropped(const std::optional<int> &value, bool success, const Error &error)
{
    std::fprintf(stderr, "wait failed: %s\n", qPrintable(error.localizedDescription()));
    return !value && !success && error.domain() == rx::SignalErrorDomain && error.code() == rx::SignalErrorDropped;
}

// sync and barrierSync run their block on the calling thread, also on a queue whose earlier block
// was dropped and on one resumed after the shutdown.
int syncAfterShutdown(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const auto serial = vl::DispatchQueue::createSerial(QStringLiteral("probe.serial"));
    const auto concurrent = vl::DispatchQueue::createConcurrent(QStringLiteral("probe.concurrent"));
    const auto suspended = vl::DispatchQueue::createSerial(QStringLiteral("probe.suspended"));
    suspended.suspend();
    if (!vl::shutDownDispatch(5))
        return 2;
    serial.async([] { std::puts("dropped block ran"); });
    int ran = 0;
    bool onItsQueue = true;
    serial.sync([&] {
        ++ran;
        onItsQueue = onItsQueue && serial.isCurrent();
    });
    concurrent.sync([&] { ++ran; });
    concurrent.barrierSync([&] { ++ran; });
    suspended.resume();
    suspended.sync([&] { ++ran; });
    return ran == 4 && onItsQueue ? 0 : 5;
}

// A group whose blocks were dropped: its wait fails instead of waiting for them.
int groupWaitAfterShutdown(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (!vl::shutDownDispatch(5))
        return 2;
    vl::DispatchGroup group;
    group.async(vl::DispatchQueue::global(), [] { std::puts("dropped block ran"); });
    group.async(vl::DispatchQueue::createSerial(QStringLiteral("probe.group")), [] { std::puts("dropped block ran"); });
    const bool timedWait = group.wait(3600);
    const bool wait = group.wait();
    return !timedWait && !wait && group.count() == 0 ? 0 : 6;
}

// first() of work on a dispatch scheduler: the work is dropped, the wait fails.
int firstOfWorkAfterShutdown(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const auto scheduler = rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("probe.work"));
    if (!vl::shutDownDispatch(5))
        return 2;
    bool success = true;
    Error error;
    std::optional<int> value = rx::Signal<int>::just(1).subscribeOn(scheduler).first(&success, &error);
    const bool subscribed = failedAsDropped(value, success, error);
    success = true;
    value = rx::Signal<int>::just(2).deliverOn(scheduler).first(&success, &error);
    const bool delivered = failedAsDropped(value, success, error);
    return subscribed && delivered ? 0 : 7;
}

// first() of a timeout on a dispatch scheduler, over a source that holds its subscriber and never
// sends: a timer pending at the shutdown and one set afterwards are both dropped, and fail.
int firstOfTimeoutAfterShutdown(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const auto scheduler = rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("probe.timer"));
    rx::Subject<int> silent;
    std::latch subscribed(1);
    bool pendingFailed = false;
    std::thread pending([&] {
        bool success = true;
        Error error;
        const std::optional<int> value = rx::Signal<int>::create([&](const rx::SubscriberPtr<int> &subscriber) {
                                             subscribed.count_down();  // the timer is set by now
                                             return silent.signal().subscribe(subscriber);
                                         })
                                             .timeout(3600, scheduler)
                                             .first(&success, &error);
        pendingFailed = failedAsDropped(value, success, error);
    });
    subscribed.wait();
    const bool quiet = vl::shutDownDispatch(5);
    pending.join();
    bool success = true;
    Error error;
    const std::optional<int> value = silent.signal().timeout(3600, scheduler).first(&success, &error);
    const bool laterFailed = failedAsDropped(value, success, error);
    return quiet && pendingFailed && laterFailed ? 0 : 8;
}

// first() on the main thread of work for the main thread, without an application object (before
// one exists and after it is gone): the work is dropped, the wait fails.
int firstOnTheMainThreadWithoutApplication(int argc, char **argv)
{
    auto waitForMainThreadWork = [] {
        bool success = true;
        Error error;
        std::optional<int> value =
            rx::Signal<int>::just(1).deliverOn(rx::Scheduler::mainThread()).first(&success, &error);
        const bool delivered = failedAsDropped(value, success, error);
        success = true;
        value = rx::Signal<int>::just(2).subscribeOn(rx::Scheduler::mainThread()).first(&success, &error);
        return delivered && failedAsDropped(value, success, error);
    };
    const bool before = waitForMainThreadWork();
    {
        QCoreApplication application(argc, argv);
    }
    const bool after = waitForMainThreadWork();
    return before && after && vl::shutDownDispatch(5) ? 0 : 9;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *scenario = argc > 1 ? argv[1] : "";
    if (std::strcmp(scenario, "work-after-application") == 0)
        return workAfterTheApplication(argc, argv);
    if (std::strcmp(scenario, "command-without-application") == 0)
        return commandWithoutApplication();
    if (std::strcmp(scenario, "pending-timers") == 0)
        return pendingTimersAtTheEnd(argc, argv);
    if (std::strcmp(scenario, "sync-after-shutdown") == 0)
        return syncAfterShutdown(argc, argv);
    if (std::strcmp(scenario, "group-wait-after-shutdown") == 0)
        return groupWaitAfterShutdown(argc, argv);
    if (std::strcmp(scenario, "first-of-work-after-shutdown") == 0)
        return firstOfWorkAfterShutdown(argc, argv);
    if (std::strcmp(scenario, "first-of-timeout-after-shutdown") == 0)
        return firstOfTimeoutAfterShutdown(argc, argv);
    if (std::strcmp(scenario, "first-on-main-thread-without-application") == 0)
        return firstOnTheMainThreadWithoutApplication(argc, argv);
    std::fprintf(stderr, "unknown scenario\n");
    return 64;
}
