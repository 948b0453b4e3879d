/*
 * Tests the issue cache by refreshing it from a fake hosting server and searching the result. A
 * refresh asks the server for issues and stores the open ones together with the date of the
 * answer, and the next refresh asks only for changes since that date. SetUp fixes the server's
 * clock and fetches two repositories; each test makes its own cache in the fixture's temporary
 * folder. The helpers refresh, find and issueQueries run the cache and show both what it holds and
 * what it asked for. Further tests cover store file names, a damaged store and the moment the file
 * is created.
 */
#include "Accounts/VLClient.h"
#include "Accounts/VLIssuesCache.h"
#include "FakeHostingServer.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString owner = QStringLiteral("octocat");

class VLIssuesCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.addUser({.login = owner, .token = QStringLiteral("token-of-octocat")});
        fake.addRepository({owner, QStringLiteral("Hello-World")});
        fake.addRepository({owner, QStringLiteral("Other")});
        // A fixed date makes the since values of later requests predictable.
        fake.setServerDate(serverDate);
        client = APIClient::authenticatedClient<VLClient>(
            APIUser::userWithRawLogin(owner, APIServer::serverWithBaseURL(QUrl(fake.baseURL()))),
            QStringLiteral("token-of-octocat"));
        // Needs the client made above. These fetches are recorded by the fake too, but their paths
        // do not end in /issues, so issueQueries leaves them out.
        hello = repository(QStringLiteral("Hello-World"));
        other = repository(QStringLiteral("Other"));
    }

    APIRepositoryPtr repository(const QString &name) const
    {
        auto found = client->fetchRepository(name, owner).first();
        // ASSERT cannot be used in a function that returns a value, so a failed fetch is reported
        // here and gives null.
        EXPECT_TRUE(found.has_value());
        return found ? *found : nullptr;
    }

    // Caches made with the same name share one store file in the folder, which is how a test
    // reopens a store.
    std::unique_ptr<VLIssuesCache> makeCache(const QString &name = QStringLiteral("127.0.0.1")) const
    {
        return std::make_unique<VLIssuesCache>(client, name, folder.path());
    }

    static void refresh(const VLIssuesCache &cache, const APIRepository &repository, Error *error = nullptr)
    {
        Error failure;
        // The error pointer also states what is expected: without it the refresh must succeed,
        // with it the refresh must fail.
        EXPECT_EQ(cache.refreshCacheWithRepository(repository).waitUntilCompleted(&failure), error == nullptr)
            << failure.localizedDescription().toStdString();
        if (error)
            *error = failure;
    }

    // "number title" of every issue found, sorted.
    static QStringList find(const VLIssuesCache &cache, const APIRepository &repository, const QString &text)
    {
        Error error;
        const auto found = cache.findIssuesInRepository(repository, text).first(nullptr, &error);
        EXPECT_TRUE(found.has_value()) << error.localizedDescription().toStdString();
        QStringList lines;
        // A failed search has been reported above and then counts as no issues, so the loop is
        // simply skipped.
        for (const VLCachedIssue &issue : found.value_or(std::vector<VLCachedIssue>{})) {
            EXPECT_EQ(issue.repositoryID(), repository.objectID());
            lines << issue.number() + u' ' + issue.title();
        }
        // Sorts as text and not by number: "12 Twelve" comes before "120 Hundred twenty" because a
        // space sorts before 0, and "3 …" comes after "1234 …". Expected lists have to follow this
        // order.
        lines.sort();
        return lines;
    }

    // The query of the issue listings the server answered, in order.
    QList<QUrlQuery> issueQueries() const
    {
        QList<QUrlQuery> queries;
        // Listings that were answered with an error are counted as well, so a failed refresh takes
        // up a place in the list.
        for (const auto &request : fake.requests()) {
            if (request.path.endsWith(QStringLiteral("/issues")))
                queries << QUrlQuery(request.query);
        }
        return queries;
    }

    // Without updatedAt the date is invalid. Tests pass one for the changes that a later refresh
    // should pick up.
    static FakeHostingServer::Issue issue(qint64 number, const QString &title, const QString &state = "open",
                                          const QDateTime &updatedAt = {})
    {
        FakeHostingServer::Issue issue;
        issue.number = number;
        issue.title = title;
        issue.state = state;
        issue.updatedAt = updatedAt;
        return issue;
    }

    // The server's clock runs years ahead of this machine's, so a "since" from the local clock shows.
    const QDateTime serverDate = QDateTime(QDate(2031, 5, 4), QTime(10, 0, 0), Qt::UTC);
    // Each cache is a local variable of its test, so it is gone before the folder and the fake.
    TempDir folder;
    FakeHostingServer fake;
    VLClientPtr client;
    APIRepositoryPtr hello;
    APIRepositoryPtr other;
};

}  // namespace

TEST_F(VLIssuesCacheTest, FirstRefreshTakesOpenIssuesThenAsksForChangesSinceTheServersAnswerDate)
{
    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(1, QStringLiteral("Crash on start")));
    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(2, QStringLiteral("Old bug"), QStringLiteral("closed")));
    const auto cache = makeCache();

    refresh(*cache, *hello);
    EXPECT_EQ(find(*cache, *hello, QString()), QStringList{QStringLiteral("1 Crash on start")});

    // Moves the server from 10:00 to 11:00. The second query still asks since 10:00, the date of
    // the first answer; 11:00 shows up only in the third.
    fake.setServerDate(serverDate.addSecs(3600));
    refresh(*cache, *hello);
    const auto queries = issueQueries();
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries[0].queryItemValue("state"), QStringLiteral("open"));
    EXPECT_FALSE(queries[0].hasQueryItem("since"));
    // Later refreshes ask for all states, because an issue that was closed has to be reported
    // before it can be removed from the store.
    EXPECT_EQ(queries[1].queryItemValue("state"), QStringLiteral("all"));
    EXPECT_EQ(queries[1].queryItemValue("since", QUrl::FullyDecoded), QStringLiteral("2031-05-04T10:00:00Z"))
        << "the next refresh starts from the server's date of the previous answer, not the local clock";

    // The dates live in the store file: a new cache object on it goes on incrementally.
    const auto reopened = makeCache();
    refresh(*reopened, *hello);
    // If there were fewer than three queries, value(2) would give an empty one and the comparison
    // would fail without a crash.
    EXPECT_EQ(issueQueries().value(2).queryItemValue("since", QUrl::FullyDecoded),
              QStringLiteral("2031-05-04T11:00:00Z"));
    EXPECT_EQ(find(*reopened, *hello, QString()), QStringList{QStringLiteral("1 Crash on start")});
}

TEST_F(VLIssuesCacheTest, ClosedIssuesLeaveReopenedOnesReturnAndTitlesFollow)
{
    const QString repo = QStringLiteral("Hello-World");
    fake.addIssue(owner, repo, issue(1, QStringLiteral("Will close")));
    fake.addIssue(owner, repo, issue(2, QStringLiteral("Old title")));
    // Issues 3 and 4 are closed at the first refresh, so they are not stored.
    fake.addIssue(owner, repo, issue(3, QStringLiteral("Will reopen"), QStringLiteral("closed")));
    fake.addIssue(owner, repo, issue(4, QStringLiteral("Stays closed"), QStringLiteral("closed")));
    const auto cache = makeCache();
    refresh(*cache, *hello);
    EXPECT_EQ(find(*cache, *hello, QString()), (QStringList{"1 Will close", "2 Old title"}));

    // The changes are dated 10:01, between the first answer at 10:00 and the second at 10:02, so
    // they fall in the period the second refresh asks for.
    const QDateTime later = serverDate.addSecs(60);
    // Four cases in one answer: a stored issue closes and leaves, a stored one gets a new title,
    // an unknown one opens and is added, and an unknown one that is still closed stays out.
    fake.updateIssue(owner, repo, issue(1, QStringLiteral("Will close"), QStringLiteral("closed"), later));
    fake.updateIssue(owner, repo, issue(2, QStringLiteral("New title"), QStringLiteral("open"), later));
    fake.updateIssue(owner, repo, issue(3, QStringLiteral("Will reopen"), QStringLiteral("open"), later));
    fake.updateIssue(owner, repo, issue(4, QStringLiteral("Stays closed"), QStringLiteral("closed"), later));
    fake.setServerDate(serverDate.addSecs(120));
    refresh(*cache, *hello);
    EXPECT_EQ(find(*cache, *hello, QString()), (QStringList{"2 New title", "3 Will reopen"}));
}

TEST_F(VLIssuesCacheTest, AFailedRefreshStoresNothingAndTheNextAsksForTheSamePeriod)
{
    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(1, QStringLiteral("First")));
    const auto cache = makeCache();
    refresh(*cache, *hello);
    // Updated at 10:00:05, just after the first answer, so only a refresh that still asks since
    // 10:00 is sure to get it.
    fake.addIssue(owner, QStringLiteral("Hello-World"),
                  issue(2, QStringLiteral("Second"), "open", serverDate.addSecs(5)));

    // The path is a pattern, and the last argument limits the failure to one request, so the
    // refresh after it succeeds.
    fake.fail("GET", QStringLiteral("repos/.*/issues"), FakeHostingServer::serverError(502), 1);
    // The failed answer comes at 11:00. Had that date been kept, the next refresh would ask since
    // 11:00 and miss the issue of 10:00:05.
    fake.setServerDate(serverDate.addSecs(3600));
    Error error;
    refresh(*cache, *hello, &error);
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(find(*cache, *hello, QString()), QStringList{"1 First"});

    refresh(*cache, *hello);
    const auto queries = issueQueries();
    ASSERT_EQ(queries.size(), 3);
    // Query 0 is the first refresh, 1 the failed one and 2 the repeat, which asks for the same
    // period as query 1.
    EXPECT_EQ(queries[2].queryItemValue("since", QUrl::FullyDecoded), QStringLiteral("2031-05-04T10:00:00Z"));
    EXPECT_EQ(find(*cache, *hello, QString()), (QStringList{"1 First", "2 Second"}));
}

TEST_F(VLIssuesCacheTest, SearchMatchesTitlesIgnoringCaseAndAccentsOrNumberPrefixesOfOneRepository)
{
    const QString repo = QStringLiteral("Hello-World");
    // For the text 12, the numbers 12, 120 and 1234 match by prefix and issue 3 matches by its
    // title. Issue 112 contains 12 but does not start with it, and issue 5 has it nowhere.
    for (const auto &[number, title] : std::vector<std::pair<qint64, QString>>{
             {12, "Twelve"},
             {120, "Hundred twenty"},
             {1234, "Many"},
             {3, "Fails after 12 tries"},
             {5, "Nothing here"},
             {112, "Does not start with it"},
             {7, QStringLiteral("Émile’s CRASH in Straße")},
             {8, "100% busy"},
             {9, "snake_case names"},
         })
        fake.addIssue(owner, repo, issue(number, title));
    // Has the same number and nearly the same title as an issue of the first repository, so a
    // search that ignored the repository would find both.
    fake.addIssue(owner, QStringLiteral("Other"), issue(12, QStringLiteral("Twelve elsewhere")));
    const auto cache = makeCache();
    refresh(*cache, *hello);
    refresh(*cache, *other);

    // Percent and underscore are wildcards in an SQL LIKE pattern and would match every title
    // there. Here each must find only the title that contains it, and text shaped like SQL is just
    // text that no title contains.
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {"12", {"12 Twelve", "120 Hundred twenty", "1234 Many", "3 Fails after 12 tries"}},
        {"emile", {QStringLiteral("7 Émile’s CRASH in Straße")}},
        {"ÉMILE", {QStringLiteral("7 Émile’s CRASH in Straße")}},
        {"crash", {QStringLiteral("7 Émile’s CRASH in Straße")}},
        {"%", {"8 100% busy"}},
        {"_", {"9 snake_case names"}},
        {"'; DROP TABLE issues; --", {}},
        {"\" OR 1=1 --", {}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(find(*cache, *hello, testCase.text), testCase.expected) << testCase.text.toStdString();
    EXPECT_EQ(find(*cache, *other, "12"), QStringList{"12 Twelve elsewhere"});
    EXPECT_EQ(find(*cache, *hello, QString()).size(), 9) << "the store is whole after the hostile searches";
}

TEST_F(VLIssuesCacheTest, StoreFilesAreNamedSoThatNoTwoNamesMeet)
{
    EXPECT_EQ(VLIssuesCache::storeFileNameForName("api.example.com"), "api.example.com.db");
    EXPECT_EQ(VLIssuesCache::storeFileNameForName(""), ".db");
    // Pairs that simple rules would merge: names that differ only in the port or in case, and a/b,
    // a_b and ab, which meet if a slash is replaced by an underscore or dropped.
    const QStringList names = {"example.com:8443/api/v3",
                               "example.com:9443/api/v3",
                               "Example.com",
                               "example.com",
                               "../../escape",
                               "a/b",
                               "a_b",
                               "ab"};
    QStringList files;
    for (const QString &name : names) {
        const QString file = VLIssuesCache::storeFileNameForName(name);
        // With no slash and no leading dots, a name such as ../../escape still gives a file inside
        // the store folder.
        EXPECT_FALSE(file.contains(u'/')) << file.toStdString();
        EXPECT_FALSE(file.startsWith(QStringLiteral(".."))) << file.toStdString();
        files << file;
    }
    // Eight names must leave eight files; any two that met would shrink the list.
    files.removeDuplicates();
    EXPECT_EQ(files.size(), names.size());

    const APIServer first = APIServer::serverWithBaseURL(QUrl("https://git.example.com:8443"));
    const APIServer second = APIServer::serverWithBaseURL(QUrl("https://git.example.com:9443"));
    EXPECT_NE(VLIssuesCache::cacheNameForServer(first), VLIssuesCache::cacheNameForServer(second));

    // Two caches of colliding names keep their issues apart on disk.
    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(1, QStringLiteral("Only in the first")));
    const auto firstCache = makeCache(VLIssuesCache::cacheNameForServer(first));
    const auto secondCache = makeCache(VLIssuesCache::cacheNameForServer(second));
    refresh(*firstCache, *hello);
    // The second cache is never refreshed, though it is asked about the same repository. It would
    // find issue 1 if both used one file.
    EXPECT_EQ(find(*secondCache, *hello, QString()), QStringList());
    // Compared only after both caches have done some work, because the path is empty before that.
    EXPECT_NE(firstCache->storePath(), secondCache->storePath());
    EXPECT_TRUE(QFile::exists(firstCache->storePath()));
}

TEST_F(VLIssuesCacheTest, ADamagedStoreFileLeavesTheCacheWorkingInMemory)
{
    // Uses the cache's own naming, so the cache made below meets exactly this file.
    const QString path = folder.filePath(VLIssuesCache::storeFileNameForName("damaged"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first 16 bytes, 15 characters and a zero byte, are the header of an SQLite file, but
    // what follows is no database. The zero is appended separately because a QByteArray made from
    // a C string ends at the first zero.
    file.write(QByteArray("SQLite format 3").append('\0').append(QByteArray(4096, 'x')));
    file.close();
    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(1, QStringLiteral("Still found")));

    const auto cache = makeCache("damaged");
    refresh(*cache, *hello);
    // An empty path means that no file is in use. The check comes after the refresh because the
    // path is also empty before the first work.
    EXPECT_TRUE(cache->storePath().isEmpty());
    EXPECT_EQ(find(*cache, *hello, QString()), QStringList{"1 Still found"});
}

TEST_F(VLIssuesCacheTest, MakingACacheTouchesNoFileUntilItsFirstUnitOfWork)
{
    // The open repository's view model makes its cache on the main thread.
    const QString storeFolder = folder.filePath(QStringLiteral("issuesCache"));
    // Made directly and not through makeCache, to give it a folder that does not exist yet; the
    // next line would see it if the constructor created it.
    const VLIssuesCache cache(client, QStringLiteral("127.0.0.1"), storeFolder);
    EXPECT_FALSE(QFileInfo::exists(storeFolder));
    EXPECT_TRUE(cache.storePath().isEmpty());

    fake.addIssue(owner, QStringLiteral("Hello-World"), issue(1, QStringLiteral("On disk")));
    refresh(cache, *hello);
    // The first refresh creates the folder and places the store directly in it.
    EXPECT_EQ(QFileInfo(cache.storePath()).absolutePath(), QFileInfo(storeFolder).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(cache.storePath()));
}
