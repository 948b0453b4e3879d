#include "Accounts/VLUsersController.h"
#include "FakeHostingServer.h"
#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "Tracking/VLBackgroundFetchManager.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>

// The background fetch loop against the local test server's interval answers and a real repository
// whose remote is a bare repository on disk. The waits run on the virtual clock; the fetches and
// requests are real, so the test waits (bounded) for each to have happened.

class VLBackgroundFetchManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.addUser({.login = QStringLiteral("octocat")});
        server.addRepository({QStringLiteral("octocat"), QStringLiteral("notes")});

        GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("work")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        GitFixture::init(temp.filePath(QStringLiteral("origin.git")), true);
        work.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("origin.git")),
                  QStringLiteral("main")});
        local = GitFixture::clone(temp.filePath(QStringLiteral("origin.git")), temp.filePath(QStringLiteral("local")));

        repository = VLRepository::create(QUrl::fromLocalFile(local.path()));
        auto hosted = std::make_shared<APIRepository>();
        hosted->setOwnerLogin(QStringLiteral("octocat"));
        hosted->setName(QStringLiteral("notes"));
        hosted->setServer(APIServer::serverWithBaseURL(QUrl(server.baseURL())));
        repository->setVantrelRepository(hosted);

        environment.userDefaults = defaults;
        environment.clientForServer = [](const APIServer &) { return rx::Signal<VLClientPtr>::just(VLClientPtr()); };
        environment.scheduler = clock;
    }

    void TearDown() override { loop.dispose(); }

    std::vector<TestHttpServer::LoggedRequest> intervalRequests() const
    {
        std::vector<TestHttpServer::LoggedRequest> found;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String("HEAD"))
                found.push_back(request);
        return found;
    }

    // Waits until the loop has asked for the interval the given number of times and waits on the
    // clock; then checks that the wait lasts exactly the interval plus the skew.
    void expectWait(size_t requests, double interval)
    {
        ASSERT_TRUE(waitUntil([&] { return intervalRequests().size() >= requests && clock->pendingCount() == 1; }, 30))
            << "the loop did not reach its wait number " << requests;
        EXPECT_EQ(intervalRequests().size(), requests);
        const double wait = interval + VLBackgroundFetchManager::skewInterval();
        clock->advanceBy(wait - 0.001);
        EXPECT_EQ(clock->pendingCount(), 1u) << "the wait ended early";
        clock->advanceBy(0.002);
        EXPECT_EQ(clock->pendingCount(), 0u) << "the wait did not end after " << wait << " s";
    }

    void start(const VLBackgroundFetchManagerPtr &manager)
    {
        loop = manager->startAutomaticFetching().subscribe({}, [this](const Error &error) { failure = error; });
    }

    TempDir temp;
    FakeHostingServer server;
    GitFixture local{QString()};
    VLRepositoryPtr repository;
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLBackgroundFetchManager::Environment environment;
    rx::Disposable loop;
    Error failure;
};

TEST_F(VLBackgroundFetchManagerTest, WaitsTheSuggestedIntervalAtLeastFiveMinutesAndKeepsTheLastSuggestion)
{
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    ASSERT_NE(manager, nullptr);
    server.setPollInterval(60);
    start(manager);
    expectWait(1, 300);  // 60 is raised to the lower bound

    server.setPollInterval(900);
    server.setRefsEtag(QStringLiteral("refs-2"));
    expectWait(2, 900);

    server.setPollInterval(std::nullopt);
    expectWait(3, 900);  // no suggestion keeps the last one
    EXPECT_TRUE(failure.isNull()) << qrv_description(failure).toStdString();

    const auto requests = intervalRequests();
    EXPECT_EQ(requests[0].path, FakeHostingServer::apiPrefix() + QStringLiteral("/repos/octocat/notes/git"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("if-none-match")), QString()) << "nothing to match at first";
    EXPECT_EQ(requests[1].headers.value(QStringLiteral("if-none-match")), QStringLiteral("\"refs-1\""))
        << "the first answer's tag";
    EXPECT_EQ(requests[2].headers.value(QStringLiteral("if-none-match")), QStringLiteral("\"refs-2\""));
}

TEST_F(VLBackgroundFetchManagerTest, WithoutAnySuggestionWaitsAnHour)
{
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    start(manager);
    expectWait(1, 3600);
}

TEST_F(VLBackgroundFetchManagerTest, AnUnchangedAnswerIsAnAnswer)
{
    // The second request matches the tag: the service answers 304, with its interval.
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    server.setPollInterval(600);
    start(manager);
    expectWait(1, 600);
    expectWait(2, 600);
    expectWait(3, 600);
    EXPECT_EQ(manager->refsEtag(), QStringLiteral("\"refs-1\""));
    EXPECT_TRUE(failure.isNull()) << qrv_description(failure).toStdString();
}

TEST_F(VLBackgroundFetchManagerTest, AFailedIntervalRequestIsRetriedAtTheDefaultInterval)
{
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    server.setPollInterval(900);
    start(manager);
    ASSERT_TRUE(waitUntil([&] { return intervalRequests().size() == 1 && clock->pendingCount() == 1; }, 30));

    // The next request gets no answer at all: its server refuses the connection.
    const APIRepositoryPtr hosted = repository->vantrelRepository();
    const APIServer reachable = hosted->server();
    hosted->setServer(APIServer::serverWithBaseURL(QUrl(server.refusedBaseURL())));
    clock->advanceBy(900 + VLBackgroundFetchManager::skewInterval() + 0.001);
    ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() == 1 || !failure.isNull(); }, 30));
    EXPECT_TRUE(failure.isNull()) << "the loop ended: " << qrv_description(failure).toStdString();
    hosted->setServer(reachable);

    expectWait(1, 900);  // the default interval, which the first answer set
    expectWait(2, 900);
}

TEST_F(VLBackgroundFetchManagerTest, TheFetchMovesTheRemoteBranchesAsAnExclusiveOperation)
{
    GitFixture work(temp.filePath(QStringLiteral("work")));
    const QString pushed = work.commit(QStringLiteral("Second"), {{QStringLiteral("README"), "again\n"}});
    work.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("origin.git")),
              QStringLiteral("main")});

    // A reader holds the repository while the fetch and then another reader are queued: an
    // exclusive fetch runs alone, so the second reader finds it done.
    rx::Subject<rx::Unit> gate;
    repository->createConcurrentOperation([gate](const VLGitConnectionPtr &) { return gate.signal(); }).subscribe();
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    start(manager);
    std::atomic<bool> laterReaderRan{false};
    std::atomic<bool> fetchWasDone{false};
    const GitFixture fetched = local;
    repository
        ->createConcurrentOperation([&, fetched, pushed](const VLGitConnectionPtr &) {
            fetchWasDone =
                fetched.git({QStringLiteral("rev-parse"), QStringLiteral("origin/main")}).text().trimmed() == pushed;
            laterReaderRan = true;
            return rx::Signal<rx::Unit>::empty();
        })
        .subscribe();
    gate.sendCompleted();

    ASSERT_TRUE(waitUntil([&] { return laterReaderRan.load() && clock->pendingCount() == 1; }, 30));
    EXPECT_TRUE(fetchWasDone) << "the reader queued after the fetch ran beside it: the fetch was not exclusive";
    EXPECT_EQ(local.git({QStringLiteral("rev-parse"), QStringLiteral("origin/main")}).text().trimmed(), pushed);
}

TEST_F(VLBackgroundFetchManagerTest, ARepositoryWithoutHostedCounterpartFailsAtOnce)
{
    repository->setVantrelRepository(nullptr);
    const auto manager = VLBackgroundFetchManager::create(repository, environment);
    start(manager);
    EXPECT_EQ(failure.domain(), VLBackgroundFetchManagerErrorDomain);
    EXPECT_EQ(failure.code(), 1);
    EXPECT_EQ(failure.localizedDescription(), QStringLiteral("Unable to fetch repository"));
    EXPECT_EQ(clock->pendingCount(), 0u);
    EXPECT_TRUE(intervalRequests().empty());
}

TEST_F(VLBackgroundFetchManagerTest, ThePreferenceTurnsItOff)
{
    defaults->setBool(true, VLShouldDisableBackgroundFetching);
    EXPECT_EQ(VLBackgroundFetchManager::create(repository, environment), nullptr);
}

// ---- Asking with the account

// The registry and state store of a program whose stored Enterprise account signs in while the
// loop starts; the account owns the repository, which is private.
class VLBackgroundFetchManagerSignInTest : public VLBackgroundFetchManagerTest {
protected:
    void SetUp() override
    {
        VLBackgroundFetchManagerTest::SetUp();
        server.addUser({.login = QStringLiteral("monalisa"),
                        .password = QStringLiteral("pass-of-monalisa"),
                        .token = QStringLiteral("token-of-monalisa")});
        server.addRepository({.owner = QStringLiteral("monalisa"), .name = QStringLiteral("diary"), .isPrivate = true});
        server.setPollInterval(900);
        const APIRepositoryPtr hosted = repository->vantrelRepository();
        hosted->setOwnerLogin(QStringLiteral("monalisa"));
        hosted->setName(QStringLiteral("diary"));

        VLPersistentStateManager::Environment stateEnvironment;
        const QString path = temp.filePath(QStringLiteral("state"));
        stateEnvironment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        stateEnvironment.userDefaults = defaults;
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
        VLUsersController::Environment usersEnvironment;
        usersEnvironment.stateManager = stateManager;
        usersEnvironment.userDefaults = defaults;
        usersEnvironment.saveUserCredentials = false;
        usersEnvironment.runningUnitTests = true;
        usersEnvironment.clientID = QStringLiteral("0123456789abcdef0123");
        usersEnvironment.clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        users = VLUsersController::create(usersEnvironment);
        const auto registry = users;
        environment.clientForServer = [registry](const APIServer &server) {
            return registry->settledClientForServer(server);
        };
        account = APIUser::userWithRawLogin(QStringLiteral("monalisa"), hosted->server());
        ASSERT_TRUE(stateManager->addUser(account).waitUntilCompleted());
    }

    VLPersistentStateManagerPtr stateManager;
    VLUsersControllerPtr users;
    APIUserPtr account;
};

TEST_F(VLBackgroundFetchManagerSignInTest, TheIntervalRequestWaitsForTheStoredAccountToSignIn)
{
    start(VLBackgroundFetchManager::create(repository, environment));
    // The fetch is done and the loop waits (its bounded wait for the sign-in is on the clock).
    ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() == 1; }, 30));
    EXPECT_TRUE(intervalRequests().empty()) << "the interval request went out before the account signed in";

    Error error;
    ASSERT_TRUE(users->logInWithUser(account, QStringLiteral("pass-of-monalisa"), QString()).waitUntilCompleted(&error))
        << qrv_description(error).toStdString();
    expectWait(1, 900);  // the private repository's own suggestion, not the default hour
    EXPECT_EQ(intervalRequests().front().headers.value(QStringLiteral("authorization")),
              QStringLiteral("token token-of-monalisa"));
}

TEST_F(VLBackgroundFetchManagerSignInTest, AnAccountThatCouldNotSignInLetsTheRequestGoWithoutIt)
{
    // No token is stored for the account (signed in before, so not asked for a password): its
    // automatic sign-in fails, and the request goes without signing in (the private repository
    // then hides from it, so the default hour holds).
    users->setHasMigratedToToken(true, account);
    const auto signIns = users->logInAllUsersFromCredentialStorage().flatten().ignoreValues();
    signIns.waitUntilCompleted();
    ASSERT_FALSE(users->lastAutomaticLoginErrorByServer().value(account->server()).isNull());
    start(VLBackgroundFetchManager::create(repository, environment));
    expectWait(1, 3600);
    EXPECT_EQ(intervalRequests().front().headers.value(QStringLiteral("authorization")), QString());
}
