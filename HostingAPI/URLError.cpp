/*
 * Defines the shared URL error strings and a range test for secure-connection codes.
 */
#include "URLError.h"

const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
const QString URLErrorFailingURLKey = QStringLiteral("NSErrorFailingURLStringKey");
const QString URLErrorFailingPeerTrustKey = QStringLiteral("NSURLErrorFailingURLPeerTrustErrorKey");

bool isSecureConnectionURLErrorCode(int code)
{
    // The codes are negative, so -1200 is the upper bound: -1202 passes, -1103 does not.
    return code <= URLErrorSecureConnectionFailed && code >= URLErrorClientCertificateRequired;
}
