/*
 * Exercises the user cache against a fake hosting server, a store in a temporary folder and a
 * scheduler that moves only when a test advances it. Setting the clients property stands for
 * signing in or out, and setting organizations stands for a refresh of the account's
 * organizations; the cache follows both by itself. Its work ends at some later moment, so the
 * tests wait for a count of users or requests before they check what was sent or stored. The
 * request log of the fake server then shows whether an answer came from the network or from the
 * store.
 */
#include "Accounts/VLClient.h"
#include "Accounts/VLVantrelUserCache.h"
#include "FakeHostingServer.h"
#include "QtPrinters.h"
#include "SQLiteDatabase.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// GoogleTest makes a new fixture for each test, so no server, property or store folder carries
// over from one test to the next.
class VLVantrelUserCacheTest : public ::testing::Test {
protected:
    // Commit a1 names the login octocat but carries an e-mail that differs from the account's own,
    // so that e-mail can be tied to the account only by asking the server about the commit. Commit
    // b2 has an empty login, which stands for an author the service does not know.
    void SetUp() override
    {
        fake.addUser({.login = QStringLiteral("octocat"),
                      .name = QStringLiteral("The Octocat"),
                      .email = QStringLiteral("octocat@example.com"),
                      .token = QStringLiteral("token-of-octocat")});
        fake.addUser({.login = QStringLiteral("hubot"), .email = QStringLiteral("hubot@example.com")});
        fake.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
        fake.addCommit(QStringLiteral("octocat"), QStringLiteral("Hello-World"),
                       {QStringLiteral("a1"), QStringLiteral("By octocat"), QStringLiteral("octocat"),
                        QStringLiteral("Octo"), QStringLiteral("Octo.Cat@Laptop.local")});
        fake.addCommit(QStringLiteral("octocat"), QStringLiteral("Hello-World"),
                       {QStringLiteral("b2"), QStringLiteral("By a stranger"), QString(), QStringLiteral("Stranger"),
                        QStringLiteral("stranger@example.com")});
        client = APIClient::authenticatedClient<VLClient>(
            APIUser::userWithRawLogin(QStringLiteral("octocat"), server()), QStringLiteral("token-of-octocat"));
        // An empty signal becomes null here. The fatal assertion below then keeps the test body
        // from running with a repository it would dereference.
        repository =
            client->fetchRepository(QStringLiteral("Hello-World"), QStringLiteral("octocat")).first().value_or(nullptr);
        ASSERT_NE(repository, nullptr);
    }

    APIServer server() const { return APIServer::serverWithBaseURL(QUrl(fake.baseURL())); }

    // The cache gets the properties' signals and not their present values, so a later set()
    // reaches a cache that already exists. Two caches made on the same folder one after the other
    // share nothing but the files in it.
    VLVantrelUserCachePtr makeCache(const QString &storeFolder)
    {
        VLVantrelUserCache::Environment environment;
        environment.storeFolder = storeFolder;
        environment.clientsByServer = clients.values();
        environment.organizationsByServer = organizations.values();
        environment.updateScheduler = scheduler;
        return VLVantrelUserCache::create(environment);
    }

    static APIUserPtr user(const QString &id, const QString &login, const QString &email, const APIServer &server)
    {
        auto user = std::make_shared<APIUser>();
        user->setObjectID(id);
        user->setLogin(login);
        user->setEmail(email);
        user->setServer(server);
        return user;
    }

    // Blocks until the write has ended, so a lookup on the next line of a test already sees the
    // user. Without a git identity the user is found by its own e-mail.
    static void store(const VLVantrelUserCachePtr &cache, const APIUserPtr &user, const VLGitUserPtr &gitUser = nullptr)
    {
        Error error;
        EXPECT_TRUE(cache->cacheUser(user, gitUser).waitUntilCompleted(&error))
            << error.localizedDescription().toStdString();
    }

    // Takes the first match and gives a null string when there is none. Qt compares null and empty
    // strings as equal, so the tables below can write QString() for "not found".
    static QString loginFor(const VLVantrelUserCachePtr &cache, const QString &email, const APIServer &server)
    {
        const auto found = cache->userWithEmail(email, server).toVector();
        return found.empty() ? QString() : found.front()->login();
    }

    // Compares the end of the path only, so the tests need not know what the server's base URL
    // puts in front of it.
    int requestsTo(const QString &pathEnd) const
    {
        int count = 0;
        for (const auto &request : fake.requests())
            count += request.path.endsWith(pathEnd) ? 1 : 0;
        return count;
    }

    // Members are destroyed from the bottom up: the client goes before the fake server it talks
    // to, and the folder goes last, after whatever may still have files in it.
    TempDir folder;
    FakeHostingServer fake;
    VLClientPtr client;
    APIRepositoryPtr repository;
    // Both properties start as empty maps: nobody is signed in and no organization is known until
    // a test sets them.
    rx::Property<VLClientsByServer> clients;
    rx::Property<VLOrganizationsByServer> organizations;
    std::shared_ptr<rx::TestScheduler> scheduler = std::make_shared<rx::TestScheduler>();
};

}  // namespace

TEST_F(VLVantrelUserCacheTest, TheStoreIsMadeOnFirstUseAndKeepsItsUsers)
{
    // The store lies two levels below the temporary folder, so the cache has to create the folders
    // on the way as well as the file.
    const QString storeFolder = folder.filePath("caches/usercache");
    {
        // The block ends this cache before the next one opens the same folder, so the second can
        // know the user only from the file.
        const auto cache = makeCache(storeFolder);
        ASSERT_NE(cache, nullptr);
        store(cache, user("7", "octocat", "octocat@example.com", server()));
    }
    EXPECT_TRUE(QFile::exists(storeFolder + "/users.db"));
    const auto reopened = makeCache(storeFolder);
    EXPECT_EQ(loginFor(reopened, "octocat@example.com", server()), "octocat");
}

TEST_F(VLVantrelUserCacheTest, AnUnusableStoreFileIsReplacedAndTheCacheStartsEmptyWithOneLogLine)
{
    const QString storeFolder = folder.filePath("usercache");
    const struct {
        const char *name;
        // Receives the path of a healthy users.db that already holds one user, and makes it
        // unusable in its own way.
        std::function<void(const QString &)> spoil;
    } cases[] = {
        {"damaged",
         [](const QString &path) {
             // The text and the zero byte are the 16 bytes an SQLite file begins with (15
             // characters and the terminator); 8192 bytes of filler follow. The file therefore
             // passes for a database at first sight and fails only when it is read further. The
             // zero has to be appended because the conversion from a literal stops before it.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("SQLite format 3").append('\0').append(QByteArray(8192, '\x7f')));
         }},
        {"not a database",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("plain text, no store");
         }},
        {"another layout",
         [](const QString &path) {
             // This file stays a valid database and keeps the user stored before; it only gains a
             // strange table and version 7. The count of 0 expected below shows that it is
             // replaced all the same and not read as it is.
             auto db = SQLiteDatabase::open(path);
             ASSERT_NE(db, nullptr);
             ASSERT_TRUE(db->executeScript("CREATE TABLE ZUSER (Z_PK INTEGER PRIMARY KEY); PRAGMA user_version = 7"));
         }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from nothing. QFile::copy does not overwrite, so the copy of the case
        // before has to go too.
        QDir(storeFolder).removeRecursively();
        {
            const auto cache = makeCache(storeFolder);
            ASSERT_NE(cache, nullptr);
            store(cache, user("7", "octocat", "octocat@example.com", server()));
        }
        testCase.spoil(storeFolder + "/users.db");
        QFile::copy(storeFolder + "/users.db", storeFolder + "/beside");

        // Only the making of the cache is captured, and the stream is given back before the
        // checks, so the one expected message must come from opening the store.
        StandardErrorCapture capture;
        const auto cache = makeCache(storeFolder);
        capture.restore();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(capture.text().count(QStringLiteral("Failed to add persistent store with error")), 1)
            << capture.text().toStdString();
        // User 7 was stored before the file was spoiled and must be gone. A count that failed
        // would give an empty optional, which is not equal to 0, so this also shows that the new
        // store can be read.
        EXPECT_EQ(cache->countOfUsersForServer(server()).first(), std::optional<qint64>(0));
        store(cache, user("8", "hubot", "hubot@example.com", server()));
        EXPECT_EQ(loginFor(cache, "hubot@example.com", server()), "hubot");
    }
}

TEST_F(VLVantrelUserCacheTest, AuthorsAreFoundIgnoringCaseAndAccentsOnTheirOwnServerOnly)
{
    const auto cache = makeCache(folder.filePath("usercache"));
    const APIServer dotCom = APIServer::dotComServer();
    // The identity's e-mail differs from the user's own in more than case, so the table can tell
    // which of the two was linked.
    store(cache, user("7", "emile", "e@example.com", server()),
          VLGitUser::gitUserWithEmail(QStringLiteral("Émile.Zola@Example.COM"), "Émile"));
    store(cache, user("9", "public-emile", "pe@example.com", dotCom));

    // Three spellings, with É, e and E, must lead to the same user, and the same e-mail on the
    // other server to none. The last two rows would find somebody if the e-mail were used as a
    // pattern or pasted into the query text: % matches anything in LIKE, and the other closes the
    // quoted string and adds a condition that is true for all rows.
    const struct {
        QString email;
        APIServer server;
        QString login;
    } cases[] = {
        {QStringLiteral("Émile.Zola@Example.COM"), server(), "emile"},
        {QStringLiteral("emile.zola@example.com"), server(), "emile"},
        {QStringLiteral("EMILE.ZOLA@EXAMPLE.COM"), server(), "emile"},
        {QStringLiteral("e@example.com"), server(), QString()},  // the given identity stands for the user's own
        {QStringLiteral("emile.zola@example.com"), dotCom, QString()},
        {QStringLiteral("PE@example.com"), dotCom, "public-emile"},
        {QStringLiteral("%"), server(), QString()},
        {QStringLiteral("' OR 1=1 --"), server(), QString()},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(loginFor(cache, testCase.email, testCase.server), testCase.login) << testCase.email.toStdString();

    // A public-service user reads back with the public service's server.
    const auto publicUsers = cache->usersForServer(dotCom).toVector();
    ASSERT_EQ(publicUsers.size(), 1u);
    EXPECT_EQ(publicUsers[0]->server(), dotCom);
    // Text that is no server gives no value, so a caller has to handle an empty result when it
    // turns a key back into a server.
    EXPECT_EQ(VLUserCacheStore::serverFromKey("not a url"), std::nullopt);
}

TEST_F(VLVantrelUserCacheTest, ConcurrentLookupsOfOneEmailShareOneLookupAndLaterOnesAreAnsweredFromTheStore)
{
    const auto cache = makeCache(folder.filePath("usercache"));
    // The cache can ask the server only through a client in this map, so it is set before the
    // first lookup.
    clients.set({{server(), client}});
    const auto author = VLGitUser::gitUserWithEmail(QStringLiteral("Octo.Cat@Laptop.local"), "Octo");

    std::vector<rx::Signal<APIUserPtr>> lookups;
    // Each turn builds its own identity object, so the lookups can be joined only by what the
    // identity says and not by its address.
    for (int index = 0; index < 50; ++index)
        lookups.push_back(cache->userForGitUser(VLGitUser::gitUserWithEmail(author->email()), repository, "a1"));
    // Checked before anybody subscribes: the entry exists as soon as userForGitUser is called, and
    // the 49 later calls join it.
    EXPECT_EQ(cache->inflightRequests().size(), 1);
    // Atomic because the answers may arrive on another thread than the one that waits.
    std::atomic<int> answered{0};
    std::vector<rx::Disposable> subscriptions;
    for (const auto &lookup : lookups) {
        subscriptions.push_back(lookup.subscribeNext([&answered](const APIUserPtr &user) {
            if (user && user->login() == QLatin1String("octocat"))
                ++answered;
        }));
    }
    // Waits for both conditions because the last answer and the removal of the shared entry need
    // not happen in the same moment.
    ASSERT_TRUE(waitUntil([&] { return answered == 50 && cache->inflightRequests().isEmpty(); }));
    // One lookup takes two steps: the commit gives the author's login, and the login gives the
    // user. Fifty separate lookups would have made fifty of each.
    EXPECT_EQ(requestsTo("/commits/a1"), 1);
    EXPECT_EQ(requestsTo("/users/octocat"), 1);

    // The e-mail is linked now, in another letter case too.
    const auto again =
        cache->userForGitUser(VLGitUser::gitUserWithEmail("octo.cat@laptop.LOCAL"), repository, "a1").toVector();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->login(), "octocat");
    EXPECT_EQ(requestsTo("/commits/a1"), 1);
}

TEST_F(VLVantrelUserCacheTest, AnAuthorWithoutAServiceAccountIsAskedForAgainNextTime)
{
    const auto cache = makeCache(folder.filePath("usercache"));
    clients.set({{server(), client}});
    const auto stranger = VLGitUser::gitUserWithEmail("stranger@example.com", "Stranger");
    EXPECT_TRUE(cache->userForGitUser(stranger, repository, "b2").toVector().empty());
    EXPECT_TRUE(cache->userForGitUser(stranger, repository, "b2").toVector().empty());
    // An empty answer is not remembered: the second lookup sends its own request, so an author who
    // gets an account later can still be found.
    EXPECT_EQ(requestsTo("/commits/b2"), 2);
    // No SHA or no repository: no request at all.
    EXPECT_TRUE(cache->userForGitUser(stranger, repository, QString()).toVector().empty());
    EXPECT_TRUE(cache->userForGitUser(stranger, nullptr, "b2").toVector().empty());
    EXPECT_EQ(requestsTo("/commits/b2"), 2);
}

TEST_F(VLVantrelUserCacheTest, SigningOutDeletesThatServersUsersOnly)
{
    const auto cache = makeCache(folder.filePath("usercache"));
    const APIServer dotCom = APIServer::dotComServer();
    auto publicClient = std::make_shared<VLClient>(dotCom);
    clients.set({{server(), client}, {dotCom, publicClient}});
    store(cache, user("7", "octocat", "octocat@example.com", server()));
    store(cache, user("8", "hubot", "hubot@example.com", server()));
    store(cache, user("9", "public", "public@example.com", dotCom));
    auto organization = std::make_shared<APIOrganization>();
    organization->setObjectID("100");
    organization->setLogin("octo-org");
    organization->setServer(server());
    // Storing a tag creates the organization's row, which the counts at the end expect to survive.
    ASSERT_TRUE(cache->setMembersEtag("\"tag\"", organization).waitUntilCompleted());

    // Leaving a server out of the map is the sign-out. The other server stays in it and must keep
    // its user.
    clients.set({{dotCom, publicClient}});
    ASSERT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(0); }));
    EXPECT_EQ(cache->countOfUsersForServer(dotCom).first(), std::optional<qint64>(1));
    // Three users were stored with one identity each. The identities stay, as does the
    // organization, but the links of the two deleted users go with them: 3 identities and 1 link
    // remain.
    EXPECT_EQ(cache->store().perform([](VLUserCacheStore &store) { return store.countOfRows("git_users"); }), 3);
    EXPECT_EQ(cache->store().perform([](VLUserCacheStore &store) { return store.countOfRows("organizations"); }), 1);
    EXPECT_EQ(cache->store().perform([](VLUserCacheStore &store) { return store.countOfRows("user_git_users"); }), 1);
}

TEST_F(VLVantrelUserCacheTest, MembersAreRefreshedOnTheTimerWithTheirListsTagAndOnlyWhenOrganizationsChange)
{
    FakeHostingServer::Organization octoOrg;
    octoOrg.login = QStringLiteral("octo-org");
    octoOrg.members = {QStringLiteral("octocat"), QStringLiteral("hubot")};
    fake.addOrganization(octoOrg);
    const auto fetched = client
                             ->fetchOrganizationInfo(*[] {
                                 // The request needs no more than a login. The temporary pointer
                                 // lives until the end of the whole statement, so the reference
                                 // taken from it holds while first() waits.
                                 auto organization = std::make_shared<APIOrganization>();
                                 organization->setLogin("octo-org");
                                 return organization;
                             }())
                             .first()
                             .value_or(nullptr);
    ASSERT_NE(fetched, nullptr);

    const auto cache = makeCache(folder.filePath("usercache"));
    // The interval is in seconds: 43200 is half a day.
    cache->startAutomaticUpdatesWithInterval(43200);
    clients.set({{server(), client}});
    EXPECT_EQ(requestsTo("/orgs/octo-org/members"), 0) << "no organizations known yet";
    // The sign-in's refresh brings the organizations: their members are read at once, not half a
    // day later.
    organizations.set({{server(), {fetched}}});
    // The scheduler has not moved yet, so this first read comes from the change of organizations
    // and not from a tick.
    ASSERT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(2); }));
    ASSERT_EQ(requestsTo("/orgs/octo-org/members"), 1);
    EXPECT_TRUE(fake.requests().back().headers.value("accept").endsWith(", application/vnd.vantrel.v3.user-identity"));
    const auto members = cache->usersForServer(server()).toVector();
    ASSERT_EQ(members.size(), 2u);
    // hubot comes first although the organization lists octocat first: the cache has an order of
    // its own.
    EXPECT_EQ(members[0]->login(), "hubot");
    EXPECT_EQ(members[1]->login(), "octocat");

    scheduler->advanceBy(43200);
    EXPECT_EQ(requestsTo("/orgs/octo-org/members"), 1) << "unchanged organizations skip the tick";

    // Works on a copy so that fetched keeps its old name and can be set again below as one more
    // change.
    auto renamed = std::make_shared<APIOrganization>(*fetched);
    renamed->setName("Renamed");
    organizations.set({{server(), {renamed}}});
    scheduler->advanceBy(43200);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/orgs/octo-org/members") == 2; }));
    EXPECT_FALSE(fake.requests().back().headers.value("if-none-match").isEmpty()) << "asked with the stored tag";

    // Signed out: the timer of that server ends.
    clients.set({});
    organizations.set({{server(), {fetched}}});
    // The organizations have just changed, so a timer that still ran would send a request at its
    // next tick. Three intervals pass and the count stays at 2.
    scheduler->advanceBy(43200 * 3);
    EXPECT_EQ(requestsTo("/orgs/octo-org/members"), 2);
}

TEST_F(VLVantrelUserCacheTest, TheSignedInAccountIsCachedAtSignInWithItsAddress)
{
    // An account of no organization: itself is the one user of its server the cache can know.
    const auto signingIn = APIUser::userWithRawLogin(QStringLiteral("octocat"), server());
    const auto signedIn = APIClient::authenticatedClient<VLClient>(signingIn, QStringLiteral("token-of-octocat"));
    const auto fetched = signedIn->fetchUserInfo().first().value_or(nullptr);
    ASSERT_NE(fetched, nullptr);
    // A raw login alone carries no e-mail. The merge adds what the server returned before the
    // sign-in is announced, and the lookup by address below depends on it.
    signingIn->mergeValuesFromModel(*fetched);

    const auto cache = makeCache(folder.filePath("usercache"));
    cache->startAutomaticUpdatesWithInterval(43200);
    clients.set({{server(), signedIn}});
    // The scheduler is never advanced here, so the user is stored at the sign-in itself.
    ASSERT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(1); }));
    EXPECT_EQ(loginFor(cache, QStringLiteral("octocat@example.com"), server()), QStringLiteral("octocat"));
    EXPECT_EQ(requestsTo("/orgs/octo-org/members"), 0);
}

TEST_F(VLVantrelUserCacheTest, MembersDeletedAtSignOutAreFetchedWholeAfterSigningInAgain)
{
    fake.addOrganization(
        {QStringLiteral("octo-org"), 0, QString(), {QStringLiteral("octocat"), QStringLiteral("hubot")}});
    auto organization = std::make_shared<APIOrganization>();
    organization->setLogin("octo-org");
    const auto fetched = client->fetchOrganizationInfo(*organization).first().value_or(nullptr);
    ASSERT_NE(fetched, nullptr);

    const auto cache = makeCache(folder.filePath("usercache"));
    cache->startAutomaticUpdatesWithInterval(60);
    // The organizations are set before the client, the other way round than in the timer test, so
    // the cache has to cope with either order.
    organizations.set({{server(), {fetched}}});
    clients.set({{server(), client}});
    scheduler->advanceBy(60);
    ASSERT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(2); }));

    clients.set({});
    ASSERT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(0); }));
    clients.set({{server(), client}});
    scheduler->advanceBy(60);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/orgs/octo-org/members") == 2; }));
    // The tag belongs to a list whose users were deleted. If it were sent, the server could answer
    // "not modified", and the store would stay empty.
    EXPECT_TRUE(fake.requests().back().headers.value("if-none-match").isEmpty()) << "the old list's tag was forgotten";
    EXPECT_TRUE(waitUntil([&] { return cache->countOfUsersForServer(server()).first() == std::optional<qint64>(2); }));
}

TEST_F(VLVantrelUserCacheTest, SeededMemoryStoreLinksEachUserToItsOwnIdentity)
{
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers(
        {user("1", "one", "One@Example.com", server()), user("2", "two", "two@example.com", server())});
    ASSERT_NE(cache, nullptr);
    // With two users in one call, a link to the wrong identity would show as the other login. The
    // first lookup also differs in case from the e-mail that was seeded.
    EXPECT_EQ(loginFor(cache, "one@example.com", server()), "one");
    EXPECT_EQ(loginFor(cache, "two@example.com", server()), "two");
    const auto users = cache->usersForServer(server()).toVector();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]->login(), "one");
}
