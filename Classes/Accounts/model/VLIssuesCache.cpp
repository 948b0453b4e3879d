/*
 * Keeps open issues in an SQLite store and answers searches from an index in memory, one for each
 * repository searched. A refresh reads the date of the last one, fetches what the provider reports
 * since then and applies it in one transaction, after which the index is replaced to match. Both
 * kinds of work hold the Store through a shared pointer, so a unit still running can outlive the
 * cache object.
 */
#include "VLIssuesCache.h"

#include "Extensions/VLApplicationFolders.h"
#include "Bundle.h"
#include "Extensions/VLSearchFolding.h"
#include "Log.h"
#include "SQLiteDatabase.h"
#include "Accounts/VLIssueSearchIndex.h"
#include "Accounts/VLStoreUnit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <mutex>
#include <unordered_map>

namespace {

// Stored as SQLite's user version. prepareStore refuses a file with any other number except 0, and
// the issues are then kept in memory, so raising this number also needs a conversion step there.
constexpr int issuesStoreVersion = 1;

// The folded title is stored beside the title, so loading an index does not fold every title
// again. Without a rowid the rows lie in primary key order, which keeps one repository's issues
// together.
const char *const issuesSchema = R"sql(
CREATE TABLE issues (
    repository_id TEXT NOT NULL,
    id TEXT NOT NULL,
    number TEXT NOT NULL,
    title TEXT NOT NULL,
    title_folded TEXT NOT NULL,
    PRIMARY KEY (repository_id, id)
) WITHOUT ROWID;
CREATE TABLE metadata (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
) WITHOUT ROWID;
)sql";

QString lastRefreshKey(const QString &repositoryID)
{
    return QStringLiteral("IssuesCache/lastRefresh/") + repositoryID;
}

// Brings a store to the current layout; false when the file is damaged or of a layout this
// program does not know.
bool prepareStore(SQLiteDatabase &db, Error *error)
{
    if (!db.isIntact()) {
        *error = db.lastError();
        return false;
    }
    const int version = db.userVersion(error);
    if (version == issuesStoreVersion)
        return true;
    // SQLite reports 0 for a database whose version was never set, which is how a new file is told
    // from one of an unknown layout.
    if (version != 0) {
        *error = Error(SQLiteErrorDomain, 0,
                       {{ErrorLocalizedDescriptionKey, QStringLiteral("Unknown layout version %1").arg(version)}});
        return false;
    }
    if (!db.beginTransaction(error))
        return false;
    // Tables and version number are committed together. An interruption leaves either an empty
    // file that still reads 0 or a complete one, not tables without their version.
    if (!db.executeScript(QString::fromUtf8(issuesSchema), error) || !db.setUserVersion(issuesStoreVersion, error)
        || !db.commit(error)) {
        db.rollback();
        return false;
    }
    return true;
}

}  // namespace

struct VLIssuesCache::Store {
    std::mutex mutex;  // one connection, one user at a time
    std::unique_ptr<SQLiteDatabase> db;
    // The file is opened by the first unit of work, never by the thread that makes the cache (the
    // main thread, for an open repository): empty folder = in memory.
    QString cacheName;
    QString folder;
    // Separate from the store's lock, so that storePath() need not wait for a transaction or the
    // loading of an index.
    std::mutex pathMutex;
    QString path;

    // Called with the store's lock held.
    void openIfNeeded()
    {
        if (db)
            return;
        // If the folder cannot be made, the file cannot be opened or its layout is refused,
        // control falls through to a database in memory, which takes the place of any file
        // connection made here. The path then stays empty, and since db is set, later calls do not
        // try the file again.
        if (!folder.isEmpty()) {
            const QString file = QDir(folder).filePath(storeFileNameForName(cacheName));
            Error error;
            if (QDir().mkpath(folder)) {
                db = SQLiteDatabase::open(file, &error);
                if (db && prepareStore(*db, &error)) {
                    std::lock_guard pathLock(pathMutex);
                    path = file;
                    return;
                }
            } else {
                error = Error(ErrorCocoaDomain, 0, {{ErrorFilePathKey, folder}});
            }
            VL_LOG(QStringLiteral("Keeping the issues of %1 in memory: %2 could not be used (%3)")
                       .arg(cacheName, file, error.localizedDescription()));
        }
        Error error;
        db = SQLiteDatabase::open(QString(), &error);
        VL_ASSERT(db != nullptr);
        prepareStore(*db, &error);
    }
    // The search index of each repository searched so far, in step with the rows: a write replaces
    // it while it holds the store's lock. Taken after the store's lock where both are held.
    std::mutex indexMutex;
    std::unordered_map<QString, std::shared_ptr<const VLIssueSearchIndex>> indexes;

    // No value comes back for a missing row, an unreadable date and a failure alike. The caller
    // must look at the error to tell a failure from a repository that was never refreshed.
    std::optional<QDateTime> lastRefreshDate(const QString &repositoryID, Error *error)
    {
        std::lock_guard lock(mutex);
        openIfNeeded();
        const auto statement = db->firstRow(QStringLiteral("SELECT value FROM metadata WHERE key = ?"),
                                            {lastRefreshKey(repositoryID)}, error);
        if (!statement)
            return std::nullopt;
        const QDateTime date = QDateTime::fromString(statement->text(0), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
    }

    // Brings the rows in line with the fetched issues. A stored issue that comes back closed is
    // deleted, a stored one that is open gets its new title, and an open one not yet stored is
    // inserted; a closed issue that was never stored changes nothing. Each write is also noted in
    // changes, so that a loaded index can follow without reading the rows again.
    bool apply(const QString &repositoryID, const VLFetchedIssues &fetched, Error *error)
    {
        std::lock_guard lock(mutex);
        openIfNeeded();
        if (!db->beginTransaction(error))
            return false;
        auto find = db->prepare(QStringLiteral("SELECT 1 FROM issues WHERE repository_id = ? AND id = ?"), error);
        auto remove = db->prepare(QStringLiteral("DELETE FROM issues WHERE repository_id = ? AND id = ?"), error);
        auto insert = db->prepare(
            QStringLiteral(
                "INSERT INTO issues (repository_id, id, number, title, title_folded) VALUES (?, ?, ?, ?, ?)"),
            error);
        auto retitle = db->prepare(
            QStringLiteral("UPDATE issues SET title = ?, title_folded = ? WHERE repository_id = ? AND id = ?"), error);
        // If any statement could not be prepared, the loop and the date are skipped and the
        // transaction is rolled back below.
        bool ok = find && remove && insert && retitle;
        std::vector<VLIssueSearchIndex::Change> changes;
        for (const APIIssuePtr &issue : fetched.issues) {
            if (!ok)
                break;
            if (!issue)
                continue;
            const QString id = issue->objectID();
            find->reset();
            find->bind(1, repositoryID).bind(2, id);
            // The lookup returns false both for no row and for a failure. Its own error object
            // tells them apart; otherwise a failed lookup would lead to an insert.
            Error lookupError;
            const bool exists = find->next(&lookupError);
            if (!lookupError.isNull()) {
                *error = lookupError;
                ok = false;
                break;
            }
            const APIIssueState state = issue->state();
            if (exists && state == APIIssueState::Closed) {
                remove->reset();
                ok = remove->bind(1, repositoryID).bind(2, id).run(error);
                // Noted even if the delete failed, but then ok is false and the function returns
                // before the changes are used.
                changes.push_back({true, {id, {}, {}, {}}});
                continue;
            }
            if (state != APIIssueState::Open)
                continue;
            const QString title = issue->title();
            const QString folded = vl_foldedForSearch(title);
            const QString number = QString::number(issue->number());
            if (!exists) {
                insert->reset();
                ok = insert->bindAll({repositoryID, id, number, title, folded}).run(error);
            } else {
                retitle->reset();
                ok = retitle->bindAll({title, folded, repositoryID, id}).run(error);
            }
            changes.push_back({false, {id, number, title, folded.toUtf8()}});
        }
        // The date belongs to the same transaction as the rows: saved without them, it would make
        // the next refresh start after changes that were never stored. An invalid date leaves the
        // former one, so the next refresh asks for the same span again.
        if (ok && fetched.serverDate.isValid()) {
            ok = db->execute(QStringLiteral("INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)"),
                             {lastRefreshKey(repositoryID), fetched.serverDate.toUTC().toString(Qt::ISODateWithMs)},
                             error);
        }
        // The statements are released before the transaction ends, because find may still stand on
        // a row and SQLite keeps a read open while its statement is unfinished.
        find.reset();
        remove.reset();
        insert.reset();
        retitle.reset();
        if (ok)
            ok = db->commit(error);
        // A failed commit is rolled back as well. The index is not touched on this path, so it
        // still matches the rows.
        if (!ok) {
            db->rollback();
            return false;
        }
        // Still under the store's lock, so no search loads the rows in between.
        std::lock_guard indexLock(indexMutex);
        const auto loaded = indexes.find(repositoryID);
        // A repository not searched yet has no index to update; its first search reads the rows
        // with these changes already in them.
        if (loaded != indexes.end() && !changes.empty())
            loaded->second = loaded->second->applying(changes);
        return true;
    }

    // The repository's search index, read from the store the first time.
    std::shared_ptr<const VLIssueSearchIndex> index(const QString &repositoryID, Error *error)
    {
        {
            // Looks without the store's lock first, so that a search of a loaded repository does
            // not wait for a refresh that is writing.
            std::lock_guard indexLock(indexMutex);
            const auto loaded = indexes.find(repositoryID);
            if (loaded != indexes.end())
                return loaded->second;
        }
        // Held until the new index is in the map. If it were released after the rows are read, a
        // write could commit in between, find no index to update, and be missing from the one
        // stored afterwards.
        std::lock_guard lock(mutex);
        openIfNeeded();
        {
            // Another search may have loaded it while this one waited for the store.
            std::lock_guard indexLock(indexMutex);
            const auto loaded = indexes.find(repositoryID);
            if (loaded != indexes.end())
                return loaded->second;
        }
        // The query asks for no order because the index sorts the issues itself when they do not
        // arrive by id.
        auto statement = db->prepare(
            QStringLiteral("SELECT id, number, title, title_folded FROM issues WHERE repository_id = ?"), error);
        if (!statement)
            return nullptr;
        statement->bind(1, repositoryID);
        std::vector<VLIssueSearchIndex::Issue> issues;
        Error stepError;
        while (statement->next(&stepError))
            issues.push_back({statement->text(0), statement->text(1), statement->text(2), statement->utf8(3)});
        // The loop ends the same way at the last row and on a failure. Without this check a partly
        // read list would become the repository's index.
        if (!stepError.isNull()) {
            *error = stepError;
            return nullptr;
        }
        auto loaded = std::make_shared<const VLIssueSearchIndex>(repositoryID, std::move(issues));
        std::lock_guard indexLock(indexMutex);
        indexes.emplace(repositoryID, loaded);
        return loaded;
    }

    std::optional<std::vector<VLCachedIssue>> search(const QString &repositoryID, const QString &text, Error *error)
    {
        const std::shared_ptr<const VLIssueSearchIndex> searched = index(repositoryID, error);
        if (!searched)
            return std::nullopt;
        // No lock is held here, so searches can scan at the same time, and a write can replace the
        // index while the pointer keeps this one alive.
        return searched->find(text);
    }
};

VLIssuesCache::VLIssuesCache(std::shared_ptr<const VLIssuesProvider> provider, const QString &name, bool inMemory)
    : provider(std::move(provider)), cacheName(name)
{
    open(inMemory ? QString() : defaultStoreFolder(), inMemory);
}

VLIssuesCache::VLIssuesCache(std::shared_ptr<const VLIssuesProvider> provider, const QString &name,
                             const QString &folder)
    : provider(std::move(provider)), cacheName(name)
{
    open(folder, false);
}

VLIssuesCache::~VLIssuesCache() = default;

// Only sets up the queue and the store's settings. A store in memory is marked by leaving its
// folder empty, which openIfNeeded checks.
void VLIssuesCache::open(const QString &folder, bool inMemory)
{
    VL_ASSERT(provider != nullptr);
    queue =
        std::make_shared<vl::OperationQueue>(vl::bundleIdentifier() + QStringLiteral(".issuesCache.") + cacheName, 5);
    store = std::make_shared<Store>();
    store->cacheName = cacheName;
    if (!inMemory)
        store->folder = folder;
}

// Empty until the first unit of work has opened the file, and for a store kept in memory.
QString VLIssuesCache::storePath() const
{
    std::lock_guard lock(store->pathMutex);
    return store->path;
}

// Endpoints that differ in host, explicit port or path get different names. Host "Git.Local" with
// port 8443 and path "/api/v3" gives "git.local:8443/api/v3"; without a port and with the path "/"
// it gives "git.local".
QString VLIssuesCache::cacheNameForServer(const APIServer &server)
{
    const QUrl api = server.apiEndpoint();
    QString name = api.host().toLower();
    if (api.port() != -1)
        name += u':' + QString::number(api.port());
    const QString path = api.path();
    if (!path.isEmpty() && path != QLatin1String("/"))
        name += path;
    return name;
}

// A name of lower-case letters, digits, dots and hyphens is used as it is. Other names lose the
// remaining characters and gain a digest: "git.local:8443/api/v3" becomes "git.local8443apiv3_",
// 32 hex digits and ".db". The plain form cannot contain an underscore, so the two forms do not
// meet.
QString VLIssuesCache::storeFileNameForName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9.-]*$"));
    if (plain.match(name).hasMatch())
        return name + QStringLiteral(".db");
    QString readable;
    for (const QChar character : name.toLower()) {
        if ((character >= u'a' && character <= u'z') || (character >= u'0' && character <= u'9') || character == u'.'
            || character == u'-')
            readable.append(character);
    }
    // Leading dots would make the file hidden on Unix systems.
    while (readable.startsWith(u'.'))
        readable.remove(0, 1);
    readable = readable.left(64);
    // The digest is taken from the full name before lower-casing and cutting, so "a:b" and "a/b",
    // both readable as "ab", get different files. With at most 64 readable characters the file
    // name stays within 100.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return readable + u'_' + QString::fromLatin1(digest) + QStringLiteral(".db");
}

QString VLIssuesCache::defaultStoreFolder()
{
    return QDir(VLApplicationFolders::cacheDirectoryURL().toLocalFile())
        .filePath(vl::bundleIdentifier() + QStringLiteral("/issuesCache"));
}

// Nothing runs until the signal is subscribed to. The work uses copies and shared pointers, not
// this object or the caller's repository, and the signal completes without sending a value.
rx::Signal<rx::Unit> VLIssuesCache::refreshCacheWithRepository(const APIRepository &repository) const
{
    const QString repositoryID = repository.objectID();
    VL_ASSERT(!repositoryID.isEmpty());
    auto repositoryCopy = std::make_shared<APIRepository>(repository);
    auto storeRef = store;
    auto queueRef = queue;
    auto providerRef = provider;
    // Deferred so that each subscription reads the date afresh, on the background scheduler: the
    // read can wait for the store's lock or open the file.
    return rx::Signal<VLFetchedIssues>::defer([=]() -> rx::Signal<VLFetchedIssues> {
               Error error;
               const std::optional<QDateTime> last = storeRef->lastRefreshDate(repositoryID, &error);
               if (!error.isNull())
                   return rx::Signal<VLFetchedIssues>::error(error);
               // Later refreshes ask for issues in all states, since a closed issue must be seen
               // for its row to be deleted. The first has no rows to delete and asks for open
               // issues only.
               if (last)
                   return providerRef->fetchIssuesForRepository(*repositoryCopy, APIIssueStateFilter::All, *last);
               return providerRef->fetchIssuesForRepository(*repositoryCopy, APIIssueStateFilter::Open, QDateTime());
           })
        .subscribeOn(rx::Scheduler::create(vl::DispatchPriority::Background, QStringLiteral("VLIssuesCache.refresh")))
        .flattenMap([=](const VLFetchedIssues &fetched) {
            return vl_storeUnit<rx::Unit>(queueRef, [=](const rx::SubscriberPtr<rx::Unit> &subscriber) {
                Error error;
                if (storeRef->apply(repositoryID, fetched, &error))
                    subscriber->sendCompleted();
                else
                    subscriber->sendError(error);
            });
        });
}

rx::Signal<std::vector<VLCachedIssue>> VLIssuesCache::findIssuesInRepository(const APIRepository &repository,
                                                                             const QString &text) const
{
    const QString repositoryID = repository.objectID();
    VL_ASSERT(!repositoryID.isEmpty());
    auto storeRef = store;
    return vl_storeUnit<std::vector<VLCachedIssue>>(
        queue, [=](const rx::SubscriberPtr<std::vector<VLCachedIssue>> &subscriber) {
            Error error;
            std::optional<std::vector<VLCachedIssue>> found = storeRef->search(repositoryID, text, &error);
            // No result means the index could not be loaded. A search that matches nothing still
            // sends a value, an empty list.
            if (!found) {
                subscriber->sendError(error);
                return;
            }
            subscriber->sendNext(*found);
            subscriber->sendCompleted();
        });
}
