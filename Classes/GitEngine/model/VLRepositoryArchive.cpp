// The repository's archive, and the entries earlier versions wrote.

#include "VLRepository.h"

#include "QRVErrorExtensions.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns a repository into a QVariantMap and back, through the key constants below. archive()
// writes the current state, and fromArchive() rebuilds typed values from such a map and hands them
// to createWithDictionary(). When the map yields no file location, decodeFileURL() looks for the
// folder under older keys, resolving bookmark data before plain URLs and paths.
// dictionaryValueFromArchivedExternalRepresentation() does similar work for a form that holds the
// hosted repository as JSON. A hosted repository or pull request that cannot be read is logged and
// left out, so the rest still loads.
const QString classKey = QStringLiteral("class");
const QString modelVersionKey = QStringLiteral("modelVersion");
const QString fileLocationKey = QStringLiteral("fileLocation");
const QString vantrelRepositoryKey = QStringLiteral("vantrelRepository");
const QString defaultRemoteURLStringKey = QStringLiteral("defaultRemoteURLString");
const QString openPullRequestsKey = QStringLiteral("openPullRequests");
const QString parentVantrelRepositoryKey = QStringLiteral("parentVantrelRepository");
const QString tutorialKey = QStringLiteral("tutorial");

// A URL stored as a URL or as its text.
QUrl storedURL(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text);
    return url.isLocalFile() ? url : QUrl::fromLocalFile(text);
}

// A hosted repository archived by its model; none when it cannot be read.
APIRepositoryPtr storedHostedRepository(const QVariant &value)
{
    // A map returns an invalid variant for a key it lacks, so an absent entry ends here without
    // being logged as unreadable.
    if (!value.isValid())
        return nullptr;
    Error error;
    APIRepositoryPtr repository = Model::unarchive<APIRepository>(value, &error);
    if (!repository)
        VL_LOG(QStringLiteral("Could not read an archived hosted repository: %1").arg(qrv_description(error)));
    return repository;
}

QList<APIPullRequestPtr> storedPullRequests(const QVariant &value)
{
    QList<APIPullRequestPtr> requests;
    for (const QVariant &archived : value.toList()) {
        Error error;
        // One unreadable request is skipped and the others keep their order, so the result can be
        // shorter than the stored list.
        if (APIPullRequestPtr request = Model::unarchive<APIPullRequest>(archived, &error))
            requests.append(request);
        else
            VL_LOG(QStringLiteral("Could not read an archived pull request: %1").arg(qrv_description(error)));
    }
    return requests;
}

}  // namespace

QStringList VLRepository::propertyKeys()
{
    // These are the keys archive() writes, apart from the class and the model version.
    return {fileLocationKey,     vantrelRepositoryKey,       defaultRemoteURLStringKey,
            openPullRequestsKey, parentVantrelRepositoryKey, tutorialKey};
}

QVariantMap VLRepository::archive() const
{
    QVariantMap archive{{classKey, QStringLiteral("VLRepository")}, {modelVersionKey, modelVersion()}};
    if (const VLFileLocationPtr fileLocation = this->fileLocation())
        archive.insert(fileLocationKey, fileLocation->archive());
    if (const APIRepositoryPtr hosted = vantrelRepository())
        archive.insert(vantrelRepositoryKey, hosted->archive());
    // Only a null string leaves the key out. An empty one that is not null is still written, and
    // fromArchive() then finds the key.
    if (const QString remote = defaultRemoteURLString(); !remote.isNull())
        archive.insert(defaultRemoteURLStringKey, remote);
    QVariantList requests;
    for (const APIPullRequestPtr &request : openPullRequests())
        requests.append(request->archive());
    // Written even when the list is empty, so fromArchive() restores an empty list and not a
    // missing value.
    archive.insert(openPullRequestsKey, requests);
    if (const APIRepositoryPtr parent = parentVantrelRepository())
        archive.insert(parentVantrelRepositoryKey, parent->archive());
    archive.insert(tutorialKey, isTutorial());
    return archive;
}

VLRepositoryPtr VLRepository::fromArchive(const QVariantMap &archive)
{
    QVariantMap values;
    // A missing or differently typed value is passed over here, which leaves the location to the
    // fallback further down.
    if (archive.value(fileLocationKey).typeId() == QMetaType::QVariantMap) {
        if (const VLFileLocationPtr fileLocation = VLFileLocation::fromArchive(archive.value(fileLocationKey).toMap()))
            values.insert(fileLocationKey, QVariant::fromValue(fileLocation));
    }
    if (const APIRepositoryPtr hosted = storedHostedRepository(archive.value(vantrelRepositoryKey)))
        values.insert(vantrelRepositoryKey, QVariant::fromValue(hosted));
    if (archive.contains(defaultRemoteURLStringKey))
        values.insert(defaultRemoteURLStringKey, archive.value(defaultRemoteURLStringKey).toString());
    if (archive.contains(openPullRequestsKey))
        values.insert(openPullRequestsKey, QVariant::fromValue(storedPullRequests(archive.value(openPullRequestsKey))));
    if (const APIRepositoryPtr parent = storedHostedRepository(archive.value(parentVantrelRepositoryKey)))
        values.insert(parentVantrelRepositoryKey, QVariant::fromValue(parent));
    if (archive.contains(tutorialKey))
        values.insert(tutorialKey, archive.value(tutorialKey).toBool());

    // Entries of earlier versions name the folder under other keys.
    if (!values.contains(fileLocationKey)) {
        // Reached only when the current key gave no location. If this fails too, the repository is
        // created from values without one.
        const QUrl url = decodeFileURL(archive);
        if (!url.isEmpty()) {
            if (const VLFileLocationPtr fileLocation = VLFileLocation::create(url))
                values.insert(fileLocationKey, QVariant::fromValue(fileLocation));
        }
    }
    return createWithDictionary(values);
}

QUrl VLRepository::decodeFileURL(const QVariantMap &archive)
{
    // The second key is read only when the first is absent, not when the first fails to resolve.
    QVariant bookmark = archive.value(QStringLiteral("fileReferenceURL"));
    if (!bookmark.isValid())
        bookmark = archive.value(QStringLiteral("fileLocationData"));
    if (bookmark.isValid()) {
        const QUrl url = fileURLWithBookmarkData(bookmark.toByteArray());
        if (!url.isEmpty())
            return url;
    }
    // The order matters: the first key that gives a URL wins, so the last seen place is preferred
    // to the older "fileURL".
    for (const QString &key : {QStringLiteral("lastSeenFileURL"), QStringLiteral("fileURL")}) {
        const QUrl url = storedURL(archive.value(key));
        if (!url.isEmpty())
            return url;
    }
    // The value under "name" is used as a local path here, as the last resort.
    const QString path = archive.value(QStringLiteral("name")).toString();
    if (!path.isEmpty())
        return QUrl::fromLocalFile(path);
    return QUrl();
}

QUrl VLRepository::fileURLWithBookmarkData(const QByteArray &bookmarkData)
{
    bool stale = false;
    Error error;
    const QUrl url = VLFileLocation::URLByResolvingBookmarkData(bookmarkData, &stale, &error);
    if (!url.isEmpty())
        return url;
    VL_LOG(QStringLiteral("Error converting bookmark data to URL (wasStale: %1): %2")
               .arg(stale ? 1 : 0)
               .arg(qrv_description(error)));
    // Data that no longer resolves may still hold the path it was made from, so the folder's
    // former place is returned instead of nothing.
    const QUrl recorded = VLFileLocation::pathURLRecordedInBookmarkData(bookmarkData);
    if (recorded.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(recorded.toLocalFile() + u'/');
}

QVariantMap VLRepository::dictionaryValueFromArchivedExternalRepresentation(const QVariantMap &externalRepresentation,
                                                                            int)
{
    QVariantMap values;
    const QVariant hostedJSON = externalRepresentation.value(vantrelRepositoryKey);
    if (hostedJSON.isValid()) {
        Error error;
        // This form holds the hosted repository as plain JSON, so it goes through fromJSON() and
        // not through unarchive() as in fromArchive().
        const APIRepositoryPtr hosted =
            Model::fromJSON<APIRepository>(QJsonObject::fromVariantMap(hostedJSON.toMap()), {}, &error);
        if (hosted) {
            values.insert(vantrelRepositoryKey, QVariant::fromValue(hosted));
        } else {
            const QString json =
                QString::fromUtf8(QJsonDocument::fromVariant(hostedJSON).toJson(QJsonDocument::Compact));
            VL_LOG(QStringLiteral("Could not convert repository JSON %1: %2").arg(json, qrv_description(error)));
        }
    }

    QUrl url;
    // Bookmark data, URL and path are tried in this order, each only while the URL is still empty.
    if (externalRepresentation.contains(QStringLiteral("fileLocationData")))
        url = fileURLWithBookmarkData(externalRepresentation.value(QStringLiteral("fileLocationData")).toByteArray());
    if (url.isEmpty()) {
        url = storedURL(externalRepresentation.value(QStringLiteral("fileURL")));
    }
    if (url.isEmpty()) {
        const QString path = externalRepresentation.value(QStringLiteral("name")).toString();
        if (!path.isEmpty())
            url = QUrl::fromLocalFile(path);
    }
    if (!url.isEmpty()) {
        const VLFileLocationPtr fileLocation = VLFileLocation::create(url);
        // A URL that gives no location stores an invalid variant under the key, whereas no URL at
        // all leaves the key out.
        values.insert(fileLocationKey, fileLocation ? QVariant::fromValue(fileLocation) : QVariant());
    }
    return values;
}
