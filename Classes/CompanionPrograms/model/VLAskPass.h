#pragma once

#include "VLAskPassKeychainAssistant.h"
#include "VLAskPassPrompter.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What git or ssh asked the credential prompt.
enum class VLAskPassPromptType {
    KeyPassphrase = 0,        // ssh or ssh-add asking for a key's passphrase
    BadPassphrase = 1,        // ssh-add saying the passphrase was wrong
    HostKeyConfirmation = 2,  // ssh asking whether to trust an unknown host key ("yes/no")
    Username = 3,             // git asking for an HTTP(S) remote's user name
    Password = 4,             // git asking for an HTTP(S) remote's password
    SSHPassword = 5,          // ssh asking for the password of 'user@host'
    Unknown = 6,              // anything else, never answered
};

// Who runs the credential prompt: git by the program's own name (GIT_ASKPASS), ssh and ssh-add by
// its ssh name (SSH_ASKPASS), a link to it. git hands its environment on to the ssh it starts, so
// no variable could tell them apart; the name each is told to run can.
enum class VLAskPassAsker {
    Git,
    SSH,
};

// The heart of the credential prompt program (vantrel-desktop-login), which git and ssh run with
// their question as its only argument. It decides what is asked, answers from what the program
// keeps for the signed-in accounts or from what the user typed earlier, and otherwise asks the user.
// One run answers one question; "no answer" makes git and ssh give up with their own message.
//
// Only the exact questions of the program that runs it are answered: git's "Username for '<url>': "
// and "Password for '<url>': ", ssh's "<user>@<host>'s password: " and "(<user>@<host>) Password: ",
// its key passphrase questions and its host-key confirmation. An ssh server's own questions reach
// the prompt after "(<user>@<host>) ", so they can never pass for one of these. Credentials are
// keyed on the remote's scheme, host and port ("https://host:443"), ssh passwords on
// "ssh://<user>@<host>" (ssh's question names no port); an account's token answers only HTTPS on the
// port of the account's server.
class VLAskPass {
public:
    // The name ssh and ssh-add run the program by.
    static QString sshProgramName() { return QStringLiteral("vantrel-desktop-login-ssh"); }

    // `environment` supplies VANTREL_HOST, the web host of the account whose SSH key is in use.
    VLAskPass(VLAskPassKeychainAssistant *keychainAssistant, VLAskPassPrompter *prompter,
              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // `arguments` are the program's, the path it was run by first.
    static VLAskPassAsker askerFromArguments(const QStringList &arguments);
    static VLAskPassPromptType promptTypeFromArguments(const QStringList &arguments);
    // The key of a user-name, password or ssh-password question of the type: the remote's URL, or
    // "ssh://<user>@<host>". Empty when the question is not of the type or holds no clear remote.
    static QString URLStringFromArguments(const QStringList &arguments, VLAskPassPromptType promptType);

    // The answer to a question of the type about the key; for a host-key question `URLString` is
    // the question itself, shown to the user.
    std::optional<QString> responseForPromptType(VLAskPassPromptType promptType, const QString &URLString);
    // The whole run: classify, derive the key, answer.
    std::optional<QString> responseForArguments(const QStringList &arguments);

    std::optional<VLKeychainCredential> promptForUsernameAndPasswordForURL(const QUrl &URL);
    std::optional<QString> promptForSSHPasswordForURLString(const QString &URLString);

private:
    VLAskPassKeychainAssistant *keychainAssistant;
    VLAskPassPrompter *prompter;
    QProcessEnvironment environment;
};
