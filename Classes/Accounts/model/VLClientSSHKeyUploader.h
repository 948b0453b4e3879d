#pragma once

#include "Accounts/VLClient.h"
#include "GitEngine/VLSSHKeyUploader.h"

#include <memory>

// The SSH key manager's view of a signed-in account, over the account's API client: the server and
// login of its user (the client's own server when it has no user), its public keys, and the upload
// of a new one.
class VLClientSSHKeyUploader : public VLSSHKeyUploader {
public:
    // The client is required.
    static std::shared_ptr<VLClientSSHKeyUploader> create(const VLClientPtr &client);
    explicit VLClientSSHKeyUploader(VLClientPtr client);

    const VLClientPtr &client() const { return accountClient; }

    APIServer server() const override;
    QString login() const override;
    rx::Signal<APIPublicKeyPtr> fetchPublicKeys() const override;
    rx::Signal<APIPublicKeyPtr> uploadPublicKey(const QString &publicKey, const QString &title) const override;

private:
    const VLClientPtr accountClient;
};
