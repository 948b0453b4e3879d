/*
 * Translates between the program's Qt strings and the keyring's UTF-8 items. The save, find and
 * remove operations build a key, from host and port or from service and account, and make their
 * keyring calls inside reporting(), which carries the message out to the caller. Nothing is cached
 * here, so each lookup asks the keyring anew.
 */
#include "VLKeychainItems.h"

#include "VLKeychainServiceNames.h"
#include "VLSecretService.h"

namespace {

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Saving, finding and removing all build their key here, so they agree on the space: port 443
// becomes 0, while 8443 stays 8443.
VLSecretService::InternetPasswordKey spaceOf(const QString &host, int port)
{
    return {utf8(VLServiceNameWithVantrelHost(host)), utf8(VLKeychainItems::protectionSpaceProtocol()),
            VLKeychainItems::protectionSpacePort(port)};
}

// Runs one keyring call and hands its message on.
template <class F>
auto reporting(QString *failure, F call)
{
    // The call gets a real string even when the caller passed no failure, so that it can test the
    // message itself. A given failure is overwritten on success too, which clears an older message
    // when the call leaves none.
    std::string message;
    auto result = call(&message);
    if (failure)
        *failure = fromUtf8(message);
    return result;
}

std::optional<VLKeychainCredential> credentialOf(const std::optional<VLSecretService::Item> &item)
{
    if (!item)
        return std::nullopt;
    return VLKeychainCredential{fromUtf8(item->account), fromUtf8(item->secret)};
}

}  // namespace

bool VLKeychainItems::saveDefaultCredential(const QString &host, const VLKeychainCredential &credential,
                                            QString *failure, int port)
{
    const auto space = spaceOf(host, port);
    const std::string user = utf8(credential.user);
    return reporting(failure, [&](std::string *message) {
        // Storing comes first, so a failure here leaves the space's earlier items in place.
        if (!VLSecretService::storeInternetPassword(space, user, space.server, utf8(credential.password), message))
            return false;
        // The space's other items go, so that the one just stored is the one every reader finds.
        const auto items = VLSecretService::findInternetPasswords(space, message);
        // An empty list alone would not show a failed search, so the message decides.
        if (!message->empty())
            return false;
        for (const auto &item : items) {
            // With items for "a" and "b" and a credential just saved for "b", only "a" is deleted.
            // If that deletion fails the result is false, although the new item is already stored.
            if (item.account != user && !VLSecretService::deleteInternetPasswords(space, &item.account, message))
                return false;
        }
        return true;
    });
}

std::optional<VLKeychainCredential> VLKeychainItems::defaultCredential(const QString &host, QString *failure, int port)
{
    const auto space = spaceOf(host, port);
    return reporting(failure, [&](std::string *message) {
        // The null account matches an item of any user, which relies on saveDefaultCredential()
        // leaving just one in the space.
        return credentialOf(VLSecretService::findInternetPassword(space, nullptr, message));
    });
}

bool VLKeychainItems::removeCredential(const QString &host, const QString &user, QString *failure, int port)
{
    const auto space = spaceOf(host, port);
    const std::string account = utf8(user);
    return reporting(failure, [&](std::string *message) {
        return VLSecretService::deleteInternetPasswords(space, &account, message);
    });
}

bool VLKeychainItems::saveGenericPassword(const QString &service, const QString &account, const QString &password,
                                          QString *failure)
{
    return reporting(failure, [&](std::string *message) {
        return VLSecretService::storeGenericPassword(utf8(service), utf8(account), utf8(service), utf8(password),
                                                     message);
    });
}

std::optional<VLKeychainCredential> VLKeychainItems::genericPassword(const QString &service, const QString &account,
                                                                     QString *failure)
{
    const std::string accountBytes = utf8(account);
    return reporting(failure, [&](std::string *message) {
        // A null account searches by service alone, while an empty but non-null one is passed on
        // as an account.
        return credentialOf(
            VLSecretService::findGenericPassword(utf8(service), account.isNull() ? nullptr : &accountBytes, message));
    });
}

bool VLKeychainItems::removeGenericPassword(const QString &service, const QString &account, QString *failure)
{
    const std::string accountBytes = utf8(account);
    return reporting(failure, [&](std::string *message) {
        // The test is for null, not for empty: with isEmpty(), removing an empty account's item
        // would delete every item of the service.
        return VLSecretService::deleteGenericPasswords(utf8(service), account.isNull() ? nullptr : &accountBytes,
                                                       message);
    });
}
