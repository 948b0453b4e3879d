#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace vl {

// A block submitted for later (DispatchQueue::after, postToMainThreadAfter). Cancelling it withdraws
// the block if it is still waiting for its time, and releases what the block captured at once.
// Copies share the block; a default-constructed handle has nothing to cancel.
class DelayedBlock {
public:
    DelayedBlock() = default;
    explicit DelayedBlock(std::function<void()> withdraw) : state(std::make_shared<State>())
    {
        state->withdraw = std::move(withdraw);
    }

    void cancel() const
    {
        if (!state)
            return;
        std::function<void()> withdraw;
        {
            std::lock_guard lock(state->mutex);
            withdraw.swap(state->withdraw);
        }
        if (withdraw)
            withdraw();
    }

    bool isNull() const { return !state; }

private:
    struct State {
        std::mutex mutex;
        std::function<void()> withdraw;
    };
    std::shared_ptr<State> state;
};

}  // namespace vl
