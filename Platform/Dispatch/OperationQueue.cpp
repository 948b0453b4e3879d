/*
 * Limits how many operations run at once on a global dispatch queue. Adding an operation appends
 * it and calls startMore(), which moves waiting entries into free slots; each finished block frees
 * its slot and calls startMore() again, so the queue drains itself without a thread of its own.
 */
#include "OperationQueue.h"

namespace vl {

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    struct Entry {
        OperationPtr operation;
        std::function<void(const Operation &)> block;
    };

    int limit = 1;
    DispatchQueue pool;
    mutable std::mutex mutex;
    std::deque<Entry> waiting;
    int running = 0;

    // Starts waiting blocks while slots are free; called with the lock not held.
    void startMore()
    {
        for (;;) {
            Entry entry;
            {
                std::lock_guard lock(mutex);
                if (running >= limit || waiting.empty())
                    return;
                entry = std::move(waiting.front());
                waiting.pop_front();
                // An operation cancelled while waiting is discarded here without taking a slot.
                if (entry.operation->isCancelled())
                    continue;
                ++running;
            }
            // The captured state lets added blocks finish after the OperationQueue itself is
            // destroyed.
            pool.async([self = shared_from_this(), entry = std::move(entry)] {
                // Cancelling may happen between the submission and this point; the block is then
                // skipped, but its slot must still be freed below.
                if (!entry.operation->isCancelled())
                    entry.block(*entry.operation);
                {
                    std::lock_guard lock(self->mutex);
                    --self->running;
                }
                self->startMore();
            });
        }
    }
};

OperationQueue::OperationQueue(const QString &name, int maxConcurrentOperations, DispatchPriority priority)
    : queueName(name), limit(maxConcurrentOperations), state(std::make_shared<State>())
{
    // With a limit of 0 or less nothing would ever start, so 0 or -3 becomes 1.
    state->limit = maxConcurrentOperations > 0 ? maxConcurrentOperations : 1;
    state->pool = DispatchQueue::global(priority);
}

OperationQueue::~OperationQueue() = default;

OperationPtr OperationQueue::add(std::function<void(const Operation &)> block)
{
    auto operation = std::make_shared<Operation>();
    {
        std::lock_guard lock(state->mutex);
        state->waiting.push_back({operation, std::move(block)});
    }
    state->startMore();
    return operation;
}

int OperationQueue::runningCount() const
{
    std::lock_guard lock(state->mutex);
    return state->running;
}

}  // namespace vl
