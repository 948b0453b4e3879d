#include "VLAskPass.h"

#include "KeyringCleaning.h"
#include "TempDir.h"
#include "VLKeychainItems.h"
#include "VLKeychainServiceNames.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Type = VLAskPassPromptType;

// Answers the dialogs in the user's place and counts them.
struct ScriptedPrompter final : VLAskPassPrompter {
    std::optional<Answer> answer;
    bool confirms = false;
    int dialogs = 0;
    int confirmations = 0;
    QString message;
    QStringList fields;
    QStringList defaults;
    QSet<int> secure;

    std::optional<Answer> askForFields(const QString &text, const QStringList &titles, const QStringList &values,
                                       const QSet<int> &secureIndices) override
    {
        ++dialogs;
        message = text;
        fields = titles;
        defaults = values;
        secure = secureIndices;
        return answer;
    }
    bool confirm(const QString &text) override
    {
        ++confirmations;
        message = text;
        return confirms;
    }
};

QStringList promptArguments(const QString &prompt)
{
    return {QStringLiteral("/usr/libexec/vantrel-desktop-login"), prompt};
}

class AskPassTest : public ::testing::Test {
protected:
    void SetUp() override { clearProgramKeyringItems(); }

    VLAskPassKeychainAssistant::Options options(const QProcessEnvironment &environment = QProcessEnvironment())
    {
        VLAskPassKeychainAssistant::Options result;
        result.environment = environment;
        result.oneTimeFolder = temp.filePath(QStringLiteral("once"));
        return result;
    }

    std::optional<QString> ask(const QString &prompt,
                               const QProcessEnvironment &environment = QProcessEnvironment())
    {
        VLAskPass askPass(&assistant, &prompter, environment);
        return askPass.responseForArguments(promptArguments(prompt));
    }

    bool oneTimeEntriesLeft() const
    {
        return !QDir(temp.filePath(QStringLiteral("once"))).entryList(QDir::Files).isEmpty();
    }

    TempDir temp;
    VLAskPassKeychainAssistant assistant{options()};
    ScriptedPrompter prompter;
};

}  // namespace

TEST(VLAskPassClassification, ReadsWhatGitAndSshAsk)
{
    struct Case {
        QStringList arguments;
        Type expected;
    };
    const QString program = QStringLiteral("vantrel-desktop-login");
    const Case cases[] = {
        {{program}, Type::KeyPassphrase},
        {{program, QStringLiteral("Password:")}, Type::Unknown},
        {{program, QStringLiteral("password: ")}, Type::SSHPassword},
        {{program, QStringLiteral("ada@host's password: ")}, Type::SSHPassword},
        {{program, QStringLiteral("Are you sure you want to continue connecting (yes/no/[fingerprint])? ")},
         Type::HostKeyConfirmation},
        {{program, QStringLiteral("Username for 'https://example.com': ")}, Type::Username},
        {{program, QStringLiteral("Password for 'https://ada@example.com': ")}, Type::Password},
        {{program, QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: ")}, Type::BadPassphrase},
        {{program, QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': ")}, Type::KeyPassphrase},
        {{program, QStringLiteral("What is your favourite colour?")}, Type::Unknown},
        {{program, QStringLiteral("username for 'https://example.com': ")}, Type::Unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u'|').toStdString());
        EXPECT_EQ(VLAskPass::promptTypeFromArguments(c.arguments), c.expected);
    }
}

TEST(VLAskPassClassification, DerivesTheKeyOfAQuestion)
{
    struct Case {
        QString prompt;
        Type type;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Username for 'https://example.com': "), Type::Username, QStringLiteral("https://example.com")},
        {QStringLiteral("Password for 'https://ada@example.com': "), Type::Password,
         QStringLiteral("https://ada@example.com")},
        {QStringLiteral("Username for 'http://127.0.0.1:8080': "), Type::Username, QStringLiteral("http://127.0.0.1:8080")},
        {QStringLiteral("ada@example.com's password: "), Type::SSHPassword, QStringLiteral("ada@example.com")},
        // A user name that is an e-mail address keeps its "@"; the host is what follows the last one.
        {QStringLiteral("Password for 'https://ada@mail.example@example.com': "), Type::Password,
         QStringLiteral("https://ada%40mail.example@example.com")},
        // Too short to hold a key, or no address at all: no key, so no answer.
        {QStringLiteral("Username for ''': "), Type::Username, QString()},
        {QStringLiteral("Username for 'x': "), Type::Username, QString()},
        {QStringLiteral("Username for 'nothing-like-an-address': "), Type::Username, QString()},
        {QStringLiteral("'s password: "), Type::SSHPassword, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt.toStdString());
        EXPECT_EQ(VLAskPass::URLStringFromArguments(promptArguments(c.prompt), c.type), c.expected);
    }
}

TEST_F(AskPassTest, AnswersWithTheSignedInAccountWithoutADialog)
{
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));
    // A pair the user typed earlier for the same host comes second.
    assistant.storeUsername(QStringLiteral("typed"), QStringLiteral("typed-password"), true, QStringLiteral("example.com"));

    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("octocat"));
    EXPECT_EQ(ask(QStringLiteral("Password for 'https://octocat@example.com': ")), QStringLiteral("token-1"));
    EXPECT_EQ(prompter.dialogs, 0);
}

TEST_F(AskPassTest, OneDialogAnswersBothOfGitsQuestionsAndForgetsAPasswordNotToBeRemembered)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, false};

    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("ada"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_EQ(prompter.message, QStringLiteral("Please enter your username and password for https://example.com:"));
    EXPECT_EQ(prompter.fields, (QStringList{QStringLiteral("Username"), QStringLiteral("Password")}));
    EXPECT_EQ(prompter.secure, QSet<int>{1});
    // Not remembered: it never reaches the keyring.
    EXPECT_FALSE(VLKeychainItems::genericPassword(QStringLiteral("example.com/mac"), QString()).has_value());

    EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@example.com': ")), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
    EXPECT_FALSE(VLKeychainItems::genericPassword(QStringLiteral("example.com/mac"), QString()).has_value());
}

TEST_F(AskPassTest, APasswordQuestionAloneKeepsItsOneTimePairForTheNextQuestion)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, false};
    const QString question = QStringLiteral("Password for 'https://ada@example.com': ");

    EXPECT_EQ(ask(question), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.defaults, (QStringList{QStringLiteral("ada"), QString()}));
    EXPECT_TRUE(oneTimeEntriesLeft());

    EXPECT_EQ(ask(question), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
}

TEST_F(AskPassTest, ARememberedPasswordStaysInTheKeyring)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, true};

    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("ada"));
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@example.com': ")), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
    const auto item = VLKeychainItems::genericPassword(QStringLiteral("example.com/mac"), QStringLiteral("ada"));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->password, QStringLiteral("s3cret"));
}

TEST_F(AskPassTest, CancelGivesNoAnswerAndKeepsNothing)
{
    prompter.answer.reset();
    EXPECT_FALSE(ask(QStringLiteral("Username for 'https://example.com': ")).has_value());
    EXPECT_FALSE(ask(QStringLiteral("ada@example.com's password: ")).has_value());
    EXPECT_EQ(prompter.dialogs, 2);
    EXPECT_FALSE(oneTimeEntriesLeft());
    EXPECT_FALSE(VLKeychainItems::genericPassword(QStringLiteral("example.com/mac"), QString()).has_value());
}

TEST_F(AskPassTest, SSHPasswordsAreKeptOnlyWhenRemembered)
{
    const QString question = QStringLiteral("ada@example.com's password: ");
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("once")}, false};
    EXPECT_EQ(ask(question), QStringLiteral("once"));
    EXPECT_EQ(prompter.message, QStringLiteral("Please enter your password for ada@example.com:"));
    EXPECT_EQ(prompter.secure, QSet<int>{0});

    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("kept")}, true};
    EXPECT_EQ(ask(question), QStringLiteral("kept"));
    EXPECT_EQ(prompter.dialogs, 2);

    prompter.answer.reset();
    EXPECT_EQ(ask(question), QStringLiteral("kept"));
    EXPECT_EQ(prompter.dialogs, 2);
    EXPECT_TRUE(VLKeychainItems::genericPassword(QStringLiteral("ada@example.com/mac"), QString()).has_value());
}

TEST_F(AskPassTest, PassphrasesComeOnlyFromTheAccountsHostAndNeverTwice)
{
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("example.com")),
                                                     QStringLiteral("octocat"), QStringLiteral("passphrase-1")));
    QProcessEnvironment withHost;
    withHost.insert(QStringLiteral("VANTREL_HOST"), QStringLiteral("example.com"));

    EXPECT_EQ(ask(QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), withHost),
              QStringLiteral("passphrase-1"));
    // ssh-add may run the prompt with no question at all.
    VLAskPass askPass(&assistant, &prompter, withHost);
    EXPECT_EQ(askPass.responseForArguments({QStringLiteral("vantrel-desktop-login")}), QStringLiteral("passphrase-1"));
    EXPECT_FALSE(ask(QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': ")).has_value());
    EXPECT_FALSE(ask(QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: "), withHost).has_value());
    EXPECT_FALSE(ask(QStringLiteral("Password:"), withHost).has_value());
    EXPECT_EQ(prompter.dialogs, 0);
}

TEST_F(AskPassTest, AHostKeyIsTrustedOnlyWhenTheUserConfirmsIt)
{
    const QString question = QStringLiteral(
        "The authenticity of host 'example.com (192.0.2.1)' can't be established.\n"
        "ED25519 key fingerprint is SHA256:Nh5yZ1oJ3o0fU8Qk1dTq2m7f8e1Xz6q0Qy1vQ5c2dSw.\n"
        "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    prompter.confirms = false;
    EXPECT_FALSE(ask(question).has_value());
    EXPECT_EQ(prompter.message, question);

    prompter.confirms = true;
    EXPECT_EQ(ask(question), QStringLiteral("yes"));
    EXPECT_EQ(prompter.confirmations, 2);
}

TEST_F(AskPassTest, UnknownQuestionsAreNotAnswered)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, true};
    prompter.confirms = true;
    EXPECT_FALSE(ask(QStringLiteral("What is your favourite colour?")).has_value());
    EXPECT_FALSE(ask(QStringLiteral("Username for 'nothing-like-an-address': ")).has_value());
    EXPECT_EQ(prompter.dialogs + prompter.confirmations, 0);
}
