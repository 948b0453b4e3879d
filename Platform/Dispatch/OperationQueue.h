#pragma once

#include "DispatchQueue.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vl {

// One unit of work of an OperationQueue. Cancelling withdraws it when it has not started; a running
// block may ask isCancelled() to stop early.
class Operation {
public:
    void cancel() { cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled{false};
};
using OperationPtr = std::shared_ptr<Operation>;

// A queue that starts its blocks in the order they were added and runs at most a fixed number of
// them at once, each on a thread of the global pool of its priority. The caches' store work and the
// avatar downloads go through such queues so that neither can flood the pool.
class OperationQueue {
public:
    OperationQueue(const QString &name, int maxConcurrentOperations,
                   DispatchPriority priority = DispatchPriority::Default);
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const { return queueName; }
    int maxConcurrentOperationCount() const { return limit; }

    // The block receives its own operation (to check for cancellation); a cancelled operation that
    // has not started never runs.
    OperationPtr add(std::function<void(const Operation &)> block);

    // How many blocks are running now (for tests and benchmarks).
    int runningCount() const;

private:
    struct State;
    const QString queueName;
    const int limit;
    const std::shared_ptr<State> state;
};

}  // namespace vl
