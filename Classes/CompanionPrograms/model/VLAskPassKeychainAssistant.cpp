/*
 * Turns a remote or an ssh login into a key string and looks for credentials under it: for HTTPS
 * the account's token first, then the keyring item of a typed pair, then the one-time entry. That
 * key is all that ties a stored pair to a later question, so storing and looking up must build it
 * the same way. Storing clears what both places hold for the key before it writes to one of them.
 * When answers come from the environment, the look-ups by URL and by string return before they
 * reach the keyring or the one-time entries.
 */
#include "VLAskPassKeychainAssistant.h"

#include "Log.h"
#include "Keychain/VLKeychainServiceNames.h"

namespace {

// The first item of the service; a keyring failure is logged (naming what was looked for) and
// counts as nothing found.
std::optional<VLKeychainCredential> genericItem(const QString &service, const QString &lookedFor)
{
    QString failure;
    // No user is given: callers know only the service and learn the user from the item itself.
    auto item = VLKeychainItems::genericPassword(service, QString(), &failure);
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Error getting keychain item for %1: %2").arg(lookedFor, failure));
    return item;
}

int defaultPortOfScheme(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    // Marks a scheme that has no key here; keyForURL turns it into an empty key.
    return -1;
}

// The key under which an earlier version kept what is now kept under the key, where the two mean
// the same: the host alone for HTTPS on its default port, "<user>@<host>" for an ssh password.
// Empty for every other key: such an item never answers clear text or another port.
QString earlierKey(const QString &key)
{
    if (key.startsWith(QLatin1String("ssh://")))
        return key.mid(6);
    const QUrl URL(key);
    if (URL.scheme() == QLatin1String("https") && URL.port() == 443)
        return URL.host();
    return {};
}

}  // namespace

VLAskPassKeychainAssistant::VLAskPassKeychainAssistant() : VLAskPassKeychainAssistant(Options{})
{}

// The one-time store reads the member `options`, not the moved-from parameter. This relies on
// `options` being declared before `oneTime` in the class, since members are initialised in that
// order.
VLAskPassKeychainAssistant::VLAskPassKeychainAssistant(Options givenOptions)
    : options(std::move(givenOptions)), oneTime(options.oneTimeFolder, options.oneTimeLifetime, options.now)
{}

QString VLAskPassKeychainAssistant::serviceNameWithString(const QString &string)
{
    return VLServiceNameWithVantrelHost(string);
}

QString VLAskPassKeychainAssistant::keyForURL(const QUrl &URL)
{
    const int defaultPort = defaultPortOfScheme(URL.scheme());
    if (!URL.isValid() || URL.host().isEmpty() || defaultPort < 0)
        return {};
    QUrl key;
    key.setScheme(URL.scheme());
    key.setHost(URL.host());
    key.setPort(URL.port(defaultPort));
    return key.toString();
}

bool VLAskPassKeychainAssistant::answersFromEnvironment() const
{
    // Only the presence of the variable counts, not its value, and it has no effect unless the
    // option is on as well.
    return options.environmentCredentials && options.environment.contains(QStringLiteral("RUNNING_UNIT_TESTS"));
}

std::optional<VLKeychainCredential> VLAskPassKeychainAssistant::usernameAndPasswordForHost(const QString &host,
                                                                                           int port) const
{
    QString failure;
    auto credential = VLKeychainItems::defaultCredential(host, &failure, port);
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Error getting keychain item for %1: %2").arg(host, failure));
    // A token without a login cannot answer a user-name question, so it counts as no account and
    // the caller goes on to the typed pair.
    if (!credential || credential->user.isEmpty())
        return std::nullopt;
    return credential;
}

std::optional<QString> VLAskPassKeychainAssistant::SSHKeyPassphraseWithHost(const QString &host) const
{
    const auto item = genericItem(VLSSHKeyPassphraseServiceNameWithHost(host), host);
    if (!item)
        return std::nullopt;
    return item->password;
}

std::optional<VLKeychainCredential> VLAskPassKeychainAssistant::typedItem(const QString &key) const
{
    // The current key is tried first, so a newer item wins over one still kept under the earlier
    // key.
    if (auto item = genericItem(serviceNameWithString(key), key))
        return item;
    const QString earlier = earlierKey(key);
    if (earlier.isEmpty())
        return std::nullopt;
    return genericItem(serviceNameWithString(earlier), earlier);
}

std::optional<VLKeychainCredential> VLAskPassKeychainAssistant::storedUsernameAndPasswordForURL(const QUrl &URL,
                                                                                                bool *shouldDelete)
{
    VL_ASSERT(!URL.isEmpty());
    const QString key = keyForURL(URL);
    if (key.isEmpty())
        return std::nullopt;
    // An account's token is good for HTTPS on its server's port, never for clear text.
    const bool https = URL.scheme() == QLatin1String("https");
    if (answersFromEnvironment()) {
        // Presence is tested apart from the value: a variable that is set but empty is still an
        // answer, a missing one is not. Without both, the result is nothing and the keyring is not
        // tried.
        const QString user = options.environment.value(QString::fromLatin1(VLEnvironmentUsernameKey));
        const QString token = options.environment.value(QString::fromLatin1(VLEnvironmentTokenKey));
        if (!https || !options.environment.contains(QString::fromLatin1(VLEnvironmentUsernameKey))
            || !options.environment.contains(QString::fromLatin1(VLEnvironmentTokenKey)))
            return std::nullopt;
        return VLKeychainCredential{user, token};
    }

    if (https) {
        if (auto account = usernameAndPasswordForHost(URL.host(), URL.port(443)))
            return account;
    }
    if (const auto typed = typedItem(key)) {
        // An item without a user cannot serve as a pair. The search ends here and does not go on
        // to the one-time entry.
        if (typed->user.isEmpty()) {
            VL_LOG(QStringLiteral("Error: could not find the username in the keychain item."));
            return std::nullopt;
        }
        return typed;
    }
    if (auto once = oneTime.find(key)) {
        // The flag may be null and is only ever raised, never cleared, so the caller has to start
        // it at false. The entry itself stays until the caller deletes it.
        if (shouldDelete)
            *shouldDelete = true;
        return once;
    }
    return std::nullopt;
}

std::optional<QString> VLAskPassKeychainAssistant::storedPasswordForString(const QString &string) const
{
    VL_ASSERT(!string.isNull());
    if (answersFromEnvironment()) {
        if (!options.environment.contains(QString::fromLatin1(VLEnvironmentTokenKey)))
            return std::nullopt;
        return options.environment.value(QString::fromLatin1(VLEnvironmentTokenKey));
    }
    // One-time entries are not searched: VLAskPass stores an ssh password only when the user asked
    // to remember it.
    const auto item = typedItem(string);
    if (!item)
        return std::nullopt;
    return item->password;
}

void VLAskPassKeychainAssistant::storeUsername(const QString &user, const QString &password, bool permanently,
                                               const QString &string)
{
    VL_ASSERT(!password.isNull());
    VL_ASSERT(!string.isNull());
    const QString service = serviceNameWithString(string);
    // At most one pair per key, wherever the earlier one was kept.
    QString failure;
    VLKeychainItems::removeGenericPassword(service, QString(), &failure);
    if (const QString earlier = earlierKey(string); failure.isEmpty() && !earlier.isEmpty())
        VLKeychainItems::removeGenericPassword(serviceNameWithString(earlier), QString(), &failure);
    oneTime.remove(string);
    // Nothing is written after a failed removal, since the key could then hold two pairs. A null
    // user is saved as an empty string.
    if (failure.isEmpty()) {
        if (permanently)
            VLKeychainItems::saveGenericPassword(service, user.isNull() ? QStringLiteral("") : user, password,
                                                 &failure);
        else if (!oneTime.store(string, VLKeychainCredential{user, password}))
            failure = QStringLiteral("the one-time entry could not be written in %1").arg(options.oneTimeFolder);
    }
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Couldn't store username/password for %1: %2").arg(string, failure));
}

void VLAskPassKeychainAssistant::deleteStoredUsernameAndPasswordForURL(const QUrl &URL)
{
    VL_ASSERT(!URL.isEmpty());
    const QString key = keyForURL(URL);
    if (key.isEmpty())
        return;
    QString failure;
    if (!VLKeychainItems::removeGenericPassword(serviceNameWithString(key), QString(), &failure))
        VL_LOG(QStringLiteral("Couldn't delete the stored password for %1: %2").arg(key, failure));
    // Runs whatever the keyring reported, so a one-time pair goes even when the keyring item could
    // not be removed.
    oneTime.remove(key);
}
