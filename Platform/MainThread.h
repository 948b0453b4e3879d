#pragma once

#include "Dispatch/DelayedBlock.h"

#include <functional>

// The main thread is the one that runs the Qt event loop; windows and view-model state live there.
namespace vl {

bool isMainThread();

// Runs the block on the main thread's event loop, after the blocks posted before it. Without an
// application object (none yet, or it is gone at the end of the program) there is no event loop to
// run it: the block is dropped, with one log line for the first such block. Blocks still waiting
// when the application object goes away are dropped the same way, on the main thread.
void postToMainThread(std::function<void()> block);

// Runs the block on the main thread after the delay; cancelling the handle withdraws it.
DelayedBlock postToMainThreadAfter(double seconds, std::function<void()> block);

}  // namespace vl
