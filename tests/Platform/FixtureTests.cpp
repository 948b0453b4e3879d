/*
 * Tries out the test helpers themselves: a temporary directory, git repositories on disk and an
 * HTTP server on the loopback address. Each test takes a helper through a round trip and compares
 * what comes back with what went in.
 */
#include "GitFixture.h"
#include "TempDir.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFileInfo>

#include <httplib.h>

#include <gtest/gtest.h>

TEST(TempDirFixture, RemovesEverythingItHolds)
{
    QString path;
    {
        // The inner scope makes the destructor run before the check, which is why the path is
        // copied out first.
        TempDir folder;
        path = folder.path();
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("a/b"))));
        // Without write permission on "a", an ordinary user cannot remove "b" from it, so cleaning
        // up has to cope with a read-only directory.
        QFile::setPermissions(folder.filePath(QStringLiteral("a")), QFile::ReadOwner | QFile::ExeOwner);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(GitFixtureTest, MakesRepositoriesCommitsAndClones)
{
    TempDir folder;
    GitFixture remote = GitFixture::init(folder.filePath(QStringLiteral("remote.git")), true);
    GitFixture local = GitFixture::init(folder.filePath(QStringLiteral("local")));
    const QString first = local.commit(QStringLiteral("First"), {{QStringLiteral("a.txt"), "a\n"}});
    // A full SHA-1 object name has 40 hexadecimal digits, so commit() returns the unabbreviated
    // id.
    EXPECT_EQ(first.size(), 40);
    EXPECT_EQ(local.currentBranch(), QStringLiteral("main"));
    local.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.path()});
    local.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
    // Cloned from the remote and not from local, so an equal head also shows that the push
    // arrived.
    GitFixture copy = GitFixture::clone(remote.path(), folder.filePath(QStringLiteral("copy")));
    EXPECT_EQ(copy.head(), first);
    EXPECT_EQ(copy.readFile(QStringLiteral("a.txt")), QByteArray("a\n"));
    EXPECT_EQ(local.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%an <%ae>")}).text(),
              QStringLiteral("Test Author <author@example.com>"));
}

TEST(TestHttpServerFixture, RoutesAndLogsRequests)
{
    TestHttpServer server;
    server.routeJson(QStringLiteral("GET"), QStringLiteral("/user"), 200, R"({"login":"ada"})");
    // The path is a pattern: [^/]+ stands for one segment, here "notes".
    server.route(QStringLiteral("POST"), QStringLiteral("/repos/[^/]+"),
                 [](const httplib::Request &request, httplib::Response &response) {
                     response.status = 201;
                     response.set_content(request.body, "application/json");
                 });
    httplib::Client client("127.0.0.1", server.port());
    auto user = client.Get("/user?page=2", {{"Accept", "application/json"}});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->status, 200);
    EXPECT_EQ(user->body, R"({"login":"ada"})");
    auto created = client.Post("/repos/notes", R"({"x":1})", "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    // A path with no route is answered with 404 and still logged, hence three requests below.
    EXPECT_EQ(client.Get("/missing")->status, 404);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/user"));
    // The log keeps the query apart from the path, and a header sent as "Accept" is found under
    // its lower-case name.
    EXPECT_EQ(requests[0].query, QStringLiteral("page=2"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("accept")), QStringLiteral("application/json"));
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[1].body, QByteArray(R"({"x":1})"));
}
