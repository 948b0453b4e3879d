#pragma once

#include <functional>

// The main thread is the one that runs the Qt event loop; windows and view-model state live there.
namespace vl {

bool isMainThread();

// Runs the block on the main thread's event loop, after the blocks posted before it.
// Needs a QCoreApplication.
void postToMainThread(std::function<void()> block);

// Runs the block on the main thread after the delay, through the event loop's timers.
void postToMainThreadAfter(double seconds, std::function<void()> block);

}  // namespace vl
