#pragma once

#include <QTimer>

#include <functional>
#include <memory>

// Timers that run a block, on the event loop of the thread that starts them.

// A timer that calls the block every interval (seconds), or once when it does not repeat; not yet
// started.
std::unique_ptr<QTimer> vl_timerWithTimeInterval(double interval, bool repeats, std::function<void()> block);
// The same timer, started on the calling thread.
std::unique_ptr<QTimer> vl_scheduledTimerWithTimeInterval(double interval, bool repeats, std::function<void()> block);
