/*
 * Runs the publish call of VLClient against a fake hosting server and a real git repository in a
 * temporary folder. SetUp builds the state manager, then the users controller on top of it, then
 * the local repository; signIn adds the account and fills the organization and team that the
 * publish tests pass on. Each test reads the outcome from several sides: the signal's values and
 * error, the requests and repositories of the fake, and git's own remote or the stored users. The
 * last test skips signIn on purpose, since it covers the case of no account.
 */
#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "FakeHostingServer.h"
#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Publishing a local repository against the local test server and a real repository; the accounts
// registry keeps no keychain items here.

namespace {

const QString token = QStringLiteral("token-of-octocat");

class VLClientPublishingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same token is handed to the client in signIn, so the fake can match its requests to
        // this user.
        fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = token});
        fake.addOrganization({QStringLiteral("github"), 9, QStringLiteral("GitHub"), {QStringLiteral("octocat")}});
        // The team id 31 comes back in the first test as the teamID of the created repository.
        fake.addTeam(QStringLiteral("github"), {31, QStringLiteral("Owners"), QStringLiteral("owners")});

        VLPersistentStateManager::Environment stateEnvironment;
        const QString path = folder.filePath(QStringLiteral("support"));
        QDir().mkpath(path);
        // Captures the path by value because the function object outlives this scope.
        stateEnvironment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        stateEnvironment.userDefaults = defaults;
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        // The saved state has to be read before the controller is built on the manager. A failed
        // ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with a null
        // controller or repository.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());

        VLUsersController::Environment environment;
        environment.stateManager = stateManager;
        environment.userDefaults = defaults;
        environment.saveUserCredentials = false;
        controller = VLUsersController::create(environment);

        repository = makeRepository(QStringLiteral("local"));
    }

    // Made anew on each call. Lookups such as clientsByServer().value(server()) therefore rely on
    // two servers with the same base URL comparing equal.
    APIServer server() const { return APIServer::serverWithBaseURL(QUrl(fake.baseURL())); }

    // Signs octocat in and stores the organization as a refresh would have.
    void signIn()
    {
        APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("octocat"), server());
        const VLClientPtr client = APIClient::authenticatedClient<VLClient>(user, token);
        ASSERT_FALSE(controller->fetchAndAddUserWithClient(client, false).toVector().empty());
        // An empty result becomes a null pointer, which the next line reports. The ASSERT macros
        // return from the function, so signIn has to stay void.
        organization = client->fetchUserOrganizations().first().value_or(nullptr);
        ASSERT_NE(organization, nullptr);
        team = client->fetchTeamsForOrganization(*organization).first().value_or(nullptr);
        ASSERT_NE(team, nullptr);
    }

    // Gives the repository one commit and no remote, so publishing is free to add origin.
    VLRepositoryPtr makeRepository(const QString &name)
    {
        const GitFixture fixture = GitFixture::init(folder.filePath(name));
        fixture.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        return VLRepository::create(QUrl::fromLocalFile(fixture.path()));
    }

    // Asks git itself and not the repository object, so the check sees what was really written to
    // the configuration.
    QString originOf(const QString &name) const
    {
        return GitFixture(folder.filePath(name))
            .git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}, true)
            .text();
    }

    size_t creations() const
    {
        size_t count = 0;
        // Adds 1 for each POST whose path ends in /repos, whatever owner stands before it, and 0
        // for other requests.
        for (const auto &request : fake.requests())
            count += request.method == QLatin1String("POST") && request.path.endsWith(QLatin1String("/repos"));
        return count;
    }

    // Members are destroyed in reverse order, so the pointers below are released before the fake
    // server and the folder they work on.
    TempDir folder;
    FakeHostingServer fake;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLPersistentStateManagerPtr stateManager;
    VLUsersControllerPtr controller;
    VLRepositoryPtr repository;
    // Both stay null until signIn has run.
    APIOrganizationPtr organization;
    APITeamPtr team;
};

}  // namespace

TEST_F(VLClientPublishingTest, PublishingToAnOrganizationGivesTheTeamAccessAndAddsOrigin)
{
    signIn();
    Error error;
    // The timeout turns a publish that never ends into an error instead of a hanging test. The
    // null first argument of toVector leaves out the completed flag.
    const auto published = VLClient::createVantrelRepositoryForAndAddRemoteToRepository(
                               repository, QStringLiteral("shared-tools"), QStringLiteral("Tools"), organization, team,
                               true, controller, stateManager)
                               .timeout(60)
                               .toVector(nullptr, &error);
    // Has to be an ASSERT, because the next line reads the first element.
    ASSERT_EQ(published.size(), 1u) << qrv_description(error).toStdString();
    // Compares pointers: the signal sends the very object that was passed in.
    EXPECT_EQ(published[0], repository);

    const auto created = fake.repository(QStringLiteral("github"), QStringLiteral("shared-tools"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->teamID, 31) << "the team is given to the creating request";
    EXPECT_TRUE(created->isPrivate);
    ASSERT_NE(repository->vantrelRepository(), nullptr);
    EXPECT_EQ(repository->vantrelRepository()->ownerLogin(), QStringLiteral("github"));
    // The remote git holds must be the HTTPS address of the new server repository.
    EXPECT_EQ(originOf(QStringLiteral("local")), repository->vantrelRepository()->httpsURL().toString());
}

TEST_F(VLClientPublishingTest, PublishingForTheUserSendsNeitherOrganizationNorTeam)
{
    signIn();
    const APIUserPtr user = controller->clientsByServer().value(server())->user();
    Error error;
    // The owner is a user here, yet a team is passed as well; the checks below show that it is
    // dropped.
    const auto published =
        VLClient::createVantrelRepositoryForAndAddRemoteToRepository(repository, QStringLiteral("mine"), QString(),
                                                                     user, team, false, controller, stateManager)
            .timeout(60)
            .toVector(nullptr, &error);
    ASSERT_EQ(published.size(), 1u) << qrv_description(error).toStdString();
    const auto created = fake.repository(QStringLiteral("octocat"), QStringLiteral("mine"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->teamID, 0);
    // Reads the request bodies as well, since the key must be absent and not merely zero.
    for (const auto &request : fake.requests()) {
        if (request.method == QLatin1String("POST")) {
            EXPECT_FALSE(QJsonDocument::fromJson(request.body).object().contains(QStringLiteral("team_id")));
        }
    }
    // If the signal gives no value, the empty map makes the check below fail instead of crashing.
    const auto users = stateManager->usersByServerSignal().first().value_or(VLUsersByServer());
    ASSERT_TRUE(users.contains(server()));
    ASSERT_EQ(users.value(server())->repositories().size(), 1) << "the store learns the new repository";
    EXPECT_EQ(users.value(server())->repositories().first()->name(), QStringLiteral("mine"));
}

TEST_F(VLClientPublishingTest, ARepositoryWithAnOriginCreatesNothingOnTheServer)
{
    signIn();
    // An origin is already in place before publishing starts. Account, organization and team are
    // all valid, so the remote is the only obstacle.
    GitFixture(folder.filePath(QStringLiteral("local")))
        .git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
              QStringLiteral("https://example.invalid/a/b.git")});
    Error error;
    const auto published =
        VLClient::createVantrelRepositoryForAndAddRemoteToRepository(
            repository, QStringLiteral("orphan"), QString(), organization, team, false, controller, stateManager)
            .timeout(60)
            .toVector(nullptr, &error);
    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(error.isNull());
    // Counts requests as well as looking for the repository: a creation that was sent but refused
    // would leave no repository and still be counted.
    EXPECT_EQ(creations(), 0u) << "no orphan repository on the server";
    EXPECT_FALSE(fake.repository(QStringLiteral("github"), QStringLiteral("orphan")).has_value());
    EXPECT_EQ(repository->vantrelRepository(), nullptr);
}

TEST_F(VLClientPublishingTest, WithoutAnAccountOfTheServerNothingIsRequested)
{
    // Login and server are those of a known user of the fake, but signIn was not called, so the
    // controller holds no client for that server.
    auto stranger = APIUser::userWithRawLogin(QStringLiteral("octocat"), server());
    Error error;
    const auto published =
        VLClient::createVantrelRepositoryForAndAddRemoteToRepository(repository, QStringLiteral("x"), QString(),
                                                                     stranger, nullptr, false, controller, stateManager)
            .toVector(nullptr, &error);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorAuthenticationFailed);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Please try logging out and then back in."));
    // Covers everything since the fake was made, so SetUp must not send requests either.
    EXPECT_TRUE(fake.requests().empty());
}
