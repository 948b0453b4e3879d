/*
 * Exercises sign-in, sign-out and credential storage of VLUsersController from end to end. The
 * fixture points the public service's addresses at one fake server, uses a second as the
 * Enterprise server, and swaps the SSH key set-up for a recorder. Tests run the controller's
 * signals to their end, then compare its clients, the state manager's users, the keychain items
 * and the requests the servers received. The public service's addresses and the browser opener are
 * process-wide, so SetUp saves the addresses and TearDown puts both back. A controller is built
 * from a state manager that has already read its saved state, so that order matters in set-up.
 */
#include "APIBrowserSignIn.h"
#include "Accounts/VLUsersController.h"
#include "FakeHostingServer.h"
#include "Keychain/VLKeychainServiceNames.h"
#include "Keychain/VLSecretService.h"
#include "KeyringCleaning.h"
#include "MainThread.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SignalValues.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

// The registry against the local test server (the public service and an Enterprise server on two
// ports) and the real Secret Service; each test runs inside run-with-keyring and starts with no items.

namespace {

// These four values differ from one another, so a check can tell which of them was sent, stored or
// logged. The ID has 20 characters and the secret 40, the lengths the standard environment's test
// expects.
const QString clientID = QStringLiteral("0123456789abcdef0123");
const QString clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString password = QStringLiteral("pass-of-octocat-1");
const QString token = QStringLiteral("token-of-octocat-1");

// Stands in for the engine's SSH key manager and records what the registry asked of it.
struct SSHRecord {
    // Held by the code that appends a passphrase or raises a counter, since the controller may do
    // its SSH work away from the test's thread.
    std::mutex mutex;
    QStringList passphrases;  // of every manager made
    int setUps = 0;
    int removals = 0;
    // A null error means success. Tests set it partway through to make later SSH calls fail while
    // the calls are still counted.
    Error failure;  // the set-up and removal fail with it when set
};

class RecordingSSHKeySetUp : public VLSSHKeySetUp {
public:
    explicit RecordingSSHKeySetUp(std::shared_ptr<SSHRecord> record) : record(std::move(record)) {}
    rx::Signal<rx::Unit> ensurePublicKeysAreSetUp() override { return run(&SSHRecord::setUps); }
    rx::Signal<rx::Unit> removeKeyFromAgent() override { return run(&SSHRecord::removals); }

private:
    // Takes a pointer to the counter member so that set-up and removal share one body. The count
    // rises when the method is called, not when the returned signal is subscribed to, and it rises
    // before the failure is looked at, so failed calls count too.
    rx::Signal<rx::Unit> run(int SSHRecord::*counter)
    {
        std::lock_guard lock(record->mutex);
        ++(record.get()->*counter);
        return record->failure.isNull() ? rx::Signal<rx::Unit>::just(rx::Unit())
                                        : rx::Signal<rx::Unit>::error(record->failure);
    }
    std::shared_ptr<SSHRecord> record;
};

// Returns the JSON bodies of matching requests in the order the server recorded them, so index 1
// is the second attempt. A body that is empty or not a JSON object gives an empty QJsonObject
// rather than being dropped, which lets countOf use the same list for GET requests.
std::vector<QJsonObject> bodiesOf(const FakeHostingServer &server, const QString &method, const QString &pathPattern)
{
    std::vector<QJsonObject> bodies;
    // The anchored pattern must match the whole path after the API prefix: "user" matches only
    // that path and not a longer one that starts with it, while "authorizations/.*" takes in
    // everything below that folder.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(FakeHostingServer::apiPrefix() + u'/' + pathPattern));
    for (const auto &request : server.requests()) {
        if (request.method == method && pattern.match(request.path).hasMatch())
            bodies.push_back(QJsonDocument::fromJson(request.body).object());
    }
    return bodies;
}

size_t countOf(const FakeHostingServer &server, const QString &method, const QString &pathPattern)
{
    return bodiesOf(server, method, pathPattern).size();
}

}  // namespace

// Both servers run on this machine and are told apart by host name and port: the public service's
// web address uses localhost, the Enterprise server 127.0.0.1. Members are destroyed in reverse
// order, so the controller and the state manager go before the folder and the servers they use.
class VLUsersControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keyring outlives a single test, so items left by an earlier one would otherwise be
        // found by the checks that expect no item.
        clearProgramKeyringItems();
        // Both servers know the same octocat with the same password and token. A test that must
        // prove which server a credential belongs to needs a different user on one of them.
        for (FakeHostingServer *server : {&dotCom, &enterprise}) {
            FakeHostingServer::User octocat;
            octocat.login = QStringLiteral("octocat");
            octocat.name = QStringLiteral("The Octocat");
            octocat.password = password;
            octocat.token = token;
            server->addUser(octocat);
            server->setOAuthClient(clientID, clientSecret);
        }
        // The public service's web host differs from its API host, as on the real service; nothing
        // is requested from the web address in these tests.
        savedAPIURL = APIServer::dotComAPIURL();
        savedWebURL = APIServer::dotComWebURL();
        // Must come before any use of dotComServer(), which is built from these process-wide
        // addresses.
        APIServer::setDotComURLs(QUrl(dotCom.apiURL()),
                                 QUrl(QStringLiteral("http://localhost:%1").arg(dotCom.http().port())));
        // The controller's environment copies the stateManager pointer, so the manager has to
        // exist first.
        stateManager = makeStateManager();
        controller = makeController(true, true);
    }

    void TearDown() override
    {
        // Tests install openers that capture their own local variables by reference. Clearing the
        // opener here keeps it from being called after those variables are gone.
        APIBrowserSignIn::setURLOpener({});
        APIServer::setDotComURLs(savedAPIURL, savedWebURL);
    }

    VLPersistentStateManagerPtr makeStateManager()
    {
        VLPersistentStateManager::Environment environment;
        // The path is copied into the lambda, so the callback does not depend on the fixture
        // object.
        const QString path = folder.path();
        environment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        environment.userDefaults = defaults;
        auto manager = VLPersistentStateManager::create(environment);
        // Waits for the read to finish, so tests start from a settled state. EXPECT is used
        // because ASSERT macros can only be used in functions that return void.
        EXPECT_TRUE(manager->readInSavedState().waitUntilCompleted());
        return manager;
    }

    // Controllers made here share the fixture's state manager, user defaults and SSH record. A
    // test can therefore replace the controller and still find the accounts stored before.
    VLUsersControllerPtr makeController(bool saveUserCredentials, bool runningUnitTests)
    {
        VLUsersController::Environment environment;
        environment.stateManager = stateManager;
        environment.userDefaults = defaults;
        environment.saveUserCredentials = saveUserCredentials;
        environment.runningUnitTests = runningUnitTests;
        environment.clientID = clientID;
        environment.clientSecret = clientSecret;
        environment.authorizationNoteURL = QUrl(QStringLiteral("https://desktop.vantrel.example"));
        // Captures the record pointer by value, so the factory stays valid by itself. The
        // passphrase is noted when a manager is made, which shows which secret the controller
        // chose even if the SSH step then fails.
        environment.sshKeySetUp = [record = ssh](const VLClientPtr &, const QString &passphrase) {
            std::lock_guard lock(record->mutex);
            record->passphrases << passphrase;
            return std::make_shared<RecordingSSHKeySetUp>(record);
        };
        return VLUsersController::create(environment);
    }

    APIServer dotComServer() const { return APIServer::dotComServer(); }
    APIServer enterpriseServer() const { return APIServer::serverWithBaseURL(QUrl(enterprise.baseURL())); }
    // Builds a new user with only a login and a server. A display name seen later must therefore
    // have come from the server, and lookups that succeed with such a user depend on the login and
    // server, not on object identity.
    static APIUserPtr octocatOf(const APIServer &server)
    {
        return APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
    }

    // A stored account as the state store keeps it, with a credential in the keychain.
    APIUserPtr storeAccount(const APIServer &server, const QString &secret, bool migrated)
    {
        // Three stores have to agree for an automatic sign-in: the state manager holds the
        // account, the keychain the secret, and the migration mark says whether that secret is a
        // token (true) or still a password (false).
        const APIUserPtr user = octocatOf(server);
        user->setObjectID(QStringLiteral("1001"));
        EXPECT_TRUE(stateManager->addUser(user).waitUntilCompleted());
        EXPECT_TRUE(saveToken(server, {QStringLiteral("octocat"), secret}));
        controller->setHasMigratedToToken(migrated, user);
        return user;
    }

    // The controller returns a signal of signals. Flattening gives one stream that carries the
    // users signed in and ends with an error if an account's sign-in passes one on.
    rx::Signal<APIUserPtr> logInAll() { return controller->logInAllUsersFromCredentialStorage().flatten(); }

    // The token item of the server's space: its host, and the HTTPS port of its address.
    bool saveToken(const APIServer &server, const VLKeychainCredential &credential) const
    {
        const VLProtectionSpace space = controller->protectionSpaceForServer(server);
        // The protection space's host ends in "/mac", while VLKeychainItems is given the bare
        // host. Chopping four characters turns "localhost/mac" into "localhost". The port is
        // passed too, because both fake servers use ports other than 443.
        return VLKeychainItems::saveDefaultCredential(space.host.chopped(4), credential, nullptr, space.port);
    }
    std::optional<VLKeychainCredential> tokenItem(const APIServer &server) const
    {
        const VLProtectionSpace space = controller->protectionSpaceForServer(server);
        return VLKeychainItems::defaultCredential(space.host.chopped(4), nullptr, space.port);
    }
    // Reads the keychain directly instead of asking the controller, so the checks do not rely on
    // the code under test. These items are found by host and login, without a port.
    std::optional<VLKeychainCredential> passphraseItem(const QString &host) const
    {
        return VLKeychainItems::genericPassword(VLSSHKeyPassphraseServiceNameWithHost(host), QStringLiteral("octocat"));
    }
    QString dotComWebHost() const { return QStringLiteral("localhost"); }
    QString enterpriseHost() const { return QStringLiteral("127.0.0.1"); }

    FakeHostingServer dotCom;
    FakeHostingServer enterprise;
    TempDir folder;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    std::shared_ptr<SSHRecord> ssh = std::make_shared<SSHRecord>();
    VLPersistentStateManagerPtr stateManager;
    VLUsersControllerPtr controller;
    QUrl savedAPIURL;
    QUrl savedWebURL;
};

// ---- Password sign-in

TEST_F(VLUsersControllerTest, PasswordSignInKeepsTheTokenRegistersTheClientAndStoresTheUser)
{
    // Atomic because the callback may run on another thread than the test body. It starts as
    // false, so a sign-in that delivers nothing fails the check as well.
    std::atomic<bool> onMainThread{false};
    const auto signedIn =
        controller->logInWithUser(octocatOf(dotComServer()), password, QString()).doNext([&](const APIUserPtr &) {
            onMainThread = vl::isMainThread();
        });
    Error error;
    const auto users = valuesOf(signedIn, &error);
    ASSERT_EQ(users.size(), 1u) << qrv_description(error).toStdString();
    EXPECT_TRUE(onMainThread) << "an interactive sign-in delivers on the main thread";
    EXPECT_EQ(users[0]->name(), QStringLiteral("The Octocat")) << "the fetched details are merged into the user";
    EXPECT_EQ(users[0]->rawLogin(), QStringLiteral("octocat"));

    const VLClientPtr client = controller->clientsByServer().value(dotComServer());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->token(), token);
    const auto stored = stateManager->usersByServerSignal().first();
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(stored->contains(dotComServer()));
    EXPECT_EQ(stored->value(dotComServer())->name(), QStringLiteral("The Octocat"));

    const auto item = tokenItem(dotComServer());
    ASSERT_TRUE(item.has_value()) << "the public service's token is kept under its web host";
    EXPECT_EQ(item->user, QStringLiteral("octocat"));
    EXPECT_EQ(item->password, token);
    const auto passphrase = passphraseItem(dotComWebHost());
    ASSERT_TRUE(passphrase.has_value());
    EXPECT_EQ(passphrase->password, token) << "a new account's token becomes its SSH key passphrase";
    EXPECT_EQ(ssh->setUps, 1);
    EXPECT_EQ(ssh->passphrases, QStringList{token});
    // The mark is found with a newly built user, which shows that it belongs to the server and
    // login rather than to the object that signed in.
    EXPECT_TRUE(controller->hasUserMigratedToToken(octocatOf(dotComServer())));

    // The sign-in's request carries the registration and the full scope set.
    const auto bodies = bodiesOf(dotCom, QStringLiteral("PUT"), QStringLiteral("authorizations/clients/[^/]+/[^/]+"));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("client_secret").toString(), clientSecret);
    EXPECT_EQ(bodies[0].value("note").toString(), VLUsersController::authorizationNote());
    EXPECT_EQ(bodies[0].value("scopes").toArray().size(), 4);
}

// Each case has its own server whose user needs the code 123456. With no code or a wrong one, the
// sign-in must end in the same error, carrying the medium the server named. The accepted code
// comes last because its client and token would break the "nothing is stored" checks of a later
// case.
TEST_F(VLUsersControllerTest, OneTimePasswordsDecideTheSignIn)
{
    struct Case {
        const char *name;
        QString medium;
        QString given;
        bool signsIn;
        int expectedMedium;
    };
    const Case cases[] = {
        {"required by text message", QStringLiteral("sms"), QString(), false, APIClientOneTimePasswordMediumSMS},
        {"required by the app", QStringLiteral("app"), QString(), false, APIClientOneTimePasswordMediumApp},
        {"wrong code", QStringLiteral("app"), QStringLiteral("000000"), false, APIClientOneTimePasswordMediumApp},
        {"code accepted", QStringLiteral("app"), QStringLiteral("123456"), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHostingServer server;
        FakeHostingServer::User user;
        user.login = QStringLiteral("octocat");
        user.password = password;
        user.token = token;
        user.oneTimePassword = QStringLiteral("123456");
        user.oneTimePasswordMedium = c.medium;
        server.addUser(user);
        // Here the web and API addresses share one host. dotComServer() is called after this line
        // in each round, so it refers to that round's server.
        APIServer::setDotComURLs(QUrl(server.apiURL()), QUrl(server.baseURL()));

        Error error;
        // An empty code stands for a user who has not been asked yet: the first two cases send
        // none and learn from the error where the code was sent.
        const auto users = valuesOf(controller->logInWithUser(octocatOf(dotComServer()), password, c.given), &error);
        EXPECT_EQ(users.size(), c.signsIn ? 1u : 0u);
        EXPECT_EQ(controller->clientsByServer().contains(dotComServer()), c.signsIn);
        if (!c.signsIn) {
            EXPECT_EQ(error.domain(), APIClientErrorDomain);
            EXPECT_EQ(error.code(), APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired);
            EXPECT_EQ(error.userInfoValue(APIClientErrorOneTimePasswordMediumKey).toInt(), c.expectedMedium);
            EXPECT_EQ(countOf(server, QStringLiteral("PUT"), QStringLiteral("authorizations/.*")), 1u)
                << "a public-service sign-in is not asked again after a missing code";
            EXPECT_FALSE(tokenItem(dotComServer()).has_value()) << "nothing is stored";
        }
    }
}

// The public service is asked again only when the answer says the request itself was invalid
// (422), not when the credentials are refused. For an Enterprise server a 401 is enough to try
// again. Two attempts mean that the second one succeeded and a user arrived.
TEST_F(VLUsersControllerTest, ARefusedScopeSetIsAskedAgainWithTheReducedSet)
{
    struct Case {
        const char *name;
        bool enterpriseServer;
        FakeHostingServer::Failure failure;
        size_t attempts;
    };
    const Case cases[] = {
        {"public service, request failed", false,
         FakeHostingServer::rawAnswer(422, R"({"message":"Validation Failed"})"), 2},
        {"public service, bad credentials", false, FakeHostingServer::unauthorized(), 1},
        {"Enterprise server, any API error", true, FakeHostingServer::unauthorized(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHostingServer &server = c.enterpriseServer ? enterprise : dotCom;
        // Two cases use the public server. Without clearing, the second would count the first
        // one's two requests as well and see 3 instead of 1.
        server.clearRequests();
        // The last argument limits the failure to one request, so a second attempt reaches the
        // server's normal answer.
        server.fail(QStringLiteral("PUT"), QStringLiteral("authorizations/.*"), c.failure, 1);
        const APIServer apiServer = c.enterpriseServer ? enterpriseServer() : dotComServer();
        Error error;
        const auto users = valuesOf(controller->logInWithUser(octocatOf(apiServer), password, QString()), &error);
        const auto bodies = bodiesOf(server, QStringLiteral("PUT"), QStringLiteral("authorizations/.*"));
        ASSERT_EQ(bodies.size(), c.attempts);
        EXPECT_EQ(users.size(), c.attempts == 2 ? 1u : 0u) << qrv_description(error).toStdString();
        if (c.attempts == 2) {
            // The first request asked for four scopes. The repeat drops write:public_key and keeps
            // the other three.
            const QJsonArray reduced = bodies[1].value("scopes").toArray();
            EXPECT_EQ(reduced.size(), 3);
            EXPECT_FALSE(reduced.contains(QStringLiteral("write:public_key")));
        }
        // Removes any failure rule still in place, so it cannot affect the next case on the same
        // server.
        server.clearFailures();
    }
}

// ---- Automatic sign-in

TEST_F(VLUsersControllerTest, AStoredPasswordAccountMovesToATokenAndSignsIn)
{
    // The stored secret is the password and the mark is false, so the controller has to exchange
    // it for a token before it can sign in.
    storeAccount(dotComServer(), password, false);
    Error error;
    const auto users = valuesOf(logInAll(), &error);
    ASSERT_EQ(users.size(), 1u) << qrv_description(error).toStdString();

    const auto item = tokenItem(dotComServer());
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->password, token) << "the token replaced the password in the credential storage";
    const auto passphrase = passphraseItem(dotComWebHost());
    ASSERT_TRUE(passphrase.has_value());
    // Unlike a first sign-in, where the token becomes the passphrase, a migrated account keeps its
    // old password there. An SSH key already protected by that password can then still be
    // unlocked.
    EXPECT_EQ(passphrase->password, password) << "the old password became the SSH key passphrase";
    EXPECT_TRUE(controller->hasUserMigratedToToken(octocatOf(dotComServer())));
    EXPECT_TRUE(controller->clientsByServer().contains(dotComServer()));
    const auto bodies = bodiesOf(dotCom, QStringLiteral("PUT"), QStringLiteral("authorizations/.*"));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("scopes").toArray().size(), 4) << "the exchange asks for the full scope set";
    EXPECT_TRUE(controller->lastAutomaticLoginErrorByServer().isEmpty());

    // The next start signs in from the token without asking for another.
    dotCom.clearRequests();
    // The first run set the migration mark and replaced the keychain item, so this run takes the
    // token path and sends no PUT.
    EXPECT_EQ(valuesOf(logInAll()).size(), 1u);
    EXPECT_EQ(countOf(dotCom, QStringLiteral("PUT"), QStringLiteral("authorizations/.*")), 0u);
}

// A connection failure says nothing about the credentials, so the signal completes without a user
// or an error. The reason can only be read from lastAutomaticLoginErrorByServer.
TEST_F(VLUsersControllerTest, AnAccountWhoseServerCannotBeReachedStaysSignedOutQuietly)
{
    const APIServer unreachable = APIServer::serverWithBaseURL(QUrl(enterprise.refusedBaseURL()));
    storeAccount(unreachable, token, true);
    int changes = 0;
    // skip(1) leaves out the value present at subscription, so only later changes count. Two
    // failing runs must then give 1: the first records the error and the second finds an equal
    // one.
    const rx::ScopedDisposable counting(
        controller->lastAutomaticLoginErrorByServerValues().skip(1).subscribeNext([&](const auto &) { ++changes; }));

    for (int run = 0; run < 2; ++run) {
        Error error;
        bool completed = false;
        const auto users = logInAll().toVector(&completed, &error);
        EXPECT_TRUE(completed) << "the caller sees nothing: " << qrv_description(error).toStdString();
        EXPECT_TRUE(users.empty());
    }
    const Error recorded = controller->lastAutomaticLoginErrorByServer().value(unreachable);
    EXPECT_EQ(recorded.domain(), APIClientErrorDomain);
    EXPECT_EQ(recorded.code(), APIClientErrorConnectionFailed) << "the connection error itself is recorded";
    EXPECT_FALSE(controller->clientsByServer().contains(unreachable));
    EXPECT_EQ(changes, 1) << "recording an error of the same domain and code again changes nothing";
}

// The caller receives the error itself, while the controller records a wrapper with the code for a
// failed automatic sign-in. The wrapper holds the original as its underlying error and the user
// under VLUsersControllerUserKey. An empty token is rejected before any request, and a refused one
// is tried twice.
TEST_F(VLUsersControllerTest, AStoredCredentialThatCannotSignInIsRecordedAfterTwoAttempts)
{
    struct Case {
        const char *name;
        QString storedToken;
        QString expectedDomain;
        int expectedCode;
        size_t userRequests;
    };
    const Case cases[] = {
        {"empty token", QString(""), VLUsersControllerErrorDomain, VLUsersControllerErrorSavedCredentialsInvalid, 0},
        {"token the server refuses", QStringLiteral("revoked-token"), APIClientErrorDomain,
         APIClientErrorAuthenticationFailed, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enterprise.clearRequests();
        // A new controller starts with no recorded errors, so the second case cannot pass on what
        // the first one left. It has to be made before storeAccount, which sets the migration mark
        // through it.
        controller = makeController(true, true);
        const APIUserPtr user = storeAccount(enterpriseServer(), c.storedToken, true);
        Error error;
        const auto users = valuesOf(logInAll(), &error);
        EXPECT_TRUE(users.empty());
        EXPECT_EQ(error.domain(), c.expectedDomain);
        EXPECT_EQ(error.code(), c.expectedCode) << "the caller gets the error that ended the sign-in";
        EXPECT_EQ(countOf(enterprise, QStringLiteral("GET"), QStringLiteral("user")), c.userRequests);
        const Error recorded = controller->lastAutomaticLoginErrorByServer().value(enterpriseServer());
        EXPECT_EQ(recorded.domain(), VLUsersControllerErrorDomain);
        EXPECT_EQ(recorded.code(), VLUsersControllerErrorAutomaticLogInFailed);
        EXPECT_EQ(recorded.underlyingError().domain(), c.expectedDomain);
        EXPECT_EQ(recorded.underlyingError().code(), c.expectedCode);
        const auto recordedUser = recorded.userInfoValue(VLUsersControllerUserKey).value<APIUserPtr>();
        ASSERT_NE(recordedUser, nullptr);
        EXPECT_EQ(recordedUser->rawLogin(), QStringLiteral("octocat"));
        EXPECT_TRUE(recorded.localizedFailureReason().contains(enterprise.baseURL()));
    }
}

// The account is added by hand instead of with storeAccount, which would also write a keychain
// item. With no secret and no migration mark there is nothing to send, so the error reaches the
// caller without a request and is not recorded for the server.
TEST_F(VLUsersControllerTest, AnUnmigratedAccountWithoutAPasswordFailsAtOnceUnrecorded)
{
    const APIUserPtr user = octocatOf(enterpriseServer());
    user->setObjectID(QStringLiteral("1001"));
    ASSERT_TRUE(stateManager->addUser(user).waitUntilCompleted());
    Error error;
    EXPECT_TRUE(valuesOf(logInAll(), &error).empty());
    EXPECT_EQ(error.domain(), VLUsersControllerErrorDomain);
    EXPECT_EQ(error.code(), VLUsersControllerErrorSavedCredentialsInvalid);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Missing login details"));
    EXPECT_TRUE(controller->lastAutomaticLoginErrorByServer().isEmpty());
    EXPECT_EQ(enterprise.requests().size(), 0u);
}

// ---- Sign-out

TEST_F(VLUsersControllerTest, SigningOutForgetsTheAccountAndItsKeychainItems)
{
    ASSERT_EQ(valuesOf(controller->logInWithUser(octocatOf(dotComServer()), password, QString())).size(), 1u);
    const auto user = controller->clientsByServer().value(dotComServer())->user();
    ASSERT_TRUE(tokenItem(dotComServer()).has_value());

    ASSERT_TRUE(controller->logOutUser(user).waitUntilCompleted());
    EXPECT_FALSE(controller->clientsByServer().contains(dotComServer()));
    EXPECT_FALSE(tokenItem(dotComServer()).has_value());
    EXPECT_FALSE(passphraseItem(dotComWebHost()).has_value());
    EXPECT_EQ(ssh->removals, 1) << "the key left the SSH agent";
    EXPECT_FALSE(stateManager->usersByServerSignal().first()->contains(dotComServer()));
    // Sign-out leaves this mark in place, so a later check for the same server and login still
    // reports the account as migrated to a token.
    EXPECT_TRUE(controller->hasUserMigratedToToken(user)) << "the migration mark stays";
}

TEST_F(VLUsersControllerTest, SigningOutWithoutAPassphraseStillRemovesEverything)
{
    ssh->failure = Error(QStringLiteral("test"), 1);  // the SSH set-up fails, which a sign-in only logs
    // The user still arrives although the SSH step reports an error, so that step cannot block a
    // sign-in.
    ASSERT_EQ(valuesOf(controller->logInWithUser(octocatOf(enterpriseServer()), password, QString())).size(), 1u);
    const auto user = controller->clientsByServer().value(enterpriseServer())->user();
    // Removing the passphrase item first creates the case under test. Sign-out must go on to clear
    // the client, the token and the stored user, and must not call the agent.
    controller->removeSSHKeyPassphraseItemForUser(user);

    ASSERT_TRUE(controller->logOutAllUsers().waitUntilCompleted());
    EXPECT_EQ(ssh->removals, 0) << "without a passphrase the agent is left alone";
    EXPECT_FALSE(controller->clientsByServer().contains(enterpriseServer()));
    EXPECT_FALSE(tokenItem(enterpriseServer()).has_value());
    EXPECT_TRUE(stateManager->usersByServerSignal().first()->isEmpty());
}

// ---- Keychain items

TEST_F(VLUsersControllerTest, EachServerKeepsItsTokenUnderItsOwnHost)
{
    ASSERT_EQ(valuesOf(controller->logInWithUser(octocatOf(dotComServer()), password, QString())).size(), 1u);
    enterprise.addUser(
        {QStringLiteral("hubot"), 0, QString(), QString(), QStringLiteral("pw"), QStringLiteral("token-of-hubot")});
    ASSERT_EQ(valuesOf(controller->logInWithUser(APIUser::userWithRawLogin(QStringLiteral("hubot"), enterpriseServer()),
                                                 QStringLiteral("pw"), QString()))
                  .size(),
              1u);
    EXPECT_EQ(controller->clientsByServer().size(), 2);

    EXPECT_EQ(controller->protectionSpaceForServer(dotComServer()).host, QStringLiteral("localhost/mac"));
    EXPECT_EQ(controller->protectionSpaceForServer(enterpriseServer()).host, QStringLiteral("127.0.0.1/mac"));
    // Each under the port of its server's address, HTTPS's own unless the address names another.
    EXPECT_EQ(controller->protectionSpaceForServer(enterpriseServer()).port, QUrl(enterprise.baseURL()).port());
    EXPECT_EQ(
        controller->protectionSpaceForServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example"))))
            .port,
        443);
    EXPECT_EQ(
        controller
            ->protectionSpaceForServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example:8443"))))
            .port,
        8443);
    EXPECT_FALSE(VLKeychainItems::defaultCredential(enterpriseHost()).has_value()) << "nothing for HTTPS's own port";
    const auto publicItem = tokenItem(dotComServer());
    const auto enterpriseItem = tokenItem(enterpriseServer());
    ASSERT_TRUE(publicItem.has_value());
    ASSERT_TRUE(enterpriseItem.has_value());
    EXPECT_EQ(publicItem->user, QStringLiteral("octocat"));
    EXPECT_EQ(enterpriseItem->user, QStringLiteral("hubot"));
    EXPECT_EQ(enterpriseItem->password, QStringLiteral("token-of-hubot"));

    // Saving the same token again leaves one item.
    controller->saveCredentialsWithClient(controller->clientsByServer().value(enterpriseServer()));
    std::string failure;
    EXPECT_EQ(
        VLSecretService::findInternetPasswords({"127.0.0.1/mac", "https", QUrl(enterprise.baseURL()).port()}, &failure)
            .size(),
        1u);
}

// Works on the passphrase methods alone, without a sign-in. A second save replaces the first
// value, and after removal the read gives a null string again.
TEST_F(VLUsersControllerTest, PassphraseItemsKeepOneValuePerAccount)
{
    const APIUserPtr user = octocatOf(enterpriseServer());
    EXPECT_EQ(controller->SSHServiceNameWithUser(user),
              QStringLiteral("Vantrel for Mac SSH key passphrase \u2014 127.0.0.1"));
    Error error;
    EXPECT_TRUE(controller->SSHKeyPassphraseWithUser(user, &error).isNull());
    EXPECT_EQ(error.code(), VLUsersControllerErrorSecurityError) << "a missing passphrase is a keychain error";
    EXPECT_FALSE(error.localizedDescription().isEmpty());

    ASSERT_TRUE(controller->saveSSHKeyPassphraseWithUser(user, QStringLiteral("first")));
    ASSERT_TRUE(controller->saveSSHKeyPassphraseWithUser(user, QStringLiteral("second")));
    EXPECT_EQ(controller->SSHKeyPassphraseWithUser(user), QStringLiteral("second"));
    std::string failure;
    // The account is passed as nullptr, so the item is looked up by service name alone.
    EXPECT_TRUE(
        VLSecretService::findGenericPassword(controller->SSHServiceNameWithUser(user).toStdString(), nullptr, &failure)
            .has_value());
    controller->removeSSHKeyPassphraseItemForUser(user);
    EXPECT_TRUE(controller->SSHKeyPassphraseWithUser(user).isNull());
}

// With saving turned off a sign-in still produces a client and a stored user, but both keychain
// items stay absent. The passphrase methods behave as quiet no-ops: a save reports success, and a
// read gives a null string without an error, unlike a missing item when saving is on.
TEST_F(VLUsersControllerTest, WithoutSavingNothingTouchesTheKeychain)
{
    controller = makeController(false, true);
    ASSERT_EQ(valuesOf(controller->logInWithUser(octocatOf(dotComServer()), password, QString())).size(), 1u);
    EXPECT_TRUE(controller->clientsByServer().contains(dotComServer()));
    EXPECT_TRUE(stateManager->usersByServerSignal().first()->contains(dotComServer()));
    EXPECT_EQ(ssh->setUps, 0) << "no SSH set-up";
    EXPECT_FALSE(tokenItem(dotComServer()).has_value());
    EXPECT_FALSE(passphraseItem(dotComWebHost()).has_value());

    const APIUserPtr user = octocatOf(dotComServer());
    Error error;
    EXPECT_TRUE(controller->saveSSHKeyPassphraseWithUser(user, QStringLiteral("p"), &error));
    EXPECT_TRUE(controller->SSHKeyPassphraseWithUser(user, &error).isNull());
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(controller->credentialsForUser(user).has_value());
    EXPECT_FALSE(passphraseItem(dotComWebHost()).has_value());

    // A stored account cannot sign in automatically.
    ASSERT_TRUE(saveToken(dotComServer(), {QStringLiteral("octocat"), token}));
    EXPECT_TRUE(valuesOf(logInAll(), &error).empty());
    EXPECT_EQ(error.code(), VLUsersControllerErrorSavedCredentialsInvalid);
}

// Checks the settings the program builds for itself, not those of the fixture. The client ID must
// have 20 characters and the secret 40 lowercase hex digits, so a missing or cut-off value is
// caught here.
TEST_F(VLUsersControllerTest, TheProgramTouchesNoKeychainWhileUnitTestsRun)
{
    const auto environment = VLUsersController::standardEnvironment();
    EXPECT_TRUE(environment.runningUnitTests) << "the test main sets RUNNING_UNIT_TESTS";
    EXPECT_FALSE(environment.saveUserCredentials);
    EXPECT_EQ(environment.clientID.size(), 20);
    EXPECT_EQ(environment.clientSecret.size(), 40);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(environment.clientSecret).hasMatch());
    EXPECT_TRUE(environment.authorizationNoteURL.isValid());
}

// The stored account is on the Enterprise server and the test account belongs to the public
// service, so the server of the user that arrives tells which credentials were used.
TEST_F(VLUsersControllerTest, TestCredentialsComeFromTheEnvironmentOnlyWhileTestsRun)
{
    storeAccount(enterpriseServer(), token, true);
    qputenv(VLEnvironmentUsernameKey, "octocat");
    qputenv(VLEnvironmentTokenKey, token.toUtf8());

    // Made with runningUnitTests false, as in normal use. The setter must then have no effect,
    // even though both variables are set.
    const auto program = makeController(true, false);
    program->setUseTestCredentials(true);
    EXPECT_FALSE(program->useTestCredentials());

    controller->setUseTestCredentials(true);
    ASSERT_TRUE(controller->useTestCredentials());
    const auto users = valuesOf(logInAll());
    // The variables belong to the whole process and would reach later tests. They are cleared
    // after the sign-in has read them and before the size check, which leaves the test at once if
    // it fails.
    qunsetenv(VLEnvironmentUsernameKey);
    qunsetenv(VLEnvironmentTokenKey);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->server(), dotComServer()) << "the test account, not the stored one";
    // This controller was created with saving on, so using test credentials must have switched it
    // off. That keeps the test account out of the keychain.
    EXPECT_FALSE(controller->saveUserCredentials());
    EXPECT_FALSE(tokenItem(dotComServer()).has_value());
}

// ---- Server metadata

TEST_F(VLUsersControllerTest, PasswordSupportComesFromTheServersMetadata)
{
    EXPECT_EQ(controller->serverSupportsPasswordAuthentication(dotComServer()).first(), true);
    EXPECT_EQ(dotCom.requests().size(), 0u) << "the public service is not asked";
    enterprise.setPasswordAuthenticationSupported(false);
    EXPECT_EQ(controller->serverSupportsPasswordAuthentication(enterpriseServer()).first(), false);
    const APIServer unreachable = APIServer::serverWithBaseURL(QUrl(enterprise.refusedBaseURL()));
    EXPECT_EQ(controller->serverSupportsPasswordAuthentication(unreachable).first(), true);
}

// ---- Browser sign-in

TEST_F(VLUsersControllerTest, BrowserSignInRefusesAnswersItDidNotAskFor)
{
    QList<QUrl> opened;
    APIBrowserSignIn::setURLOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    const QUrl forged(QStringLiteral("vantrel-mac://oauth?code=forged&state=0123456789abcdef"));
    EXPECT_FALSE(APIBrowserSignIn::completeSignInWithCallbackURL(forged)) << "no sign-in waits";

    // The sign-in begins with this call, before anything subscribes to its signal, so the page can
    // be captured here and the result collected later.
    const auto signIn = controller->logInToServer(enterpriseServer());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    const QUrl page = opened.first();
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery).toString(),
              enterprise.baseURL() + QStringLiteral("/login/oauth/authorize"));
    const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
    // The state is written in hex at four bits a character, so 32 characters make 128 bits.
    EXPECT_EQ(state.size(), 32) << "128 random bits";
    EXPECT_FALSE(page.toString().contains(clientSecret));

    const QUrl approved = enterprise.approveAuthorization(page, QStringLiteral("octocat"));
    ASSERT_FALSE(approved.isEmpty());
    // Keeps the valid code and changes only the state, so a refusal can come from nothing but the
    // state check.
    QUrl wrongState = approved;
    QUrlQuery query(approved);
    query.removeAllQueryItems(QStringLiteral("state"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("ffffffffffffffffffffffffffffffff"));
    wrongState.setQuery(query);
    EXPECT_FALSE(APIBrowserSignIn::completeSignInWithCallbackURL(wrongState));
    EXPECT_FALSE(APIBrowserSignIn::completeSignInWithCallbackURL(forged));
    EXPECT_TRUE(APIBrowserSignIn::isWaitingForCallback()) << "a refused answer leaves the sign-in waiting";

    ASSERT_TRUE(APIBrowserSignIn::completeSignInWithCallbackURL(approved));
    Error error;
    const auto users = valuesOf(signIn, &error);
    ASSERT_EQ(users.size(), 1u) << qrv_description(error).toStdString();
    EXPECT_EQ(users[0]->rawLogin(), QStringLiteral("octocat"));
    // The sign-in no longer waits once its answer is accepted, so the same URL finds nothing to
    // complete.
    EXPECT_FALSE(APIBrowserSignIn::completeSignInWithCallbackURL(approved)) << "an answer is taken once";

    const auto item = tokenItem(enterpriseServer());
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->user, QStringLiteral("octocat"));
    EXPECT_EQ(item->password, token);
    EXPECT_TRUE(controller->clientsByServer().contains(enterpriseServer()));
    // Counts the token exchanges at the server. One means that neither the forged nor the
    // wrong-state callback got as far as sending its code.
    size_t exchanges = 0;
    for (const auto &request : enterprise.requests())
        exchanges += request.path == QStringLiteral("/login/oauth/access_token") ? 1 : 0;
    EXPECT_EQ(exchanges, 1u) << "refused answers reach no server";
}

// Two sign-ins to the same server wait at once. The second gets an answer with its own state but
// an unknown code, so the callback is accepted and the server then refuses the exchange. The error
// must end that sign-in alone.
TEST_F(VLUsersControllerTest, ABrowserSignInTheServerRefusesFails)
{
    APIBrowserSignIn::setURLOpener([](const QUrl &) { return true; });
    const auto refusedByUser = controller->logInToServer(enterpriseServer());
    ASSERT_TRUE(waitUntil([] { return APIBrowserSignIn::isWaitingForCallback(); }));
    // The waiting state is needed to answer; take it from a second, approved page.
    QUrl opened;
    APIBrowserSignIn::setURLOpener([&opened](const QUrl &url) {
        opened = url;
        return true;
    });
    const auto badCode = controller->logInToServer(enterpriseServer());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Approval gives a callback URL with the second sign-in's state. Only the code is replaced
    // below, so the answer still passes the state check.
    QUrl answer = enterprise.approveAuthorization(opened, QStringLiteral("octocat"));
    QUrlQuery query(answer);
    query.removeAllQueryItems(QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("not-a-code"));
    answer.setQuery(query);
    ASSERT_TRUE(APIBrowserSignIn::completeSignInWithCallbackURL(answer));
    Error error;
    EXPECT_TRUE(valuesOf(badCode, &error).empty());
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("incorrect or expired")));
    EXPECT_FALSE(controller->clientsByServer().contains(enterpriseServer()));
    EXPECT_TRUE(APIBrowserSignIn::isWaitingForCallback()) << "the first sign-in still waits";
}

// ---- Secrets stay out of logs and errors

TEST_F(VLUsersControllerTest, NoSecretReachesALogLineOrAnError)
{
    StandardErrorCapture capture;
    std::vector<Error> errors;
    // A refused password, a sign-in, a failed automatic sign-in and a sign-out, all logging.
    Error error;
    valuesOf(controller->logInWithUser(octocatOf(dotComServer()), QStringLiteral("wrong-password-1"), QString()),
             &error);
    errors.push_back(error);
    valuesOf(controller->logInWithUser(octocatOf(dotComServer()), password, QString()));
    // SSH set-ups and removals fail from here on, so the messages about those failures are
    // searched as well.
    ssh->failure = Error(QStringLiteral("test"), 2);
    storeAccount(enterpriseServer(), QStringLiteral("revoked-token-1"), true);
    valuesOf(logInAll(), &error);
    errors.push_back(error);
    // The recorded error wraps the one the caller got and adds the user and a failure reason, so
    // its description is checked separately.
    errors.push_back(controller->lastAutomaticLoginErrorByServer().value(enterpriseServer()));
    controller->logOutAllUsers().waitUntilCompleted();
    // Ends the capture before the text is read, so output from the checks themselves goes to the
    // real standard error.
    capture.restore();

    const QString log = capture.text();
    // Without this check an empty capture would pass the searches below.
    EXPECT_TRUE(log.contains(QStringLiteral("Error logging in"))) << "the capture saw the log";
    for (const QString &secret :
         {password, token, QStringLiteral("wrong-password-1"), QStringLiteral("revoked-token-1"), clientSecret}) {
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << " in the log:\n" << log.toStdString();
        for (const Error &failure : errors)
            EXPECT_FALSE(qrv_description(failure).contains(secret)) << secret.toStdString();
    }
}

// ---- Class-wide values

TEST(VLUsersControllerValues, TheFingerprintIsTheHashOfTheSerialNumberOrTheHostName)
{
    EXPECT_EQ(VLUsersController::fingerprintForSerialNumber(QByteArray("C02XK0ABJG5H")),
              QString::fromLatin1(QCryptographicHash::hash("C02XK0ABJG5H", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(VLUsersController::fingerprintForSerialNumber(QByteArray("serial")))
                    .hasMatch());
    // With no serial number the fingerprint falls back to the authorization note instead of the
    // hash of an empty value.
    EXPECT_EQ(VLUsersController::fingerprintForSerialNumber(std::nullopt), VLUsersController::authorizationNote());
    // Two calls must agree, so the fingerprint holds nothing random or tied to the moment of the
    // call.
    EXPECT_EQ(VLUsersController::authorizationFingerprint(), VLUsersController::authorizationFingerprint());
    // 2376 is 2048 + 256 + 64 + 8, four bits, and 328 is 256 + 64 + 8, three. This agrees with the
    // four and three scopes seen in the requests, and the reduced set lacks just the 2048 bit.
    EXPECT_EQ(VLUsersControllerFullScopes, 2376u);
    EXPECT_EQ(VLUsersControllerReducedScopes, 328u);
    auto user = APIUser::userWithRawLogin(
        QStringLiteral("Octo.Cat"), APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.com"))));
    // The key joins a fixed prefix, the server's host and the raw login with dots. The login keeps
    // its capitals and its own dot, so "Octo.Cat" on git.example.com ends in
    // "git.example.com.Octo.Cat". A change of this format would lose the marks already saved.
    EXPECT_EQ(VLUsersController::hasMigratedUserDefaultsKeyWithUser(user),
              QStringLiteral("hasMigratedToToken.git.example.com.Octo.Cat"));
}
