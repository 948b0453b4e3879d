/*
 * Wraps one HTTP answer and reads meaning out of its headers on demand. The typed getters go
 * through header() and turn a missing or unreadable value into an empty result rather than an
 * error. Nothing is cached, so each call parses again.
 */
#include "APIResponse.h"

#include <QRegularExpression>

APIResponse::APIResponse(QUrl url, int statusCode, QList<Header> headers, QByteArray body)
    : responseURL(std::move(url)), status(statusCode), responseHeaders(std::move(headers)),
      responseBody(std::move(body))
{}

QByteArray APIResponse::header(const QByteArray &name) const
{
    for (const Header &header : responseHeaders) {
        // The first match wins when a header is repeated.
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QString APIResponse::etag() const
{
    return QString::fromUtf8(header("ETag"));
}

QDateTime APIResponse::httpDate(const QByteArray &value)
{
    // An HTTP date is an RFC 2822 date whose zone is named; Qt reads only numeric zones.
    QString text = QString::fromLatin1(value).trimmed();
    // Both suffixes are four characters long with their space, so "10:00:00 GMT" becomes "10:00:00
    // +0000".
    if (text.endsWith(QLatin1String(" GMT")) || text.endsWith(QLatin1String(" UTC")))
        text = text.left(text.size() - 4) + QStringLiteral(" +0000");
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    return date.isValid() ? date.toUTC() : QDateTime();
}

std::optional<double> APIResponse::pollInterval() const
{
    const QByteArray value = header("X-Poll-Interval").trimmed();
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // Written as a negation so that NaN, for which every comparison is false, is refused too; the
    // upper bound refuses infinity.
    if (!ok || !(seconds >= 0) || seconds > 1e9)
        return std::nullopt;
    return seconds;
}

QUrl APIResponse::nextPageURL() const
{
    // Link: <https://host/api/v3/user/repos?page=2>; rel="next", <...?page=5>; rel="last"
    const QString link = QString::fromUtf8(header("Link"));
    static const QRegularExpression entry(QStringLiteral(R"(<([^>]*)>\s*((?:;\s*[^;,]*)*))"));
    // One rel value may list several relations, so rel="prev next" matches as well.
    static const QRegularExpression nextRelation(QStringLiteral(R"(;\s*rel\s*=\s*"?([^";,]*\s)?next(\s[^";,]*)?"?)"));
    auto matches = entry.globalMatch(link);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (nextRelation.match(match.captured(2)).hasMatch()) {
            const QUrl url(match.captured(1), QUrl::StrictMode);
            // A relative link such as "?page=2" takes its host and path from the URL this answer
            // came from.
            return responseURL.resolved(url);
        }
    }
    return {};
}

QString APIResponse::mediaType() const
{
    return QString::fromLatin1(header("Content-Type")).section(u';', 0, 0).trimmed().toLower();
}

APIResponse APIResponse::withParsedResult(ModelPtr parsedResult) const
{
    APIResponse response = *this;
    response.result = std::move(parsedResult);
    return response;
}
