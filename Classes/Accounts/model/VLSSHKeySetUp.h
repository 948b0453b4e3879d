#pragma once

#include "Accounts/VLClient.h"
#include "Reactive/Reactive.h"

#include <QString>

#include <functional>
#include <memory>

// What the accounts registry asks of the SSH key manager of the git engine: for a signed-in
// account (its client) and its key passphrase, set up SSH access to the account's server, and
// remove the account's key from the SSH agent at sign-out. The registry makes one for each sign-in
// and sign-out through a factory, so it does not depend on how the engine does the work.
class VLSSHKeySetUp {
public:
    virtual ~VLSSHKeySetUp() = default;
    // Sends one value and completes once the account's SSH access is set up; fails with the error
    // of the first step that failed.
    virtual rx::Signal<rx::Unit> ensurePublicKeysAreSetUp() = 0;
    // Completes once the account's key has left the SSH agent.
    virtual rx::Signal<rx::Unit> removeKeyFromAgent() = 0;
};

using VLSSHKeySetUpFactory =
    std::function<std::shared_ptr<VLSSHKeySetUp>(const VLClientPtr &client, const QString &passphrase)>;
