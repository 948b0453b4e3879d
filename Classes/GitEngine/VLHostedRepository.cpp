#include "VLHostedRepository.h"

const QString VLHostedRepositoryErrorDomain = QStringLiteral("VLHostedRepositoryErrorDomain");

namespace {

const QString ownerKey = QStringLiteral("owner");
const QString loginKey = QStringLiteral("login");
const QString nameKey = QStringLiteral("name");
const QString defaultBranchKey = QStringLiteral("default_branch");
const QString cloneURLKey = QStringLiteral("clone_url");

bool holdsTextOrNothing(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::QString;
}

}  // namespace

std::shared_ptr<const VLHostedRepository> VLHostedRepository::fromJSONDictionary(const QVariantMap &JSON, Error *error)
{
    const QVariant owner = JSON.value(ownerKey);
    const bool ownerOK = !owner.isValid() || owner.isNull() || (owner.typeId() == QMetaType::QVariantMap
                                                                  && holdsTextOrNothing(owner.toMap(), loginKey));
    if (!ownerOK || !holdsTextOrNothing(JSON, nameKey) || !holdsTextOrNothing(JSON, defaultBranchKey)
        || !holdsTextOrNothing(JSON, cloneURLKey)) {
        if (error) {
            *error = Error(VLHostedRepositoryErrorDomain, 1,
                           {{ErrorLocalizedDescriptionKey, QStringLiteral("The repository description could not be read.")}});
        }
        return nullptr;
    }
    return std::shared_ptr<const VLHostedRepository>(new VLHostedRepository(JSON));
}

QString VLHostedRepository::ownerLogin() const { return JSON.value(ownerKey).toMap().value(loginKey).toString(); }
QString VLHostedRepository::name() const { return JSON.value(nameKey).toString(); }
QString VLHostedRepository::defaultBranch() const { return JSON.value(defaultBranchKey).toString(); }
QUrl VLHostedRepository::HTTPSURL() const { return QUrl(JSON.value(cloneURLKey).toString()); }

bool vl_hostedRepositoriesEqual(const VLHostedRepositoryPtr &a, const VLHostedRepositoryPtr &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}
