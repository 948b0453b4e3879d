#include "Reactive.h"

#include "Dispatch/DispatchQueue.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace rx {

const QString SignalErrorDomain = QStringLiteral("rx.Signal");
const QString CommandErrorDomain = QStringLiteral("rx.Command");

namespace detail {

void handOffDelivery(std::function<void()> delivery) { vl::DispatchQueue::global().async(std::move(delivery)); }

void blockUntil(std::mutex &mutex, std::condition_variable &condition, const std::function<bool()> &predicate)
{
    std::unique_lock lock(mutex);
    if (vl::isMainThread() && QCoreApplication::instance()) {
        // Work that finishes on the main thread needs the event loop to turn.
        while (!predicate()) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
            lock.lock();
            condition.wait_for(lock, std::chrono::milliseconds(1), predicate);
        }
        return;
    }
    condition.wait(lock, predicate);
}

}  // namespace detail

}  // namespace rx
