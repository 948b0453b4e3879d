#pragma once

#include "Accounts/VLSSHKeySetUp.h"
#include "GitEngine/VLSSHKeyManager.h"

#include <memory>

// The program's SSH set-up of an account: the git engine's SSH key manager, made over the account's
// client (VLClientSSHKeyUploader) and the key passphrase, doing what the accounts registry asks.
class VLSSHKeyManagerSetUp : public VLSSHKeySetUp {
public:
    // What the accounts registry's environment holds to make the set-up of an account.
    static VLSSHKeySetUpFactory factory();
    explicit VLSSHKeyManagerSetUp(VLSSHKeyManagerPtr manager);

    const VLSSHKeyManagerPtr &manager() const { return keyManager; }

    rx::Signal<rx::Unit> ensurePublicKeysAreSetUp() override { return keyManager->ensurePublicKeysAreSetUp(); }
    rx::Signal<rx::Unit> removeKeyFromAgent() override { return keyManager->removeKeyFromAgent(); }

private:
    const VLSSHKeyManagerPtr keyManager;
};
