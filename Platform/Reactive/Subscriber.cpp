#include "Subscriber.h"

#include "Dispatch/DispatchQueue.h"

namespace rx::detail {

std::shared_ptr<SubscriberCore> SubscriberCore::make(std::shared_ptr<const Callbacks> callbacks)
{
    std::shared_ptr<SubscriberCore> core(new SubscriberCore);
    core->callbacks = std::move(callbacks);
    // Disposal drops what is queued and releases what the callbacks hold (a callback running
    // right now keeps its own reference until it returns).
    core->disposables.add(Disposable::create([weak = std::weak_ptr<SubscriberCore>(core)] {
        if (auto strong = weak.lock())
            strong->close();
    }));
    return core;
}

void SubscriberCore::pushNext(std::shared_ptr<const void> value)
{
    push(Queued{std::move(value), nullptr, Kind::Next, std::this_thread::get_id()});
}

void SubscriberCore::pushError(const Error &error)
{
    push(Queued{nullptr, std::make_unique<Error>(error), Kind::Error, std::this_thread::get_id()});
}

void SubscriberCore::pushCompleted()
{
    push(Queued{nullptr, nullptr, Kind::Completed, std::this_thread::get_id()});
}

void SubscriberCore::push(Queued event)
{
    const bool terminal = event.kind != Kind::Next;
    std::lock_guard lock(mutex);
    if (terminalQueued || !callbacks)
        return;
    terminalQueued = terminal;
    queue.push_back(std::move(event));
}

void SubscriberCore::close()
{
    std::shared_ptr<const Callbacks> released;
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(mutex);
        released = std::move(callbacks);
        callbacks = nullptr;
        terminalQueued = true;
        dropped.swap(queue);
    }
}

void SubscriberCore::sendNext(const std::shared_ptr<SubscriberCore> &core, const void *value,
                              std::shared_ptr<const void> (*makeCopy)(const void *))
{
    // The reference given is the subscriber's own, which a callback may destroy: hold the core here.
    const std::shared_ptr<SubscriberCore> self = core;
    std::unique_lock lock(self->mutex);
    if (self->terminalQueued || !self->callbacks)
        return;
    if (self->draining || !self->queue.empty()) {
        // Someone delivers (or will deliver) what is queued before this value: queue it behind.
        lock.unlock();
        self->pushNext(makeCopy(value));
        drain(self);
        return;
    }
    // Nothing queued and nobody delivering: this thread takes the delivery role and hands the value
    // over where it is, as if it had been queued and taken off the queue at once.
    self->draining = true;
    std::shared_ptr<const Callbacks> held = self->callbacks;
    lock.unlock();
    held->next(value);
    held.reset();
    lock.lock();
    deliver(self, lock);
}

void SubscriberCore::drain(const std::shared_ptr<SubscriberCore> &core)
{
    // As in sendNext: the subscriber that holds the given reference may go in a callback.
    const std::shared_ptr<SubscriberCore> self = core;
    std::unique_lock lock(self->mutex);
    if (self->draining)
        return;
    self->draining = true;
    deliver(self, lock);
}

void SubscriberCore::deliver(const std::shared_ptr<SubscriberCore> &self, std::unique_lock<std::mutex> &lock)
{
    const std::thread::id me = std::this_thread::get_id();
    int foreign = 0;
    for (;;) {
        if (self->queue.empty() || !self->callbacks) {
            self->draining = false;
            return;
        }
        if (foreign >= foreignEventsPerDrain) {
            lock.unlock();
            // A flood from other threads goes on on a worker, so this sender is not held up by it.
            vl::DispatchQueue::global().async([self] {
                std::unique_lock handedLock(self->mutex);
                deliver(self, handedLock);
            });
            return;
        }
        Queued item = std::move(self->queue.front());
        self->queue.pop_front();
        if (item.sender != me)
            ++foreign;
        std::shared_ptr<const Callbacks> held = self->callbacks;
        const bool terminal = item.kind != Kind::Next;
        if (terminal)
            self->callbacks = nullptr;
        lock.unlock();
        switch (item.kind) {
        case Kind::Next:
            held->next(item.value.get());
            break;
        case Kind::Error:
            held->error(*item.error);
            break;
        case Kind::Completed:
            held->completed();
            break;
        }
        held.reset();
        item = Queued{};
        if (terminal) {
            // Tearing down upstream work happens after the terminal callback, unlocked.
            self->disposables.dispose();
            lock.lock();
            self->draining = false;
            return;
        }
        lock.lock();
    }
}

}  // namespace rx::detail
