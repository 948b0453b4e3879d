/*
 * Runs the action of the chosen option and feeds the signal it returns into a subject of signals.
 * The results signal takes the first of these and flattens it, so the first attempt settles what
 * recoveryResults delivers. Both overloads of the attempt end in the same code, and the destructor
 * settles the results when no attempt was made.
 */
#include "QRVErrorRecoveryAttempter.h"

#include "Log.h"

QRVErrorRecoveryAttempter::QRVErrorRecoveryAttempter(const QList<QRVErrorRecoveryOptionPtr> &recoveryOptions)
    : options(recoveryOptions)
{
    VL_ASSERT(!options.isEmpty());
    for (const QRVErrorRecoveryOptionPtr &option : options)
        VL_ASSERT(option != nullptr);
    // The description reads the options, so they must be checked before the subject and the
    // results get their names from it.
    const QString description = debugDescription();
    recoveryResultsSignals =
        rx::Subject<rx::Signal<QVariant>>(QStringLiteral("%1 -recoveryResultsSignals").arg(description));
    // Only the first attempt decides; the subject is hot, so the results are only seen by those
    // who subscribed before the attempt.
    results = recoveryResultsSignals.signal().take(1).flatten().setName(
        QStringLiteral("%1 -recoveryResults").arg(description));
}

QRVErrorRecoveryAttempter::~QRVErrorRecoveryAttempter()
{
    // Subscribers still waiting take this empty signal as their first and complete; after an
    // attempt, take(1) has already let them go.
    recoveryResultsSignals.sendNext(rx::Signal<QVariant>::empty());
    recoveryResultsSignals.sendCompleted();
}

QStringList QRVErrorRecoveryAttempter::localizedRecoveryOptionTitles() const
{
    QStringList titles;
    titles.reserve(options.size());
    for (const QRVErrorRecoveryOptionPtr &option : options)
        titles.append(option->localizedTitle());
    return titles;
}

bool QRVErrorRecoveryAttempter::attemptRecoveryFromError(const Error &error, qsizetype optionIndex)
{
    VL_ASSERT(optionIndex >= 0 && optionIndex < options.size());
    const rx::Signal<QVariant> continuation = (*options.at(optionIndex)->catchBlock())(error);
    // A null signal means the option cannot continue the work. The error then ends the subject, so
    // no later attempt reaches the results.
    if (continuation.isNull()) {
        recoveryResultsSignals.sendError(error);
        return false;
    }
    // Replaying starts the option's work now, whether or not anybody listens yet.
    recoveryResultsSignals.sendNext(continuation.replay());
    return true;
}

void QRVErrorRecoveryAttempter::attemptRecoveryFromError(const Error &error, qsizetype optionIndex,
                                                         const DidRecoverHandler &didRecover, void *contextInfo)
{
    const bool recovered = attemptRecoveryFromError(error, optionIndex);
    if (didRecover)
        didRecover(recovered, contextInfo);
}

QString QRVErrorRecoveryAttempter::debugDescription() const
{
    QStringList described;
    for (const QRVErrorRecoveryOptionPtr &option : options)
        described.append(option->debugDescription());
    return QStringLiteral("<QRVErrorRecoveryAttempter: 0x%1> ( %2 )")
        .arg(quintptr(this), 0, 16)
        .arg(described.join(QStringLiteral(", ")));
}
