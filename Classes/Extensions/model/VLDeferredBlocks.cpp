/*
 * Hands blocks to a timer, to the main thread or to a global queue. A delayed block lives in one
 * request shared by the timer's lambda and the caller's identifier; cancelling only sets a flag
 * there, which the lambda reads when the timer fires.
 */
#include "VLDeferredBlocks.h"

#include "Dispatch/DispatchQueue.h"
#include "Log.h"
#include "MainThread.h"

#include <QTimer>

#include <atomic>
#include <cmath>

struct VLDelayedBlock {
    explicit VLDelayedBlock(std::function<void()> block) : block(std::move(block)) {}
    const std::function<void()> block;
    // Atomic, since a cancel may come from another thread than the timer's.
    std::atomic<bool> cancelled{false};
};

VLBlockIdentifier performBlock(std::function<void()> block, double delay)
{
    VL_ASSERT(block != nullptr);
    auto request = std::make_shared<VLDelayedBlock>(std::move(block));
    // A delay of 0.25 gives 250; zero still waits for the event loop, so the block never runs
    // inside this call.
    const int milliseconds = delay <= 0 ? 0 : int(std::lround(delay * 1000.0));
    // Without a context object the timer fires in the calling thread's event loop.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, [request] {
        if (!request->cancelled.load())
            reallyPerformBlock(request->block);
    });
    return request;
}

void cancelPreviousPerformBlockRequestsWithId(const VLBlockIdentifier &identifier)
{
    if (identifier)
        identifier->cancelled.store(true);
}

void reallyPerformBlock(const std::function<void()> &block)
{
    block();
}

void performBlockOnMainThread(std::function<void()> block)
{
    vl::postToMainThread(std::move(block));
}

void performBlockInBackground(std::function<void()> block)
{
    vl::DispatchQueue::global(vl::DispatchPriority::Default).async(std::move(block));
}
