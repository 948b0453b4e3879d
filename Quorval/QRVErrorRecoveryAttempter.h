#pragma once

#include "QRVErrorRecoveryAttempting.h"
#include "QRVErrorRecoveryOption.h"

#include "Reactive/Subject.h"

#include <QList>

// Holds the recovery options of one error and turns the user's first choice into one result
// signal. It goes into the error's user information (qrv_errorWithDomain with an attempter); the
// error presentation shows its option titles and calls attemptRecoveryFromError with the choice.
//
// recoveryResults carries the continuation of the first attempt: the values, completion or error of
// the signal the chosen option returned, or the error itself when the option returned none. Later
// attempts still run their options but decide nothing. An attempter that goes away without any
// attempt completes recoveryResults without values.
class QRVErrorRecoveryAttempter final : public QRVErrorRecoveryAttempting {
public:
    // The options must not be empty.
    explicit QRVErrorRecoveryAttempter(const QList<QRVErrorRecoveryOptionPtr> &recoveryOptions);
    ~QRVErrorRecoveryAttempter() override;

    const QList<QRVErrorRecoveryOptionPtr> &recoveryOptions() const { return options; }
    QStringList localizedRecoveryOptionTitles() const override;
    // Hot: subscribe before the error is presented.
    rx::Signal<QVariant> recoveryResults() const { return results; }

    // Runs the option's action with the error. A continuation is started at once and replayed to
    // recoveryResults (YES); no continuation fails recoveryResults with the error (NO).
    bool attemptRecoveryFromError(const Error &error, qsizetype optionIndex) override;
    void attemptRecoveryFromError(const Error &error, qsizetype optionIndex, const DidRecoverHandler &didRecover,
                                  void *contextInfo) override;

    QString debugDescription() const;

private:
    const QList<QRVErrorRecoveryOptionPtr> options;
    rx::Subject<rx::Signal<QVariant>> recoveryResultsSignals;
    rx::Signal<QVariant> results;
};

using QRVErrorRecoveryAttempterPtr = std::shared_ptr<QRVErrorRecoveryAttempter>;
