/*
 * Checks how username and password pairs are filed, found again and dropped. A URL is reduced to a
 * key of scheme, host and port; pairs go in under such a key through storeUsername and come back
 * through storedUsernameAndPasswordForURL, which derives the key from the URL it is given.
 * Remembered pairs live in the keyring and one-time pairs as files in a temporary folder, and the
 * tests look into both places directly to see what was left behind. The fixture replaces the
 * clock, the environment and the folder, so expiry and environment lookups depend only on what a
 * test sets.
 */
#include "VLAskPassKeychainAssistant.h"

#include "KeyringCleaning.h"
#include "TempDir.h"
#include "Keychain/VLKeychainItems.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Must stay above exampleKey: objects in one source file are initialised in the order they are
// written, and exampleKey is computed from this URL.
const QUrl exampleURL(QStringLiteral("https://example.com"));
const QString exampleKey = VLAskPassKeychainAssistant::keyForURL(exampleURL);

class KeychainAssistantTest : public ::testing::Test {
protected:
    // Keyring items outlive the assistant that stored them, so each test clears them first;
    // leftovers of an aborted run would otherwise answer its lookups.
    void SetUp() override { clearProgramKeyringItems(); }

    VLAskPassKeychainAssistant::Options options()
    {
        VLAskPassKeychainAssistant::Options result;
        // A default-constructed QProcessEnvironment is empty, so variables set in the shell that
        // runs the tests have no influence.
        result.environment = QProcessEnvironment();
        result.oneTimeFolder = temp.filePath(QStringLiteral("once"));
        result.oneTimeLifetime = std::chrono::seconds(120);
        // Reads the member at each call instead of copying it, so a test can move the clock after
        // the assistant has been built. It captures the fixture, which therefore has to outlive
        // every user of these options.
        result.now = [this] { return clock; };
        return result;
    }

    // Lists nothing when the folder does not exist yet, so it can be called before the first
    // one-time pair is stored. QDir::Files leaves out hidden files.
    QStringList oneTimeFiles() const { return QDir(temp.filePath(QStringLiteral("once"))).entryList(QDir::Files); }

    TempDir temp;
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC);
};

}  // namespace

TEST(VLAskPassKeychainAssistantKeys, KeyRemotesOnSchemeHostAndPort)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://Example.com", "https://example.com:443"},
        {"https://ada@example.com:443/ada/notes.git", "https://example.com:443"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"http://example.com", "http://example.com:80"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"ssh://git@example.com", ""},
        {"ftp://example.com", ""},
        {"https://", ""},
    };
    // A null and an empty QString compare equal, so either result satisfies the rows without a
    // key.
    for (const auto &[remote, key] : cases)
        EXPECT_EQ(VLAskPassKeychainAssistant::keyForURL(QUrl(QString::fromUtf8(remote))), QString::fromUtf8(key))
            << remote;
}

TEST_F(KeychainAssistantTest, KeepsOnePairPerKeyUnderItsServiceName)
{
    VLAskPassKeychainAssistant assistant(options());
    const QString key = QStringLiteral("https://h:443");
    EXPECT_EQ(VLAskPassKeychainAssistant::serviceNameWithString(key), QStringLiteral("https://h:443/mac"));

    assistant.storeUsername(QStringLiteral("ada"), QStringLiteral("first"), true, key);
    // Same key, different user: the key alone decides what is replaced, so ada's pair must be gone
    // afterwards.
    assistant.storeUsername(QStringLiteral("grace"), QStringLiteral("second"), true, key);
    EXPECT_FALSE(
        VLKeychainItems::genericPassword(QStringLiteral("https://h:443/mac"), QStringLiteral("ada")).has_value());
    // The empty user name matches whichever account the service holds, which is how grace is found
    // without being named.
    const auto kept = VLKeychainItems::genericPassword(QStringLiteral("https://h:443/mac"), QString());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->user, QStringLiteral("grace"));
    EXPECT_EQ(kept->password, QStringLiteral("second"));

    // A one-time pair replaces the remembered one, and the other way round.
    assistant.storeUsername(QStringLiteral("ada"), QStringLiteral("once"), false, key);
    // Looks for any user, so this shows that grace's remembered pair went away when the one-time
    // pair was stored.
    EXPECT_FALSE(VLKeychainItems::genericPassword(QStringLiteral("https://h:443/mac"), QString()).has_value());
    EXPECT_EQ(oneTimeFiles().size(), 1);
    assistant.storeUsername(QStringLiteral("ada"), QStringLiteral("kept"), true, key);
    EXPECT_TRUE(oneTimeFiles().isEmpty());
    bool shouldDelete = false;
    const auto found = assistant.storedUsernameAndPasswordForURL(QUrl(QStringLiteral("https://h")), &shouldDelete);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->password, QStringLiteral("kept"));
    EXPECT_FALSE(shouldDelete);
}

TEST_F(KeychainAssistantTest, OneTimePairsStayPrivateAndExpire)
{
    VLAskPassKeychainAssistant assistant(options());
    assistant.storeUsername(QStringLiteral("ada"), QStringLiteral("once"), false, exampleKey);

    ASSERT_EQ(oneTimeFiles().size(), 1);
    const QString file = QDir(temp.filePath(QStringLiteral("once"))).filePath(oneTimeFiles().first());
    // Qt reports the current user's rights beside the owner's. The mask drops the owner bits and
    // keeps user, group and others, so the comparison demands read and write for the user and
    // nothing for anyone else.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
    // This mask keeps only the group and other bits: nobody but the owner may even list the
    // folder.
    EXPECT_EQ(QFileInfo(temp.filePath(QStringLiteral("once"))).permissions() & 0x00FF, QFile::Permissions());
    // The host must not be readable from the file name either.
    EXPECT_FALSE(oneTimeFiles().first().contains(QStringLiteral("example")));

    bool shouldDelete = false;
    const auto found = assistant.storedUsernameAndPasswordForURL(exampleURL, &shouldDelete);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->user, QStringLiteral("ada"));
    // This flag is what sets a one-time pair apart from a remembered one, for which it stays
    // false.
    EXPECT_TRUE(shouldDelete);

    // One second past the 120 second lifetime set in options(). The lookup that follows must find
    // nothing and also leave no expired file in the folder.
    clock = clock.addSecs(121);
    EXPECT_FALSE(assistant.storedUsernameAndPasswordForURL(exampleURL, &shouldDelete).has_value());
    EXPECT_TRUE(oneTimeFiles().isEmpty());
}

TEST_F(KeychainAssistantTest, TheAccountsTokenComesBeforeATypedPair)
{
    VLAskPassKeychainAssistant assistant(options());
    assistant.storeUsername(QStringLiteral("typed"), QStringLiteral("typed-password"), true, exampleKey);
    // Filed under the bare host, unlike the typed pair with its full key. Both fit exampleURL, so
    // the result shows which one is consulted first.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));
    bool shouldDelete = false;
    const auto found = assistant.storedUsernameAndPasswordForURL(exampleURL, &shouldDelete);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->user, QStringLiteral("octocat"));
    EXPECT_EQ(found->password, QStringLiteral("token-1"));
    EXPECT_FALSE(shouldDelete);
}

TEST_F(KeychainAssistantTest, TheEnvironmentAnswersOnlyInTheTestBuildWhileTestsRun)
{
    // Present in every case, so the password that comes back tells whether the environment or the
    // keyring answered.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("from-keyring")}));
    struct Case {
        const char *what;
        bool testBuild;
        QStringList variables;
        QString expectedPassword;  // empty: nothing found
    };
    // With the test build and RUNNING_UNIT_TESTS both in place, the environment has the only say:
    // if USERNAME or TOKEN is missing, nothing is found although the keyring holds a credential.
    // If either condition is absent, the variables are ignored and the keyring answers.
    const Case cases[] = {
        {"both set", true, {"RUNNING_UNIT_TESTS", "USERNAME", "TOKEN"}, QStringLiteral("env-token")},
        {"only the user name", true, {"RUNNING_UNIT_TESTS", "USERNAME"}, QString()},
        {"only the token", true, {"RUNNING_UNIT_TESTS", "TOKEN"}, QString()},
        {"tests not running", true, {"USERNAME", "TOKEN"}, QStringLiteral("from-keyring")},
        {"the program users run", false, {"RUNNING_UNIT_TESTS", "USERNAME", "TOKEN"}, QStringLiteral("from-keyring")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = options();
        settings.environmentCredentials = c.testBuild;
        // Every variable except TOKEN gets the value "env-user", RUNNING_UNIT_TESTS included, so
        // its being set is enough and no particular value is needed.
        for (const QString &variable : c.variables)
            settings.environment.insert(variable,
                                        variable == QLatin1String("TOKEN") ? QStringLiteral("env-token")
                                                                           : QStringLiteral("env-user"));
        VLAskPassKeychainAssistant assistant(settings);
        // The delete flag is optional; a null pointer is accepted.
        const auto found = assistant.storedUsernameAndPasswordForURL(exampleURL, nullptr);
        EXPECT_EQ(found ? found->password : QString(), c.expectedPassword);
    }
}
