#pragma once

#include "VLKeychainItems.h"
#include "VLOneTimeCredentials.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Finds, stores and deletes the credentials the credential prompt answers with: what the program
// keeps for a signed-in account (its token, its SSH key passphrase) and what the user typed into the
// prompt's dialog. Typed credentials the user asked to remember are keyring items under
// "<host>/mac" (or "<user@host>/mac" for an ssh password); the others are one-time entries that
// never reach the keyring (VLOneTimeCredentials).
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

    // The signed-in account's login and token for the host, when both are there.
    std::optional<VLKeychainCredential> usernameAndPasswordForHost(const QString &host) const;
    // The passphrase of the account's SSH key for the server's web host.
    std::optional<QString> SSHKeyPassphraseWithHost(const QString &host) const;

    // For an HTTPS remote: the account's token first, then what the user typed for the URL's host.
    // `shouldDelete` is set when the pair is one-time and must go once its password is handed out.
    std::optional<VLKeychainCredential> storedUsernameAndPasswordForURL(const QUrl &URL, bool *shouldDelete);
    // For an ssh password: what the user asked to remember for the key string ('user@host').
    std::optional<QString> storedPasswordForString(const QString &string) const;

    // Keeps a typed pair for the key string, replacing what was kept before: in the keyring when
    // permanent, else as a one-time entry. `user` may be null (an ssh password has none).
    void storeUsername(const QString &user, const QString &password, bool permanently, const QString &string);
    // Forgets what the user typed for the URL's host.
    void deleteStoredUsernameAndPasswordForURL(const QUrl &URL);

private:
    bool answersFromEnvironment() const;

    Options options;
    VLOneTimeCredentials oneTime;
};
