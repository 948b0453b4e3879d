/*
 * Turns each way a server request can fail into one Error of a single domain, with a code to
 * branch on and a user-info map holding texts for the user. An HTTP answer is first classified by
 * status and headers, then its JSON body is read for the server's own words, and these go into the
 * map. Transport failures, unreadable JSON and requests that could not be built have their own
 * entry points. All of them end in make, which fills in a default description when none is given.
 * Nothing here keeps state between calls.
 */
#include "APIClientError.h"

#include "URLError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

const QString APIClientErrorDomain = QStringLiteral("APIClientErrorDomain");
// Holds the status as an int and is set only for errors made from an HTTP answer, so its absence
// means that no status was judged.
const QString APIClientErrorHTTPStatusCodeKey = QStringLiteral("APIClientErrorHTTPStatusCodeKey");
// A QStringList that is set for every error made from an HTTP answer; it is empty when the body
// gave no detail messages.
const QString APIClientErrorMessagesKey = QStringLiteral("APIClientErrorMessagesKey");
// Holds the medium enum as an int. It is missing when the server asked for a one-time password but
// named neither "sms" nor "app".
const QString APIClientErrorOneTimePasswordMediumKey = QStringLiteral("APIClientErrorOneTimePasswordMediumKey");
// Holds a QDateTime, set only when the answer's headers gave a valid time.
const QString APIClientErrorRetryAfterDateKey = QStringLiteral("APIClientErrorRetryAfterDateKey");

const QByteArray APIClientError::oneTimePasswordHeader = QByteArrayLiteral("X-Vantrel-OTP");

namespace {

QString defaultDescription(APIClientErrorCode code)
{
    switch (code) {
    case APIClientErrorAuthenticationFailed:
        return QStringLiteral("Your login or password is incorrect.");
    case APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired:
        return QStringLiteral("A two-factor authentication code is required.");
    case APIClientErrorRequestForbidden:
        return QStringLiteral("The server refused the request.");
    case APIClientErrorBadRequest:
        return QStringLiteral("The request was invalid.");
    case APIClientErrorUnsupportedServer:
        return QStringLiteral("The server does not support this version of the program.");
    case APIClientErrorConnectionFailed:
        return QStringLiteral("The server could not be reached.");
    case APIClientErrorSecureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case APIClientErrorRateLimited:
        return QStringLiteral("Too many requests were sent to the server.");
    default:
        return QStringLiteral("The request failed.");
    }
}

// The server's message and detail messages from a JSON error body:
// {"message": "...", "errors": [{"message": "..."} or {"resource": "...", "field": "...", "code": "..."}]}
void readErrorBody(const QByteArray &body, QString *message, QStringList *messages)
{
    // A body that is not a JSON object, such as an HTML error page or an empty body, leaves both
    // outputs untouched. The caller passes them in empty, so the default description then applies.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    *message = object.value(QLatin1String("message")).toString();
    // A missing "errors" value, or one that is not an array, gives an empty array here and so no
    // messages.
    for (const QJsonValue &entry : object.value(QLatin1String("errors")).toArray()) {
        if (entry.isString()) {
            messages->append(entry.toString());
            continue;
        }
        const QJsonObject detail = entry.toObject();
        const QString text = detail.value(QLatin1String("message")).toString();
        if (!text.isEmpty()) {
            messages->append(text);
            continue;
        }
        const QString resource = detail.value(QLatin1String("resource")).toString();
        const QString field = detail.value(QLatin1String("field")).toString();
        const QString code = detail.value(QLatin1String("code")).toString();
        // The three-argument arg() fills all places in one pass, so a "%1" inside a server value
        // is not replaced again. simplified() closes the gaps of missing parts: resource "Issue",
        // no field and code "missing" give "Issue missing".
        if (!resource.isEmpty() || !field.isEmpty() || !code.isEmpty())
            messages->append(QStringLiteral("%1 %2 %3").arg(resource, field, code).simplified());
    }
}

// Whether a 403 says that the request limit is used up rather than that the request is not allowed.
bool isRateLimitAnswer(const APIResponse &response)
{
    // A 429 is enough by itself; a 403 counts only through one of the two headers.
    return response.statusCode() == 429 || response.header("X-RateLimit-Remaining").trimmed() == "0"
        || !response.header("Retry-After").isEmpty();
}

// When requests are accepted again: "Retry-After" in seconds or as an HTTP date, else the epoch
// seconds of "X-RateLimit-Reset".
QDateTime retryAfterDate(const APIResponse &response, const QDateTime &now)
{
    const QByteArray retryAfter = response.header("Retry-After").trimmed();
    bool isNumber = false;
    const qint64 seconds = retryAfter.toLongLong(&isNumber);
    // Relative seconds count from the given time: "120" at 15:00:00 gives 15:02:00 UTC. A negative
    // number is not accepted here and goes on to the next forms.
    if (isNumber && seconds >= 0)
        return now.toUTC().addSecs(seconds);
    if (const QDateTime date = APIResponse::httpDate(retryAfter); date.isValid())
        return date;
    // The conversion sets isNumber anew, so the result for "Retry-After" has no effect here. A
    // missing header converts to no number and leads to the invalid date at the end.
    const qint64 reset = response.header("X-RateLimit-Reset").trimmed().toLongLong(&isNumber);
    if (isNumber && reset > 0)
        return QDateTime::fromSecsSinceEpoch(reset, Qt::UTC);
    return {};
}

// "Try again after 15:04." (with the date when it is not today), in the user's locale.
QString retrySuggestion(const QDateTime &date)
{
    // An invalid date means the server named no usable time, so the text promises none.
    if (!date.isValid())
        return QStringLiteral("Try again later.");
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    const QString when = local.date() == QDate::currentDate() ? locale.toString(local.time(), QLocale::ShortFormat)
                                                              : locale.toString(local, QLocale::ShortFormat);
    return QStringLiteral("Try again after %1.").arg(when);
}

}  // namespace

// The description passed in, or the default for the code, replaces any description already in
// userInfo. Callers must therefore hand over their text as the argument and not in the map.
Error APIClientError::make(APIClientErrorCode code, const QString &description, const QVariantMap &userInfo)
{
    QVariantMap info = userInfo;
    info.insert(ErrorLocalizedDescriptionKey, description.isEmpty() ? defaultDescription(code) : description);
    return Error(APIClientErrorDomain, int(code), info);
}

// Statuses that no branch names, for example 422, keep the general code set at the start. The time
// is a parameter because a relative "Retry-After" needs a starting point.
Error APIClientError::fromResponse(const APIResponse &response, const QDateTime &now)
{
    const int status = response.statusCode();
    APIClientErrorCode code = APIClientErrorServiceRequestFailed;
    // The user name and password are removed from the address, since errors may be shown or
    // logged.
    QVariantMap userInfo{{APIClientErrorHTTPStatusCodeKey, status},
                         {ErrorURLKey, response.url().toString(QUrl::RemoveUserInfo)}};
    if (status == 401) {
        code = APIClientErrorAuthenticationFailed;
        // "required; sms" or "required; app"
        const QList<QByteArray> parts = response.header(oneTimePasswordHeader).split(';');
        // value() gives an empty array for a missing part, so an absent header or one without a
        // semicolon needs no check of its own.
        if (parts.value(0).trimmed().toLower() == "required") {
            code = APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired;
            const QByteArray medium = parts.value(1).trimmed().toLower();
            if (medium == "sms")
                userInfo.insert(APIClientErrorOneTimePasswordMediumKey, int(APIClientOneTimePasswordMediumSMS));
            else if (medium == "app")
                userInfo.insert(APIClientErrorOneTimePasswordMediumKey, int(APIClientOneTimePasswordMediumApp));
        }
    } else if (status == 400) {
        code = APIClientErrorBadRequest;
    } else if ((status == 403 || status == 429) && isRateLimitAnswer(response)) {
        // This case must be tested before the plain 403 below, which would otherwise report a
        // used-up limit as a forbidden request.
        code = APIClientErrorRateLimited;
        const QDateTime retryAfter = retryAfterDate(response, now);
        if (retryAfter.isValid())
            userInfo.insert(APIClientErrorRetryAfterDateKey, retryAfter);
        userInfo.insert(ErrorLocalizedRecoverySuggestionKey, retrySuggestion(retryAfter));
    } else if (status == 403) {
        code = APIClientErrorRequestForbidden;
    } else if (status == 404 || status >= 500) {
        // A 404 and the 5xx statuses share the code of an unreachable server; the status kept in
        // userInfo tells them apart.
        code = APIClientErrorConnectionFailed;
    } else if (status == 426) {
        code = APIClientErrorUnsupportedServer;
    }
    QString message;
    QStringList messages;
    readErrorBody(response.body(), &message, &messages);
    userInfo.insert(APIClientErrorMessagesKey, messages);
    if (!messages.isEmpty())
        userInfo.insert(ErrorLocalizedFailureReasonKey, messages.join(u'\n'));
    if (code == APIClientErrorRateLimited) {
        // The server's own words ("API rate limit exceeded for …") explain; ours say what happened.
        if (messages.isEmpty() && !message.isEmpty())
            userInfo.insert(ErrorLocalizedFailureReasonKey, message);
        // Emptying the message makes make() use the default text for rate limiting as the
        // description.
        message.clear();
    }
    return make(code, message, userInfo);
}

// Codes have meaning only within their domain, so both special cases check the domain first. Any
// other error counts as a failed connection, and the original is kept as the underlying error.
Error APIClientError::fromTransportError(const Error &urlError)
{
    const bool secure = urlError.domain() == URLErrorDomain && isSecureConnectionURLErrorCode(urlError.code());
    QVariantMap userInfo{{ErrorUnderlyingErrorKey, QVariant::fromValue(urlError)}};
    const QVariant url = urlError.userInfoValue(ErrorURLKey);
    if (url.isValid())
        userInfo.insert(ErrorURLKey, url);
    if (!urlError.localizedFailureReason().isEmpty())
        userInfo.insert(ErrorLocalizedFailureReasonKey, urlError.localizedFailureReason());
    // An answer longer than its request reads came from a server that was reached: it is no
    // connection failure (which would count as "offline").
    const bool tooLarge = urlError.domain() == URLErrorDomain && urlError.code() == URLErrorDataLengthExceedsMaximum;
    return make(secure         ? APIClientErrorSecureConnectionFailed
                    : tooLarge ? APIClientErrorServiceRequestFailed
                               : APIClientErrorConnectionFailed,
                urlError.userInfoValue(ErrorLocalizedDescriptionKey).toString(), userInfo);
}

// The reason goes into the failure reason beneath a fixed description; a null underlying error is
// left out of the map.
Error APIClientError::jsonParsingFailed(const QUrl &url, const QString &reason, const Error &underlying)
{
    QVariantMap userInfo{{ErrorLocalizedFailureReasonKey, reason}, {ErrorURLKey, url.toString(QUrl::RemoveUserInfo)}};
    if (!underlying.isNull())
        userInfo.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(underlying));
    return make(APIClientErrorJSONParsingFailed, QStringLiteral("The server's answer could not be read."), userInfo);
}

// Carries neither an address nor a status, only the reason.
Error APIClientError::invalidRequest(const QString &reason)
{
    return make(APIClientErrorInvalidRequest, QStringLiteral("The request could not be made."),
                {{ErrorLocalizedFailureReasonKey, reason}});
}
