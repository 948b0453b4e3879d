#pragma once

#include "Error.h"

#include <QMetaType>
#include <QStringList>

#include <functional>
#include <memory>

// What the error presentation needs of the object stored under an error's ErrorRecoveryAttempterKey:
// the titles of the choices it offers, in the order of their buttons, and a way to carry out the
// choice the user made. QRVErrorRecoveryAttempter is the program's own; the presentation works with
// any.
class QRVErrorRecoveryAttempting {
public:
    // Called with whether the recovery produced a continuation, and the context given with the attempt.
    using DidRecoverHandler = std::function<void(bool didRecover, void *contextInfo)>;

    virtual ~QRVErrorRecoveryAttempting() = default;

    virtual QStringList localizedRecoveryOptionTitles() const = 0;
    // Carries out the option at the index; answers whether it produced a continuation.
    virtual bool attemptRecoveryFromError(const Error &error, qsizetype optionIndex) = 0;
    // The same for a sheet: the answer goes to the handler (when one is given) with the context.
    virtual void attemptRecoveryFromError(const Error &error, qsizetype optionIndex,
                                          const DidRecoverHandler &didRecover, void *contextInfo) = 0;
};

using QRVErrorRecoveryAttemptingPtr = std::shared_ptr<QRVErrorRecoveryAttempting>;
Q_DECLARE_METATYPE(QRVErrorRecoveryAttemptingPtr)

// The recovery attempter an error carries under ErrorRecoveryAttempterKey, or null.
QRVErrorRecoveryAttemptingPtr qrv_recoveryAttempter(const Error &error);
