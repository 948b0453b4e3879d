/*
 * Checks how the program's keyring items are named, stored, replaced, found and deleted. Names
 * come from the host builders, the item calls write under them, and the results are read back by
 * two routes: through the same item calls, and through the service layer or the secret-tool
 * process, which show what was really stored. The keyring is the shared state, so the fixture
 * empties it before each of its tests. Within a test the order of saves, lookups and removals
 * matters, because later expectations build on the items left by earlier steps.
 */
#include "Keychain/VLKeychainItems.h"
#include "Keychain/VLKeychainServiceNames.h"
#include "Keychain/VLSecretService.h"
#include "KeyringCleaning.h"
#include "QtPrinters.h"

#include <QProcess>

#include <gtest/gtest.h>

// The tests run inside run-with-keyring; each starts with no items of the program.
class VLKeychainItemsTest : public ::testing::Test {
protected:
    // The first lookup that expects nothing and the counts of exactly one item hold only from an
    // empty start, whatever an earlier test left behind.
    void SetUp() override { clearProgramKeyringItems(); }
};

namespace {

// What another program sees through the Secret Service's own tool: the secret of the item whose
// attributes match, so the item layout the credential prompt relies on is checked from outside.
QString lookUpWithSecretTool(const QStringList &attributes)
{
    QProcess tool;
    // Attributes alternate between name and value. Each goes to the tool as an argument of its
    // own, without a shell, so a service name with spaces and a dash needs no quoting.
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    // False after ten seconds, or when the tool could not be started. The text returned then
    // equals none of the expected secrets, so the caller's comparison fails and shows why.
    if (!tool.waitForFinished(10000))
        return QStringLiteral("(secret-tool did not finish)");
    // A nonzero exit becomes a null string, which a caller sees as a mismatch. The output is not
    // trimmed, so an extra space or newline in the secret would be noticed.
    return tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()) : QString();
}

// The query names server, protocol and port but no account. Items of two accounts on one host
// would therefore count as 2, which a lookup returning a single credential could not reveal.
size_t tokenItemCount(const QString &host)
{
    std::string failure;
    const auto items = VLSecretService::findInternetPasswords(
        {VLServiceNameWithVantrelHost(host).toStdString(), "https", 0}, &failure);
    // Reports a failed search as such, so that it is not read as a plain count of items.
    EXPECT_EQ(failure, "");
    return items.size();
}

}  // namespace

TEST(VLKeychainServiceNames, BuildTheSharedItemNames)
{
    struct Case {
        // The three builders share one signature, so a plain function pointer lets one loop run
        // them with the same host.
        QString (*builder)(const QString &);
        QString expected;
    };
    const Case cases[] = {
        {VLServiceNameWithVantrelHost, QStringLiteral("vantrel.example/mac")},
        {VLSSHKeyPassphraseServiceNameWithHost,
         QStringLiteral("Vantrel for Mac SSH key passphrase \u2014 vantrel.example")},
        {VLServiceNameWithGenericHost, QStringLiteral("Vantrel for Mac \u2014 vantrel.example")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.builder(QStringLiteral("vantrel.example")), c.expected);
    // Spells the dash as its UTF-8 bytes: 0x2014 splits into the bits 0010, 000000 and 010100,
    // giving E2 80 94. The check thus does not depend on how the escape in the table above is
    // read.
    EXPECT_EQ(QString::fromUtf8("Vantrel for Mac SSH key passphrase \xE2\x80\x94 h"),
              VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("h")))
        << "the dash is U+2014 with one space on each side";
    // The keys are C strings, so their characters must be compared; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(VLEnvironmentUsernameKey, "USERNAME");
    EXPECT_STREQ(VLEnvironmentTokenKey, "TOKEN");
}

TEST(VLKeychainServiceNamesDeathTest, ANullHostIsAProgrammingError)
{
    // The statement runs in a child process that must die with this message. The text is a regular
    // expression, hence the escaped dot and parentheses. QString() is null, not merely empty, and
    // null is what the builders reject.
    EXPECT_DEATH(VLServiceNameWithVantrelHost(QString()), "Invalid parameter not satisfying: !host\\.isNull\\(\\)");
    EXPECT_DEATH(VLSSHKeyPassphraseServiceNameWithHost(QString()),
                 "Invalid parameter not satisfying: !host\\.isNull\\(\\)");
}

TEST_F(VLKeychainItemsTest, TheDefaultCredentialIsTheOneItemOfItsSpace)
{
    const QString host = QStringLiteral("vantrel.example");
    QString failure;
    EXPECT_FALSE(VLKeychainItems::defaultCredential(host, &failure).has_value());
    EXPECT_EQ(failure, QString()) << "a missing item is no failure";

    ASSERT_TRUE(
        VLKeychainItems::saveDefaultCredential(host, {QStringLiteral("ada"), QStringLiteral("token-1")}, &failure))
        << failure.toStdString();
    ASSERT_TRUE(
        VLKeychainItems::saveDefaultCredential(host, {QStringLiteral("ada"), QStringLiteral("token-2")}, &failure));
    // The second save has to overwrite the first. Reading the credential alone would not show
    // whether the item with token-1 was still there.
    EXPECT_EQ(tokenItemCount(host), 1u) << "saving a token twice leaves one item";
    auto credential = VLKeychainItems::defaultCredential(host);
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(credential->user, QStringLiteral("ada"));
    EXPECT_EQ(credential->password, QStringLiteral("token-2"));

    // Another account signing in to the same server replaces the default credential.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(host, {QStringLiteral("grace"), QStringLiteral("token-g")}));
    // Still 1, so ada's item was replaced rather than joined by grace's.
    EXPECT_EQ(tokenItemCount(host), 1u);
    credential = VLKeychainItems::defaultCredential(host);
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(credential->user, QStringLiteral("grace"));

    // Other spaces are apart.
    EXPECT_FALSE(VLKeychainItems::defaultCredential(QStringLiteral("other.example")).has_value());
    // This host is a prefix of the saved one, so a lookup matching by prefix or substring would
    // wrongly find a credential.
    EXPECT_FALSE(VLKeychainItems::defaultCredential(QStringLiteral("vantrel")).has_value());

    // Deleting another account's item leaves the default alone; deleting its own removes it.
    EXPECT_TRUE(VLKeychainItems::removeCredential(host, QStringLiteral("ada"), &failure));
    // Ada's item was already gone when grace's was saved, so the removal matched nothing and still
    // returned true. A removal by server alone would have taken grace's item here.
    EXPECT_TRUE(VLKeychainItems::defaultCredential(host).has_value());
    EXPECT_TRUE(VLKeychainItems::removeCredential(host, QStringLiteral("grace"), &failure));
    EXPECT_FALSE(VLKeychainItems::defaultCredential(host).has_value());
    EXPECT_TRUE(VLKeychainItems::removeCredential(host, QStringLiteral("grace"), &failure))
        << "nothing to delete is fine";
}

TEST_F(VLKeychainItemsTest, ItemsKeepTheLayoutOtherProgramsFindThemBy)
{
    // The accent and the spaces show that the secret passes through storage and the tool's output
    // unchanged.
    const QString token = QStringLiteral("t\u00f6ken with spaces");
    ASSERT_TRUE(
        VLKeychainItems::saveDefaultCredential(QStringLiteral("vantrel.example"), {QStringLiteral("ada"), token}));
    EXPECT_EQ(
        lookUpWithSecretTool({QStringLiteral("xdg:schema"), QStringLiteral("com.vantrel.Vantrel.InternetPassword"),
                              QStringLiteral("server"), QStringLiteral("vantrel.example/mac"),
                              QStringLiteral("account"), QStringLiteral("ada"), QStringLiteral("protocol"),
                              QStringLiteral("https"), QStringLiteral("port"), QStringLiteral("0")}),
        token);

    // HTTPS's own port is port 0, as items by host alone always were; another port is itself.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(
        QStringLiteral("vantrel.example"), {QStringLiteral("ada"), QStringLiteral("token-8443")}, nullptr, 8443));
    EXPECT_EQ(
        lookUpWithSecretTool({QStringLiteral("xdg:schema"), QStringLiteral("com.vantrel.Vantrel.InternetPassword"),
                              QStringLiteral("server"), QStringLiteral("vantrel.example/mac"),
                              QStringLiteral("account"), QStringLiteral("ada"), QStringLiteral("protocol"),
                              QStringLiteral("https"), QStringLiteral("port"), QStringLiteral("8443")}),
        QStringLiteral("token-8443"));
    // Both ports now hold an item for the same host and account, and saving for 8443 left this one
    // alone. The empty credential in value_or turns an absent item into a failed comparison
    // instead of a read from an empty optional.
    EXPECT_EQ(
        VLKeychainItems::defaultCredential(QStringLiteral("vantrel.example")).value_or(VLKeychainCredential()).password,
        token);
    EXPECT_EQ(VLKeychainItems::defaultCredential(QStringLiteral("vantrel.example"), nullptr, 8443)
                  .value_or(VLKeychainCredential())
                  .password,
              QStringLiteral("token-8443"));
    // Nothing was saved for 8444. A lookup that fell back to port 0 or to 8443 would return a
    // value here.
    EXPECT_FALSE(VLKeychainItems::defaultCredential(QStringLiteral("vantrel.example"), nullptr, 8444).has_value());

    const QString service = VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("vantrel.example"));
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(service, QStringLiteral("ada"), QStringLiteral("passphrase")));
    // Generic items have a schema of their own and are found by service and account, with no
    // server, protocol or port.
    EXPECT_EQ(
        lookUpWithSecretTool({QStringLiteral("xdg:schema"), QStringLiteral("com.vantrel.Vantrel.GenericPassword"),
                              QStringLiteral("service"), service, QStringLiteral("account"), QStringLiteral("ada")}),
        QStringLiteral("passphrase"));
}

TEST_F(VLKeychainItemsTest, GenericPasswordsAreFoundByServiceAndAccount)
{
    const QString service = QStringLiteral("Vantrel for Mac SSH key passphrase \u2014 vantrel.example");
    QString failure;
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(service, QStringLiteral("ada"), QStringLiteral("first"), &failure))
        << failure.toStdString();
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(service, QStringLiteral("ada"), QStringLiteral("second")));
    auto item = VLKeychainItems::genericPassword(service, QStringLiteral("ada"));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->password, QStringLiteral("second")) << "saving twice leaves one item holding the second value";
    EXPECT_EQ(item->user, QStringLiteral("ada"));

    // The credential prompt asks by service alone.
    item = VLKeychainItems::genericPassword(service, QString());
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->password, QStringLiteral("second"));
    // A null account widens the search to the whole service, but an account that is given must
    // match.
    EXPECT_FALSE(VLKeychainItems::genericPassword(service, QStringLiteral("grace")).has_value());

    EXPECT_TRUE(VLKeychainItems::removeGenericPassword(service, QStringLiteral("ada"), &failure));
    // Searching by service alone would also find an item left under another account, so this shows
    // that the service has none.
    EXPECT_FALSE(VLKeychainItems::genericPassword(service, QString()).has_value());
    EXPECT_EQ(failure, QString());
}
