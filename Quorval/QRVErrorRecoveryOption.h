#pragma once

#include "Error.h"
#include "Reactive/Signal.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// One choice offered with an error, such as "Try Again": a title, and an action that receives the
// error and returns the signal that continues the interrupted work (a null signal when the choice
// cannot continue it). Options are shared objects; a copy is the same option.
//
// Continuations carry QVariant values so that one attempter serves operations of any value type;
// qrv_variantSignal wraps a typed signal, and qrv_forwardResultsFromErrorRecoveryAttempt unwraps.
class QRVErrorRecoveryOption {
public:
    using CatchBlock = std::function<rx::Signal<QVariant>(const Error &error)>;

    // The title must not be null and the action must be given.
    QRVErrorRecoveryOption(const QString &localizedTitle, CatchBlock catchBlock);
    // An option that shares another option's action object (and so may equal it).
    QRVErrorRecoveryOption(const QString &localizedTitle, std::shared_ptr<const CatchBlock> catchBlock);

    // The one "Cancel" option of the process: its continuation fails with the error it was given.
    static std::shared_ptr<QRVErrorRecoveryOption> cancelRecoveryOption();

    QString localizedTitle() const { return title; }
    const std::shared_ptr<const CatchBlock> &catchBlock() const { return block; }

    // Equal when the titles are equal and the action is the same object.
    bool operator==(const QRVErrorRecoveryOption &other) const;
    // The title's hash, so options that differ only in their action share it.
    size_t hash() const;
    QString debugDescription() const;

private:
    QString title;
    std::shared_ptr<const CatchBlock> block;
};

using QRVErrorRecoveryOptionPtr = std::shared_ptr<QRVErrorRecoveryOption>;

// A typed signal as the continuation of a recovery option.
template <class T>
rx::Signal<QVariant> qrv_variantSignal(const rx::Signal<T> &signal)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return signal;
    else
        return signal.map([](const T &value) { return QVariant::fromValue(value); });
}
