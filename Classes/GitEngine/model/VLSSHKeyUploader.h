#pragma once

#include "APIPublicKey.h"
#include "APIServer.h"
#include "Reactive/Reactive.h"

#include <QString>

#include <memory>

// What the SSH key manager needs of the account whose SSH access it sets up: which server and login
// it is, the public keys the hosting service lists for it, and a way to register a new one. The
// engine knows no accounts; the accounts room implements this over the account's API client
// (Accounts/VLClientSSHKeyUploader.h), and whoever makes a manager hands one in.
class VLSSHKeyUploader {
public:
    virtual ~VLSSHKeyUploader() = default;
    // The server of the account (its signed-in user's).
    virtual APIServer server() const = 0;
    // The account's login, for the comment of a new key pair; empty when it is not known.
    virtual QString login() const = 0;
    // The account's public keys as the service lists them, then completion; fails with the
    // service's error.
    virtual rx::Signal<APIPublicKeyPtr> fetchPublicKeys() const = 0;
    // Registers the public key ("type data") with the account under the title; sends the service's
    // answer.
    virtual rx::Signal<APIPublicKeyPtr> uploadPublicKey(const QString &publicKey, const QString &title) const = 0;
};

using VLSSHKeyUploaderPtr = std::shared_ptr<VLSSHKeyUploader>;
