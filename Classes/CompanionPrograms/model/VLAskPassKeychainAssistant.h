#pragma once

#include "Keychain/VLKeychainItems.h"
#include "VLOneTimeCredentials.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Finds, stores and deletes the credentials the credential prompt answers with: what the program
// keeps for a signed-in account (its token, its SSH key passphrase) and what the user typed into the
// prompt's dialog. Typed credentials are kept under a key: "<scheme>://<host>:<port>" for an HTTP(S)
// remote, "ssh://<user>@<host>" for an ssh password. Those the user asked to remember are keyring
// items under "<key>/mac"; the others are one-time entries that never reach the keyring
// (VLOneTimeCredentials).
//
// Earlier versions kept typed pairs by host alone ("<host>/mac") and ssh passwords under
// "<user>@<host>/mac". Such an item still answers what it was typed for, and nothing else: HTTPS on
// its default port, and ssh for the same user and host.
//
// Every call waits for the keyring; the prompt program makes them on its only thread. Keyring
// failures are logged and count as nothing found or nothing stored. Nothing here logs a secret.
class VLAskPassKeychainAssistant {
public:
    struct Options {
        // Answers look-ups from "USERNAME" and "TOKEN" instead of the keyring while
        // "RUNNING_UNIT_TESTS" is set. Only the test build of the prompt program turns it on, so a
        // user's environment can never answer git's questions.
        bool environmentCredentials = false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString oneTimeFolder = VLOneTimeCredentials::defaultFolder();
        std::chrono::seconds oneTimeLifetime{120};
        VLOneTimeCredentials::Clock now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    VLAskPassKeychainAssistant();
    explicit VLAskPassKeychainAssistant(Options options);

    // "<string>/mac".
    static QString serviceNameWithString(const QString &string);
    // The key of an http or https remote: "<scheme>://<host>:<port>", the port given or the
    // scheme's own. Empty for any other remote.
    static QString keyForURL(const QUrl &URL);

    // The login and token of the account signed in to the host, on the server at the HTTPS port,
    // when both are there.
    std::optional<VLKeychainCredential> usernameAndPasswordForHost(const QString &host, int port = 443) const;
    // The passphrase of the account's SSH key for the server's web host.
    std::optional<QString> SSHKeyPassphraseWithHost(const QString &host) const;

    // For an http or https remote: for HTTPS the account's token first (only on the port of the
    // account's server), then what the user typed for the remote's scheme, host and port.
    // `shouldDelete` is set when the pair is one-time and must go once its password is handed out.
    std::optional<VLKeychainCredential> storedUsernameAndPasswordForURL(const QUrl &URL, bool *shouldDelete);
    // For an ssh password: what the user asked to remember for the key ("ssh://<user>@<host>").
    std::optional<QString> storedPasswordForString(const QString &string) const;

    // Keeps a typed pair for the key, replacing what was kept before: in the keyring when
    // permanent, else as a one-time entry. `user` may be null (an ssh password has none).
    void storeUsername(const QString &user, const QString &password, bool permanently, const QString &string);
    // Forgets what the user typed for the remote's scheme, host and port.
    void deleteStoredUsernameAndPasswordForURL(const QUrl &URL);

private:
    bool answersFromEnvironment() const;
    // The remembered item of the key, or else of the key an earlier version kept the same thing under.
    std::optional<VLKeychainCredential> typedItem(const QString &key) const;

    Options options;
    VLOneTimeCredentials oneTime;
};
