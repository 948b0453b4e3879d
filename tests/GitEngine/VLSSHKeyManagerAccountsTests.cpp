/*
 * Checks that signing in to an account prepares SSH access from end to end, and that signing out
 * takes the key back out of the agent. The fixture offers an account on a local hosting server and
 * a state manager that has finished reading. One test looks at the key manager the standard
 * factory builds; the other drives the users controller and then inspects the key files, the
 * agent, the server and the keyring.
 */
#include "Keychain/VLKeychainServiceNames.h"
#include "Accounts/VLClientSSHKeyUploader.h"
#include "Accounts/VLSSHKeyManagerSetUp.h"
#include "Accounts/VLUsersController.h"
#include "GitEngine/VLSSHKeyManager.h"

#include "GitEngineTestSupport.h"
#include "KeyringCleaning.h"
#include "SSHKeyTestSupport.h"
#include "VLInMemoryUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

// The accounts registry setting up SSH access through the engine's key manager, against the local
// test server, an ssh-agent of the test's own and the real Secret Service (run-with-keyring).

namespace {

// The client values are given both to the fake server and to the controller's environment; sign-in
// needs the two sides to agree.
const QString clientID = QStringLiteral("0123456789abcdef0123");
const QString clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString password = QStringLiteral("pass-of-octocat-1");
const QString token = QStringLiteral("token-of-octocat-1");

class SSHKeySetUpFromAccountsTest : public SSHKeyTestBase {
protected:
    void SetUp() override
    {
        // Passphrases stored by an earlier run would still be in the keyring and could make the
        // later check for a stored item pass by mistake.
        clearProgramKeyringItems();
        FakeHostingServer::User octocat;
        octocat.login = QStringLiteral("octocat");
        octocat.password = password;
        octocat.token = token;
        hosting.addUser(octocat);
        hosting.setOAuthClient(clientID, clientSecret);
        // Nothing listens for ssh, so the login test fails and a key is made.
        useSSHServerOnPort(QUrl(hosting.refusedBaseURL()).port());

        VLPersistentStateManager::Environment stateEnvironment;
        const QString path = temp.filePath(QStringLiteral("support"));
        // The folder is made before the state manager is pointed at it.
        QDir().mkpath(path);
        stateEnvironment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        stateEnvironment.userDefaults = defaults;
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        // Reading has to be finished before a controller uses the manager. A failure here is
        // fatal, so the test body does not run on half-read state.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
    }

    APIServer server() const { return APIServer::serverWithBaseURL(QUrl(hosting.baseURL())); }

    // Shared by the state manager and the controller's environment, so both see the same settings,
    // held in memory.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLPersistentStateManagerPtr stateManager;
};

}  // namespace

TEST_F(SSHKeySetUpFromAccountsTest, TheProgramsRegistryMakesTheEngineManagerOfAnAccount)
{
    const auto client =
        APIClient::authenticatedClient<VLClient>(APIUser::userWithRawLogin(QStringLiteral("octocat"), server()), token);
    const auto factory = VLUsersController::standardEnvironment().sshKeySetUp;
    ASSERT_TRUE(factory);
    // The factory returns a general set-up object. The cast gives null for another kind, which the
    // next check reports before the manager is used.
    const auto setUp =
        std::dynamic_pointer_cast<VLSSHKeyManagerSetUp>(factory(client, QStringLiteral("the passphrase")));
    ASSERT_NE(setUp, nullptr);
    const VLSSHKeyManagerPtr manager = setUp->manager();
    ASSERT_NE(manager, nullptr);
    const auto uploader = std::dynamic_pointer_cast<VLClientSSHKeyUploader>(manager->keyUploader());
    ASSERT_NE(uploader, nullptr);
    // Compares pointers: the uploader has to post keys through the very client the account was
    // signed in with.
    EXPECT_EQ(uploader->client(), client);
    EXPECT_EQ(manager->defaultPrivateKeyPath(), privateKey());
}

TEST_F(SSHKeySetUpFromAccountsTest, SignInSetsUpSSHAccessAndSignOutTakesTheKeyOutOfTheAgent)
{
    // The program's factory, with the credential prompt's stand-in in place of the bundled program:
    // it answers with the account's passphrase, which the registry made the token.
    const QString askPass = writeAskPass(token);
    VLUsersController::Environment environment;
    environment.stateManager = stateManager;
    environment.userDefaults = defaults;
    environment.saveUserCredentials = true;
    environment.runningUnitTests = true;
    environment.clientID = clientID;
    environment.clientSecret = clientSecret;
    environment.authorizationNoteURL = QUrl(QStringLiteral("https://desktop.vantrel.example"));
    // Wraps the real factory and replaces just the prompt's path. The path is set before the
    // object is returned, so it is in place when the controller starts the set-up.
    environment.sshKeySetUp = [askPass, factory = VLSSHKeyManagerSetUp::factory()](const VLClientPtr &client,
                                                                                   const QString &passphrase) {
        const auto setUp = factory(client, passphrase);
        std::dynamic_pointer_cast<VLSSHKeyManagerSetUp>(setUp)->manager()->setAskPassPath(askPass);
        return setUp;
    };
    const auto controller = VLUsersController::create(environment);

    const auto users = valuesOf(
        controller->logInWithUser(APIUser::userWithRawLogin(QStringLiteral("octocat"), server()), password, QString()));
    ASSERT_EQ(users.size(), 1u);

    ASSERT_TRUE(QFileInfo::exists(privateKey()));
    // Type and data identify the key without its comment, which makes it comparable with the lists
    // of the agent and the server.
    const QString key = typeAndData(publicKey());
    EXPECT_TRUE(agent.publicKeys().contains(key)) << "the new key is in the agent";
    const QList<FakeHostingServer::PublicKey> posted = hosting.publicKeys(QStringLiteral("octocat"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].key, key);
    const auto passphraseItem = VLKeychainItems::genericPassword(
        VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("127.0.0.1")), QStringLiteral("octocat"));
    ASSERT_TRUE(passphraseItem.has_value());
    EXPECT_EQ(passphraseItem->password, token);
    QProcess check;
    // With -y ssh-keygen derives the public key from the private one, which needs the right
    // passphrase; an exit code of 0 therefore shows that the token opens the key.
    check.start(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-y"), QStringLiteral("-P"), token, QStringLiteral("-f"), privateKey()});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << "the key does not open with the account's passphrase";

    valuesOf(controller->logOutUser(users[0]));
    EXPECT_FALSE(agent.publicKeys().contains(key)) << "sign-out left the key in the agent";
    EXPECT_EQ(hosting.publicKeys(QStringLiteral("octocat")).size(), 1) << "the service keeps the key";
}
