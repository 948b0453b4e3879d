/*
 * Wraps an account's client in a key uploader, the uploader and passphrase in a key manager, and
 * that manager in the set-up object the factory returns.
 */
#include "VLSSHKeyManagerSetUp.h"

#include "Accounts/VLClientSSHKeyUploader.h"

VLSSHKeySetUpFactory VLSSHKeyManagerSetUp::factory()
{
    return [](const VLClientPtr &client, const QString &passphrase) -> std::shared_ptr<VLSSHKeySetUp> {
        return std::make_shared<VLSSHKeyManagerSetUp>(
            VLSSHKeyManager::create(VLClientSSHKeyUploader::create(client), passphrase));
    };
}

VLSSHKeyManagerSetUp::VLSSHKeyManagerSetUp(VLSSHKeyManagerPtr manager) : keyManager(std::move(manager))
{
    VL_ASSERT(keyManager != nullptr);
}
