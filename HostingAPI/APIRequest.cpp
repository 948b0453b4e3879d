/*
 * Keeps headers in a list that setHeader holds to one entry per name, and lets a refused request
 * travel as an ordinary APIRequest.
 */
#include "APIRequest.h"

APIRequest::APIRequest(QByteArray method, QUrl url) : requestMethod(std::move(method)), requestURL(std::move(url))
{}

APIRequest APIRequest::invalid(const Error &error)
{
    // Method and URL stay empty, so isValid() is false even for a null error.
    APIRequest request;
    request.error = error;
    return request;
}

QByteArray APIRequest::header(const QByteArray &name) const
{
    for (const Header &header : requestHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

void APIRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    requestHeaders.removeIf(
        [&name](const Header &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        requestHeaders.append({name, value});
}
