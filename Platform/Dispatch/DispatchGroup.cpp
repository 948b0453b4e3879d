#include "DispatchGroup.h"

#include "BlockingScope.h"
#include "Log.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace vl {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable emptied;
    long count = 0;
    std::vector<std::pair<DispatchQueue, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state(std::make_shared<State>()) {}

void DispatchGroup::enter() const
{
    std::lock_guard lock(state->mutex);
    ++state->count;
}

void DispatchGroup::leave() const
{
    std::vector<std::pair<DispatchQueue, std::function<void()>>> due;
    {
        std::lock_guard lock(state->mutex);
        VL_ASSERT_MSG(state->count > 0, QStringLiteral("Unbalanced leave of a dispatch group"));
        if (--state->count == 0) {
            due.swap(state->notifications);
            state->emptied.notify_all();
        }
    }
    for (auto &[queue, block] : due)
        queue.async(std::move(block));
}

void DispatchGroup::async(const DispatchQueue &queue, std::function<void()> block) const
{
    enter();
    queue.async([group = *this, block = std::move(block)] {
        block();
        group.leave();
    });
}

void DispatchGroup::notify(const DispatchQueue &queue, std::function<void()> block) const
{
    {
        std::lock_guard lock(state->mutex);
        if (state->count > 0) {
            state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

bool DispatchGroup::wait(double timeoutSeconds) const
{
    BlockingScope waiting;
    std::unique_lock lock(state->mutex);
    if (timeoutSeconds < 0) {
        state->emptied.wait(lock, [this] { return state->count == 0; });
        return true;
    }
    return state->emptied.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return state->count == 0; });
}

long DispatchGroup::count() const
{
    std::lock_guard lock(state->mutex);
    return state->count;
}

}  // namespace vl
