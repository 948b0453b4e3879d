#pragma once

#include "Error.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class QRVErrorRecoveryAttempting;

// Building error values, wrapping them with their cause, and describing them on one line.
//
// The builders take "optional" user information: an entry whose value is the null placeholder (an
// invalid QVariant, or one holding nullptr) counts as not given and is left out, so a caller can
// write {{ErrorLocalizedFailureReasonKey, reasonOrNothing}} without a check. Every builder gives
// the error a user-information map, possibly empty.

// The user-information key of an error's problem level (an integer): -1 marks a warning, 1 a
// problem that blocks an action; absent means 0.
extern const QString QRVProblemLevelErrorKey;  // "QRVProblemLevelErrorKey"

// Whether the value is the null placeholder of optional user information.
bool qrv_isNullPlaceholder(const QVariant &value);

Error qrv_errorWithDomain(const QString &domain, int code, const QVariantMap &optionalUserInfo = {});

// The same, with the attempter's option titles under ErrorLocalizedRecoveryOptionsKey and the
// attempter itself under ErrorRecoveryAttempterKey (both replacing given values). A null attempter
// adds neither.
Error qrv_errorWithDomain(const QString &domain, int code,
                          const std::shared_ptr<QRVErrorRecoveryAttempting> &recoveryAttempter,
                          const QVariantMap &optionalUserInfo);

// The receiver's domain and code, its user information merged with the additions (additions win; a
// null placeholder removes the key), and the receiver as the underlying error.
Error qrv_errorByAddingOptionalUserInfo(const Error &error, const QVariantMap &additions);

// A new domain and code over the receiver's user information merged with the additions, with the
// receiver as the underlying error (replacing any underlying error the receiver or the additions
// carried). The new domain must not be empty.
Error qrv_errorByReplacingDomain(const Error &error, const QString &newDomain, int code,
                                 const QVariantMap &additions = {});

// The integer under QRVProblemLevelErrorKey, 0 when absent.
int qrv_problemLevel(const Error &error);

// The error on one line, for logs: its type, domain and code, its description, recovery suggestion
// and failure reason (unless the description already holds it), its underlying error described the
// same way, and the rest of its user information. Line breaks inside texts are written as \n.
//
//   Error { domain: NSPOSIXErrorDomain, code: 2, description: "No such file or directory" }
QString qrv_description(const Error &error);
