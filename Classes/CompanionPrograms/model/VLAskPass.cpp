#include "VLAskPass.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString localized(const char *text)
{
    return QCoreApplication::translate("VLAskPass", text);
}

struct Question {
    VLAskPassPromptType type = VLAskPassPromptType::Unknown;
    QString key;
};

// git's questions (its credential prompts): "Username for '<remote>': ", "Password for '<remote>': ".
const QRegularExpression &gitQuestion()
{
    static const QRegularExpression expression(QStringLiteral(R"(\A(Username|Password) for '(.+)': \z)"));
    return expression;
}

// ssh's own password question, and its keyboard-interactive one when the server asks "Password: ".
// ssh splits its destination at the last "@", so the user may hold one; the host cannot.
const QRegularExpression &sshPasswordQuestion()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\A(?:(\S+)@([^\s@'()]+)'s password: |\((\S+)@([^\s@'()]+)\) Password: )\z)"));
    return expression;
}

// ssh's "Enter passphrase for key '<file>': ", ssh-add's "Enter passphrase for <file>: " (with
// " (will confirm each use)" for a key added with -c), and ssh-add's second try.
const QRegularExpression &keyPassphraseQuestion()
{
    static const QRegularExpression expression(QStringLiteral(R"(\AEnter passphrase for .+: \z)"));
    return expression;
}

const QRegularExpression &badPassphraseQuestion()
{
    static const QRegularExpression expression(QStringLiteral(R"(\ABad passphrase, try again for .+: \z)"));
    return expression;
}

// ssh's question about a host key it does not know yet, fingerprint and all.
const QRegularExpression &hostKeyQuestion()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\AThe authenticity of host '[^'\n]+' can't be established[^\n]*\n[\s\S]*)"
                       R"(Are you sure you want to continue connecting \(yes/no(?:/\[fingerprint\])?\)\? \z)"));
    return expression;
}

// The remote as git describes it in its questions: "<scheme>://[<user>@]<host>[:<port>][/<path>]",
// the host decoded, the user and the path percent-encoded (older versions wrote the user name as it
// is). Only http and https remotes are git's to ask about. Nothing when the host is in doubt: an
// "@" after the first "/" could end a user name holding "/" just as well as belong to the path.
std::optional<QUrl> remoteOfDescription(const QString &description)
{
    static const QRegularExpression shape(QStringLiteral(R"(\A(https?)://([^/?#\s]*)(/[^?#\s]*)?\z)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hostAndPort(
        QStringLiteral(R"(\A(\[[0-9A-Fa-f:.]+\]|[^\[\]:@'%\\]+)(?::([0-9]{1,5}))?\z)"));
    const QRegularExpressionMatch parts = shape.match(description);
    if (!parts.hasMatch() || parts.captured(3).contains(u'@'))
        return std::nullopt;
    const QString authority = parts.captured(2);
    const qsizetype lastAt = authority.lastIndexOf(u'@');
    const QRegularExpressionMatch server = hostAndPort.match(authority.mid(lastAt + 1));
    if (!server.hasMatch())
        return std::nullopt;

    QUrl remote;
    remote.setScheme(parts.captured(1).toLower());
    if (lastAt > 0)
        remote.setUserName(QUrl::fromPercentEncoding(authority.left(lastAt).toUtf8()), QUrl::DecodedMode);
    remote.setHost(server.captured(1));
    if (server.hasCaptured(2)) {
        const int port = server.captured(2).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        remote.setPort(port);
    }
    remote.setPath(parts.captured(3), QUrl::TolerantMode);
    if (!remote.isValid() || remote.host().isEmpty())
        return std::nullopt;
    return remote;
}

Question gitQuestionOf(const QString &prompt)
{
    const QRegularExpressionMatch match = gitQuestion().match(prompt);
    if (!match.hasMatch())
        return {};
    const auto remote = remoteOfDescription(match.captured(2));
    if (!remote)
        return {};
    return {match.captured(1) == QLatin1String("Username") ? VLAskPassPromptType::Username
                                                           : VLAskPassPromptType::Password,
            remote->toString()};
}

Question sshQuestionOf(const QString &prompt)
{
    if (const QRegularExpressionMatch match = sshPasswordQuestion().match(prompt); match.hasMatch()) {
        const bool interactive = match.hasCaptured(3);
        const QString user = match.captured(interactive ? 3 : 1);
        const QString host = match.captured(interactive ? 4 : 2).toLower();
        return {VLAskPassPromptType::SSHPassword, QStringLiteral("ssh://%1@%2").arg(user, host)};
    }
    if (badPassphraseQuestion().match(prompt).hasMatch())
        return {VLAskPassPromptType::BadPassphrase, {}};
    if (keyPassphraseQuestion().match(prompt).hasMatch())
        return {VLAskPassPromptType::KeyPassphrase, {}};
    if (hostKeyQuestion().match(prompt).hasMatch())
        return {VLAskPassPromptType::HostKeyConfirmation, {}};
    return {};
}

// Exactly one question, in the form the program that runs the prompt asks it.
Question questionOf(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return {};
    return VLAskPass::askerFromArguments(arguments) == VLAskPassAsker::SSH ? sshQuestionOf(arguments.at(1))
                                                                           : gitQuestionOf(arguments.at(1));
}

}  // namespace

VLAskPass::VLAskPass(VLAskPassKeychainAssistant *keychainAssistant, VLAskPassPrompter *prompter,
                     QProcessEnvironment environment)
    : keychainAssistant(keychainAssistant), prompter(prompter), environment(std::move(environment))
{
    VL_ASSERT(keychainAssistant != nullptr);
    VL_ASSERT(prompter != nullptr);
}

VLAskPassAsker VLAskPass::askerFromArguments(const QStringList &arguments)
{
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).fileName() == sshProgramName())
        return VLAskPassAsker::SSH;
    return VLAskPassAsker::Git;
}

VLAskPassPromptType VLAskPass::promptTypeFromArguments(const QStringList &arguments)
{
    return questionOf(arguments).type;
}

QString VLAskPass::URLStringFromArguments(const QStringList &arguments, VLAskPassPromptType promptType)
{
    const Question question = questionOf(arguments);
    return question.type == promptType ? question.key : QString();
}

std::optional<QString> VLAskPass::responseForArguments(const QStringList &arguments)
{
    const Question question = questionOf(arguments);
    switch (question.type) {
    case VLAskPassPromptType::HostKeyConfirmation:
        return responseForPromptType(question.type, arguments.at(1));
    case VLAskPassPromptType::Username:
    case VLAskPassPromptType::Password:
    case VLAskPassPromptType::SSHPassword:
        if (question.key.isEmpty())
            return std::nullopt;
        return responseForPromptType(question.type, question.key);
    default:
        return responseForPromptType(question.type, QString());
    }
}

std::optional<QString> VLAskPass::responseForPromptType(VLAskPassPromptType promptType, const QString &URLString)
{
    switch (promptType) {
    case VLAskPassPromptType::KeyPassphrase: {
        const QString host = environment.value(QStringLiteral("VANTREL_HOST"));
        if (host.isEmpty())
            return std::nullopt;
        return keychainAssistant->SSHKeyPassphraseWithHost(host);
    }
    case VLAskPassPromptType::BadPassphrase:
    case VLAskPassPromptType::Unknown:
        // Never answered: a stored passphrase that was wrong once stays wrong.
        return std::nullopt;
    case VLAskPassPromptType::HostKeyConfirmation:
        // The question carries the key's fingerprint; only the user can vouch for it.
        if (prompter->confirm(URLString))
            return QStringLiteral("yes");
        return std::nullopt;
    case VLAskPassPromptType::Username:
    case VLAskPassPromptType::Password: {
        VL_ASSERT(!URLString.isEmpty());
        const QUrl URL(URLString);
        if (!URL.isValid() || VLAskPassKeychainAssistant::keyForURL(URL).isEmpty())
            return std::nullopt;
        bool shouldDelete = false;
        auto pair = keychainAssistant->storedUsernameAndPasswordForURL(URL, &shouldDelete);
        if (pair && shouldDelete)
            keychainAssistant->deleteStoredUsernameAndPasswordForURL(URL);
        if (!pair)
            pair = promptForUsernameAndPasswordForURL(URL);
        if (!pair)
            return std::nullopt;
        return promptType == VLAskPassPromptType::Username ? pair->user : pair->password;
    }
    case VLAskPassPromptType::SSHPassword:
        VL_ASSERT(!URLString.isEmpty());
        if (auto password = keychainAssistant->storedPasswordForString(URLString))
            return password;
        return promptForSSHPasswordForURLString(URLString);
    }
    return std::nullopt;
}

std::optional<VLKeychainCredential> VLAskPass::promptForUsernameAndPasswordForURL(const QUrl &URL)
{
    VL_ASSERT(!URL.isEmpty());
    const QString message = localized("Please enter your username and password for %1:").arg(URL.toString());
    QStringList defaults;
    if (!URL.userName().isEmpty())
        defaults = {URL.userName(), QString()};
    const auto answer = prompter->askForFields(message, {localized("Username"), localized("Password")}, defaults, {1});
    if (!answer || answer->values.size() != 2)
        return std::nullopt;
    VLKeychainCredential pair{answer->values.at(0), answer->values.at(1)};
    // git asks for the password in a run of its own: the pair must be there when it does.
    keychainAssistant->storeUsername(pair.user, pair.password, answer->remember,
                                     VLAskPassKeychainAssistant::keyForURL(URL));
    return pair;
}

std::optional<QString> VLAskPass::promptForSSHPasswordForURLString(const QString &URLString)
{
    VL_ASSERT(!URLString.isEmpty());
    const QString login = URLString.startsWith(QLatin1String("ssh://")) ? URLString.mid(6) : URLString;
    const QString message = localized("Please enter your password for %1:").arg(login);
    const auto answer = prompter->askForFields(message, {localized("Password")}, {}, {0});
    if (!answer || answer->values.size() != 1)
        return std::nullopt;
    if (answer->remember)
        keychainAssistant->storeUsername(QString(), answer->values.first(), true, URLString);
    return answer->values.first();
}
