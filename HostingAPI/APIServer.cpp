/*
 * Brings server addresses into one comparable form and derives the API and web addresses from it.
 * An empty base stands for the public service, whose two addresses sit in a process-wide
 * configuration behind a read-write lock and are looked up at each call, so a change reaches
 * existing values too. Enterprise addresses pass through normalized() both when given directly and
 * when unarchived, which lets equality, ordering and hashing rest on the base URL alone.
 */
#include "APIServer.h"

#include <QHash>
#include <QReadWriteLock>

namespace {

const QString archiveClassKey = QStringLiteral("$class");
const QString archiveVersionKey = QStringLiteral("$version");
const QString archiveBaseURLKey = QStringLiteral("baseURL");
const QString archiveClassName = QStringLiteral("APIServer");
constexpr unsigned archiveVersion = 1;

struct DotComConfiguration {
    QReadWriteLock lock;
    QUrl apiURL = QUrl(QStringLiteral("https://api.vantrel.com"));
    QUrl webURL = QUrl(QStringLiteral("https://vantrel.com"));
};

DotComConfiguration &dotComConfiguration()
{
    // Built on first use, which C++ makes thread-safe, so no other static initializer can meet it
    // unconstructed.
    static DotComConfiguration configuration;
    return configuration;
}

QUrl normalized(const QUrl &url)
{
    QUrl result = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    QString path = result.path();
    // The path "/git//" becomes "/git" and "/" becomes empty, so addresses that differ only in
    // trailing slashes compare equal.
    while (path.endsWith(u'/'))
        path.chop(1);
    result.setPath(path);
    result.setHost(result.host().toLower());
    result.setScheme(result.scheme().toLower());
    return result;
}

}  // namespace

APIServer::APIServer() = default;

APIServer APIServer::dotComServer()
{
    return APIServer();
}

APIServer APIServer::serverWithBaseURL(const QUrl &baseURL)
{
    APIServer server;
    if (baseURL.isEmpty() || !baseURL.isValid())
        return server;
    const QUrl url = normalized(baseURL);
    // Compared with the web address configured at this moment. The scheme counts: the same host
    // under another scheme gives an Enterprise server.
    if (url == normalized(dotComWebURL()))
        return server;
    server.base = url;
    return server;
}

QUrl APIServer::apiEndpoint() const
{
    if (!isEnterprise())
        return dotComAPIURL();
    QUrl url = base;
    // The stored path has no trailing slash, so "/git" gives "/git/api/v3" and an empty path gives
    // "/api/v3".
    url.setPath(url.path() + QStringLiteral("/api/v3"));
    return url;
}

QUrl APIServer::baseWebURL() const
{
    return isEnterprise() ? base : dotComWebURL();
}

bool APIServer::operator<(const APIServer &other) const
{
    // The public service has an empty base and so sorts before any Enterprise server.
    return base.toString(QUrl::FullyEncoded) < other.base.toString(QUrl::FullyEncoded);
}

QVariantMap APIServer::archive() const
{
    QVariantMap map{{archiveClassKey, archiveClassName}, {archiveVersionKey, archiveVersion}};
    if (isEnterprise())
        map.insert(archiveBaseURLKey, base.toString(QUrl::FullyEncoded));
    return map;
}

std::optional<APIServer> APIServer::unarchive(const QVariant &archive, QString *failure)
{
    auto fail = [failure](const QString &reason) -> std::optional<APIServer> {
        if (failure)
            *failure = reason;
        return std::nullopt;
    };
    if (archive.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("a server must be archived as a map"));
    const QVariantMap map = archive.toMap();
    if (map.value(archiveClassKey).toString() != archiveClassName)
        return fail(QStringLiteral("the archive is not one of a server"));
    // A missing version reads as 0 and is accepted.
    if (map.value(archiveVersionKey).toUInt() > archiveVersion)
        return fail(QStringLiteral("the server was archived by a newer version"));
    if (!map.contains(archiveBaseURLKey))
        return APIServer();
    const QVariant baseValue = map.value(archiveBaseURLKey);
    const QUrl url(baseValue.toString(), QUrl::StrictMode);
    // The type is checked as well because toString() also converts other types, such as numbers.
    if (baseValue.typeId() != QMetaType::QString || !url.isValid() || url.isRelative())
        return fail(QStringLiteral("the server's base URL is not an absolute URL"));
    return serverWithBaseURL(url);
}

QString APIServer::description() const
{
    return isEnterprise() ? base.toString() : QStringLiteral("the public service (%1)").arg(dotComWebURL().toString());
}

void APIServer::setDotComURLs(const QUrl &apiURL, const QUrl &webURL)
{
    auto &configuration = dotComConfiguration();
    QWriteLocker locker(&configuration.lock);
    configuration.apiURL = normalized(apiURL);
    configuration.webURL = normalized(webURL);
}

QUrl APIServer::dotComAPIURL()
{
    auto &configuration = dotComConfiguration();
    QReadLocker locker(&configuration.lock);
    // The copy is made before the locker is destroyed, so the caller holds a value that later
    // changes do not touch.
    return configuration.apiURL;
}

QUrl APIServer::dotComWebURL()
{
    auto &configuration = dotComConfiguration();
    QReadLocker locker(&configuration.lock);
    return configuration.webURL;
}

QString APIServer::defaultEnterpriseScheme()
{
    return QStringLiteral("https");
}

size_t qHash(const APIServer &server, size_t seed)
{
    return qHash(server.baseURL(), seed);
}
