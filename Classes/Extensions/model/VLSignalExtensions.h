#pragma once

#include "Extensions/VLClock.h"

#include "Log.h"
#include "MainThread.h"
#include "Reactive/Reactive.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>

// Stream transformations the whole program uses on signals: delivering results on the main thread,
// combining named state into one dictionary, continuing an empty signal, dropping repeated values,
// reading process output line by line, and timing operations.

// Re-sends every value, error and completion on the main thread. The thread is looked at for each
// event: one that arrives on the main thread is delivered at once, before the sender's call returns
// (so it may overtake events queued earlier from other threads); any other is queued to the main
// thread's event loop, in order. Disposing ends the subscription to the signal; a delivery already
// queued is not withdrawn, though the subscriber no longer receives it.
template <class T>
rx::Signal<T> vl_ensureDeliveryOnMainThread(const rx::Signal<T> &signal)
{
    return rx::Signal<T>::create([signal](const rx::SubscriberPtr<T> &subscriber) {
        auto deliver = [](std::function<void()> event) {
            if (vl::isMainThread())
                event();
            else
                rx::Scheduler::mainThread()->schedule(std::move(event));
        };
        signal.subscribeFor(
            subscriber,
            [subscriber, deliver](const T &value) { deliver([subscriber, value] { subscriber->sendNext(value); }); },
            [subscriber, deliver](const Error &error) {
                deliver([subscriber, error] { subscriber->sendError(error); });
            },
            [subscriber, deliver] { deliver([subscriber] { subscriber->sendCompleted(); }); });
        return rx::Disposable();
    });
}

// Combines named signals into a signal of dictionaries holding each name's latest value. Every
// member counts as having sent an invalid QVariant (nothing) first, so the first dictionary comes as
// soon as all members are subscribed, without the names that have sent nothing yet; a member whose
// latest value is invalid is absent; a member repeating its value sends no new dictionary. Completes
// when every member has completed, fails with the first error.
rx::Signal<QVariantMap> vl_combineSignalsInDictionary(const QMap<QString, rx::Signal<QVariant>> &signals);

// Sends the signal's values; when it completes without having sent a value, continues with the
// other signal. Whether a value was sent is one flag shared by every subscription of the returned
// signal: once any subscription saw a value, none continues with the other signal. An error ends
// the result without subscribing to the other signal.
template <class T>
rx::Signal<T> vl_ifEmptyConcat(const rx::Signal<T> &signal, const rx::Signal<T> &otherwise)
{
    auto nothingSent = std::make_shared<std::atomic<std::int32_t>>(1);
    return rx::Signal<T>::create([signal, otherwise, nothingSent](const rx::SubscriberPtr<T> &subscriber) {
        signal.subscribeFor(
            subscriber,
            [subscriber, nothingSent](const T &value) {
                nothingSent->fetch_and(0, std::memory_order_seq_cst);
                subscriber->sendNext(value);
            },
            [subscriber](const Error &error) { subscriber->sendError(error); },
            [subscriber, nothingSent, otherwise] {
                if (nothingSent->load(std::memory_order_seq_cst) == 1)
                    otherwise.subscribeFor(subscriber, [subscriber](const T &value) { subscriber->sendNext(value); });
                else
                    subscriber->sendCompleted();
            });
        return rx::Disposable();
    });
}

// Sends each value only the first time a subscription sees it (by equality; the values need a
// qHash). Every subscription starts with nothing seen.
template <class T>
rx::Signal<T> vl_uniqueValues(const rx::Signal<T> &signal)
{
    return rx::Signal<T>::create([signal](const rx::SubscriberPtr<T> &subscriber) {
               // A subscription's events never overlap, so the set needs no lock.
               auto seen = std::make_shared<QSet<T>>();
               signal.subscribeFor(subscriber, [subscriber, seen](const T &value) {
                   if (seen->contains(value))
                       return;
                   seen->insert(value);
                   subscriber->sendNext(value);
               });
               return rx::Disposable();
           })
        .setName(QStringLiteral("[%1] -vl_uniqueValues").arg(signal.name()));
}

// Decodes each piece of data (stringFromData) and sends its non-empty lines, all lines of one piece
// before those of the next. Lines end at LF, CR, CR LF, U+2028 and U+2029; a line split across two
// pieces comes as two lines.
rx::Signal<QString> vl_nonEmptyLinesFromData(const rx::Signal<QByteArray> &data);

// Passes the signal's events unchanged and calls the block, on the thread that ends the signal,
// with the seconds from the start of each subscription to its completion or error. A subscription
// disposed before the end calls nothing. The block must be given.
template <class T>
rx::Signal<T> vl_benchmark(const rx::Signal<T> &signal, std::function<void(double seconds)> terminationBlock)
{
    VL_ASSERT(terminationBlock != nullptr);
    return rx::Signal<T>::defer([signal, terminationBlock] {
        const double start = VLClock::secondsSinceEpoch();
        return signal.doFinished([terminationBlock, start] { terminationBlock(VLClock::secondsSinceEpoch() - start); });
    });
}
