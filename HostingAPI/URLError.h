#pragma once

#include <QString>

// The errors of URL loading: a request that got no HTTP answer at all (no connection, a timeout, a
// certificate that is not trusted). The codes are the URL-loading codes the program's screens know;
// a certificate failure carries the ServerTrust under URLErrorFailingPeerTrustKey, so that a screen
// can offer to trust the certificate.
extern const QString URLErrorDomain;               // "NSURLErrorDomain"
extern const QString URLErrorFailingURLKey;        // "NSErrorFailingURLStringKey": the URL, as text
extern const QString URLErrorFailingPeerTrustKey;  // "NSURLErrorFailingURLPeerTrustErrorKey": a ServerTrust

enum URLErrorCode {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateHasBadDate = -1201,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorServerCertificateHasUnknownRoot = -1203,
    URLErrorServerCertificateNotYetValid = -1204,
    URLErrorClientCertificateRejected = -1205,
    URLErrorClientCertificateRequired = -1206,
};

// Whether the code is one of a failed secure connection (-1206 to -1200).
bool isSecureConnectionURLErrorCode(int code);
