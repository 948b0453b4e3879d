/*
 * Checks the filled test server from the outside, as a signed-in client would see it. Before each
 * test the fixture fills a fresh server and signs in as octocat with a token. The tests then ask
 * the API for repositories, members and issues, and run git on the clone URLs the API returned.
 * This shows that the server's records and the git data on disk agree.
 */
#include "APIClient.h"
#include "FakeHostingServer.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestServerWorld.h"

#include <QProcess>

#include <gtest/gtest.h>

// The world of the test server that README sends a person to, read through the API client and git
// as the program reads it: the fork and its parent with their own branches, the people "@"
// completes, the issues "#" completes.

namespace {

// The branches a bare repository holds, by name.
QStringList branchesOf(const QUrl &cloneURL)
{
    QProcess git;
    // Takes the URL as a local path, so it works only for file URLs. A failed run returns one
    // made-up name, which makes the comparison fail with a readable message instead of looking
    // like a repository without branches.
    git.start(QStringLiteral("git"),
              {QStringLiteral("ls-remote"), QStringLiteral("--heads"), QStringLiteral("--"), cloneURL.toLocalFile()});
    if (!git.waitForFinished(30000) || git.exitCode() != 0)
        return {QStringLiteral("(git ls-remote failed)")};
    QStringList names;
    // Each line is a hash, a tab and a ref. From "<hash>", tab, "refs/heads/main" the part after
    // the separator is "main"; a slash inside a branch name is kept.
    for (const QString &line : QString::fromUtf8(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        names << line.section(QStringLiteral("refs/heads/"), 1);
    names.sort();
    return names;
}

class TestServerWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString failure;
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
        // filled server and a client.
        ASSERT_TRUE(TestServerWorld::populate(server, temp.filePath(QStringLiteral("git")),
                                              temp.filePath(QStringLiteral("work")), &failure))
            << failure.toStdString();
        // The token must be the one populate gives octocat.
        client = APIClient::authenticatedClient(
            APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::serverWithBaseURL(QUrl(server.baseURL()))),
            QStringLiteral("token-of-octocat"));
    }

    // Members are destroyed in reverse order, so the folder outlives the server and the client
    // that use it.
    TempDir temp;
    FakeHostingServer server;
    std::shared_ptr<APIClient> client;
};

}  // namespace

TEST_F(TestServerWorldTest, HasAForkWithABranchOfItsOwnAndAParentWithAnother)
{
    const auto fork = client->fetchRepository(QStringLiteral("spoon-knife"), QStringLiteral("octocat")).first();
    // Two checks in one: that a value arrived at all, and that the pointer in it is not null.
    ASSERT_TRUE(fork && *fork) << "the fork is not on the server";
    const APIRepositoryPtr parent = (*fork)->parent();
    ASSERT_NE(parent, nullptr) << "the fork names no parent";
    EXPECT_EQ(parent->ownerLogin(), QStringLiteral("monalisa"));
    EXPECT_EQ(parent->name(), QStringLiteral("spoon-knife"));
    // The expected names are in sorted order, because branchesOf sorts its result.
    EXPECT_EQ(branchesOf((*fork)->httpsURL()), (QStringList{QStringLiteral("main"), QStringLiteral("octocat-notes")}));
    EXPECT_EQ(branchesOf(parent->httpsURL()), (QStringList{QStringLiteral("main"), QStringLiteral("test-branch")}))
        << "the parent has a branch to copy into the fork";
}

TEST_F(TestServerWorldTest, HasPeopleToMentionAndIssuesToName)
{
    QStringList members;
    for (const auto &organization : client->fetchUserOrganizations().toVector())
        EXPECT_EQ(organization->login(), QStringLiteral("vantrel-test"));
    APIRequest request = client->requestWithMethod("GET", QStringLiteral("orgs/vantrel-test/members"));
    for (const APIResponse &response : client->enqueueRequest(request, &APIUser::staticModelClass()).toVector()) {
        const auto user = response.parsed<APIUser>();
        ASSERT_NE(user, nullptr);
        EXPECT_FALSE(user->name().isEmpty()) << "completion offers only people with a name";
        members << user->login();
    }
    // Sorted so that the server's order of members does not matter.
    members.sort();
    EXPECT_EQ(members,
              (QStringList{QStringLiteral("hubot"), QStringLiteral("jane-doe"), QStringLiteral("monalisa"),
                           QStringLiteral("octocat")}));

    const auto hello = client->fetchRepository(QStringLiteral("hello-world"), QStringLiteral("octocat")).first();
    ASSERT_TRUE(hello && *hello);
    EXPECT_EQ(branchesOf((*hello)->httpsURL()), QStringList{QStringLiteral("main")});
    QStringList titles;
    for (const APIResponse &response : client->fetchIssuesForRepository(**hello, APIIssueStateFilter::Open).toVector())
        titles << response.parsed<APIIssue>()->title();
    // The four issues come from the title list in populate; a title added there changes this
    // number.
    EXPECT_EQ(titles.size(), 4) << titles.join(u',').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Crash on start")));
}
