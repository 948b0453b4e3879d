// The saved-state files of VLPersistentStateManager: their names, reading with the fall-back to the
// files of earlier versions, the migration of tracked repositories and the atomic write.

#include "VLPersistentStateManager.h"

#include "Extensions/VLModelArrayExtensions.h"
#include "Log.h"
#include "ModelClass.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPropertyListFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// These keys are the on-disk format: the encoders write them and the decoders look them up by the
// same names. Changing a string would leave its value missing from each file already saved, and
// the decoders turn a file down as a whole.
const QString serverKey = QStringLiteral("server");
const QString userKey = QStringLiteral("user");
const QString organizationsKey = QStringLiteral("organizations");
const QString repositoriesKey = QStringLiteral("repositories");
const QString isTrackingKey = QStringLiteral("isTracking");
const QString repositoryClassKey = QStringLiteral("class");
// The class name of the repository archive, and the one that archives of earlier versions hold.
const QString repositoryClassName = QStringLiteral("VLRepository");
// Accepted only when reading. decodeRepositories takes either name, so a list saved under the
// older class name still loads instead of counting as damaged.
const QString olderRepositoryClassName = QStringLiteral("VLGitRepository");

// ---- Encoding the collections as property lists

QVariant encodeUsers(const VLUsersByServer &users)
{
    // A property list dictionary can only have strings as keys, while an archived server is a
    // value of its own. The map is therefore flattened to a list of small dictionaries, each
    // pairing one server with its user, and decodeUsers rebuilds the map from it.
    QVariantList entries;
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        // A server whose user is null gets no entry at all, so it is absent after the next read
        // rather than present with a null user.
        if (it.value())
            entries.append(QVariantMap{{serverKey, it.key().archive()}, {userKey, it.value()->archive()}});
    }
    return entries;
}

QVariant encodeOrganizations(const VLOrganizationsByServer &organizations)
{
    QVariantList entries;
    for (auto it = organizations.cbegin(); it != organizations.cend(); ++it) {
        QVariantList list;
        for (const auto &organization : it.value()) {
            if (organization)
                list.append(organization->archive());
        }
        // Written even when the list is empty, so a server known to have no organizations keeps
        // its entry and reads back with an empty list instead of disappearing.
        entries.append(QVariantMap{{serverKey, it.key().archive()}, {organizationsKey, list}});
    }
    return entries;
}

// Keeps the order of the list and leaves out null entries. Each archive has to carry its class
// name under "class", because decodeRepositories refuses the whole file when one entry lacks a
// name it knows.
QVariant encodeRepositories(const VLLocalRepositories &repositories)
{
    QVariantList entries;
    for (const VLRepositoryPtr &repository : repositories) {
        if (repository)
            entries.append(repository->archive());
    }
    return entries;
}

// Memberships already have string keys, so they go into one dictionary directly, unlike the
// collections keyed by server. The root type differs as a result: decodeMemberships expects a
// dictionary where the other decoders expect a list.
QVariant encodeMemberships(const VLOrgMembershipsByKey &memberships)
{
    QVariantMap map;
    for (auto it = memberships.cbegin(); it != memberships.cend(); ++it) {
        if (it.value())
            map.insert(it.key(), it.value()->archive());
    }
    return map;
}

// ---- Decoding them; a failure names what could not be read

bool fail(QString *failure, const QString &reason)
{
    *failure = reason;
    // The reason is written through the pointer without a null check, so a decoder must be given a
    // real string. unarchiveCollection passes the address of a local one.
    return false;
}

// A null model is the sign of failure. Only the error's failure reason is passed on, since
// damagedFileError later wraps that text in a message that names the file.
template <class M>
std::shared_ptr<const M> decodeModel(const QVariant &archive, QString *failure)
{
    Error error;
    auto model = Model::unarchive<M>(archive, &error);
    if (!model)
        *failure = error.localizedFailureReason();
    return model;
}

std::optional<APIServer> decodeServer(const QVariant &archive, QString *failure)
{
    return APIServer::unarchive(archive, failure);
}

// Decoding is all or nothing: the first entry whose server or user cannot be read ends it with no
// result. A partial map would look like a complete one, and the next write would then replace the
// file without the entries that were skipped.
std::optional<VLUsersByServer> decodeUsers(const QVariant &root, QString *failure)
{
    if (root.typeId() != QMetaType::QVariantList) {
        fail(failure, QStringLiteral("The users are not a list."));
        return std::nullopt;
    }
    VLUsersByServer users;
    for (const QVariant &entry : root.toList()) {
        const QVariantMap map = entry.toMap();
        const auto server = decodeServer(map.value(serverKey), failure);
        if (!server)
            return std::nullopt;
        const auto user = decodeModel<APIUser>(map.value(userKey), failure);
        if (!user)
            return std::nullopt;
        users.insert(*server, user);
    }
    return users;
}

std::optional<VLOrganizationsByServer> decodeOrganizations(const QVariant &root, QString *failure)
{
    if (root.typeId() != QMetaType::QVariantList) {
        fail(failure, QStringLiteral("The organizations are not a list."));
        return std::nullopt;
    }
    VLOrganizationsByServer organizations;
    for (const QVariant &entry : root.toList()) {
        const QVariantMap map = entry.toMap();
        const auto server = decodeServer(map.value(serverKey), failure);
        if (!server)
            return std::nullopt;
        // The type is checked before toList() because a missing or mistyped value would convert to
        // an empty list, and the server would appear to have no organizations instead of the file
        // being reported as damaged.
        if (map.value(organizationsKey).typeId() != QMetaType::QVariantList) {
            fail(failure, QStringLiteral("The organizations of %1 are not a list.").arg(server->description()));
            return std::nullopt;
        }
        QList<APIOrganizationConstPtr> list;
        for (const QVariant &archive : map.value(organizationsKey).toList()) {
            const auto organization = decodeModel<APIOrganization>(archive, failure);
            if (!organization)
                return std::nullopt;
            list.append(organization);
        }
        organizations.insert(*server, list);
    }
    return organizations;
}

// Every entry, also one whose folder could not be found (the reader drops those).
std::optional<VLLocalRepositories> decodeRepositories(const QVariant &root, QString *failure)
{
    if (root.typeId() != QMetaType::QVariantList) {
        fail(failure, QStringLiteral("The local repositories are not a list."));
        return std::nullopt;
    }
    VLLocalRepositories repositories;
    for (const QVariant &entry : root.toList()) {
        // toMap() would turn any other type into an empty dictionary, so the check comes first to
        // give the failure its own reason rather than one about an unknown class with an empty
        // name.
        if (entry.typeId() != QMetaType::QVariantMap) {
            fail(failure, QStringLiteral("A local repository is not a dictionary."));
            return std::nullopt;
        }
        const QVariantMap archive = entry.toMap();
        const QString className = archive.value(repositoryClassKey).toString();
        if (className != repositoryClassName && className != olderRepositoryClassName) {
            fail(failure, QStringLiteral("The archive names an unknown class “%1”.").arg(className));
            return std::nullopt;
        }
        // Appended without looking at the result, so that a folder that has moved or gone does not
        // make the whole file count as damaged. readNow filters the list afterwards.
        repositories.append(VLRepository::fromArchive(archive));
    }
    return repositories;
}

std::optional<VLOrgMembershipsByKey> decodeMemberships(const QVariant &root, QString *failure)
{
    if (root.typeId() != QMetaType::QVariantMap) {
        fail(failure, QStringLiteral("The memberships are not a dictionary."));
        return std::nullopt;
    }
    VLOrgMembershipsByKey memberships;
    const QVariantMap map = root.toMap();
    // The dictionary key is taken over as the membership key unchanged. One membership that cannot
    // be unarchived refuses the whole collection.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto membership = decodeModel<VLOrgMembership>(it.value(), failure);
        if (!membership)
            return std::nullopt;
        memberships.insert(it.key(), membership);
    }
    return memberships;
}

// ---- Damaged files

// A damaged file stays in place until the next write replaces it, so without a bound every start
// until then would add another copy.
constexpr int maximumDamagedCopies = 3;

// The name of a copy of a damaged file: "<name>.damaged-<yyyyMMdd-HHmmss>", with "-<n>" added for
// the n-th copy within one second.
struct DamagedCopyName {
    // Date and time have a fixed width with the largest unit first, so comparing stamps as text
    // orders them by time.
    QString stamp;
    int number = 1;
    bool operator<(const DamagedCopyName &other) const
    {
        // The number is compared as an integer. Within one second copy 10 comes after copy 2,
        // whereas comparing the file names as text would put "-10" before "-2".
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

QString damagedCopyPrefix(const QString &path)
{
    return QFileInfo(path).fileName() + QStringLiteral(".damaged-");
}

DamagedCopyName damagedCopyName(const QString &path, const QFileInfo &copy)
{
    // What follows the prefix is split at the hyphens. For "yyyyMMdd-HHmmss-2" the parts are the
    // date, the time and "2", giving the stamp "yyyyMMdd-HHmmss" and the number 2. With only two
    // parts the number is 1, which matches how backUpDamagedFile names the first copy of a second.
    const QStringList parts = copy.fileName().mid(damagedCopyPrefix(path).size()).split(u'-');
    return {parts.mid(0, 2).join(u'-'), parts.size() > 2 ? parts[2].toInt() : 1};
}

// The copies of a damaged file beside it, oldest first.
QFileInfoList damagedCopies(const QString &path)
{
    QFileInfoList copies = QDir(QFileInfo(path).absolutePath())
                               .entryInfoList({damagedCopyPrefix(path) + u'*'}, QDir::Files | QDir::Hidden);
    // Sorted by the parsed stamp and number instead of relying on the directory's name order.
    // backUpDamagedFile needs the newest copy last and deletes from the front.
    std::sort(copies.begin(), copies.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        return damagedCopyName(path, a) < damagedCopyName(path, b);
    });
    return copies;
}

// A copy of the file beside it, named to come after every earlier copy, unless a copy with the same
// contents is there already; then the oldest copies beyond the bound are removed.
void backUpDamagedFile(const QString &path)
{
    const auto contents = VLPropertyListFile::readData(path);
    QFileInfoList copies = damagedCopies(path);
    // When the file cannot be read there is nothing to compare, and the copy is still attempted.
    if (contents) {
        for (const QFileInfo &copy : copies) {
            // Comparing sizes first avoids reading copies that cannot match. A copy that cannot be
            // read gives an empty optional, which never equals the contents, so it does not pass
            // for a duplicate. A match also skips the removal below, as no copy was added.
            if (copy.size() == contents->size() && VLPropertyListFile::readData(copy.absoluteFilePath()) == contents)
                return;
        }
    }
    // UTC keeps the stamps from jumping back by an hour when daylight saving time ends, which
    // would upset the order of the copies.
    DamagedCopyName name{QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))};
    if (!copies.isEmpty()) {
        const DamagedCopyName newest = damagedCopyName(path, copies.last());
        // The number continues from the newest copy instead of taking the first free one. Suppose
        // copies 1 to 4 were made within one second and copy 1 was then removed: its name is free
        // again, but a new copy using it would sort as the oldest and be the next to go. Here it
        // becomes number 5.
        if (newest.stamp == name.stamp)
            name.number = newest.number + 1;
    }
    auto fileName = [&path](const DamagedCopyName &copy) {
        return copy.number == 1 ? QStringLiteral("%1.damaged-%2").arg(path, copy.stamp)
                                : QStringLiteral("%1.damaged-%2-%3").arg(path, copy.stamp).arg(copy.number);
    };
    // QFile::copy does not overwrite, so a name that is taken would make the backup fail. The
    // listing above holds files only, and this check also covers a folder or other entry that has
    // the name.
    while (QFileInfo::exists(fileName(name)))
        ++name.number;
    const QString backup = fileName(name);
    QFile file(path);
    if (!file.copy(backup)) {
        VL_LOG(QStringLiteral("Error backing up state file at %1 after failure: %2")
                   .arg(QUrl::fromLocalFile(path).toString(), file.errorString()));
        return;
    }
    VL_LOG(QStringLiteral("Backed up state files after failure: (%1)").arg(QUrl::fromLocalFile(backup).toString()));
    // Listed again so that the copy just made is counted. With five copies the loop removes those
    // at 0 and 1, since 0 + 3 and 1 + 3 are below 5 and 2 + 3 is not. With three or fewer it
    // removes nothing.
    copies = damagedCopies(path);
    for (qsizetype i = 0; i + maximumDamagedCopies < copies.size(); ++i)
        QFile::remove(copies[i].absoluteFilePath());
}

// Logs the failure, copies the file aside and gives error 3. The copy is made before anything can
// replace the file, so it always holds the damaged contents.
Error damagedFileError(const QUrl &fileURL, const QString &failure)
{
    VL_LOG(QStringLiteral("Caught exception unarchiving state from %1: %2").arg(fileURL.toString(), failure));
    const Error error = qrv_errorWithDomain(
        VLPersistentStateManagerErrorDomain, VLPersistentStateManagerErrorReadFailed,
        {{ErrorLocalizedDescriptionKey,
          QStringLiteral("Error reading state from fileURL: %1 exception: %2").arg(fileURL.toString(), failure)}});
    // A backup that fails is only logged. The caller still gets the read error, which is the
    // failure it has to act on.
    backUpDamagedFile(fileURL.toLocalFile());
    return error;
}

// The collection a saved-state file holds, decoded by the decoder; a file that is not a property
// list, or whose property list the decoder refuses, counts as damaged.
template <class T, class Decode>
std::optional<T> unarchiveCollection(const QUrl &fileURL, Decode decode, Error *error)
{
    // A failure here has been dealt with already: contents that are not a property list were
    // logged and copied aside by the call, and a file that could not be read has no contents to
    // save. Only a refusal by the decoder is left to report below.
    const auto root = VLPersistentStateManager::safelyUnarchiveObjectWithURL(fileURL, error);
    if (!root)
        return std::nullopt;
    QString failure;
    std::optional<T> collection = decode(*root, &failure);
    // Both branches call damagedFileError, because the log entry and the backup are needed even
    // when the caller did not ask for the error.
    if (!collection && error)
        *error = damagedFileError(fileURL, failure);
    else if (!collection)
        damagedFileError(fileURL, failure);
    return collection;
}

// ---- The files of earlier versions

bool isTracking(const QVariantMap &entry)
{
    // The flag may be stored as a boolean or as a number, so 1 and true both count as tracked and
    // 0 does not. A missing flag or one of another type, such as a string, counts as not tracked.
    const QVariant value = entry.value(isTrackingKey);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return false;
    }
}

// The tracked repository dictionaries among an entity dictionary's "repositories".
QVariantList trackedRepositories(const QVariantMap &entity)
{
    // The dictionaries are returned unchanged, with their tracking flag still in them. migrateNow
    // depends on this: it recognises duplicates by comparing whole entries, and keeps an entry of
    // its own file because the flag is set.
    QVariantList tracked;
    for (const QVariant &repository : entity.value(repositoriesKey).toList()) {
        if (repository.typeId() == QMetaType::QVariantMap && isTracking(repository.toMap()))
            tracked.append(repository);
    }
    return tracked;
}

bool isVersionZero(const QVariantMap &dictionary)
{
    const auto version = vl_modelVersionOfArchivedDictionary(dictionary);
    // An archive whose version cannot be determined is not taken for version zero, so migrateNow
    // collects nothing from it.
    return version && *version == 0;
}

}  // namespace

// ---- File names

QUrl VLPersistentStateManager::fileURL(const QString &name, const QString &testName) const
{
    const QUrl folder = environment.applicationSupportURL();
    // The test name replaces only the file name and the folder stays the same. An empty test name
    // means there is no separate file for tests, as with the three older files below.
    const QString fileName = environment.runningUnitTests && !testName.isEmpty() ? testName : name;
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(fileName));
}

QUrl VLPersistentStateManager::usersByServerURL() const
{
    return fileURL(QStringLiteral("usersByServer.plist"), QStringLiteral("testUsersByServer.plist"));
}

QUrl VLPersistentStateManager::organizationsByServerURL() const
{
    return fileURL(QStringLiteral("organizationsByServer.plist"), QStringLiteral("testOrganizationsByServer.plist"));
}

QUrl VLPersistentStateManager::localRepositoriesURL() const
{
    return fileURL(QStringLiteral("localRepositories.plist"), QStringLiteral("testLocalRepositories.plist"));
}

QUrl VLPersistentStateManager::orgMembershipsByKeyURL() const
{
    return fileURL(QStringLiteral("orgMemberships.plist"), QStringLiteral("testOrgMemberships.plist"));
}

// The older files are a fall-back for reading. Of the three, only the list of local repositories
// is ever written here, by migrateNow; the user and organizations files are left untouched.
QUrl VLPersistentStateManager::oldUserURL() const
{
    return fileURL(QStringLiteral("user.vantrel"), {});
}

QUrl VLPersistentStateManager::oldOrgsURL() const
{
    return fileURL(QStringLiteral("organizations.vantrel"), {});
}

QUrl VLPersistentStateManager::oldLocalRepositoriesURL() const
{
    return fileURL(QStringLiteral("local.vantrel"), {});
}

// ---- Reading

std::optional<QVariant> VLPersistentStateManager::safelyUnarchiveObjectWithURL(const QUrl &fileURL, Error *error)
{
    VL_ASSERT(!fileURL.isEmpty());
    VL_ASSERT(fileURL.isLocalFile());
    // A read failure is passed on as it is, without a log entry or a backup. readNow relies on
    // that: it tests this error to tell a file that does not exist yet from one that is there but
    // cannot be used.
    const auto data = VLPropertyListFile::readData(fileURL.toLocalFile(), error);
    if (!data)
        return std::nullopt;
    Error decodingError;
    auto root = VLPropertyListFile::propertyListWithData(*data, &decodingError);
    if (!root) {
        // Called whether or not the caller wants the error, since it also logs the failure and
        // makes the backup.
        const Error damaged = damagedFileError(fileURL, decodingError.localizedFailureReason());
        if (error)
            *error = damaged;
    }
    return root;
}

rx::Signal<VLPersistentStatePtr> VLPersistentStateManager::readInSavedStateFromArchive()
{
    // The captured pointer keeps the manager alive until the deferred read has run. The manager
    // must therefore be owned by a shared pointer when this is called.
    auto self = shared_from_this();
    return rx::Signal<VLPersistentStatePtr>::defer(
               [self] { return rx::Signal<VLPersistentStatePtr>::just(self->readNow()); })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("readInSavedStateFromArchive"));
}

VLPersistentStatePtr VLPersistentStateManager::readNow() const
{
    // The four collections are read independently, so a failure in one leaves only that one
    // without a value. No value means that nothing could be read, which is different from an empty
    // collection that was saved as such.
    bool migratedOldData = false;
    // Users and organizations from the older files are all filed under this one server, which is
    // also handed to the models when they are built.
    const APIServer dotCom = APIServer::dotComServer();

    Error error;
    std::optional<VLUsersByServer> users =
        unarchiveCollection<VLUsersByServer>(usersByServerURL(), decodeUsers, &error);
    // The older file is consulted only when the current one does not exist. A damaged or
    // unreadable current file goes to the other branch and is logged, so it is never silently
    // replaced by older data.
    if (!users && VLPropertyListFile::isNoSuchFileError(error)) {
        const auto legacy = VLPropertyListFile::read(oldUserURL().toLocalFile());
        if (auto values = legacy ? vl_dictionaryValueFromArchivedExternalRepresentation(*legacy) : std::nullopt) {
            migratedOldData = true;
            // The repositories are not part of the user built here. migrateNow takes the tracked
            // ones directly from the same older file.
            values->remove(repositoriesKey);
            Error buildError;
            if (const auto user = Model::fromJSON<APIUser>(QJsonObject::fromVariantMap(*values), {dotCom}, &buildError))
                users = VLUsersByServer{{dotCom, user}};
            else
                VL_LOG(QStringLiteral("Couldn't build the legacy user from %1: %2")
                           .arg(QString::fromUtf8(QJsonDocument::fromVariant(*values).toJson(QJsonDocument::Compact)),
                                qrv_description(buildError)));
        }
    } else if (!users) {
        VL_LOG(QStringLiteral("Couldn't read users data: %1").arg(qrv_description(error)));
    }

    std::optional<VLOrganizationsByServer> organizations =
        unarchiveCollection<VLOrganizationsByServer>(organizationsByServerURL(), decodeOrganizations, &error);
    if (!organizations && VLPropertyListFile::isNoSuchFileError(error)) {
        const auto legacy = VLPropertyListFile::read(oldOrgsURL().toLocalFile());
        QList<APIOrganizationConstPtr> list;
        if (legacy && legacy->typeId() == QMetaType::QVariantList) {
            for (const auto &organization : vl_arrayWithModelsOfClass<APIOrganization>(legacy->toList(), {dotCom}))
                list.append(organization);
        }
        // An older file that yields no organizations leaves the collection without a value and
        // does not count as migrated data.
        if (!list.isEmpty()) {
            organizations = VLOrganizationsByServer{{dotCom, list}};
            migratedOldData = true;
        }
    } else if (!organizations) {
        VL_LOG(QStringLiteral("Couldn't read organizations data: %1").arg(qrv_description(error)));
    }

    std::optional<VLLocalRepositories> repositories =
        unarchiveCollection<VLLocalRepositories>(localRepositoriesURL(), decodeRepositories, &error);
    if (!repositories && VLPropertyListFile::isNoSuchFileError(error)) {
        // migrateNow gathers the tracked repositories of all three older files into this one, so
        // the migration has to run before this read for them to be found here.
        const auto legacy = VLPropertyListFile::read(oldLocalRepositoriesURL().toLocalFile());
        if (legacy && legacy->typeId() == QMetaType::QVariantList) {
            const VLLocalRepositories list = vl_arrayWithModels<VLRepositoryPtr>(
                legacy->toList(), repositoryClassName,
                [](const QVariant &element) -> std::optional<QVariantMap> {
                    if (element.typeId() != QMetaType::QVariantMap)
                        return std::nullopt;
                    return VLRepository::dictionaryValueFromArchivedExternalRepresentation(element.toMap(), 0);
                },
                [](const QVariantMap &values, Error *) { return VLRepository::createWithDictionary(values); });
            if (!list.isEmpty()) {
                repositories = list;
                migratedOldData = true;
            }
        }
    } else if (!repositories) {
        VL_LOG(QStringLiteral("Couldn't read local repositories data: %1").arg(qrv_description(error)));
    }
    if (repositories) {
        // Applies to lists from the current file and from the older one alike. If no repository
        // passes, the result is an empty list and not a missing one. Nothing is written here, so
        // the file keeps the dropped entries until its next write.
        repositories->removeIf([](const VLRepositoryPtr &repository) {
            if (repository && repository->fileLocation())
                return false;
            VL_LOG(QStringLiteral("Dropping a saved repository whose folder could not be found: %1")
                       .arg(repository ? repository->description() : QStringLiteral("nil")));
            return true;
        });
    }

    std::optional<VLOrgMembershipsByKey> memberships =
        unarchiveCollection<VLOrgMembershipsByKey>(orgMembershipsByKeyURL(), decodeMemberships, &error);
    // Memberships have no older file to fall back to, and a missing file is the normal state
    // before the first save, so it is not logged.
    if (!memberships && !VLPropertyListFile::isNoSuchFileError(error))
        VL_LOG(QStringLiteral("Couldn't read org memberships data %1").arg(qrv_description(error)));

    return std::make_shared<const VLPersistentState>(std::move(users), std::move(organizations),
                                                     std::move(repositories), std::move(memberships), migratedOldData);
}

// ---- Migration

void VLPersistentStateManager::removeAbandonedWrites() const
{
    // These are the five files that writeNow and migrateNow write. The older user and
    // organizations files are only read, so no unfinished write of theirs can exist.
    for (const QUrl &file : {usersByServerURL(), organizationsByServerURL(), localRepositoriesURL(),
                             orgMembershipsByKeyURL(), oldLocalRepositoriesURL()})
        VLPropertyListFile::removeAbandonedWrites(file.toLocalFile());
}

rx::Signal<bool> VLPersistentStateManager::migrateAllTrackedRepositoriesToLocalRepositories()
{
    auto self = shared_from_this();
    // A migration that fails arrives as the value false and not as an error of the signal; the
    // reason is found only in the log.
    return rx::Signal<bool>::defer([self] { return rx::Signal<bool>::just(self->migrateNow()); })
        .subscribeOn(scheduler)
        .setName(QStringLiteral("migrateAllTrackedRepositoriesToLocalRepositories"));
}

bool VLPersistentStateManager::migrateNow() const
{
    // Entries are collected from the organizations, then the user, then the existing local list.
    // The order matters because the first of several equal entries is the one that keeps its
    // place.
    QVariantList entries;

    const auto organizations = VLPropertyListFile::read(oldOrgsURL().toLocalFile());
    if (organizations && organizations->typeId() == QMetaType::QVariantList) {
        for (const QVariant &organization : organizations->toList()) {
            if (organization.typeId() == QMetaType::QVariantMap && isVersionZero(organization.toMap()))
                entries.append(trackedRepositories(organization.toMap()));
        }
    }

    const auto user = VLPropertyListFile::read(oldUserURL().toLocalFile());
    if (user && user->typeId() == QMetaType::QVariantMap && isVersionZero(user->toMap()))
        entries.append(trackedRepositories(user->toMap()));

    const QString localPath = oldLocalRepositoriesURL().toLocalFile();
    Error readError;
    const auto local = VLPropertyListFile::read(localPath, &readError);
    if (!local && !VLPropertyListFile::isNoSuchFileError(readError)) {
        // Replacing a file that cannot be read would lose whatever it holds.
        VL_LOG(QStringLiteral("Not migrating into %1, which cannot be read: %2")
                   .arg(localPath, qrv_description(readError)));
        return false;
    }
    if (local && local->typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : local->toList()) {
            const QVariantMap map = entry.toMap();
            const auto version = vl_modelVersionOfArchivedDictionary(map);
            // Drops only entries with a known version of at most 2 that are not tracked. A version
            // 2 entry without the flag goes, the same entry with the flag stays, and so does a
            // version 3 entry without it.
            if (!version || *version > 2 || isTracking(map))
                entries.append(entry);
        }
    }

    // The older files stay as they are, so their tracked entries come back at every launch: an
    // entry already collected is not added again.
    QVariantList unique;
    // Entries are equal only if their whole dictionaries are equal. Two archives of one repository
    // that differ in a single value are both kept.
    for (const QVariant &entry : entries) {
        if (!unique.contains(entry))
            unique.append(entry);
    }

    // Writing the same list again, or an empty list where there was no file, would change nothing
    // but the disk.
    const QVariantList current = local && local->typeId() == QMetaType::QVariantList ? local->toList() : QVariantList();
    // The comparison includes the order. If the file holds C and an older file tracks A, the first
    // run writes A, C. The next run collects A, A, C, reduces it to A, C, finds it equal to the
    // file and writes nothing.
    if (unique == current)
        return true;

    Error writeError;
    if (!VLPropertyListFile::write(localPath, unique, &writeError)) {
        VL_LOG(QStringLiteral("Couldn't write %1: %2").arg(localPath, qrv_description(writeError)));
        return false;
    }
    return true;
}

// ---- Writing

VLPersistentStatePtr VLPersistentStateManager::currentSnapshot() const
{
    // Reads the private collections directly, so it has to run where writeNow may run. The last
    // argument is false because this state comes from memory and not from migrated files.
    return std::make_shared<const VLPersistentState>(privateUsersByServer, privateOrganizationsByServer,
                                                     privateLocalRepositories, memberships.get(), false);
}

Error VLPersistentStateManager::writeNow() const
{
    // The private collections are read without a lock, both for encoding and for describing them,
    // so nothing else may change them during the write.
    VL_ASSERT(isOnExclusiveScheduler());
    struct File {
        QUrl url;
        QString collectionName;
        QVariant contents;
        // A function rather than a finished string, so that the potentially long description is
        // built only if writing the file fails.
        std::function<QString()> describe;
    };
    // Fetched once, so that the contents written and the description in an error come from the
    // same value.
    const VLOrgMembershipsByKey currentMemberships = memberships.get();
    const std::vector<File> files{
        {usersByServerURL(), QStringLiteral("privateUsersByServer"), encodeUsers(privateUsersByServer),
         [this] { return vl_describeUsersByServer(privateUsersByServer); }},
        {organizationsByServerURL(), QStringLiteral("privateOrganizationsByServer"),
         encodeOrganizations(privateOrganizationsByServer),
         [this] { return vl_describeOrganizationsByServer(privateOrganizationsByServer); }},
        {localRepositoriesURL(), QStringLiteral("privateLocalRepositories"),
         encodeRepositories(privateLocalRepositories),
         [this] { return vl_describeLocalRepositories(privateLocalRepositories); }},
        {orgMembershipsByKeyURL(), QStringLiteral("orgMembershipsByKey"), encodeMemberships(currentMemberships),
         [currentMemberships] { return vl_describeOrgMembershipsByKey(currentMemberships); }},
    };

    auto writeError = [this](const File &file, const Error &underlying) {
        // The error carries the file, the underlying cause and a snapshot of the state that was
        // not saved, so the receiver still has the data at hand. The log line records only the
        // underlying cause.
        const Error error = qrv_errorWithDomain(
            VLPersistentStateManagerErrorDomain, VLPersistentStateManagerErrorWriteFailed,
            {{ErrorLocalizedDescriptionKey, QStringLiteral("Failed to write current state to disk.")},
             {ErrorLocalizedFailureReasonKey,
              QStringLiteral("Error writing %1 to %2: %3")
                  .arg(file.collectionName, file.url.toString(), file.describe())},
             {ErrorURLKey, file.url},
             {ErrorUnderlyingErrorKey, QVariant::fromValue(underlying)},
             {VLPersistentStateManagerArchivedStateKey, QVariant::fromValue(currentSnapshot())}});
        VL_LOG(QStringLiteral("Couldn't write the current state: %1").arg(qrv_description(underlying)));
        return error;
    };

    // Every file's new contents reach the disk before any file is replaced, so a failure on the way
    // leaves all of them as they were.
    std::vector<std::unique_ptr<VLPropertyListFile::PendingWrite>> pending;
    for (const File &file : files) {
        Error error;
        const auto data = VLPropertyListFile::dataWithPropertyList(file.contents, &error);
        // Encoding and preparing share one error, so writeError receives the cause from whichever
        // step failed. If encoding fails, no write is prepared.
        auto write = data ? VLPropertyListFile::prepareWrite(file.url.toLocalFile(), *data, &error) : nullptr;
        if (!write)
            return writeError(file, error);
        pending.push_back(std::move(write));
    }
    // The loop above either adds one pending write per file or returns, so the same index refers
    // to the same file in both lists. The files are replaced one after another and the first
    // failure stops the loop: if the third commit fails, the first two files are already new and
    // the fourth is still the old one.
    for (size_t i = 0; i < files.size(); ++i) {
        Error error;
        if (!pending[i]->commit(&error))
            return writeError(files[i], error);
    }
    // An error constructed without arguments stands for success.
    return Error();
}
