/*
 * Caches API users, organizations and git identities in a SQLite database, so that a user can be
 * found from an email used in git. open() comes first: it checks the file, creates or verifies the
 * table layout and hands back the store. The write methods return row numbers, linkUserToGitUser()
 * joins two of them into a pair, and userWithEmail() follows such pairs from an email back to a
 * user. Users and organizations are kept apart by server through the text serverKey() makes.
 */
#include "VLUserCacheStore.h"

#include "Extensions/VLSearchFolding.h"
#include "Log.h"

namespace {

// A user is unique by server and id, so a changed login updates the same row. Git identities are
// unique by exact email only: two emails with the same folded form are two rows, and one lookup
// can match both. Deleting a user removes its links but not the git identities at the other end.
// The script runs only on a database of version 0, so an edit here does not reach files already
// laid out.
const char *const userCacheSchema = R"sql(
CREATE TABLE users (
    row INTEGER PRIMARY KEY,
    server_base_url TEXT NOT NULL,
    vantrel_id TEXT NOT NULL,
    login TEXT,
    name TEXT,
    email TEXT,
    avatar_url TEXT,
    etag TEXT,
    UNIQUE (server_base_url, vantrel_id)
);
CREATE INDEX users_by_server_and_login ON users (server_base_url, login);
CREATE TABLE organizations (
    row INTEGER PRIMARY KEY,
    server_base_url TEXT NOT NULL,
    vantrel_id TEXT NOT NULL,
    login TEXT,
    members_etag TEXT,
    UNIQUE (server_base_url, vantrel_id)
);
CREATE TABLE git_users (
    row INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    email_folded TEXT NOT NULL,
    name TEXT
);
CREATE INDEX git_users_by_folded_email ON git_users (email_folded);
CREATE TABLE user_git_users (
    user_row INTEGER NOT NULL REFERENCES users (row) ON DELETE CASCADE,
    git_user_row INTEGER NOT NULL REFERENCES git_users (row) ON DELETE CASCADE,
    PRIMARY KEY (user_row, git_user_row)
) WITHOUT ROWID;
CREATE INDEX user_git_users_by_git_user ON user_git_users (git_user_row);
)sql";

// Null text is stored as SQL NULL while empty text stays text, which keeps a missing value
// distinct from an empty one.
QVariant nullable(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

}  // namespace

std::unique_ptr<VLUserCacheStore> VLUserCacheStore::open(const QString &path, Error *error)
{
    std::unique_ptr<SQLiteDatabase> db = SQLiteDatabase::open(path, error);
    if (!db)
        return nullptr;
    if (!db->isIntact()) {
        *error = db->lastError();
        return nullptr;
    }
    // SQLite keeps this setting per connection and ignores changes to it inside a transaction, so
    // it is set at each open and before beginTransaction(). Without enforcement, deleting a user
    // would leave its links behind.
    if (!db->executeScript(QStringLiteral("PRAGMA foreign_keys = ON"), error))
        return nullptr;
    const int version = db->userVersion(error);
    if (version < 0)
        return nullptr;
    // A new SQLite file has version 0. The tables and the version are committed together, so after
    // an interrupted set-up the file still reads 0 and the next open starts over instead of
    // meeting half of the tables.
    if (version == 0) {
        if (!db->beginTransaction(error))
            return nullptr;
        if (!db->executeScript(QString::fromUtf8(userCacheSchema), error) || !db->setUserVersion(layoutVersion, error)
            || !db->commit(error)) {
            db->rollback();
            return nullptr;
        }
    } else if (version != layoutVersion) {
        *error =
            Error(SQLiteErrorDomain, 0,
                  {{ErrorLocalizedDescriptionKey,
                    QStringLiteral("The user cache has layout version %1, not %2").arg(version).arg(layoutVersion)}});
        return nullptr;
    }
    return std::unique_ptr<VLUserCacheStore>(new VLUserCacheStore(std::move(db)));
}

// Writes and lookups compare this text exactly, so changing its form would cut existing rows off
// from their server.
QString VLUserCacheStore::serverKey(const APIServer &server)
{
    return server.baseURL().isEmpty() ? QStringLiteral("") : server.baseURL().toString(QUrl::FullyEncoded);
}

std::optional<APIServer> VLUserCacheStore::serverFromKey(const QString &key)
{
    if (key.isEmpty())
        return APIServer::dotComServer();
    // A text such as "example.org" parses as a relative path without a host, hence the checks
    // beyond isValid().
    const QUrl url(key, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return APIServer::serverWithBaseURL(url);
}

// The etag has three states: nullopt leaves a stored tag alone, a null string clears it to NULL,
// and other text replaces it.
std::optional<qint64> VLUserCacheStore::writeUser(const APIUser &user, const std::optional<QString> &etag, Error *error)
{
    const QString server = serverKey(user.server());
    const QVariant avatar =
        user.avatarURL().isEmpty() ? QVariant() : QVariant(user.avatarURL().toString(QUrl::FullyEncoded));
    // The upsert keeps the row (and so its links) of a user seen before.
    const QString sql = etag
        ? QStringLiteral("INSERT INTO users (server_base_url, vantrel_id, login, name, email, avatar_url, etag) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (server_base_url, vantrel_id) DO "
                         "UPDATE SET login = ?3, name = ?4, email = ?5, avatar_url = ?6, etag = ?7")
        : QStringLiteral("INSERT INTO users (server_base_url, vantrel_id, login, name, email, avatar_url) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (server_base_url, vantrel_id) DO "
                         "UPDATE SET login = ?3, name = ?4, email = ?5, avatar_url = ?6");
    QVariantList values = {
        server, user.objectID(), nullable(user.login()), nullable(user.name()), nullable(user.email()), avatar};
    if (etag)
        values << nullable(*etag);
    if (!db->execute(sql, values, error))
        return std::nullopt;
    // The row is looked up by its key because SQLite's last insert row id does not change when the
    // upsert takes its update path.
    const auto find = db->firstRow(QStringLiteral("SELECT row FROM users WHERE server_base_url = ? AND vantrel_id = ?"),
                                   {server, user.objectID()}, error);
    if (!find)
        return std::nullopt;
    return find->integer(0);
}

std::optional<qint64> VLUserCacheStore::writeGitUser(const VLGitUser &gitUser, Error *error)
{
    // On a conflict the email is identical, so its folded form needs no update; the name is
    // replaced, even by NULL.
    if (!db->execute(QStringLiteral("INSERT INTO git_users (email, email_folded, name) VALUES (?1, ?2, ?3) "
                                    "ON CONFLICT (email) DO UPDATE SET name = ?3"),
                     {gitUser.email(), vl_foldedForSearch(gitUser.email()), nullable(gitUser.name())}, error))
        return std::nullopt;
    const auto find =
        db->firstRow(QStringLiteral("SELECT row FROM git_users WHERE email = ?"), {gitUser.email()}, error);
    if (!find)
        return std::nullopt;
    return find->integer(0);
}

// Linking a pair twice succeeds and changes nothing. OR IGNORE does not cover foreign keys, so a
// row number that no longer exists still fails.
bool VLUserCacheStore::linkUserToGitUser(qint64 userRow, qint64 gitUserRow, Error *error)
{
    return db->execute(QStringLiteral("INSERT OR IGNORE INTO user_git_users (user_row, git_user_row) VALUES (?, ?)"),
                       {userRow, gitUserRow}, error);
}

std::optional<qint64> VLUserCacheStore::writeOrganization(const APIOrganization &organization, Error *error)
{
    const QString server = serverKey(organization.server());
    if (!db->execute(
            QStringLiteral("INSERT INTO organizations (server_base_url, vantrel_id, login) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (server_base_url, vantrel_id) DO UPDATE SET login = ?3"),
            {server, organization.objectID(), nullable(organization.login())}, error))
        return std::nullopt;
    const auto find =
        db->firstRow(QStringLiteral("SELECT row FROM organizations WHERE server_base_url = ? AND vantrel_id = ?"),
                     {server, organization.objectID()}, error);
    if (!find)
        return std::nullopt;
    return find->integer(0);
}

bool VLUserCacheStore::setMembersEtag(const APIOrganization &organization, const QString &etag, Error *error)
{
    // Writing the organization first gives the tag a row to land on, even for one not stored
    // before.
    const std::optional<qint64> row = writeOrganization(organization, error);
    return row
        && db->execute(QStringLiteral("UPDATE organizations SET members_etag = ? WHERE row = ?"), {etag, *row}, error);
}

std::optional<QString> VLUserCacheStore::membersEtag(const APIOrganization &organization, Error *error)
{
    // An empty result can mean no row or a failure; the local error tells them apart whatever
    // *error held before. No row gives a null string inside the optional, not nullopt.
    Error findError;
    const auto find = db->firstRow(
        QStringLiteral("SELECT members_etag FROM organizations WHERE server_base_url = ? AND vantrel_id = ?"),
        {serverKey(organization.server()), organization.objectID()}, &findError);
    if (!findError.isNull()) {
        *error = findError;
        return std::nullopt;
    }
    return find ? find->text(0) : QString();
}

// The statement must select server, id, login, name, email and avatar in that order, as columns
// are read by position. A row with an unusable server key is skipped, but a failing step discards
// the users read so far.
std::optional<std::vector<APIUserPtr>> VLUserCacheStore::readUsers(SQLiteDatabase::Statement &statement, Error *error)
{
    std::vector<APIUserPtr> users;
    Error stepError;
    while (statement.next(&stepError)) {
        const std::optional<APIServer> server = serverFromKey(statement.text(0));
        if (!server) {
            VL_LOG(QStringLiteral("Skipping cached user %1: its server \"%2\" is not a URL")
                       .arg(statement.text(2), statement.text(0)));
            continue;
        }
        auto user = std::make_shared<APIUser>();
        user->setServer(*server);
        user->setObjectID(statement.text(1));
        user->setLogin(statement.text(2));
        user->setName(statement.text(3));
        user->setEmail(statement.text(4));
        if (!statement.isNull(5))
            user->setAvatarURL(QUrl(statement.text(5)));
        users.push_back(std::move(user));
    }
    if (!stepError.isNull()) {
        *error = stepError;
        return std::nullopt;
    }
    return users;
}

std::optional<std::vector<APIUserPtr>> VLUserCacheStore::usersForServer(const APIServer &server, Error *error)
{
    auto statement = db->prepare(QStringLiteral("SELECT server_base_url, vantrel_id, login, name, email, avatar_url "
                                                "FROM users WHERE server_base_url = ? ORDER BY login"),
                                 error);
    if (!statement)
        return std::nullopt;
    statement->bind(1, serverKey(server));
    return readUsers(*statement, error);
}

std::optional<qint64> VLUserCacheStore::countOfUsersForServer(const APIServer &server, Error *error)
{
    const auto statement = db->firstRow(QStringLiteral("SELECT count(*) FROM users WHERE server_base_url = ?"),
                                        {serverKey(server)}, error);
    if (!statement)
        return std::nullopt;
    return statement->integer(0);
}

std::optional<APIUserPtr> VLUserCacheStore::userWithEmail(const QString &email, const APIServer &server, Error *error)
{
    // The match runs through linked git identities, not users.email, so an address missing from
    // the profile can still find its user. If several match, which one is returned is unspecified.
    auto statement = db->prepare(
        QStringLiteral("SELECT u.server_base_url, u.vantrel_id, u.login, u.name, u.email, u.avatar_url FROM users u "
                       "JOIN user_git_users l ON l.user_row = u.row JOIN git_users g ON g.row = l.git_user_row "
                       "WHERE u.server_base_url = ? AND g.email_folded = ? LIMIT 1"),
        error);
    if (!statement)
        return std::nullopt;
    statement->bindAll({serverKey(server), vl_foldedForSearch(email)});
    std::optional<std::vector<APIUserPtr>> users = readUsers(*statement, error);
    if (!users)
        return std::nullopt;
    // A null pointer means that no user was found, while nullopt is kept for a failed query.
    return users->empty() ? APIUserPtr() : users->front();
}

// Links go with the users by cascade; git identities and organization rows stay. If the deletion
// fails, the tags are left as they were.
bool VLUserCacheStore::deleteUsersOfServer(const APIServer &server, Error *error)
{
    // An organization's member-list tag describes members that are now gone: sent again, the
    // server would answer "not modified" and the members would never come back.
    return db->execute(QStringLiteral("DELETE FROM users WHERE server_base_url = ?"), {serverKey(server)}, error)
        && db->execute(QStringLiteral("UPDATE organizations SET members_etag = NULL WHERE server_base_url = ?"),
                       {serverKey(server)}, error);
}

qint64 VLUserCacheStore::countOfRows(const QString &table)
{
    // SQLite cannot bind a table name as a parameter, so the name becomes part of the statement
    // text and must come from this list.
    static const QStringList tables = {"users", "organizations", "git_users", "user_git_users"};
    VL_ASSERT(tables.contains(table));
    // The table name is one of the program's own, checked above.
    const auto statement = db->firstRow(QStringLiteral("SELECT count(*) FROM ") + table);
    return statement ? statement->integer(0) : -1;
}
