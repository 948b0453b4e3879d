#pragma once

#include <functional>
#include <memory>

// Running a block later: after a delay on the calling thread's event loop, soon on the main thread,
// or in the background.

struct VLDelayedBlock;
// Identifies one delayed block, for cancelling it.
using VLBlockIdentifier = std::shared_ptr<VLDelayedBlock>;

// Runs the block after the delay (seconds) on the calling thread, whose event loop must be running
// (in practice the main thread's). Answers the request's identifier.
VLBlockIdentifier performBlock(std::function<void()> block, double delay);
// Withdraws the delayed block if it has not run yet. May be called from any thread.
void cancelPreviousPerformBlockRequestsWithId(const VLBlockIdentifier &identifier);
// Calls the block.
void reallyPerformBlock(const std::function<void()> &block);

// Runs the block on the main thread's event loop, in a later turn.
void performBlockOnMainThread(std::function<void()> block);
// Runs the block on the global concurrent queue of default priority.
void performBlockInBackground(std::function<void()> block);
