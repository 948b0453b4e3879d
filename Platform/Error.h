#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The error value that every failing operation reports: a domain naming the component, an integer
// code, and a map of user information under the standard keys below. Errors are immutable values;
// the helpers that build and wrap them live in Quorval.
class Error {
public:
    Error();  // the null error: no domain, code 0; never sent on a signal
    Error(const QString &domain, int code, const QVariantMap &userInfo = {});
    Error(const Error &);
    Error &operator=(const Error &);
    ~Error();

    bool isNull() const;

    QString domain() const;
    int code() const;
    QVariantMap userInfo() const;
    QVariant userInfoValue(const QString &key) const;

    // The description under ErrorLocalizedDescriptionKey, else a generic sentence naming the
    // domain and the code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;
    QStringList localizedRecoveryOptions() const;
    // The error under ErrorUnderlyingErrorKey, or the null error.
    Error underlyingError() const;

    bool operator==(const Error &other) const;
    bool operator!=(const Error &other) const { return !(*this == other); }

    // An error of ErrorPOSIXDomain for an errno value, described by the system's message for it.
    static Error fromErrno(int errorNumber, const QVariantMap &userInfo = {});

private:
    class Data;
    QSharedDataPointer<Data> d;
};

Q_DECLARE_METATYPE(Error)

// Standard user-information keys. The texts are the keys' own names, as stored errors and logs show them.
extern const QString ErrorLocalizedDescriptionKey;         // "NSLocalizedDescription"
extern const QString ErrorLocalizedFailureReasonKey;       // "NSLocalizedFailureReason"
extern const QString ErrorLocalizedRecoverySuggestionKey;  // "NSLocalizedRecoverySuggestion"
extern const QString ErrorLocalizedRecoveryOptionsKey;     // "NSLocalizedRecoveryOptions"
extern const QString ErrorRecoveryAttempterKey;            // "NSRecoveryAttempter"
extern const QString ErrorUnderlyingErrorKey;              // "NSUnderlyingError"
extern const QString ErrorURLKey;                          // "NSURL"
extern const QString ErrorFilePathKey;                     // "NSFilePath"
extern const QString ErrorHelpAnchorKey;                   // "NSHelpAnchor"
extern const QString ErrorStringEncodingKey;               // "NSStringEncoding"

// Domains of errors that come from the operating system and the platform layers.
extern const QString ErrorPOSIXDomain;  // "NSPOSIXErrorDomain"
extern const QString ErrorCocoaDomain;  // "NSCocoaErrorDomain"
