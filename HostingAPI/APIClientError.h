#pragma once

#include "APIResponse.h"
#include "Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

// The errors of the API client. Every failed request ends in one error of APIClientErrorDomain that
// keeps the HTTP status, the server's message and its list of detail messages, and, when a
// one-time password is required, how the code reaches the user.
//
// HTTP statuses: 400 bad request; 401 authentication failed, or one-time password required when the
// answer says so ("X-Vantrel-OTP: required; sms" or "; app"); 403 request forbidden, or rate limited
// when the answer says the request limit is used up ("X-RateLimit-Remaining: 0" or "Retry-After");
// 429 rate limited; 404 and 5xx
// connection failed (the resource or the server is not there: an Enterprise server too old for a
// request answers 404); 422 and other 4xx service request failed; 426 unsupported server; other
// unexpected statuses service request failed. No answer at all: connection failed (also a request
// past its deadline), or secure connection failed for a refused certificate; an answer longer than
// the request reads: service request failed; each with the URL-loading error as underlying error.
extern const QString APIClientErrorDomain;                    // "APIClientErrorDomain"
extern const QString APIClientErrorHTTPStatusCodeKey;         // int
extern const QString APIClientErrorMessagesKey;               // QStringList: the server's detail messages
extern const QString APIClientErrorOneTimePasswordMediumKey;  // int: an APIClientOneTimePasswordMedium
// QDateTime (UTC): when a rate-limited client may send requests again ("Retry-After", else
// "X-RateLimit-Reset"); absent when the answer does not say.
extern const QString APIClientErrorRetryAfterDateKey;

enum APIClientErrorCode {
    APIClientErrorAuthenticationFailed = 666,
    APIClientErrorServiceRequestFailed = 667,
    APIClientErrorConnectionFailed = 668,
    APIClientErrorJSONParsingFailed = 669,
    APIClientErrorBadRequest = 670,
    APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired = 671,
    APIClientErrorUnsupportedServer = 672,
    APIClientErrorRequestForbidden = 674,
    APIClientErrorTokenAuthenticationUnsupported = 675,
    APIClientErrorSecureConnectionFailed = 677,
    // A request the client refused to send (a name that cannot go into a path).
    APIClientErrorInvalidRequest = 678,
    // The server's request limit is used up. The client never retries on its own: the error says
    // when to try again (APIClientErrorRetryAfterDateKey and the recovery suggestion).
    APIClientErrorRateLimited = 679,
};

// How a two-factor code reaches the user.
enum APIClientOneTimePasswordMedium {
    APIClientOneTimePasswordMediumSMS = 0,
    APIClientOneTimePasswordMediumApp = 1,
};

// Builds the errors described above.
class APIClientError {
public:
    // The header in which the server asks for a one-time password, and in which a sign-in sends it.
    static const QByteArray oneTimePasswordHeader;  // "X-Vantrel-OTP"

    // The error of an answer whose status is not a success; now is the time a "Retry-After" in
    // seconds counts from.
    static Error fromResponse(const APIResponse &response, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The error of a request that got no answer (an error of URLErrorDomain).
    static Error fromTransportError(const Error &urlError);
    static Error jsonParsingFailed(const QUrl &url, const QString &reason, const Error &underlying = {});
    static Error invalidRequest(const QString &reason);
    static Error make(APIClientErrorCode code, const QString &description, const QVariantMap &userInfo = {});
};
