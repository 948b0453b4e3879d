/*
 * Times an event loop's passes with an optional start time that the first begin sets and the next
 * end clears. Begins come from the dispatcher's awake signal and from a process-wide event hook,
 * which finds its watchdog through a thread-local pointer; ends come from aboutToBlock. A pass
 * over the threshold is logged, then handed to the handler.
 */
#include "VLRunLoopWatchdog.h"

#include "Log.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <chrono>

namespace {

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

thread_local VLRunLoopWatchdog *VLRunLoopWatchdog::watchingThisThread = nullptr;

// Called for every event of every thread before it is delivered; never filters one out.
bool VLRunLoopWatchdog::eventWillBeDelivered(void **)
{
    if (watchingThisThread)
        watchingThisThread->passDidBegin();
    return false;
}

VLRunLoopWatchdog::VLRunLoopWatchdog(QAbstractEventDispatcher *runLoop, double stallingThreshold, Clock clock)
    : dispatcher(runLoop), stallThreshold(stallingThreshold), clock(clock ? std::move(clock) : Clock(monotonicSeconds))
{
    VL_ASSERT(runLoop != nullptr);
    VL_ASSERT(stallingThreshold > 0);
}

VLRunLoopWatchdog::~VLRunLoopWatchdog()
{
    stopWatching();
}

void VLRunLoopWatchdog::startWatching()
{
    if (!dispatcher || isWatching())
        return;
    VL_ASSERT(QThread::currentThread() == dispatcher->thread());
    // The hook is process-wide and stays registered, so a function-local static registers it once,
    // however many watchdogs start.
    static const bool hooked = QInternal::registerCallback(QInternal::EventNotifyCallback, eventWillBeDelivered);
    Q_UNUSED(hooked);
    watchingThisThread = this;
    // Direct connections: the calls run on the loop's own thread, inside its notifications.
    awakeConnection = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] { passDidBegin(); }, Qt::DirectConnection);
    blockConnection = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { passWillEnd(); },
        Qt::DirectConnection);
}

void VLRunLoopWatchdog::stopWatching()
{
    // Another watchdog may have taken this thread's slot, and must keep it. The slot is
    // thread-local, so the call belongs on the loop's thread.
    if (watchingThisThread == this)
        watchingThisThread = nullptr;
    QObject::disconnect(awakeConnection);
    QObject::disconnect(blockConnection);
    awakeConnection = {};
    blockConnection = {};
    passStart.reset();
}

void VLRunLoopWatchdog::passDidBegin()
{
    if (!passStart)
        passStart = clock();
}

void VLRunLoopWatchdog::passWillEnd()
{
    if (!passStart)
        return;
    const double duration = clock() - *passStart;
    // Cleared before the handler runs. With a threshold of 0.2, a pass from 10.0 to 10.25 is
    // reported as 0.25.
    passStart.reset();
    if (duration > stallThreshold)
        iterationStalledWithDuration(duration);
}

void VLRunLoopWatchdog::iterationStalledWithDuration(double duration)
{
    VL_LOG(QStringLiteral("Event loop pass took %1 s (more than %2 s)").arg(duration).arg(stallThreshold));
    if (didStall)
        didStall(duration);
}
