#pragma once

#include "Model.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

// One answer of the hosting service: the status, the headers, the body and, when the request named a
// result class, one object parsed from the body. A list answer gives one response per element, each
// carrying the headers of its page.
class APIResponse {
public:
    using Header = QPair<QByteArray, QByteArray>;

    APIResponse() = default;
    APIResponse(QUrl url, int statusCode, QList<Header> headers, QByteArray body);

    QUrl url() const { return responseURL; }
    int statusCode() const { return status; }
    QList<Header> headers() const { return responseHeaders; }
    // Header names compare without regard to case.
    QByteArray header(const QByteArray &name) const;
    QByteArray body() const { return responseBody; }

    // The answer's entity tag ("ETag"); empty when it has none.
    QString etag() const;
    // The interval the server asks clients to poll at ("X-Poll-Interval"), in seconds.
    std::optional<double> pollInterval() const;
    // The URL of the next page ("Link" with rel="next"); empty when this is the last page.
    QUrl nextPageURL() const;
    // The media type of the body without parameters, in lower case ("application/json").
    QString mediaType() const;
    // The time a header value in HTTP's date form names ("Sun, 04 May 2031 10:00:00 GMT"), in UTC;
    // invalid when the value is not such a date.
    static QDateTime httpDate(const QByteArray &value);

    ModelPtr parsedResult() const { return result; }
    template <class M>
    std::shared_ptr<M> parsed() const
    {
        return std::dynamic_pointer_cast<M>(result);
    }
    APIResponse withParsedResult(ModelPtr parsedResult) const;

private:
    QUrl responseURL;
    int status = 0;
    QList<Header> responseHeaders;
    QByteArray responseBody;
    ModelPtr result;
};
