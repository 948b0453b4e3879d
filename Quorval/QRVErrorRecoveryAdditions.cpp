/*
 * Carries recovery choices between attempters and signals. An attempt runs through the attempter
 * at the moment of the call, and its answer becomes a signal: directly when there is no sheet,
 * through a replaying subject when there is one. For a failed operation, a suitable attempter
 * found in the error supplies the continuation, while errorBlock presents the error on the main
 * thread.
 */
#include "QRVErrorRecoveryAdditions.h"

#include "QRVErrorExtensions.h"

rx::Signal<bool> qrv_attemptRecoveryFromError(const QRVErrorRecoveryAttemptingPtr &attempter, const Error &error,
                                              qsizetype optionIndex, bool presentedInSheet)
{
    VL_ASSERT(attempter != nullptr);
    if (!presentedInSheet)
        return rx::Signal<bool>::just(attempter->attemptRecoveryFromError(error, optionIndex));

    const rx::ReplaySubject<bool> outcome(
        rx::ReplaySubject<bool>::unlimited,
        QStringLiteral("-qrv_attemptRecoveryFromError: %1 optionIndex: %2 presentedInSheet: %3")
            .arg(qrv_description(error))
            .arg(optionIndex)
            .arg(int(presentedInSheet)));
    // The attempter may call the handler before this returns, as QRVErrorRecoveryAttempter does;
    // the replaying subject keeps the outcome for whoever subscribes afterwards.
    attempter->attemptRecoveryFromError(
        error, optionIndex,
        [outcome](bool didRecover, void *contextInfo) { qrv_didRecover(outcome, didRecover, contextInfo); }, nullptr);
    return rx::Signal<bool>::defer([outcome] { return outcome.signal(); }).setName(outcome.name());
}

void qrv_didRecover(const rx::Subject<bool> &subject, bool didRecover, void *)
{
    subject.sendNext(didRecover);
    subject.sendCompleted();
}

namespace qrv_detail {

rx::Signal<QVariant> continuationAfterError(const Error &error, const std::function<void(const Error &)> &errorBlock)
{
    // An attempter of another class makes the cast null, so its error takes the same path as one
    // without an attempter: presented, then failed.
    const auto attempter = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(qrv_recoveryAttempter(error));
    if (!attempter) {
        return rx::Signal<QVariant>::defer([error, errorBlock] {
                   errorBlock(error);
                   return rx::Signal<QVariant>::error(error);
               })
            .subscribeOn(rx::Scheduler::mainThread());
    }
    const rx::Signal<QVariant> results = attempter->recoveryResults();
    return rx::Signal<QVariant>::create([results, error, errorBlock](const rx::SubscriberPtr<QVariant> &subscriber) {
        // The results are followed before the error is presented, so no choice can be missed.
        results.subscribeFor(subscriber, [subscriber](const QVariant &value) { subscriber->sendNext(value); });
        return rx::Scheduler::mainThread()->schedule([error, errorBlock] { errorBlock(error); });
    });
}

}  // namespace qrv_detail
