/*
 * Counts the nested scopes of each thread, so that only the outermost one on a worker thread
 * reports to the pool that the thread blocks and resumes.
 */
#include "BlockingScope.h"

#include "WorkerPool.h"

namespace vl {

namespace {

thread_local int blockingDepth = 0;

}  // namespace

BlockingScope::BlockingScope() : outermost(blockingDepth++ == 0)
{
    if (outermost && detail::WorkerPool::isWorkerThread())
        handedOver = detail::WorkerPool::shared().enterBlocking();
}

BlockingScope::~BlockingScope()
{
    if (handedOver)
        detail::WorkerPool::shared().leaveBlocking();
    --blockingDepth;
}

}  // namespace vl
