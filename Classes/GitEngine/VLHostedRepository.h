#pragma once

#include "Error.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// A repository on the hosting service, as the service describes it in JSON: what the repository
// model reads of the hosted counterpart of a local folder (its owner's login, its name, its
// default branch and its HTTPS clone URL). The whole JSON dictionary is kept, so that an archive
// written from it holds everything the service sent.
class VLHostedRepository {
public:
    // The repository a JSON dictionary of the service describes. Fails when a known key holds a
    // value of the wrong kind (for example an owner that is not a dictionary).
    static std::shared_ptr<const VLHostedRepository> fromJSONDictionary(const QVariantMap &JSON, Error *error = nullptr);

    QString ownerLogin() const;
    QString name() const;
    // Null when the service named none.
    QString defaultBranch() const;
    QUrl HTTPSURL() const;

    // The JSON dictionary it was made from; its archive.
    const QVariantMap &JSONDictionary() const { return JSON; }

    bool operator==(const VLHostedRepository &other) const { return JSON == other.JSON; }

private:
    explicit VLHostedRepository(QVariantMap JSON) : JSON(std::move(JSON)) {}
    QVariantMap JSON;
};

using VLHostedRepositoryPtr = std::shared_ptr<const VLHostedRepository>;

// Equality of possibly absent hosted repositories.
bool vl_hostedRepositoriesEqual(const VLHostedRepositoryPtr &a, const VLHostedRepositoryPtr &b);

// The error domain of hosted-repository conversion.
extern const QString VLHostedRepositoryErrorDomain;  // "VLHostedRepositoryErrorDomain"

Q_DECLARE_METATYPE(VLHostedRepositoryPtr)
