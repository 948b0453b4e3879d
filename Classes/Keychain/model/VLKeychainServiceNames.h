#pragma once

#include <QString>

// The names of the keychain items that the program and its credential prompt share. Both build
// them with these functions, so an item one writes is the item the other finds. Each builder takes
// a host name, which must not be null.

// "<host>/mac": the server of an account's token item, and the service of the passwords the
// credential prompt remembers itself.
QString VLServiceNameWithVantrelHost(const QString &host);
// "Vantrel for Mac SSH key passphrase — <host>" (U+2014 between two spaces): the service of an
// account's SSH key passphrase item, with the host of the server's web address.
QString VLSSHKeyPassphraseServiceNameWithHost(const QString &host);
// "Vantrel for Mac — <host>" (U+2014 between two spaces). No item uses it.
QString VLServiceNameWithGenericHost(const QString &host);

// The environment variables from which, while tests run, an account's login and token are taken
// instead of the keychain.
extern const char *const VLEnvironmentUsernameKey;  // "USERNAME"
extern const char *const VLEnvironmentTokenKey;     // "TOKEN"
