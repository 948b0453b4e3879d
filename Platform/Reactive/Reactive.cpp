/*
 * Holds the non-template parts of the signal operators: the error for dropped work, the blocking
 * wait behind first(), and the signal behind takeUntil(object). The first two meet in an abandoned
 * wait: its state is finished with droppedWorkError(), which turns the predicate that blockUntil()
 * tests true.
 */
#include "Reactive.h"

#include "Dispatch/BlockingScope.h"
#include "Dispatch/DispatchQueue.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

namespace rx {

const QString SignalErrorDomain = QStringLiteral("rx.Signal");
const QString CommandErrorDomain = QStringLiteral("rx.Command");

namespace detail {

Error droppedWorkError()
{
    // The reason reflects the state at this call; shutdown is tested first, so it wins when the
    // application object is gone too.
    QString reason;
    if (vl::dispatchHasShutDown())
        reason = QStringLiteral("The work it waited for was dropped: background work has shut down.");
    else if (!QCoreApplication::instance())
        reason = QStringLiteral(
            "The work it waited for was dropped: there is no application object to run work on the main thread.");
    else
        reason = QStringLiteral("The work it waited for was released without ever sending its result.");
    return Error(SignalErrorDomain, SignalErrorDropped, {{ErrorLocalizedDescriptionKey, reason}});
}

void blockUntil(std::mutex &mutex, std::condition_variable &condition, const std::function<bool()> &predicate)
{
    std::unique_lock lock(mutex);
    if (vl::isMainThread() && QCoreApplication::instance()) {
        // Work that finishes on the main thread needs the event loop to turn.
        while (!predicate()) {
            // Handlers run below may take this same mutex, as WaitState::finish() does, so holding
            // it would deadlock.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
            lock.lock();
            // Pauses for at most 1 ms, or until notified, so the loop does not spin.
            condition.wait_for(lock, std::chrono::milliseconds(1), predicate);
        }
        return;
    }
    vl::BlockingScope waiting;
    // Without a timeout, whoever makes the predicate true must notify the condition.
    condition.wait(lock, predicate);
}

Signal<Unit> objectDestroyed(const QObject *object)
{
    // Becomes null when the object dies, so a later subscription completes at once.
    QPointer<QObject> guarded(const_cast<QObject *>(object));
    return Signal<Unit>::create([guarded](const SubscriberPtr<Unit> &subscriber) {
        if (!guarded) {
            subscriber->sendNext(Unit{});
            subscriber->sendCompleted();
            return Disposable();
        }
        // With no context object given, the lambda runs directly on the destroying thread.
        const QMetaObject::Connection connection = QObject::connect(guarded.data(), &QObject::destroyed, [subscriber] {
            subscriber->sendNext(Unit{});
            subscriber->sendCompleted();
        });
        return Disposable::create([connection] { QObject::disconnect(connection); });
    });
}

}  // namespace detail

}  // namespace rx
