#pragma once

// No Qt here: glib's headers and Qt's keywords do not mix, and the credential prompt program links
// this code too.

#include <optional>
#include <string>
#include <vector>

// The freedesktop Secret Service, through libsecret, holding the two kinds of item both programs
// keep: internet passwords (a server name, an account, a protocol and a port) and generic passwords
// (a service name and an account). Each kind has its own schema, so items of other programs never
// match. Strings are UTF-8.
//
// Every call talks to the service over the session bus and waits for its answer; calls are made one
// at a time. A call that fails reports the service's message in `failure` (when given); an item
// that does not exist is no failure: lookups give nothing and deletions do nothing.
namespace VLSecretService {

struct Item {
    std::string account;
    std::string secret;
};

struct InternetPasswordKey {
    std::string server;
    std::string protocol;
    int port = 0;
};

// Stores the password for the server and account, replacing the item that has exactly these
// attributes.
bool storeInternetPassword(const InternetPasswordKey &key, const std::string &account, const std::string &label,
                           const std::string &password, std::string *failure);
// The first item of the server, protocol and port (of the account, when one is given).
std::optional<Item> findInternetPassword(const InternetPasswordKey &key, const std::string *account,
                                         std::string *failure);
// Every item of the server, protocol and port.
std::vector<Item> findInternetPasswords(const InternetPasswordKey &key, std::string *failure);
// Deletes every item of the server, protocol and port (of the account, when one is given).
bool deleteInternetPasswords(const InternetPasswordKey &key, const std::string *account, std::string *failure);

bool storeGenericPassword(const std::string &service, const std::string &account, const std::string &label,
                          const std::string &password, std::string *failure);
// The first item of the service (of the account, when one is given).
std::optional<Item> findGenericPassword(const std::string &service, const std::string *account, std::string *failure);
bool deleteGenericPasswords(const std::string &service, const std::string *account, std::string *failure);

}  // namespace VLSecretService
