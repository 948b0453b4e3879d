// A program for the shutdown tests: it does, in a process of its own, what a program does around the
// end of its application object's life, and exits with 0 when nothing aborted.
#include "Dispatch/DispatchQueue.h"
#include "MainThread.h"
#include "Reactive/Reactive.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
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
    std::fprintf(stderr, "unknown scenario\n");
    return 64;
}
