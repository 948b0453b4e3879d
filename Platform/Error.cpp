/*
 * Holds an error's domain, code and user information in one shared block, which copies of the
 * error share. The localized texts and the underlying error are not stored apart but looked up in
 * the user information on each call, so a missing key yields an empty result or, for the
 * description, a generated sentence.
 */
#include "Error.h"

#include <QSharedData>
#include <QStringList>

#include <cstring>

const QString ErrorLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString ErrorLocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString ErrorLocalizedRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
const QString ErrorLocalizedRecoveryOptionsKey = QStringLiteral("NSLocalizedRecoveryOptions");
const QString ErrorRecoveryAttempterKey = QStringLiteral("NSRecoveryAttempter");
const QString ErrorUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString ErrorURLKey = QStringLiteral("NSURL");
const QString ErrorFilePathKey = QStringLiteral("NSFilePath");
const QString ErrorHelpAnchorKey = QStringLiteral("NSHelpAnchor");
const QString ErrorStringEncodingKey = QStringLiteral("NSStringEncoding");
const QString ErrorPOSIXDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString ErrorCocoaDomain = QStringLiteral("NSCocoaErrorDomain");

class Error::Data : public QSharedData {
public:
    QString domain;
    int code = 0;
    QVariantMap userInfo;
};

Error::Error() : d(new Data)
{}

Error::Error(const QString &domain, int code, const QVariantMap &userInfo) : d(new Data)
{
    d->domain = domain;
    d->code = code;
    d->userInfo = userInfo;
}

// Defaulted here and not in the header because the shared pointer needs the complete Data type to
// copy or release it.
Error::Error(const Error &) = default;
Error &Error::operator=(const Error &) = default;
Error::~Error() = default;

bool Error::isNull() const
{
    // The domain alone decides: an error with a code but an empty domain counts as null.
    return d->domain.isEmpty();
}
QString Error::domain() const
{
    return d->domain;
}
int Error::code() const
{
    return d->code;
}
QVariantMap Error::userInfo() const
{
    return d->userInfo;
}
QVariant Error::userInfoValue(const QString &key) const
{
    return d->userInfo.value(key);
}

QString Error::localizedDescription() const
{
    const QString text = d->userInfo.value(ErrorLocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    // For the POSIX domain and code 2 the end reads "(NSPOSIXErrorDomain error 2.)".
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(d->domain).arg(d->code);
}

QString Error::localizedFailureReason() const
{
    return d->userInfo.value(ErrorLocalizedFailureReasonKey).toString();
}

QString Error::localizedRecoverySuggestion() const
{
    return d->userInfo.value(ErrorLocalizedRecoverySuggestionKey).toString();
}

QStringList Error::localizedRecoveryOptions() const
{
    return d->userInfo.value(ErrorLocalizedRecoveryOptionsKey).toStringList();
}

Error Error::underlyingError() const
{
    const QVariant value = d->userInfo.value(ErrorUnderlyingErrorKey);
    // A missing key gives an invalid variant, which cannot convert, so the caller gets the null
    // error.
    return value.canConvert<Error>() ? value.value<Error>() : Error();
}

bool Error::operator==(const Error &other) const
{
    // Copies share their data and match at once; errors built separately are compared by content.
    return d == other.d
        || (d->domain == other.d->domain && d->code == other.d->code && d->userInfo == other.d->userInfo);
}

Error Error::fromErrno(int errorNumber, const QVariantMap &userInfo)
{
    QVariantMap info = userInfo;
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not be the buffer.
    const char *message = strerror_r(errorNumber, buffer, sizeof buffer);
    // Replaces a description the caller passed under the same key; the other entries are kept.
    info.insert(ErrorLocalizedDescriptionKey, QString::fromLocal8Bit(message));
    return Error(ErrorPOSIXDomain, errorNumber, info);
}
