/*
 * Plays the questions of git and ssh through VLAskPass and checks the answer, the dialogs shown
 * and what stays stored. A question arrives as an argument list whose first entry, the program
 * name, decides whose wording is accepted. It is classified first, then answered from stored
 * credentials or by the prompter, or not at all. Every question gets a new VLAskPass, as if the
 * program were started again, while the fixture's assistant and prompter last for the whole test.
 * The dialog counter is therefore the main evidence of whether an answer was stored or typed.
 */
#include "VLAskPass.h"

#include "KeyringCleaning.h"
#include "TempDir.h"
#include "Keychain/VLKeychainItems.h"
#include "Keychain/VLKeychainServiceNames.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using Type = VLAskPassPromptType;

// Answers the dialogs in the user's place and counts them.
struct ScriptedPrompter final : VLAskPassPrompter {
    // No value stands for a cancelled dialog, which is also the state at the start of a test. A
    // value stays in place until it is changed, so every further dialog gets the same answer;
    // tests reset it when an answer may only come from storage.
    std::optional<Answer> answer;
    // Reply to every yes-or-no confirmation; refusing is the default.
    bool confirms = false;
    // Counts the dialogs with input fields only; confirmations have their own counter.
    int dialogs = 0;
    int confirmations = 0;
    // Written by both kinds of dialog, so it holds the text of whichever came last.
    QString message;
    QStringList fields;
    QStringList defaults;
    QSet<int> secure;

    // Records what the user would have seen before giving the scripted reply, so the fields can be
    // checked even when the dialog is cancelled.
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

// The program as git runs it, and as ssh and ssh-add run it.
QStringList promptArguments(const QString &prompt)
{
    // The first entry is the program's own path, as in argv, and the question follows as a single
    // argument.
    return {QStringLiteral("/usr/libexec/vantrel-desktop-login"), prompt};
}
QStringList sshPromptArguments(const QString &prompt)
{
    // Differs from git's arguments only in the "-ssh" ending of the program name, and that alone
    // switches the set of accepted questions.
    return {QStringLiteral("/usr/libexec/vantrel-desktop-login-ssh"), prompt};
}

class AskPassTest : public ::testing::Test {
protected:
    // The keyring is shared by all tests, so items of a previous one would answer questions that
    // are meant to reach the dialog.
    void SetUp() override { clearProgramKeyringItems(); }

    // Sets no clock and no lifetime, so one-time pairs here run on the assistant's own defaults.
    VLAskPassKeychainAssistant::Options options(const QProcessEnvironment &environment = QProcessEnvironment())
    {
        VLAskPassKeychainAssistant::Options result;
        result.environment = environment;
        result.oneTimeFolder = temp.filePath(QStringLiteral("once"));
        return result;
    }

    // Asks one question under git's name. The environment given here reaches only the VLAskPass
    // object; the assistant keeps the empty one it was built with.
    std::optional<QString> ask(const QString &prompt, const QProcessEnvironment &environment = QProcessEnvironment())
    {
        VLAskPass askPass(&assistant, &prompter, environment);
        return askPass.responseForArguments(promptArguments(prompt));
    }
    // The same under ssh's name, with the same assistant and prompter, so a test can check that
    // nothing crosses from one side to the other.
    std::optional<QString> askBySSH(const QString &prompt,
                                    const QProcessEnvironment &environment = QProcessEnvironment())
    {
        VLAskPass askPass(&assistant, &prompter, environment);
        return askPass.responseForArguments(sshPromptArguments(prompt));
    }

    // A folder that was never created or has been removed counts as having no entries.
    bool oneTimeEntriesLeft() const
    {
        return !QDir(temp.filePath(QStringLiteral("once"))).entryList(QDir::Files).isEmpty();
    }

    // Has to be declared before the assistant: members are initialised in this order, and
    // options() already asks this folder for a path.
    TempDir temp;
    VLAskPassKeychainAssistant assistant{options()};
    ScriptedPrompter prompter;
};

}  // namespace

// git runs the program under its own name (GIT_ASKPASS), ssh and ssh-add under its ssh name
// (SSH_ASKPASS): each name accepts only the questions of the program that uses it, in the exact form
// that program prints them.
TEST(VLAskPassClassification, AcceptsOnlyTheExactQuestionsOfWhoAsks)
{
    // One question, who asks it, and the type and key it must yield. An empty key goes with
    // questions that are not tied to a remote or are not accepted.
    struct Case {
        bool bySSH;
        QString prompt;
        Type type;
        QString key;
    };
    // Used three times: accepted from ssh, and refused under git's name or behind a "(user@host) "
    // prefix.
    const QString hostKey =
        QStringLiteral("The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
                       "ED25519 key fingerprint is SHA256:HlGKaxpiKOafhAUZhbt9/MrOxQoFukqbmivWSGdCH4w.\n"
                       "This key is not known by any other names.\n"
                       "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    const Case cases[] = {
        // git's questions, the remote's URL as the key.
        {false, QStringLiteral("Username for 'https://example.com': "), Type::Username,
         QStringLiteral("https://example.com")},
        {false, QStringLiteral("Password for 'https://ada@example.com': "), Type::Password,
         QStringLiteral("https://ada@example.com")},
        {false, QStringLiteral("Username for 'http://127.0.0.1:8080': "), Type::Username,
         QStringLiteral("http://127.0.0.1:8080")},
        {false, QStringLiteral("Username for 'https://EXAMPLE.com:8443': "), Type::Username,
         QStringLiteral("https://example.com:8443")},
        {false, QStringLiteral("Username for 'http://[::1]:8080': "), Type::Username,
         QStringLiteral("http://[::1]:8080")},
        // A user name that is an e-mail address keeps its "@", raw or encoded as git writes it; the
        // host is what follows the last one.
        {false, QStringLiteral("Password for 'https://ada@mail.example@example.com': "), Type::Password,
         QStringLiteral("https://ada%40mail.example@example.com")},
        {false, QStringLiteral("Password for 'https://ada%40mail.example@example.com': "), Type::Password,
         QStringLiteral("https://ada%40mail.example@example.com")},
        // With credential.useHttpPath git names the path too.
        {false, QStringLiteral("Password for 'https://ada@example.com/ada/notes.git': "), Type::Password,
         QStringLiteral("https://ada@example.com/ada/notes.git")},
        // ssh's questions.
        {true, QStringLiteral("ada@example.com's password: "), Type::SSHPassword,
         QStringLiteral("ssh://ada@example.com")},
        {true, QStringLiteral("(ada@example.com) Password: "), Type::SSHPassword,
         QStringLiteral("ssh://ada@example.com")},
        {true, QStringLiteral("ada@mail.example@Example.COM's password: "), Type::SSHPassword,
         QStringLiteral("ssh://ada@mail.example@example.com")},
        {true, QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), Type::KeyPassphrase, QString()},
        {true, QStringLiteral("Enter passphrase for /home/ada/.ssh/127.0.0.1_rsa: "), Type::KeyPassphrase, QString()},
        {true, QStringLiteral("Enter passphrase for /home/ada/.ssh/id_rsa (will confirm each use): "),
         Type::KeyPassphrase, QString()},
        {true, QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: "), Type::BadPassphrase, QString()},
        {true, hostKey, Type::HostKeyConfirmation, QString()},
        // What an ssh server chooses to ask comes after "(user@host) ": it never reads as git's
        // question, nor as ssh's own question about another host or key.
        {true, QStringLiteral("(git@evil.example) Password for 'https://real.host': "), Type::Unknown, QString()},
        {true, QStringLiteral("(git@evil.example) ada@real.host's password: "), Type::Unknown, QString()},
        {true, QStringLiteral("(git@evil.example) Enter passphrase for key '/home/ada/.ssh/id_rsa': "), Type::Unknown,
         QString()},
        {true, QStringLiteral("(git@evil.example) ") + hostKey, Type::Unknown, QString()},
        {true, QStringLiteral("(ada@example.com) Verification code: "), Type::Unknown, QString()},
        {true, QStringLiteral("real.host's password: "), Type::Unknown, QString()},
        {true, QStringLiteral("'s password: "), Type::Unknown, QString()},
        {true, QStringLiteral("Password:"), Type::Unknown, QString()},
        {true, QStringLiteral("password: "), Type::Unknown, QString()},
        {true, QStringLiteral("Are you sure you want to continue connecting (yes/no/[fingerprint])? "), Type::Unknown,
         QString()},
        // Each name takes only its own program's questions.
        {true, QStringLiteral("Username for 'https://example.com': "), Type::Unknown, QString()},
        {true, QStringLiteral("Password for 'https://real.host': "), Type::Unknown, QString()},
        {false, QStringLiteral("ada@example.com's password: "), Type::Unknown, QString()},
        {false, QStringLiteral("(ada@example.com) Password: "), Type::Unknown, QString()},
        {false, QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), Type::Unknown, QString()},
        {false, hostKey, Type::Unknown, QString()},
        // Anything not exactly as git prints it.
        {false, QStringLiteral("username for 'https://example.com': "), Type::Unknown, QString()},
        {false, QStringLiteral("Username for 'https://example.com':"), Type::Unknown, QString()},
        {false, QStringLiteral("Username for 'https://example.com': \n"), Type::Unknown, QString()},
        {false, QStringLiteral("Note: Username for 'https://example.com': "), Type::Unknown, QString()},
        {false, QStringLiteral("Username for ''': "), Type::Unknown, QString()},
        {false, QStringLiteral("Username for 'x': "), Type::Unknown, QString()},
        {false, QStringLiteral("Username for 'nothing-like-an-address': "), Type::Unknown, QString()},
        {false, QStringLiteral("Password for 'ftp://example.com': "), Type::Unknown, QString()},
        {false, QStringLiteral("Password for 'https://example.com:99999': "), Type::Unknown, QString()},
        // An "@" beyond the first "/" leaves the host in doubt.
        {false, QStringLiteral("Password for 'https://evil.example/@real.host': "), Type::Unknown, QString()},
        {false, QStringLiteral("What is your favourite colour?"), Type::Unknown, QString()},
    };
    for (const Case &c : cases) {
        // The same prompt text occurs under both names, so the trace has to say which of them
        // failed.
        SCOPED_TRACE((c.bySSH ? "ssh: " : "git: ") + c.prompt.toStdString());
        const QStringList arguments = c.bySSH ? sshPromptArguments(c.prompt) : promptArguments(c.prompt);
        // The type found here is handed on to URLStringFromArguments, so a wrong classification
        // may show up as a wrong key too.
        const Type type = VLAskPass::promptTypeFromArguments(arguments);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(VLAskPass::URLStringFromArguments(arguments, type), c.key);
    }
    // Without a question there is nothing to answer.
    EXPECT_EQ(VLAskPass::promptTypeFromArguments({QStringLiteral("vantrel-desktop-login")}), Type::Unknown);
    // Holds for both names: an argument list with only the program name is no question.
    EXPECT_EQ(VLAskPass::promptTypeFromArguments({QStringLiteral("vantrel-desktop-login-ssh")}), Type::Unknown);
}

TEST_F(AskPassTest, AnswersWithTheSignedInAccountWithoutADialog)
{
    // Saved for the host alone, while the typed pair below is kept under a key with scheme and
    // port. Both would fit the questions.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));
    // A pair the user typed earlier for the same host comes second.
    assistant.storeUsername(QStringLiteral("typed"), QStringLiteral("typed-password"), true,
                            QStringLiteral("https://example.com:443"));

    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("octocat"));
    // The user name from the first answer appears in the second question, as git puts it there.
    EXPECT_EQ(ask(QStringLiteral("Password for 'https://octocat@example.com': ")), QStringLiteral("token-1"));
    // No scripted answer is set, so a dialog would have counted as cancelled; both answers came
    // from the keyring.
    EXPECT_EQ(prompter.dialogs, 0);
}

TEST_F(AskPassTest, OneDialogAnswersBothOfGitsQuestionsAndForgetsAPasswordNotToBeRemembered)
{
    // The values follow the order of the fields, user name first. The trailing false means the
    // user did not ask for the pair to be remembered.
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, false};

    // Only the user name was asked for, but the dialog collects the password as well. The pair is
    // then kept for one use, because git's second question reaches a new VLAskPass.
    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("ada"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_EQ(prompter.message, QStringLiteral("Please enter your username and password for https://example.com:"));
    EXPECT_EQ(prompter.fields, (QStringList{QStringLiteral("Username"), QStringLiteral("Password")}));
    // Holds the positions of the fields whose input is hidden; here it is the second one, the
    // password.
    EXPECT_EQ(prompter.secure, QSet<int>{1});
    // Not remembered: it never reaches the keyring.
    EXPECT_FALSE(
        VLKeychainItems::genericPassword(QStringLiteral("https://example.com:443/mac"), QString()).has_value());

    // Answered from the one-time pair, which is why the dialog count stays at one. This use also
    // removes the pair, as the check for leftover entries shows.
    EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@example.com': ")), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
    EXPECT_FALSE(
        VLKeychainItems::genericPassword(QStringLiteral("https://example.com:443/mac"), QString()).has_value());
}

TEST_F(AskPassTest, APasswordQuestionAloneKeepsItsOneTimePairForTheNextQuestion)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, false};
    const QString question = QStringLiteral("Password for 'https://ada@example.com': ");

    // Nothing is stored yet, so the dialog opens and the typed password is returned at once.
    EXPECT_EQ(ask(question), QStringLiteral("s3cret"));
    // The user name in the URL is filled in beforehand; the password field starts empty.
    EXPECT_EQ(prompter.defaults, (QStringList{QStringLiteral("ada"), QString()}));
    // The question that opened the dialog stores the pair but does not use it up. Only an answer
    // taken from the store does that.
    EXPECT_TRUE(oneTimeEntriesLeft());

    // The same question again: this time the stored pair answers without a dialog and is then
    // gone.
    EXPECT_EQ(ask(question), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
}

TEST_F(AskPassTest, ARememberedPasswordStaysInTheKeyring)
{
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, true};

    EXPECT_EQ(ask(QStringLiteral("Username for 'https://example.com': ")), QStringLiteral("ada"));
    // Asked twice, because a remembered pair must survive being used, whereas a one-time pair
    // would be missing on the second run.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@example.com': ")), QStringLiteral("s3cret"));
    EXPECT_EQ(prompter.dialogs, 1);
    EXPECT_FALSE(oneTimeEntriesLeft());
    // Kept under the remote's scheme, host and port.
    const auto item =
        VLKeychainItems::genericPassword(QStringLiteral("https://example.com:443/mac"), QStringLiteral("ada"));
    // Found under port 443 although neither question named a port.
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->password, QStringLiteral("s3cret"));
}

TEST_F(AskPassTest, CancelGivesNoAnswerAndKeepsNothing)
{
    // States the cancelled dialog explicitly, although it is also the default.
    prompter.answer.reset();
    EXPECT_FALSE(ask(QStringLiteral("Username for 'https://example.com': ")).has_value());
    EXPECT_FALSE(askBySSH(QStringLiteral("ada@example.com's password: ")).has_value());
    // One dialog for git and one for ssh: both questions were understood and shown, and the
    // missing answers come from the cancelling.
    EXPECT_EQ(prompter.dialogs, 2);
    EXPECT_FALSE(oneTimeEntriesLeft());
    EXPECT_FALSE(
        VLKeychainItems::genericPassword(QStringLiteral("https://example.com:443/mac"), QString()).has_value());
}

TEST_F(AskPassTest, SSHPasswordsAreKeptOnlyWhenRemembered)
{
    const QString question = QStringLiteral("ada@example.com's password: ");
    // ssh's dialog has a single field, as the user name is already part of the question, so the
    // answer carries one value.
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("once")}, false};
    EXPECT_EQ(askBySSH(question), QStringLiteral("once"));
    EXPECT_EQ(prompter.message, QStringLiteral("Please enter your password for ada@example.com:"));
    // With only one field, the hidden one is at position 0, not 1 as in git's dialog.
    EXPECT_EQ(prompter.secure, QSet<int>{0});

    // The first password was not remembered, so the same question must open a second dialog. Had
    // "once" been kept, it would come back here and the count would stay at one.
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("kept")}, true};
    EXPECT_EQ(askBySSH(question), QStringLiteral("kept"));
    EXPECT_EQ(prompter.dialogs, 2);

    // With the dialog now cancelling, "kept" can only come from the keyring.
    prompter.answer.reset();
    EXPECT_EQ(askBySSH(question), QStringLiteral("kept"));
    EXPECT_EQ(prompter.dialogs, 2);
    // Under a key of ssh's own, apart from every HTTPS key.
    EXPECT_TRUE(VLKeychainItems::genericPassword(QStringLiteral("ssh://ada@example.com/mac"), QString()).has_value());
}

TEST_F(AskPassTest, PassphrasesComeOnlyFromTheAccountsHostAndNeverTwice)
{
    // The service name is built from the host, so a passphrase is found only by someone who knows
    // which host to ask for.
    ASSERT_TRUE(
        VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("example.com")),
                                             QStringLiteral("octocat"), QStringLiteral("passphrase-1")));
    // ssh's passphrase question names a key file and no host, so the host has to come from the
    // environment through VANTREL_HOST.
    QProcessEnvironment withHost;
    withHost.insert(QStringLiteral("VANTREL_HOST"), QStringLiteral("example.com"));

    // The two wordings, with and without "key" and quotes, must lead to the same passphrase.
    EXPECT_EQ(askBySSH(QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), withHost),
              QStringLiteral("passphrase-1"));
    EXPECT_EQ(askBySSH(QStringLiteral("Enter passphrase for /home/ada/.ssh/id_rsa: "), withHost),
              QStringLiteral("passphrase-1"));
    // No question, or the question asked through git's name: nothing.
    VLAskPass askPass(&assistant, &prompter, withHost);
    EXPECT_FALSE(askPass.responseForArguments({QStringLiteral("vantrel-desktop-login-ssh")}).has_value());
    // Same question and same host, but under git's name, where it is not an accepted question.
    EXPECT_FALSE(ask(QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), withHost).has_value());
    // Without VANTREL_HOST there is no host to look under, and no dialog opens in its place.
    EXPECT_FALSE(askBySSH(QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': ")).has_value());
    // This wording means that ssh has just refused a passphrase. Answering with the stored one
    // again would only repeat the failure.
    EXPECT_FALSE(
        askBySSH(QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: "), withHost).has_value());
    EXPECT_FALSE(askBySSH(QStringLiteral("Password:"), withHost).has_value());
    // None of the questions above, answered or not, has brought up a dialog.
    EXPECT_EQ(prompter.dialogs, 0);
}

TEST_F(AskPassTest, AHostKeyIsTrustedOnlyWhenTheUserConfirmsIt)
{
    const QString question =
        QStringLiteral("The authenticity of host 'example.com (192.0.2.1)' can't be established.\n"
                       "ED25519 key fingerprint is SHA256:Nh5yZ1oJ3o0fU8Qk1dTq2m7f8e1Xz6q0Qy1vQ5c2dSw.\n"
                       "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    prompter.confirms = false;
    // A refusal gives no answer at all instead of the word "no".
    EXPECT_FALSE(askBySSH(question).has_value());
    // The question is shown unchanged, so the user sees the host and fingerprint they are asked to
    // confirm.
    EXPECT_EQ(prompter.message, question);

    prompter.confirms = true;
    // ssh's question expects the full word "yes" as its answer.
    EXPECT_EQ(askBySSH(question), QStringLiteral("yes"));
    // The same question was put to the user both times, so neither a refusal nor a confirmation is
    // carried over to the next one.
    EXPECT_EQ(prompter.confirmations, 2);
    // git never asks it.
    EXPECT_FALSE(ask(question).has_value());
    EXPECT_EQ(prompter.confirmations, 2);
}

TEST_F(AskPassTest, UnknownQuestionsAreNotAnswered)
{
    // The prompter is set up to answer and confirm everything, so a missing answer can only mean
    // that the question was turned away before reaching it.
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("s3cret")}, true};
    prompter.confirms = true;
    EXPECT_FALSE(ask(QStringLiteral("What is your favourite colour?")).has_value());
    EXPECT_FALSE(ask(QStringLiteral("Username for 'nothing-like-an-address': ")).has_value());
    // The sum is zero only if neither kind of dialog was shown.
    EXPECT_EQ(prompter.dialogs + prompter.confirmations, 0);
}

// Every stored credential answers only the scheme, host and port it was kept for: an account token
// only HTTPS on the account's port, a typed pair only the remote it was typed for.
TEST_F(AskPassTest, StoredCredentialsAnswerOnlyTheirOwnSchemeHostAndPort)
{
    const QStringList elsewhere = {QStringLiteral("http://example.test"), QStringLiteral("https://example.test:8443"),
                                   QStringLiteral("http://example.test:8080"), QStringLiteral("https://other.test")};
    struct Case {
        const char *what;
        // Run inside the loop, after the clean-up, so that only one kind of credential exists at a
        // time.
        std::function<void()> store;
        QString secret;
    };
    const Case cases[] = {
        {"the account's token",
         [] {
             // A failing ASSERT leaves only this lambda, not the test; the loop carries on and its
             // later checks run as well.
             ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(
                 QStringLiteral("example.test"), {QStringLiteral("octocat"), QStringLiteral("token-1")}));
         },
         QStringLiteral("token-1")},
        {"a remembered pair",
         [this] {
             // Goes through a real question and dialog, so the pair is filed under the key that
             // VLAskPass itself derives.
             prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("remembered")}, true};
             ASSERT_EQ(ask(QStringLiteral("Username for 'https://example.test': ")), QStringLiteral("ada"));
         },
         QStringLiteral("remembered")},
        {"a one-time pair",
         [this] {
             // Differs from the remembered pair only in the false at the end, which sends it to
             // the one-time folder instead of the keyring.
             prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("once")}, false};
             ASSERT_EQ(ask(QStringLiteral("Username for 'https://example.test': ")), QStringLiteral("ada"));
         },
         QStringLiteral("once")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test and not per case, so the keyring has to be emptied here as
        // well.
        clearProgramKeyringItems();
        // Removes the folder itself, which is no obstacle to the one-time case: it is created
        // again when a pair is stored.
        QDir(temp.filePath(QStringLiteral("once"))).removeRecursively();
        c.store();
        // From here on dialogs cancel, so any answer to the questions below would have to come
        // from storage.
        prompter.answer.reset();
        // Storing a typed pair has itself opened a dialog, which must not enter the count checked
        // below.
        prompter.dialogs = 0;
        for (const QString &remote : elsewhere) {
            SCOPED_TRACE(remote.toStdString());
            const QString withUser = QString(remote).replace(QStringLiteral("://"), QStringLiteral("://ada@"));
            EXPECT_FALSE(ask(QStringLiteral("Username for '%1': ").arg(remote)).has_value());
            EXPECT_FALSE(ask(QStringLiteral("Password for '%1': ").arg(withUser)).has_value());
        }
        // Two questions for each of the four remotes make eight dialogs. The count shows that the
        // questions were understood and only lacked a stored answer.
        EXPECT_EQ(prompter.dialogs, 2 * elsewhere.size()) << "the user was asked instead";
        // The credential still answers where it belongs. For the one-time pair this also shows
        // that the eight misses did not use it up, and for the token that the user named in the
        // question need not be the account's.
        EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@example.test': ")), c.secret);
    }
}

TEST_F(AskPassTest, AnAccountOnAnotherPortIsAnsweredOnlyOnThatPort)
{
    // The last argument is the port the account belongs to; the other accounts in these tests are
    // saved without one.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(
        QStringLiteral("example.test"), {QStringLiteral("octocat"), QStringLiteral("token-8443")}, nullptr, 8443));
    EXPECT_EQ(ask(QStringLiteral("Password for 'https://octocat@example.test:8443': ")), QStringLiteral("token-8443"));
    // The default port, the same port over plain http, and the neighbouring port. No scripted
    // answer is set, so the dialogs these questions may open cancel and an answer could only be
    // the token.
    for (const QString &remote :
         {QStringLiteral("https://octocat@example.test"), QStringLiteral("http://octocat@example.test:8443"),
          QStringLiteral("https://octocat@example.test:8444")}) {
        SCOPED_TRACE(remote.toStdString());
        EXPECT_FALSE(ask(QStringLiteral("Password for '%1': ").arg(remote)).has_value());
    }
}

// What was typed for an HTTPS remote never answers ssh, and an ssh password never answers git; a
// server's own question never reaches either.
TEST_F(AskPassTest, SSHAndHTTPSNeverShareCredentials)
{
    // Sets up an account token for real.host and, just below, a remembered pair for other.host, so
    // each question in the loop has a credential it might wrongly draw out.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("real.host"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ada"), QStringLiteral("https-password")}, true};
    ASSERT_EQ(ask(QStringLiteral("Password for 'https://ada@other.host': ")), QStringLiteral("https-password"));
    ASSERT_EQ(prompter.dialogs, 1);

    prompter.answer.reset();
    // The first two put git's wording behind the "(user@host) " prefix, where the server chooses
    // the text. The last two name a host but no user, which is not how ssh asks for a password.
    for (const QString &question :
         {QStringLiteral("(git@evil.example) Password for 'https://real.host': "),
          QStringLiteral("(git@evil.example) Password for 'https://other.host': "),
          QStringLiteral("real.host's password: "), QStringLiteral("other.host's password: ")}) {
        SCOPED_TRACE(question.toStdString());
        EXPECT_FALSE(askBySSH(question).has_value());
    }
    EXPECT_EQ(prompter.dialogs, 1) << "not even the user is asked";

    // ssh's own password question for the host asks the user, and what is remembered stays ssh's.
    EXPECT_FALSE(askBySSH(QStringLiteral("ada@other.host's password: ")).has_value());
    // The question is well formed, so the user is asked this time. The pair remembered for the
    // same host over HTTPS was not offered.
    EXPECT_EQ(prompter.dialogs, 2);
    prompter.answer = VLAskPassPrompter::Answer{{QStringLiteral("ssh-password")}, true};
    EXPECT_EQ(askBySSH(QStringLiteral("(ada@ssh.host) Password: ")), QStringLiteral("ssh-password"));
    prompter.answer.reset();
    EXPECT_EQ(askBySSH(QStringLiteral("ada@ssh.host's password: ")), QStringLiteral("ssh-password"));
    EXPECT_FALSE(ask(QStringLiteral("Password for 'https://ada@ssh.host': ")).has_value());
    // One dialog for the HTTPS pair, one cancelled for other.host, one for the ssh password, and
    // one cancelled when git asked about ssh.host.
    EXPECT_EQ(prompter.dialogs, 4);
}

// Items an earlier version kept by host alone still answer where that is what they meant: HTTPS on
// its default port, and ssh's password for the same user and host.
TEST_F(AskPassTest, ItemsOfTheEarlierLayoutAnswerOnlyHTTPSOnTheDefaultPortAndSSH)
{
    // Filed under the host with neither scheme nor port, so the item itself does not say which
    // remotes it is for; the lookup has to limit it.
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(QStringLiteral("typed.test/mac"), QStringLiteral("ada"),
                                                     QStringLiteral("typed-earlier")));
    // Here the user is part of the service name and the account name is empty, the reverse of the
    // typed pair above.
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(QStringLiteral("ada@ssh.test/mac"), QString(),
                                                     QStringLiteral("ssh-earlier")));
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("token.test"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-earlier")}));

    EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@typed.test': ")), QStringLiteral("typed-earlier"));
    // The token answers although the question names ada and the account is octocat: the host
    // decides, not the user.
    EXPECT_EQ(ask(QStringLiteral("Password for 'https://ada@token.test': ")), QStringLiteral("token-earlier"));
    EXPECT_EQ(askBySSH(QStringLiteral("ada@ssh.test's password: ")), QStringLiteral("ssh-earlier"));
    EXPECT_EQ(prompter.dialogs, 0);

    // The typed pair and the token are each tried over http and on port 8443, and the ssh item is
    // tried over HTTPS. Each must miss, even though the host matches.
    for (const QString &question : {QStringLiteral("Password for 'http://ada@typed.test': "),
                                    QStringLiteral("Password for 'https://ada@typed.test:8443': "),
                                    QStringLiteral("Password for 'http://ada@token.test': "),
                                    QStringLiteral("Password for 'https://ada@token.test:8443': "),
                                    QStringLiteral("Password for 'https://ada@ssh.test': ")}) {
        SCOPED_TRACE(question.toStdString());
        EXPECT_FALSE(ask(question).has_value());
    }
    // The other direction: a pair typed for HTTPS does not answer ssh, even for the same user and
    // host.
    EXPECT_FALSE(askBySSH(QStringLiteral("ada@typed.test's password: ")).has_value());
    // Five questions from the loop and one from ssh. Each was put to the user, who cancels,
    // instead of being answered by an item that does not fit.
    EXPECT_EQ(prompter.dialogs, 6);
}
