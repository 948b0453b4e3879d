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
    KeyPassphrase = 0,         // ssh-add asking for a key's passphrase, or no prompt at all
    BadPassphrase = 1,         // ssh-add saying the passphrase was wrong
    HostKeyConfirmation = 2,   // ssh asking whether to trust an unknown host key ("yes/no")
    Username = 3,              // git asking for an HTTPS remote's user name
    Password = 4,              // git asking for an HTTPS remote's password
    SSHPassword = 5,           // ssh asking for the password of 'user@host'
    Unknown = 6,
};

// The heart of the credential prompt program (vantrel-desktop-login), which git and ssh run with
// their question as its only argument. It decides what is asked, answers from what the program
// keeps for the signed-in accounts or from what the user typed earlier, and otherwise asks the user.
// One run answers one question; "no answer" makes git and ssh give up with their own message.
class VLAskPass {
public:
    // `environment` supplies VANTREL_HOST, the web host of the account whose SSH key is in use.
    VLAskPass(VLAskPassKeychainAssistant *keychainAssistant, VLAskPassPrompter *prompter,
              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // `arguments` are the program's, its own path first.
    static VLAskPassPromptType promptTypeFromArguments(const QStringList &arguments);
    // The key of a user-name, password or ssh-password question: the remote's URL, or 'user@host'.
    // Empty when the question holds none.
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
