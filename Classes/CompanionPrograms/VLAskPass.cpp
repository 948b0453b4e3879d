/*
 * Turns the question passed as a program argument into an answer or into none. The wording picks a
 * type, the type tells how to cut a key out of the text, and the key drives a look-up in the
 * keychain assistant, with the prompter as fallback. A typed HTTPS pair is stored before it is
 * returned, since the user name and the password are asked in separate runs that share only the
 * assistant's storage. A missing answer travels up as an empty optional.
 */
#include "VLAskPass.h"

#include "Log.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString localized(const char *text) { return QCoreApplication::translate("VLAskPass", text); }

}  // namespace

// Both pointers are required and are not deleted here, so they must outlive this object.
VLAskPass::VLAskPass(VLAskPassKeychainAssistant *keychainAssistant, VLAskPassPrompter *prompter,
                     QProcessEnvironment environment)
    : keychainAssistant(keychainAssistant), prompter(prompter), environment(std::move(environment))
{
    VL_ASSERT_MSG(keychainAssistant != nullptr,
                  QStringLiteral("Invalid parameter not satisfying: keychainAssistant != nil"));
    VL_ASSERT_MSG(prompter != nullptr, QStringLiteral("Invalid parameter not satisfying: prompter != nil"));
}

// The first match wins, so the order of the tests is part of the rule: a narrower wording has to
// come before a wider one that would also match it.
VLAskPassPromptType VLAskPass::promptTypeFromArguments(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return VLAskPassPromptType::KeyPassphrase;
    const QString &prompt = arguments.at(1);
    // A bare "Password:" names no key. Without this test the case-insensitive one below would take
    // it for an ssh password, and the key would become "Passwor", its only word less two
    // characters.
    if (arguments.size() == 2 && prompt == QLatin1String("Password:"))
        return VLAskPassPromptType::Unknown;
    if (prompt.contains(QLatin1String("yes/no")))
        return VLAskPassPromptType::HostKeyConfirmation;
    if (prompt.contains(QLatin1String("password:"), Qt::CaseInsensitive))
        return VLAskPassPromptType::SSHPassword;
    if (prompt.contains(QLatin1String("Username for")))
        return VLAskPassPromptType::Username;
    if (prompt.contains(QLatin1String("Password for")))
        return VLAskPassPromptType::Password;
    // Must precede the plain "passphrase" test, which this text would match too; the stored
    // passphrase would then be given again.
    if (prompt.contains(QLatin1String("Bad passphrase")))
        return VLAskPassPromptType::BadPassphrase;
    if (prompt.contains(QLatin1String("passphrase")))
        return VLAskPassPromptType::KeyPassphrase;
    return VLAskPassPromptType::Unknown;
}

QString VLAskPass::URLStringFromArguments(const QStringList &arguments, VLAskPassPromptType promptType)
{
    if (arguments.size() < 2)
        return {};
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Trimming and skipping empty parts keep the space after git's colon from becoming an empty
    // last word.
    const QStringList words = arguments.last().trimmed().split(whiteSpace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};

    if (promptType == VLAskPassPromptType::SSHPassword) {
        // "user@host's password:"
        const QString &word = words.first();
        // Drops the "'s": "ann@host's" gives "ann@host". A word of two characters or fewer leaves
        // no key.
        return word.size() > 2 ? word.chopped(2) : QString();
    }

    // "Username for 'https://host': " — the quotes and the colon go.
    const QString &word = words.last();
    // Two quotes and a colon take three characters, so a shorter or equal word holds no address.
    if (word.size() <= 3)
        return {};
    QString candidate = word.mid(1, word.size() - 3);
    // git writes a user name that holds "@" (an e-mail address) as it is: only the last "@" of the
    // authority ends the user name, so the ones before it are the name's own.
    const qsizetype authorityStart = candidate.indexOf(QLatin1String("://"));
    if (authorityStart >= 0) {
        const qsizetype start = authorityStart + 3;
        // The authority runs up to the first slash after "://". Without a path, end is -1 and the
        // authority is the rest of the text.
        const qsizetype end = candidate.indexOf(u'/', start);
        QString authority = candidate.mid(start, end < 0 ? -1 : end - start);
        const qsizetype lastAt = authority.lastIndexOf(u'@');
        if (lastAt > 0 && authority.left(lastAt).contains(u'@')) {
            authority = authority.left(lastAt).replace(u'@', QLatin1String("%40")) + authority.mid(lastAt);
            candidate = candidate.left(start) + authority + (end < 0 ? QString() : candidate.mid(end));
        }
    }
    // Strict mode rejects malformed text instead of repairing it. Scheme and host are both
    // required, since the host is what credentials are later looked up by.
    const QUrl URL(candidate, QUrl::StrictMode);
    if (!URL.isValid() || URL.scheme().isEmpty() || URL.host().isEmpty())
        return {};
    return URL.toString();
}

std::optional<QString> VLAskPass::responseForArguments(const QStringList &arguments)
{
    const VLAskPassPromptType type = promptTypeFromArguments(arguments);
    switch (type) {
    case VLAskPassPromptType::HostKeyConfirmation:
        // Index 1 exists here, because this type is only returned when there are at least two
        // arguments.
        return responseForPromptType(type, arguments.at(1));
    case VLAskPassPromptType::Username:
    case VLAskPassPromptType::Password:
    case VLAskPassPromptType::SSHPassword: {
        const QString key = URLStringFromArguments(arguments, type);
        // Stops before the look-up, which asserts that its key is not empty.
        if (key.isEmpty())
            return std::nullopt;
        return responseForPromptType(type, key);
    }
    default:
        // The remaining types don't read the key: they use the environment or give no answer.
        return responseForPromptType(type, QString());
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
        VL_ASSERT_MSG(!URLString.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URLString != nil"));
        const QUrl URL(URLString);
        if (!URL.isValid() || URL.host().isEmpty())
            return std::nullopt;
        // Must start as false, since the assistant only ever sets it to true.
        bool shouldDelete = false;
        auto pair = keychainAssistant->storedUsernameAndPasswordForURL(URL, &shouldDelete);
        // The pair has been copied into this call's own variable, so it can still answer after its
        // stored entry is gone.
        if (pair && shouldDelete)
            keychainAssistant->deleteStoredUsernameAndPasswordForURL(URL);
        // Reached only when nothing usable is stored, so a stored pair is used without asking the
        // user.
        if (!pair)
            pair = promptForUsernameAndPasswordForURL(URL);
        if (!pair)
            return std::nullopt;
        // Both questions share the look-up and the dialog above; only the half that is returned
        // differs.
        return promptType == VLAskPassPromptType::Username ? pair->user : pair->password;
    }
    case VLAskPassPromptType::SSHPassword:
        VL_ASSERT_MSG(!URLString.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URLString != nil"));
        // A remembered password skips the dialog.
        if (auto password = keychainAssistant->storedPasswordForString(URLString))
            return password;
        return promptForSSHPasswordForURLString(URLString);
    }
    return std::nullopt;
}

std::optional<VLKeychainCredential> VLAskPass::promptForUsernameAndPasswordForURL(const QUrl &URL)
{
    VL_ASSERT_MSG(!URL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URL != nil"));
    const QString message = localized("Please enter your username and password for %1:").arg(URL.toString());
    QStringList defaults;
    // A user name in the address fills the first field in advance and leaves the password field
    // empty. Otherwise there are no defaults at all.
    if (!URL.userName().isEmpty())
        defaults = {URL.userName(), QString()};
    const auto answer = prompter->askForFields(message, {localized("Username"), localized("Password")}, defaults, {1});
    // A cancelled dialog, or one that doesn't return exactly both values, stores nothing and gives
    // no answer.
    if (!answer || answer->values.size() != 2)
        return std::nullopt;
    // The pair is stored even when the user doesn't want it remembered; that choice only decides
    // how it is kept. The key is the host alone, as in the look-up, so path and user name play no
    // part in finding it again.
    VLKeychainCredential pair{answer->values.at(0), answer->values.at(1)};
    // git asks for the password in a run of its own: the pair must be there when it does.
    keychainAssistant->storeUsername(pair.user, pair.password, answer->remember, URL.host());
    return pair;
}

std::optional<QString> VLAskPass::promptForSSHPasswordForURLString(const QString &URLString)
{
    VL_ASSERT_MSG(!URLString.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URLString != nil"));
    const QString message = localized("Please enter your password for %1:").arg(URLString);
    const auto answer = prompter->askForFields(message, {localized("Password")}, {}, {0});
    if (!answer || answer->values.size() != 1)
        return std::nullopt;
    // Unlike an HTTPS pair, an ssh password is complete within this run, so it is stored only on
    // request. The user name is null because the key, such as "ann@host", already holds it.
    if (answer->remember)
        keychainAssistant->storeUsername(QString(), answer->values.first(), true, URLString);
    return answer->values.first();
}
