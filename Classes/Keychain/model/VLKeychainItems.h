#pragma once

#include <QString>

#include <optional>

// A user name and its password or token, as a keychain item holds them.
struct VLKeychainCredential {
    QString user;
    QString password;
};

// The keychain items of the program and its credential prompt, in the user's Secret Service
// keyring.
//
// Token items are internet passwords of a protection space: the server "<host>/mac"
// (VLServiceNameWithVantrelHost), protocol "https", the port of the account's server, the account
// the user name. The token is good only for HTTPS on that port, so the port is part of the space:
// HTTPS's own port 443 is kept as port 0, as every item is that earlier versions wrote by host
// alone. A space has one default credential: saving one makes it the space's only item, so the
// space never holds a stale token of another account beside it. Generic passwords are kept
// under a service name and an account (the SSH key passphrases, and the passwords the credential
// prompt remembers).
//
// Every operation waits for the keyring's answer; call it away from the main thread where it can
// be. A failure gives false or nothing and the keyring's message in `failure`; a missing item is
// no failure.
class VLKeychainItems {
public:
    // Stores the credential for the space of the host and HTTPS port and makes it the space's default.
    static bool saveDefaultCredential(const QString &host, const VLKeychainCredential &credential,
                                      QString *failure = nullptr, int port = defaultHTTPSPort);
    // The default credential of the space of the host and HTTPS port.
    static std::optional<VLKeychainCredential> defaultCredential(const QString &host, QString *failure = nullptr,
                                                                 int port = defaultHTTPSPort);
    // Deletes the user's credential of the space of the host and HTTPS port.
    static bool removeCredential(const QString &host, const QString &user, QString *failure = nullptr,
                                 int port = defaultHTTPSPort);

    // Stores the password under the service and account, replacing the item of that service and
    // account.
    static bool saveGenericPassword(const QString &service, const QString &account, const QString &password,
                                    QString *failure = nullptr);
    // The item of the service and account; with a null account, the first item of the service.
    static std::optional<VLKeychainCredential> genericPassword(const QString &service, const QString &account,
                                                               QString *failure = nullptr);
    // Deletes the items of the service and account; with a null account, every item of the service.
    static bool removeGenericPassword(const QString &service, const QString &account, QString *failure = nullptr);

    // The protocol of every token item's space, and the port attribute of the space of an HTTPS port.
    static QString protectionSpaceProtocol() { return QStringLiteral("https"); }
    static constexpr int defaultHTTPSPort = 443;
    static constexpr int protectionSpacePort(int port) { return port == defaultHTTPSPort ? 0 : port; }
};
