#pragma once

#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryAttempting.h"

#include "Error.h"
#include "Log.h"
#include "Reactive/Scheduler.h"
#include "Reactive/Subject.h"

#include <functional>

// Connects error recovery to signals: carrying out a choice as a signal of its outcome, and letting a
// failing operation continue with the choice the user makes instead of ending in its error.

// Carries out the option at the index now and sends whether it produced a continuation, then
// completes. In a sheet the outcome reaches every subscriber, also one that comes after the attempt.
rx::Signal<bool> qrv_attemptRecoveryFromError(const QRVErrorRecoveryAttemptingPtr &attempter, const Error &error,
                                              qsizetype optionIndex, bool presentedInSheet);

// The handler of a sheet's attempt: sends the outcome to the subject and completes it.
void qrv_didRecover(const rx::Subject<bool> &subject, bool didRecover, void *contextInfo);

namespace qrv_detail {

// What a failed operation continues with (see qrv_forwardResultsFromErrorRecoveryAttempt).
rx::Signal<QVariant> continuationAfterError(const Error &error, const std::function<void(const Error &)> &errorBlock);

}  // namespace qrv_detail

// Values and completion pass unchanged. When the signal fails, errorBlock presents the error on the
// main thread, always in a later turn of the event loop:
// - the error carries a QRVErrorRecoveryAttempter: the result first follows the attempter's
//   recoveryResults and then presents the error, so the option the user chooses becomes the
//   continuation ("Try Again" re-runs the operation; "Cancel" fails with the same error). Disposing
//   withdraws a presentation that has not happened yet.
// - any other error: the error is presented and then the result fails with it.
// Values of the continuation are read back as T.
template <class T>
rx::Signal<T> qrv_forwardResultsFromErrorRecoveryAttempt(const rx::Signal<T> &signal,
                                                         std::function<void(const Error &error)> errorBlock)
{
    VL_ASSERT(errorBlock != nullptr);
    return signal
        .catchError([errorBlock](const Error &error) {
            const rx::Signal<QVariant> continuation = qrv_detail::continuationAfterError(error, errorBlock);
            if constexpr (std::is_same_v<T, QVariant>)
                return continuation;
            else
                return continuation.map([](const QVariant &value) { return qvariant_cast<T>(value); });
        })
        .setName(QStringLiteral("[%1] -qrv_forwardResultsFromErrorRecoveryAttempt:").arg(signal.name()));
}
