/*
 * Keeps a count of outstanding work in a state shared by the copies of a group. The leave that
 * brings the count to zero wakes the waiters and hands the stored notifications to their queues.
 * Work given to async() enters at once and leaves through a guard object, which also covers a
 * block that is released without having run. Such a drop is recorded in the state, and a later
 * wait reports it as failure.
 */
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
    bool dropped = false;  // a block of the group was dropped at shutdown: waits fail
    std::vector<std::pair<DispatchQueue, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state(std::make_shared<State>())
{}

void DispatchGroup::enter() const
{
    std::lock_guard lock(state->mutex);
    ++state->count;
}

void DispatchGroup::leave() const
{
    // Filled under the lock but submitted after it, so no queue code runs while the group's mutex
    // is held.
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
    // The entry leaves the group when its block has run, or when the block is released unrun
    // (dropped at shutdown): then the group notes that its work was dropped, so that a wait for it
    // ends and fails instead of waiting for ever.
    class Entry {
    public:
        explicit Entry(DispatchGroup group) : group(std::move(group)) {}
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        ~Entry()
        {
            if (ran)
                return;
            {
                // The flag is set before leave() wakes the waiters, so they see it. The lock ends
                // first because leave() takes the same mutex.
                std::lock_guard lock(group.state->mutex);
                group.state->dropped = true;
            }
            group.leave();
        }
        void finish()
        {
            ran = true;
            group.leave();
        }

    private:
        DispatchGroup group;
        bool ran = false;
    };
    enter();
    // std::function needs a copyable callable, so the entry is shared: its destructor acts once,
    // when the last copy of the lambda goes.
    queue.async([entry = std::make_shared<Entry>(*this), block = std::move(block)] {
        block();
        entry->finish();
    });
}

void DispatchGroup::notify(const DispatchQueue &queue, std::function<void()> block) const
{
    {
        // Checking and storing under one lock keeps the last leave from slipping in between, which
        // would strand the notification.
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
    bool emptied = false;
    bool dropped = false;
    {
        BlockingScope waiting;
        std::unique_lock lock(state->mutex);
        const auto empty = [this] { return state->count == 0; };
        if (timeoutSeconds < 0) {
            state->emptied.wait(lock, empty);
            emptied = true;
        } else {
            emptied = state->emptied.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), empty);
        }
        // Nothing resets this flag, so after one drop every later wait on the group fails too.
        dropped = state->dropped;
    }
    if (emptied && dropped) {
        VL_LOG(QStringLiteral("A dispatch group's work was dropped at shutdown; the wait for it failed."));
        return false;
    }
    return emptied;
}

long DispatchGroup::count() const
{
    std::lock_guard lock(state->mutex);
    return state->count;
}

}  // namespace vl
