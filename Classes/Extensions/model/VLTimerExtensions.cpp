/*
 * Builds precise timers owned by the caller; destroying the returned pointer ends the calls.
 */
#include "VLTimerExtensions.h"

#include <cmath>

std::unique_ptr<QTimer> vl_timerWithTimeInterval(double interval, bool repeats, std::function<void()> block)
{
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds: 1.5 gives 1500, and 0.0004 rounds to 0.
    timer->setInterval(interval <= 0 ? 0 : int(std::lround(interval * 1000.0)));
    timer->setSingleShot(!repeats);
    // The timer is also the context object, so the block runs in the timer's thread.
    if (block)
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(block));
    return timer;
}

std::unique_ptr<QTimer> vl_scheduledTimerWithTimeInterval(double interval, bool repeats, std::function<void()> block)
{
    auto timer = vl_timerWithTimeInterval(interval, repeats, std::move(block));
    timer->start();
    return timer;
}
