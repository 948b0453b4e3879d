/*
 * Looks up, stores and deletes credentials in two places, the keyring and the one-time store.
 * Look-ups for a URL try the signed-in account, then a remembered pair, then a one-time pair, and
 * stop at the first hit. Storing clears both places before writing to one of them, so an older
 * pair can't hide a newer one. Keys must be built alike on both sides: the URL's host for HTTPS,
 * the whole key string for ssh.
 */
#include "VLAskPassKeychainAssistant.h"

#include "Log.h"
#include "VLKeychainServiceNames.h"

namespace {

// The first item of the service; a keyring failure is logged (naming what was looked for) and
// counts as nothing found.
std::optional<VLKeychainCredential> genericItem(const QString &service, const QString &lookedFor)
{
    QString failure;
    auto item = VLKeychainItems::genericPassword(service, QString(), &failure);
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Error getting keychain item for %1: %2").arg(lookedFor, failure));
    return item;
}

}  // namespace

VLAskPassKeychainAssistant::VLAskPassKeychainAssistant() : VLAskPassKeychainAssistant(Options{}) {}

// The one-time store is built from the member, not from the parameter, which has been moved from
// by then. This relies on options being declared before oneTime in the class.
VLAskPassKeychainAssistant::VLAskPassKeychainAssistant(Options givenOptions)
    : options(std::move(givenOptions)), oneTime(options.oneTimeFolder, options.oneTimeLifetime, options.now)
{
}

QString VLAskPassKeychainAssistant::serviceNameWithString(const QString &string)
{
    return VLServiceNameWithVantrelHost(string);
}

// Needs both the option and the variable. Only the variable's presence counts, so an empty value
// turns this on as well.
bool VLAskPassKeychainAssistant::answersFromEnvironment() const
{
    return options.environmentCredentials && options.environment.contains(QStringLiteral("RUNNING_UNIT_TESTS"));
}

std::optional<VLKeychainCredential> VLAskPassKeychainAssistant::usernameAndPasswordForHost(const QString &host) const
{
    QString failure;
    auto credential = VLKeychainItems::defaultCredential(host, &failure);
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Error getting keychain item for %1: %2").arg(host, failure));
    // A credential without a user name can't answer git's first question, so it counts as no
    // account and the caller goes on to typed pairs.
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

// The flag is written only for a one-time hit and is otherwise left alone, so the caller sets it
// to false first. It may be null.
std::optional<VLKeychainCredential> VLAskPassKeychainAssistant::storedUsernameAndPasswordForURL(const QUrl &URL,
                                                                                               bool *shouldDelete)
{
    VL_ASSERT_MSG(!URL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URL != nil"));
    if (answersFromEnvironment()) {
        const QString user = options.environment.value(QString::fromLatin1(VLEnvironmentUsernameKey));
        const QString token = options.environment.value(QString::fromLatin1(VLEnvironmentTokenKey));
        // Both variables must be present, though either may be empty. Neither the keyring nor the
        // one-time store is consulted in this mode.
        if (!options.environment.contains(QString::fromLatin1(VLEnvironmentUsernameKey)) ||
            !options.environment.contains(QString::fromLatin1(VLEnvironmentTokenKey)))
            return std::nullopt;
        return VLKeychainCredential{user, token};
    }

    const QString host = URL.host();
    if (auto account = usernameAndPasswordForHost(host))
        return account;

    if (const auto typed = genericItem(serviceNameWithString(host), host)) {
        // An item without a user name ends the search: the one-time store is not tried, and the
        // caller gets nothing.
        if (typed->user.isEmpty()) {
            VL_LOG(QStringLiteral("Error: could not find the username in the keychain item."));
            return std::nullopt;
        }
        return typed;
    }
    if (auto once = oneTime.find(host)) {
        if (shouldDelete)
            *shouldDelete = true;
        return once;
    }
    return std::nullopt;
}

// One-time entries are not searched here, so only a password kept in the keyring is found.
std::optional<QString> VLAskPassKeychainAssistant::storedPasswordForString(const QString &string) const
{
    VL_ASSERT_MSG(!string.isNull(), QStringLiteral("Invalid parameter not satisfying: string != nil"));
    if (answersFromEnvironment()) {
        if (!options.environment.contains(QString::fromLatin1(VLEnvironmentTokenKey)))
            return std::nullopt;
        return options.environment.value(QString::fromLatin1(VLEnvironmentTokenKey));
    }
    const auto item = genericItem(serviceNameWithString(string), string);
    if (!item)
        return std::nullopt;
    return item->password;
}

// Null and empty differ here: an empty password is accepted, a null one or a null key string is
// not.
void VLAskPassKeychainAssistant::storeUsername(const QString &user, const QString &password, bool permanently,
                                               const QString &string)
{
    VL_ASSERT_MSG(!password.isNull(), QStringLiteral("Invalid parameter not satisfying: password != nil"));
    VL_ASSERT_MSG(!string.isNull(), QStringLiteral("Invalid parameter not satisfying: string != nil"));
    const QString service = serviceNameWithString(string);
    // At most one pair per key string, wherever the earlier one was kept.
    QString failure;
    // The old keyring item has to go even when the new pair is one-time, because the look-up reads
    // the keyring first and would keep returning the old one.
    VLKeychainItems::removeGenericPassword(service, QString(), &failure);
    oneTime.remove(string);
    // If the old item could not be removed, nothing new is written and the failure is logged
    // below. The one-time entry is gone in either case.
    if (failure.isEmpty()) {
        if (permanently)
            VLKeychainItems::saveGenericPassword(service, user.isNull() ? QStringLiteral("") : user, password,
                                                 &failure);
        else if (!oneTime.store(string, VLKeychainCredential{user, password}))
            failure = QStringLiteral("the one-time entry could not be written in %1").arg(options.oneTimeFolder);
    }
    // Failures of removing, saving and one-time writing all end in this one message; the caller is
    // not told, so a typed answer still reaches git.
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Couldn't store username/password for %1: %2").arg(string, failure));
}

void VLAskPassKeychainAssistant::deleteStoredUsernameAndPasswordForURL(const QUrl &URL)
{
    VL_ASSERT_MSG(!URL.isEmpty(), QStringLiteral("Invalid parameter not satisfying: URL != nil"));
    const QString host = URL.host();
    QString failure;
    // A failed keyring removal is only logged, and the one-time entry is removed regardless. Both
    // places are cleared because the caller doesn't say where the pair came from.
    if (!VLKeychainItems::removeGenericPassword(serviceNameWithString(host), QString(), &failure))
        VL_LOG(QStringLiteral("Couldn't delete the stored password for %1: %2").arg(host, failure));
    oneTime.remove(host);
}
