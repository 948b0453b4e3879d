#pragma once

#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>

// One HTTP request to the hosting service as the API client builds it: method, absolute URL,
// headers and body. A request the client refused to build (a name that cannot go into a path)
// carries that error instead; sending it fails with the error and reaches no server.
class APIRequest {
public:
    using Header = QPair<QByteArray, QByteArray>;

    APIRequest() = default;
    APIRequest(QByteArray method, QUrl url);
    static APIRequest invalid(const Error &error);

    QByteArray method() const { return requestMethod; }
    QUrl url() const { return requestURL; }
    void setURL(const QUrl &url) { requestURL = url; }

    // Header names compare without regard to case.
    QByteArray header(const QByteArray &name) const;
    // Replaces the header; an empty value removes it.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QList<Header> headers() const { return requestHeaders; }

    QByteArray body() const { return requestBody; }
    void setBody(const QByteArray &body) { requestBody = body; }

    // The entity tag the answer must not match to be sent in full ("If-None-Match").
    QByteArray notMatchingEtag() const { return header("If-None-Match"); }
    void setNotMatchingEtag(const QString &etag) { setHeader("If-None-Match", etag.toUtf8()); }

    // The most bytes the answer's body may have; a longer answer fails the request with
    // URLErrorDataLengthExceedsMaximum and is not read further. 0 (the default) sets no limit.
    qint64 maximumBodySize() const { return bodyLimit; }
    void setMaximumBodySize(qint64 bytes) { bodyLimit = bytes; }

    // The most time the whole exchange may take, from the moment the request is sent (not while it
    // waits for a free connection) until the last byte of the answer; a request still running then
    // fails with URLErrorTimedOut, however steadily bytes arrive. 0 (the default) sets none, and
    // only the transfer timeout of a stalled connection applies.
    std::chrono::milliseconds deadline() const { return totalDeadline; }
    void setDeadline(std::chrono::milliseconds deadline) { totalDeadline = deadline; }

    Error buildError() const { return error; }
    bool isValid() const { return error.isNull() && !requestMethod.isEmpty() && requestURL.isValid(); }

private:
    QByteArray requestMethod;
    QUrl requestURL;
    QList<Header> requestHeaders;
    QByteArray requestBody;
    qint64 bodyLimit = 0;
    std::chrono::milliseconds totalDeadline{0};
    Error error;
};
