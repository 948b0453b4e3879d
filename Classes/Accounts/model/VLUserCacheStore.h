#pragma once

#include "APIOrganization.h"
#include "APIServer.h"
#include "APIUser.h"
#include "Accounts/VLGitUser.h"
#include "Error.h"
#include "SQLiteDatabase.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The rows of the service-user cache in one SQLite file: service users and organizations (each
// unique by server and service id), git author identities (unique by e-mail) and the links between
// users and identities; and how API users, organizations and VLGitUser values are written into
// rows and read back.
//
// Only the listed values are stored: a user's login, name, e-mail, avatar address and the entity
// tag of its last answer; an organization's login and the entity tag of its member list. The
// server is stored as its base URL, the empty text for the public service (which has none), so the
// same person on two servers has two rows. Each identity also keeps a folded copy of its e-mail,
// so a lookup ignores case and accents in any script. Every statement binds its values.
//
// The file carries a layout version; open() refuses a file that is damaged or of another layout.
// Callers run one unit at a time through perform(), which holds the store's lock.
class VLUserCacheStore {
public:
    static constexpr int layoutVersion = 1;

    // An empty path gives a store in memory.
    static std::unique_ptr<VLUserCacheStore> open(const QString &path, Error *error);

    // Runs the block with the store under the store's lock.
    template <class F>
    auto perform(F &&block)
    {
        std::lock_guard lock(mutex);
        return block(*this);
    }

    // ---- The server column

    static QString serverKey(const APIServer &server);
    // The empty text gives the public service; a text that is not an absolute URL, none.
    static std::optional<APIServer> serverFromKey(const QString &key);

    // ---- Within a unit

    bool beginTransaction(Error *error) { return db->beginTransaction(error); }
    bool commit(Error *error) { return db->commit(error); }
    void rollback() { db->rollback(); }

    // Inserts or updates the user's row (found by server and id); the tag is written when given.
    // Gives the row.
    std::optional<qint64> writeUser(const APIUser &user, const std::optional<QString> &etag, Error *error);
    // Inserts or updates the identity's row (found by its exact e-mail). Gives the row.
    std::optional<qint64> writeGitUser(const VLGitUser &gitUser, Error *error);
    bool linkUserToGitUser(qint64 userRow, qint64 gitUserRow, Error *error);
    std::optional<qint64> writeOrganization(const APIOrganization &organization, Error *error);
    bool setMembersEtag(const APIOrganization &organization, const QString &etag, Error *error);
    // The organization's stored member-list tag; empty when none.
    std::optional<QString> membersEtag(const APIOrganization &organization, Error *error);

    // The server's users ordered by login (rows that cannot be read back are logged and skipped).
    std::optional<std::vector<APIUserPtr>> usersForServer(const APIServer &server, Error *error);
    std::optional<qint64> countOfUsersForServer(const APIServer &server, Error *error);
    // The first user of the server linked to an identity whose e-mail matches, ignoring case and
    // accents; null when there is none.
    std::optional<APIUserPtr> userWithEmail(const QString &email, const APIServer &server, Error *error);
    // Deletes the server's user rows (and their links) and forgets its member lists' tags;
    // identities and organizations stay.
    bool deleteUsersOfServer(const APIServer &server, Error *error);

    // Row counts per table, for tests: "users", "organizations", "git_users", "user_git_users".
    qint64 countOfRows(const QString &table);

private:
    explicit VLUserCacheStore(std::unique_ptr<SQLiteDatabase> db) : db(std::move(db)) {}
    std::optional<std::vector<APIUserPtr>> readUsers(SQLiteDatabase::Statement &statement, Error *error);

    std::mutex mutex;
    std::unique_ptr<SQLiteDatabase> db;
};
