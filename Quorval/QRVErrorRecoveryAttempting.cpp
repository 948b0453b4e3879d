/*
 * Looks up the recovery attempter in an error's user information; the value must be stored as
 * exactly the base pointer type, so a pointer stored under a derived class's type gives null.
 */
#include "QRVErrorRecoveryAttempting.h"

QRVErrorRecoveryAttemptingPtr qrv_recoveryAttempter(const Error &error)
{
    const QVariant value = error.userInfoValue(ErrorRecoveryAttempterKey);
    if (value.typeId() != qMetaTypeId<QRVErrorRecoveryAttemptingPtr>())
        return nullptr;
    return value.value<QRVErrorRecoveryAttemptingPtr>();
}
