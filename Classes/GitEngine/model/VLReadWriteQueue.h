#pragma once

#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"
#include "Log.h"
#include "Reactive/Reactive.h"

#include <QString>

#include <memory>

// A repository's operation queue: it decides when each git operation may start.
//
// Operations are admitted in the order in which they are subscribed. Any number of concurrent
// (reading) operations run together; an exclusive (writing) operation waits until every operation
// admitted before it has ended, then runs alone, and holds back every operation subscribed after
// it until it has ended. There are no priorities and no overtaking.
//
// The queue only decides when a work signal is subscribed; the work itself runs wherever the work
// signal puts it (for repository operations, the connection's own serial scheduler), so the
// queue's threads are held only for the instant of admission.
//
// Disposing a subscription before its work has started withdraws it (the work never runs);
// disposing it afterwards only stops delivery: the work runs to its end and frees its slot then.
// So every work signal must terminate, or it holds its slot for ever.
class VLReadWriteQueue {
public:
    explicit VLReadWriteQueue(const QString &name);
    ~VLReadWriteQueue();
    VLReadWriteQueue(const VLReadWriteQueue &) = delete;
    VLReadWriteQueue &operator=(const VLReadWriteQueue &) = delete;

    QString name() const { return queueName; }
    QString description() const;

    // A cold signal: each subscription admits the work as a concurrent operation and sends what
    // the work sends.
    template <class T>
    rx::Signal<T> addConcurrentSignal(const rx::Signal<T> &workSignal) const
    {
        VL_ASSERT(!workSignal.isNull());
        const vl::DispatchQueue queue = operationSchedulingQueue;
        const vl::DispatchGroup group = concurrentOperationsGroup;
        return rx::Signal<T>::create([queue, group, workSignal](const rx::SubscriberPtr<T> &subscriber) {
                   rx::Disposable admission = rx::Disposable::create();
                   queue.async([admission, group, workSignal, subscriber] {
                       if (admission.isDisposed())
                           return;
                       group.enter();
                       // The work's own subscription is not tied to the caller's: once started,
                       // the work runs to its end, and its end frees the slot.
                       workSignal.subscribe([subscriber](const T &value) { subscriber->sendNext(value); },
                                            [subscriber, group](const Error &error) {
                                                subscriber->sendError(error);
                                                group.leave();
                                            },
                                            [subscriber, group] {
                                                subscriber->sendCompleted();
                                                group.leave();
                                            });
                   });
                   return admission;
               })
            .setName(QStringLiteral("%1 addConcurrentSignal:").arg(description()));
    }

    // The same with exclusive admission.
    template <class T>
    rx::Signal<T> addExclusiveSignal(const rx::Signal<T> &workSignal) const
    {
        VL_ASSERT(!workSignal.isNull());
        const vl::DispatchQueue queue = operationSchedulingQueue;
        const vl::DispatchGroup group = concurrentOperationsGroup;
        return rx::Signal<T>::create([queue, group, workSignal](const rx::SubscriberPtr<T> &subscriber) {
                   rx::Disposable admission = rx::Disposable::create();
                   queue.barrierAsync([admission, queue, group, workSignal, subscriber] {
                       if (admission.isDisposed())
                           return;
                       // Nothing submitted later starts before the matching resume.
                       queue.suspend();
                       group.notify(vl::DispatchQueue::global(vl::DispatchPriority::High),
                                    [admission, queue, workSignal, subscriber] {
                                        if (admission.isDisposed()) {
                                            queue.resume();
                                            return;
                                        }
                                        workSignal.subscribe(
                                            [subscriber](const T &value) { subscriber->sendNext(value); },
                                            [subscriber, queue](const Error &error) {
                                                subscriber->sendError(error);
                                                queue.resume();
                                            },
                                            [subscriber, queue] {
                                                subscriber->sendCompleted();
                                                queue.resume();
                                            });
                                    });
                   });
                   return admission;
               })
            .setName(QStringLiteral("%1 addExclusiveSignal:").arg(description()));
    }

private:
    const QString queueName;
    vl::DispatchGroup concurrentOperationsGroup;
    vl::DispatchQueue operationSchedulingQueue;
};
