#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// One hosting server: the public service, or a Vantrel Enterprise server named by its base URL.
// A small value: equal servers are equal keys of maps and hashes, and copies are cheap.
//
// The public service has no base URL; its API and web addresses are configuration values of the
// build, which tests point at a local server through setDotComURLs().
class APIServer {
public:
    // The public service.
    APIServer();

    static APIServer dotComServer();
    // An Enterprise server. A URL that is empty or names the public service's web address gives the
    // public service. The URL is kept without a trailing slash, its host in lower case.
    static APIServer serverWithBaseURL(const QUrl &baseURL);

    // Empty for the public service.
    QUrl baseURL() const { return base; }
    // The root of the REST API: the configured API address for the public service, the base URL
    // followed by "/api/v3" for an Enterprise server.
    QUrl apiEndpoint() const;
    // The address of the server's web pages: the configured web address for the public service, the
    // base URL for an Enterprise server.
    QUrl baseWebURL() const;
    bool isEnterprise() const { return !base.isEmpty(); }

    bool operator==(const APIServer &other) const { return base == other.base; }
    bool operator!=(const APIServer &other) const { return !(*this == other); }
    bool operator<(const APIServer &other) const;

    // The archived form: a map with the class name, the version and "baseURL" (absent for the public
    // service).
    QVariantMap archive() const;
    static std::optional<APIServer> unarchive(const QVariant &archive, QString *failure = nullptr);

    QString description() const;

    // Configuration of the public service's addresses (both absolute URLs).
    static void setDotComURLs(const QUrl &apiURL, const QUrl &webURL);
    static QUrl dotComAPIURL();
    static QUrl dotComWebURL();
    // The scheme given to an Enterprise address typed without one.
    static QString defaultEnterpriseScheme();

private:
    QUrl base;
};

size_t qHash(const APIServer &server, size_t seed = 0);

Q_DECLARE_METATYPE(APIServer)
