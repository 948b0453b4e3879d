/*
 * Answers the SSH key manager by forwarding to one account's client, held for the object's whole
 * life. Server and login are read from the client's current user at each call and not kept, so
 * they follow the client when its user changes.
 */
#include "VLClientSSHKeyUploader.h"

std::shared_ptr<VLClientSSHKeyUploader> VLClientSSHKeyUploader::create(const VLClientPtr &client)
{
    return std::make_shared<VLClientSSHKeyUploader>(client);
}

VLClientSSHKeyUploader::VLClientSSHKeyUploader(VLClientPtr client) : accountClient(std::move(client))
{
    // The other methods use the client without a check of their own and rely on this one.
    VL_ASSERT(accountClient != nullptr);
}

APIServer VLClientSSHKeyUploader::server() const
{
    const APIUserPtr user = accountClient->user();
    return user ? user->server() : accountClient->server();
}

QString VLClientSSHKeyUploader::login() const
{
    // A client without a user gives a null string, not an error.
    const APIUserPtr user = accountClient->user();
    return user ? user->login() : QString();
}

rx::Signal<APIPublicKeyPtr> VLClientSSHKeyUploader::fetchPublicKeys() const
{
    return accountClient->fetchPublicKeys();
}

rx::Signal<APIPublicKeyPtr> VLClientSSHKeyUploader::uploadPublicKey(const QString &publicKey,
                                                                    const QString &title) const
{
    return accountClient->postPublicKey(publicKey, title);
}
