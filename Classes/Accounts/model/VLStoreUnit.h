#pragma once

#include "Dispatch/OperationQueue.h"
#include "Reactive/Signal.h"

#include <functional>
#include <memory>

// One unit of a cache's store work as a cold signal: each subscription puts one operation on the
// queue, which runs the body with the subscriber; the body sends the unit's values and its end
// itself. Disposing the subscription before the operation starts withdraws it.
template <class T>
rx::Signal<T> vl_storeUnit(const std::shared_ptr<vl::OperationQueue> &queue,
                           std::function<void(const rx::SubscriberPtr<T> &)> body)
{
    return rx::Signal<T>::create([queue, body = std::move(body)](const rx::SubscriberPtr<T> &subscriber) {
        const vl::OperationPtr operation = queue->add([subscriber, body](const vl::Operation &) {
            if (!subscriber->isDisposed())
                body(subscriber);
        });
        return rx::Disposable::create([operation] { operation->cancel(); });
    });
}
